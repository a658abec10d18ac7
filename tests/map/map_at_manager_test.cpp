/*
 * Exercises TKorMapATManager, which folds trim tables into the fuel tables they cover and clears
 * trim and integrator cells, over a whole position, a selected cell rectangle or a single device
 * map. TrimFixture gives the primary and the secondary the same position 1, so one call can be
 * checked in both device maps, and its vectors index tables as [device map][cylinder]. Cells are
 * addressed as (x, y) with x along TPS and y along RPM. A TKorCellRect is column, row, column
 * count, row count.
 */
#include "map/map_at_manager.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "map/map.h"
#include "map/map_builder.h"
#include "map_fixture.h"

namespace {

using map::TKorCellRect;
using map::TKorDeviceMap;
using map::TKorMap;
using map::TKorMapATManager;
using map::TKorTableData;
using map_test::AddAxis;
using map_test::AddTable;

// Reads exactly four cylinder flags and six gear flags by index, so both vectors must hold at
// least that many entries.
void SetFlags(TKorTableData& t, std::vector<std::uint8_t> cylinders, std::vector<std::uint8_t> gears) {
  for (int n = 0; n < 4; ++n) t.SetCylinderFlag(n, cylinders[static_cast<std::size_t>(n)]);
  for (int n = 0; n < 6; ++n) t.SetGearFlag(n, gears[static_cast<std::size_t>(n)]);
}

const std::vector<std::uint8_t> kAllGears{1, 1, 1, 1, 1, 1};

// Position 1 of the primary and the secondary: a Target AFR table, a fuel
// table per cylinder (cylinders 0 and 1), one trim and one integrator table
// shared by both cylinders, all on RPM (3) x TPS (4).
struct TrimFixture : ::testing::Test {
  // Every cell starts as fuel 10 for cylinder 0, fuel 0 for cylinder 1, trim 5 and integrator 3,
  // so a folded cell of cylinder 0 becomes 15 and one of cylinder 1 becomes 5.
  TrimFixture() {
    for (TKorDeviceMap* dm : {m.GetPrimaryMap(), m.GetSecondaryMap()}) {
      map_test::SetLayout(*dm, 2, 6);
      map::TKorAxis* rpm = AddAxis(*dm, 1, map::kAxisRPM, 3, 1000, 1000, 1);
      map::TKorAxis* tps = AddAxis(*dm, 1, map::kAxisTPS, 4, 0, 25, 2);
      SetFlags(*AddTable(*dm, 1, map::kTableTargetAFR, rpm, tps), {1, 1, 0, 0}, kAllGears);
      TKorTableData* f0 = AddTable(*dm, 1, map::kTableFuel, rpm, tps);
      TKorTableData* f1 = AddTable(*dm, 1, map::kTableFuel, rpm, tps);
      SetFlags(*f0, {1, 0, 0, 0}, kAllGears);
      SetFlags(*f1, {0, 1, 0, 0}, kAllGears);
      TKorTableData* trim = AddTable(*dm, 1, map::kTableTrim, rpm, tps);
      TKorTableData* integrator = AddTable(*dm, 1, map::kTableIntegrator, rpm, tps);
      SetFlags(*trim, {1, 1, 0, 0}, kAllGears);
      SetFlags(*integrator, {1, 1, 0, 0}, kAllGears);
      for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 3; ++y) {
          f0->SetValue(x, y, 10);
          f1->SetValue(x, y, 0);
          trim->SetValue(x, y, 5);
          integrator->SetValue(x, y, 3);
        }
      }
      fuel.push_back({f0, f1});
      trims.push_back(trim);
      integrators.push_back(integrator);
    }
  }

  TKorMap m;
  TKorMapATManager at;
  std::vector<std::vector<TKorTableData*>> fuel;  // by device map
  std::vector<TKorTableData*> trims;
  std::vector<TKorTableData*> integrators;
};

// Folding compounds the two percentages as ((1 + fuel/100)(1 + trim/100) - 1) x 100: 10 with 5
// gives 15.5, kept as 15; 240 with 10 gives 274, clamped to 250; 0 with -100 gives -100.
TEST(TrimComposeTest, AddsPercentAndClamps) {
  TKorDeviceMap dm;
  map::TKorAxis* rpm = AddAxis(dm, 1, map::kAxisRPM, 1);
  map::TKorAxis* tps = AddAxis(dm, 1, map::kAxisTPS, 3);
  TKorTableData* fuel = AddTable(dm, 1, map::kTableFuel, rpm, tps);
  TKorTableData* trim = AddTable(dm, 1, map::kTableTrim, rpm, tps);
  const double fuels[] = {10, 240, 0};
  const double trimValues[] = {5, 10, -100};
  const double expected[] = {15, 250, -100};
  for (int x = 0; x < 3; ++x) {
    fuel->SetValue(x, 0, fuels[x]);
    trim->SetValue(x, 0, trimValues[x]);
  }
  TKorMapATManager at;
  // The rectangle {0, 0, 3, 1} covers all three columns of the single row.
  ASSERT_EQ(at.ApplyTrims(*fuel, *trim, {0, 0, 3, 1}), 0);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(fuel->GetValue(x, 0), expected[x]) << x;
}

// A trim covers a fuel table when it sets every cylinder and gear flag the fuel table sets; extra
// flags are fine, missing ones are not.
TEST(TrimCoverTest, TrimCoversFlagsOfTheFuelTable) {
  struct Case {
    std::vector<std::uint8_t> fuelCylinders, fuelGears, trimCylinders, trimGears;
    bool covered;
  };
  const std::vector<std::uint8_t> gear3{0, 0, 1, 0, 0, 0};
  const Case cases[] = {
      {{1, 0, 0, 0}, kAllGears, {1, 1, 0, 0}, kAllGears, true},
      {{1, 1, 0, 0}, kAllGears, {1, 0, 0, 0}, kAllGears, false},
      {{1, 1, 0, 0}, gear3, {1, 1, 0, 0}, kAllGears, true},
      {{1, 1, 0, 0}, kAllGears, {1, 1, 0, 0}, gear3, false},
  };
  for (const Case& c : cases) {
    TKorDeviceMap dm;
    map::TKorAxis* rpm = AddAxis(dm, 1, map::kAxisRPM, 1);
    TKorTableData* fuel = AddTable(dm, 1, map::kTableFuel, rpm, rpm);
    TKorTableData* integrator = AddTable(dm, 1, map::kTableIntegrator, rpm, rpm);  // never a match
    TKorTableData* trim = AddTable(dm, 1, map::kTableTrim, rpm, rpm);
    SetFlags(*fuel, c.fuelCylinders, c.fuelGears);
    // The integrator carries every flag, so only its table type keeps it from being returned.
    SetFlags(*integrator, {1, 1, 1, 1}, kAllGears);
    SetFlags(*trim, c.trimCylinders, c.trimGears);
    TKorMapATManager at;
    EXPECT_EQ(at.FindTrimTable(dm.Positions.Find(1)->Tables, *fuel), c.covered ? trim : nullptr);
  }
}

// Each rectangle leaves the 4 x 3 trim table once: a negative column, a negative row, columns 3
// and 4, rows 2 and 3.
TEST_F(TrimFixture, RectangleOutsideTheTable) {
  const TKorCellRect outside[] = {{-1, 0, 1, 1}, {0, -1, 1, 1}, {3, 0, 2, 1}, {0, 2, 1, 2}};
  for (const TKorCellRect& r : outside) {
    // Labels a failure by column x 10 + row, so {3, 0, 2, 1} shows as 30.
    SCOPED_TRACE(r.Column * 10 + r.Row);
    EXPECT_FALSE(at.HasNonZeroValues(trims[0], r));
    // Out-of-range rectangles fail with -4 from the clearing calls and -1 from the applying ones.
    EXPECT_EQ(at.ClearRect(trims[0], r), -4);
    EXPECT_EQ(at.ApplyTrims(*fuel[0][0], *trims[0], r), -1);
    EXPECT_EQ(at.ClearSelectedTrims(m, *trims[0], r), -4);
    EXPECT_EQ(at.AcceptSelectedTrims(m, *trims[0], r), -1);
  }
  // Nothing was changed by any of them.
  EXPECT_EQ(trims[0]->GetValue(0, 0), 5);
  EXPECT_EQ(fuel[0][0]->GetValue(0, 0), 10);
  // The last cell, (3, 2), is in range and still holds its trim of 5.
  EXPECT_TRUE(at.HasNonZeroValues(trims[0], {3, 2, 1, 1}));
  // ClearTrimRect refuses a fuel table just as it refuses null.
  EXPECT_EQ(at.ClearTrimRect(fuel[0][0], {0, 0, 1, 1}), -1);
  EXPECT_EQ(at.ClearTrimRect(nullptr, {0, 0, 1, 1}), -1);
}

TEST_F(TrimFixture, AcceptAllThenClearAll) {
  // The kind comes from the position's Target AFR table, which lies on TPS here.
  ASSERT_EQ(at.GetTargetXKind(m, 1), map::kAxisTPS);
  ASSERT_EQ(at.AcceptAllTrims(m, 1), 0);
  for (std::size_t d = 0; d < 2; ++d) {
    // ((1.1)(1.05) - 1) x 100 = 15.5, stored whole.
    EXPECT_EQ(fuel[d][0]->GetValue(2, 1), 15);
    // The integrator's 3 is not folded in: cylinder 1's fuel of 0 takes only the trim's 5.
    EXPECT_EQ(fuel[d][1]->GetValue(2, 1), 5);
  }
  ASSERT_EQ(at.ClearAllTrims(m, 1), 0);
  for (std::size_t d = 0; d < 2; ++d) {
    EXPECT_FALSE(trims[d]->HasNonZeroValue());
    EXPECT_FALSE(integrators[d]->HasNonZeroValue());
  }
  // A position that no device map holds still returns 0.
  EXPECT_EQ(at.ClearAllTrims(m, 9), 0);
}

TEST_F(TrimFixture, NoTargetTableAcceptsNothing) {
  map::TKorPosition* p = m.GetPrimaryMap()->Positions.Find(1);
  // Removes the primary's Target AFR table, the first one the fixture added; the secondary keeps
  // its own.
  p->Tables.Remove(p->Tables.Get(0));
  EXPECT_EQ(at.GetTargetXKind(m, 1), -1);
  // With no target kind, accepting returns 0 and folds nothing in either device map.
  EXPECT_EQ(at.AcceptAllTrims(m, 1), 0);
  EXPECT_EQ(fuel[1][0]->GetValue(0, 0), 10);  // the secondary too
}

TEST_F(TrimFixture, AcceptAndClearASelectionInEveryDeviceMap) {
  const TKorCellRect rect{1, 0, 2, 2};
  // Given only the primary's trim, both calls also act on the secondary's cells in columns 1 and 2
  // of rows 0 and 1.
  ASSERT_EQ(at.AcceptSelectedTrims(m, *trims[0], rect), 0);
  ASSERT_EQ(at.ClearSelectedTrims(m, *trims[0], rect), 0);
  for (std::size_t d = 0; d < 2; ++d) {
    for (int x = 0; x < 4; ++x) {
      for (int y = 0; y < 3; ++y) {
        const bool inside = x >= 1 && x < 3 && y < 2;
        EXPECT_EQ(fuel[d][0]->GetValue(x, y), inside ? 15 : 10);
        EXPECT_EQ(trims[d]->GetValue(x, y), inside ? 0 : 5);
      }
    }
  }
  // An integrator selection reaches no fuel table; clearing still zeroes it.
  ASSERT_EQ(at.AcceptSelectedTrims(m, *integrators[1], rect), 0);
  // Clearing with the secondary's integrator zeroes the primary's integrator inside the rectangle
  // too, while cylinder 0's fuel keeps the 15 from the first accept.
  ASSERT_EQ(at.ClearSelectedTrims(m, *integrators[1], rect), 0);
  EXPECT_EQ(fuel[0][0]->GetValue(1, 0), 15);
  EXPECT_EQ(integrators[0]->GetValue(1, 0), 0);
  EXPECT_EQ(integrators[0]->GetValue(0, 0), 3);
}

TEST_F(TrimFixture, FuelAndTrimOfDifferentSizesAreRefused) {
  // The secondary's fuel tables move to an RPM axis of another count.
  TKorDeviceMap* secondary = m.GetSecondaryMap();
  // Five RPM values against the trim's three, so fuel and trim no longer match in size.
  map::TKorAxis* other = AddAxis(*secondary, 1, map::kAxisRPM, 5, 1000, 500, 3);
  fuel[1][0]->SetYAxis(other);
  EXPECT_EQ(at.AcceptAllTrims(m, 1), -1);
  // The primary came first and was accepted; the secondary stopped there.
  EXPECT_EQ(fuel[0][0]->GetValue(0, 0), 15);
  EXPECT_EQ(fuel[0][1]->GetValue(0, 0), 5);
  EXPECT_EQ(fuel[1][1]->GetValue(0, 0), 0);
}

TEST_F(TrimFixture, TrimTablesBuiltPerSensorFeedTheirCylinders) {
  // Built by the builder: trim tables per O2 sensor, sensor n on cylinder n.
  TKorDeviceMap* primary = m.GetPrimaryMap();
  // Sensor 0 is masked to cylinder 0 (0x01) and sensor 1 to cylinder 1 (0x02).
  primary->WidebandConfig.SetNumSensors(2);
  primary->WidebandConfig.SetCylinderMask(0, 0x01);
  primary->WidebandConfig.SetCylinderMask(1, 0x02);
  map::TKorMapBuilder builder;
  builder.AddTrimTables(*primary, map::kLayoutCylinder, map::kAxisTPS, 1);
  std::vector<TKorTableData*> sensorTrims;
  for (TKorTableData* t : primary->Positions.Find(1)->Tables.Snapshot()) {
    if (t->GetTypeLetter() == map::kTableTrim) sensorTrims.push_back(t);
  }
  // After the builder runs, exactly two trim tables stand at position 1.
  ASSERT_EQ(sensorTrims.size(), 2u);
  sensorTrims[0]->SetValue(0, 0, 10);
  sensorTrims[1]->SetValue(0, 0, -10);
  // Folding only the primary, each cylinder takes its own sensor's trim: (1.10 x 1.10 - 1) x 100 =
  // 21 for cylinder 0 and (1.00 x 0.90 - 1) x 100 = -10 for cylinder 1.
  ASSERT_EQ(at.AcceptDeviceMapTrims(*primary, map::kAxisTPS, 1), 0);
  EXPECT_EQ(fuel[0][0]->GetValue(0, 0), 21);  // 10 with +10 %
  EXPECT_EQ(fuel[0][1]->GetValue(0, 0), -10);  // 0 with -10 %
}

}  // namespace
