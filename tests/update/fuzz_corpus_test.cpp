// The fuzz targets' entry points run over their seed corpus, and over every
// one-byte change and every truncation of it, in the regular build.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/seed_corpus.h"
#include "update/zvu_file.h"

namespace {

using update_fuzz::Entry;

// Each entry, then each byte of it inverted, then each cut of it.
void RunVariants(const Entry& entry, int (*target)(const std::uint8_t*, std::size_t)) {
  const auto& bytes = entry.second;
  ASSERT_EQ(target(bytes.data(), bytes.size()), 0) << entry.first;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto changed = bytes;
    changed[i] ^= 0xFF;
    ASSERT_EQ(target(changed.data(), changed.size()), 0) << entry.first << " byte " << i;
  }
  for (std::size_t size = 0; size < bytes.size(); ++size) ASSERT_EQ(target(bytes.data(), size), 0);
}

TEST(FuzzCorpusTest, PackagesLoadAndSurviveChanges) {
  for (const Entry& entry : update_fuzz::PackageCorpus()) {
    update::TZVUFile file;
    EXPECT_TRUE(file.LoadFromBuffer(entry.second)) << entry.first << ": " << file.GetError();
    RunVariants(entry, update_fuzz::FuzzPackageReader);
    RunVariants(entry, update_fuzz::FuzzPatchReader);
  }
}

// The patch inputs hold real patches: the scrambled one decodes with the
// seed from its first bytes.
TEST(FuzzCorpusTest, PatchesLoadAndSurviveChanges) {
  for (const Entry& entry : update_fuzz::PatchCorpus()) {
    const auto& bytes = entry.second;
    std::uint32_t offset = 0;
    for (int i = 3; i >= 0; --i) offset = offset << 8 | bytes[static_cast<std::size_t>(i)];
    update::TEncodedFile stream;
    stream.OpenBuffer(std::span<const std::uint8_t>(bytes).subspan(update_fuzz::kPatchPrefixSize));
    const bool scrambled = bytes[4] != 0;
    if (scrambled) stream.SetSeed2(0x5EED);
    update::TZVSFile patch;
    ASSERT_TRUE(patch.LoadFromStream(stream, offset, scrambled)) << entry.first << ": " << patch.GetError();
    EXPECT_EQ(patch.Name(), "Auto tune defaults") << entry.first;
    ASSERT_EQ(patch.Records().Count(), 6) << entry.first;
    EXPECT_EQ(patch.Records().Get(5)->GetRecord(), package_test::SampleRecords()[5]) << entry.first;
    RunVariants(entry, update_fuzz::FuzzPatchReader);
    RunVariants(entry, update_fuzz::FuzzPackageReader);
  }
}

}  // namespace
