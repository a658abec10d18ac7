#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "map/map_stream.h"
#include "map/object_list.h"

namespace map {

// Table types of older map files.
inline constexpr std::uint8_t kOVMTableFuel = 1;
inline constexpr std::uint8_t kOVMTableIgnition = 2;

// One table of an older map file: its own RPM breakpoints and its cells,
// throttle-major (the cell of throttle index t and RPM index r at
// t x RPM count + r).
class TOVMTable {
 public:
  TOVMTable() = default;
  virtual ~TOVMTable() = default;
  TOVMTable(const TOVMTable&) = delete;
  TOVMTable& operator=(const TOVMTable&) = delete;

  std::int32_t GetRPMCount() const { return static_cast<std::int32_t>(rpm_.size()); }
  // Reallocate (zeroed) only when the count changes.
  void SetRPMCount(std::int32_t count);
  // 0 beyond the count; a write beyond it is ignored.
  std::int32_t GetRPM(std::int32_t i) const;
  void SetRPM(std::int32_t i, std::int32_t value);

  std::int32_t GetCellCount() const { return static_cast<std::int32_t>(cells_.size()); }
  void SetCellCount(std::int32_t count);
  std::int32_t GetCell(std::int32_t i) const;
  void SetCell(std::int32_t i, std::int32_t value);

  std::uint8_t Type = 0;

 private:
  std::vector<std::int32_t> rpm_;
  std::vector<std::int32_t> cells_;
};

// The tables of an older map file, in file order; owns them.
class TOVMTableList : public TKorObjectList<TOVMTable> {
 public:
  // The n-th table (from 0) of that type, or nullptr.
  TOVMTable* FindOfType(std::uint8_t type, std::int32_t n) const;
};

// An older map file (".ovm") in memory. The file, little-endian: a 28-byte
// header (magic 202, map id, table count, throttle breakpoint count, name
// length, per-cylinder flag, unused byte, the number of tables of each
// type 0 to 7, four unused bytes), the name, the throttle breakpoints
// (signed 32-bit), then each table: a 20-byte header (type, unused byte,
// RPM breakpoint count, 16 unused bytes), its RPM breakpoints and its cells
// (signed 32-bit).
class TOVMMap {
 public:
  static constexpr std::uint32_t kMagic = 202;
  static constexpr std::int32_t kHeaderSize = 28;
  static constexpr std::int32_t kTableHeaderSize = 20;
  // Breakpoints an axis of the map model holds.
  static constexpr std::int32_t kMaxBreakpoints = 96;

  TOVMMap() = default;
  virtual ~TOVMMap() = default;
  TOVMMap(const TOVMMap&) = delete;
  TOVMMap& operator=(const TOVMMap&) = delete;

  // 0, or -1 for a file that cannot be opened, a short read, a magic other
  // than 202, a throttle count outside 1 to 96, or a table whose RPM count
  // is outside 1 to 96 or differs from the first table's.
  int LoadFromFile(const std::string& fileName);
  int LoadFromStream(TKorByteStream& stream);

  std::int32_t GetTPSCount() const { return static_cast<std::int32_t>(tps_.size()); }
  void SetTPSCount(std::int32_t count);
  std::int32_t GetTPS(std::int32_t i) const;
  void SetTPS(std::int32_t i, std::int32_t value);
  // Number of tables of type 0 to 7 from the file header; 0 for others.
  std::int32_t GetTableCount(std::int32_t type) const;

  std::uint32_t MapID = 0;
  std::string Name;
  std::uint8_t PerCylinder = 0;
  std::array<std::uint8_t, 8> TableCounts{};
  TOVMTableList Tables;

 protected:
  int ReadName(std::int32_t length);
  int ReadTPSBreakpoints(std::int32_t count);
  int ReadTables(std::int32_t count);
  int ReadTable();

 private:
  bool Read(std::uint8_t* buffer, std::size_t count);
  bool ReadInts(std::vector<std::int32_t>& out, std::size_t count);

  TKorByteStream* stream_ = nullptr;
  std::uint64_t offset_ = 0;
  std::vector<std::int32_t> tps_;
};

}  // namespace map
