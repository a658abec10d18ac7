/*
 * Tests the ZVS dictionary and its lists. It checks that each editable table's field list covers
 * the table's bytes exactly once apart from known gaps, that table sizes equal the device record
 * sizes, and that record setters touch the bytes and width the dictionary names. It also checks
 * lookups by key and id, the memory kind of each table id, and that AddUnique holds an object
 * once. The helpers read field lists from the shared dictionary instance and cast each entry to
 * TZVSCfgItem, so a null entry shows up as a failure.
 */
#include "update/zvs_item.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/records/kor5_config_records.h"
#include "update/zvs_file_section.h"

namespace {

using update::TZVSCfgItem;
using update::TZVSDictionary;
using update::TZVSItemList;
using update::TZVSMemoryKind;

// Every test reads this single shared instance; the lookup test checks that repeated calls return
// the same object.
const TZVSDictionary& Dictionary() { return TZVSDictionary::Instance(); }

// Empty for a directory or an out-of-range id, whose field list is null. An entry that is not a
// TZVSCfgItem becomes null, which the coverage test rejects.
std::vector<const TZVSCfgItem*> Fields(std::int32_t table) {
  std::vector<const TZVSCfgItem*> out;
  const TZVSItemList* list = Dictionary().FieldList(table);
  if (list == nullptr) return out;
  for (std::int32_t i = 0; i < list->Count(); ++i) out.push_back(dynamic_cast<const TZVSCfgItem*>(list->Get(i)));
  return out;
}

// Exact name match on the first non-null field; nullptr if no field has that name.
const TZVSCfgItem* FieldNamed(std::int32_t table, const std::string& name) {
  for (const TZVSCfgItem* field : Fields(table)) {
    if (field != nullptr && field->Name() == name) return field;
  }
  return nullptr;
}

// Every editable table's fields cover its bytes once each, apart from the
// bytes that have no entry; keys are unique within a table and start with
// "Size".
TEST(ZVSDictionaryTest, FieldListsCoverEveryTableOnce) {
  // Per table, the byte offsets that belong to no field. Table 17, for example, leaves bytes 8 to
  // 43 uncovered.
  const std::map<int, std::set<std::uint32_t>> gaps = {
      {8, {91, 92}},
      {17, {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
            26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43}},
      {19, {9, 10, 35}},
  };
  // Expected field counts for the 29 editable tables. Ids 1, 5 and 9 are missing because they are
  // directories.
  const std::map<int, int> field_counts = {
      {2, 14},  {3, 37},  {4, 15},  {6, 9},   {7, 53},  {8, 51},  {10, 27}, {11, 37}, {12, 4},  {13, 5},
      {14, 26}, {15, 26}, {16, 9},  {17, 2},  {18, 5},  {19, 14}, {20, 10}, {21, 26}, {22, 25}, {23, 5},
      {24, 30}, {25, 14}, {26, 11}, {27, 243}, {28, 35}, {29, 23}, {30, 26}, {31, 12}, {32, 13}};
  int tables = 0;
  for (std::int32_t id = 1; id <= update::kZVSTableCount; ++id) {
    SCOPED_TRACE("table " + std::to_string(id));
    // Directories have no field list at all, not an empty one.
    if (update::ZVSIsDirectory(id)) {
      EXPECT_EQ(Dictionary().FieldList(id), nullptr);
      continue;
    }
    ++tables;
    const auto fields = Fields(id);
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(static_cast<int>(fields.size()), field_counts.at(id));
    // Every field list opens with a 32-bit "Size" field under key 1.
    EXPECT_EQ(fields[0]->Name(), "Size");
    EXPECT_EQ(fields[0]->Key(), 1);
    EXPECT_EQ(fields[0]->Type(), update::TZVSValueType::kU32);
    const std::uint32_t size = update::ZVSTableSize(id);
    // owners[b] counts the fields covering byte b. Each byte must have 1, or 0 if listed as a gap;
    // a 2 means two fields overlap.
    std::vector<int> owners(size, 0);
    std::set<std::int32_t> keys;
    for (const TZVSCfgItem* field : fields) {
      ASSERT_NE(field, nullptr);
      EXPECT_TRUE(keys.insert(field->Key()).second) << "key " << field->Key() << " twice";
      // This assert stops the loop before a field running past the table could index owners out of
      // range.
      ASSERT_LE(field->Offset() + field->Size(), size) << field->Name();
      for (std::uint32_t b = field->Offset(); b < field->Offset() + field->Size(); ++b) ++owners[b];
    }
    const auto gap = gaps.count(id) != 0 ? gaps.at(id) : std::set<std::uint32_t>{};
    for (std::uint32_t b = 0; b < size; ++b) {
      EXPECT_EQ(owners[b], gap.count(b) != 0 ? 0 : 1) << "byte " << b;
    }
  }
  // The 32 ids minus the three directories leave 29 editable tables.
  EXPECT_EQ(tables, 29);
}

TEST(ZVSDictionaryTest, TableSizesAreThoseOfTheRecords) {
  using namespace device;
  // Pairs each table id with its device record's kSize, directories included.
  const std::vector<std::pair<std::int32_t, std::int32_t>> sizes = {
      {1, TROFlashTable::kSize},          {2, TSystemConfig::kSize},         {3, TADCConfig::kSize},
      {4, TDACConfig::kSize},             {5, TRWFlashTable::kSize},         {6, TDeviceConfig::kSize},
      {7, TChannelConfig::kSize},         {8, TVRConfig::kSize},             {9, TFramTable::kSize},
      {10, TTPSConfig::kSize},            {11, TSpeedGearConfig::kSize},     {12, TJ1850Config::kSize},
      {13, TSystemVoltageConfig::kSize},  {14, TEngineTempConfig::kSize},    {15, TPressureConfig::kSize},
      {16, TWidebandConfig::kSize},       {17, TFeatureConfig::kSize},       {18, TMapSwitchConfig::kSize},
      {19, TQuickShiftConfig::kSize},     {20, TRevLimitConfig::kSize},      {21, TRevHytraConfig::kSize},
      {22, TStartFuelConfig::kSize},      {23, TAccelPumpConfig::kSize},     {24, TAutoTuneConfig::kSize},
      {25, TNetworkConfig::kSize},        {26, TCanTxConfig::kSize},         {27, TCanRxConfig::kSize},
      {28, TO2Config::kSize},             {29, TTrimPotConfig::kSize},       {30, TPulseWidthTuningConfig::kSize},
      {31, TGlobalTrimConfig::kSize},     {32, TMultipleMapSwitchConfig::kSize},
  };
  for (const auto& [id, size] : sizes) {
    EXPECT_EQ(update::ZVSTableSize(id), static_cast<std::uint32_t>(size)) << "table " << id;
  }
  // Ids outside 1..32 have size 0.
  EXPECT_EQ(update::ZVSTableSize(0), 0u);
  EXPECT_EQ(update::ZVSTableSize(33), 0u);
}

// A value of all one bits, whatever the setter takes.
struct Ones {
  // ~T{} sets every bit of T. For types narrower than int, the result is promoted to int (-1) and
  // cast back, giving 0xFF for a u8 and 0xFFFF for a u16.
  template <class T>
  operator T() const {
    return static_cast<T>(~T{});
  }
};

// The bytes a setter changes in a zeroed record: [first, last].
template <class Record>
std::pair<int, int> Touched(const std::function<void(Record&)>& set) {
  Record record;
  set(record);
  int first = -1;
  int last = -1;
  for (int i = 0; i < Record::kSize; ++i) {
    if (record.bytes[static_cast<std::size_t>(i)] == 0) continue;
    if (first < 0) first = i;
    last = i;
  }
  return {first, last};
}

// A dictionary field name in a table, paired with the byte range its setter touched.
struct NamedField {
  std::int32_t table;
  std::string name;
  std::pair<int, int> bytes;
};

template <class Record>
NamedField Case(std::int32_t table, std::string name, std::function<void(Record&)> set) {
  return {table, std::move(name), Touched<Record>(set)};
}

// The fields the device code's records name lie where the dictionary puts
// them, with the same width: a patch and a dialog edit the same bytes.
TEST(ZVSDictionaryTest, RecordAccessorsAgreeWithTheDictionary) {
  using namespace device;
  const Ones v;
  // Each setter writes all ones through Ones. The two SFM Mode cases set the low and then the high
  // 32 bits of the 64-bit position modes, and each must land on its own field. Aggressiveness
  // index 0 is expected at "Enrich Min Integrator Step" and index 7 at "Enlean Slope".
  const std::vector<NamedField> cases = {
      Case<TSystemConfig>(2, "Num Gears", [v](auto& r) { r.SetNumGears(v); }),
      Case<TSystemConfig>(2, "Assoc Cylinder 3", [v](auto& r) { r.SetAssocCylinder(3, v); }),
      Case<TSystemConfig>(2, "Channel Type 0", [v](auto& r) { r.SetChannelType(0, v); }),
      Case<TSystemConfig>(2, "Interface Flags", [v](auto& r) { r.SetInterfaceFlags(v); }),
      Case<TSystemConfig>(2, "Feature Flags", [v](auto& r) { r.SetFeatureFlags(v); }),
      Case<TVRConfig>(8, "Timeout", [v](auto& r) { r.SetTimeout(v); }),
      Case<TVRConfig>(8, "Num Elements 9", [v](auto& r) { r.SetNumElements(9, v); }),
      Case<TVRConfig>(8, "Min Filter 0", [v](auto& r) { r.SetMinFilter(0, v); }),
      Case<TVRConfig>(8, "Divider 9", [v](auto& r) { r.SetDivider(9, v); }),
      Case<TVRConfig>(8, "Output Max Acceleration", [v](auto& r) { r.SetOutputMaxAcceleration(v); }),
      Case<TFeatureConfig>(17, "Flags", [v](auto& r) { r.SetFlags(v); }),
      Case<TTPSConfig>(10, "ROC Rate", [v](auto& r) { r.SetROCRate(v); }),
      Case<TTPSConfig>(10, "Volts 9", [v](auto& r) { r.SetVolts(9, v); }),
      Case<TTPSConfig>(10, "Percent 0", [v](auto& r) { r.SetPercent(0, v); }),
      Case<TSpeedGearConfig>(11, "Speed Pulses Per Distance", [v](auto& r) { r.SetSpeedPulsesPerDistance(v); }),
      Case<TSpeedGearConfig>(11, "Gear Stability Time", [v](auto& r) { r.SetGearStabilityTime(v); }),
      Case<TSpeedGearConfig>(11, "Gear Upper Ratio 5", [v](auto& r) { r.SetGearUpperRatio(5, v); }),
      Case<TSpeedGearConfig>(11, "Gear Upper Voltage 5", [v](auto& r) { r.SetGearUpperVoltage(5, v); }),
      Case<TJ1850Config>(12, "Channels", [v](auto& r) { r.SetChannels(v); }),
      Case<TEngineTempConfig>(14, "Table Size", [v](auto& r) { r.SetTableSize(v); }),
      Case<TEngineTempConfig>(14, "Temperature 9", [v](auto& r) { r.SetValue(9, v); }),
      Case<TPressureConfig>(15, "Pressure 0", [v](auto& r) { r.SetValue(0, v); }),
      Case<TPressureConfig>(15, "Voltage 9", [v](auto& r) { r.SetVoltage(9, v); }),
      Case<TWidebandConfig>(16, "Stoich", [v](auto& r) { r.SetStoich(v); }),
      Case<TWidebandConfig>(16, "Timeout 1", [v](auto& r) { r.SetTimeout(1, v); }),
      Case<TWidebandConfig>(16, "Cylinder Flags 1", [v](auto& r) { r.SetCylinderFlags(1, v); }),
      Case<TO2Config>(28, "Base Target 1", [v](auto& r) { r.SetBaseTarget(1, v); }),
      Case<TO2Config>(28, "Factory Base Target 0", [v](auto& r) { r.SetFactoryBaseTarget(0, v); }),
      Case<TO2Config>(28, "Maximum Base Target", [v](auto& r) { r.SetMaximumBaseTarget(v); }),
      Case<TNetworkConfig>(25, "Num Modules", [v](auto& r) { r.SetNumModules(v); }),
      Case<TNetworkConfig>(25, "Module ID 9", [v](auto& r) { r.SetModuleID(9, v); }),
      Case<TNetworkConfig>(25, "SFM Mode 0", [](auto& r) { r.SetPositionModes(0xFFFFFFFFull); }),
      Case<TNetworkConfig>(25, "SFM Mode 1", [](auto& r) { r.SetPositionModes(0xFFFFFFFF00000000ull); }),
      Case<TCanRxConfig>(27, "Num Channels", [v](auto& r) { r.SetNumChannels(v); }),
      Case<TCanRxConfig>(27, "Channel Mask ID 0", [v](auto& r) { r.SetChannelMaskID(0, v); }),
      Case<TCanRxConfig>(27, "Channel Offset 3", [v](auto& r) { r.SetChannelOffset(3, v); }),
      Case<TCanRxConfig>(27, "Channel Output Maximum 7", [v](auto& r) { r.SetChannelOutputMaximum(7, v); }),
      Case<TCanRxConfig>(27, "Channel Timeout 15", [v](auto& r) { r.SetChannelTimeout(15, v); }),
      Case<TGlobalTrimConfig>(31, "Mid Trim Value", [v](auto& r) { r.SetMidTrimValue(v); }),
      Case<TGlobalTrimConfig>(31, "Mode", [v](auto& r) { r.SetMode(v); }),
      Case<TMapSwitchConfig>(18, "Filter Time", [v](auto& r) { r.SetFilterTime(v); }),
      Case<TMapSwitchConfig>(18, "Map Position", [v](auto& r) { r.SetMapPosition(v); }),
      Case<TQuickShiftConfig>(19, "Minimum RPM", [v](auto& r) { r.SetMinimumRPM(v); }),
      Case<TQuickShiftConfig>(19, "Kill Time 4", [v](auto& r) { r.SetKillTime(4, v); }),
      Case<TQuickShiftConfig>(19, "Channel Mode 3", [v](auto& r) { r.SetChannelMode(3, v); }),
      Case<TStartFuelConfig>(22, "Run Time", [v](auto& r) { r.SetRunTime(v); }),
      Case<TStartFuelConfig>(22, "Temperature Table Temp 9", [v](auto& r) { r.SetTemperatureTableTemp(9, v); }),
      Case<TStartFuelConfig>(22, "Temperature Table Trim 0", [v](auto& r) { r.SetTemperatureTableTrim(0, v); }),
      Case<TAccelPumpConfig>(23, "Trigger ROC", [v](auto& r) { r.SetTriggerROC(v); }),
      Case<TAccelPumpConfig>(23, "Adjustment", [v](auto& r) { r.SetAdjustment(v); }),
      Case<TAutoTuneConfig>(24, "Engine Run Time", [v](auto& r) { r.SetEngineRunTime(v); }),
      Case<TAutoTuneConfig>(24, "TPS Filter Time", [v](auto& r) { r.SetTPSFilterTime(v); }),
      Case<TAutoTuneConfig>(24, "Enrich Min Integrator Step", [v](auto& r) { r.SetAggressiveness(0, v); }),
      Case<TAutoTuneConfig>(24, "Enlean Slope", [v](auto& r) { r.SetAggressiveness(7, v); }),
      Case<TAutoTuneConfig>(24, "Switch Filter Time", [v](auto& r) { r.SetSwitchFilterTime(v); }),
  };
  for (const NamedField& c : cases) {
    const TZVSCfgItem* field = FieldNamed(c.table, c.name);
    ASSERT_NE(field, nullptr) << c.name;
    // The touched range must start at the field's offset and span its size. For example, a u16 at
    // offset 6 touches bytes 6 and 7.
    EXPECT_EQ(c.bytes.first, static_cast<int>(field->Offset())) << c.name;
    EXPECT_EQ(c.bytes.second - c.bytes.first + 1, static_cast<int>(field->Size())) << c.name;
  }
}

TEST(ZVSDictionaryTest, LookupsByKeyAndId) {
  // FindByKey returns nullptr for a key the list does not hold.
  EXPECT_EQ(Dictionary().FieldList(update::kZVSQuickShift)->FindByKey(6), nullptr);

  // Key 33 names "Resistor" in the O2 table but "Channel Timeout 1" in CAN Rx, so keys are unique
  // only within one table.
  const TZVSCfgItem* resistor = Dictionary().FieldList(update::kZVSO2)->FindFieldByKey(33);
  ASSERT_NE(resistor, nullptr);
  EXPECT_EQ(resistor->Name(), "Resistor");
  EXPECT_EQ(resistor->Offset(), 63u);
  EXPECT_EQ(resistor->Type(), update::TZVSValueType::kU32);
  const TZVSCfgItem* timeout = Dictionary().FieldList(update::kZVSCanRx)->FindFieldByKey(33);
  ASSERT_NE(timeout, nullptr);
  EXPECT_EQ(timeout->Name(), "Channel Timeout 1");
  EXPECT_EQ(timeout->Offset(), 99u);
  EXPECT_EQ(timeout->Type(), update::TZVSValueType::kU16);

  // Any id outside 1..32, negative ones included, is named "Invalid".
  for (std::int32_t id : {-1, 0, 33, 255}) EXPECT_EQ(Dictionary().TableName(id), "Invalid") << id;
  EXPECT_EQ(Dictionary().TableName(1), "RO Flash Table");
  EXPECT_EQ(Dictionary().TableName(11), "Speed/Gear");
  EXPECT_EQ(Dictionary().TableName(32), "Multiple Map Switch");
  // Action 4 has no entry, which matches the loader's refusal of a record with action 4.
  EXPECT_EQ(Dictionary().Actions().FindByKey(2)->Name(), "Modify");
  EXPECT_EQ(Dictionary().Actions().FindByKey(4), nullptr);
  EXPECT_EQ(Dictionary().Operators().FindByKey(6)->Name(), "OR [|=]");
  EXPECT_EQ(Dictionary().Operators().Count(), 7);
  EXPECT_EQ(Dictionary().FieldList(0), nullptr);
  EXPECT_EQ(Dictionary().FieldList(33), nullptr);
  EXPECT_EQ(&Dictionary(), &TZVSDictionary::Instance());
}

TEST(ZVSDictionaryTest, MemoryKinds) {
  // Checks sample ids at the edges of each range. Ids 2 and 4 are read-only flash, 6 and 8
  // read-write flash, and 10 and 32 Fram. Directories 1, 5 and 9 and ids outside 1..32 have no
  // kind.
  const std::vector<std::pair<std::int32_t, TZVSMemoryKind>> kinds = {
      {-1, TZVSMemoryKind::kNone}, {0, TZVSMemoryKind::kNone},    {1, TZVSMemoryKind::kNone},
      {2, TZVSMemoryKind::kROFlash}, {4, TZVSMemoryKind::kROFlash}, {5, TZVSMemoryKind::kNone},
      {6, TZVSMemoryKind::kRWFlash}, {8, TZVSMemoryKind::kRWFlash}, {9, TZVSMemoryKind::kNone},
      {10, TZVSMemoryKind::kFram},   {32, TZVSMemoryKind::kFram},   {33, TZVSMemoryKind::kNone},
  };
  for (const auto& [id, kind] : kinds) EXPECT_EQ(update::ZVSMemoryKind(id), kind) << "table " << id;
}

// The same object added twice is held once, under the same index.
TEST(ZVSListsTest, AddingTheSameRecordTwiceKeepsOneEntry) {
  // AddUnique finds the already-held object and returns its first index, 0, so the count stays at
  // 2. Add always appends, giving index 1.
  update::TZVSFileSectionList list;
  auto* record = new update::TZVSFileSection;
  EXPECT_EQ(list.AddUnique(std::unique_ptr<update::TZVSFileSection>(record)), 0);
  EXPECT_EQ(list.Add(std::make_unique<update::TZVSFileSection>()), 1);
  EXPECT_EQ(list.AddUnique(std::unique_ptr<update::TZVSFileSection>(record)), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(record), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
