/*
 * Exercises TKorMapBuilder, which creates and removes the headers, tables and axes of a device map
 * position. Headers are read back byte by byte: byte 0 is the position byte, byte 2 the gear mask
 * and byte 3 the table code. Other tests cover freeing and replacing a pressure axis, resampling
 * tables onto new breakpoints by linear interpolation, and keeping or copying whole positions in
 * every device map of a map. BuilderFixture is the starting primary, and FillPositions tags four
 * positions so that copied values show where they came from.
 */
#include "map/map_builder.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "map/map.h"
#include "map_fixture.h"

namespace {

using map::TKorAxis;
using map::TKorDeviceMap;
using map::TKorMap;
using map::TKorMapBuilder;
using map::TKorTableData;
using map_test::AddAxis;
using map_test::Flags;

// Collects one byte of each header record in header list order; byte 3 yields the table codes.
std::vector<std::uint8_t> HeaderBytes(const TKorDeviceMap& dm, int byte) {
  std::vector<std::uint8_t> out;
  for (const auto* h : dm.Headers.Snapshot()) out.push_back(h->GetRecord().Bytes[static_cast<std::size_t>(byte)]);
  return out;
}

// An absent position gives an empty list rather than null.
std::vector<TKorTableData*> Tables(const TKorDeviceMap& dm, std::uint32_t position) {
  const map::TKorPosition* p = dm.Positions.Find(position);
  return p != nullptr ? p->Tables.Snapshot() : std::vector<TKorTableData*>{};
}

// A primary of two cylinders with fuel outputs 0 and 1 on cylinders 0 and 1,
// six gears, two O2 sensors, and RPM and TPS axes at position 1.
struct BuilderFixture : ::testing::Test {
  // Sensor masks put sensor 0 on cylinder 0 and sensor 1 on cylinder 1; RPM holds 1000 to 4000 in
  // steps of 1000 and TPS holds 0, 50 and 100.
  BuilderFixture() {
    dm.ModuleType = map::kModulePrimary;
    map_test::SetLayout(dm, 2, 6);
    dm.WidebandConfig.SetNumSensors(2);
    dm.WidebandConfig.SetCylinderMask(0, 0x01);
    dm.WidebandConfig.SetCylinderMask(1, 0x02);
    rpm = AddAxis(dm, 1, map::kAxisRPM, 4, 1000, 1000);
    tps = AddAxis(dm, 1, map::kAxisTPS, 3, 0, 50);
  }

  TKorMapBuilder builder;
  TKorDeviceMap dm;
  TKorAxis* rpm;
  TKorAxis* tps;
};

// Layouts 1 to 4 give one shared table, one table per cylinder, one per gear, and one per gear and
// cylinder; there is one header per fuel output, times six gears in layouts 3 and 4.
TEST_F(BuilderFixture, FuelTablesInEachLayout) {
  struct Case {
    map::TKorTableLayout layout;
    int headers;
    int tables;
    std::vector<std::uint8_t> gearMasks;  // of the headers, in order
  };
  // All six gear bits; layouts 3 and 4 give each header pair one bit, from 1 for gear 0 up to 32
  // for gear 5.
  const std::uint8_t all = 63;
  const Case cases[] = {
      {1, 2, 1, {all, all}},
      {2, 2, 2, {all, all}},
      {3, 12, 6, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32}},
      {4, 12, 12, {1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    TKorDeviceMap& target = dm;
    // Clears the previous case's fuel tables first, so each case builds from an empty header list.
    builder.RemoveTables(target, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel);
    ASSERT_EQ(target.Headers.Count(), 0);
    ASSERT_EQ(builder.AddTables(target, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, c.layout), 0);
    EXPECT_EQ(target.Headers.Count(), c.headers);
    EXPECT_EQ(target.GetTableCount(), c.tables);
    EXPECT_EQ(HeaderBytes(target, 2), c.gearMasks);
    std::vector<std::uint8_t> codes = HeaderBytes(target, 3);
    // Headers alternate between output 0's code 208 and output 1's 209.
    for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], i % 2 == 0 ? 208 : 209);
    for (std::uint8_t b : HeaderBytes(target, 0)) EXPECT_EQ(b, 0xC1);
    for (const auto* h : target.Headers.Snapshot()) {
      // X is TPS and Y is RPM, though AddTables takes the RPM kind first.
      EXPECT_EQ(h->XAxis, tps);
      EXPECT_EQ(h->YAxis, rpm);
      ASSERT_NE(h->Table, nullptr);
      EXPECT_EQ(h->GetTypeLetter(), map::kTableFuel);
    }
    // The layout is recognised again from the tables now present.
    EXPECT_EQ(target.GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS), c.layout);
  }
}

// Flags are compared as cylinders, then gears; each ReplaceTables drops the previous fuel tables,
// as the table counts show.
TEST_F(BuilderFixture, TableFlagsFollowTheirHeaders) {
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 1);
  std::vector<TKorTableData*> tables = Tables(dm, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(Flags(*tables[0], true), (std::vector<std::uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(Flags(*tables[0], false), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}));

  builder.ReplaceTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 2);
  tables = Tables(dm, 1);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(Flags(*tables[0], true), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(Flags(*tables[1], true), (std::vector<std::uint8_t>{0, 1, 0, 0}));

  builder.ReplaceTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 3);
  tables = Tables(dm, 1);
  ASSERT_EQ(tables.size(), 6u);
  // In layout 3 each gear's table covers both cylinders and only its own gear.
  for (int g = 0; g < 6; ++g) {
    EXPECT_EQ(Flags(*tables[static_cast<std::size_t>(g)], true), (std::vector<std::uint8_t>{1, 1, 0, 0}));
    std::vector<std::uint8_t> gears(6, 0);
    gears[static_cast<std::size_t>(g)] = 1;
    EXPECT_EQ(Flags(*tables[static_cast<std::size_t>(g)], false), gears);
  }
}

TEST_F(BuilderFixture, TwoOutputsOfOneCylinderShareItsTable) {
  // Outputs 0 and 2 fuel cylinder 0, output 1 cylinder 1, output 3 is ignition.
  dm.LayoutBlock.SetAssocCylinder(2, 0);
  dm.LayoutBlock.SetChannelType(2, map::kOutputFuel);
  dm.LayoutBlock.SetAssocCylinder(3, 1);
  dm.LayoutBlock.SetChannelType(3, map::kOutputIgnition);
  // Headers come out ordered by cylinder, so output 2 (code 210) sits between outputs 0 and 1, and
  // the first two share cylinder 0's table.
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 2);
  EXPECT_EQ(HeaderBytes(dm, 3), (std::vector<std::uint8_t>{208, 210, 209}));
  ASSERT_EQ(dm.GetTableCount(), 2);
  EXPECT_EQ(dm.Headers.Get(0)->Table, dm.Headers.Get(1)->Table);
  EXPECT_NE(dm.Headers.Get(0)->Table, dm.Headers.Get(2)->Table);

  // Ignition output 3 gets code 215 and a table flagged for its cylinder 1.
  builder.AddIgnitionTable(dm, 1);
  ASSERT_EQ(dm.Headers.Count(), 4);
  EXPECT_EQ(dm.Headers.Get(3)->GetTableCode(), 215);
  EXPECT_EQ(Flags(*dm.Headers.Get(3)->Table, true), (std::vector<std::uint8_t>{0, 1, 0, 0}));
}

// Trim in layout 1 gives one header per sensor, 126 and 127, over one table covering both
// cylinders.
TEST_F(BuilderFixture, AutoTuneTablesPerSensor) {
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableTrim, 1);
  EXPECT_EQ(HeaderBytes(dm, 3), (std::vector<std::uint8_t>{126, 127}));
  ASSERT_EQ(dm.GetTableCount(), 1);
  EXPECT_EQ(Flags(*Tables(dm, 1)[0], true), (std::vector<std::uint8_t>{1, 1, 0, 0}));

  // Per-sensor trim puts codes 122 and 123 ahead of the existing ones, and tables 2 and 3 each
  // cover the cylinder of one sensor.
  builder.AddTrimTables(dm, 2, map::kAxisTPS, 1);
  EXPECT_EQ(HeaderBytes(dm, 3), (std::vector<std::uint8_t>{122, 123, 126, 127}));
  std::vector<TKorTableData*> tables = Tables(dm, 1);
  ASSERT_EQ(tables.size(), 4u);
  EXPECT_EQ(Flags(*tables[2], true), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(Flags(*tables[3], true), (std::vector<std::uint8_t>{0, 1, 0, 0}));

  // Auto-tune puts 124 and 125 ahead again; removal then takes every header and table, the trim
  // ones included.
  builder.AddAutoTuneTables(dm, 1, map::kAxisTPS, 1, 2);
  EXPECT_EQ(HeaderBytes(dm, 3), (std::vector<std::uint8_t>{124, 125, 122, 123, 126, 127}));
  EXPECT_EQ(dm.GetTableCount(), 5);
  builder.RemoveAutoTuneTables(dm, 1);
  EXPECT_EQ(dm.Headers.Count(), 0);
  EXPECT_EQ(dm.GetTableCount(), 0);
}

TEST_F(BuilderFixture, SensorCountAboveTwoIsCappedAndOffsetTablesAreNotBuilt) {
  // Five sensors still build only two Target AFR headers, 124 and 125.
  dm.WidebandConfig.SetNumSensors(5);
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableTargetAFR, 2);
  EXPECT_EQ(HeaderBytes(dm, 3), (std::vector<std::uint8_t>{124, 125}));

  // O2 offset tables return 0 yet add no header; with no sensors trim tables add none either, so
  // the count stays at 2.
  EXPECT_EQ(builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableO2Offset, 1), 0);
  dm.WidebandConfig.SetNumSensors(0);
  EXPECT_EQ(builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableTrim, 1), 0);
  EXPECT_EQ(dm.Headers.Count(), 2);
}

TEST_F(BuilderFixture, NewTablesLieOneAfterTheOther) {
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 2);
  std::vector<TKorTableData*> tables = Tables(dm, 1);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0]->Address, 0u);
  EXPECT_EQ(tables[1]->Address, 12u);  // 3 x 4 one-byte cells
  // Cell (2, 3) is the last one, TPS 100 at RPM 4000, and starts at zero.
  EXPECT_EQ(tables[0]->GetValue(2, 3), 0.0);
  // The table works on the device map's own layout block.
  EXPECT_EQ(tables[0]->GetLayoutBlock(), &dm.LayoutBlock);
}

// Ignition tables need ignition outputs and the fixture has none, so only three fuel tables exist:
// two on TPS, one on pressure.
TEST_F(BuilderFixture, RemoveTablesTakesOnlyThoseOnBothAxes) {
  TKorAxis* pressure = AddAxis(dm, 1, map::kAxisPressure, 3, 20, 20);
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 2);
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisPressure, map::kTableFuel, 1);
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableIgnition, 1);  // no ignition outputs
  ASSERT_EQ(dm.GetTableCount(), 3);

  // Missing axis: nothing, no renumbering.
  builder.RemoveTables(dm, 2, map::kAxisRPM, map::kAxisTPS, map::kTableFuel);
  // Position 2 has no axes, so the table at 12 keeps its address.
  EXPECT_EQ(Tables(dm, 1)[1]->Address, 12u);

  builder.RemovePressureTables(dm, 1, map::kTableFuel);
  ASSERT_EQ(dm.GetTableCount(), 2);
  EXPECT_EQ(dm.Headers.Count(), 2);
  for (const auto* h : dm.Headers.Snapshot()) EXPECT_EQ(h->XAxis, tps);
  // Headers, axes, then tables renumbered from 0.
  EXPECT_EQ(dm.Headers.Get(1)->Address, 1u);
  EXPECT_EQ(pressure->Address, 4u);
  // With the headers at 0 and 1 and the three axes at 2 to 4, the two tables take 5 and 6.
  EXPECT_EQ(Tables(dm, 1)[1]->Address, 6u);
}

// While a header or a table uses the pressure axis, removing, adding and setting it all fail with
// -1 and leave the axes as they were.
TEST_F(BuilderFixture, PressureAxisInUseIsNotFreed) {
  AddAxis(dm, 1, map::kAxisPressure, 3, 20, 20);
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisPressure, map::kTableFuel, 1);
  const int axes = dm.Axes.Count();

  EXPECT_EQ(builder.RemovePressureAxis(dm, 1), -1);
  EXPECT_EQ(builder.AddPressureAxis(dm, 1), -1);
  auto other = map_test::MakeAxis(map::kAxisPressure, 5, 0, 10);
  EXPECT_EQ(builder.SetPressureAxis(dm, 1, *other), -1);
  EXPECT_EQ(dm.Axes.Count(), axes);
  for (const auto* h : dm.Headers.Snapshot()) EXPECT_EQ(h->XAxis->GetCount(), 3);

  // A table alone (no header) keeps the axis too.
  builder.RemoveHeadersOfTable(dm, Tables(dm, 1)[0]);
  EXPECT_EQ(builder.RemovePressureAxis(dm, 1), -1);

  // Once the pressure table is gone, the axis is free.
  builder.RemovePressureTables(dm, 1, map::kTableFuel);
  other->Position = 1;
  // The pressure axis now holds the given five values, 0 to 40 in steps of 10, and the number of
  // axes is unchanged.
  ASSERT_EQ(builder.SetPressureAxis(dm, 1, *other), 0);
  ASSERT_EQ(dm.Axes.Count(), axes);
  const TKorAxis* now = dm.Axes.Find(map::kAxisByPosition | map::kAxisByKind, 1, map::kAxisPressure, 0);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->GetCount(), 5);
  EXPECT_EQ(now->GetValue(4), 40);

  // Adding over a free pressure axis leaves one of ten values whose last is 0.
  ASSERT_EQ(builder.AddPressureAxis(dm, 1), 0);
  now = dm.Axes.Find(map::kAxisByPosition | map::kAxisByKind, 1, map::kAxisPressure, 0);
  EXPECT_EQ(now->GetCount(), 10);
  EXPECT_EQ(now->GetValue(9), 0);
  EXPECT_EQ(builder.RemovePressureAxis(dm, 1), 0);
  EXPECT_EQ(dm.Axes.Count(), axes - 1);
}

// Source rows are RPM 1000, 2000 and 3000, with column 0 holding 10, 20, 30 and column 1 holding
// -10, -20, -30.
TEST(BuilderResampleTest, ColumnOntoNewBreakpoints) {
  TKorMapBuilder builder;
  TKorDeviceMap source;
  TKorDeviceMap target;
  TKorAxis* oldRpm = AddAxis(source, 1, map::kAxisRPM, 3, 1000, 1000);
  TKorAxis* tps = AddAxis(source, 1, map::kAxisTPS, 2, 0, 100);
  TKorTableData* from = map_test::AddTable(source, 1, map::kTableIgnition, oldRpm, tps);
  for (int y = 0; y < 3; ++y) {
    from->SetValue(0, y, 10 * (y + 1));
    from->SetValue(1, y, -10 * (y + 1));
  }
  TKorAxis* newRpm = AddAxis(target, 1, map::kAxisRPM, 4);
  const double breakpoints[] = {500, 1500, 3000, 3500};
  for (int i = 0; i < 4; ++i) newRpm->SetValue(i, breakpoints[i]);
  TKorAxis* tps2 = AddAxis(target, 1, map::kAxisTPS, 2, 0, 100);
  TKorTableData* to = map_test::AddTable(target, 1, map::kTableIgnition, newRpm, tps2);
  // A table without a counterpart is left alone.
  TKorTableData* alone = map_test::AddTable(target, 1, map::kTableTrim, newRpm, tps2);
  alone->SetValue(0, 0, 7);

  // RPM 500 lies below the first breakpoint and holds 10, 1500 is halfway and gives 15, 3000 hits
  // a breakpoint, and 3500 beyond the end holds 30.
  ASSERT_EQ(builder.ResampleTablesY(target, source, map::kAxisRPM, 1), 0);
  std::vector<double> column0;
  std::vector<double> column1;
  for (int y = 0; y < 4; ++y) {
    column0.push_back(to->GetValue(0, y));
    column1.push_back(to->GetValue(1, y));
  }
  EXPECT_EQ(column0, (std::vector<double>{10, 15, 30, 30}));
  EXPECT_EQ(column1, (std::vector<double>{-10, -15, -30, -30}));
  EXPECT_EQ(alone->GetValue(0, 0), 7);

  // Along X: the same table re-gridded on a throttle axis of 0, 25, 100.
  TKorDeviceMap wide;
  TKorAxis* rpm3 = AddAxis(wide, 1, map::kAxisRPM, 3, 1000, 1000);
  TKorAxis* tps3 = AddAxis(wide, 1, map::kAxisTPS, 3);
  tps3->SetValue(0, 0);
  tps3->SetValue(1, 25);
  tps3->SetValue(2, 100);
  TKorTableData* x = map_test::AddTable(wide, 1, map::kTableIgnition, rpm3, tps3);
  // Only TPS is resampled: the row at RPM 2000 goes from 20 at 0 % to -20 at 100 %.
  ASSERT_EQ(builder.ResampleTablesX(wide, source, map::kAxisTPS, 1), 0);
  EXPECT_EQ(x->GetValue(0, 1), 20);
  EXPECT_EQ(x->GetValue(1, 1), 10);  // 20 + 0.25 x (-20 - 20)
  EXPECT_EQ(x->GetValue(2, 1), -20);

  // Nothing happens for a position the source lacks.
  x->SetValue(0, 0, 99);
  // The source has no position 2, so the call returns 0 and changes nothing.
  EXPECT_EQ(builder.ResampleTablesX(wide, source, map::kAxisTPS, 2), 0);
  EXPECT_EQ(x->GetValue(0, 0), 99);
}

// FindBreakpoint counts the breakpoints strictly below the value: none below 999, one below 2000,
// all three below 3001. Interpolate puts 2750 three quarters of the way from 2000 to 3000, 20 +
// 0.75 x 10 = 27.5, holds the end values outside the axis and gives 0 on an empty axis.
TEST(BuilderResampleTest, InterpolateHoldsEndsAndHitsBreakpoints) {
  TKorMapBuilder builder;
  auto axis = map_test::MakeAxis(map::kAxisRPM, 3, 1000, 1000);
  const double v[] = {10, 20, 30};
  EXPECT_EQ(builder.FindBreakpoint(*axis, 999), 0);
  EXPECT_EQ(builder.FindBreakpoint(*axis, 2000), 1);
  EXPECT_EQ(builder.FindBreakpoint(*axis, 3001), 3);
  EXPECT_EQ(builder.Interpolate(*axis, v, 0), 10);
  EXPECT_EQ(builder.Interpolate(*axis, v, 2000), 20);
  EXPECT_EQ(builder.Interpolate(*axis, v, 2750), 27.5);
  EXPECT_EQ(builder.Interpolate(*axis, v, 1e9), 30);
  auto empty = map_test::MakeAxis(map::kAxisRPM, 0);
  EXPECT_EQ(builder.Interpolate(*empty, v, 5), 0);
}

// Every device map of the map holds positions 1 to 4, each with its own
// axes, one shared fuel table and its headers.
void FillPositions(TKorMap& m, int tag) {
  TKorMapBuilder builder;
  for (TKorDeviceMap* dm : m.DeviceMaps.Snapshot()) {
    map_test::SetLayout(*dm, 2, 6);
    for (std::uint32_t p = 1; p <= 4; ++p) {
      AddAxis(*dm, p, map::kAxisRPM, 3, 1000, 1000, 1);
      AddAxis(*dm, p, map::kAxisTPS, 2, 0, 100, 2);
      // Layout 1 with two cylinders gives each position two headers and one table, eight headers
      // per device map.
      builder.AddTables(*dm, p, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 1);
      // The first cell holds tag x 10 + position, so tag 2's position 3 reads 23.
      Tables(*dm, p)[0]->SetValue(0, 0, tag * 10 + static_cast<int>(p));
      dm->Positions.Find(p)->Name = "P" + std::to_string(p);
    }
  }
}

TEST(BuilderPositionTest, KeepOnlyPositionLeavesItsHeadersAndAxes) {
  TKorMap m;
  FillPositions(m, 1);
  TKorMapBuilder builder;
  // Every device map keeps position 1 with its two headers, its two axes and the value 11 of tag
  // 1.
  builder.KeepOnlyPosition(m, 1);
  for (const TKorDeviceMap* dm : m.DeviceMaps.Snapshot()) {
    ASSERT_EQ(dm->Positions.Count(), 1);
    EXPECT_EQ(dm->Positions.Get(0)->Number, 1u);
    ASSERT_EQ(dm->Headers.Count(), 2);
    ASSERT_EQ(dm->Axes.Count(), 2);
    for (const auto* h : dm->Headers.Snapshot()) EXPECT_EQ(h->Position, 1u);
    for (const auto* a : dm->Axes.Snapshot()) EXPECT_EQ(a->Position, 1u);
    EXPECT_EQ(Tables(*dm, 1)[0]->GetValue(0, 0), 11);
  }
}

TEST(BuilderPositionTest, CopyMapPositionReplacesTheTargetPosition) {
  TKorMap source;
  FillPositions(source, 2);
  TKorMap target;
  FillPositions(target, 5);
  // The ignition device map of the source is empty: its target keeps nothing at 1.
  source.GetIgnitionMap()->Clear();
  // One header of the source carries only bit 7 among the flag bits.
  source.GetPrimaryMap()->Headers.Get(4)->GetRecord().SetPositionByte(0x83);

  TKorMapBuilder builder;
  // Copies source position 3 into target position 1 in every device map, replacing what stood
  // there.
  ASSERT_EQ(builder.CopyMapPosition(target, source, 3, 1), 0);
  const TKorDeviceMap* primary = target.GetPrimaryMap();
  const map::TKorPosition* p1 = primary->Positions.Find(1);
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(p1->Name, "P3");
  ASSERT_EQ(p1->Tables.Count(), 1);
  EXPECT_EQ(p1->Tables.Get(0)->GetValue(0, 0), 23);
  std::vector<std::uint8_t> positionBytes;
  for (const auto* h : primary->Headers.Snapshot()) {
    if (h->Position == 1) positionBytes.push_back(h->GetRecord().GetPositionByte());
  }
  // The copy gives each header position 1 but keeps its flag bits, so header 4, the first of
  // position 3's two headers, goes from 0x83 to 0x81.
  EXPECT_EQ(positionBytes, (std::vector<std::uint8_t>{0x81, 0xC1}));
  // Position 1 was replaced, not added: still four positions and eight headers.
  EXPECT_EQ(primary->Positions.Count(), 4);
  EXPECT_EQ(primary->Headers.Count(), 8);
  // The cleared source ignition map empties target position 1 but leaves position 2 with tag 5's
  // 52.
  EXPECT_EQ(Tables(*target.GetIgnitionMap(), 1).size(), 0u);
  EXPECT_EQ(Tables(*target.GetIgnitionMap(), 2)[0]->GetValue(0, 0), 52);
}

}  // namespace
