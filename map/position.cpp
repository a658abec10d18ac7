/*
 * Answers questions about a position's tables and keeps a numbered list of positions. Each query
 * walks the position's Tables while holding that list's guard, and picks tables with Matches by
 * type letter and the kinds of both axes. TKorPositionList finds, creates and sorts positions by
 * their number.
 */
#include "map/position.h"

#include "map/axis.h"

namespace map {

namespace {

// A table of that letter bound to axes of both kinds.
bool Matches(const TKorTableData& table, std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) {
  // IsAxisKind is false for a missing axis, so a table without one of its axes never matches.
  return table.GetTypeLetter() == letter && TKorTableData::IsAxisKind(table.GetYAxis(), yKind) &&
         TKorTableData::IsAxisKind(table.GetXAxis(), xKind);
}

}  // namespace

// Tables are not copied; the copy starts with an empty table list.
std::unique_ptr<TKorPosition> TKorPosition::CreateCopy(const TKorPosition& source) {
  auto copy = std::make_unique<TKorPosition>();
  copy->Number = source.Number;
  copy->Name = source.Name;
  copy->Mode = source.Mode;
  return copy;
}

std::string TKorPosition::GetCaption() const { return "Map Position " + std::to_string(Number); }

bool TKorPosition::HasTable(std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const {
  platform::RecursiveLock lock = Tables.Guard();
  for (std::int32_t i = 0; i < Tables.Count(); ++i) {
    const TKorTableData* table = Tables.Get(i);
    if (table != nullptr && Matches(*table, letter, yKind, xKind)) return true;
  }
  return false;
}

TKorTableLayout TKorPosition::GetTableLayout(std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const {
  platform::RecursiveLock lock = Tables.Guard();
  // Each matching table's layout is passed to AddLayout, and the accumulated Layout is returned.
  TKorMapMode mode;
  for (std::int32_t i = 0; i < Tables.Count(); ++i) {
    const TKorTableData* table = Tables.Get(i);
    if (table != nullptr && Matches(*table, letter, yKind, xKind)) mode.AddLayout(table->GetLayout());
  }
  return mode.Layout;
}

bool TKorPosition::HasNonZeroTable(std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const {
  platform::RecursiveLock lock = Tables.Guard();
  for (std::int32_t i = 0; i < Tables.Count(); ++i) {
    const TKorTableData* table = Tables.Get(i);
    if (table != nullptr && Matches(*table, letter, yKind, xKind) && table->HasNonZeroValue()) return true;
  }
  return false;
}

// A linear walk under the guard. When numbers repeat, the earliest entry wins.
TKorPosition* TKorPositionList::Find(std::uint32_t number) const {
  platform::RecursiveLock lock = Guard();
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKorPosition* position = Get(i);
    if (position != nullptr && position->Number == number) return position;
  }
  return nullptr;
}

TKorPosition* TKorPositionList::GetOrCreate(std::uint32_t number) {
  // Holding the recursive lock across Find and Add stops another thread from adding the same
  // number in between; Find's own lock re-enters.
  platform::RecursiveLock lock = Guard();
  if (TKorPosition* found = Find(number)) return found;
  auto position = std::make_unique<TKorPosition>();
  position->Number = number;
  TKorPosition* created = position.get();
  // The returned pointer is owned by the list and stays valid until the position is removed or the
  // list is cleared.
  Add(std::move(position));
  return created;
}

void TKorPositionList::Sort() {
  // Decimal digits compare the same with or without case folding, so the
  // case-insensitive text order is the plain character order.
  SortBy([](const TKorPosition& a, const TKorPosition& b) {
    // For example, 2, 10 and 1 sort as 1, 10, 2. Each comparison builds both strings anew.
    return std::to_string(a.Number) < std::to_string(b.Number);
  });
}

}  // namespace map

