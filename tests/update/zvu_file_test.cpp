/*
 * Checks the package reader by loading byte images made with the package_test builder and
 * comparing each decoded field with what the builder wrote. Test packages come in three layouts:
 * format 1 (a short header plus an optional image), format 2 (plain), and format 3 (scrambled
 * after the 76-byte header). The tests either patch single header words with Put32 to provoke each
 * refusal, or feed one patch straight through an update::TEncodedFile stream. A failed load must
 * leave an error text, no image and no patches behind.
 */
#include "update/zvu_file.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_builder.h"

namespace {

using package_test::Bytes;
using package_test::Put32;
using update::TZVSFile;
using update::TZVSFileSection;
using update::TZVUFile;

// Copies out each record's raw bytes in stream order, so a whole patch can be compared with
// package_test::SampleRecords() in one check.
std::vector<package_test::Record> Records(const TZVSFile& patch) {
  std::vector<package_test::Record> out;
  for (std::int32_t i = 0; i < patch.Records().Count(); ++i) out.push_back(patch.Records().Get(i)->GetRecord());
  return out;
}

bool Load(TZVUFile& file, const Bytes& bytes) { return file.LoadFromBuffer(bytes); }

// Everything a format 2 or 3 sample package holds, field for field.
void ExpectSample(const TZVUFile& file, std::uint32_t format) {
  EXPECT_EQ(file.Format(), format);
  EXPECT_EQ(file.ProgramId(), 0x42u);
  EXPECT_EQ(file.FirmwareVersion(), 0x0203u);
  EXPECT_EQ(file.Filter().active, 1);
  EXPECT_EQ(file.Filter().DeviceTypeMask(), 0b101u);
  EXPECT_EQ(file.Filter().SerialNumbers(), (std::vector<std::string>{"KV5-000123", "KV5-000123"}));
  EXPECT_EQ(file.Filter().ModelNumbers(), (std::vector<std::string>{"MODEL-A"}));
  EXPECT_EQ(file.Filter().MapTypes().Values(), (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(file.Image(), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  ASSERT_EQ(file.Patches().Count(), 1);
  const TZVSFile& patch = *file.Patches().Get(0);
  EXPECT_EQ(patch.Name(), "Auto tune defaults");
  EXPECT_EQ(patch.Filter().active, 1);
  EXPECT_EQ(patch.Filter().DeviceTypeMask(), 1u);
  EXPECT_EQ(patch.Filter().SerialNumbers(), (std::vector<std::string>{"KV5-000999"}));
  EXPECT_TRUE(patch.Filter().ModelNumbers().empty());
  EXPECT_EQ(patch.Filter().MapTypes().Values(), (std::vector<std::uint32_t>{3}));
  // Record 1 reads back as table 28, named "O2". Record 4 shows that the item key is signed (-5)
  // and that the operand keeps all 32 bits. Record 5's table id has no name, so it reads as
  // "Invalid".
  EXPECT_EQ(Records(patch), package_test::SampleRecords());
  const TZVSFileSection& modify = *patch.Records().Get(1);
  EXPECT_EQ(modify.GetAction(), 2);
  EXPECT_EQ(modify.GetTableId(), 28);
  EXPECT_EQ(modify.GetItemKey(), 33);
  EXPECT_EQ(modify.GetOperator(), 1);
  EXPECT_EQ(modify.GetOperand(), 4700u);
  EXPECT_EQ(modify.GetTableName(), "O2");
  EXPECT_EQ(patch.Records().Get(4)->GetItemKey(), -5);
  EXPECT_EQ(patch.Records().Get(4)->GetOperand(), 0xDEADBEEFu);
  EXPECT_EQ(patch.Records().Get(5)->GetTableName(), "Invalid");
}

TEST(ZVUFileTest, Format1) {
  {
    TZVUFile file;
    // With a first argument of 0 the trailing bytes 9, 9, 9 are not taken as an image, so
    // ImageSize() stays 0.
    ASSERT_TRUE(Load(file, package_test::Format1(0, {9, 9, 9})));
    EXPECT_EQ(file.Format(), 1u);
    EXPECT_EQ(file.ProgramId(), 0x31u);
    // Format 1 accepts any value in its reserved word and reports it as it stands, unlike formats
    // 2 and 3 (see RefusalsCarryAReason).
    EXPECT_EQ(file.Reserved(), 0xAABBCCDDu);
    EXPECT_EQ(file.ImageSize(), 0u);
    EXPECT_EQ(file.Patches().Count(), 0);
    EXPECT_FALSE(file.IsScrambled());
  }
  {
    TZVUFile file;
    ASSERT_TRUE(Load(file, package_test::Format1(1, {1, 2, 3, 4, 5})));
    EXPECT_EQ(file.Image(), (Bytes{1, 2, 3, 4, 5}));
    // Format 1 has no firmware version, so the getter reads 0.
    EXPECT_EQ(file.FirmwareVersion(), 0u);
  }
  {
    TZVUFile file;
    Bytes short_file = package_test::Format1(0, {});
    // Cutting the file to 15 bytes must make the load fail with a message rather than read past
    // the end.
    short_file.resize(15);
    EXPECT_FALSE(Load(file, short_file));
    EXPECT_FALSE(file.GetError().empty());
  }
}

TEST(ZVUFileTest, Format2ReadBackFieldForField) {
  TZVUFile file;
  ASSERT_TRUE(Load(file, package_test::Build(package_test::Sample()))) << file.GetError();
  EXPECT_FALSE(file.IsScrambled());
  ExpectSample(file, 2);
}

// Seed 1 of 0 builds nothing; seed 2 with only its high half set still
// scrambles the package.
TEST(ZVUFileTest, ScrambledFormat3TwinGivesTheSameContent) {
  const Bytes plain = package_test::Build(package_test::Sample());
  // Both builds are the same length, because scrambling changes bytes but adds none.
  const Bytes scrambled = package_test::Build(package_test::Sample(3, 0, 0x0000000100000000ull));
  ASSERT_EQ(plain.size(), scrambled.size());
  // Only the bytes after offset 76 are compared, because the header itself stays readable in a
  // scrambled package.
  EXPECT_NE(Bytes(plain.begin() + 76, plain.end()), Bytes(scrambled.begin() + 76, scrambled.end()));
  TZVUFile file;
  ASSERT_TRUE(Load(file, scrambled)) << file.GetError();
  EXPECT_TRUE(file.IsScrambled());
  EXPECT_EQ(file.Seed2(), 0x0000000100000000ull);
  ExpectSample(file, 3);
}

// The dropped patch has used up its 108 header bytes of the descrambler's
// run: the next patch decodes only when the reader consumed exactly those.
TEST(ZVUFileTest, DroppedPatchLeavesTheOthers) {
  package_test::Package p = package_test::Sample(3, 0x1122334455667788ull, 0x99);
  package_test::Patch dropped;
  dropped.name = "dropped";
  dropped.reserved = 1;
  dropped.records = {package_test::MakeRecord(3, 10, 0, 0, 0)};
  // Putting the dropped patch first forces the surviving patch to be decoded after it. That only
  // works if the reader advanced the descrambler past the dropped header.
  p.patches.insert(p.patches.begin(), dropped);
  TZVUFile file;
  ASSERT_TRUE(Load(file, package_test::Build(p))) << file.GetError();
  ASSERT_EQ(file.Patches().Count(), 1);
  EXPECT_EQ(file.Patches().Get(0)->Name(), "Auto tune defaults");
  EXPECT_EQ(Records(*file.Patches().Get(0)), package_test::SampleRecords());
}

TEST(ZVUFileTest, ImageSizeZeroIgnoresItsOffset) {
  Bytes bytes = package_test::Build(package_test::Sample());
  // An image size of 0 at byte 60 combined with an offset of 0xFFFFFFF0 at byte 64 must still
  // load. The offset is checked only when there is an image.
  Put32(bytes, 60, 0);
  Put32(bytes, 64, 0xFFFFFFF0);
  TZVUFile file;
  ASSERT_TRUE(Load(file, bytes)) << file.GetError();
  EXPECT_EQ(file.ImageSize(), 0u);
  EXPECT_EQ(file.Patches().Count(), 1);
}

TEST(ZVUFileTest, PatchDetails) {
  package_test::Package p = package_test::Sample();
  const std::string name64(64, 'N');
  p.patches[0].name = name64;
  // One record with action 0 and one with action 4; the action-4 record reports
  // TZVSMemoryKind::kNone.
  p.patches[0].records = {package_test::MakeRecord(0, 0, 0, 0, 0), package_test::MakeRecord(4, 200, 1, 8, 2)};
  package_test::Patch empty;
  empty.name = "empty";
  // The map type list {5, 5} reads back as {5}, so repeated map types collapse, whereas repeated
  // serials are kept (see ExpectSample).
  empty.filter = {1, 0b10, {}, {"M"}, {5, 5}};
  p.patches.push_back(empty);

  TZVUFile file;
  ASSERT_TRUE(Load(file, package_test::Build(p))) << file.GetError();
  ASSERT_EQ(file.Patches().Count(), 2);
  const TZVSFile& first = *file.Patches().Get(0);
  // A name of exactly 64 characters survives whole.
  EXPECT_EQ(first.Name(), name64);
  ASSERT_EQ(first.Records().Count(), 2);
  EXPECT_EQ(first.Records().Get(0)->GetAction(), 0);
  EXPECT_EQ(first.Records().Get(1)->GetAction(), 4);
  EXPECT_EQ(first.Records().Get(1)->GetMemoryKind(), update::TZVSMemoryKind::kNone);
  const TZVSFile& second = *file.Patches().Get(1);
  EXPECT_EQ(second.Records().Count(), 0);
  EXPECT_EQ(second.Filter().DeviceTypeMask(), 0b10u);
  EXPECT_EQ(second.Filter().ModelNumbers(), (std::vector<std::string>{"M"}));
  EXPECT_EQ(second.Filter().MapTypes().Values(), (std::vector<std::uint32_t>{5}));
}

// The load progress starts at 0 after the filter and reaches i / n * 100
// after record i.
TEST(ZVUFileTest, PatchLoadProgress) {
  const Bytes bytes = package_test::Build(package_test::Sample());
  // The word at byte 72 is an offset, and the word 4 bytes past that offset locates the first
  // patch. That location is the start position handed to LoadFromStream.
  const std::uint32_t at = package_test::Get32(bytes, package_test::Get32(bytes, 72) + 4);
  update::TEncodedFile stream;
  stream.OpenBuffer(bytes);
  TZVSFile patch;
  std::vector<double> seen;
  patch.OnLoadProgress = [&seen](TZVSFile& f) { seen.push_back(f.LoadProgress()); };
  ASSERT_TRUE(patch.LoadFromStream(stream, at, false)) << patch.GetError();
  std::vector<double> expected = {0};
  // With 6 records this expects 0 (after the filter), then 0, 16.67, 33.33, 50, 66.67 and 83.33.
  // The last report is 83.33, not 100, because each value is taken before its record counts as
  // done.
  for (int i = 0; i < 6; ++i) expected.push_back(static_cast<double>(i) / 6 * 100.0);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(patch.Records().Count(), 6);
}

TEST(ZVUFileTest, SetImageSize) {
  TZVUFile file;
  file.SetImageSize(4);
  EXPECT_EQ(file.ImageSize(), 4u);
  const std::uint8_t* buffer = file.Image().data();
  // Setting the same size again keeps the existing buffer, so the data pointer does not change.
  file.SetImageSize(4);
  EXPECT_EQ(file.Image().data(), buffer);
  file.SetImageSize(0);
  EXPECT_TRUE(file.Image().empty());
}

// Every refusal says why, for the update dialog to show.
TEST(ZVUFileTest, RefusalsCarryAReason) {
  const Bytes sample = package_test::Build(package_test::Sample());
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  // Each variant changes one header word of a valid format 2 sample, so only that word can cause
  // the refusal.
  Bytes format4 = sample;
  Put32(format4, 0, 4);
  Bytes reserved = sample;
  // A nonzero reserved word at byte 4 is refused here, although format 1 accepts it.
  Put32(reserved, 4, 1);
  Bytes serials = sample;
  Put32(serials, 36, 1000);
  Bytes image = sample;
  // One byte over kMaxImageSize must fail. The matching boundary case, exactly kMaxImageSize,
  // loads in zvu_pack_test.
  Put32(image, 60, update::TZVUFile::kMaxImageSize + 1);
  Bytes image_outside = sample;
  // The 10-byte sample image starting 5 bytes before the end would overrun the buffer by 5 bytes.
  Put32(image_outside, 64, static_cast<std::uint32_t>(sample.size()) - 5);
  Bytes patch_outside = sample;
  // Pointing the first patch 100 bytes before the end leaves less room than a patch header's 108
  // bytes. The message numbers patches from 1.
  Put32(patch_outside, package_test::Get32(sample, 72) + 4, static_cast<std::uint32_t>(sample.size()) - 100);
  const std::vector<Case> cases = {
      {"empty", {}, "too short"},
      {"format 4", format4, "format 4"},
      {"short header", Bytes(sample.begin(), sample.begin() + 75), "header is short"},
      {"reserved word", reserved, "reserved word"},
      {"serial list", serials, "serial number list lies beyond the end"},
      {"image size", image, "image is too large"},
      {"image offset", image_outside, "firmware image lies beyond the end"},
      {"patch", patch_outside, "patch 1"},
      {"format 1 image", package_test::Format1(1, Bytes(update::TZVUFile::kMaxImageSize + 1, 0)),
       "image is too large"},
  };
  for (const Case& c : cases) {
    TZVUFile file;
    EXPECT_FALSE(file.LoadFromBuffer(c.bytes)) << c.what;
    EXPECT_NE(file.GetError().find(c.reason), std::string::npos) << c.what << ": " << file.GetError();
    // A refused load must not keep a partly read image or any patches.
    EXPECT_EQ(file.ImageSize(), 0u) << c.what;
    EXPECT_EQ(file.Patches().Count(), 0) << c.what;
  }
}

TEST(ZVUFileTest, FilesOnDisk) {
  // The process id in the folder name keeps parallel test runs from sharing files.
  const auto dir = std::filesystem::temp_directory_path() / ("merrow-zvu-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const Bytes bytes = package_test::Build(package_test::Sample(3, 7, 7));
  const std::string path = (dir / "sample.zvu").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  TZVUFile file;
  EXPECT_TRUE(file.LoadFromFile(path)) << file.GetError();
  ExpectSample(file, 3);

  TZVUFile missing;
  EXPECT_FALSE(missing.LoadFromFile((dir / "missing.zvu").string()));
  EXPECT_NE(missing.GetError().find("missing.zvu"), std::string::npos) << missing.GetError();

  // Too large: refused from its size alone.
  const std::string big = (dir / "big.zvu").string();
  std::filesystem::copy_file(path, big);
  // resize_file pads the copy with zeros up to one byte past kMaxFileSize. The content stays
  // valid, so only the size check can refuse it.
  std::filesystem::resize_file(big, static_cast<std::uintmax_t>(TZVUFile::kMaxFileSize) + 1);
  TZVUFile large;
  EXPECT_FALSE(large.LoadFromFile(big));
  EXPECT_NE(large.GetError().find("too large"), std::string::npos) << large.GetError();
  // Removes the folder. The EXPECT checks above do not stop the test, so this line still runs
  // after a failure.
  std::filesystem::remove_all(dir);
}

}  // namespace
