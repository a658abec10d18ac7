// Scenarios: the default one is complete and consistent as the program walks
// it through the link; scenario files set up what they say and refuse what
// they cannot mean.

#include "sim/sim_scenario.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/sim_image.h"
#include "sim/sim_world.h"
#include "sim_test_support.h"
#include "tests/tools/test_wait.h"

namespace {

using namespace sim_test;
using sim::SimScenario;
using sim::SimScenarioError;

// Top bit of a directory word. Words read from the base configuration, the Fram table, the feature
// record and the map are masked with ~kFlag to get the address, and the map's words are expected
// to carry it.
constexpr std::uint32_t kFlag = 0x80000000;

// Reads `n` bytes of memory (flash = false) or flash at an address.
using Reader = std::function<Bytes(bool flash, std::uint32_t address, std::size_t n)>;

// Both ends are inclusive: In(0x6000, 0x5000, 0x6000) is true.
bool In(std::uint32_t a, std::uint32_t lo, std::uint32_t hi) { return a >= lo && a <= hi; }

// True only when every byte is in 0x20..0x7E. An empty range passes, because all_of holds on no
// elements.
bool Printable(const Bytes& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// Walks a module's image the way the program finds things: hardware
// information, base configuration, the three directories and the feature
// directory to every configuration record, then the map directory to its
// headers, axes, tables and position names. Reports what does not hold.
void CheckImage(const Reader& read, const Bytes& hardware_info, std::uint16_t product_id) {
  // Takes the 32 bytes after the status byte, so the base configuration address is at offset 20
  // here and at payload offset 21 in the raw answer. The ASSERTs return from this void function on
  // failure, so no later read uses a bad address.
  ASSERT_EQ(hardware_info.size(), 32u);
  const std::uint32_t base_at = U32(&hardware_info[20]);
  ASSERT_TRUE(In(base_at, 0x5000, 0x6000));
  const Bytes base = read(true, base_at, 24);
  EXPECT_EQ(U32(&base[0]), 24u);
  // The map directory and Fram words are masked, while the RW and RO words are used exactly as
  // read.
  const std::uint32_t map_dir = U32(&base[4]) & ~kFlag;
  const std::uint32_t fram = U32(&base[12]) & ~kFlag;
  const std::uint32_t rw = U32(&base[16]);
  const std::uint32_t ro = U32(&base[20]);
  ASSERT_TRUE(In(map_dir, 0x6000, 0x67FF));
  ASSERT_TRUE(In(fram, 0x6800, 0x73FF));
  ASSERT_TRUE(In(ro, 0x7000, 0x7FFF));
  ASSERT_TRUE(In(rw, 0x8000, 0xFFFF));

  // Every record is found through its directory word, lies in its range,
  // carries its size word and overlaps nothing else of its space.
  std::map<bool, std::vector<std::pair<std::uint32_t, std::uint32_t>>> taken;  // by space
  // The three tables are seeded first, so no record found through them may overlap the tables
  // themselves.
  taken[false].push_back({fram, 68});
  taken[true].push_back({ro, 20});
  taken[true].push_back({rw, 20});
  // Checks that the whole record lies in [lo, hi]. It then reads the record, requires its first
  // word to equal the expected size, and refuses overlap with any earlier entry before registering
  // it. Overlap is tested half-open: a record at 0x6800 of size 0x44 and one at 0x6844 do not
  // overlap.
  const auto record = [&](bool flash, std::uint32_t at, std::uint32_t size, std::uint32_t lo, std::uint32_t hi,
                          const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(In(at, lo, hi) && In(at + size - 1, lo, hi)) << std::hex << at;
    // If the start is out of range, nothing is read and an empty record is returned, so callers
    // must check its size before indexing it.
    if (!In(at, lo, hi)) return Bytes{};
    const Bytes bytes = read(flash, at, size);
    EXPECT_EQ(U32(&bytes[0]), size);
    for (const auto& [other, other_size] : taken[flash]) {
      EXPECT_TRUE(at + size <= other || other + other_size <= at) << "overlaps the record at " << std::hex << other;
    }
    taken[flash].push_back({at, size});
    return bytes;
  };
  const Bytes ro_table = read(true, ro, 20);
  EXPECT_EQ(U32(&ro_table[0]), 20u);
  const std::uint32_t ro_sizes[] = {23, 64, 37};
  // RO words 1 to 3 are read at table offsets 4, 8 and 12, and are paired with ro_sizes[0..2].
  for (int w = 1; w <= 3; ++w) record(true, U32(&ro_table[4 * w]), ro_sizes[w - 1], 0x7000, 0x7FFF, "RO word " + std::to_string(w));
  // RO word 1 is read again and kept, because its byte 6 gives the gear count used at the map
  // check.
  const Bytes system = read(true, U32(&ro_table[4]), 23);
  const Bytes rw_table = read(true, rw, 20);
  EXPECT_EQ(U32(&rw_table[0]), 20u);
  const std::uint32_t rw_sizes[] = {24, 104, 93, 8};
  for (int w = 1; w <= 4; ++w) record(true, U32(&rw_table[4 * w]), rw_sizes[w - 1], 0x8000, 0xFFFF, "RW word " + std::to_string(w));
  const Bytes fram_table = read(false, fram, 68);
  EXPECT_EQ(U32(&fram_table[0]), 68u);
  const std::uint32_t fram_sizes[] = {44, 52, 95, 14, 50, 50, 9, 15, 71, 41, 70, 23, 745, 42, 16, 25};
  Bytes feature;
  for (int w = 1; w <= 16; ++w) {
    const Bytes b = record(false, U32(&fram_table[4 * w]) & ~kFlag, fram_sizes[w - 1], 0x6800, 0x73FF,
                           "Fram word " + std::to_string(w));
    // Fram word 1 is kept as the feature record. Its 44 bytes hold directory words 2 to 10 at
    // offsets 8 to 40, and the last of these ends at byte 43.
    if (w == 1) feature = b;
  }
  ASSERT_EQ(feature.size(), 44u);
  const std::uint32_t feature_sizes[] = {9, 36, 18, 45, 41, 10, 46, 33, 49};
  for (int w = 2; w <= 10; ++w) {
    record(false, U32(&feature[4 * w]) & ~kFlag, feature_sizes[w - 2], 0x6800, 0x73FF, "feature word " + std::to_string(w));
  }

  // Identity.
  const Bytes serial = read(true, 0x6110, 16);
  EXPECT_TRUE(Printable(serial));
  const Bytes model = read(true, 0x20000, 22);
  EXPECT_TRUE(Printable(Bytes(model.begin() + 4, model.begin() + 20)));
  EXPECT_NE(U16(&model[20]), 0);

  // The map.
  const Bytes dir = read(false, map_dir, 8);
  // The directory is a count followed by one flagged word that points at `count` consecutive
  // 16-byte headers.
  const std::uint32_t count = U32(&dir[0]);
  const std::uint32_t first = U32(&dir[4]);
  ASSERT_TRUE(In(count, 1, 100));
  EXPECT_TRUE(first & kFlag);
  ASSERT_TRUE(In(first & ~kFlag, 0x6000, 0x67FF));
  const Bytes headers = read(false, first & ~kFlag, 16 * count);
  // h[2] >> gears must be zero, so the mask may use only the low `gears` bits. With 5 gears, 0x1F
  // passes and 0x20 fails.
  const int gears = system[6];
  // Keyed by header byte 1. Each value gives the table's cell size in bytes and the set of values
  // allowed in header byte 3.
  const std::map<int, std::pair<int, std::set<int>>> letters = {
      {64, {1, {208, 209, 210, 211}}}, {'A', {1, {212, 213, 214, 215}}}, {'J', {1, {124, 125}}},
      {'K', {1, {122, 123}}},          {'L', {1, {126, 127}}},           {'M', {2, {236, 237}}}};
  std::set<int> positions;
  for (std::uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE("header " + std::to_string(i));
    const std::uint8_t* h = &headers[16 * i];
    // The low six bits of byte 0 give the position. They are collected so that each position in
    // use can have its name checked after the loop.
    positions.insert(h[0] & 0x3F);
    ASSERT_TRUE(letters.count(h[1])) << int(h[1]);
    const auto& [cell_size, codes] = letters.at(h[1]);
    EXPECT_TRUE(codes.count(h[3])) << int(h[3]);
    EXPECT_EQ(h[2] >> gears, 0) << "gear mask beyond the module's gears";
    std::uint32_t counts[2] = {0, 0};
    // The two axis words sit at header offsets 4 and 8. Each points at a 4-byte head, whose byte 0
    // is the point count and byte 1 must be one of the listed values. Two bytes per point follow:
    // 16 points at 0x6100 end at 0x6100 + 4 + 32 − 1 = 0x6123, which must not pass 0x67FF.
    for (int a = 0; a < 2; ++a) {
      const std::uint32_t word = U32(h + 4 + 4 * a);
      EXPECT_TRUE(word & kFlag);
      const std::uint32_t at = word & ~kFlag;
      ASSERT_TRUE(In(at, 0x6000, 0x67FF));
      const Bytes head = read(false, at, 4);
      counts[a] = head[0];
      EXPECT_GE(counts[a], 1u);
      EXPECT_TRUE(a == 0 ? (head[1] == 197 || head[1] == 119) : head[1] == 28) << int(head[1]);
      EXPECT_LE(at + 4 + 2 * counts[a] - 1, 0x67FFu);
    }
    const std::uint32_t table = U32(h + 12);
    EXPECT_TRUE(table & kFlag);
    // The table is count0 × count1 cells of cell_size bytes and must end by 0x5FFF. For example,
    // 16 × 16 cells of 2 bytes take 512 bytes.
    EXPECT_LE((table & ~kFlag) + counts[0] * counts[1] * cell_size - 1, 0x5FFFu);
  }
  // Names of the positions in use.
  for (int position : positions) {
    // 0x506 has name slots for positions 0 to 10, 128 bytes each from 0x7780. Other products have
    // slots for positions 0 to 2, 256 bytes each from 0x7700. Positions outside these ranges are
    // not checked. Position 1 of 0x502 gives 0x7800, and position 2 of 0x504 gives 0x7900.
    if (product_id == 0x506 ? position > 10 : position > 2) continue;
    const std::uint32_t slot = product_id == 0x506 ? 0x7780 + 128 * position : 0x7700 + 256 * position;
    const Bytes name = read(false, slot, product_id == 0x506 ? 128 : 256);
    // The name must end with a NUL inside its slot and have at least one byte before it.
    const auto end = std::find(name.begin(), name.end(), 0);
    ASSERT_NE(end, name.end());
    EXPECT_NE(end, name.begin()) << "position " << position << " has no name";
  }
}

class SimScenarioTest : public SimLinkTest {
 protected:
  // The lambda keeps a reference to the link, so the link must outlive the reader. It sends code 6
  // for flash and code 3 for memory, in chunks of at most 256 bytes: 745 bytes go as 256, 256 and
  // 233. On any short or refused answer it returns n zero bytes, so callers can still index the
  // whole result.
  Reader LinkReader(device::TUSB& link) {
    return [&link](bool flash, std::uint32_t address, std::size_t n) {
      Bytes out;
      for (std::size_t done = 0; done < n; done += 256) {
        const auto chunk = static_cast<std::uint16_t>(std::min<std::size_t>(256, n - done));
        const auto r = Request(link, flash ? 6 : 3, Head(static_cast<std::uint32_t>(address + done), chunk));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.payload.size(), chunk + 1u);
        if (r.payload.size() != chunk + 1u || r.payload[0] != 0) return Bytes(n, 0);
        out.insert(out.end(), r.payload.begin() + 1, r.payload.end());
      }
      return out;
    };
  }
};

TEST_F(SimScenarioTest, DefaultScenarioIsCompleteAndConsistentThroughTheLink) {
  Start(SimScenario::Default());
  EXPECT_EQ(Listed(), std::vector<std::uint16_t>{0x502});
  auto& link = Link();
  const auto info = Request(link, 0xEA);
  ASSERT_EQ(info.payload.size(), 33u);
  // The status byte is dropped, so CheckImage sees the 32 information bytes.
  CheckImage(LinkReader(link), Bytes(info.payload.begin() + 1, info.payload.end()), 0x502);
  // The position name the default map carries.
  const Bytes name = LinkReader(link)(false, 0x7800, 9);
  EXPECT_EQ(std::string(name.begin(), name.end()), std::string("Base Map\0", 9));
}

TEST_F(SimScenarioTest, BuiltImagesOfEveryKindAreConsistent) {
  struct Case {
    std::uint16_t product_id;
    std::vector<std::string> positions;
    int sensors;
  };
  for (const Case& c : {Case{0x502, {"One", "Two"}, 2}, Case{0x504, {"A"}, 1}, Case{0x505, {"Ign"}, 0},
                        Case{0x50F, {"T"}, 1}, Case{0x506, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, 2}}) {
    SCOPED_TRACE(c.product_id);
    sim::SimImageSpec spec;
    spec.positions = c.positions;
    spec.wideband_sensors = c.sensors;
    // Images are built directly, with no link or world. Bytes 20 to 21 of the made-up information
    // give the same 0x5800 base, read little-endian.
    const sim::SimImage image = sim::BuildImage(spec, c.product_id, 0x5800);
    // Reads index straight into the built image's memory or flash vectors.
    const Reader read = [&image](bool flash, std::uint32_t address, std::size_t n) {
      const auto& space = flash ? image.flash : image.memory;
      return Bytes(space.begin() + address, space.begin() + address + static_cast<std::ptrdiff_t>(n));
    };
    Bytes info(32, 0);
    info[20] = 0x00;
    info[21] = 0x58;
    CheckImage(read, info, c.product_id);
  }
}

TEST_F(SimScenarioTest, ScenarioFileSetsUpWhatItSays) {
  const char* text = R"({
    // a secondary module with a few settings of its own
    "link_timing": false,
    "modules": [{
      "name": "secondary", "product_id": "0x504",
      "hardware_identifier": 25, "firmware_version": "0x02000001",
      "image": {"serial_number": "SEC0000000000042", "positions": ["Street", "Track"], "num_gears": 5},
      "memory": [{"address": "0x6F00", "bytes": "DE AD be ef"}, {"address": "0x6F10", "fill": 7, "length": 3}],
      "flash": [{"address": "0x20004", "text": "CUSTOM-MODEL-001"}],
      "channels": {"28": 3000, "122": -2},
      "error_log": {"entries": [{"code": 125, "severity": 1, "time_ms": 1500}, {"code_word": "0xC00008FF", "time_ms": 9}]},
      "strict": {"commit_requires_prepare": true},
      "faults": [{"kind": "no_reply", "code": "0xEB", "count": -1}],
      "boot": {"boot_loader_appears": false}
    }, {
      "product_id": 1285, "twin": true
    }]
  })";
  const SimScenario scenario = SimScenario::FromJsonText(text);
  ASSERT_EQ(scenario.modules.size(), 2u);
  // The unnamed second module is given a default name that follows its place in the list.
  EXPECT_EQ(scenario.modules[1].name, "module2");
  Start(scenario);
  EXPECT_EQ(Listed(), (std::vector<std::uint16_t>{0x504, 0x505, 0x505}));
  EXPECT_FALSE(std::make_unique<device::TUSB>(0x505)->Open());  // twins

  auto& link = Link(0x504);
  EXPECT_EQ(U32(&Request(link, 0xEA).payload[1]), 25u);
  // Count −1 makes the fault fire on every 0xEB request, so both requests go unanswered.
  EXPECT_EQ(Request(link, 0xEB, {}, 150).result, -1);
  EXPECT_EQ(Request(link, 0xEB, {}, 150).result, -1);
  const auto channels = Request(link, 5, {28, 122}).payload;
  // 3000 is 0x0BB8, sent as the little-endian u16 B8 0B. The value −2 is sent as the single signed
  // byte 0xFE.
  EXPECT_EQ(channels, (Bytes{0xB8, 0x0B, 0xFE}));
  const auto log = Request(link, 0xE8).payload;
  ASSERT_EQ(log.size(), 44u);
  // Entries start at offset 4 and take 8 bytes each. Code 125 with severity 1 reads back as
  // (1<<30)|125, and a code_word is stored as given.
  EXPECT_EQ(U32(&log[0]), 2u);
  EXPECT_EQ(U32(&log[4]), (1u << 30) | 125);
  EXPECT_EQ(U32(&log[12]), 0xC00008FFu);

  const Reader read = LinkReader(link);
  EXPECT_EQ(read(false, 0x6F00, 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
  // The fill covers only three bytes, and the fourth keeps the image's zero.
  EXPECT_EQ(read(false, 0x6F10, 4), (Bytes{7, 7, 7, 0}));
  const Bytes model = read(true, 0x20004, 16);
  EXPECT_EQ(std::string(model.begin(), model.end()), "CUSTOM-MODEL-001");
  const Bytes serial = read(true, 0x6110, 16);
  EXPECT_EQ(std::string(serial.begin(), serial.end()), "SEC0000000000042");
  const Bytes second_name = read(false, 0x7900, 6);
  EXPECT_EQ(std::string(second_name.begin(), second_name.end()), std::string("Track\0", 6));

  EXPECT_EQ(Request(link, 0x5000).payload, Bytes{1});  // strict: no commit without prepare
  // Request 0x27 is answered. Because the scenario sets boot_loader_appears to false, the module
  // then goes absent and no boot loader comes within 200 ms.
  EXPECT_EQ(Request(link, 0x27).payload, Bytes{0});
  ASSERT_TRUE(Module().WaitForState(sim::SimModuleState::kAbsent, test_tools::kExpectedWithinMs));
  EXPECT_FALSE(Module().WaitForState(sim::SimModuleState::kBootLoader, 200));
}

// Each text must throw SimScenarioError whose message contains the offending key or value. A text
// that parses counts as a failure, and truncated JSON must name "scenario".
TEST_F(SimScenarioTest, MalformedScenariosAreRefusedWithTheirPlace) {
  struct Case {
    const char* text;
    const char* mentions;
  };
  const Case cases[] = {
      {R"({"modules": [{"colour": "red"}]})", "colour"},
      {R"({"modules": [{"faults": [{"kind": "explode"}]}]})", "explode"},
      {R"({"modules": [{"product_id": "0x50Z"}]})", "product_id"},
      {R"({"modules": [{"product_id": 70000}]})", "out of range"},
      {R"({"modules": [{"memory": [{"address": 0, "bytes": "GG"}]}]})", "GG"},
      {R"({"modules": [{"memory": [{"bytes": "00"}]}]})", "address"},
      {R"({"modules": [{"faults": [{"kind": "status", "probability": 2}]}]})", "probability"},
      {R"({"modules": [{"name": "a"}, {"name": "a"}]})", "twice"},
      {R"({"modules": [{"base_config_address": "0x7D000"}]})", "base_config_address"},
      {R"({"modules": [{"channels": {"300": 1}}]})", "300"},
      {R"({"modules": [{"channel_ramps": {"28": {"from": 1, "step": 2}}}]})", "step"},
      {R"({"modules": [{"channel_ramps": {"28": {"period_ms": 0}}}]})", "period_ms"},
      {R"({"modules": [{"channel_scripts": {"28": []}}]})", "channel_scripts.28"},
      {R"({"modules": [{"channel_scripts": {"28": [1, "x"]}}]})", "channel_scripts.28"},
      {R"({"modules": [{"boot": {"main_returns": 1}}]})", "main_returns"},
      {R"({"modules": [{"strict": {"everything": true}}]})", "everything"},
      {R"({"modules": [)", "scenario"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      SimScenario::FromJsonText(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const SimScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

TEST_F(SimScenarioTest, ScenarioWrittenOutReadsBackTheSame) {
  SimScenario scenario = SimScenario::Default();
  auto& m = scenario.modules[0];
  m.faults.push_back(sim::SimFault::RefuseAt(0x23, 3));
  m.memory_patches.push_back({0x6F00, {1, 2, 0xAB}});
  m.error_log.push_back({0xC0000003, 77});
  m.channel_types[250] = 7;
  m.channel_ramps[28] = {800, 7000, 2000};
  m.channel_scripts[27] = {0, 1, 2};
  m.strict.flash_requires_erase = true;
  m.boot.main_returns = false;
  m.hardware_identifier = 27;
  // Serialising, parsing and serialising again must give identical JSON.
  const nlohmann::json once = scenario.ToJson();
  const nlohmann::json twice = SimScenario::FromJson(once).ToJson();
  EXPECT_EQ(once, twice);
  const sim::SimModuleConfig back = SimScenario::FromJson(once).modules[0];
  // Ramps and scripts are also compared as configuration values, not only through their JSON.
  EXPECT_EQ(back.channel_ramps, m.channel_ramps);
  EXPECT_EQ(back.channel_scripts, m.channel_scripts);
}

TEST_F(SimScenarioTest, EnvironmentNamesTheScenarioFile) {
  const std::string path = ::testing::TempDir() + "sim_scenario_env.json";
  {
    std::ofstream out(path);
    out << R"({"modules": [{"name": "quen", "product_id": "0x506"}]})";
  }
  ::setenv("MERROW_SIM_SCENARIO", path.c_str(), 1);
  const SimScenario from_file = SimScenario::FromEnvironment();
  {
    // The world lives only inside this block. The HID backend is cleared after the world is gone,
    // before the variable is unset and the file removed.
    const auto world = sim::StartProgramWorld();
    const auto listed = platform::GetHidBackend()->Enumerate();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].product_id, 0x506);
  }
  platform::SetHidBackend(nullptr);
  ::unsetenv("MERROW_SIM_SCENARIO");
  std::remove(path.c_str());
  ASSERT_EQ(from_file.modules.size(), 1u);
  EXPECT_EQ(from_file.modules[0].product_id, 0x506);
  EXPECT_FALSE(from_file.wire_log);  // a program's run keeps no wire log unless asked
  SimScenario expected = SimScenario::Default();
  expected.wire_log = false;
  // With the variable unset, FromEnvironment gives the default scenario, except that wire logging
  // is off.
  EXPECT_EQ(SimScenario::FromEnvironment().ToJson(), expected.ToJson());
}

}  // namespace
