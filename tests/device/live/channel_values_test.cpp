/*
 * Checks the live channel sets built from those tables and the values they produce. Each set is
 * built with a null first argument and its thread is never started. Store then writes raw bytes
 * into a channel as the live-data thread would, and GetChannelValue reads them back through device
 * scaling, derived rules and flag bits. It also covers how activating a derived or flag channel
 * passes activation on to its device channels, and the static wideband conversions of lambda,
 * volts, RPM and throttle.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "device/live/channel_device_kor5.h"
#include "device/live/channel_device_oxa2.h"
#include "device/live/update_thread.h"

namespace {

using device::TChannelDevice;
using device::TChannelIdentityMode;
using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;
using device::TOxa2Block;
using device::TSWChanOxa2;

// Only the kind varies between sets; the device pointer is null and the interface is USB.
TDeviceID Identity(TDeviceKind kind) { return TDeviceID(nullptr, 0, TDeviceInterface::kUSB, kind); }

// Stores the raw value (little-endian, at the channel's raw size) as the
// live-data thread does.
void Store(TChannelDevice& set, std::uint32_t id, std::uint64_t raw) {
  // Writes the low GetRawSize() bytes of raw, least significant first, e.g. 0xFFF6 into a 2-byte
  // channel stores F6 FF; higher bytes are dropped.
  device::TRawChannel* c = set.Channels().FindByID(id);
  ASSERT_NE(c, nullptr) << id;
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
  c->StoreRaw(bytes, c->GetRawSize());
}

// A fuel module set built without a module: its System record reads zeros.
// Its thread is never started.
class FuelValuesTest : public ::testing::Test {
 protected:
  // Build must run before any channel is looked up; without a module the System record reads
  // zeros, so no output is fuel or ignition.
  void SetUp() override { set_.Build(); }
  double Value(std::uint32_t id) const { return set_.GetChannelValue(id); }
  device::TChannelDeviceKor5 set_{nullptr, TChannelIdentityMode::kModule, Identity(TDeviceKind::kPrimaryFuel)};
};

// Every set holds its table row by row: the same ids, names, raw types,
// scaling and sources, in the same order.
void ExpectSetHolds(const TChannelDevice& set, const std::vector<device::TChannelRow>& rows) {
  // The set is compared index by index, so the order of its channels must match the table as well
  // as their content.
  ASSERT_EQ(set.Channels().Count(), static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const device::TChannelRow& row = rows[i];
    const device::TRawChannel* c = set.Channels().Get(static_cast<int>(i));
    SCOPED_TRACE(row.name);
    EXPECT_EQ(c->Id(), row.id);
    EXPECT_EQ(c->Name(), row.name);
    EXPECT_EQ(c->RawType(), row.raw_type);
    EXPECT_EQ(c->ScaleExponent(), row.exponent);
    EXPECT_EQ(c->Clamp(), row.clamp);
    EXPECT_EQ(c->Maximum(), row.maximum);
    EXPECT_EQ(c->FromDevice(), row.kind == device::TChannelRowKind::kDevice);
    // Sources are resolved by id within the same set and compared as pointers, so a derived or
    // flag channel must point at this set's own objects.
    const device::TRawChannel* a = row.source_a == 0 ? nullptr : set.Channels().FindByID(row.source_a);
    const device::TRawChannel* b = row.source_b == 0 ? nullptr : set.Channels().FindByID(row.source_b);
    // Every channel that is not a flag must be a TSWChannel, device channels included.
    if (const auto* flag = dynamic_cast<const device::TFlagChannel*>(c)) {
      EXPECT_EQ(row.kind, device::TChannelRowKind::kFlag);
      EXPECT_EQ(flag->Source(), a);
      EXPECT_EQ(flag->Bit(), row.bit);
    } else {
      const auto* sw = dynamic_cast<const device::TSWChannel*>(c);
      ASSERT_NE(sw, nullptr);
      EXPECT_EQ(sw->SourceA(), a);
      EXPECT_EQ(sw->SourceB(), b);
    }
  }
}

// A secondary fuel module gets the same table as the primary one.
TEST(ChannelSetTest, EverySetHoldsItsTable) {
  const std::uint8_t none[device::kSystemRecordBuffer] = {};
  device::TChannelDeviceKor5 fuel(nullptr, TChannelIdentityMode::kModule, Identity(TDeviceKind::kSecondaryFuel));
  device::TChannelDeviceQuen controller(nullptr, TChannelIdentityMode::kModule, Identity(TDeviceKind::kQuen));
  device::TChannelDeviceOxa2 wideband(nullptr, TChannelIdentityMode::kModule, Identity(TDeviceKind::kOxa2));
  device::TChannelDeviceDualOxa2 dual(nullptr, TChannelIdentityMode::kModule, Identity(TDeviceKind::kDualOxa2));
  // The thread object exists before Build and is still not started after it.
  for (TChannelDevice* set : std::initializer_list<TChannelDevice*>{&fuel, &controller, &wideband, &dual}) {
    // Each kind has its thread, which does not run before the table stands.
    ASSERT_NE(set->Thread(), nullptr);
    set->Build();
    EXPECT_FALSE(set->Thread()->Started());
  }
  ExpectSetHolds(fuel, device::Kor5Table(none));
  ExpectSetHolds(controller, device::QuenTable(none));
  ExpectSetHolds(wideband, device::Oxa2Table());
  ExpectSetHolds(dual, device::DualOxa2Table());
  // Some rows get subclasses of their own: fuel 28, wideband 5 and dual 2.
  EXPECT_NE(dynamic_cast<device::TSWChanKor5Base*>(fuel.Channels().FindByID(28)), nullptr);
  EXPECT_NE(dynamic_cast<device::TSWChanOxa2*>(wideband.Channels().FindByID(5)), nullptr);
  EXPECT_NE(dynamic_cast<device::TSWChanDualOxa2*>(dual.Channels().FindByID(2)), nullptr);
}

// A device value is the decoded raw value divided by 10 to the exponent: 1234 with exponent 3
// gives 1.234, and 0xFFF6 read as signed 16-bit is -10, which becomes -1.0 with exponent 1.
TEST_F(FuelValuesTest, DeviceChannelsScaleByTheirExponent) {
  struct Case {
    std::uint32_t id;
    std::uint64_t raw;
    double expected;
  };
  const Case cases[] = {
      {18, 1234, 1.234},          // "Analog 0 (V)": millivolts
      {117, 4999, 4.999},         // "TPS (V)": no clamp
      {197, 1000, 100.0},         // "TPS (%)"
      {198, 0xFFF6, -1.0},        // signed 16-bit, exponent 1
      {195, 255, 255},            // "Error Count"
      {122, 0xFF, -1},            // "AT - Integrator 0", signed byte
      {46, 0xFFFFFF9C, -1.0},     // "Ch 0 - Adjustment": signed 32-bit, exponent 2
      {30, 2500, 2.5},            // "Gear Ratio"
      {143, 0xFFFFFFFF, 4294967295.0},
  };
  for (const Case& c : cases) {
    Store(set_, c.id, c.raw);
    EXPECT_DOUBLE_EQ(Value(c.id), c.expected) << c.id;
  }
  // A channel that was never stored, or an id missing from the set, reads 0.
  EXPECT_EQ(Value(18 + 1), 0);  // never stored
  EXPECT_EQ(Value(241), 0);     // a channel the fuel module does not have
}

// Derived values computed from stored sources. Pulse widths are ticks / 72000 in ms. Adjustments
// are (b - a) / a x 100 %, 0 when a is 0. Degree differences are (b - a) / 100 wrapped into [-180,
// 180], e.g. 10 - 300 = -290 + 360 = 70.
TEST_F(FuelValuesTest, DerivedChannelRules) {
  struct Case {
    std::uint32_t a_id, b_id;
    std::uint64_t a, b;
    std::uint32_t id;
    double expected;
  };
  const Case cases[] = {
      {192, 0, 5000, 0, 256, 5.0},             // seconds from milliseconds
      {33, 0, 72000, 0, 258, 1.0},             // 72000 ticks of 1/72 us: 1 ms
      {40, 0, 144000, 0, 259, 2.0},
      {81, 0, 36000, 0, 270, 0.5},             // block 3
      {33, 40, 0, 1100, 260, 0.0},             // no input pulse: 0
      {33, 40, 1000, 1100, 260, 10.0},         // percent by which the output exceeds the input
      {33, 40, 1000, 900, 260, -10.0},
      {49, 56, 2000, 3000, 264, 50.0},         // block 1
      {36, 43, 30000, 1000, 261, 70.0},        // 300 -> 10 degrees: -290 wraps to 70
      {36, 43, 1000, 30000, 261, -70.0},       // 10 -> 300: 290 wraps to -70
      {36, 43, 0, 18000, 261, 180.0},          // exactly 180 stays
      {36, 43, 18000, 0, 261, -180.0},         // exactly -180 stays
  };
  // Cases share source ids; each case stores every source it uses, so earlier values never leak
  // into its result.
  for (const Case& c : cases) {
    Store(set_, c.a_id, c.a);
    if (c.b_id != 0) Store(set_, c.b_id, c.b);
    EXPECT_NEAR(Value(c.id), c.expected, 1e-9) << c.id << " from " << c.a << ", " << c.b;
  }
}

TEST_F(FuelValuesTest, ChAllWithoutOutputsReadZeroAndFlagsFollowTheirSource) {
  // Plausible sources are stored, but with a zero record 274 to 277 have no source and read 0.
  for (std::uint32_t id : {42u, 46u, 40u, 94u}) Store(set_, id, 1000);
  for (std::uint32_t id : {274u, 275u, 276u, 277u}) EXPECT_EQ(Value(id), 0) << id;
  // 0x05 sets bits 0 and 2, so flags 280 and 282 read 1 and 281 reads 0.
  Store(set_, 143, 0x05);
  EXPECT_EQ(Value(280), 1);
  EXPECT_EQ(Value(281), 0);
  EXPECT_EQ(Value(282), 1);
  Store(set_, 47, 0x40);  // "Ch 0 - Flags" bit 6
  EXPECT_EQ(Value(297), 1);
  EXPECT_EQ(Value(296), 0);
}

// A derived channel is never requested itself: activating 260 activates its two device sources 33
// and 40, and releasing it releases them; an unknown id is ignored both ways.
TEST_F(FuelValuesTest, ActivatingADerivedChannelActivatesItsSources) {
  set_.ActivateChannel(260);
  EXPECT_TRUE(set_.Channels().FindByID(33)->Active());
  EXPECT_TRUE(set_.Channels().FindByID(40)->Active());
  EXPECT_FALSE(set_.Channels().FindByID(260)->Active());
  set_.ActivateChannel(297);  // a flag of "Ch 0 - Flags"
  EXPECT_EQ(set_.Channels().FindByID(47)->References(), 1);
  set_.ReleaseChannel(260);
  EXPECT_FALSE(set_.Channels().FindByID(33)->Active());
  set_.ActivateChannel(600);  // not in the table: nothing
  set_.ReleaseChannel(600);
}

TEST(ControllerValuesTest, HasTheTrimPotChannels) {
  device::TChannelDeviceQuen set(nullptr, TChannelIdentityMode::kModule, Identity(TDeviceKind::kQuen));
  set.Build();
  EXPECT_EQ(set.Channels().Count(), 167);
  // 0xFF38 is -200 as signed 16-bit, and exponent 2 gives -2.0.
  Store(set, 242, 0xFF38);  // -200: -2.00 %
  EXPECT_DOUBLE_EQ(set.GetChannelValue(242), -2.0);
  // Bit 1 of 230 is flag 333.
  Store(set, 230, 0x0002);
  EXPECT_EQ(set.GetChannelValue(333), 1);
}

TEST(WidebandConversionsTest, LambdaAirFuelRatioAndVolts) {
  struct Case {
    double ticks, lambda;
  };
  // Up to 32768 a tick is 0.001 lambda; above it the step is 0.01: from 32769 (32.77) to 65535
  // (360.43) is 32766 ticks and 327.66.
  const Case cases[] = {{1000, 1.0}, {32768, 32.768}, {32769, 32.77}, {65535, 360.43}, {0, 0}};
  for (const Case& c : cases) EXPECT_NEAR(TSWChanOxa2::TicksToLambda(c.ticks), c.lambda, 1e-9) << c.ticks;
  // 1023 ticks is full scale, 5 V.
  EXPECT_NEAR(TSWChanOxa2::TicksToVolts(1023), 5.0, 1e-12);
  EXPECT_EQ(TSWChanOxa2::TicksToVolts(0), 0);
}

// Byte 6 of the block is the cylinder count: 7500 ticks gives 1500 with 2 cylinders and 750 with
// 4, and 0 or 65535 ticks, 0 cylinders or no block give 0.
TEST(WidebandConversionsTest, RpmByCylinders) {
  TOxa2Block two{};
  two[6] = 2;
  TOxa2Block four{};
  four[6] = 4;
  TOxa2Block none{};
  EXPECT_DOUBLE_EQ(TSWChanOxa2::TicksToRPM(7500, &two), 1500);
  EXPECT_DOUBLE_EQ(TSWChanOxa2::TicksToRPM(7500, &four), 750);
  EXPECT_EQ(TSWChanOxa2::TicksToRPM(0, &two), 0);
  EXPECT_EQ(TSWChanOxa2::TicksToRPM(65535, &two), 0);
  EXPECT_EQ(TSWChanOxa2::TicksToRPM(7500, &none), 0);
  EXPECT_EQ(TSWChanOxa2::TicksToRPM(7500, nullptr), 0);
}

TEST(WidebandConversionsTest, ThrottleInterpolationEitherPointOrder) {
  // Points (100, 0) and (900, 1000), little-endian 16-bit each.
  const TOxa2Block rising{100, 0, 0, 0, 0x84, 3, 0xE8, 3};
  const TOxa2Block falling{0x84, 3, 0xE8, 3, 100, 0, 0, 0};
  for (const TOxa2Block* block : {&rising, &falling}) {
    // Ticks are clamped to the points: 50 reads 0 and 1000 reads 1000, the value at 900; 500 lies
    // halfway and reads 500.
    EXPECT_EQ(TSWChanOxa2::TicksToTPS(50, block), 0);
    EXPECT_EQ(TSWChanOxa2::TicksToTPS(0, block), 0);  // an invalid input reads 0 ticks
    EXPECT_DOUBLE_EQ(TSWChanOxa2::TicksToTPS(500, block), 500);
    EXPECT_EQ(TSWChanOxa2::TicksToTPS(1000, block), 1000);
  }
  const TOxa2Block zero{};
  EXPECT_EQ(TSWChanOxa2::TicksToTPS(500, &zero), 0);
  EXPECT_EQ(TSWChanOxa2::TicksToTPS(500, nullptr), 0);
  // Inverted sense: (100, 1000) and (900, 0).
  EXPECT_DOUBLE_EQ(TSWChanOxa2::Interpolate(300, 100, 1000, 900, 0), 750);
}

// The two-byte sources hold 1000, 1023 and 7500 ticks, and 0x21 sets bits 0 and 5, so flags 10 and
// 15 read 1 and 11 reads 0; lambda 1.0 gives an air-fuel ratio of 14.71.
TEST(WidebandSetTest, DerivedChannelsFollowTheRawFieldsAndInvalidation) {
  device::TChannelDeviceOxa2 set(nullptr, TChannelIdentityMode::kModule, Identity(TDeviceKind::kOxa2));
  set.Build();
  ASSERT_EQ(set.Channels().Count(), 15);
  Store(set, 3, 1000);
  Store(set, 2, 1023);
  Store(set, 1, 7500);
  Store(set, 4, 0x21);
  EXPECT_DOUBLE_EQ(set.GetChannelValue(7), 1.0);
  EXPECT_DOUBLE_EQ(set.GetChannelValue(8), 14.71);
  EXPECT_DOUBLE_EQ(set.GetChannelValue(9), 5.0);
  EXPECT_EQ(set.GetChannelValue(5), 0);  // no setup read: no cylinder count
  EXPECT_EQ(set.GetChannelValue(10), 1);
  EXPECT_EQ(set.GetChannelValue(15), 1);
  EXPECT_EQ(set.GetChannelValue(11), 0);
  // After invalidation device and derived channels read 0, but flags still use their source's
  // stored bytes.
  for (int i = 0; i < set.Channels().Count(); ++i) set.Channels().Get(i)->Invalidate();
  EXPECT_EQ(set.GetChannelValue(7), 0);
  EXPECT_EQ(set.GetChannelValue(8), 0);
  EXPECT_EQ(set.GetChannelValue(3), 0);
  EXPECT_EQ(set.GetChannelValue(10), 1);  // flags keep the last frame's bits
}

TEST(WidebandSetTest, DualModuleFlagsAndLambdas) {
  device::TChannelDeviceDualOxa2 set(nullptr, TChannelIdentityMode::kModule, Identity(TDeviceKind::kDualOxa2));
  set.Build();
  ASSERT_EQ(set.Channels().Count(), 20);
  // Sensor 1's status byte has bit 0 set and sensor 2's is clear, which is what flags 5 and 15
  // read.
  Store(set, 4, 0x01);
  Store(set, 14, 0x00);
  Store(set, 1, 1000);
  Store(set, 11, 32769);
  EXPECT_EQ(set.GetChannelValue(5), 1);   // "Flag 1 - Sensor Ready"
  EXPECT_EQ(set.GetChannelValue(15), 0);  // "Flag 2 - Sensor Ready"
  EXPECT_DOUBLE_EQ(set.GetChannelValue(2), 1.0);
  EXPECT_DOUBLE_EQ(set.GetChannelValue(3), 14.71);
  // 32769 ticks is 32.77 lambda, and the air-fuel ratio is that times 14.71.
  EXPECT_NEAR(set.GetChannelValue(12), 32.77, 1e-9);
  EXPECT_NEAR(set.GetChannelValue(13), 32.77 * 14.71, 1e-9);
}

}  // namespace
