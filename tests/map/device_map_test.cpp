/*
 * Exercises the device map: deep copies that rebuild the links between headers, tables and axes,
 * copying one position under another number, renumbering, table layouts, RPM respacing and memory
 * usage. It also covers the position list, the whole map with its four device maps, file name
 * handling and the map lock. TwoCylinderMap builds the shared starting point. Each test makes its
 * own instance, so changes never leak between tests.
 */
#include "map/device_map.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "map/map.h"
#include "map_fixture.h"

namespace {

using map::TKorAxis;
using map::TKorDeviceMap;
using map::TKorMap;
using map::TKorTableData;
using map_test::AddAxis;
using map_test::AddHeader;
using map_test::AddTable;

// Position numbers in list order, taken from a snapshot of the list.
std::vector<std::uint32_t> Numbers(const map::TKorPositionList& positions) {
  std::vector<std::uint32_t> out;
  for (const auto* p : positions.Snapshot()) out.push_back(p->Number);
  return out;
}

// A two-cylinder primary map: position 1 with RPM and TPS axes, one fuel
// table shared by the headers of outputs 0 and 1, and an ignition table.
struct TwoCylinderMap {
  // The RPM axis runs from 500 to 500 + 19 × 500 = 10000, and the TPS axis from 0 in steps of 10.
  // The values 12 and -5 placed in the two tables let copies be checked cell by cell.
  TwoCylinderMap() {
    dm.ModuleType = map::kModulePrimary;
    dm.MapID = 4711;
    map_test::SetLayout(dm, 2, 6);
    dm.WidebandConfig.SetNumSensors(1);
    rpm = AddAxis(dm, 1, map::kAxisRPM, 20, 500, 500, 0x6100);
    tps = AddAxis(dm, 1, map::kAxisTPS, 10, 0, 10, 0x6200);
    fuel = AddTable(dm, 1, map::kTableFuel, rpm, tps, 0x0000);
    ignition = AddTable(dm, 1, map::kTableIgnition, rpm, tps, 0x0400);
    fuel->SetValue(3, 4, 12);
    ignition->SetValue(9, 19, -5);
    dm.Positions.Find(1)->Name = "Street";
    dm.Positions.Find(1)->Mode = map::kPositionModeBasic;
    // Both fuel headers point at one table with gear mask 0x3F, so that table is shared.
    fuelHeaders[0] = AddHeader(dm, fuel, map::kCodeFuel, 0x3F);
    fuelHeaders[1] = AddHeader(dm, fuel, map::kCodeFuel + 1, 0x3F);
    AddHeader(dm, ignition, map::kCodeIgnition + 2, 0x3F);
  }

  TKorDeviceMap dm;
  TKorAxis* rpm;
  TKorAxis* tps;
  TKorTableData* fuel;
  TKorTableData* ignition;
  map::TKorHeader* fuelHeaders[2];
};

TEST(DeviceMapCopyTest, SharedTableIsCopiedOnceWithTheUnionOfFlags) {
  TwoCylinderMap source;
  // Make the flags of the two headers differ so the union shows.
  source.fuel->SetCylinderFlag(1, 0);
  auto copy = TKorDeviceMap::CreateCopy(source.dm);

  EXPECT_EQ(copy->ModuleType, map::kModulePrimary);
  EXPECT_EQ(copy->MapID, 4711u);
  EXPECT_EQ(copy->LayoutBlock, source.dm.LayoutBlock);
  EXPECT_EQ(copy->WidebandConfig, source.dm.WidebandConfig);
  ASSERT_EQ(copy->Headers.Count(), 3);
  ASSERT_EQ(copy->Axes.Count(), 2);
  ASSERT_EQ(copy->GetTableCount(), 2);

  map::TKorHeader* h0 = copy->Headers.Get(0);
  map::TKorHeader* h1 = copy->Headers.Get(1);
  ASSERT_NE(h0->Table, nullptr);
  EXPECT_EQ(h0->Table, h1->Table);
  EXPECT_NE(h0->Table, source.fuel);
  EXPECT_EQ(map_test::Flags(*h0->Table, true), (std::vector<std::uint8_t>{1, 1, 0, 0}));
  // The copy keeps the source's axis order: TPS, added second, is the X axis, and RPM the Y axis.
  EXPECT_EQ(h0->XAxis, copy->Axes.Get(1));
  EXPECT_EQ(h0->YAxis, copy->Axes.Get(0));
  EXPECT_EQ(h0->Table->GetXAxis(), copy->Axes.Get(1));
  // The copied table points at the copy's own layout block, not the source's.
  EXPECT_EQ(h0->Table->GetLayoutBlock(), &copy->LayoutBlock);
  EXPECT_EQ(h0->Table->GetValue(3, 4), 12);
  EXPECT_EQ(copy->Headers.Get(2)->Table->GetValue(9, 19), -5);

  const map::TKorPosition* position = copy->Positions.Find(1);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->Name, "Street");
  EXPECT_EQ(position->Mode, map::kPositionModeBasic);

  // The copy is independent of its source.
  h0->Table->SetValue(3, 4, 40);
  EXPECT_EQ(source.fuel->GetValue(3, 4), 12);
}

// Headers find their tables by object. Two tables that share an address still come out as two
// copies, each with its own type and values.
TEST(DeviceMapCopyTest, CopiesTablesByObjectNotByAddress) {
  TwoCylinderMap source;
  // Two different tables that carry the same address and position (as
  // built tables may before they are renumbered).
  source.ignition->Address = source.fuel->Address;
  auto copy = TKorDeviceMap::CreateCopy(source.dm);
  ASSERT_EQ(copy->GetTableCount(), 2);
  EXPECT_EQ(copy->Headers.Get(2)->Table->GetTypeLetter(), map::kTableIgnition);
  EXPECT_EQ(copy->Headers.Get(2)->Table->GetValue(9, 19), -5);
}

// Only what a header reaches is copied. Position 2, which has only a name, is dropped, the trim
// table without a header is left out, and a link to an axis outside the source's list becomes
// null.
TEST(DeviceMapCopyTest, CarriesOnlyWhatTheHeadersReach) {
  TwoCylinderMap source;
  source.dm.Positions.GetOrCreate(2)->Name = "Notes only";
  AddTable(source.dm, 1, map::kTableTrim, source.rpm, source.tps);  // no header
  TKorAxis* foreign = map_test::MakeAxis(map::kAxisTPS, 10).release();
  // Owns the foreign axis so it is freed at the end of the test; the device map never takes it.
  std::unique_ptr<TKorAxis> foreignOwner(foreign);
  source.fuelHeaders[1]->XAxis = foreign;  // an axis of no device map

  auto copy = TKorDeviceMap::CreateCopy(source.dm);
  EXPECT_EQ(Numbers(copy->Positions), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(copy->GetTableCount(), 2);
  EXPECT_EQ(copy->Headers.Get(1)->XAxis, nullptr);
}

// Assign replaces the target's content: the 3-value RPM axis is gone, leaving the two source axes.
// The device map and its tables take the module type passed in, not the source's.
TEST(DeviceMapCopyTest, AssignTakesTheGivenModuleType) {
  TwoCylinderMap source;
  TKorDeviceMap secondary;
  secondary.ModuleType = map::kModuleSecondary;
  AddAxis(secondary, 1, map::kAxisRPM, 3);
  secondary.Assign(source.dm, map::kModuleSecondary);
  EXPECT_EQ(secondary.ModuleType, map::kModuleSecondary);
  EXPECT_EQ(secondary.MapID, 4711u);
  EXPECT_EQ(secondary.Axes.Count(), 2);
  TKorTableData* fuel = secondary.Positions.Find(1)->Tables.Get(0);
  EXPECT_EQ(fuel->ModuleType, map::kModuleSecondary);
  EXPECT_TRUE(fuel->GetTableID().IsEqual(source.fuel->GetTableID(), false));

  // Assigning a map to itself keeps both tables.
  secondary.Assign(secondary, map::kModuleSecondary);  // itself: nothing lost
  EXPECT_EQ(secondary.GetTableCount(), 2);
}

// Each copy step returns 0 on success and renumbers position 1 of the source as position 3. The
// headers are linked to axes that are already in the target.
TEST(DeviceMapCopyTest, CopyPositionUnderANewNumber) {
  TwoCylinderMap source;
  TKorDeviceMap target;
  map_test::SetLayout(target, 2, 6);
  ASSERT_EQ(target.CopyPositionAxes(source.dm, 3, 1), 0);
  // A second call for a position already present adds nothing; the target still has two axes.
  ASSERT_EQ(target.CopyPositionAxes(source.dm, 3, 1), 0);  // present already: not again
  ASSERT_EQ(target.Axes.Count(), 2);
  EXPECT_EQ(target.Axes.Get(0)->Position, 3u);
  ASSERT_EQ(target.CopyPositionHeaders(source.dm, 3, 1), 0);
  ASSERT_EQ(target.CopyPositionName(source.dm, 3, 1), 0);

  ASSERT_EQ(target.Headers.Count(), 3);
  const map::TKorHeader* h = target.Headers.Get(0);
  EXPECT_EQ(h->Position, 3u);
  // The record's position byte is rewritten as well; 0xC3 reads back as position 3.
  EXPECT_EQ(h->GetRecord().GetPositionByte(), 0xC3);
  EXPECT_EQ(h->Table, target.Headers.Get(1)->Table);
  EXPECT_EQ(h->Table->Position, 3u);
  EXPECT_EQ(h->XAxis, target.Axes.Get(1));
  EXPECT_EQ(h->Table->GetValue(3, 4), 12);
  EXPECT_EQ(target.GetTableCount(), 2);
  EXPECT_EQ(target.Positions.Find(3)->Name, "Street");
  EXPECT_TRUE(target.HasTable(3, map::kTableIgnition, map::kAxisRPM, map::kAxisTPS));
}

// RenumberObjects hands out addresses in one sequence: headers 0 to 2, then axes 3 and 4, then
// tables 5 and 6. Links held as pointers are unaffected.
TEST(DeviceMapTest, RenumberGivesHeadersAxesThenTablesOrdinals) {
  TwoCylinderMap m;
  m.dm.RenumberObjects();
  EXPECT_EQ(m.fuelHeaders[0]->Address, 0u);
  EXPECT_EQ(m.dm.Headers.Get(2)->Address, 2u);
  EXPECT_EQ(m.rpm->Address, 3u);
  EXPECT_EQ(m.tps->Address, 4u);
  EXPECT_EQ(m.fuel->Address, 5u);
  EXPECT_EQ(m.ignition->Address, 6u);
  EXPECT_EQ(m.fuelHeaders[1]->Table, m.fuel);
  // FindTableByAddress needs the position to match as well as the address.
  EXPECT_EQ(m.dm.FindTableByAddress(6, 1), m.ignition);
  EXPECT_EQ(m.dm.FindTableByAddress(6, 2), nullptr);
}

// One fuel table on RPM by TPS at position 1 gives the basic layout. Another position or axis kind
// gives none. A second fuel table on the same axes, reached by another output's header, gives
// kLayoutCylinderGear.
TEST(DeviceMapTest, LayoutsAndOutputs) {
  TwoCylinderMap m;
  EXPECT_EQ(m.dm.GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS), map::kLayoutBasic);
  EXPECT_EQ(m.dm.GetTableLayout(2, map::kTableFuel, map::kAxisRPM, map::kAxisTPS), map::kLayoutNone);
  EXPECT_EQ(m.dm.GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisPressure), map::kLayoutNone);
  TKorTableData* second = AddTable(m.dm, 1, map::kTableFuel, m.rpm, m.tps);
  AddHeader(m.dm, second, map::kCodeFuel + 1, 0x01);
  EXPECT_EQ(m.dm.GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS), map::kLayoutCylinderGear);
  // The fuel table holds a non-zero 12; no trim table exists.
  EXPECT_TRUE(m.dm.HasNonZeroTable(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS));
  EXPECT_FALSE(m.dm.HasNonZeroTable(1, map::kTableTrim, map::kAxisRPM, map::kAxisTPS));
  EXPECT_FALSE(m.dm.HasIgnitionOutputs());
  // Marking channel 3 as an ignition output is enough to make HasIgnitionOutputs true.
  m.dm.LayoutBlock.SetChannelType(3, map::kOutputIgnition);
  EXPECT_TRUE(m.dm.HasIgnitionOutputs());
  EXPECT_EQ(m.dm.GetModuleName(), "Primary Module");
}

std::vector<double> Values(const TKorAxis& axis) {
  std::vector<double> out;
  for (int i = 0; i < axis.GetCount(); ++i) out.push_back(axis.GetValue(i));
  return out;
}

// SetRPMStep respaces the position's RPM axis from its first value, 500, keeping every value up to
// the old last value, 10000. For step 1000 that is floor(9500 / 1000) + 1 = 10 values, ending at
// 9500. Step 98 would need 97 values, more than the 96 an axis holds, so nothing changes. The
// current step, zero or a negative step also change nothing.
TEST(RpmStepTest, RespacesTheAxisOfThePositionAndRegridsItsTables) {
  const struct {
    std::int32_t step;
    int count;
    double last;
  } cases[] = {
      {250, 39, 10000},
      {1000, 10, 9500},
      {3000, 4, 9500},
      {9500, 2, 10000},
      {98, 20, 10000},   // would need 97 values: unchanged
      {500, 20, 10000},  // the current step: unchanged
      {0, 20, 10000},
      {-250, 20, 10000},
  };
  for (const auto& c : cases) {
    TwoCylinderMap m;
    // Position 2 with its own RPM axis and table.
    TKorAxis* rpm2 = AddAxis(m.dm, 2, map::kAxisRPM, 20, 500, 500, 0x7000);
    TKorTableData* other = AddTable(m.dm, 2, map::kTableFuel, rpm2, m.tps);
    other->SetValue(0, 0, 33);
    // Every case that respaces ends with a count other than 20.
    const bool changes = c.count != 20;

    m.dm.SetRPMStep(1, c.step);
    ASSERT_EQ(m.rpm->GetCount(), c.count) << "step " << c.step;
    EXPECT_EQ(m.rpm->GetValue(0), 500);
    EXPECT_EQ(m.rpm->GetValue(c.count - 1), c.last);
    if (changes) {
      EXPECT_EQ(m.rpm->GetValue(1), 500 + c.step);
    }
    // After respacing, GetRPMStep returns the new step; otherwise the original 500.
    EXPECT_EQ(m.dm.GetRPMStep(1), changes ? c.step : 500);
    // Tables on the respaced axis are re-gridded to the new count, 10 TPS values by count, and
    // lose their values. Position 2's axis and table are untouched.
    EXPECT_EQ(m.fuel->GetYCount(), c.count);
    EXPECT_EQ(m.fuel->GetCellCount(), 10 * c.count);
    EXPECT_EQ(m.fuel->HasNonZeroValue(), !changes) << "re-gridded tables hold zeros";
    EXPECT_EQ(Values(*rpm2).size(), 20u);
    EXPECT_EQ(other->GetValue(0, 0), 33);
  }
}

// GetRPMStep returns 0 without an RPM axis at the position, or when that axis has one value, and
// SetRPMStep then changes nothing.
TEST(RpmStepTest, AxesWithoutASpacingAreLeftAlone) {
  TwoCylinderMap m;
  EXPECT_EQ(m.dm.GetRPMStep(7), 0);
  m.dm.SetRPMStep(7, 250);  // no RPM axis at that position
  m.rpm->SetCount(1);
  EXPECT_EQ(m.dm.GetRPMStep(1), 0);
  m.dm.SetRPMStep(1, 250);
  EXPECT_EQ(m.rpm->GetCount(), 1);
  EXPECT_TRUE(m.fuel->HasNonZeroValue());

  // A descending axis has no count to give.
  m.rpm->SetCount(3);
  m.rpm->SetValue(0, 3000);
  m.rpm->SetValue(1, 2000);
  m.rpm->SetValue(2, 1000);
  m.dm.SetRPMStep(1, 250);
  EXPECT_EQ(Values(*m.rpm), (std::vector<double>{3000, 2000, 1000}));
}

// Usage is a percentage of an area size, 0 for an empty map. Table bytes reach exactly 100 at
// 24574.
TEST(UsageTest, MeasuresReachExactlyOneHundredAtTheAreaSizes) {
  TKorDeviceMap dm;
  EXPECT_EQ(dm.GetTableMemoryUsage(), 0);
  EXPECT_EQ(dm.GetHeaderMemoryUsage(), 0);
  // 96 x 96 x 2 + 37 x 83 x 2 = 24574 bytes of O2 offset tables.
  TKorAxis* y96 = AddAxis(dm, 1, map::kAxisRPM, 96);
  TKorAxis* x96 = AddAxis(dm, 1, map::kAxisTPS, 96);
  TKorAxis* y37 = AddAxis(dm, 1, map::kAxisRPM, 37);
  TKorAxis* x83 = AddAxis(dm, 1, map::kAxisTPS, 83);
  AddTable(dm, 1, map::kTableO2Offset, y96, x96);
  TKorTableData* last = AddTable(dm, 1, map::kTableO2Offset, y37, x83);
  EXPECT_EQ(dm.GetTableBytes(), 24574);
  EXPECT_EQ(dm.GetTableMemoryUsage(), 100.0);
  // Changing the type alone lowers usage, so the bytes counted per cell depend on the table type.
  last->SetTypeLetter(map::kTableIgnition);
  EXPECT_LT(dm.GetTableMemoryUsage(), 100.0);

  // Directory: 16 per header plus 4 + value bytes per axis = 2046 bytes.
  // Axes so far: 4 x 4 + 2 x (96 + 96 + 37 + 83) = 640.
  for (int i = 0; i < 7; ++i) AddAxis(dm, 2, map::kAxisRPM, 96);  // 7 x 196 = 1372
  AddAxis(dm, 2, map::kAxisPressure, 1);                            // 6
  dm.Headers.Add(std::make_unique<map::TKorHeader>());              // 16
  AddAxis(dm, 2, map::kAxisTPS, 2);                                  // 8, total 2042
  EXPECT_LT(dm.GetHeaderMemoryUsage(), 100.0);
  // An axis of unknown kind adds only its 4-byte prefix, since its capacity is 0, bringing the
  // total to 2046.
  AddAxis(dm, 2, 42, 200);                                           // no values: 4
  EXPECT_EQ(dm.GetHeaderMemoryUsage(), 100.0);
  // A damaged count is measured within the capacity.
  dm.Axes.Get(0)->SetCount(255);
  EXPECT_EQ(dm.GetHeaderMemoryUsage(), 100.0);
}

// Sort orders by decimal text, so 10 comes before 2. GetOrCreate on an existing number adds
// nothing.
TEST(PositionTest, SortComparesNumbersAsText) {
  map::TKorPositionList positions;
  for (std::uint32_t n : {2u, 10u, 1u, 21u, 3u}) positions.GetOrCreate(n);
  positions.GetOrCreate(10);  // already there
  positions.Sort();
  EXPECT_EQ(Numbers(positions), (std::vector<std::uint32_t>{1, 10, 2, 21, 3}));
  EXPECT_EQ(positions.Find(21)->GetCaption(), "Map Position 21");
  EXPECT_EQ(positions.Find(4), nullptr);
}

// A new map holds device maps of module types 1, 2, 3 and 6. GetOrCreateDeviceMap returns an
// existing map without adding one.
TEST(MapTest, NewMapHasFourEmptyDeviceMaps) {
  TKorMap m;
  ASSERT_EQ(m.DeviceMaps.Count(), 4);
  const std::uint8_t types[] = {1, 2, 3, 6};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m.DeviceMaps.Get(i)->ModuleType, types[i]);
  EXPECT_EQ(m.GetQuenMap()->ModuleType, 6);
  EXPECT_EQ(m.Source, map::kSourceNone);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetUsedDeviceMapCount(), 0);
  EXPECT_EQ(m.GetTableMemoryUsage(), 0);
  EXPECT_EQ(m.GetOrCreateDeviceMap(3), m.GetIgnitionMap());
  EXPECT_EQ(m.DeviceMaps.Count(), 4);
}

TEST(MapTest, CopyFindAndClear) {
  TwoCylinderMap primary;
  TKorMap m;
  m.GetPrimaryMap()->Assign(primary.dm, map::kModulePrimary);
  TKorDeviceMap& secondary = *m.GetSecondaryMap();
  TKorTableData* trim = AddTable(secondary, 1, map::kTableTrim, AddAxis(secondary, 1, map::kAxisRPM, 2),
                                 AddAxis(secondary, 1, map::kAxisTPS, 2));
  AddHeader(secondary, trim, map::kCodeTrim, 0x3F);
  m.Source = map::kSourceNetwork;
  m.SetFileName("C:\\Maps\\street\\base.zvm");

  // A copy for a module type already present returns that map and adds none.
  TKorDeviceMap* existing = m.AddDeviceMapCopy(primary.dm);
  EXPECT_EQ(existing, m.GetPrimaryMap());
  EXPECT_EQ(m.DeviceMaps.Count(), 4);

  auto copy = TKorMap::CreateCopy(m);
  EXPECT_EQ(copy->Source, map::kSourceNetwork);
  EXPECT_EQ(copy->FileName, "base.zvm");
  EXPECT_EQ(copy->GetUsedDeviceMapCount(), 2);
  EXPECT_TRUE(copy->HasSecondaryTrimTable(1));
  EXPECT_FALSE(copy->HasSecondaryTrimTable(2));
  EXPECT_TRUE(copy->HasTable(1, map::kTableIgnition, map::kAxisRPM, map::kAxisTPS));
  EXPECT_FALSE(copy->HasTable(1, map::kTableIgnition, map::kAxisRPM, map::kAxisPressure));

  // FindTable looks a table up by module type, position and table ID. A module type holding no
  // such table, or an unknown one, gives null.
  TKorTableData* found = copy->FindTable(map::kModulePrimary, 1, primary.fuel->GetTableID());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->GetValue(3, 4), 12);
  EXPECT_EQ(copy->GetTableModuleType(found), map::kModulePrimary);
  // A table belonging to another map gives module type 0.
  EXPECT_EQ(m.GetTableModuleType(found), 0);
  EXPECT_EQ(copy->FindTable(map::kModuleIgnition, 1, primary.fuel->GetTableID()), nullptr);
  EXPECT_EQ(copy->FindTable(9, 1, primary.fuel->GetTableID()), nullptr);
  EXPECT_GT(copy->GetTableMemoryUsage(), 0);

  TKorMap assigned(*copy);
  EXPECT_EQ(assigned.GetPrimaryMap()->GetTableCount(), 2);

  // Clear empties the contents and resets Source and the layout block. It keeps the file name and
  // each device map's module type and MapID.
  copy->Clear();
  EXPECT_TRUE(copy->IsEmpty());
  EXPECT_EQ(copy->Source, map::kSourceNone);
  EXPECT_EQ(copy->FileName, "base.zvm");
  EXPECT_EQ(copy->GetPrimaryMap()->ModuleType, map::kModulePrimary);
  EXPECT_EQ(copy->GetPrimaryMap()->MapID, 4711u);
  EXPECT_EQ(copy->GetPrimaryMap()->LayoutBlock, map::TKorLayoutBlock{});
  EXPECT_FALSE(m.IsEmpty());
}

// Backslash, slash and colon all count as separators; a path ending in one leaves an empty name.
TEST(MapTest, FileNameKeepsThePartAfterTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Maps\\a.zvm", "a.zvm"}, {"/home/u/maps/b.bxm", "b.bxm"}, {"D:c.vtm", "c.vtm"},
      {"plain.zvm", "plain.zvm"},   {"C:\\Maps\\", ""},
  };
  TKorMap m;
  for (const auto& [path, name] : cases) {
    m.SetFileName(path);
    EXPECT_EQ(m.FileName, name) << path;
  }
}

// Another thread is held off while the lock is held (twice, re-entrantly),
// and gets in once it is released: the other thread announces that it is
// about to take the lock, and the owner checks, while still holding it, that
// the other has not got past it.
TEST(MapLockTest, HoldingTheMapLockKeepsOtherThreadsOut) {
  TKorMap m;
  std::atomic<bool> trying{false};
  std::atomic<bool> got_in{false};
  m.Lock();
  m.Lock();  // re-entrant for the owning thread
  EXPECT_TRUE(m.IsEmpty());
  // IsEmpty takes the map lock, so the other thread blocks until the owner has called Unlock
  // twice.
  std::thread other([&] {
    trying = true;
    (void)m.IsEmpty();  // waits for the lock
    got_in = true;
  });
  while (!trying.load()) std::this_thread::yield();
  // However long the other thread has had, it is still outside.
  for (int i = 0; i < 100; ++i) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got_in.load());
  m.Unlock();
  // One Unlock of two leaves the lock held.
  EXPECT_FALSE(got_in.load());  // still held once
  m.Unlock();
  // got_in is set only after the other thread has taken the lock, so it is checked after the join.
  other.join();
  EXPECT_TRUE(got_in.load());
}

}  // namespace
