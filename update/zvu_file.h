#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "update/data_encoder.h"
#include "update/encoded_file.h"
#include "update/kor_file_filter.h"
#include "update/zvs_file.h"

namespace update {

// An update package (".zvu"), read whole into memory before the update
// touches any module: an optional firmware image with the package's device
// filter, and any number of configuration patches.
//
// Format 1: a 16-byte header (format, reserved word, program id, image
// flag), then the image to the end of the file when the flag is not 0.
// Formats 2 and 3: a 76-byte header (format, reserved word that must be 0,
// program id, firmware version, seed 1, seed 2, then the offsets and counts
// of the filter block, the serial, model and map-type entries, the image
// and the patch table), the blocks anywhere in the file. The header and the
// patch table are never scrambled; when the package is (any seed not 0),
// every other block and every patch is, decoded in the order filter, serial
// numbers, model numbers, map types, image, then the patches in table order.
//
// Loading is all or nothing: a package with any block, entry or patch that
// does not lie wholly inside the file is refused and keeps no image and no
// patch; GetError() says why, for the update dialog to show.
class TZVUFile {
 public:
  static constexpr std::size_t kFormat1HeaderSize = 16;
  static constexpr std::size_t kHeaderSize = 76;
  static constexpr std::size_t kPatchEntrySize = 8;
  // Files above this are refused before anything is read.
  static constexpr std::int64_t kMaxFileSize = 16 * 1024 * 1024;
  // The firmware region, sectors 12 to 25 from 0x28000.
  static constexpr std::uint32_t kMaxImageSize = 0x54000;

  explicit TZVUFile(TDataEncoderValues values = {}) : values_(values) {}
  TZVUFile(const TZVUFile&) = delete;
  TZVUFile& operator=(const TZVUFile&) = delete;

  // True when the package was read. A file that cannot be opened gives
  // false with its reason, never an exception.
  bool LoadFromFile(const std::string& file_name);
  // The same from bytes in memory.
  bool LoadFromBuffer(std::span<const std::uint8_t> bytes);
  const std::string& GetError() const { return error_; }

  // Any of the four 32-bit halves of the seeds is not 0.
  bool IsScrambled() const { return seed1_ != 0 || seed2_ != 0; }
  // The same size keeps the buffer; another size drops it and, above 0,
  // makes a new one.
  void SetImageSize(std::uint32_t size);

  std::uint32_t Format() const { return format_; }
  std::uint32_t Reserved() const { return reserved_; }
  // Sent to the boot loader before the image; its low byte is what the
  // module receives.
  std::uint32_t ProgramId() const { return program_id_; }
  // 0 in format 1.
  std::uint32_t FirmwareVersion() const { return firmware_version_; }
  std::uint64_t Seed1() const { return seed1_; }
  std::uint64_t Seed2() const { return seed2_; }
  const TKorFileFilter& Filter() const { return filter_; }
  // Size 0: no image.
  const std::vector<std::uint8_t>& Image() const { return image_; }
  std::uint32_t ImageSize() const { return static_cast<std::uint32_t>(image_.size()); }
  TZVSFileList& Patches() { return patches_; }
  const TZVSFileList& Patches() const { return patches_; }

 private:
  bool Load(TEncodedFile& stream);
  bool ReadFormat1(TEncodedFile& stream);
  bool ReadFormat2(TEncodedFile& stream);
  bool Refuse(std::string reason);
  void Reset();

  TDataEncoderValues values_;
  std::uint32_t format_ = 0;
  std::uint32_t reserved_ = 0;
  std::uint32_t program_id_ = 0;
  std::uint32_t firmware_version_ = 0;
  std::uint64_t seed1_ = 0;
  std::uint64_t seed2_ = 0;
  TKorFileFilter filter_;
  std::vector<std::uint8_t> image_;
  TZVSFileList patches_;
  std::string error_;
};

}  // namespace update
