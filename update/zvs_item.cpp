/*
 * Builds the process-wide field dictionary from a compact static description of the 32
 * configuration tables and answers lookups on it. Each table gives its byte size and layout rows.
 * The dictionary constructor expands each row into one TZVSCfgItem per field, after a leading Size
 * field at offset 0, and stores the resulting list under the table id. Free functions map a table
 * id to its size, to its memory kind and to whether it is a directory, and map a value type to its
 * byte width. Lookups by key scan an item list under its lock and return the first match.
 */
#include "update/zvs_item.h"

#include <initializer_list>
#include <utility>

namespace update {

namespace {

using VT = TZVSValueType;
// Short aliases so that each layout row below fits on one line.
constexpr VT U8 = VT::kU8;
constexpr VT S8 = VT::kS8;
constexpr VT U16 = VT::kU16;
constexpr VT S16 = VT::kS16;
constexpr VT U32 = VT::kU32;
constexpr VT S32 = VT::kS32;

// One row of a table's layout. A row with a count stands for `count`
// fields, the n-th (from 0) at offset + n * offset_step with key
// key + n * key_step, named with " n" at the end; a row without one is a
// single field named as it stands.
struct Row {
  // Byte offset of the field, or of its first repeat, within the table image.
  std::uint32_t offset;
  // Stored width and signedness of the field; ZVSValueSize turns it into bytes.
  VT type;
  // Key of the field, or of its first repeat; a record's item key is matched against this value.
  std::int32_t key;
  const char* name;
  // Byte distance between consecutive repeats, for example 10 between the six ADC channels.
  std::uint32_t offset_step = 0;
  // Key distance between repeats. ADC's Mode row has key 2 and step 6, which gives keys 2, 8, 14,
  // 20, 26 and 32. These interleave with the other ADC rows, whose keys run 3 to 7 within each
  // channel.
  std::int32_t key_step = 0;
  // Zero selects a single field; the loop in the constructor only runs for a positive count.
  std::int32_t count = 0;
};

// A single field.
constexpr Row F(std::uint32_t offset, VT type, std::int32_t key, const char* name) {
  // Leaves the three repeat members at zero, so the constructor adds exactly one field with the
  // name as given.
  return {offset, type, key, name};
}
// A repeated field.
constexpr Row R(std::uint32_t offset, std::uint32_t offset_step, VT type, std::int32_t key, std::int32_t key_step,
                std::int32_t count, const char* name) {
  // The member order differs from the parameter order: in Row the two steps and the count follow
  // the name.
  return {offset, type, key, name, offset_step, key_step, count};
}

// Layout of one table: its id, display name, image size in bytes (as returned by ZVSTableSize) and
// field rows.
struct Table {
  std::int32_t id;
  const char* name;
  std::uint32_t size;
  std::initializer_list<Row> rows;  // after "Size", which every table starts with
};

// clang-format off
const Table kTables[] = {
    {1, "RO Flash Table", 20, {}},
    {2, "System", 23, {
        F(4, U8, 2, "Num Channels"), F(5, U8, 3, "Num Cylinders"), F(6, U8, 4, "Num Gears"),
        R(7, 1, U8, 5, 1, 4, "Assoc Cylinder"), R(11, 1, U8, 9, 1, 4, "Channel Type"),
        F(15, U32, 13, "Interface Flags"), F(19, U32, 14, "Feature Flags")}},
    {3, "ADC", 64, {
        R(4, 10, U8, 2, 6, 6, "Mode"), R(5, 10, U8, 3, 6, 6, "HW Channel"),
        R(6, 10, U16, 4, 6, 6, "Min Ticks"), R(8, 10, U16, 5, 6, 6, "Max Ticks"),
        R(10, 10, U16, 6, 6, 6, "Min Volts"), R(12, 10, U16, 7, 6, 6, "Max Volts")}},
    {4, "DAC", 37, {
        F(4, U32, 2, "Rate"), F(8, U8, 3, "Num Chan"),
        R(9, 14, U8, 4, 6, 2, "Mode"), R(10, 14, U8, 5, 6, 2, "HW Channel"),
        R(11, 14, U32, 6, 6, 2, "Min Ticks"), R(15, 14, U32, 7, 6, 2, "Max Ticks"),
        R(19, 14, U16, 8, 6, 2, "Min Volts"), R(21, 14, U16, 9, 6, 2, "Max Volts")}},
    {5, "RW Flash Table", 20, {}},
    {6, "Device", 24, {
        F(4, U8, 2, "RPM Source"), F(5, U8, 3, "Default Map Position"), F(6, U8, 4, "DS Threshold"),
        F(7, U8, 5, "DS Slope"), F(8, S32, 6, "Max Fuel Enrichment"), F(12, S32, 7, "Max Fuel Enleanment"),
        F(16, S32, 8, "Max Ignition Advance"), F(20, S32, 9, "Max Ignition Retard")}},
    {7, "Channel", 104, {
        R(4, 25, U8, 2, 13, 4, "Mode"), R(5, 25, U16, 3, 13, 4, "Offset"), R(7, 25, U16, 4, 13, 4, "Clamp"),
        R(9, 25, U16, 5, 13, 4, "Delay"), R(11, 25, U8, 6, 13, 4, "Start Count"),
        R(12, 25, U8, 7, 13, 4, "RPM Multiplier"), R(13, 25, U8, 8, 13, 4, "Input Filter"),
        R(14, 25, U16, 9, 13, 4, "Timeout"), R(16, 25, U16, 10, 13, 4, "Toggle OFF Time"),
        R(18, 25, U16, 11, 13, 4, "Toggle ON Time"), R(20, 25, S8, 12, 13, 4, "Base Trim"),
        R(21, 25, U32, 13, 13, 4, "Degree TDC"), R(25, 25, U32, 14, 13, 4, "Flags")}},
    {8, "VR", 93, {
        F(4, U32, 2, "Flags"), F(8, U8, 3, "Trigger Edge"), F(9, U8, 4, "Decay Rate"), F(10, U8, 5, "Sync Retry"),
        F(11, U8, 6, "RPM Multiplier"), F(12, U16, 7, "Timeout"), F(14, U8, 8, "Num Sections"),
        R(15, 7, U8, 9, 4, 10, "Num Elements"), R(16, 7, U16, 10, 4, 10, "Min Filter"),
        R(18, 7, U16, 11, 4, 10, "Max Filter"), R(20, 7, U16, 12, 4, 10, "Divider"),
        F(85, U16, 49, "Output Pulse Width"), F(87, U16, 50, "Output Max Offset"),
        F(89, U16, 51, "Output Max Acceleration")}},
    {9, "Fram Table", 68, {}},
    {10, "TPS", 52, {
        F(4, U8, 2, "Mode"), F(5, U8, 3, "Analog Channel"), F(6, U16, 4, "Sample Rate"),
        F(8, U8, 5, "Average Count"), F(9, U16, 6, "ROC Rate"), F(11, U8, 7, "Table Size"),
        R(12, 2, U16, 8, 2, 10, "Volts"), R(32, 2, U16, 9, 2, 10, "Percent")}},
    {11, "Speed/Gear", 95, {
        F(4, U8, 2, "Speed Mode"), F(5, U8, 3, "Speed Trigger Edge"), F(6, U32, 4, "Speed Pulses Per Distance"),
        F(10, U16, 5, "Speed Zero Timeout"), F(12, U16, 6, "Speed Sample Rate"),
        F(14, U8, 7, "Speed Hardware Average Count"), F(15, U8, 8, "Speed Software Average Count"),
        F(16, U8, 9, "Gear Mode"), F(17, U16, 10, "Gear Stability Time"), F(19, U16, 11, "Gear Sample Rate"),
        F(21, U8, 12, "Gear Analog Channel"), F(22, U8, 13, "Gear Average Count"),
        R(23, 4, U32, 14, 1, 6, "Gear Lower Ratio"), R(47, 4, U32, 20, 1, 6, "Gear Upper Ratio"),
        R(71, 2, U16, 26, 1, 6, "Gear Lower Voltage"), R(83, 2, U16, 32, 1, 6, "Gear Upper Voltage")}},
    {12, "J1850", 14, {F(4, U32, 2, "Flags"), F(8, U16, 3, "Sample Rate"), F(10, U32, 4, "Channels")}},
    {13, "System Voltage", 9, {
        F(4, U8, 2, "Mode"), F(5, U8, 3, "Analog Channel"), F(6, U16, 4, "Sample Rate"),
        F(8, U8, 5, "Average Count")}},
    {14, "Engine Temp", 50, {
        F(4, U8, 2, "Mode"), F(5, U8, 3, "Analog Channel"), F(6, U16, 4, "Sample Rate"),
        F(8, U8, 5, "Average Count"), F(9, U8, 6, "Table Size"),
        R(10, 2, U16, 7, 1, 10, "Voltage"), R(30, 2, S16, 17, 1, 10, "Temperature")}},
    {15, "Pressure", 50, {
        F(4, U8, 2, "Mode"), F(5, U8, 3, "Analog Channel"), F(6, U16, 4, "Sample Rate"),
        F(8, U8, 5, "Average Count"), F(9, U8, 6, "Table Size"),
        R(10, 2, U16, 7, 1, 10, "Voltage"), R(30, 2, S16, 17, 1, 10, "Pressure")}},
    {16, "Wideband", 15, {
        F(4, U8, 2, "Num Modules"), F(5, U16, 3, "Stoich"), R(7, 4, U8, 4, 3, 2, "Extended ID"),
        R(8, 4, U16, 5, 3, 2, "Timeout"), R(10, 4, U8, 6, 3, 2, "Cylinder Flags")}},
    // Bytes 8 to 43 locate the feature records and have no entry.
    {17, "Feature", 44, {F(4, U32, 2, "Flags")}},
    {18, "Map Switch", 9, {
        F(4, U8, 2, "Digital Input"), F(5, U8, 3, "Switch State"), F(6, U16, 4, "Filter Time"),
        F(8, U8, 5, "Map Position")}},
    // No key 6; bytes 9, 10 and 35 have no entry.
    {19, "Quick Shift", 36, {
        F(4, U8, 2, "Digital Input"), F(5, U8, 3, "Trigger Edge"), F(6, U8, 4, "Mode"),
        F(7, U16, 5, "Minimum RPM"), R(11, 4, U32, 7, 2, 5, "Kill Time"), R(31, 1, U8, 8, 2, 4, "Channel Mode")}},
    {20, "Rev Limit", 18, {
        F(4, U16, 2, "RPM"), R(6, 1, U8, 3, 1, 4, "Mode"), R(10, 2, U16, 7, 1, 4, "RPM Offset")}},
    {21, "Rev Hytra", 45, {
        F(4, U32, 2, "Flags"), F(8, U16, 3, "Hysteresis RPM"), F(10, U16, 4, "VR Hysteresis RPM"),
        F(12, U16, 5, "Takeover RPM"), F(14, U8, 6, "Fuel Scalar"),
        R(15, 3, U16, 7, 2, 10, "Corr Table TPS"), R(17, 3, U8, 8, 2, 10, "Corr Table Factor")}},
    {22, "Start Fuel", 41, {
        F(4, U8, 2, "Mode"), F(5, U32, 3, "Run Time"), F(9, S8, 4, "Run Time Adjustment"),
        F(10, U8, 5, "Temperature Table Size"), R(11, 3, S16, 6, 2, 10, "Temperature Table Temp"),
        R(13, 3, S8, 7, 2, 10, "Temperature Table Trim")}},
    {23, "Accel Pump", 10, {
        F(4, U8, 2, "Mode"), F(5, S16, 3, "Trigger ROC"), F(7, U16, 4, "Num Revs"), F(9, S8, 5, "Adjustment")}},
    {24, "Auto Tune", 46, {
        F(4, U32, 2, "Flags"), F(8, U8, 3, "Control Rate"), F(9, U8, 4, "Min Rate"),
        F(10, U32, 5, "Engine Run Time"), F(14, S16, 6, "Engine Temperature"), F(16, S8, 7, "Max Enrichment"),
        F(17, S8, 8, "Max Enleanment"), F(18, U8, 9, "Max Target AFR"), F(19, U8, 10, "Min Target AFR"),
        F(20, U8, 11, "Max Sample AFR"), F(21, U8, 12, "Min Sample AFR"), F(22, S16, 13, "TPS Filter Max Accel"),
        F(24, S16, 14, "TPS Filter Max Decel"), F(26, U16, 15, "TPS Filter Time"),
        F(28, U8, 16, "Enrich Min Integrator Step"), F(29, U8, 17, "Enrich Max Integrator Step"),
        F(30, U8, 18, "Enrich Threshold"), F(31, U8, 19, "Enrich Slope"),
        F(32, U8, 20, "Enlean Min Integrator Step"), F(33, U8, 21, "Enlean Max Integrator Step"),
        F(34, U8, 22, "Enlean Threshold"), F(35, U8, 23, "Enlean Slope"),
        F(36, U16, 24, "Sensor Check RPM Range"), F(38, U16, 25, "Sensor Check TPS Range"),
        F(40, U8, 26, "Sensor Check Percent Adjustment"), F(41, U8, 27, "Sensor Check Percent Correction"),
        F(42, U8, 28, "Switch Digital Input"), F(43, U8, 29, "Switch State"), F(44, U16, 30, "Switch Filter Time")}},
    {25, "Network", 23, {
        R(4, 4, U32, 2, 1, 2, "SFM Mode"), F(12, U8, 4, "Num Modules"), R(13, 1, U8, 5, 1, 10, "Module ID")}},
    {26, "Can Tx", 42, {
        F(4, U32, 2, "Event Flags"), F(8, U16, 3, "Rate"), R(10, 4, U32, 4, 1, 8, "Channels")}},
    {27, "Can Rx", 745, {
        F(4, U32, 2, "Event Flags"), F(8, U8, 3, "Num Channels"),
        R(9, 46, U32, 4, 15, 16, "Channel Mask ID"), R(13, 46, U32, 5, 15, 16, "Channel Mask Data A"),
        R(17, 46, U32, 6, 15, 16, "Channel Mask Data B"), R(21, 46, U32, 7, 15, 16, "Channel Filter ID"),
        R(25, 46, U32, 8, 15, 16, "Channel Filter Data A"), R(29, 46, U32, 9, 15, 16, "Channel Filter Data B"),
        R(33, 46, U8, 10, 15, 16, "Channel Offset"), R(34, 46, U8, 11, 15, 16, "Channel Input Type"),
        R(35, 46, U8, 12, 15, 16, "Channel Output Type"), R(36, 46, U8, 13, 15, 16, "Channel ID"),
        R(37, 46, S32, 14, 15, 16, "Channel Input Minimum"), R(41, 46, S32, 15, 15, 16, "Channel Input Maximum"),
        R(45, 46, S32, 16, 15, 16, "Channel Output Minimum"), R(49, 46, S32, 17, 15, 16, "Channel Output Maximum"),
        R(53, 46, U16, 18, 15, 16, "Channel Timeout")}},
    {28, "O2", 71, {
        F(4, U8, 2, "Num Channels"), F(5, U16, 3, "Temp Sample Rate"), F(7, U8, 4, "Temp Average Count"),
        F(8, U16, 5, "O2 Voltage Sample Rate"), F(10, U8, 6, "O2 Voltage Average Count"),
        R(11, 26, U16, 7, 13, 2, "Cold Offset"), R(13, 26, U16, 8, 13, 2, "Hot Offset"),
        R(15, 26, U16, 9, 13, 2, "High Temp Volts"), R(17, 26, U16, 10, 13, 2, "Low Temp Volts"),
        R(19, 26, U16, 11, 13, 2, "Hysteresis"), R(21, 26, U16, 12, 13, 2, "Lean Slope"),
        R(23, 26, U16, 13, 13, 2, "Rich Slope"), R(25, 26, U16, 14, 13, 2, "ECU Target"),
        R(27, 26, U16, 15, 13, 2, "Base Target"), R(29, 26, U16, 16, 13, 2, "Output Low Volts"),
        R(31, 26, U16, 17, 13, 2, "Output High Volts"), R(33, 26, U16, 18, 13, 2, "Sensor Ready Volts"),
        R(35, 26, U16, 19, 13, 2, "Factory Base Target"),
        F(63, U32, 33, "Resistor"), F(67, U16, 34, "Minimum Base Target"), F(69, U16, 35, "Maximum Base Target")}},
    {29, "Trim Pot", 41, {
        F(4, U8, 2, "Num Channels"), R(5, 12, U16, 3, 7, 3, "Volts Low"), R(7, 12, U16, 4, 7, 3, "Volts High"),
        R(9, 12, S16, 5, 7, 3, "Percent Low"), R(11, 12, S16, 6, 7, 3, "Percent High"),
        R(13, 12, U16, 7, 7, 3, "Interval"), R(15, 12, U8, 8, 7, 3, "Average Count"),
        R(16, 12, U8, 9, 7, 3, "Analog Channel")}},
    {30, "Pulse Width Tuning", 70, {
        F(4, U8, 2, "Mode"), F(5, U8, 3, "Input Channel"), F(6, U16, 4, "Sample Rate"),
        F(8, U8, 5, "Average Count"), F(9, U8, 6, "Table Size"),
        R(10, 4, U32, 7, 2, 10, "Pulse Width"), R(50, 2, U16, 8, 2, 10, "Percent")}},
    {31, "Global Trim", 25, {
        F(4, U16, 2, "RPM Low"), F(6, U16, 3, "RPM Width"), F(8, U16, 4, "RPM High"),
        F(10, S16, 5, "Low Trim Value"), F(12, S16, 6, "Mid Trim Value"), F(14, S16, 7, "High Trim Value"),
        F(16, U16, 8, "Dont Trim RPM Low"), F(18, U16, 9, "Dont Trim RPM High"),
        F(20, U16, 10, "Dont Trim TPS Low"), F(22, U16, 11, "Dont Trim TPS High"), F(24, U8, 12, "Mode")}},
    {32, "Multiple Map Switch", 16, {
        F(4, U8, 2, "Mode"), F(5, U8, 3, "Map Position"), R(6, 1, U8, 4, 1, 10, "User Position")}},
};
// clang-format on

const Table* FindTable(std::int32_t id) {
  // Indexes kTables by id - 1, so it relies on the array listing ids from 1 in order with none
  // missing. Ids outside 1 to kZVSTableCount give null.
  if (id < 1 || id > kZVSTableCount) return nullptr;
  return &kTables[id - 1];
}

void AddNames(TZVSItemList& list, std::initializer_list<std::pair<std::int32_t, const char*>> names) {
  // Adds plain TZVSItem entries, which carry only a name and a key, so FindFieldByKey never
  // returns one of them.
  for (const auto& [key, name] : names) list.Add(std::make_unique<TZVSItem>(name, key));
}

}  // namespace

// Width in bytes of a stored value: 1, 2 or 4 by type.
std::uint32_t ZVSValueSize(TZVSValueType type) {
  switch (type) {
    case VT::kU8:
    case VT::kS8:
      return 1;
    case VT::kU16:
    case VT::kS16:
      return 2;
    case VT::kU32:
    case VT::kS32:
      return 4;
  }
  // Reached only for a value outside the enumerators, such as a type byte cast straight from a
  // record; the caller then gets a width of 0.
  return 0;
}

bool ZVSIsDirectory(std::int32_t table_id) {
  // True for the three directory tables. The dictionary gives these a name but no field list, and
  // ZVSMemoryKind maps them to kNone.
  return table_id == kZVSROFlashTable || table_id == kZVSRWFlashTable || table_id == kZVSFramTable;
}

TZVSMemoryKind ZVSMemoryKind(std::int32_t table_id) {
  // The kind ranges sit between the directory ids: 2 to 4 are RO flash, 6 to 8 are RW flash, and
  // 10 up to the last id are Fram. Ids 1, 5 and 9, as well as 0, negative ids and ids past the
  // count, fall through to kNone.
  if (table_id >= 2 && table_id <= 4) return TZVSMemoryKind::kROFlash;
  if (table_id >= 6 && table_id <= 8) return TZVSMemoryKind::kRWFlash;
  if (table_id >= 10 && table_id <= kZVSTableCount) return TZVSMemoryKind::kFram;
  return TZVSMemoryKind::kNone;
}

// Gives 0 for any id without a table entry, including 0 and negative ids.
std::uint32_t ZVSTableSize(std::int32_t table_id) {
  const Table* table = FindTable(table_id);
  return table == nullptr ? 0 : table->size;
}

const TZVSItem* TZVSItemList::FindByKey(std::int32_t key) const {
  // Holds the list's recursive lock for the whole scan; because the lock is recursive, a caller
  // already holding it can also call in.
  platform::RecursiveLock lock(Mutex());
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TZVSItem* item = Get(i);
    // Linear scan: the first item with the key wins, and null slots are passed over.
    if (item != nullptr && item->Key() == key) return item;
  }
  return nullptr;
}

const TZVSCfgItem* TZVSItemList::FindFieldByKey(std::int32_t key) const {
  // Null both when no item has the key and when the item found is not a TZVSCfgItem, such as the
  // name entries added through AddNames.
  return dynamic_cast<const TZVSCfgItem*>(FindByKey(key));
}

const TZVSDictionary& TZVSDictionary::Instance() {
  // Function-local static: built on first call, with its initialization run once even when several
  // threads reach it together.
  static const TZVSDictionary dictionary;
  return dictionary;
}

TZVSDictionary::TZVSDictionary() {
  // Actions and operators are name/key lists only, with no offset or type.
  AddNames(actions_, {{kZVSCreate, "Create"}, {kZVSModify, "Modify"}, {kZVSDelete, "Delete"}});
  // Every table gets a name, directories included, so TableName resolves ids 1, 5 and 9 as well.
  for (const Table& table : kTables) table_names_.Add(std::make_unique<TZVSItem>(table.name, table.id));
  AddNames(operators_, {{kZVSEqual, "Equal [=]"},
                        {kZVSAdd, "Add [+=]"},
                        {kZVSSubtract, "Subtract [-=]"},
                        {kZVSMultiply, "Multiply [*=]"},
                        {kZVSDivide, "Divide [/=]"},
                        {kZVSOr, "OR [|=]"},
                        {kZVSAnd, "AND [&=]"}});
  // Directories get no field list; their slot in fields_ stays empty, so FieldList returns null
  // for them.
  for (const Table& table : kTables) {
    if (ZVSIsDirectory(table.id)) continue;
    auto list = std::make_unique<TZVSItemList>();
    // Every field list begins with Size, a U32 at offset 0 with key 1; this is why every row
    // starts at offset 4 and key 2 or later.
    list->Add(std::make_unique<TZVSCfgItem>("Size", 0, U32, 1));
    for (const Row& row : table.rows) {
      // A single field keeps the row's name exactly as written.
      if (row.count == 0) {
        list->Add(std::make_unique<TZVSCfgItem>(row.name, row.offset, row.type, row.key));
        continue;
      }
      // Adds one field per repeat, named with its index from 0. Channel's Mode row R(4, 25, U8, 2,
      // 13, 4) yields Mode 0 to Mode 3 at offsets 4, 29, 54 and 79 with keys 2, 15, 28 and 41. Its
      // last Flags field lands at 100 and ends at 104, the table's size.
      for (std::int32_t n = 0; n < row.count; ++n) {
        list->Add(std::make_unique<TZVSCfgItem>(std::string(row.name) + " " + std::to_string(n),
                                                row.offset + row.offset_step * static_cast<std::uint32_t>(n),
                                                row.type, row.key + row.key_step * n));
      }
    }
    // Stored under the id itself, leaving slot 0 unused; FieldList reads with the same indexing.
    fields_[static_cast<std::size_t>(table.id)] = std::move(list);
  }
}

const TZVSItemList* TZVSDictionary::FieldList(std::int32_t table_id) const {
  // Bounds check before indexing fields_. An id inside the range can still give null, as the
  // directories do.
  if (table_id < 1 || table_id > kZVSTableCount) return nullptr;
  return fields_[static_cast<std::size_t>(table_id)].get();
}

std::string TZVSDictionary::TableName(std::int32_t table_id) const {
  // Looks the id up among the names built from kTables, so an id with no entry there, such as 0 or
  // 33, gives "Invalid".
  const TZVSItem* item = table_names_.FindByKey(table_id);
  return item == nullptr ? "Invalid" : item->Name();
}

}  // namespace update
