/*
 * Checks the import of old files, built by the fixture's MakeOvm, into a TKorMap through
 * TKorMapImport over a memory stream. The tests pin which file tables become tables and headers,
 * and in which device map. This depends on the per-cylinder flag and on the cylinder and ignition
 * counts, and only the first four per-cylinder tables are kept. The throttle axis is re-gridded
 * onto a fixed ten-point axis, and one result is saved to compare against an exact version-2
 * image. A bad magic, axes that do not fit, a truncated file or a missing path all give a null
 * map.
 */
#include "map/map_import.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "map/map_stream.h"
#include "map/map_transfer_file.h"
#include "map_file_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using map::TKorMap;
using map_test::OvmTable;

// The name's last part, bike.ovm, becomes FileName; a null result means the import refused the
// file.
std::unique_ptr<TKorMap> Import(const Bytes& bytes) {
  map::TKorMemoryStream stream(bytes);
  return map::TKorMapImport().ImportFromStream(stream, "C:\\old\\bike.ovm");
}

// A table whose cells depend on the RPM index only, so re-gridding the
// throttle axis keeps them: cell = base + RPM index.
OvmTable Flat(std::uint8_t type, int base, int tpsCount = 3) {
  OvmTable t;
  t.type = type;
  t.rpm = {1000, 2000, 3000};
  for (int x = 0; x < tpsCount; ++x) {
    for (int r = 0; r < 3; ++r) t.cells.push_back(base + r);
  }
  return t;
}

std::vector<std::uint8_t> Codes(const map::TKorDeviceMap& dm) {
  std::vector<std::uint8_t> out;
  // The list follows header order, which is the order the import added the headers in.
  for (const auto* h : dm.Headers.Snapshot()) out.push_back(h->GetTableCode());
  return out;
}

const std::vector<std::int32_t> kTps{0, 50, 100};

// With the per-cylinder flag 0, two headers (208, 209) share one table built from the first file
// table; the second file table (base 30) is dropped. GetValue(4, 2) is base 10 plus RPM index 2,
// which gives 12.
TEST(MapImportTest, SharedTableWithoutPerCylinderFlag) {
  auto m = Import(map_test::MakeOvm(202, 9, 0, 2, 0, "Road", kTps, {Flat(1, 10), Flat(1, 30)}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Source, map::kSourceFile);
  EXPECT_EQ(m->FileName, "bike.ovm");
  const map::TKorDeviceMap& primary = *m->GetPrimaryMap();
  EXPECT_EQ(primary.MapID, 9u);
  EXPECT_EQ(primary.Positions.Find(1)->Name, "Road");
  EXPECT_EQ(Codes(primary), (std::vector<std::uint8_t>{208, 209}));
  ASSERT_EQ(primary.GetTableCount(), 1);
  EXPECT_EQ(primary.Headers.Get(0)->Table, primary.Headers.Get(1)->Table);
  EXPECT_EQ(primary.Headers.Get(0)->Table->GetValue(4, 2), 12.0);  // the first table's cells
}

// Six file tables give only four tables and headers. Table i at RPM index 1 holds 10i + 1.
TEST(MapImportTest, PerCylinderTablesUpToFour) {
  std::vector<OvmTable> tables;
  for (int i = 0; i < 6; ++i) tables.push_back(Flat(1, 10 * i));
  auto m = Import(map_test::MakeOvm(202, 9, 1, 6, 0, "Six", kTps, tables));
  ASSERT_NE(m, nullptr);
  const map::TKorDeviceMap& primary = *m->GetPrimaryMap();
  EXPECT_EQ(Codes(primary), (std::vector<std::uint8_t>{208, 209, 210, 211}));
  ASSERT_EQ(primary.GetTableCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(primary.Headers.Get(i)->Table->GetValue(0, 1), 10.0 * i + 1);
}

// Four cylinders move the two ignition tables to the ignition map, on one shared pair of axes with
// the throttle axis re-gridded to 10 points. The second ignition table is 25 + 2 = 27 at RPM index
// 2 for every throttle point.
TEST(MapImportTest, IgnitionTablesOfFourCylindersGoToTheIgnitionModule) {
  std::vector<OvmTable> tables;
  for (int i = 0; i < 4; ++i) tables.push_back(Flat(1, 10 * i));
  tables.push_back(Flat(2, -20));
  tables.push_back(Flat(2, 25));
  auto m = Import(map_test::MakeOvm(202, 9, 1, 4, 2, "V4", kTps, tables));
  ASSERT_NE(m, nullptr);
  const map::TKorLayoutBlock& layout = m->GetPrimaryMap()->LayoutBlock;
  EXPECT_EQ(layout.Bytes, (std::array<std::uint8_t, 11>{4, 4, 6, 0, 1, 2, 3, 1, 1, 1, 1}));
  const map::TKorDeviceMap& ignition = *m->GetIgnitionMap();
  EXPECT_EQ(ignition.LayoutBlock.Bytes, (std::array<std::uint8_t, 11>{2, 2, 6, 0, 1, 0, 0, 2, 2, 0, 0}));
  EXPECT_EQ(Codes(ignition), (std::vector<std::uint8_t>{212, 213}));
  ASSERT_EQ(ignition.GetTableCount(), 2);
  ASSERT_EQ(ignition.Axes.Count(), 2);
  const map::TKorTableData* second = ignition.Headers.Get(1)->Table;
  EXPECT_EQ(second->GetXAxis(), ignition.Axes.Get(0));
  EXPECT_EQ(second->GetXCount(), 10);
  for (int x = 0; x < 10; ++x) EXPECT_EQ(second->GetValue(x, 2), 27.0);
  EXPECT_EQ(ignition.Headers.Get(0)->Table->GetValue(9, 0), -20.0);
  EXPECT_EQ(m->GetPrimaryMap()->GetTableCount(), 4);
}

// With two cylinders the interleaved fuel and ignition tables stay in the primary map as codes
// 208, 209, 212, 213. Header 3 gets the last file table, whose base is 4.
TEST(MapImportTest, FewCylindersKeepIgnitionInThePrimary) {
  auto m = Import(map_test::MakeOvm(202, 9, 1, 2, 2, "Twin", kTps,
                                    {Flat(1, 1), Flat(2, 2), Flat(1, 3), Flat(2, 4)}));
  ASSERT_NE(m, nullptr);
  const map::TKorDeviceMap& primary = *m->GetPrimaryMap();
  EXPECT_EQ(primary.LayoutBlock.Bytes, (std::array<std::uint8_t, 11>{4, 2, 6, 0, 1, 0, 1, 1, 1, 2, 2}));
  EXPECT_EQ(Codes(primary), (std::vector<std::uint8_t>{208, 209, 212, 213}));
  EXPECT_EQ(primary.GetTableCount(), 4);
  EXPECT_EQ(primary.Headers.Get(3)->Table->GetValue(0, 0), 4.0);
  EXPECT_TRUE(m->GetIgnitionMap()->IsEmpty());
}

// A small file imports into the expected tables and saves as the expected
// version-2 file.
TEST(MapImportTest, ThrottleAxisIsReGriddedAndTheMapSavesAsVersion2) {
  OvmTable fuel;
  fuel.type = 1;
  fuel.rpm = {1000, 2000};
  // With two RPM points, row 0 runs 10, 30, 50 over throttle 0, 50, 100, which is 10 + 0.4 t.
  fuel.cells = {10, 20, 30, 40, 50, 60};  // throttle-major: (t, r) at t x 2 + r
  auto m = Import(map_test::MakeOvm(202, 77, 0, 1, 0, "Old", kTps, {fuel}));
  ASSERT_NE(m, nullptr);

  map_test::FileModule expected;
  expected.mapId = 77;
  expected.layout = {1, 1, 6, 0, 0, 0, 0, 1, 0, 0, 0};
  expected.headers = {{0xC1, 64, 63, 208, 0, 1, 0}};
  expected.axes = {{197, {0, 20, 50, 100, 150, 200, 400, 600, 800, 1000}}, {28, {1000, 2000}}};
  // Each RPM row is linear along the throttle: 10 + 0.4 t and 20 + 0.4 t,
  // stored whole (fuel cells hold percent + 100).
  const int row0[] = {10, 10, 12, 14, 16, 18, 26, 34, 42, 50};
  const int row1[] = {20, 20, 22, 24, 26, 28, 36, 44, 52, 60};
  std::vector<std::uint8_t> cells;
  for (int v : row0) cells.push_back(static_cast<std::uint8_t>(100 + v));
  for (int v : row1) cells.push_back(static_cast<std::uint8_t>(100 + v));
  expected.tables = {cells};
  expected.name = "Old";

  map::TKorMemoryStream saved;
  ASSERT_EQ(map::TKorMapTransferFile(*m).SaveToStream(saved), 0);
  EXPECT_EQ(saved.Bytes(), map_test::MakeVersion2(expected));
}

// Each case gives null: a magic of 203, no throttle points, 97 throttle or RPM points, or a second
// table whose RPM count differs from the first table's.
TEST(MapImportTest, FilesThatDoNotFitYieldNoMap) {
  OvmTable longRpm = Flat(1, 0);
  longRpm.rpm.assign(97, 1000);
  longRpm.cells.assign(97 * 3, 0);
  OvmTable otherRpm = Flat(1, 0);
  otherRpm.rpm = {1000, 2000};
  otherRpm.cells.assign(6, 0);
  struct Case {
    const char* what;
    Bytes file;
  };
  const std::vector<Case> cases = {
      {"magic", map_test::MakeOvm(203, 9, 0, 1, 0, "x", kTps, {Flat(1, 0)})},
      {"no throttle breakpoint", map_test::MakeOvm(202, 9, 0, 1, 0, "x", {}, {})},
      {"97 throttle breakpoints",
       map_test::MakeOvm(202, 9, 0, 1, 0, "x", std::vector<std::int32_t>(97, 0), {Flat(1, 0, 97)})},
      {"97 RPM breakpoints", map_test::MakeOvm(202, 9, 0, 1, 0, "x", kTps, {longRpm})},
      {"RPM count of the first table differs", map_test::MakeOvm(202, 9, 0, 2, 0, "x", kTps, {Flat(1, 0), otherRpm})},
  };
  for (const Case& c : cases) EXPECT_EQ(Import(c.file), nullptr) << c.what;

  const Bytes good = map_test::MakeOvm(202, 9, 1, 2, 2, "Twin", kTps, {Flat(1, 1), Flat(2, 2), Flat(1, 3)});
  ASSERT_NE(Import(good), nullptr);
  // Every proper prefix of a file that imports must give null.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_EQ(Import(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))), nullptr) << n;
  }
  EXPECT_EQ(map::TKorMapImport().Import("/nonexistent/old.ovm"), nullptr);
}

}  // namespace
