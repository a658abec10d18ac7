/*
 * Exercises the table object that keeps map cells as raw bytes and turns them into display values,
 * and back, according to its type letter. It also covers the table's geometry, flags, names,
 * identity, list lookups and layout codes. Most tests build a one-row table through OneRow, set or
 * read stored bytes with its Raw and SetRaw helpers, and compare them with what GetValue,
 * SetValue, AddPercent and StepValue produce. Axes come from the fixture and must outlive every
 * table that points at them. Cells are refilled when the cell type changes or the X axis is set,
 * even to the same axis.
 */
#include "map/table_data.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "map/axis.h"
#include "map/layout_block.h"
#include "map_fixture.h"

namespace {

using map::TKorAxis;
using map::TKorTableData;
using map_test::MakeAxis;
using map_test::MakeTable;

// One row of cells over a TPS axis, on an RPM axis of one value.
struct OneRow {
  // x and y are built before table because the members are declared in that order, so table
  // receives live axis pointers; MakeTable takes the Y axis first. With one RPM value the grid has
  // `columns` cells, all in row 0.
  explicit OneRow(std::uint8_t letter, int columns = 4)
      : x(MakeAxis(map::kAxisTPS, columns)), y(MakeAxis(map::kAxisRPM, 1)), table(MakeTable(letter, y.get(), x.get())) {}

  // Reads the stored integer of a column without conversion. Signed bytes are sign-extended, and
  // 16-bit cells are put together low byte first, so bytes 0x2E, 0xFB give -1234. Any other cell
  // type reads as an unsigned byte.
  std::int64_t Raw(int column) const {
    const auto cells = table->GetCells();
    const int size = map::TKorMapObj::GetCellSize(table->GetCellType());
    const std::uint8_t* p = &cells[static_cast<std::size_t>(column * size)];
    switch (table->GetCellType()) {
      case map::kCellInt8:
        return static_cast<std::int8_t>(p[0]);
      case map::kCellInt16:
        return static_cast<std::int16_t>(p[0] | p[1] << 8);
      default:
        return p[0];
    }
  }
  // Writes the low `size` bytes of value, least significant first, so -1 in a 16-bit cell stores
  // 0xFF 0xFF and -56 or 200 in a byte cell both store 0xC8. Bits above the cell size are dropped.
  void SetRaw(int column, std::int64_t value) {
    const int size = map::TKorMapObj::GetCellSize(table->GetCellType());
    for (int i = 0; i < size; ++i) {
      table->GetCells()[static_cast<std::size_t>(column * size + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }

  std::unique_ptr<TKorAxis> x;
  std::unique_ptr<TKorAxis> y;
  std::unique_ptr<TKorTableData> table;
};

// Bytes up to 160 read as the byte minus 100, and each byte above 160 adds two units: 161 reads 60
// + 2 = 62, and 255 reads 60 + 95 * 2 = 250.
TEST(TableEncodingTest, FuelBytesReadAsThePercentages) {
  OneRow row(map::kTableFuel);
  const struct {
    std::uint8_t stored;
    double reads;
  } cases[] = {{0, -100}, {100, 0}, {160, 60}, {161, 62}, {255, 250}};
  for (const auto& c : cases) {
    row.SetRaw(0, c.stored);
    EXPECT_EQ(row.table->GetValue(0, 0), c.reads) << "byte " << int(c.stored);
  }
}

// Worked fuel case: 63 lies 3 above the breakpoint of 60, which is 1.5 bytes at two units per
// byte, so 60 + 1.5 + 100 = 161.5, truncated to 161. In the same way 251 gives 255.5, which is
// held at 255.
TEST(TableEncodingTest, WritesStoreThePartsEncodingAndClampOutOfRange) {
  const struct {
    std::uint8_t letter;
    double written;
    std::int64_t stored;
  } cases[] = {
      // fuel: inverse breakpoint scaling, +100, truncation
      {map::kTableFuel, 61, 160},
      {map::kTableFuel, 63, 161},
      {map::kTableFuel, -100, 0},
      {map::kTableFuel, 250, 255},
      {map::kTableFuel, 15.5, 115},
      // beyond the range: the lowest or highest value, not a wrapped byte
      {map::kTableFuel, 300, 255},
      {map::kTableFuel, 251, 255},
      {map::kTableFuel, -150, 0},
      // target AFR: one decimal with half a unit added
      {map::kTableTargetAFR, 14.7, 147},
      {map::kTableTargetAFR, 30.0, 255},
      {map::kTableTargetAFR, -1.0, 0},
      // ignition and trims: signed byte
      {map::kTableIgnition, -128, -128},
      {map::kTableIgnition, 127.9, 127},
      {map::kTableIgnition, 200, 127},
      {map::kTableTrim, -200, -128},
      // O2 offset: three decimals, signed 16-bit
      {map::kTableO2Offset, 1.25, 1250},
      {map::kTableO2Offset, 40.0, 32767},
      {map::kTableO2Offset, -40.0, -32768},
      // finite, but beyond what scaling can represent: still the extremes
      {map::kTableO2Offset, 1e308, 32767},
      {map::kTableO2Offset, -1e308, -32768},
  };
  // Each case gets a fresh table, so an earlier write cannot leak into the next check.
  for (const auto& c : cases) {
    OneRow row(c.letter);
    row.table->SetValue(0, 0, c.written);
    EXPECT_EQ(row.Raw(0), c.stored) << "letter " << c.letter << " value " << c.written;
    // Columns 1 and 2 both still hold the fresh zero encoding, so a write that spilled past column
    // 0 into column 1 would make them differ.
    EXPECT_EQ(row.Raw(1), row.Raw(2)) << "neighbour cells untouched";
  }
  // AFR 14.7 is stored as 147 yet reads back as 14.705, so reads of decimal tables are not simply
  // the stored value over ten.
  OneRow afr(map::kTableTargetAFR);
  afr.table->SetValue(0, 0, 14.7);
  EXPECT_DOUBLE_EQ(afr.table->GetValue(0, 0), 14.705);
}

TEST(TableEncodingTest, NegativeValuesSurviveAReadAndWriteBack) {
  OneRow row(map::kTableO2Offset);
  // For each raw value, the read value written back must give the same raw, both as the exact
  // double and as the three-decimal text a grid shows. For example, -1234 reads -1.23405 and shows
  // as "-1.234".
  for (std::int64_t raw : {-1234, -1, -32768, -999, 1234, 0}) {
    row.SetRaw(0, raw);
    const double read = row.table->GetValue(0, 0);
    row.table->SetValue(0, 0, read);
    EXPECT_EQ(row.Raw(0), raw) << "read " << read;
    // The value as a grid shows it with three decimals, typed back in.
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.3f", read);
    row.table->SetValue(0, 0, std::strtod(shown, nullptr));
    EXPECT_EQ(row.Raw(0), raw) << "shown " << shown;
  }
  row.SetRaw(0, -1234);
  // The extra 0.00005 leans away from zero for both signs, and a written value that drops those
  // digits still lands on the original raw value.
  EXPECT_DOUBLE_EQ(row.table->GetValue(0, 0), -1.23405);
  row.SetRaw(0, 1250);
  EXPECT_DOUBLE_EQ(row.table->GetValue(0, 0), 1.25005);
}

// The stored 20 survives each non-finite write. Column 4, column -1 and row 1 lie outside the 4 by
// 1 grid, and reading them gives 0.
TEST(TableEncodingTest, NonFiniteValuesAndCellsOutsideTheBufferAreIgnored) {
  OneRow row(map::kTableFuel);
  row.table->SetValue(0, 0, 20);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    row.table->SetValue(0, 0, bad);
    EXPECT_EQ(row.table->GetValue(0, 0), 20);
  }
  row.table->SetValue(4, 0, 50);   // one past the last cell
  row.table->SetValue(-1, 0, 50);
  row.table->SetValue(0, 1, 50);
  EXPECT_EQ(row.table->GetValue(4, 0), 0);
  EXPECT_EQ(row.table->GetValue(-1, 0), 0);
  // Columns 1 to 3 still read 0, so none of the stray writes landed on a neighbouring cell.
  for (int x = 1; x < 4; ++x) EXPECT_EQ(row.table->GetValue(x, 0), 0);
}

// AddPercent scales the cell's factor instead of adding the two numbers. For example, 10 with 5 is
// 1.10 * 1.05 = 1.155, which reads as 15.5 and truncates to 15, and -75 with 68 is 0.25 * 1.68 =
// 0.42, giving -58.
TEST(TableEncodingTest, AddPercentComposesAndHoldsTheRange) {
  const struct {
    double old;
    double percent;
    double result;
  } cases[] = {
      {10, 5, 15},      // 15.5 truncated
      {240, 10, 250},   // 274 held at the highest value
      {37, -100, -100}, // the lowest value
      {0, 20, 20},
      // Each step rounded on its own: a fused multiply-add would store -59.
      {-75, 68, -58},
  };
  for (const auto& c : cases) {
    OneRow row(map::kTableFuel);
    row.table->SetValue(1, 0, c.old);
    row.table->AddPercent(1, 0, c.percent);
    EXPECT_EQ(row.table->GetValue(1, 0), c.result) << c.old << " with " << c.percent;
  }
  OneRow row(map::kTableFuel);
  row.table->SetValue(3, 0, 10);
  row.table->AddPercent(4, 0, 50);  // outside the grid
  row.table->AddPercent(3, 1, 50);
  row.table->AddPercent(-1, 0, 50);
  // Cell 3 still holds 10 and cell 0 still holds 0, so none of the out-of-grid adds wrapped onto a
  // real cell.
  EXPECT_EQ(row.table->GetValue(3, 0), 10);
  EXPECT_EQ(row.table->GetValue(0, 0), 0);
}

// StepValue returns the neighbouring value a cell can hold in the given direction. The step size
// follows the encoding, and at either end of the range the value comes back unchanged.
TEST(TableEncodingTest, AStepMovesToTheNextValueACellCanHold) {
  const struct {
    std::uint8_t letter;
    double from;
    int direction;
    double to;
  } cases[] = {
      // fuel above the breakpoint: steps of the slope
      {map::kTableFuel, 98, 1, 100},
      {map::kTableFuel, 98, -1, 96},
      {map::kTableFuel, 60, 1, 62},
      {map::kTableFuel, 62, -1, 60},
      {map::kTableFuel, 248, 1, 250},
      // fuel up to the breakpoint: steps of one
      {map::kTableFuel, 59, 1, 60},
      {map::kTableFuel, 60, -1, 59},
      {map::kTableFuel, 10, 1, 11},
      {map::kTableFuel, -5, -1, -6},
      // the ends of the range: the cell stays
      {map::kTableFuel, 250, 1, 250},
      {map::kTableFuel, -100, -1, -100},
      {map::kTableIgnition, 10, 1, 11},
      {map::kTableIgnition, -3, -1, -4},
      {map::kTableIgnition, 127, 1, 127},
      {map::kTableIgnition, -128, -1, -128},
      {map::kTableTargetAFR, 14, 1, 15},
      {map::kTableTargetAFR, 25, 1, 25.5},
      {map::kTableTargetAFR, 0, -1, 0},
  };
  for (const auto& c : cases) {
    OneRow row(c.letter);
    // StepValue only computes the value; the cell is written afterwards to check that the result
    // can be stored.
    const double to = row.table->StepValue(c.from, c.direction);
    EXPECT_EQ(to, c.to) << "letter " << c.letter << " from " << c.from << " by " << c.direction;
    // The cell holds what the step gives.
    row.table->SetValue(0, 0, to);
    // The tolerance allows for decimal tables reading slightly above the stored value, as when
    // 14.7 reads back as 14.705.
    EXPECT_NEAR(row.table->GetValue(0, 0), to, 0.01) << "letter " << c.letter << " from " << c.from;
  }
}

// Ten TPS columns by twenty RPM rows give 200 one-byte cells, each set to 100, the fuel byte that
// reads as 0. GetMinValue and GetMaxValue match the readings of bytes 0 and 255.
TEST(TableDataTest, NewFuelTableHoldsTheEncodingOfZero) {
  auto x = MakeAxis(map::kAxisTPS, 10);
  auto y = MakeAxis(map::kAxisRPM, 20, 500, 500);
  auto table = MakeTable(map::kTableFuel, y.get(), x.get());
  EXPECT_EQ(table->GetCellCount(), 200);
  ASSERT_EQ(table->GetCellBytes(), 200);
  for (std::uint8_t b : table->GetCells()) ASSERT_EQ(b, 100);
  EXPECT_EQ(table->GetValue(9, 19), 0);
  EXPECT_FALSE(table->HasNonZeroValue());
  table->SetValue(9, 19, 1);
  EXPECT_TRUE(table->HasNonZeroValue());
  EXPECT_EQ(table->GetMinValue(), -100);
  EXPECT_EQ(table->GetMaxValue(), 250);
}

// The cell count is the X count times the Y count. Without a Y axis the X count is used, and when
// the X axis has no values the Y count is used. O2 offset cells are two bytes each, so a 3 by 5
// grid needs 30 bytes.
TEST(TableDataTest, GeometryFollowsTheAxes) {
  auto x = MakeAxis(map::kAxisTPS, 3);
  auto y = MakeAxis(map::kAxisRPM, 5);
  auto empty = MakeAxis(map::kAxisTPS, 0);
  TKorTableData table;
  table.SetTypeLetter(map::kTableO2Offset);
  EXPECT_EQ(table.GetCellBytes(), 0);  // no axes: no cells
  EXPECT_EQ(table.GetValue(0, 0), 0);
  table.SetXAxis(x.get());
  EXPECT_EQ(table.GetCellCount(), 3);  // no Y axis: the X count
  table.SetYAxis(y.get());
  EXPECT_EQ(table.GetCellCount(), 15);
  EXPECT_EQ(table.GetCellBytes(), 30);
  table.SetXAxis(empty.get());
  EXPECT_EQ(table.GetCellCount(), 5);  // X count 0: the Y count
  table.SetXAxis(nullptr);
  table.SetYAxis(nullptr);
  EXPECT_EQ(table.GetCellBytes(), 0);
}

// Trim and integrator share a signed byte cell, so -7 survives the change. An unknown letter keeps
// both the cell type and the cells, while fuel, a different cell type, refills every cell with
// 100. Setting the X axis again, even to the same axis, refills the cells too and drops the 5.
TEST(TableDataTest, LetterChangesKeepCellsOnlyForTheSameCellType) {
  OneRow row(map::kTableTrim);
  row.table->SetValue(0, 0, -7);
  row.table->SetTypeLetter(map::kTableIntegrator);  // also a signed byte
  EXPECT_EQ(row.table->GetValue(0, 0), -7);
  row.table->SetTypeLetter('Z');  // unknown: cell type stays
  EXPECT_EQ(row.table->GetCellType(), map::kCellInt8);
  EXPECT_EQ(row.table->GetValue(0, 0), -7);
  row.table->SetTypeLetter(map::kTableFuel);
  EXPECT_EQ(row.Raw(0), 100);
  row.table->SetValue(0, 0, 5);
  row.table->SetXAxis(row.x.get());  // the same axis again re-grids
  EXPECT_EQ(row.table->GetValue(0, 0), 0);
}

// Cylinder flags take indexes 0 to 3 and gear flags 0 to 5. map_test::Flags lists the cylinder
// flags when its second argument is true and the gear flags otherwise.
TEST(TableDataTest, FlagsOutsideTheirRangeReadZeroAndAreNotStored) {
  TKorTableData table;
  table.SetCylinderFlag(4, 1);
  table.SetCylinderFlag(-1, 1);
  table.SetGearFlag(6, 1);
  EXPECT_EQ(map_test::Flags(table, true), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(map_test::Flags(table, false), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0}));
  table.SetCylinderFlag(3, 1);
  table.SetGearFlag(5, 1);
  EXPECT_EQ(table.GetCylinderFlag(3), 1);
  EXPECT_EQ(table.GetCylinderFlag(4), 0);
  EXPECT_EQ(table.GetGearFlag(5), 1);
  EXPECT_EQ(table.GetGearFlag(6), 0);
}

// A fresh target AFR table stores byte 0 everywhere yet reports a non-zero value, and the O2
// offset table does too.
TEST(TableDataTest, DecimalTablesAlwaysReadNonZero) {
  OneRow afr(map::kTableTargetAFR);
  OneRow offset(map::kTableO2Offset);
  EXPECT_TRUE(afr.table->HasNonZeroValue());
  EXPECT_TRUE(offset.table->HasNonZeroValue());
  EXPECT_EQ(afr.Raw(0), 0);
}

// CreateCopy takes the source's values, Position, Address and ModuleType, uses the layout block
// and axes it is given, and leaves the cylinder flags clear.
TEST(TableDataTest, CreateCopyTakesValuesButNotFlags) {
  OneRow row(map::kTableFuel);
  row.table->Position = 3;
  row.table->Address = 0x120;
  row.table->ModuleType = 2;
  row.table->SetCylinderFlag(0, 1);
  row.table->SetValue(2, 0, 44);
  map::TKorLayoutBlock layout;
  auto copy = TKorTableData::CreateCopy(*row.table, &layout, row.y.get(), row.x.get());
  EXPECT_EQ(copy->GetValue(2, 0), 44);
  EXPECT_EQ(copy->Position, 3u);
  EXPECT_EQ(copy->Address, 0x120u);
  EXPECT_EQ(copy->ModuleType, 2);
  EXPECT_EQ(copy->GetLayoutBlock(), &layout);
  EXPECT_EQ(copy->GetCylinderFlag(0), 0);

  // Without axes the copy has no cells, and copying values into it fails.
  auto bare = TKorTableData::CreateCopy(*row.table, nullptr, nullptr, nullptr);
  EXPECT_EQ(bare->GetCellBytes(), 0);
  // CopyValues returns -1 when the target has no cells, and 0 once the values are copied.
  EXPECT_EQ(bare->CopyValues(*row.table), -1);
  EXPECT_EQ(copy->CopyValues(*row.table), 0);
}

// Cells of the same size are copied as stored, byte for byte, even between
// cell types that would read them differently: a signed -56 (0xC8) in a
// trim table lands as 0xC8 in a target table, not clamped to 0.
TEST(TableDataTest, CopyValuesKeepsTheStoredBytesOfEqualSizedCells) {
  OneRow trim(map::kTableTrim);
  OneRow afr(map::kTableTargetAFR);
  const std::int64_t stored[] = {-56, -1, 0, 127};
  for (int c = 0; c < 4; ++c) trim.SetRaw(c, stored[c]);
  ASSERT_EQ(afr.table->CopyValues(*trim.table), 0);
  for (int c = 0; c < 4; ++c) {
    // AFR cells read as unsigned bytes, so the expected value is the byte itself: -56 becomes 200,
    // and -1 becomes 255.
    EXPECT_EQ(afr.Raw(c), static_cast<std::uint8_t>(stored[c])) << c;
  }
}

// Titles join the group name, type name, cylinders and gears with " - ", and leave out an empty
// group, as for fuel. Flag numbers are shown one-based. The X axis can add a suffix, as Pressure
// does for trim, O2 offset tables call their cylinders sensors, and unknown letters give empty
// names.
TEST(TableDataTest, TextsNameTypeGroupCylindersAndGears) {
  auto tps = MakeAxis(map::kAxisTPS, 2);
  auto pressure = MakeAxis(map::kAxisPressure, 2);
  auto rpm = MakeAxis(map::kAxisRPM, 2);
  auto fuel = MakeTable(map::kTableFuel, rpm.get(), tps.get());
  fuel->SetCylinderFlag(0, 1);
  fuel->SetCylinderFlag(1, 1);
  for (int g = 0; g < 6; ++g) fuel->SetGearFlag(g, 1);
  EXPECT_EQ(fuel->GetTitle(), "Fuel - Cylinder 1,2 - Gear 1,2,3,4,5,6");
  EXPECT_EQ(fuel->GetTypeName(), "Fuel");

  auto trim = MakeTable(map::kTableTrim, rpm.get(), pressure.get());
  trim->SetCylinderFlag(2, 1);
  trim->SetGearFlag(1, 1);
  EXPECT_EQ(trim->GetTypeName(), "Trim (Pressure)");
  EXPECT_EQ(trim->GetGroupName(), "Auto Tune");
  EXPECT_EQ(trim->GetTitle(), "Auto Tune - Trim (Pressure) - Cylinder 3 - Gear 2");

  auto offset = MakeTable(map::kTableO2Offset, rpm.get(), tps.get());
  offset->SetCylinderFlag(1, 1);
  EXPECT_EQ(offset->GetCylinderText(), "Sensor 2");
  EXPECT_EQ(offset->GetGroupName(), "O2");
  EXPECT_EQ(offset->GetTypeName(), "Offset (Volts)");
  EXPECT_EQ(TKorTableData::GetAxisName(rpm.get()), "RPM");
  EXPECT_EQ(TKorTableData::GetAxisName(nullptr), "");
  TKorTableData unknown;
  unknown.SetTypeLetter('Q');
  EXPECT_EQ(unknown.GetGroupName(), "");
  EXPECT_EQ(unknown.GetTypeName(), "");
}

// IsEqual ignores ModuleType when its flag is false and compares it when the flag is true, and
// gear flags count toward identity. GetTableID reflects later changes to the table, while
// CreateCopy keeps a snapshot.
TEST(TableIdTest, IdentityComparesWhatTheTableIs) {
  auto tps = MakeAxis(map::kAxisTPS, 2);
  auto rpm = MakeAxis(map::kAxisRPM, 2);
  auto primary = MakeTable(map::kTableFuel, rpm.get(), tps.get());
  auto secondary = MakeTable(map::kTableFuel, rpm.get(), tps.get());
  primary->ModuleType = 1;
  secondary->ModuleType = 2;
  primary->Position = secondary->Position = 1;
  const map::TKorTableID& a = primary->GetTableID();
  EXPECT_EQ(a.XKind, map::kAxisTPS);
  EXPECT_EQ(a.YKind, map::kAxisRPM);
  EXPECT_TRUE(a.IsEqual(secondary->GetTableID(), false));
  EXPECT_FALSE(a.IsEqual(secondary->GetTableID(), true));

  secondary->SetGearFlag(5, 1);
  EXPECT_FALSE(map::TKorTableID::IsEqual(primary->GetTableID(), secondary->GetTableID(), false));

  // A kept copy does not follow later refreshes.
  auto kept = map::TKorTableID::CreateCopy(primary->GetTableID());
  primary->Position = 2;
  EXPECT_EQ(kept->Position, 1u);
  EXPECT_EQ(primary->GetTableID().Position, 2u);

  TKorTableData noX;
  noX.SetTypeLetter(map::kTableFuel);
  noX.SetYAxis(rpm.get());
  // A table without an X axis reports X kind -1, while a default identity starts at 0, so the two
  // differ.
  EXPECT_EQ(noX.GetTableID().XKind, -1);
  map::TKorTableID fresh;  // axis kinds 0, not -1
  EXPECT_EQ(fresh.XKind, 0);
  fresh.TypeLetter = map::kTableFuel;
  fresh.YKind = map::kAxisRPM;
  EXPECT_FALSE(noX.GetTableID().IsEqual(fresh, false));
  fresh.SetGearFlag(6, 1);
  // Gear index 6 is outside 0 to 5, so the flag is not stored and reads 0.
  EXPECT_EQ(fresh.GetGearFlag(6), 0);
}

// Each table's Address equals its type letter and both sit at position 1, so position 1 finds fuel
// and position 2 finds nothing. Delete hands the removed table back as an owning pointer, Remove
// takes a table out by pointer, and Get past the end gives nullptr.
TEST(TableIdTest, ListFindsByIdentityAndByAddress) {
  auto tps = MakeAxis(map::kAxisTPS, 2);
  auto rpm = MakeAxis(map::kAxisRPM, 2);
  map::TKorTableDataList list;
  TKorTableData* fuel = nullptr;
  TKorTableData* ignition = nullptr;
  for (std::uint8_t letter : {map::kTableFuel, map::kTableIgnition}) {
    auto table = MakeTable(letter, rpm.get(), tps.get());
    table->Position = 1;
    table->Address = letter;
    (letter == map::kTableFuel ? fuel : ignition) = table.get();
    list.Add(std::move(table));
  }
  EXPECT_EQ(list.FindByID(ignition->MakeTableID(), true), ignition);
  EXPECT_EQ(list.FindByAddress(map::kTableFuel, 1), fuel);
  EXPECT_EQ(list.FindByAddress(map::kTableFuel, 2), nullptr);
  map::TKorTableID other = fuel->MakeTableID();
  other.Position = 9;
  EXPECT_EQ(list.FindByID(other, false), nullptr);

  std::unique_ptr<TKorTableData> taken = list.Delete(list.IndexOf(fuel));
  EXPECT_EQ(taken.get(), fuel);
  EXPECT_EQ(list.Count(), 1);
  list.Remove(ignition);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Get(0), nullptr);
}

// With a block of two cylinders and six gears, flags covering cylinders 1 and 2 and all gears give
// the basic layout. A subset of cylinders, of gears, or of both gives the cylinder, gear or
// combined layout. O2 offset tables count two sensors whatever the cylinder count, and without a
// layout block each case is basic.
TEST(TableLayoutTest, LayoutFollowsFlagsAndTheLayoutBlock) {
  map::TKorLayoutBlock twoCylindersSixGears;
  twoCylindersSixGears.SetNumCylinders(2);
  twoCylindersSixGears.SetNumGears(6);
  const struct {
    std::uint8_t letter;
    std::vector<std::uint8_t> cylinders;
    std::vector<std::uint8_t> gears;
    map::TKorTableLayout layout;
  } cases[] = {
      {map::kTableFuel, {1, 1, 0, 0}, {1, 1, 1, 1, 1, 1}, map::kLayoutBasic},
      {map::kTableFuel, {1, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, map::kLayoutCylinder},
      {map::kTableFuel, {1, 1, 0, 0}, {1, 0, 0, 0, 0, 0}, map::kLayoutGear},
      {map::kTableFuel, {0, 1, 0, 0}, {0, 1, 0, 0, 0, 0}, map::kLayoutCylinderGear},
      // O2 offset tables: sensors 1 and 2 whatever the sensor count
      {map::kTableO2Offset, {1, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, map::kLayoutCylinder},
      {map::kTableO2Offset, {1, 1, 0, 0}, {1, 1, 1, 1, 1, 1}, map::kLayoutBasic},
  };
  for (const auto& c : cases) {
    TKorTableData table;
    table.SetTypeLetter(c.letter);
    table.SetLayoutBlock(&twoCylindersSixGears);
    for (int n = 0; n < 4; ++n) table.SetCylinderFlag(n, c.cylinders[static_cast<std::size_t>(n)]);
    for (int n = 0; n < 6; ++n) table.SetGearFlag(n, c.gears[static_cast<std::size_t>(n)]);
    EXPECT_EQ(table.GetLayout(), c.layout);
    table.SetLayoutBlock(nullptr);
    EXPECT_EQ(table.GetLayout(), map::kLayoutBasic) << "no layout block: shared";
  }
}

// Going by the cases, an empty mode has layout 0, and code 1 gives way to any larger code. Codes 2
// and 3 fed together give 4, a repeated code stays, and 4 or above is kept over 2 and 3.
TEST(TableLayoutTest, AddLayoutCombinesCodes) {
  const struct {
    std::vector<map::TKorTableLayout> fed;
    map::TKorTableLayout result;
  } cases[] = {
      {{}, 0}, {{1, 2, 3}, 4}, {{2, 1}, 2}, {{3, 3}, 3}, {{1, 3}, 3},
      {{4, 1}, 4}, {{4, 2, 3}, 4}, {{1, 1, 1}, 1}, {{3, 2}, 4}, {{7, 2}, 7},
  };
  for (const auto& c : cases) {
    map::TKorMapMode mode;
    for (auto code : c.fed) mode.AddLayout(code);
    EXPECT_EQ(mode.Layout, c.result);
  }
}

}  // namespace
