/*
 * Reads an update package into memory from a file or a byte buffer and checks that it hangs
 * together. LoadFromFile and LoadFromBuffer both call Reset and then Load, which reads the leading
 * format word and passes the stream to the reader for format 1 or for formats 2 and 3. Each reader
 * fills the header fields, the filter, the image and the patch list. Any refusal goes through
 * Refuse, which drops the image, the patches and the filter and stores the reason for GetError.
 */
#include "update/zvu_file.h"

#include <array>
#include <memory>

#include "platform/le_bytes.h"
#include "update/filter_block.h"

namespace update {

namespace {

// The word at p is the low half and the word at p + 4 the high half, so the bytes 01 00 00 00 02
// 00 00 00 give 0x0000000200000001.
std::uint64_t Get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(platform::Get32(p)) | static_cast<std::uint64_t>(platform::Get32(p + 4)) << 32;
}

}  // namespace

// Any other size replaces the buffer with a new zero-filled one of that size, so size 0 leaves an
// empty image.
void TZVUFile::SetImageSize(std::uint32_t size) {
  if (size == image_.size()) return;
  image_ = std::vector<std::uint8_t>(size);
}

// Clears everything a previous load left, so nothing from an earlier package survives a failed
// load. values_ is kept because every stream is built from it.
void TZVUFile::Reset() {
  format_ = reserved_ = program_id_ = firmware_version_ = 0;
  seed1_ = seed2_ = 0;
  filter_.active = 0;
  filter_.Clear();
  SetImageSize(0);
  patches_.Clear();
  error_.clear();
}

// Keeps the header fields already read but drops what the caller could act on. It always returns
// false so a reader can end with return Refuse(...).
bool TZVUFile::Refuse(std::string reason) {
  SetImageSize(0);
  patches_.Clear();
  filter_.active = 0;
  filter_.Clear();
  error_ = std::move(reason);
  return false;
}

bool TZVUFile::LoadFromFile(const std::string& file_name) {
  Reset();
  TEncodedFile stream(values_);
  // A file that cannot be opened is refused with the stream's own reason.
  if (!stream.Open(file_name)) return Refuse(stream.Error());
  return Load(stream);
}

bool TZVUFile::LoadFromBuffer(std::span<const std::uint8_t> bytes) {
  Reset();
  // Checked here before a stream is built. Load checks the stream's size again, which also covers
  // LoadFromFile.
  if (bytes.size() > static_cast<std::size_t>(kMaxFileSize)) {
    return Refuse("The update file is too large: " + std::to_string(bytes.size()) + " bytes, at most " +
                  std::to_string(kMaxFileSize) + ".");
  }
  TEncodedFile stream(values_);
  stream.OpenBuffer(bytes);
  return Load(stream);
}

bool TZVUFile::Load(TEncodedFile& stream) {
  if (stream.Size() > kMaxFileSize) {
    return Refuse("The update file is too large: " + std::to_string(stream.Size()) + " bytes, at most " +
                  std::to_string(kMaxFileSize) + ".");
  }
  std::array<std::uint8_t, 4> word{};
  // The format word is read only to choose a reader. Both readers read their header again from
  // offset 0 through ReadBlock.
  if (stream.Read(word.data(), word.size()) != word.size()) return Refuse("The update file is too short.");
  const std::uint32_t format = platform::Get32(word.data());
  if (format == 1) return ReadFormat1(stream);
  if (format == 2 || format == 3) return ReadFormat2(stream);
  return Refuse("The update file has format " + std::to_string(format) + "; only formats 1, 2 and 3 can be read.");
}

bool TZVUFile::ReadFormat1(TEncodedFile& stream) {
  std::array<std::uint8_t, kFormat1HeaderSize> header{};
  // The format 1 header is never scrambled, hence false.
  if (!ReadBlock(stream, 0, header.data(), header.size(), false)) return Refuse("The update file's header is short.");
  format_ = 1;
  reserved_ = platform::Get32(&header[4]);
  program_id_ = platform::Get32(&header[8]);
  // An image flag of 0 is a valid package with no image. firmware_version_ stays 0 from Reset.
  if (platform::Get32(&header[12]) == 0) return true;

  // The image is everything after the 16-byte header: a file of 16 + 0x1000 bytes gives a
  // 0x1000-byte image. A file of exactly 16 bytes gives 0 and is accepted with no image.
  const std::int64_t size = stream.Size() - static_cast<std::int64_t>(kFormat1HeaderSize);
  if (size > kMaxImageSize) {
    return Refuse("The firmware image is too large: " + std::to_string(size) + " bytes, at most " +
                  std::to_string(kMaxImageSize) + ".");
  }
  if (size <= 0) return true;
  SetImageSize(static_cast<std::uint32_t>(size));
  if (!ReadBlock(stream, kFormat1HeaderSize, image_.data(), image_.size(), false)) {
    return Refuse("The firmware image could not be read whole.");
  }
  return true;
}

bool TZVUFile::ReadFormat2(TEncodedFile& stream) {
  std::array<std::uint8_t, kHeaderSize> header{};
  if (!ReadBlock(stream, 0, header.data(), header.size(), false)) return Refuse("The update file's header is short.");
  // Formats 2 and 3 require this word to be 0, unlike format 1, which stores it in reserved_.
  if (platform::Get32(&header[4]) != 0) return Refuse("The update file's header has a reserved word other than 0.");
  format_ = platform::Get32(&header[0]);
  reserved_ = 0;
  program_id_ = platform::Get32(&header[8]);
  firmware_version_ = platform::Get32(&header[12]);
  seed1_ = Get64(&header[16]);
  seed2_ = Get64(&header[24]);

  TFilterLayout layout;
  layout.filter_offset = platform::Get32(&header[32]);
  layout.serial_count = platform::Get32(&header[36]);
  layout.serial_offset = platform::Get32(&header[40]);
  layout.model_count = platform::Get32(&header[44]);
  layout.model_offset = platform::Get32(&header[48]);
  layout.map_type_count = platform::Get32(&header[52]);
  layout.map_type_offset = platform::Get32(&header[56]);
  const std::uint32_t image_size = platform::Get32(&header[60]);
  const std::uint32_t image_offset = platform::Get32(&header[64]);
  const std::uint32_t patch_count = platform::Get32(&header[68]);
  const std::uint32_t patch_offset = platform::Get32(&header[72]);

  // Every block the header names is checked before the first is read.
  const std::int64_t size = stream.Size();
  // FirstBlockOutside names the first filter block or list that does not fit in the file, or gives
  // an empty string when all of them fit.
  const std::string outside = layout.FirstBlockOutside(size);
  if (!outside.empty()) return Refuse("The update file's " + outside + " lies beyond the end of the file.");
  if (image_size > kMaxImageSize) {
    return Refuse("The firmware image is too large: " + std::to_string(image_size) + " bytes, at most " +
                  std::to_string(kMaxImageSize) + ".");
  }
  // A size or count of 0 means the block is absent, so its offset is not checked.
  if (image_size != 0 && !BlockFits(size, image_offset, image_size, 1)) {
    return Refuse("The update file's firmware image lies beyond the end of the file.");
  }
  // The table holds patch_count entries of 8 bytes. BlockFits is given the count and the unit
  // separately rather than a product.
  if (patch_count != 0 && !BlockFits(size, patch_offset, patch_count, kPatchEntrySize)) {
    return Refuse("The update file's patch table lies beyond the end of the file.");
  }

  // Zero seeds are still passed to the stream. The flag alone decides whether the blocks below are
  // decoded.
  const bool scrambled = IsScrambled();
  stream.SetSeed1(seed1_);
  stream.SetSeed2(seed2_);

  // The reads below must keep this order, because scrambled blocks are decoded in the sequence
  // filter, lists, image, then patches.
  if (!layout.ReadFilterBlock(stream, scrambled, filter_)) return Refuse("The update file's filter block could not be read.");
  if (!layout.ReadLists(stream, scrambled, filter_)) {
    return Refuse("The update file's filter lists could not be read: its blocks overlap.");
  }
  if (image_size != 0) {
    SetImageSize(image_size);
    if (!ReadBlock(stream, image_offset, image_.data(), image_.size(), scrambled)) {
      return Refuse("The firmware image could not be read: the update file's blocks overlap.");
    }
  }
  if (patch_count != 0) {
    if (!CanRead(stream, patch_offset, patch_count, kPatchEntrySize)) {
      return Refuse("The update file's patch table could not be read: its blocks overlap.");
    }
    std::vector<std::uint8_t> table(static_cast<std::size_t>(patch_count) * kPatchEntrySize);
    // The patch table itself is never scrambled, hence false even in a scrambled package.
    if (!ReadBlock(stream, patch_offset, table.data(), table.size(), false)) {
      return Refuse("The update file's patch table could not be read.");
    }
    for (std::uint32_t i = 0; i < patch_count; ++i) {
      // Only bytes 4 to 7 of each 8-byte entry are used: the patch's file offset. Entry 2, for
      // example, reads table[20..23].
      const std::uint32_t offset = platform::Get32(&table[static_cast<std::size_t>(i) * kPatchEntrySize + 4]);
      auto patch = std::make_unique<TZVSFile>();
      // A patch that fails to load but is not kRefused is left out, and loading goes on. A
      // kRefused patch refuses the whole package, reported with a 1-based number.
      if (patch->LoadFromStream(stream, offset, scrambled)) {
        patches_.Add(std::move(patch));
      } else if (patch->Outcome() == TZVSReadResult::kRefused) {
        return Refuse("Configuration patch " + std::to_string(i + 1) + " is damaged. " + patch->GetError());
      }
    }
  }
  return true;
}

}  // namespace update
