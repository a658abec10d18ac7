/*
 * Checks the map file reader and writer against byte images that the file fixture builds in
 * version 2 and version 3 form. Load and Save run TKorMapTransferFile over a TKorMemoryStream, so
 * most tests need no disk, and the tests compare the loaded model or the bytes saved back. The
 * tests also pin the reader's error codes and check that every truncated image is refused. Other
 * tests check that maps the reader could not open again are never written. Tests that use real
 * files get their own TempDir and check that a failed save leaves the old file and no stray files,
 * and that a successful save keeps the old file's permissions.
 */
#include "map/map_transfer_file.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_manager.h"
#include "map/map_stream.h"
#include "map_file_fixture.h"
#include "map_fixture.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using map::TKorMap;
using map::TKorMapTransferFile;
using map::TKorMemoryStream;
using map_test::FileModule;

// The default name has a folder in backslash form; the tests expect FileName to keep only the last
// part, street.zvm. The transfer's result code is returned unchanged: 0 on success, negative on
// refusal.
int Load(TKorMap& m, const Bytes& bytes, const std::string& name = "D:\\maps\\street.zvm") {
  TKorMemoryStream stream(bytes);
  TKorMapTransferFile transfer(m);
  return transfer.LoadFromStream(stream, name);
}

// out is overwritten with the stream's bytes even when the save fails, so a refused save shows up
// as an empty vector (see the checks after each refused Save).
int Save(TKorMap& m, Bytes& out) {
  TKorMemoryStream stream;
  TKorMapTransferFile transfer(m);
  const int result = transfer.SaveToStream(stream);
  out = stream.Bytes();
  return result;
}

// A file that cannot be opened reads as an empty vector, because the stream iterator starts at its
// end.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own for each test, removed afterwards.
struct TempDir {
  TempDir() {
    // The process id plus a counter shared by every TempDir keeps folders apart across test
    // processes and across the dirs of one test run.
    path = fs::temp_directory_path() / ("merrow-map-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(path);
  }
  // Removes the folder and anything a save left in it, so no stray file outlives the test.
  ~TempDir() { fs::remove_all(path); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    // Directory order is unspecified; the callers only ever compare against a single expected
    // name.
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    return out;
  }
  fs::path path;
  static inline int counter = 0;
};

// The Table and XAxis comparisons are pointer equality: the reader must resolve headers that name
// the same table or axis to one shared object, not to copies.
void ExpectHandMadePrimary(const map::TKorDeviceMap& dm) {
  EXPECT_EQ(dm.MapID, 4711u);
  EXPECT_EQ(dm.LayoutBlock.GetNumCylinders(), 2);
  EXPECT_EQ(dm.WidebandConfig.GetNumSensors(), 1);
  // These are ASSERTs so that the Get calls below never index past the counts.
  ASSERT_EQ(dm.Headers.Count(), 3);
  ASSERT_EQ(dm.Axes.Count(), 2);
  ASSERT_EQ(dm.GetTableCount(), 2);
  const map::TKorHeader* h0 = dm.Headers.Get(0);
  const map::TKorHeader* h2 = dm.Headers.Get(2);
  EXPECT_EQ(h0->Table, dm.Headers.Get(1)->Table);
  EXPECT_EQ(h0->XAxis, h2->XAxis);
  EXPECT_EQ(h0->XAxis->GetValue(1), 50.0);
  EXPECT_EQ(h0->YAxis->GetValue(3), 4000.0);
  EXPECT_EQ(h0->Table->GetValue(2, 3), 11.0);
  EXPECT_EQ(h2->Table->GetValue(1, 0), -7.0);
  // Cylinder flags 1, 1, 0, 0 mean the table serves the two cylinders the layout has and no
  // others.
  EXPECT_EQ(map_test::Flags(*h0->Table, true), (std::vector<std::uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(dm.Positions.Find(1)->Name, "Street");
}

TEST(MapFileTest, HandMadeVersion2LoadsAndSavesBackByteForByte) {
  const Bytes file = map_test::MakeVersion2(map_test::HandMadePrimary());
  TKorMap m;
  ASSERT_EQ(Load(m, file), 0);
  EXPECT_EQ(m.Source, map::kSourceFile);
  EXPECT_EQ(m.FileName, "street.zvm");
  ExpectHandMadePrimary(*m.GetPrimaryMap());
  // A version-2 file sets position mode None; version 3 gives Advanced with flag word 0x2 and
  // Basic with flag word 0, as the checks further down show.
  EXPECT_EQ(m.GetPrimaryMap()->Positions.Find(1)->Mode, map::kPositionModeNone);
  EXPECT_TRUE(m.GetSecondaryMap()->IsEmpty());
  Bytes saved;
  ASSERT_EQ(Save(m, saved), 0);
  EXPECT_EQ(saved, file);
}

TEST(MapFileTest, HandMadeVersion3LoadsAndSavesBackByteForByte) {
  FileModule secondary = map_test::HandMadeSecondary();
  // The first argument is the file's flag word, which the position mode on load follows.
  const Bytes file = map_test::MakeVersion3(0x2, {map_test::HandMadePrimary(), secondary});
  TKorMap m;
  ASSERT_EQ(Load(m, file), 0);
  ExpectHandMadePrimary(*m.GetPrimaryMap());
  EXPECT_EQ(m.GetPrimaryMap()->Positions.Find(1)->Mode, map::kPositionModeAdvanced);
  const map::TKorDeviceMap& sec = *m.GetSecondaryMap();
  EXPECT_EQ(sec.MapID, 815u);
  ASSERT_EQ(sec.GetTableCount(), 1);
  EXPECT_EQ(sec.Headers.Get(0)->Table->GetValue(1, 1), 40.0);
  EXPECT_EQ(sec.Positions.Find(1)->Name, "Rear");
  Bytes saved;
  ASSERT_EQ(Save(m, saved), 0);
  EXPECT_EQ(saved, file);

  // The secondary takes the primary's O2 record whatever its own held.
  secondary.wideband.assign(15, 0x55);
  // The loop runs both record orders, so the copy from primary to secondary does not depend on
  // which record comes first. Each load reuses other.
  TKorMap other;
  for (const auto& order : {std::vector<FileModule>{secondary, map_test::HandMadePrimary()},
                             std::vector<FileModule>{map_test::HandMadePrimary(), secondary}}) {
    ASSERT_EQ(Load(other, map_test::MakeVersion3(0, order)), 0);
    EXPECT_EQ(other.GetSecondaryMap()->WidebandConfig, other.GetPrimaryMap()->WidebandConfig);
    EXPECT_EQ(other.GetSecondaryMap()->WidebandConfig.GetNumSensors(), 1);
  }
  // other holds the last load of the loop, whose flag word 0 gives Basic.
  EXPECT_EQ(other.GetPrimaryMap()->Positions.Find(1)->Mode, map::kPositionModeBasic);
}

// Each file loads, but the first save normalises it, so only the second round trip is expected to
// be stable: once must equal twice.
TEST(MapFileTest, SecondLoadSaveGivesTheSameBytes) {
  // Files that load but are not laid out as the writer lays them out.
  FileModule spread = map_test::HandMadePrimary();
  spread.axes.push_back({119, {100, 200}});  // named by no header
  spread.name = std::string(300, 'n');      // cut to 255 characters
  Bytes padded = map_test::MakeVersion2(spread);
  // Trailing bytes after the laid-out data are ignored by the reader and dropped by the writer.
  padded.insert(padded.end(), 64, 0xEE);
  FileModule ignition = map_test::HandMadeSecondary();
  ignition.kind = 3;
  // The cases are flag word 0xFFFF with a lone ignition module, ignition before primary, and
  // secondary before primary.
  const std::vector<Bytes> files = {padded, map_test::MakeVersion3(0xFFFF, {ignition}),
                                    map_test::MakeVersion3(0, {ignition, map_test::HandMadePrimary()}),
                                    map_test::MakeVersion3(0x6, {map_test::HandMadeSecondary(), map_test::HandMadePrimary()})};
  for (const Bytes& file : files) {
    TKorMap first;
    ASSERT_EQ(Load(first, file), 0);
    Bytes once;
    ASSERT_EQ(Save(first, once), 0);
    TKorMap second;
    ASSERT_EQ(Load(second, once), 0);
    Bytes twice;
    ASSERT_EQ(Save(second, twice), 0);
    EXPECT_EQ(once, twice);
  }
  TKorMap m;
  ASSERT_EQ(Load(m, padded), 0);
  // The 300-character name comes back cut to 255 characters.
  EXPECT_EQ(m.GetPrimaryMap()->Positions.Find(1)->Name, std::string(255, 'n'));
}

TEST(MapFileTest, VersionFollowsTheDeviceMapsInUse) {
  TKorMap m;
  ASSERT_EQ(Load(m, map_test::MakeVersion2(map_test::HandMadePrimary())), 0);
  Bytes saved;
  ASSERT_EQ(Save(m, saved), 0);
  // Byte 0 holds the file version: 2 while only the primary map has tables.
  EXPECT_EQ(saved[0], 2);
  // Any table in another device map makes it version 3.
  map::TKorDeviceMap& ignition = *m.GetIgnitionMap();
  map::TKorAxis* rpm = map_test::AddAxis(ignition, 1, map::kAxisRPM, 2, 1000, 1000, 1);
  map::TKorAxis* tps = map_test::AddAxis(ignition, 1, map::kAxisTPS, 2, 0, 100, 2);
  // One table with one header in the ignition map is enough to force version 3 on the next save.
  map_test::AddHeader(ignition, map_test::AddTable(ignition, 1, map::kTableIgnition, rpm, tps), 212, 63);
  ASSERT_EQ(Save(m, saved), 0);
  EXPECT_EQ(saved[0], 3);
  // In version 3, byte 12 holds the count of module records, here primary plus ignition.
  EXPECT_EQ(saved[12], 2);  // two module records
  TKorMap back;
  ASSERT_EQ(Load(back, saved), 0);
  EXPECT_EQ(back.GetIgnitionMap()->GetTableCount(), 1);
}

TEST(MapFileTest, ReaderErrorCodes) {
  const FileModule primary = map_test::HandMadePrimary();
  const Bytes v2 = map_test::MakeVersion2(primary);
  const Bytes v3 = map_test::MakeVersion3(0, {primary});
  // b is taken by value, so each case patches its own copy of the image.
  auto with = [](Bytes b, std::size_t at, std::uint32_t v) {
    map_test::Put32At(b, at, v);
    return b;
  };
  struct Case {
    const char* what;
    Bytes file;
    int expected;
  };
  FileModule bigAxis = primary;
  // 97 values is one past what the reader takes for an axis, so both versions refuse it with -1.
  bigAxis.axes[1].raw.assign(97, 1000);
  FileModule kind7 = primary;
  kind7.kind = 7;
  // The codes are -3 for an empty file or unknown version, -1 for anything out of bounds, and -2
  // for a version-2 header count of 0 or 101 or an unknown module kind. In version 3 the same
  // header counts give -1. Offsets past 20 fall in the first module record.
  const std::vector<Case> cases = {
      {"empty file", {}, -3},
      {"version 7", with(v2, 0, 7), -3},
      {"version 2, short header", Bytes(v2.begin(), v2.begin() + 40), -1},
      {"version 2, no header", with(v2, 48, 0), -2},
      {"version 2, 101 headers", with(v2, 48, 101), -2},
      {"version 2, directory past the end", with(v2, 8, 5000), -1},
      {"version 2, header records past the end", with(v2, 52, 4990), -1},
      {"version 2, name past the end", with(v2, 16, 4990), -1},
      {"version 2, axis of 97 values", map_test::MakeVersion2(bigAxis), -1},
      {"version 3, short header", Bytes(v3.begin(), v3.begin() + 12), -1},
      {"version 3, no record", with(v3, 12, 0), -1},
      {"version 3, ten records", with(v3, 12, 10), -1},
      {"version 3, records past the end", with(v3, 16, 5000), -1},
      {"version 3, module kind 7", map_test::MakeVersion3(0, {kind7}), -2},
      {"version 3, no header", with(v3, 20 + 20, 0), -1},
      {"version 3, 101 headers", with(v3, 20 + 20, 101), -1},
      {"version 3, layout past the end", with(v3, 20 + 36, 5000), -1},
      {"version 3, O2 record past the end", with(v3, 20 + 40, 5000), -1},
      {"version 3, name past the end", with(v3, 20 + 28, 5000), -1},
      {"version 3, axis of 97 values", map_test::MakeVersion3(0, {bigAxis}), -1},
  };
  for (const Case& c : cases) {
    TKorMap m;
    EXPECT_EQ(Load(m, c.file), c.expected) << c.what;
    // Source is set to file even when the load fails.
    EXPECT_EQ(m.Source, map::kSourceFile) << c.what;
  }
  TKorMap m;
  map::TKorMapManager manager;
  // A path that cannot be opened gives -1 and an empty map, but FileName is still taken from the
  // path's last part.
  EXPECT_EQ(manager.LoadFromFile(m, "/nonexistent/folder/map.zvm"), -1);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.FileName, "map.zvm");
}

TEST(MapFileTest, AnAxisOrTableOutsideTheFileRefusesIt) {
  // The ignition header's table lies past the end of the file.
  Bytes file = map_test::MakeVersion2(map_test::HandMadePrimary());
  // This patches the third header record's table reference to point 9000 bytes in, past the end;
  // the top bit is kept as the other references carry it.
  map_test::Put32At(file, 56 + 32 + 12, 0x80000000u | 9000);
  TKorMap m;
  // The load fails but keeps what it built, as the checks below show.
  EXPECT_EQ(Load(m, file), -1);
  // Filled as far as it got: the header stays, without a table.
  ASSERT_EQ(m.GetPrimaryMap()->Headers.Count(), 3);
  EXPECT_EQ(m.GetPrimaryMap()->Headers.Get(2)->Table, nullptr);
  // Such a map is not written: its header would name a table that is not there.
  Bytes saved;
  // The writer refuses a header without a table and leaves the stream empty.
  EXPECT_EQ(Save(m, saved), -1);
  EXPECT_TRUE(saved.empty());

  file = map_test::MakeVersion2(map_test::HandMadePrimary());
  map_test::Put32At(file, 56 + 8, 0x80000000u | 700);  // X axis runs past the end
  // m is reused here, and a bad axis reference refuses the load as well.
  EXPECT_EQ(Load(m, file), -1);
}

TEST(MapFileTest, EveryTruncationLoadsWithoutHarm) {
  const std::vector<Bytes> files = {
      map_test::MakeVersion2(map_test::HandMadePrimary()),
      map_test::MakeVersion3(0x2, {map_test::HandMadePrimary(), map_test::HandMadeSecondary()})};
  for (const Bytes& file : files) {
    // Every proper prefix, from 0 bytes up to one byte short, must fail with a nonzero code
    // without crashing; only the whole file loads.
    for (std::size_t n = 0; n < file.size(); ++n) {
      TKorMap m;
      EXPECT_NE(Load(m, Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n))), 0) << n;
    }
  }
}

// Maps no reader could open again are not written.
TEST(MapFileTest, WriterRefusesMapsThatCouldNotBeReadBack) {
  struct Case {
    const char* what;
    // The case lambdas capture nothing, so they convert to plain function pointers.
    void (*spoil)(TKorMap&);
  };
  const Case cases[] = {
      {"empty map", [](TKorMap& m) { m.Clear(); }},
      {"position 2", [](TKorMap& m) { map::TKorMapBuilder().CopyMapPosition(m, TKorMap(m), 1, 2); }},
      {"only position 2",
       [](TKorMap& m) {
         // TKorMap(m) is a copy taken as the source, so the copy reads from a fixed map while m is
         // being changed.
         map::TKorMapBuilder().CopyMapPosition(m, TKorMap(m), 1, 2);
         map::TKorMapBuilder().RemovePositionAll(m, 1);
       }},
      {"header without table", [](TKorMap& m) { m.GetPrimaryMap()->Headers.Get(2)->Table = nullptr; }},
      {"header without X axis", [](TKorMap& m) { m.GetPrimaryMap()->Headers.Get(0)->XAxis = nullptr; }},
      {"table of no cells", [](TKorMap& m) { m.GetPrimaryMap()->Headers.Get(2)->Table->SetCellType(0); }},
      {"header record of position 3",
       [](TKorMap& m) { m.GetPrimaryMap()->Headers.Get(1)->GetRecord().SetPositionByte(0xC3); }},
      {"no header", [](TKorMap& m) { m.GetPrimaryMap()->Headers.Clear(); }},
      {"101 headers",
       [](TKorMap& m) {
         map::TKorDeviceMap& dm = *m.GetPrimaryMap();
         // Copies keep header 0's axes and table, so the count of 101 is the only thing wrong with
         // the map.
         while (dm.Headers.Count() <= 100) {
           auto copy = map::TKorHeader::CreateCopy(*dm.Headers.Get(0));
           copy->XAxis = dm.Headers.Get(0)->XAxis;
           copy->YAxis = dm.Headers.Get(0)->YAxis;
           copy->Table = dm.Headers.Get(0)->Table;
           dm.Headers.Add(std::move(copy));
         }
       }},
      {"secondary with a header of no table",
       [](TKorMap& m) {
         map::TKorDeviceMap& sec = *m.GetSecondaryMap();
         map::TKorAxis* rpm = map_test::AddAxis(sec, 1, map::kAxisRPM, 2);
         map_test::AddHeader(sec, map_test::AddTable(sec, 1, map::kTableFuel, rpm, rpm), 208, 63)->Table = nullptr;
       }},
  };
  const Bytes file = map_test::MakeVersion2(map_test::HandMadePrimary());
  for (const Case& c : cases) {
    TKorMap m;
    ASSERT_EQ(Load(m, file), 0);
    c.spoil(m);
    Bytes saved;
    EXPECT_EQ(Save(m, saved), -1) << c.what;
    EXPECT_TRUE(saved.empty()) << c.what;
    // Through the manager, the refusal must happen before the disk is touched: kept.zvm keeps its
    // bytes and no other file appears beside it.
    TempDir dir;
    const fs::path target = dir.path / "kept.zvm";
    WriteFile(target, file);
    EXPECT_EQ(map::TKorMapManager().SaveToFile(m, target.string()), -1) << c.what;
    EXPECT_EQ(ReadFile(target), file) << c.what;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.zvm"}) << c.what;
  }
}

// Fails the write that would take the file past `limit` bytes written.
class FailingTransfer : public TKorMapTransferFile {
 public:
  FailingTransfer(TKorMap& m, std::int64_t limit) : TKorMapTransferFile(m), limit_(limit) {}
  // written_ counts only blocks that were let through, so with limit 0 the first non-empty block
  // fails.
  int WriteBlock(std::uint32_t address, const std::uint8_t* data, std::int32_t count) override {
    if (written_ + count > limit_) {
      // Part of the block reaches the disk before the fault.
      (void)TKorMapTransferFile::WriteBlock(address, data, count / 2);
      return -1;
    }
    written_ += count;
    return TKorMapTransferFile::WriteBlock(address, data, count);
  }

 private:
  std::int64_t limit_;
  std::int64_t written_ = 0;
};

TEST(MapFileTest, FailedSaveLeavesTheOldFileAsItWas) {
  const Bytes file = map_test::MakeVersion3(0x2, {map_test::HandMadePrimary(), map_test::HandMadeSecondary()});
  TKorMap m;
  ASSERT_EQ(Load(m, file), 0);
  m.GetPrimaryMap()->Positions.Find(1)->Name = "Changed";
  const Bytes old = map_test::MakeVersion2(map_test::HandMadePrimary());
  // The limits make the fault land at different points, from the very first write to just short of
  // the whole file.
  for (std::int64_t limit : std::vector<std::int64_t>{0, 11, 200, 800, static_cast<std::int64_t>(file.size()) - 1}) {
    TempDir dir;
    const fs::path target = dir.path / "map.zvm";
    WriteFile(target, old);
    FailingTransfer transfer(m, limit);
    // Each failed save must leave the old version-2 file byte for byte and no temporary file in
    // the folder.
    EXPECT_EQ(transfer.SaveToFile(target.string()), -1) << limit;
    EXPECT_EQ(ReadFile(target), old) << limit;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"map.zvm"}) << limit;
  }
  // Without a fault the file is replaced.
  TempDir dir;
  const fs::path target = dir.path / "map.zvm";
  WriteFile(target, old);
  // Unusual permissions are set here so that the check at the end can tell whether the replacement
  // inherited them.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A limit of 1 MiB is never reached, so this save runs without a fault.
  FailingTransfer transfer(m, 1 << 20);
  ASSERT_EQ(transfer.SaveToFile(target.string()), 0);
  TKorMap back;
  ASSERT_EQ(map::TKorMapManager().LoadFromFile(back, target.string()), 0);
  EXPECT_EQ(back.GetPrimaryMap()->Positions.Find(1)->Name, "Changed");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"map.zvm"});
  // The saved file keeps the permissions of the one it replaced.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A target whose name is as long as a file name can be is saved, new and
// again over itself, with nothing left beside it; the new file gets the
// permissions any new file gets.
TEST(MapFileTest, SaveToTheLongestFileNameLeavesOnlyThatFile) {
  TempDir dir;
  // 255 characters is the usual file-name limit, so the target's name leaves no room for anything
  // appended to it.
  std::string name(251, 'm');
  name.append(".zvm");
  ASSERT_EQ(name.size(), 255u);
  const fs::path target = dir.path / name;
  TKorMap m;
  ASSERT_EQ(Load(m, map_test::MakeVersion2(map_test::HandMadePrimary())), 0);
  map::TKorMapManager manager;
  ASSERT_EQ(manager.SaveToFile(m, target.string()), 0);
  // An empty file made the ordinary way gives the permissions a new file gets, to compare with the
  // saved map.
  std::ofstream(dir.path / "plain");
  EXPECT_EQ(fs::status(target).permissions(), fs::status(dir.path / "plain").permissions());
  fs::remove(dir.path / "plain");
  // The second save goes over the existing target and must leave exactly the same bytes and no
  // other file.
  ASSERT_EQ(manager.SaveToFile(m, target.string()), 0);
  EXPECT_EQ(ReadFile(target), map_test::MakeVersion2(map_test::HandMadePrimary()));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
}

TEST(MapFileTest, ManagerSavesAndLoadsThroughRealFilesWithoutProgress) {
  TempDir dir;
  const fs::path path = dir.path / "new.zvm";
  TKorMap m;
  ASSERT_EQ(Load(m, map_test::MakeVersion2(map_test::HandMadePrimary())), 0);
  map::TKorMapManager manager;
  int calls = 0;
  // Both callbacks count into calls, which must stay 0: file transfers report no progress.
  manager.OnReadProgress = [&](int, int, int, int) { ++calls; };
  manager.OnWriteProgress = [&](int, int, int, int) { ++calls; };
  ASSERT_EQ(manager.SaveToFile(m, path.string()), 0);
  EXPECT_EQ(ReadFile(path), map_test::MakeVersion2(map_test::HandMadePrimary()));
  TKorMap back;
  back.Source = map::kSourceNetwork;
  ASSERT_EQ(manager.LoadFromFile(back, path.string()), 0);
  ExpectHandMadePrimary(*back.GetPrimaryMap());
  EXPECT_EQ(back.FileName, "new.zvm");
  EXPECT_EQ(calls, 0);
  // A folder path fails with -1.
  EXPECT_EQ(manager.LoadFromFile(back, dir.path.string()), -1);  // a folder is no map
}

}  // namespace
