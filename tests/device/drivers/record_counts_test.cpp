// Counts in the configuration records are bytes the module reports. A
// module that reports more elements than a record holds must not make the
// program throw or read past the record.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/drivers/kor5_usb.h"
#include "device/records/kor5_config_records.h"
#include "sim/sim_image.h"
#include "tests/device/support/driver_test_support.h"

namespace {

using driver_test::Bytes;

// One count byte of one record, set to a value above every capacity.
struct CountField {
  // Name passed to FindConfigRecord and LocateRecord; offset is the byte position of the count
  // inside that record.
  const char* record;
  int offset;
};

// Value written into every listed count field. Each walk expects the raw count to read back as
// this value while the in-use count equals the record's capacity, so it must exceed every capacity
// checked below.
constexpr std::uint8_t kHuge = 200;

// Fixture that builds a module whose configuration records carry oversized counts before the
// driver reads them.
class RecordCountsTest : public driver_test::DriverTest {
 protected:
  // A primary module whose records report `kHuge` in every count field.
  sim::SimModule& Overcounted() {
    // The module is added first so the writes below land in its flash or memory before any driver
    // read.
    sim::SimModule& module = AddModule(driver_test::ModuleConfig("primary"));
    const sim::SimImage image = sim::BuildImage(sim::SimImageSpec{}, driver_test::kPrimary);
    // System lists two count fields; the test later expects both the output and the gear counts to
    // be capped.
    const CountField fields[] = {
        {"System", 4},     {"System", 6},  {"VR", 14},         {"TPS", 11},     {"Engine Temp", 9},
        {"Pressure", 9},   {"Wideband", 4}, {"O2", 4},         {"Network", 12}, {"Can Rx", 8},
        {"Start Fuel", 10},
    };
    for (const CountField& f : fields) {
      const sim::SimRecordInfo* info = sim::FindConfigRecord(f.record);
      // EXPECT rather than ASSERT, so a missing record is reported and the remaining fields are
      // still patched.
      EXPECT_NE(info, nullptr) << f.record;
      if (info == nullptr) continue;
      const std::uint32_t at = sim::LocateRecord(image, sim::kBaseConfigAddress, f.record);
      EXPECT_NE(at, 0u) << f.record;
      // The count's absolute address: for a record found at 0x100 with offset 14, the byte at
      // 0x10E is overwritten.
      const std::uint32_t address = at + static_cast<std::uint32_t>(f.offset);
      // Read-only and read-write flash records are patched with WriteFlash, all others with
      // WriteMemory. Writing to the wrong store would leave the driver reading the unchanged
      // count.
      const bool in_flash =
          info->directory == sim::SimDirectory::kROFlash || info->directory == sim::SimDirectory::kRWFlash;
      if (in_flash) {
        module.WriteFlash(address, {kHuge});
      } else {
        module.WriteMemory(address, {kHuge});
      }
    }
    // The returned reference is not used by the test; the call is made for the writes.
    return module;
  }
};

// Every driver read must succeed, keep the raw count as reported, and cap the count used for
// walking at the record's capacity.
TEST_F(RecordCountsTest, CountsAboveEveryCapacityAreCappedInEveryWalk) {
  Overcounted();
  device::TKor5USB& driver = Driver();
  std::int64_t sum = 0;  // keeps the walks from being optimised away

  device::TSystemConfig system;
  // A zero return means the read succeeded despite the oversized counts; ASSERT stops here rather
  // than walking an unread record.
  ASSERT_EQ(driver.ReadSystemConfig(system.Data()), 0);
  // The raw accessor still returns 200, while the in-use accessors below return the capacity
  // constant.
  EXPECT_EQ(system.NumChannels(), kHuge);
  EXPECT_EQ(system.OutputsInUse(), device::TSystemConfig::kOutputs);
  EXPECT_EQ(system.GearsInUse(), device::TSystemConfig::kGears);

  device::TVRConfig vr;
  ASSERT_EQ(driver.ReadVRConfig(vr.Data()), 0);
  device::TTPSConfig tps;
  ASSERT_EQ(driver.ReadTPSConfig(tps.Data()), 0);
  device::TEngineTempConfig temp;
  ASSERT_EQ(driver.ReadEngineTempConfig(temp.Data()), 0);
  device::TPressureConfig pressure;
  ASSERT_EQ(driver.ReadPressureConfig(pressure.Data()), 0);
  device::TWidebandConfig wideband;
  ASSERT_EQ(driver.ReadWidebandConfig(wideband.Data()), 0);
  device::TO2Config o2;
  ASSERT_EQ(driver.ReadO2Config(o2.Data()), 0);
  device::TNetworkConfig network;
  ASSERT_EQ(driver.ReadNetworkConfig(network.Data()), 0);
  device::TCanRxConfig rx;
  ASSERT_EQ(driver.ReadCanRxConfig(rx.Data()), 0);
  device::TStartFuelConfig start;
  ASSERT_EQ(driver.ReadStartFuelConfig(start.Data()), 0);

  // One row per walk: the raw count, the capped count, the capacity, and a lambda that reads
  // element i by reference into sum.
  const struct {
    const char* name;
    int raw;
    int in_use;
    int capacity;
    std::function<void(int)> element;
  } walks[] = {
      {"outputs", system.NumChannels(), system.OutputsInUse(), device::TSystemConfig::kOutputs,
       [&](int i) { sum += system.AssocCylinder(i) + system.ChannelType(i); }},
      {"VR sections", vr.NumSections(), vr.SectionsInUse(), device::TVRConfig::kSections,
       [&](int i) { sum += vr.NumElements(i) + vr.Divider(i); }},
      {"TPS points", tps.TableSize(), tps.PointsInUse(), device::TTPSConfig::kPoints,
       [&](int i) { sum += tps.Volts(i) + tps.Percent(i); }},
      {"engine temperature points", temp.TableSize(), temp.PointsInUse(), device::TEngineTempConfig::kPoints,
       [&](int i) { sum += temp.Voltage(i) + temp.Value(i); }},
      {"pressure points", pressure.TableSize(), pressure.PointsInUse(), device::TPressureConfig::kPoints,
       [&](int i) { sum += pressure.Voltage(i) + pressure.Value(i); }},
      {"wideband sensors", wideband.NumModules(), wideband.SensorsInUse(), device::TWidebandConfig::kSensors,
       [&](int i) { sum += wideband.ExtendedID(i) + wideband.Timeout(i); }},
      {"O2 sensors", o2.NumChannels(), o2.SensorsInUse(), device::TO2Config::kSensors,
       [&](int i) { sum += o2.BaseTarget(i); }},
      {"network members", network.NumModules(), network.MembersInUse(), device::TNetworkConfig::kMembers,
       [&](int i) { sum += network.ModuleID(i); }},
      {"CAN receive channels", rx.NumChannels(), rx.ChannelsInUse(), device::TCanRxConfig::kChannels,
       [&](int i) { sum += rx.ChannelID(i) + rx.ChannelTimeout(i); }},
      {"start fuel points", start.TemperatureTableSize(), start.PointsInUse(), device::TStartFuelConfig::kPoints,
       [&](int i) { sum += start.TemperatureTableTemp(i) + start.TemperatureTableTrim(i); }},
  };
  // For each walk the raw count must be 200, and only in_use elements are visited. Visiting 200
  // would make the element accessors throw or read outside the record.
  for (const auto& w : walks) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.raw, kHuge);
    EXPECT_EQ(w.in_use, w.capacity);
    EXPECT_NO_THROW(for (int i = 0; i < w.in_use; ++i) w.element(i));
  }
  EXPECT_GE(sum, 0);

  // An element number outside a record stays a programming error.
  EXPECT_THROW((void)rx.ChannelID(device::TCanRxConfig::kChannels), std::out_of_range);
}

}  // namespace
