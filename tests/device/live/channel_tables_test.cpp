/*
 * Checks the channel tables that the live-data sets are built from. For the fuel base table, the
 * fuel module, the controller and the single and dual wideband modules it checks the size, the
 * count of each row kind, that ids and names are unique, and that every source appears earlier in
 * the table. It also checks chosen rows and orders. A System record assembled by Record feeds the
 * table functions that take one, since some derived rows take their sources from whichever outputs
 * the record marks as fuel or ignition. The last test compares the fuel and controller tables with
 * the simulator's own list of device channels.
 */
#include "device/live/channel_tables.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim_channels.h"

namespace {

using device::TChannelRow;
using device::TChannelRowKind;

// Tallies rows by kind; the defaulted == lets one EXPECT_EQ compare all three counts and print
// them on mismatch.
struct Counts {
  int device = 0, derived = 0, flag = 0;
  bool operator==(const Counts&) const = default;
};

// Each row adds to at most one field, so the counts sum to the table size only when every row is
// one of the three kinds.
Counts Count(const std::vector<TChannelRow>& rows) {
  Counts c;
  for (const auto& r : rows) {
    if (r.kind == TChannelRowKind::kDevice) ++c.device;
    if (r.kind == TChannelRowKind::kDerived) ++c.derived;
    if (r.kind == TChannelRowKind::kFlag) ++c.flag;
  }
  return c;
}

// Linear scan returning the first row with the id, or nullptr; the pointer points into rows and is
// valid only while that vector lives.
const TChannelRow* Row(const std::vector<TChannelRow>& rows, std::uint32_t id) {
  for (const auto& r : rows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Copies the ids of rows [from, from + n), stopping at rows.size(); a short table gives a shorter
// vector and fails the comparison instead of reading past the end, e.g. from 140 with n 4 on 144
// rows reads indices 140 to 143.
std::vector<std::uint32_t> Ids(const std::vector<TChannelRow>& rows, std::size_t from, std::size_t n) {
  std::vector<std::uint32_t> ids;
  for (std::size_t i = from; i < from + n && i < rows.size(); ++i) ids.push_back(rows[i].id);
  return ids;
}

// A System record with the output count and the functions of outputs 0-3.
std::array<std::uint8_t, device::kSystemRecordBuffer> Record(std::uint8_t outputs, std::array<std::uint8_t, 4> types) {
  // Value-initialised, so every byte except the output count (byte 4) and the four output
  // functions (bytes 11 to 14) is zero.
  std::array<std::uint8_t, device::kSystemRecordBuffer> r{};
  r[4] = outputs;
  for (int i = 0; i < 4; ++i) r[11 + i] = types[i];
  return r;
}

TEST(ChannelTablesTest, SizesAndKindsOfEveryTable) {
  const auto none = Record(0, {0, 0, 0, 0});
  struct Case {
    const char* name;
    std::vector<TChannelRow> rows;
    std::size_t size;
    Counts counts;
  };
  // Each case's counts add up to its size, e.g. 86 + 22 + 36 = 144 for the base table, so no row
  // has any other kind.
  const Case cases[] = {
      {"base", device::Kor5BaseTable(none.data()), 144, {86, 22, 36}},
      {"fuel", device::Kor5Table(none.data()), 206, {132, 22, 52}},
      {"controller", device::QuenTable(none.data()), 167, {105, 22, 40}},
      {"wideband", device::Oxa2Table(), 15, {4, 5, 6}},
      {"dual wideband", device::DualOxa2Table(), 20, {4, 4, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rows.size(), c.size);
    EXPECT_EQ(Count(c.rows), c.counts);
    // seen grows in table order, so the source checks below pass only if a source row comes before
    // the row that uses it.
    std::set<std::uint32_t> seen;
    std::set<std::string> names;
    for (const auto& r : c.rows) {
      EXPECT_TRUE(seen.insert(r.id).second) << "id " << r.id << " twice";
      EXPECT_TRUE(names.insert(r.name).second) << "name " << r.name << " twice";
      // Sources are channels added before.
      if (r.source_a != 0) {
        // A derived or flag row may not name itself as its first source, and 0 means no source.
        EXPECT_TRUE(seen.count(r.source_a) && r.source_a != r.id) << "source of " << r.id;
      }
      if (r.source_b != 0) {
        EXPECT_TRUE(seen.count(r.source_b)) << "source of " << r.id;
      }
      // Flag rows are not read from the device (raw_type -1), pick bit 0 to 7 of their source,
      // range 0 to 1 and always have a source.
      if (r.kind == TChannelRowKind::kFlag) {
        EXPECT_EQ(r.raw_type, -1);
        EXPECT_LE(r.bit, 7u);
        EXPECT_EQ(r.maximum, 1);
        EXPECT_NE(r.source_a, 0u);
      }
    }
  }
}

// Device ids stay below 256, derived ids lie in 256 to 279 and flag ids in 280 to 335, so the kind
// of a fuel-module or controller row can be told from its id.
TEST(ChannelTablesTest, FuelModuleIdRangesFitTheOneByteRequest) {
  const auto none = Record(0, {0, 0, 0, 0});
  for (const auto& rows : {device::Kor5Table(none.data()), device::QuenTable(none.data())}) {
    for (const auto& r : rows) {
      switch (r.kind) {
        case TChannelRowKind::kDevice:
          EXPECT_LT(r.id, 256u) << r.name;
          EXPECT_GE(r.raw_type, 0);
          // Raw types 0 to 5 are the integer types of one to four bytes, as RawTypeSize shows, so
          // no device channel is wider than 4 bytes.
          EXPECT_LE(r.raw_type, 5) << r.name;  // a group's reply stays within 52 x 4 bytes
          break;
        case TChannelRowKind::kDerived:
          EXPECT_GE(r.id, 256u);
          EXPECT_LE(r.id, 279u);
          break;
        case TChannelRowKind::kFlag:
          EXPECT_GE(r.id, 280u);
          EXPECT_LE(r.id, 335u);
          break;
      }
    }
  }
}

TEST(ChannelTablesTest, BaseTableOrderAndRows) {
  const auto none = Record(0, {0, 0, 0, 0});
  const auto rows = device::Kor5BaseTable(none.data());
  // Ids are not contiguous: 5 and 10 to 12 are absent from the base table.
  EXPECT_EQ(Ids(rows, 0, 10), (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 7, 8, 9, 13, 14}));
  // Indices 24 and 25 start block 0 at id 32; the next check begins there again.
  EXPECT_EQ(Ids(rows, 22, 4), (std::vector<std::uint32_t>{27, 28, 32, 33}));
  // Block 0: its 13 device channels, then its 7 flags on b + 15; block 1 follows.
  EXPECT_EQ(Ids(rows, 24, 21), (std::vector<std::uint32_t>{32, 33, 34, 35, 36, 39, 40, 41, 42, 43, 44, 46, 47, 291,
                                                            292, 293, 294, 295, 296, 297, 48}));
  // System channels up to 143, then "Sys Flag" rows 280 to 287, which are bits 0 to 7 of 143, and
  // then 192, 193 and 195.
  EXPECT_EQ(Ids(rows, 104, 18), (std::vector<std::uint32_t>{112, 117, 118, 197, 198, 120, 143, 280, 281, 282, 283,
                                                             284, 285, 286, 287, 192, 193, 195}));
  // The 22 derived rows fill indices 122 to 143, the end of the table.
  EXPECT_EQ(Ids(rows, 122, 6), (std::vector<std::uint32_t>{256, 257, 258, 259, 260, 261}));
  // Table order is not id order: 277 comes before 276.
  EXPECT_EQ(Ids(rows, 140, 4), (std::vector<std::uint32_t>{274, 275, 277, 276}));

  struct Expect {
    std::uint32_t id;
    const char* name;
    int raw_type;
    int exponent;
    std::uint32_t a, b, bit;
  };
  // The flag rows fit id = 291 + 7 x block + bit with source 32 + 16 x block + 15, e.g. block 3
  // bit 6 gives 318 from 95. Derived rows 272 and 273 take block 3's in and out values (block base
  // 80, plus 1 and 8, plus 4 and 11).
  const Expect expected[] = {
      {1, "Digital 0 (State)", 0, 0, 0, 0, 0},
      {9, "Digital 3 (Count)", 4, 0, 0, 0, 0},
      {17, "Analog 4 (Ticks)", 2, 0, 0, 0, 0},
      {18, "Analog 0 (V)", 2, 3, 0, 0, 0},
      {26, "Analog Out 1 (V)", 2, 3, 0, 0, 0},
      {27, "Map Position", 0, 0, 0, 0, 0},
      {28, "Engine RPM", 2, 0, 0, 0, 0},
      {83, "Ch 3 - Duty Cycle In (%)", 2, 2, 0, 0, 0},
      {84, "Ch 3 - Degree In (TDC)", 3, 2, 0, 0, 0},
      {94, "Ch 3 - Adjustment", 5, 2, 0, 0, 0},
      {95, "Ch 3 - Flags", 4, 0, 0, 0, 0},
      {118, "TPS (Ticks)", 2, 0, 0, 0, 0},
      {197, "TPS (%)", 2, 1, 0, 0, 0},
      {198, "TPS Rate Of Change (%)", 3, 1, 0, 0, 0},
      {120, "System Power (V)", 2, 3, 0, 0, 0},
      {193, "CPU Load (%)", 0, 0, 0, 0, 0},
      {195, "Error Count", 0, 0, 0, 0, 0},
      {296, "Ch 0 Flag - Rev Limited", -1, 0, 47, 0, 5},
      {318, "Ch 3 Flag - Quick Shifted", -1, 0, 95, 0, 6},
      {287, "Sys Flag - Auto Tune Enabled", -1, 0, 143, 0, 7},
      {256, "Device Time (S)", 0, 3, 192, 0, 0},
      {257, "Engine Run Time (S)", 0, 3, 112, 0, 0},
      {270, "Ch 3 - Pulse Width In (mS)", 0, 3, 81, 0, 0},
      {271, "Ch 3 - Pulse Width Out (mS)", 0, 3, 88, 0, 0},
      {272, "Ch 3 - Actual Pulse Width Adjustment (%)", 0, 2, 81, 88, 0},
      {273, "Ch 3 - Actual Degree Adjustment", 0, 2, 84, 91, 0},
  };
  for (const Expect& e : expected) {
    const TChannelRow* r = Row(rows, e.id);
    ASSERT_NE(r, nullptr) << e.id;
    EXPECT_EQ(r->name, e.name);
    EXPECT_EQ(r->raw_type, e.raw_type) << e.name;
    EXPECT_EQ(r->exponent, e.exponent) << e.name;
    EXPECT_EQ(r->source_a, e.a) << e.name;
    EXPECT_EQ(r->source_b, e.b) << e.name;
    EXPECT_EQ(r->bit, e.bit) << e.name;
    // None of these rows clamps.
    EXPECT_FALSE(r->clamp) << e.name;
  }
  // TPS (V) has a maximum of 5 without clamping, so the maximum alone does not limit the value
  // read.
  const TChannelRow* tps = Row(rows, 117);
  EXPECT_EQ(tps->name, "TPS (V)");
  EXPECT_EQ(tps->maximum, 5.0);
  EXPECT_FALSE(tps->clamp);
}

// FindOutputChannel gives the lowest output below the record's count, among outputs 0 to 3, whose
// function byte equals the asked type (1 fuel, 2 ignition), or -1 if there is none; the derived
// rows 274 to 277 take their sources from that output's block.
TEST(ChannelTablesTest, ChAllChannelsFollowTheFirstFuelAndIgnitionOutputs) {
  struct Case {
    std::uint8_t outputs;
    std::array<std::uint8_t, 4> types;
    int fuel, ignition;
  };
  // First case: output 0 has function 2 and output 1 has function 1, so ignition is 0 and fuel is
  // 1.
  const Case cases[] = {
      {2, {2, 1, 0, 0}, 1, 0},
      {4, {1, 1, 2, 2}, 0, 2},  // the lower-numbered output wins
      {6, {0, 2, 0, 0}, -1, 1},  // only outputs 0 to 3 are examined
      {1, {2, 1, 0, 0}, -1, 0},  // output 1 lies beyond the count
      {0, {1, 2, 0, 0}, -1, -1},
  };
  for (const Case& c : cases) {
    const auto record = Record(c.outputs, c.types);
    EXPECT_EQ(device::FindOutputChannel(record.data(), 1), c.fuel);
    EXPECT_EQ(device::FindOutputChannel(record.data(), 2), c.ignition);
    const auto rows = device::Kor5BaseTable(record.data());
    // Block base of the output, e.g. fuel output 1 gives 48, so 274 reads 58 and 275 reads 62;
    // with -1 the base would be 16, which is why the checks below choose 0 instead.
    const auto f = static_cast<std::uint32_t>(32 + 16 * c.fuel);
    const auto g = static_cast<std::uint32_t>(32 + 16 * c.ignition);
    EXPECT_EQ(Row(rows, 274)->source_a, c.fuel < 0 ? 0 : f + 10);
    EXPECT_EQ(Row(rows, 275)->source_a, c.fuel < 0 ? 0 : f + 14);
    // 277 follows the fuel output's derived pulse-width row: 259 for output 0, then 4 ids per
    // output, e.g. 263 for output 1.
    EXPECT_EQ(Row(rows, 277)->source_a, c.fuel < 0 ? 0u : static_cast<std::uint32_t>(259 + 4 * c.fuel));
    EXPECT_EQ(Row(rows, 276)->source_a, c.ignition < 0 ? 0 : g + 14);
    // A row whose output is missing stays in the table with source 0, so the size never depends on
    // the record.
    EXPECT_EQ(rows.size(), 144u);  // added with or without a source
  }
  // A null record finds no output.
  EXPECT_EQ(device::FindOutputChannel(nullptr, 1), -1);
}

TEST(ChannelTablesTest, FuelModuleAndControllerAdditions) {
  const auto none = Record(0, {0, 0, 0, 0});
  const auto fuel = device::Kor5Table(none.data());
  // Past the 144 rows of the base table the fuel module adds its own rows, starting with its
  // device channels and the three VR flags 288 to 290.
  EXPECT_EQ(Ids(fuel, 144, 14),
            (std::vector<std::uint32_t>{5, 12, 29, 30, 31, 96, 97, 98, 100, 101, 288, 289, 290, 128}));
  EXPECT_EQ(Ids(fuel, 163, 7), (std::vector<std::uint32_t>{122, 124, 126, 123, 125, 127, 142}));
  // The last 12 rows are the two wideband sensors, each with three device values followed by three
  // flags.
  EXPECT_EQ(Ids(fuel, 194, 12),
            (std::vector<std::uint32_t>{224, 225, 226, 326, 327, 328, 227, 228, 229, 329, 330, 331}));
  struct Expect {
    std::uint32_t id;
    const char* name;
    int raw_type, exponent;
    std::uint32_t bit;
  };
  const Expect fuel_rows[] = {
      {5, "Distance Traveled (Dist Unit)", 4, 2, 0}, {30, "Gear Ratio", 4, 3, 0},
      {290, "VR Flag - Rev Hytra", -1, 0, 2},        {113, "Engine Temp", 3, 1, 0},
      {119, "Pressure", 3, 2, 0},                    {122, "AT - Integrator 0", 1, 0, 0},
      {125, "AT - Target AFR 1", 0, 1, 0},           {127, "AT - Trim 1", 3, 2, 0},
      {321, "AT Flag - Wating For Run Time", -1, 0, 2}, {166, "J1850 - Battery Voltage", 0, 1, 0},
      {170, "J1850 - IAC (Steps)", 0, 0, 0},         {176, "J1850 - Knock Rear", 2, 2, 0},
      {225, "Oxa2 - Lambda 0", 2, 3, 0},             {328, "Oxa2 Flags 0 - GoNoGo In Progress", -1, 0, 5},
      {331, "Oxa2 Flags 1 - GoNoGo In Progress", -1, 0, 5},
  };
  for (const Expect& e : fuel_rows) {
    const TChannelRow* r = Row(fuel, e.id);
    ASSERT_NE(r, nullptr) << e.id;
    EXPECT_EQ(r->name, e.name);
    EXPECT_EQ(r->raw_type, e.raw_type) << e.name;
    EXPECT_EQ(r->exponent, e.exponent) << e.name;
    EXPECT_EQ(r->bit, e.bit) << e.name;
  }
  // Id 241 exists only in the controller table, checked below.
  EXPECT_EQ(Row(fuel, 241), nullptr);  // the controller's trim pots are not on the fuel modules

  const auto controller = device::QuenTable(none.data());
  // The controller's 23 additions fill indices 144 to 166, the whole tail of its 167 rows.
  EXPECT_EQ(Ids(controller, 144, 23),
            (std::vector<std::uint32_t>{241, 243, 245, 242, 244, 246, 247, 248, 249, 232, 234, 236, 239, 230, 332,
                                        333, 233, 235, 237, 240, 231, 334, 335}));
  EXPECT_EQ(Row(controller, 248)->exponent, 2);
  EXPECT_EQ(Row(controller, 248)->raw_type, 0);
  EXPECT_EQ(Row(controller, 333)->name, "O2 Flags 0 - Rich/Lean");
  // Id 5 belongs to the fuel module only.
  EXPECT_EQ(Row(controller, 5), nullptr);
}

TEST(ChannelTablesTest, WidebandTables) {
  const auto single = device::Oxa2Table();
  // Derived rows follow their sources: 8 comes after 7, and 6 and 9 come after 2.
  EXPECT_EQ(Ids(single, 0, 15), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 7, 6, 9, 8, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(Row(single, 5)->source_a, 1u);
  EXPECT_EQ(Row(single, 7)->source_a, 3u);
  EXPECT_EQ(Row(single, 6)->source_a, 2u);
  EXPECT_EQ(Row(single, 9)->source_a, 2u);
  EXPECT_EQ(Row(single, 8)->source_a, 7u);  // the air-fuel ratio follows lambda
  EXPECT_EQ(Row(single, 15)->name, "Flag - Go NoGo In Progress");
  EXPECT_EQ(Row(single, 15)->bit, 5u);

  const auto dual = device::DualOxa2Table();
  // The dual table lists its four device channels first (1, 4, 11 and 14), then the rows derived
  // from them.
  EXPECT_EQ(Ids(dual, 0, 8), (std::vector<std::uint32_t>{1, 4, 11, 14, 2, 3, 12, 13}));
  EXPECT_EQ(Row(dual, 4)->raw_type, 0);
  EXPECT_EQ(Row(dual, 11)->raw_type, 2);
  EXPECT_EQ(Row(dual, 3)->source_a, 2u);
  EXPECT_EQ(Row(dual, 13)->source_a, 12u);
  // Flag rows 5 to 10 read 4 and rows 15 to 20 read 14.
  EXPECT_EQ(Row(dual, 10)->source_a, 4u);
  EXPECT_EQ(Row(dual, 15)->source_a, 14u);
  EXPECT_EQ(Row(dual, 20)->name, "Flag 2 - Go NoGo In Progress");
}

// The simulator keeps its own table of what each module answers, written
// from the module side: both must agree on every device channel and width.
TEST(ChannelTablesTest, SimulatorAnswersTheSameDeviceChannelsAtTheSameRawTypes) {
  const auto none = Record(0, {0, 0, 0, 0});
  const struct {
    std::uint16_t product_id;
    std::vector<TChannelRow> rows;
  } cases[] = {{0x502, device::Kor5Table(none.data())},
               {0x504, device::Kor5Table(none.data())},
               {0x505, device::Kor5Table(none.data())},
               {0x506, device::QuenTable(none.data())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product_id);
    // Only device rows enter the map, keyed by id; std::map equality then demands the same ids
    // with the same raw types, regardless of table order.
    std::map<int, int> ours;
    for (const auto& r : c.rows) {
      if (r.kind == TChannelRowKind::kDevice) ours[static_cast<int>(r.id)] = r.raw_type;
    }
    EXPECT_EQ(sim::ModuleChannelTypes(c.product_id), ours);
  }
}

}  // namespace
