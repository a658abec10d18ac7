#pragma once

// Map files built by hand from their byte layout, independent of the
// writer, for the reader and writer tests, the fuzz seeds and the import
// tests.

#include <cstdint>
#include <string>
#include <vector>

namespace map_test {

inline void Put32At(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void Append32(std::vector<std::uint8_t>& b, std::uint32_t v) { Put32At(b, b.size(), v); }

inline void Append(std::vector<std::uint8_t>& b, const std::vector<std::uint8_t>& more) {
  b.insert(b.end(), more.begin(), more.end());
}

// One module's map as the files hold it.
struct FileHeader {
  std::uint8_t positionByte = 0xC1;
  std::uint8_t letter = 64;
  std::uint8_t gearMask = 63;
  std::uint8_t code = 208;
  int x = 0;  // indexes into the axes and tables
  int y = 1;
  int table = 0;
};

struct FileAxis {
  std::uint8_t kind = 0;
  std::vector<std::uint16_t> raw;  // stored values
};

struct FileModule {
  std::uint32_t kind = 1;
  std::uint32_t mapId = 0;
  std::vector<std::uint8_t> layout = std::vector<std::uint8_t>(11, 0);
  std::vector<std::uint8_t> wideband = std::vector<std::uint8_t>(15, 0);
  std::vector<FileHeader> headers;
  std::vector<FileAxis> axes;
  std::vector<std::vector<std::uint8_t>> tables;  // cell bytes
  std::string name;
};

inline std::vector<std::uint8_t> AxisBlock(const FileAxis& axis) {
  std::vector<std::uint8_t> block(196, 0);
  block[0] = static_cast<std::uint8_t>(axis.raw.size());
  block[1] = axis.kind;
  // A count beyond the block's 96 values keeps its count byte only.
  for (std::size_t i = 0; i < axis.raw.size() && i < 96; ++i) {
    block[4 + 2 * i] = static_cast<std::uint8_t>(axis.raw[i]);
    block[5 + 2 * i] = static_cast<std::uint8_t>(axis.raw[i] >> 8);
  }
  return block;
}

// Header records, axes, tables and name of a module whose header records
// start at `first`; `nameOffset` receives where the name lies.
inline std::vector<std::uint8_t> ModuleData(const FileModule& m, std::uint32_t first, std::uint32_t& nameOffset) {
  const std::uint32_t axesAt = first + 16 * static_cast<std::uint32_t>(m.headers.size());
  std::vector<std::uint32_t> tableAt;
  std::uint32_t offset = axesAt + 196 * static_cast<std::uint32_t>(m.axes.size());
  for (const auto& cells : m.tables) {
    tableAt.push_back(offset);
    offset += static_cast<std::uint32_t>(cells.size());
  }
  nameOffset = offset;
  std::vector<std::uint8_t> out;
  for (const FileHeader& h : m.headers) {
    out.push_back(h.positionByte);
    out.push_back(h.letter);
    out.push_back(h.gearMask);
    out.push_back(h.code);
    Append32(out, (axesAt + 196 * static_cast<std::uint32_t>(h.x)) | 0x80000000u);
    Append32(out, (axesAt + 196 * static_cast<std::uint32_t>(h.y)) | 0x80000000u);
    Append32(out, tableAt[static_cast<std::size_t>(h.table)] | 0x80000000u);
  }
  for (const FileAxis& a : m.axes) Append(out, AxisBlock(a));
  for (const auto& cells : m.tables) Append(out, cells);
  std::vector<std::uint8_t> name(256, 0);
  for (std::size_t i = 0; i < m.name.size() && i < 255; ++i) name[i] = static_cast<std::uint8_t>(m.name[i]);
  Append(out, name);
  return out;
}

inline std::vector<std::uint8_t> MakeVersion2(const FileModule& m) {
  std::vector<std::uint8_t> file;
  Append32(file, 2);
  Append32(file, m.mapId);
  Append32(file, 48);
  Append32(file, 256);
  std::uint32_t nameOffset = 0;
  const std::vector<std::uint8_t> data = ModuleData(m, 56, nameOffset);
  Append32(file, nameOffset);
  Append(file, m.layout);
  Append(file, m.wideband);
  file.push_back(0);
  file.push_back(0);
  Append32(file, static_cast<std::uint32_t>(m.headers.size()));
  Append32(file, 56);
  Append(file, data);
  return file;
}

inline std::vector<std::uint8_t> MakeVersion3(std::uint64_t modes, const std::vector<FileModule>& modules) {
  std::vector<std::uint8_t> file;
  Append32(file, 3);
  Append32(file, static_cast<std::uint32_t>(modes));
  Append32(file, static_cast<std::uint32_t>(modes >> 32));
  Append32(file, static_cast<std::uint32_t>(modules.size()));
  Append32(file, 20);
  std::vector<std::uint8_t> records;
  std::vector<std::uint8_t> data;
  std::uint32_t at = 20 + 44 * static_cast<std::uint32_t>(modules.size());
  for (const FileModule& m : modules) {
    const std::uint32_t layoutAt = at;
    const std::uint32_t widebandAt = at + 11;
    const std::uint32_t headersAt = at + 26;
    std::uint32_t nameOffset = 0;
    std::vector<std::uint8_t> body = ModuleData(m, headersAt, nameOffset);
    Append(data, m.layout);
    Append(data, m.wideband);
    Append(data, body);
    at = nameOffset + 256;
    for (std::uint32_t v : {3u, m.kind, m.mapId, 60u, 2u, static_cast<std::uint32_t>(m.headers.size()), headersAt,
                            nameOffset, 256u, layoutAt, widebandAt}) {
      Append32(records, v);
    }
  }
  Append(file, records);
  Append(file, data);
  return file;
}

// A two-cylinder primary, six gears, one O2 sensor: fuel headers 208 and
// 209 sharing one fuel table and an ignition header 212 on its own table,
// over a throttle axis of 3 values (0, 50, 100 %) and an RPM axis of 4
// (1000 to 4000).
inline FileModule HandMadePrimary() {
  FileModule m;
  m.kind = 1;
  m.mapId = 4711;
  m.layout = {2, 2, 6, 0, 1, 0, 0, 1, 1, 0, 0};
  m.wideband = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0};
  m.headers = {{0xC1, 64, 63, 208, 0, 1, 0}, {0xC1, 64, 63, 209, 0, 1, 0}, {0xC1, 'A', 63, 212, 0, 1, 1}};
  m.axes = {{197, {0, 500, 1000}}, {28, {1000, 2000, 3000, 4000}}};
  std::vector<std::uint8_t> fuel(12);
  std::vector<std::uint8_t> ignition(12);
  for (std::size_t i = 0; i < 12; ++i) {
    fuel[i] = static_cast<std::uint8_t>(100 + i);      // fuel i %
    ignition[i] = static_cast<std::uint8_t>(250 - i);  // ignition -6 - i degrees
  }
  m.tables = {fuel, ignition};
  m.name = "Street";
  return m;
}

// A secondary whose O2 record is the primary's (loading gives it that).
inline FileModule HandMadeSecondary() {
  FileModule m;
  m.kind = 2;
  m.mapId = 815;
  m.layout = {1, 1, 6, 0, 0, 0, 0, 1, 0, 0, 0};
  m.wideband = HandMadePrimary().wideband;
  m.headers = {{0xC1, 64, 63, 208, 0, 1, 0}};
  m.axes = {{197, {0, 1000}}, {28, {2000, 6000}}};
  m.tables = {{110, 120, 130, 140}};
  m.name = "Rear";
  return m;
}

// An older map file: TPS breakpoints, and tables of (type, RPM breakpoints,
// cells throttle-major).
struct OvmTable {
  std::uint8_t type = 1;
  std::vector<std::int32_t> rpm;
  std::vector<std::int32_t> cells;
};

inline std::vector<std::uint8_t> MakeOvm(std::uint32_t magic, std::uint32_t mapId, std::uint8_t perCylinder,
                                         std::uint8_t fuelCount, std::uint8_t ignitionCount, const std::string& name,
                                         const std::vector<std::int32_t>& tps, const std::vector<OvmTable>& tables) {
  std::vector<std::uint8_t> file;
  Append32(file, magic);
  Append32(file, mapId);
  auto put16 = [&](std::size_t v) {
    file.push_back(static_cast<std::uint8_t>(v));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  put16(tables.size());
  put16(tps.size());
  put16(name.size() + 1);
  file.push_back(perCylinder);
  file.push_back(0);
  std::vector<std::uint8_t> counts(8, 0);
  counts[1] = fuelCount;
  counts[2] = ignitionCount;
  Append(file, counts);
  Append32(file, 0);
  for (char c : name) file.push_back(static_cast<std::uint8_t>(c));
  file.push_back(0);
  for (std::int32_t v : tps) Append32(file, static_cast<std::uint32_t>(v));
  for (const OvmTable& t : tables) {
    std::vector<std::uint8_t> header(20, 0);
    header[0] = t.type;
    header[2] = static_cast<std::uint8_t>(t.rpm.size());
    header[3] = static_cast<std::uint8_t>(t.rpm.size() >> 8);
    Append(file, header);
    for (std::int32_t v : t.rpm) Append32(file, static_cast<std::uint32_t>(v));
    for (std::int32_t v : t.cells) Append32(file, static_cast<std::uint32_t>(v));
  }
  return file;
}

}  // namespace map_test
