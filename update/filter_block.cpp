/*
 * Tests the filter blocks of a package or patch header against the stream's size and a read
 * budget, then reads them at their absolute offsets, decoded when scrambled. ReadBlock seeks
 * before each read, so no block depends on the position left by another. Each decoded read still
 * advances the stream's descrambler, so the order of the calls decides how the bytes decode.
 */
#include "update/filter_block.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/le_bytes.h"

namespace update {

bool BlockFits(std::int64_t size, std::uint64_t position, std::uint64_t count, std::uint64_t entry_size) {
  // Example: size 100, position 90, count 1 and entry_size 5 end at 95 and fit. Position 96 ends
  // at 101 and does not. A negative size admits nothing.
  if (size < 0) return false;
  // position < 2^33, count * entry_size < 2^32 * 2^7: no overflow.
  return position + count * entry_size <= static_cast<std::uint64_t>(size);
}

bool WithinReadBudget(const TEncodedFile& stream, std::uint64_t count) {
  constexpr std::uint64_t kSlack = 1024;
  const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(stream.Size(), 0));
  // Example: a 1000-byte stream allows 2 * 1000 + 1024 = 3024 bytes in all, so after 3000 bytes a
  // 40-byte block is refused. Seeking never lowers the count.
  return stream.BytesRead() + count <= 2 * size + kSlack;
}

bool CanRead(const TEncodedFile& stream, std::uint64_t position, std::uint64_t count, std::uint64_t entry_size) {
  return BlockFits(stream.Size(), position, count, entry_size) && WithinReadBudget(stream, count * entry_size);
}

bool ReadBlock(TEncodedFile& stream, std::uint64_t position, void* out, std::size_t count, bool scrambled) {
  if (!CanRead(stream, position, count, 1)) return false;
  // Seek only stores the position, so a short read leaves it where it stopped. Callers go by the
  // return value.
  stream.Seek(static_cast<std::int64_t>(position));
  const std::size_t got = scrambled ? stream.ReadDecoded(out, count) : stream.Read(out, count);
  return got == count;
}

std::string EntryText(const std::uint8_t* bytes, std::size_t size) {
  std::size_t length = 0;
  while (length < size && bytes[length] != 0) ++length;
  // Example: bytes 'A', 'B', 0 give "AB". Sixteen nonzero bytes give all sixteen, with no
  // terminator needed.
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string TFilterLayout::FirstBlockOutside(std::int64_t size) const {
  // The filter block is tested whatever the counts, as one 5-byte entry.
  if (!BlockFits(size, base + filter_offset, 1, kFilterBlockSize)) return "filter block";
  if (serial_count != 0 && !BlockFits(size, base + serial_offset, serial_count, kTextEntrySize)) {
    return "serial number list";
  }
  if (model_count != 0 && !BlockFits(size, base + model_offset, model_count, kTextEntrySize)) {
    return "model number list";
  }
  if (map_type_count != 0 && !BlockFits(size, base + map_type_offset, map_type_count, kMapTypeEntrySize)) {
    return "map type list";
  }
  return {};
}

bool TFilterLayout::ReadFilterBlock(TEncodedFile& stream, bool scrambled, TKorFileFilter& filter) const {
  std::array<std::uint8_t, kFilterBlockSize> block{};
  if (!ReadBlock(stream, base + filter_offset, block.data(), block.size(), scrambled)) return false;
  // Byte 0 is the active flag and bytes 1 to 4 the mask, which SetDeviceTypes cuts to six bits.
  filter.active = block[0];
  filter.SetDeviceTypes(platform::Get32(block.data() + 1));
  return true;
}

bool TFilterLayout::ReadLists(TEncodedFile& stream, bool scrambled, TKorFileFilter& filter) const {
  // Each list is read in one piece: the descrambler works byte by byte, so
  // this decodes as entry-by-entry reads would. A list is checked against
  // the stream before its buffer is made, so memory stays bounded by the
  // file's size.
  const auto read_texts = [&](std::uint32_t count, std::uint32_t offset, std::vector<std::string>& out) {
    // An empty list reads nothing, so its offset may hold any value.
    if (count == 0) return true;
    if (!CanRead(stream, base + offset, count, kTextEntrySize)) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * kTextEntrySize);
    if (!ReadBlock(stream, base + offset, bytes.data(), bytes.size(), scrambled)) return false;
    for (std::size_t i = 0; i < count; ++i) out.push_back(EntryText(bytes.data() + i * kTextEntrySize, kTextEntrySize));
    return true;
  };
  if (!read_texts(serial_count, serial_offset, filter.SerialNumbers())) return false;
  if (!read_texts(model_count, model_offset, filter.ModelNumbers())) return false;
  if (map_type_count != 0) {
    if (!CanRead(stream, base + map_type_offset, map_type_count, kMapTypeEntrySize)) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(map_type_count) * kMapTypeEntrySize);
    if (!ReadBlock(stream, base + map_type_offset, bytes.data(), bytes.size(), scrambled)) return false;
    for (std::size_t i = 0; i < map_type_count; ++i) {
      // AddUnique drops repeats, so the filter may end with fewer map types than map_type_count.
      filter.MapTypes().AddUnique(platform::Get32(bytes.data() + i * kMapTypeEntrySize));
    }
  }
  return true;
}

}  // namespace update
