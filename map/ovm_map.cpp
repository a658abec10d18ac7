/*
 * Loads an older map file into memory. LoadFromStream reads the header, checks the magic, then
 * reads the name, the throttle breakpoints and each table in file order, and appends each table to
 * Tables. All reads go through Read and ReadInts, which advance offset_ over stream_; stream_ is
 * set only while LoadFromStream runs. Resize, At and Put give the tables and the map vector access
 * that tolerates out-of-range counts and indexes.
 */
#include "map/ovm_map.h"

#include <algorithm>
#include <memory>

#include "platform/le_bytes.h"

namespace map {

namespace {

// A negative count gives an empty vector. Values are reset to zero only when the size changes, so
// setting the same count keeps the values.
template <typename T>
void Resize(std::vector<T>& values, std::int32_t count) {
  const std::size_t size = static_cast<std::size_t>(std::max(count, 0));
  if (size != values.size()) values.assign(size, T{});
}

// An index outside the vector reads T{}, which is 0 for the int32 values used here.
template <typename T>
T At(const std::vector<T>& values, std::int32_t i) {
  return i >= 0 && static_cast<std::size_t>(i) < values.size() ? values[static_cast<std::size_t>(i)] : T{};
}

// A write outside the vector is dropped without error.
template <typename T>
void Put(std::vector<T>& values, std::int32_t i, T value) {
  if (i >= 0 && static_cast<std::size_t>(i) < values.size()) values[static_cast<std::size_t>(i)] = value;
}

}  // namespace

void TOVMTable::SetRPMCount(std::int32_t count) { Resize(rpm_, count); }
std::int32_t TOVMTable::GetRPM(std::int32_t i) const { return At(rpm_, i); }
void TOVMTable::SetRPM(std::int32_t i, std::int32_t value) { Put(rpm_, i, value); }
void TOVMTable::SetCellCount(std::int32_t count) { Resize(cells_, count); }
std::int32_t TOVMTable::GetCell(std::int32_t i) const { return At(cells_, i); }
void TOVMTable::SetCell(std::int32_t i, std::int32_t value) { Put(cells_, i, value); }

// Counts the tables of the type in list order, so n = 1 returns the second such table. A negative
// n never equals seen, so it gives nullptr.
TOVMTable* TOVMTableList::FindOfType(std::uint8_t type, std::int32_t n) const {
  // Holding the guard for the whole walk keeps Count and Get consistent with each other.
  platform::RecursiveLock lock = Guard();
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TOVMTable* table = Get(i);
    if (table == nullptr || table->Type != type) continue;
    if (seen == n) return table;
    ++seen;
  }
  return nullptr;
}

void TOVMMap::SetTPSCount(std::int32_t count) { Resize(tps_, count); }
std::int32_t TOVMMap::GetTPS(std::int32_t i) const { return At(tps_, i); }
void TOVMMap::SetTPS(std::int32_t i, std::int32_t value) { Put(tps_, i, value); }

std::int32_t TOVMMap::GetTableCount(std::int32_t type) const {
  return type >= 0 && type < 8 ? TableCounts[static_cast<std::size_t>(type)] : 0;
}

int TOVMMap::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<TKorFileStream> file = TKorFileStream::OpenRead(fileName);
  if (file == nullptr) return -1;
  return LoadFromStream(*file);
}

// offset_ moves only on a successful read. This relies on stream_, which is non-null only inside
// LoadFromStream.
bool TOVMMap::Read(std::uint8_t* buffer, std::size_t count) {
  if (!stream_->Read(offset_, buffer, count)) return false;
  offset_ += count;
  return true;
}

bool TOVMMap::ReadInts(std::vector<std::int32_t>& out, std::size_t count) {
  // Nothing is allocated for more values than the rest of the file holds.
  const std::uint64_t size = stream_->Size();
  // The first test keeps size - offset_ from wrapping. For example, with size 100 and offset_ 92,
  // at most 2 values fit, so a count of 3 fails.
  if (offset_ > size || count > (size - offset_) / 4) return false;
  std::vector<std::uint8_t> bytes(count * 4);
  if (!Read(bytes.data(), bytes.size())) return false;
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int32_t>(platform::Get32(&bytes[i * 4]));
  return true;
}

int TOVMMap::LoadFromStream(TKorByteStream& stream) {
  stream_ = &stream;
  offset_ = 0;
  std::uint8_t header[kHeaderSize] = {};
  // The result is 0 only when all 28 header bytes were read and the first four equal 202.
  int result = Read(header, kHeaderSize) && platform::Get32(header) == kMagic ? 0 : -1;
  if (result == 0) {
    // Header offsets are 4 for the map id, 8 for the table count, 10 for the throttle count, 12
    // for the name length, 14 for the flag, and 16 to 23 for the per-type counts.
    MapID = platform::Get32(header + 4);
    PerCylinder = header[14];
    std::copy_n(header + 16, TableCounts.size(), TableCounts.begin());
    result = ReadName(platform::Get16(header + 12));
  }
  // Each step runs only when the one before it returned 0, following the file's order.
  if (result == 0) result = ReadTPSBreakpoints(platform::Get16(header + 10));
  if (result == 0) result = ReadTables(platform::Get16(header + 8));
  // Cleared so that the caller's stream is not kept past the load.
  stream_ = nullptr;
  return result;
}

int TOVMMap::ReadName(std::int32_t length) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  if (!Read(bytes.data(), bytes.size())) return -1;
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != 0) ++end;
  Name.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
  return 0;
}

int TOVMMap::ReadTPSBreakpoints(std::int32_t count) {
  if (count < 1 || count > kMaxBreakpoints) return -1;
  // ReadInts resizes tps_ to the count and overwrites it.
  return ReadInts(tps_, static_cast<std::size_t>(count)) ? 0 : -1;
}

int TOVMMap::ReadTables(std::int32_t count) {
  // Stops at the first bad table. Tables read before it stay in Tables.
  for (std::int32_t i = 0; i < count; ++i) {
    if (ReadTable() != 0) return -1;
  }
  return 0;
}

int TOVMMap::ReadTable() {
  std::uint8_t header[kTableHeaderSize] = {};
  if (!Read(header, kTableHeaderSize)) return -1;
  // The table header has the type at offset 0 and the RPM count at offset 2.
  const std::int32_t rpmCount = platform::Get16(header + 2);
  // Every table's cells are laid out on the first table's RPM count, and an
  // axis holds at most 96 breakpoints.
  if (rpmCount < 1 || rpmCount > kMaxBreakpoints) return -1;
  if (const TOVMTable* first = Tables.Get(0); first != nullptr && first->GetRPMCount() != rpmCount) return -1;
  auto table = std::make_unique<TOVMTable>();
  table->Type = header[0];
  std::vector<std::int32_t> rpm;
  std::vector<std::int32_t> cells;
  if (!ReadInts(rpm, static_cast<std::size_t>(rpmCount))) return -1;
  // There is one cell per RPM and throttle pair. For example, 16 RPM × 12 throttle breakpoints
  // read 192 values, or 768 bytes.
  if (!ReadInts(cells, static_cast<std::size_t>(rpmCount) * tps_.size())) return -1;
  // The table is filled and added only after both reads succeed; on failure it is freed unadded.
  table->SetRPMCount(rpmCount);
  for (std::int32_t i = 0; i < rpmCount; ++i) table->SetRPM(i, rpm[static_cast<std::size_t>(i)]);
  table->SetCellCount(static_cast<std::int32_t>(cells.size()));
  for (std::size_t i = 0; i < cells.size(); ++i) table->SetCell(static_cast<std::int32_t>(i), cells[i]);
  Tables.Add(std::move(table));
  return 0;
}

}  // namespace map
