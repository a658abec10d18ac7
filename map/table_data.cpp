/*
 * Holds one map table's cells as raw bytes, sized as the cell size times the axis counts. GetValue
 * and SetValue turn an (x, y) cell into a byte offset, then decode or encode through cell::Load
 * and cell::Store. Along the way they apply the fuel offset and slope, and the decimal shift.
 * Changing the type letter, cell type or either axis reallocates the cells and sets each to an
 * encoded 0. The other methods derive names, titles, layout and an ID from the letter, the
 * cylinder and gear flags, the axes and the layout block. TKorTableDataList finds tables by
 * address and position or by ID.
 */
#include "map/table_data.h"

#include <algorithm>
#include <cmath>

#include "map/axis.h"
#include "map/layout_block.h"

namespace map {

// A letter with no cell type gives 0, which SetTypeLetter ignores, leaving the cell type as it
// was.
TKorCellType CellTypeOfLetter(TKorTableType letter) {
  switch (letter) {
    case kTableFuel:
      return kCellFuel;
    case kTableIgnition:
    case kTableIntegrator:
    case kTableTrim:
      return kCellInt8;
    case kTableTargetAFR:
      return kCellUInt8;
    case kTableO2Offset:
      return kCellInt16;
    default:
      return 0;
  }
}

namespace {

// The table operations handle these cell types; others read 0 and ignore writes.
bool IsTableCellType(TKorCellType type) { return type >= kCellUInt8 && type <= kCellInt32; }

// Half a unit of the next decimal, with the sign of the value it rounds, so
// that a negative value read and written back keeps its stored integer.
double HalfUnit(int decimals, double value) {
  // The half unit is 0.5 / Pow10(decimals + 1), negated for a negative value. DecodeAt adds it
  // after dividing, and EncodeAt adds it before multiplying.
  const double half = 0.5 / cell::Pow10(decimals + 1);
  return value < 0 ? -half : half;
}

}  // namespace

TKorTableData::TKorTableData() = default;
TKorTableData::~TKorTableData() = default;

// The axes and layout block come from the caller, not the source, so the copy can be bound to
// another map's axes. The axes are set directly so that SetTypeLetter's reallocation sizes the
// cells on them.
std::unique_ptr<TKorTableData> TKorTableData::CreateCopy(const TKorTableData& source,
                                                         const TKorLayoutBlock* layoutBlock, TKorAxis* yAxis,
                                                         TKorAxis* xAxis) {
  auto copy = std::make_unique<TKorTableData>();
  copy->Address = source.Address;
  copy->Position = source.Position;
  copy->xAxis_ = xAxis;
  copy->yAxis_ = yAxis;
  copy->FuelBreakpoint = source.FuelBreakpoint;
  copy->FuelSlope = source.FuelSlope;
  copy->SetTypeLetter(source.GetTypeLetter());  // cell type and zeroed cells
  copy->SetLayoutBlock(layoutBlock);
  copy->ModuleType = source.ModuleType;
  (void)copy->CopyValues(source);
  return copy;
}

// Target AFR tables show one decimal, O2 offset tables three, and all others none.
int TKorTableData::GetDecimals() const {
  if (letter_ == kTableTargetAFR) return 1;
  if (letter_ == kTableO2Offset) return 3;
  return 0;
}

std::int32_t TKorTableData::GetXCount() const { return xAxis_ != nullptr ? xAxis_->GetCount() : 0; }
std::int32_t TKorTableData::GetYCount() const { return yAxis_ != nullptr ? yAxis_->GetCount() : 0; }

// With no y axis, this is the x count. With a y axis and an x count of 0, it is the y count.
// Otherwise it is x × y, so 16 × 12 gives 192.
std::int32_t TKorTableData::GetCellCount() const {
  if (GetCellSize(cellType_) == 0) return 0;
  const std::int32_t x = GetXCount();
  if (yAxis_ == nullptr) return x;
  const std::int32_t y = GetYCount();
  return x == 0 ? y : x * y;
}

bool TKorTableData::ContainsRect(const TKorCellRect& rect) const { return rect.IsInside(GetXCount(), GetYCount()); }

// Cells are row-major on the x count. For example, with 16 x breakpoints and 2-byte cells, (3, 2)
// lies at (3 + 32) × 2 = 70. The 64-bit math keeps the product from overflowing.
std::int64_t TKorTableData::OffsetOf(std::int32_t x, std::int32_t y) const {
  const int size = GetCellSize(cellType_);
  if (size == 0) return -1;
  const std::int64_t offset =
      (static_cast<std::int64_t>(x) + static_cast<std::int64_t>(y) * GetXCount()) * size;
  // Returns -1 when any byte of the cell would fall outside the buffer.
  if (offset < 0 || offset + size > static_cast<std::int64_t>(cells_.size())) return -1;
  return offset;
}

double TKorTableData::DecodeAt(std::size_t offset) const {
  if (!IsTableCellType(cellType_)) return 0.0;
  double v = cell::Load(&cells_[offset], cellType_);
  // The fuel value is the stored value minus 100, stretched by the slope above the breakpoint.
  // With breakpoint 50 and slope 2, a stored 170 gives 70, then (70 - 50) × 2 + 50 = 90.
  if (cellType_ == kCellFuel) {
    v -= 100.0;
    if (v > FuelBreakpoint) v = (v - FuelBreakpoint) * FuelSlope + FuelBreakpoint;
  }
  const int d = GetDecimals();
  if (d == 0) return v;
  return v / cell::Pow10(d) + HalfUnit(d, v);
}

void TKorTableData::EncodeAt(std::size_t offset, double value) {
  // Non-finite values and unhandled cell types are dropped, leaving the cell unchanged.
  if (!IsTableCellType(cellType_) || !std::isfinite(value)) return;
  const int d = GetDecimals();
  if (d > 0) value = (value + HalfUnit(d, value)) * cell::Pow10(d);
  if (cellType_ == kCellFuel) {
    // This is the inverse of DecodeAt: 90 gives (90 - 50) / 2 + 50 = 70, then 170 is stored. With
    // a slope of 0, no scaling is applied.
    if (value > FuelBreakpoint && FuelSlope != 0) {
      value = (value - FuelBreakpoint) / FuelSlope + FuelBreakpoint;
    }
    value = value + 100.0;
  }
  (void)cell::Store(&cells_[offset], cellType_, value);
}

// A cell outside the table reads 0.
double TKorTableData::GetValue(std::int32_t x, std::int32_t y) const {
  const std::int64_t offset = OffsetOf(x, y);
  return offset < 0 ? 0.0 : DecodeAt(static_cast<std::size_t>(offset));
}

// A write outside the table is ignored.
void TKorTableData::SetValue(std::int32_t x, std::int32_t y, double value) {
  const std::int64_t offset = OffsetOf(x, y);
  if (offset >= 0) EncodeAt(static_cast<std::size_t>(offset), value);
}

void TKorTableData::SetTypeLetter(TKorTableType letter) {
  // Setting the same letter keeps the cells. A letter with no cell type leaves the cell type and
  // the cells as they are.
  if (letter == letter_) return;
  letter_ = letter;
  const TKorCellType type = CellTypeOfLetter(letter);
  if (type != 0) SetCellType(type);
}

void TKorTableData::SetCellType(TKorCellType type) {
  if (type == cellType_) return;
  cellType_ = type;
  Reallocate();
}

// Reallocates even when the axis is the same, so every stored value is reset.
void TKorTableData::SetXAxis(TKorAxis* axis) {
  xAxis_ = axis;
  Reallocate();
}

// Like SetXAxis, the old values are discarded.
void TKorTableData::SetYAxis(TKorAxis* axis) {
  yAxis_ = axis;
  Reallocate();
}

// The buffer is first zeroed, then each cell is written as an encoded 0.0. For fuel with a
// breakpoint of 0 or more, this stores 100, so a fresh cell reads 0.
void TKorTableData::Reallocate() {
  const int size = GetCellSize(cellType_);
  const std::int32_t count = GetCellCount();
  std::vector<std::uint8_t> fresh(static_cast<std::size_t>(size) * static_cast<std::size_t>(count), 0);
  cells_.swap(fresh);
  if (size == 0) return;
  for (std::size_t offset = 0; offset < cells_.size(); offset += static_cast<std::size_t>(size)) {
    EncodeAt(offset, 0.0);
  }
}

// There are four cylinder flags and six gear flags. An index outside them reads 0, and writes to
// it are ignored.
std::uint8_t TKorTableData::GetCylinderFlag(int n) const {
  return n >= 0 && n < 4 ? cylinderFlags_[static_cast<std::size_t>(n)] : 0;
}

void TKorTableData::SetCylinderFlag(int n, std::uint8_t value) {
  if (n >= 0 && n < 4) cylinderFlags_[static_cast<std::size_t>(n)] = value;
}

std::uint8_t TKorTableData::GetGearFlag(int n) const {
  return n >= 0 && n < 6 ? gearFlags_[static_cast<std::size_t>(n)] : 0;
}

void TKorTableData::SetGearFlag(int n, std::uint8_t value) {
  if (n >= 0 && n < 6) gearFlags_[static_cast<std::size_t>(n)] = value;
}

int TKorTableData::CopyValues(const TKorTableData& source) {
  if (source.GetCellBytes() != GetCellBytes()) return -1;
  const std::int32_t xCount = GetXCount();
  const std::int32_t yCount = GetYCount();
  // Walks this table's own cells and skips any (x, y) that lies outside either table.
  for (std::int32_t y = 0; y < yCount; ++y) {
    for (std::int32_t x = 0; x < xCount; ++x) {
      const std::int64_t to = OffsetOf(x, y);
      const std::int64_t from = source.OffsetOf(x, y);
      if (to < 0 || from < 0) continue;
      const int size = GetCellSize(cellType_);
      // Equal cell sizes copy the stored bytes without decoding, so no fuel offset, slope or
      // decimals are applied.
      if (size == GetCellSize(source.cellType_)) {
        // The stored bytes as they stand, whatever the two cell types.
        std::copy_n(source.cells_.begin() + from, size, cells_.begin() + to);
      } else if (IsTableCellType(cellType_) && IsTableCellType(source.cellType_)) {
        (void)cell::Store(&cells_[static_cast<std::size_t>(to)], cellType_,
                          cell::Load(&source.cells_[static_cast<std::size_t>(from)], source.cellType_));
      }
    }
  }
  return 0;
}

bool TKorTableData::HasNonZeroValue() const {
  const int size = GetCellSize(cellType_);
  if (size == 0) return false;
  // Only whole cells are decoded. A freshly allocated fuel cell reads 0, so it does not count.
  for (std::size_t offset = 0; offset + static_cast<std::size_t>(size) <= cells_.size();
       offset += static_cast<std::size_t>(size)) {
    if (DecodeAt(offset) != 0.0) return true;
  }
  return false;
}

void TKorTableData::AddPercent(std::int32_t x, std::int32_t y, double percent) {
  // Cells outside the table are ignored.
  if (x < 0 || y < 0 || x >= GetXCount() || y >= GetYCount()) return;
  const double old = GetValue(x, y);
  // Each step is rounded to double on its own (the library is built without
  // floating-point contraction), so results match to the last bit.
  const double factorOld = old * 0.01 + 1.0;
  const double factorPercent = percent * 0.01 + 1.0;
  // Percentages compound. For example, an old 10 and a change of 20 give 1.1 × 1.2 = 1.32, so the
  // result is 32.
  const double product = factorOld * factorPercent;
  double result = (product - 1.0) * 100.0;
  // The result is kept within GetMinValue and GetMaxValue before it is written.
  if (result < GetMinValue()) {
    result = GetMinValue();
  } else if (result > GetMaxValue()) {
    result = GetMaxValue();
  }
  SetValue(x, y, result);
}

double TKorTableData::GetMinValue() const {
  switch (cellType_) {
    case kCellFuel:
      // -100 is the value of a stored 0 after subtracting the fuel offset.
      return -100.0;
    case kCellUInt8:
    case kCellInt8:
    case kCellUInt16:
    case kCellInt16:
    case kCellUInt32:
    case kCellInt32:
      // Other handled types use the raw limits of their cell type. Unhandled types give 0.
      return cell::RawMin(cellType_);
    default:
      return 0.0;
  }
}

double TKorTableData::GetMaxValue() const {
  switch (cellType_) {
    case kCellFuel:
      // 155 is decoded through the slope like a stored value. With breakpoint 50 and slope 2, it
      // gives (155 - 50) × 2 + 50 = 260.
      return (155.0 - FuelBreakpoint) * FuelSlope + FuelBreakpoint;
    case kCellUInt8:
    case kCellInt8:
    case kCellUInt16:
    case kCellInt16:
    case kCellUInt32:
    case kCellInt32:
      return cell::RawMax(cellType_);
    default:
      return 0.0;
  }
}

double TKorTableData::StepValue(double value, int direction) const {
  const bool up = direction > 0;
  double next = value + (up ? 1.0 : -1.0);
  // With breakpoint 50 and slope 4, stepping up from 58 gives 59, so k = 2.25 rounds up to 3,
  // giving 62. Stepping down from 58 gives 57, so k = 1.75 rounds down to 1, giving 54.
  if (cellType_ == kCellFuel && FuelSlope > 1 && next > FuelBreakpoint) {
    // Above the breakpoint a fuel byte holds breakpoint + k x slope.
    const double k = (next - FuelBreakpoint) / FuelSlope;
    next = FuelBreakpoint + (up ? std::ceil(k) : std::floor(k)) * FuelSlope;
  }
  const double unit = cell::Pow10(GetDecimals());
  // The limits are divided by Pow10 of the decimals, so they compare with displayed values.
  return std::clamp(next, GetMinValue() / unit, GetMaxValue() / unit);
}

std::string TKorTableData::GetTypeName() const {
  std::string name;
  switch (letter_) {
    case kTableFuel:
      name = "Fuel";
      break;
    case kTableIgnition:
      name = "Ignition";
      break;
    case kTableTargetAFR:
      name = "Target AFR";
      break;
    case kTableIntegrator:
      name = "Integrator";
      break;
    case kTableTrim:
      name = "Trim";
      break;
    case kTableO2Offset:
      name = "Offset (Volts)";
      break;
    default:
      break;
  }
  // A table on a pressure x axis gets the axis name in brackets, as in "Fuel (Pressure)".
  if (IsAxisKind(xAxis_, kAxisPressure)) name += " (" + GetAxisName(xAxis_) + ")";
  return name;
}

std::string TKorTableData::GetGroupName() const {
  switch (letter_) {
    case kTableFuel:
      return "Fuel";
    case kTableIgnition:
      return "Ignition";
    case kTableTargetAFR:
    case kTableIntegrator:
    case kTableTrim:
      return "Auto Tune";
    case kTableO2Offset:
      return "O2";
    default:
      return {};
  }
}

namespace {

// Joins the 1-based numbers of the set flags with commas. For example, flags 1, 0, 1, 1 give
// "1,3,4", and no set flags give an empty string.
template <std::size_t N>
std::string JoinFlagged(const std::array<std::uint8_t, N>& flags) {
  std::string text;
  for (std::size_t n = 0; n < N; ++n) {
    if (flags[n] == 0) continue;
    if (!text.empty()) text += ",";
    text += std::to_string(n + 1);
  }
  return text;
}

}  // namespace

std::string TKorTableData::GetCylinderText() const {
  // O2 offset tables flag sensors rather than cylinders.
  return std::string(letter_ == kTableO2Offset ? "Sensor " : "Cylinder ") + JoinFlagged(cylinderFlags_);
}

std::string TKorTableData::GetGearText() const { return "Gear " + JoinFlagged(gearFlags_); }

std::string TKorTableData::GetTitle() const {
  std::string title = GetGroupName();
  // Only the auto-tune letters repeat their type name. For example: "Auto Tune - Target AFR -
  // Cylinder 1,2 - Gear 3".
  if (letter_ == kTableTargetAFR || letter_ == kTableIntegrator || letter_ == kTableTrim) {
    title += " - " + GetTypeName();
  }
  title += " - " + GetCylinderText();
  title += " - " + GetGearText();
  return title;
}

std::string TKorTableData::GetAxisName(const TKorAxis* axis) {
  if (axis == nullptr) return {};
  switch (axis->GetKind()) {
    case kAxisRPM:
      return "RPM";
    case kAxisPressure:
      return "Pressure";
    case kAxisTPS:
      return "TPS";
    default:
      return {};
  }
}

bool TKorTableData::IsAxisKind(const TKorAxis* axis, int kind) {
  return axis != nullptr && axis->GetKind() == kind;
}

TKorTableID TKorTableData::MakeTableID() const {
  TKorTableID id;
  id.TypeLetter = letter_;
  id.CylinderFlags = cylinderFlags_;
  id.GearFlags = gearFlags_;
  // A missing axis is recorded with a kind of -1.
  id.XKind = xAxis_ != nullptr ? xAxis_->GetKind() : -1;
  id.YKind = yAxis_ != nullptr ? yAxis_->GetKind() : -1;
  id.Position = Position;
  id.ModuleType = ModuleType;
  return id;
}

// Rebuilt on every call. The reference points into this table and changes at its next call.
const TKorTableID& TKorTableData::GetTableID() {
  id_ = MakeTableID();
  return id_;
}

bool TKorTableData::IsPerCylinder() const {
  // Without a layout block, a table counts as neither per-cylinder nor per-gear.
  if (layoutBlock_ == nullptr) return false;
  // O2 offset tables look only at the first two flags.
  if (letter_ == kTableO2Offset) return GetCylinderFlag(0) == 0 || GetCylinderFlag(1) == 0;
  // Any clear flag among the block's cylinders makes the table per-cylinder. Past four cylinders,
  // GetCylinderFlag reads 0, so such a count always gives true.
  for (int n = 0; n < layoutBlock_->GetNumCylinders(); ++n) {
    if (GetCylinderFlag(n) == 0) return true;
  }
  return false;
}

bool TKorTableData::IsPerGear() const {
  if (layoutBlock_ == nullptr) return false;
  // Past six gears, GetGearFlag reads 0, so such a count always gives true.
  for (int n = 0; n < layoutBlock_->GetNumGears(); ++n) {
    if (GetGearFlag(n) == 0) return true;
  }
  return false;
}

TKorTableLayout TKorTableData::GetLayout() const {
  const bool perCylinder = IsPerCylinder();
  const bool perGear = IsPerGear();
  if (perCylinder && perGear) return kLayoutCylinderGear;
  if (perCylinder) return kLayoutCylinder;
  if (perGear) return kLayoutGear;
  return kLayoutBasic;
}

TKorTableData* TKorTableDataList::FindByAddress(std::uint32_t address, std::uint32_t position) const {
  // No lock is held across the walk; a caller that needs a stable walk holds Guard().
  const std::int32_t count = Count();
  for (std::int32_t i = 0; i < count; ++i) {
    TKorTableData* table = Get(i);
    if (table != nullptr && table->Address == address && table->Position == position) return table;
  }
  return nullptr;
}

TKorTableData* TKorTableDataList::FindByID(const TKorTableID& id, bool compareModule) const {
  platform::RecursiveLock lock = Guard();
  const std::int32_t count = Count();
  for (std::int32_t i = 0; i < count; ++i) {
    TKorTableData* table = Get(i);
    // GetTableID refreshes each table's cached ID before the comparison; compareModule is passed
    // to IsEqual.
    if (table != nullptr && table->GetTableID().IsEqual(id, compareModule)) return table;
  }
  return nullptr;
}

}  // namespace map
