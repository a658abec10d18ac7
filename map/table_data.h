#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "map/cell_rect.h"
#include "map/map_mode.h"
#include "map/map_obj.h"
#include "map/object_list.h"
#include "map/table_id.h"

namespace map {

class TKorAxis;
struct TKorLayoutBlock;

// Table type letters (the same byte as header record byte 1).
using TKorTableType = std::uint8_t;
inline constexpr TKorTableType kTableFuel = 64;  // '@'
inline constexpr TKorTableType kTableIgnition = 'A';
inline constexpr TKorTableType kTableTargetAFR = 'J';
inline constexpr TKorTableType kTableIntegrator = 'K';
inline constexpr TKorTableType kTableTrim = 'L';
inline constexpr TKorTableType kTableO2Offset = 'M';

// Cell type of a table type letter; 0 for an unknown letter.
TKorCellType CellTypeOfLetter(TKorTableType letter);

// One table: a grid of cells over an X axis (columns) and a Y axis (rows).
// Cell (x, y) lies at byte offset (x + y * X count) * cell size.
//
// Build order: letter (fixes the cell type), axes, layout block, flags, then
// values. Setting the letter or cell type to a new value, or setting an axis
// (even the same one), discards the cells and leaves every cell holding 0.
class TKorTableData : public TKorMapObj {
 public:
  TKorTableData();
  ~TKorTableData() override;

  // A new table with the source's address, position, breakpoint, slope,
  // letter and module type, the given axes and layout block, and the
  // source's cell values (when the two grids have the same byte size).
  // Cylinder and gear flags start at 0: callers set them from the headers.
  static std::unique_ptr<TKorTableData> CreateCopy(const TKorTableData& source,
                                                   const TKorLayoutBlock* layoutBlock, TKorAxis* yAxis,
                                                   TKorAxis* xAxis);

  // Cell value in display units. Cells outside the buffer read 0. Only the
  // buffer bounds apply: callers keep x below the X count.
  double GetValue(std::int32_t x, std::int32_t y) const;
  // Stores a display value. Outside the buffer nothing is stored; values
  // beyond the cell type's range are stored as its lowest or highest value;
  // non-finite values are ignored.
  void SetValue(std::int32_t x, std::int32_t y, double value);

  // 1 for 'J', 3 for 'M', else 0.
  int GetDecimals() const;

  std::int32_t GetXCount() const;
  std::int32_t GetYCount() const;
  std::int32_t GetCellCount() const;
  // True when the rectangle lies inside the grid (X count x Y count).
  bool ContainsRect(const TKorCellRect& rect) const;

  TKorTableType GetTypeLetter() const { return letter_; }
  void SetTypeLetter(TKorTableType letter);
  TKorCellType GetCellType() const { return cellType_; }
  void SetCellType(TKorCellType type);

  TKorAxis* GetXAxis() const { return xAxis_; }
  TKorAxis* GetYAxis() const { return yAxis_; }
  void SetXAxis(TKorAxis* axis);
  void SetYAxis(TKorAxis* axis);

  const TKorLayoutBlock* GetLayoutBlock() const { return layoutBlock_; }
  void SetLayoutBlock(const TKorLayoutBlock* layoutBlock) { layoutBlock_ = layoutBlock; }

  // Replaces the cells by a buffer of cell count x cell size bytes, every
  // cell holding the encoding of 0 (fuel cells byte 100).
  void Reallocate();

  // Raw cell buffer (CellBytes bytes), for the transfers.
  std::int32_t GetCellBytes() const { return static_cast<std::int32_t>(cells_.size()); }
  std::span<std::uint8_t> GetCells() { return cells_; }
  std::span<const std::uint8_t> GetCells() const { return cells_; }

  // Cylinders 0 to 3 and gears 0 to 5; other indexes read 0 and are ignored.
  std::uint8_t GetCylinderFlag(int n) const;
  void SetCylinderFlag(int n, std::uint8_t value);
  std::uint8_t GetGearFlag(int n) const;
  void SetGearFlag(int n, std::uint8_t value);

  // Copies the source's stored cells unchanged; -1 (nothing copied) when the
  // two buffers differ in size, else 0.
  int CopyValues(const TKorTableData& source);
  // True when some cell reads other than 0.
  bool HasNonZeroValue() const;
  // Composes a percentage into a cell: ((1 + old/100)(1 + percent/100) - 1)
  // x 100, held within the cell type's range. Nothing outside the grid.
  void AddPercent(std::int32_t x, std::int32_t y, double percent);
  // Range of the cell type in display units (fuel: -100 to the highest value
  // the breakpoint and slope give).
  double GetMinValue() const;
  double GetMaxValue() const;
  // The value a cell moves to when it is stepped one unit from `value`, up
  // for a positive direction and down otherwise: the nearest value beyond
  // the step that a cell can hold. Fuel cells above the breakpoint hold
  // only every slope-th value, so a step there moves by the slope (98 up
  // gives 100, 62 down gives 60); every other cell moves by one. The
  // result stays within the table's range: a cell at either end stays.
  double StepValue(double value, int direction) const;

  std::string GetTitle() const;
  std::string GetTypeName() const;
  std::string GetGroupName() const;
  std::string GetCylinderText() const;
  std::string GetGearText() const;
  static std::string GetAxisName(const TKorAxis* axis);
  static bool IsAxisKind(const TKorAxis* axis, int kind);

  // Refreshes the table's own identity and returns it; it stays owned by the
  // table and changes with the next refresh.
  const TKorTableID& GetTableID();
  // The identity as a refresh would give it, without touching the table.
  TKorTableID MakeTableID() const;

  bool IsPerCylinder() const;
  bool IsPerGear() const;
  TKorTableLayout GetLayout() const;

  std::int32_t FuelBreakpoint = 60;
  std::int32_t FuelSlope = 2;
  std::uint8_t ModuleType = 0;  // of the device map that holds the table

 private:
  // Byte offset of cell (x, y), or -1 when the cell is outside the buffer.
  std::int64_t OffsetOf(std::int32_t x, std::int32_t y) const;
  double DecodeAt(std::size_t offset) const;
  void EncodeAt(std::size_t offset, double value);

  std::vector<std::uint8_t> cells_;
  TKorCellType cellType_ = 0;
  TKorTableType letter_ = 0;
  TKorTableID id_;
  TKorAxis* xAxis_ = nullptr;
  TKorAxis* yAxis_ = nullptr;
  const TKorLayoutBlock* layoutBlock_ = nullptr;
  std::array<std::uint8_t, 4> cylinderFlags_{};
  std::array<std::uint8_t, 6> gearFlags_{};
};

// The tables of one map position; owns them.
class TKorTableDataList : public TKorObjectList<TKorTableData> {
 public:
  // The first table whose Address and Position both match, or nullptr.
  TKorTableData* FindByAddress(std::uint32_t address, std::uint32_t position) const;
  // The first table whose refreshed identity equals the given one, or nullptr.
  TKorTableData* FindByID(const TKorTableID& id, bool compareModule) const;
};

}  // namespace map
