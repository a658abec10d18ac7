/*
 * Checks update::pack::Pack, the package writer, in three ways. It reads the written bytes back
 * through TZVUFile; it compares them byte for byte with the test builder's hand layout; and it
 * parses JSON descriptions with ParseDescription. A PackDescription holds a header, a filter, an
 * image and patches of records, and the round trip requires every field to come back as written.
 * Bad descriptions must raise PackError, whether ParseDescription or Pack notices the problem.
 */
#include "update/tools/zvu_pack.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package_builder.h"
#include "update/zvu_file.h"

namespace {

using update::pack::PackDescription;
using update::pack::PackError;
using update::pack::PackFilter;
using update::pack::PackPatch;
using update::pack::PackRecord;
using Bytes = std::vector<std::uint8_t>;

void ExpectFilter(const update::TKorFileFilter& read, const PackFilter& written) {
  EXPECT_EQ(read.active, written.active);
  // The reader keeps only the low six bits of the device type mask, so the comparison masks what
  // was written the same way.
  EXPECT_EQ(read.DeviceTypeMask(), written.mask & 0x3F);
  EXPECT_EQ(read.SerialNumbers(), written.serials);
  EXPECT_EQ(read.ModelNumbers(), written.models);
  EXPECT_EQ(read.MapTypes().Values(), written.map_types);
}

// What the reader makes of a written package is what was described.
void ExpectRoundTrip(const PackDescription& d) {
  update::TZVUFile file;
  ASSERT_TRUE(file.LoadFromBuffer(update::pack::Pack(d))) << file.GetError();
  EXPECT_EQ(file.Format(), d.format);
  EXPECT_EQ(file.ProgramId(), d.program_id);
  EXPECT_EQ(file.Image(), d.image);
  // Format 1 carries only the program id and the image, so nothing else is compared.
  if (d.format == 1) return;
  EXPECT_EQ(file.FirmwareVersion(), d.firmware_version);
  EXPECT_EQ(file.Seed1(), d.seed1);
  EXPECT_EQ(file.Seed2(), d.seed2);
  ExpectFilter(file.Filter(), d.filter);
  ASSERT_EQ(file.Patches().Count(), static_cast<std::int32_t>(d.patches.size()));
  for (std::size_t i = 0; i < d.patches.size(); ++i) {
    const update::TZVSFile& patch = *file.Patches().Get(static_cast<std::int32_t>(i));
    EXPECT_EQ(patch.Name(), d.patches[i].name);
    ExpectFilter(patch.Filter(), d.patches[i].filter);
    ASSERT_EQ(patch.Records().Count(), static_cast<std::int32_t>(d.patches[i].records.size()));
    for (std::size_t k = 0; k < d.patches[i].records.size(); ++k) {
      const update::TZVSFileSection& r = *patch.Records().Get(static_cast<std::int32_t>(k));
      const PackRecord& w = d.patches[i].records[k];
      EXPECT_EQ(r.GetAction(), w.action);
      EXPECT_EQ(r.GetTableId(), w.table_id);
      EXPECT_EQ(r.GetItemKey(), w.key);
      EXPECT_EQ(r.GetOperator(), w.op);
      EXPECT_EQ(r.GetOperand(), w.operand);
    }
  }
}

PackDescription Rich(std::uint32_t format, std::uint64_t seed1, std::uint64_t seed2) {
  PackDescription d;
  d.format = format;
  d.program_id = 0x31;
  d.firmware_version = 0x10803;
  d.seed1 = seed1;
  d.seed2 = seed2;
  d.filter = {1, 0b101, {"KV5-000123", "KV5-000124"}, {"MODEL-A"}, {7, 9}};
  d.image = Bytes(5000);
  // Multiplying by 13 gives bytes that differ within each run of 256, so a shifted or dropped byte
  // changes the comparison.
  for (std::size_t i = 0; i < d.image.size(); ++i) d.image[i] = static_cast<std::uint8_t>(i * 13);
  // The second patch has a default filter and no records. The third has an inactive filter that
  // still lists models.
  d.patches = {PackPatch{"Auto tune defaults", {1, 1, {"KV5-000999"}, {}, {3}},
                         {{1, 24, 0, 0, 0}, {2, 28, 33, 1, 4700}, {2, 10, -5, 7, 0xDEADBEEF}}},
               PackPatch{std::string(64, 'N'), {}, {}},
               PackPatch{"Empty filter", {0, 0, {}, {"M1", "M2"}, {}}, {{3, 19, 0, 0, 0}}}};
  return d;
}

TEST(PackageWriterTest, WhatIsWrittenReadsBackTheSame) {
  struct Case {
    const char* name;
    PackDescription d;
  };
  PackDescription format1;
  format1.format = 1;
  format1.program_id = 0x77;
  format1.image = {1, 2, 3, 4, 5};
  PackDescription bare;  // no image, no patch, no list
  bare.format = 2;
  PackDescription big = Rich(2, 0, 0);
  // An image of exactly kMaxImageSize bytes must be written and read back. One more byte is
  // refused in zvu_file_test.
  big.image.assign(update::TZVUFile::kMaxImageSize, 0x5A);
  const std::vector<Case> cases = {
      {"format 1", format1},
      {"format 1 without image", PackDescription{1, 9, 0, 0, 0, {}, {}, {}}},
      {"bare format 2", bare},
      {"format 2 plain", Rich(2, 0, 0)},
      {"format 3 scrambled", Rich(3, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull)},
      {"one seed half", Rich(3, 0, 0x100000000ull)},
      {"largest image", big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip(c.d);
  }
}

TEST(PackageWriterTest, MatchesAPackageLaidOutByHand) {
  // The writer must produce exactly the builder's bytes for the same scrambled package, seeds
  // included.
  package_test::Package hand = package_test::Sample(3, 0x1122334455667788ull, 0x99AABBCCDDEEFF00ull);
  for (auto& patch : hand.patches) {
    for (auto& r : patch.records) r[1] = 0;  // the writer leaves unused bytes 0
  }
  hand.filter.map_types = {7, 8};
  PackDescription d;
  d.format = 3;
  d.program_id = hand.program_id;
  d.firmware_version = hand.firmware_version;
  d.seed1 = hand.seed1;
  d.seed2 = hand.seed2;
  d.filter = {hand.filter.active, hand.filter.mask, hand.filter.serials, hand.filter.models, hand.filter.map_types};
  d.image = hand.image;
  for (const auto& p : hand.patches) {
    PackPatch patch{p.name, {p.filter.active, p.filter.mask, p.filter.serials, p.filter.models, p.filter.map_types}, {}};
    for (const auto& r : p.records) {
      // Each builder record is 20 bytes: action at byte 0, table id at byte 4, the key as a signed
      // word at byte 8, the operator at byte 12 and the operand word at byte 16.
      patch.records.push_back(PackRecord{r[0], r[4], static_cast<std::int32_t>(package_test::Get32(Bytes(r.begin(), r.end()), 8)),
                                         r[12], package_test::Get32(Bytes(r.begin(), r.end()), 16)});
    }
    d.patches.push_back(patch);
  }
  EXPECT_EQ(update::pack::Pack(d), package_test::Build(hand));

  PackDescription one;
  one.format = 1;
  one.program_id = 0x31;
  one.image = {9, 8, 7};
  Bytes by_hand = package_test::Format1(1, one.image);
  // The builder puts a nonzero value in the format 1 reserved word, while the writer writes 0.
  // Setting it to 0 makes the two comparable.
  package_test::Put32(by_hand, 4, 0);  // the writer's reserved word
  EXPECT_EQ(update::pack::Pack(one), by_hand);
}

TEST(PackageWriterTest, ReadsItsJSONDescription) {
  const auto folder = std::filesystem::temp_directory_path() / "zvu_pack_json_test";
  std::filesystem::create_directories(folder);
  {
    std::ofstream image(folder / "fw.bin", std::ios::binary);
    image.write("\x01\x02\x03", 3);
  }
  // Numbers may be JSON numbers or strings, including hex strings, and "0xFFFFFFFF" must stay an
  // unsigned operand. The image path is resolved against the folder given as the second argument.
  const std::string text = R"({"format": 3, "program_id": "0x42", "firmware_version": "0x10803",
    "seed1": 5, "seed2": "0",
    "filter": {"active": 1, "mask": 1, "serials": ["S1"], "models": [], "map_types": [4]},
    "image": "fw.bin",
    "patches": [{"name": "VR", "filter": {"active": 0},
                 "records": [{"action": 2, "table": 8, "key": -3, "operator": 1, "operand": "0xFFFFFFFF"}]}]})";
  const PackDescription d = update::pack::ParseDescription(text, folder.string());
  EXPECT_EQ(d.format, 3u);
  EXPECT_EQ(d.program_id, 0x42u);
  EXPECT_EQ(d.firmware_version, 0x10803u);
  EXPECT_EQ(d.seed1, 5u);
  EXPECT_EQ(d.image, (Bytes{1, 2, 3}));
  EXPECT_EQ(d.filter.serials, std::vector<std::string>{"S1"});
  ASSERT_EQ(d.patches.size(), 1u);
  ASSERT_EQ(d.patches[0].records.size(), 1u);
  EXPECT_EQ(d.patches[0].records[0].key, -3);
  EXPECT_EQ(d.patches[0].records[0].operand, 0xFFFFFFFFu);
  ExpectRoundTrip(d);

  // The rejected inputs are: a top-level array; formats 4 and 0; a malformed number; a missing
  // image file; table 256, which does not fit the single table byte; and text that is not JSON.
  for (const char* bad : {"[]", "{\"format\": 4}", "{\"format\": 0}", "{\"program_id\": \"12x\"}",
                          "{\"image\": \"missing.bin\"}", "{\"patches\": [{\"records\": [{\"table\": 256}]}]}",
                          "not json"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(update::pack::Pack(update::pack::ParseDescription(bad, folder.string())), PackError);
  }
  PackDescription with_patch_in_format1;
  with_patch_in_format1.format = 1;
  with_patch_in_format1.patches.push_back({});
  // Format 1 cannot hold patches, so Pack refuses a description that has any.
  EXPECT_THROW(update::pack::Pack(with_patch_in_format1), PackError);
  std::filesystem::remove_all(folder);
}

}  // namespace
