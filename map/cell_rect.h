#pragma once

#include <cstdint>

namespace map {

// A rectangle of table cells: first column, first row, and its size in
// columns and rows. Every operation on a selection of cells takes one of
// these, so column and row arguments cannot be swapped by accident.
struct TKorCellRect {
  std::int32_t Column = 0;
  std::int32_t Row = 0;
  std::int32_t Columns = 0;
  std::int32_t Rows = 0;

  // True when the rectangle lies inside a grid of xCount columns and yCount
  // rows (an empty rectangle inside the grid's bounds counts as inside).
  constexpr bool IsInside(std::int32_t xCount, std::int32_t yCount) const {
    if (Column < 0 || Row < 0 || Columns < 0 || Rows < 0) return false;
    return static_cast<std::int64_t>(Column) + Columns <= xCount &&
           static_cast<std::int64_t>(Row) + Rows <= yCount;
  }

  friend constexpr bool operator==(const TKorCellRect&, const TKorCellRect&) = default;
};

}  // namespace map
