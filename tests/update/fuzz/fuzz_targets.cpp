/*
 * Fuzz entry points that feed arbitrary bytes to the package and patch readers and abort whenever
 * a result breaks a size or bounds rule. FuzzPackageReader loads a whole package from the buffer
 * and walks each patch it holds. FuzzPatchReader treats its first kPatchPrefixSize bytes as a
 * prefix giving the start offset, a scrambled flag and a seed, then reads a patch from the rest
 * through an in-memory stream. PatchInput builds inputs in that same prefix layout.
 */
#include "fuzz/fuzz_targets.h"

#include <cstdlib>
#include <span>

#include "update/encoded_file.h"
#include "update/zvs_file.h"
#include "update/zvu_file.h"

namespace update_fuzz {

namespace {

// Aborts instead of returning so the fuzzer records the input as a crash.
void Require(bool promise) {
  if (!promise) std::abort();
}

// Walks what a patch holds the way the patch engine will.
void Walk(const update::TZVSFile& patch, std::uint64_t stream_size) {
  const update::TZVSFileSectionList& records = patch.Records();
  // Each record counts for kRecordSize bytes, so more records than the input could hold fails
  // here.
  Require(static_cast<std::uint64_t>(records.Count()) * update::TZVSFileSection::kRecordSize <= stream_size);
  for (std::int32_t i = 0; i < records.Count(); ++i) {
    const update::TZVSFileSection* record = records.Get(i);
    Require(record != nullptr);
    Require(!record->GetTableName().empty());
    if (const update::TZVSItemList* fields = record->GetFieldList(record->GetTableId())) {
      if (const update::TZVSCfgItem* field = fields->FindFieldByKey(record->GetItemKey())) {
        // A field a record points at must end inside its table's size.
        Require(field->Offset() + field->Size() <= update::ZVSTableSize(record->GetTableId()));
      }
    }
  }
  Require(patch.Name().size() <= update::TZVSFile::kNameSize);
  for (const std::string& text : patch.Filter().SerialNumbers()) Require(text.size() <= 16);
}

}  // namespace

int FuzzPackageReader(const std::uint8_t* data, std::size_t size) {
  update::TZVUFile file;
  const bool loaded = file.LoadFromBuffer(std::span<const std::uint8_t>(data, size));
  if (!loaded) {
    // A failed load must keep no image or patches and must give a reason.
    Require(file.ImageSize() == 0 && file.Patches().Count() == 0 && !file.GetError().empty());
    return 0;
  }
  Require(file.ImageSize() <= update::TZVUFile::kMaxImageSize && file.ImageSize() <= size);
  for (std::int32_t i = 0; i < file.Patches().Count(); ++i) Walk(*file.Patches().Get(i), size);
  return 0;
}

int FuzzPatchReader(const std::uint8_t* data, std::size_t size) {
  if (size < kPatchPrefixSize) return 0;
  std::uint32_t offset = 0;
  // Bytes 0 to 3 are read low byte first: 01 02 00 00 gives offset 0x0201, or 513.
  for (int i = 3; i >= 0; --i) offset = offset << 8 | data[i];
  const bool scrambled = (data[4] & 1) != 0;
  std::uint64_t seed = 0;
  // Bytes 5 to 12 give the seed, also low byte first; byte 4's low bit alone picks scrambling.
  for (int i = 12; i >= 5; --i) seed = seed << 8 | data[i];

  update::TEncodedFile stream;
  stream.OpenBuffer(std::span<const std::uint8_t>(data + kPatchPrefixSize, size - kPatchPrefixSize));
  if (scrambled) stream.SetSeed2(seed);
  update::TZVSFile patch;
  const bool loaded = patch.LoadFromStream(stream, offset, scrambled);
  // A refused patch must hold no records, and Walk still runs whatever the outcome.
  if (!loaded && patch.Outcome() == update::TZVSReadResult::kRefused) Require(patch.Records().Count() == 0);
  Walk(patch, size);
  return 0;
}

std::vector<std::uint8_t> PatchInput(std::uint32_t offset, bool scrambled, std::uint64_t seed,
                                     const std::vector<std::uint8_t>& stream) {
  std::vector<std::uint8_t> input(kPatchPrefixSize, 0);
  // Writes the prefix in the order FuzzPatchReader reads it back.
  for (int i = 0; i < 4; ++i) input[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (8 * i));
  input[4] = scrambled ? 1 : 0;
  for (int i = 0; i < 8; ++i) input[5 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seed >> (8 * i));
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

}  // namespace update_fuzz
