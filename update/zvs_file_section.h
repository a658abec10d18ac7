#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/core/owning_lock_list.h"
#include "update/zvs_item.h"

namespace update {

// One edit record of a configuration patch: create a table, change one of
// its fields with an operator and an operand, or delete it. The record is
// kept as its 20 bytes as read; values outside the dictionary are kept as
// they are, and the patch engine decides what to do with them.
//
// Layout: action at 0, table id at 4, item key (signed 32-bit) at 8,
// operator at 12, operand at 16; the other bytes are not used.
class TZVSFileSection {
 public:
  static constexpr std::size_t kRecordSize = 20;
  using Record = std::array<std::uint8_t, kRecordSize>;

  // A zeroed record.
  TZVSFileSection() : dictionary_(&BuildDictionary()) {}

  Record& GetRecord() { return record_; }
  const Record& GetRecord() const { return record_; }

  std::uint8_t GetAction() const { return record_[0]; }
  std::uint8_t GetTableId() const { return record_[4]; }
  void SetTableId(std::uint8_t id) { record_[4] = id; }
  std::int32_t GetItemKey() const;
  std::uint8_t GetOperator() const { return record_[12]; }
  std::uint32_t GetOperand() const;

  // The dictionary's name of the record's table, or "Invalid".
  std::string GetTableName() const { return dictionary_->TableName(GetTableId()); }
  TZVSMemoryKind GetMemoryKind() const { return ZVSMemoryKind(GetTableId()); }
  // The field list of a table; null for the directories and ids outside 1 to 32.
  const TZVSItemList* GetFieldList(std::int32_t table_id) const { return dictionary_->FieldList(table_id); }

  // The field dictionary. It is immutable and built once: every record and
  // the patch engine share the one instance.
  static const TZVSDictionary& BuildDictionary() { return TZVSDictionary::Instance(); }

 private:
  Record record_{};
  const TZVSDictionary* dictionary_;
};

// The records of a patch, in file order; owns them.
class TZVSFileSectionList : public device::TOwningLockList<TZVSFileSection> {};

}  // namespace update
