#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "update/encoded_file.h"
#include "update/kor_file_filter.h"

namespace update {

// Sizes of the blocks a package or patch header points to.
constexpr std::uint64_t kFilterBlockSize = 5;  // active flag, then the 32-bit type mask
constexpr std::uint64_t kTextEntrySize = 16;   // a serial or model number
constexpr std::uint64_t kMapTypeEntrySize = 4;

// True when count entries of entry_size bytes from position lie wholly
// inside a stream of `size` bytes. 64-bit arithmetic: counts and offsets
// are 32-bit and cannot overflow it.
bool BlockFits(std::int64_t size, std::uint64_t position, std::uint64_t count, std::uint64_t entry_size);

// True when `count` more bytes of reading stay within the load's budget:
// twice the stream's size and a little. Blocks of a package that point at
// the same bytes again and again (many patch table entries naming one
// patch, say) would otherwise make objects without bound from a small file.
bool WithinReadBudget(const TEncodedFile& stream, std::uint64_t count);

// True when the block fits the stream and the read budget.
bool CanRead(const TEncodedFile& stream, std::uint64_t position, std::uint64_t count, std::uint64_t entry_size);

// Reads count bytes at position, decoded when scrambled; true only when all
// of them came (a short read keeps nothing and leaves the descrambler).
bool ReadBlock(TEncodedFile& stream, std::uint64_t position, void* out, std::size_t count, bool scrambled);

// Where a header puts a filter and its three lists, as offsets from `base`
// (the start of the file for a package, of the patch for a patch).
struct TFilterLayout {
  std::uint64_t base = 0;
  std::uint32_t filter_offset = 0;
  std::uint32_t serial_count = 0;
  std::uint32_t serial_offset = 0;
  std::uint32_t model_count = 0;
  std::uint32_t model_offset = 0;
  std::uint32_t map_type_count = 0;
  std::uint32_t map_type_offset = 0;

  // The name of the first block that does not lie wholly inside a stream
  // of `size` bytes ("filter block", "serial number list", ...), or empty
  // when all do. A list with a count of 0 is not looked at.
  std::string FirstBlockOutside(std::int64_t size) const;
  // The active flag and the type mask into the filter.
  bool ReadFilterBlock(TEncodedFile& stream, bool scrambled, TKorFileFilter& filter) const;
  // Serial numbers, model numbers and map types, in that order, appended to
  // the filter's lists.
  bool ReadLists(TEncodedFile& stream, bool scrambled, TKorFileFilter& filter) const;
};

// A text entry of at most `size` characters, cut at the first zero byte.
std::string EntryText(const std::uint8_t* bytes, std::size_t size);

}  // namespace update
