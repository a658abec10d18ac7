#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/core/owning_lock_list.h"

namespace update {

// What a patch record does to its table.
enum TZVSAction : std::uint8_t { kZVSCreate = 1, kZVSModify = 2, kZVSDelete = 3 };

// How a Modify record combines the field's value with its operand.
enum TZVSOperator : std::uint8_t {
  kZVSEqual = 1,
  kZVSAdd = 2,
  kZVSSubtract = 3,
  kZVSMultiply = 4,
  kZVSDivide = 5,
  kZVSOr = 6,
  kZVSAnd = 7,
};

// A field's value type; every multi-byte field is little-endian at any offset.
enum class TZVSValueType : std::uint8_t { kU8 = 0, kS8 = 1, kU16 = 2, kS16 = 3, kU32 = 4, kS32 = 5 };
// Bytes of a value type (0 for a code outside 0 to 5).
std::uint32_t ZVSValueSize(TZVSValueType type);

// Where a configuration table lives in the module.
enum class TZVSMemoryKind : std::uint8_t { kNone = 0, kROFlash = 1, kRWFlash = 2, kFram = 3 };

// The configuration tables a patch record can name. 1, 5 and 9 are the
// directories of the three memory kinds: no field list, no memory kind as
// far as records go, never a record's target.
enum TZVSTableId : std::uint8_t {
  kZVSROFlashTable = 1,
  kZVSSystem = 2,
  kZVSADC = 3,
  kZVSDAC = 4,
  kZVSRWFlashTable = 5,
  kZVSDevice = 6,
  kZVSChannel = 7,
  kZVSVR = 8,
  kZVSFramTable = 9,
  kZVSTPS = 10,
  kZVSSpeedGear = 11,
  kZVSJ1850 = 12,
  kZVSSystemVoltage = 13,
  kZVSEngineTemp = 14,
  kZVSPressure = 15,
  kZVSWideband = 16,
  kZVSFeature = 17,
  kZVSMapSwitch = 18,
  kZVSQuickShift = 19,
  kZVSRevLimit = 20,
  kZVSRevHytra = 21,
  kZVSStartFuel = 22,
  kZVSAccelPump = 23,
  kZVSAutoTune = 24,
  kZVSNetwork = 25,
  kZVSCanTx = 26,
  kZVSCanRx = 27,
  kZVSO2 = 28,
  kZVSTrimPot = 29,
  kZVSPulseWidthTuning = 30,
  kZVSGlobalTrim = 31,
  kZVSMultipleMapSwitch = 32,
};
constexpr std::int32_t kZVSTableCount = 32;

// 1 for ids 2 to 4, 2 for 6 to 8, 3 for 10 to 32; 0 for the directories and
// any id outside 1 to 32.
TZVSMemoryKind ZVSMemoryKind(std::int32_t table_id);
// A table's size in bytes (the directories included); 0 outside 1 to 32.
std::uint32_t ZVSTableSize(std::int32_t table_id);
// True for the directory tables 1, 5 and 9.
bool ZVSIsDirectory(std::int32_t table_id);

// A named number of the dictionary: an action, a table, an operator.
class TZVSItem {
 public:
  TZVSItem(std::string name, std::int32_t key) : key_(key), name_(std::move(name)) {}
  virtual ~TZVSItem() = default;
  TZVSItem(const TZVSItem&) = delete;
  TZVSItem& operator=(const TZVSItem&) = delete;

  std::int32_t Key() const { return key_; }
  const std::string& Name() const { return name_; }

 private:
  std::int32_t key_;
  std::string name_;
};

// A field of a configuration table: where it lies and what it holds.
class TZVSCfgItem : public TZVSItem {
 public:
  TZVSCfgItem(std::string name, std::uint32_t offset, TZVSValueType type, std::int32_t key)
      : TZVSItem(std::move(name), key), offset_(offset), type_(type) {}

  std::uint32_t Offset() const { return offset_; }
  TZVSValueType Type() const { return type_; }
  std::uint32_t Size() const { return ZVSValueSize(type_); }

 private:
  std::uint32_t offset_;
  TZVSValueType type_;
};

// A locked list of dictionary entries that owns them.
class TZVSItemList : public device::TOwningLockList<TZVSItem> {
 public:
  // The first entry in list order with the key; null when none has it.
  const TZVSItem* FindByKey(std::int32_t key) const;
  // The same for a field list: the entry as a field.
  const TZVSCfgItem* FindFieldByKey(std::int32_t key) const;
};

// The field dictionary: the names of the actions, the tables and the
// operators, and the field list of every table that patches can edit. It is
// immutable data, built once on first use and shared by every reader.
class TZVSDictionary {
 public:
  static const TZVSDictionary& Instance();

  const TZVSItemList& Actions() const { return actions_; }
  const TZVSItemList& TableNames() const { return table_names_; }
  const TZVSItemList& Operators() const { return operators_; }
  // The field list of a table; null for the directories and ids outside 1 to 32.
  const TZVSItemList* FieldList(std::int32_t table_id) const;
  // The table's name, or "Invalid" for an id without one.
  std::string TableName(std::int32_t table_id) const;

  TZVSDictionary(const TZVSDictionary&) = delete;
  TZVSDictionary& operator=(const TZVSDictionary&) = delete;

 private:
  TZVSDictionary();

  TZVSItemList actions_;
  TZVSItemList table_names_;
  TZVSItemList operators_;
  std::array<std::unique_ptr<TZVSItemList>, kZVSTableCount + 1> fields_;
};

}  // namespace update
