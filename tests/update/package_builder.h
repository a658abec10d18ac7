#pragma once

// Update packages laid out by hand from the byte layout, for the tests and
// the fuzz corpus: blocks are appended one after the other, in the order
// the reader decodes them, and scrambled in that order when a seed is set.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "update/data_encoder.h"

namespace package_test {

using Bytes = std::vector<std::uint8_t>;
using Record = std::array<std::uint8_t, 20>;

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
  Put32(b, at, static_cast<std::uint32_t>(v));
  Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// A 16-byte text entry (or a 64-byte name): the characters, zero filled.
inline Bytes Text(const std::string& text, std::size_t size) {
  Bytes out(size, 0);
  for (std::size_t i = 0; i < text.size() && i < size; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  return out;
}

inline Record MakeRecord(std::uint8_t action, std::uint8_t table, std::int32_t key, std::uint8_t op,
                         std::uint32_t operand) {
  Record r{};
  r[0] = action;
  r[1] = 0xEE;  // unused bytes carry anything
  r[4] = table;
  r[8] = static_cast<std::uint8_t>(key);
  r[9] = static_cast<std::uint8_t>(key >> 8);
  r[10] = static_cast<std::uint8_t>(key >> 16);
  r[11] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(key) >> 24);
  r[12] = op;
  for (int i = 0; i < 4; ++i) r[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(operand >> (8 * i));
  return r;
}

struct Filter {
  std::uint8_t active = 0;
  std::uint32_t mask = 0;
  std::vector<std::string> serials;
  std::vector<std::string> models;
  std::vector<std::uint32_t> map_types;
};

struct Patch {
  std::string name;
  std::uint32_t reserved = 0;  // not 0: only the header is written (the reader reads no further)
  Filter filter;
  std::vector<Record> records;
};

struct Package {
  std::uint32_t format = 2;
  std::uint32_t program_id = 0x42;
  std::uint32_t firmware_version = 0x0203;
  std::uint64_t seed1 = 0;
  std::uint64_t seed2 = 0;
  Filter filter;
  Bytes image;
  std::vector<Patch> patches;
};

class Writer {
 public:
  Writer(Bytes& out, std::uint64_t seed1, std::uint64_t seed2) : out_(out), scrambled_(seed1 != 0 || seed2 != 0) {
    encoder_.SetSeed1(seed1);
    encoder_.SetSeed2(seed2);
  }
  // Appends a block (scrambled when the package is, unless plain); its offset.
  std::size_t Append(Bytes block, bool plain = false) {
    if (scrambled_ && !plain) encoder_.Encode(block.data(), block.size());
    const std::size_t at = out_.size();
    out_.insert(out_.end(), block.begin(), block.end());
    return at;
  }

 private:
  Bytes& out_;
  bool scrambled_;
  update::TDataEncoder encoder_;
};

struct FilterOffsets {
  std::size_t filter = 0, serials = 0, models = 0, map_types = 0;
};

inline FilterOffsets AppendFilter(Writer& w, const Filter& f) {
  FilterOffsets at;
  Bytes block(5, 0);
  block[0] = f.active;
  Put32(block, 1, f.mask);
  at.filter = w.Append(block);
  Bytes serials;
  for (const auto& s : f.serials) {
    const Bytes t = Text(s, 16);
    serials.insert(serials.end(), t.begin(), t.end());
  }
  at.serials = serials.empty() ? 0 : w.Append(serials);
  Bytes models;
  for (const auto& s : f.models) {
    const Bytes t = Text(s, 16);
    models.insert(models.end(), t.begin(), t.end());
  }
  at.models = models.empty() ? 0 : w.Append(models);
  Bytes maps(f.map_types.size() * 4, 0);
  for (std::size_t i = 0; i < f.map_types.size(); ++i) Put32(maps, i * 4, f.map_types[i]);
  at.map_types = maps.empty() ? 0 : w.Append(maps);
  return at;
}

// Where the package's blocks landed, for tests that break them.
struct Layout {
  std::size_t image = 0;
  std::size_t patch_table = 0;
  std::vector<std::size_t> patches;
};

// Appends a patch: its header, then its blocks in reading order (the header
// is scrambled with the rest, so its offsets are worked out first). Its offset.
inline std::size_t AppendPatch(Writer& w, Bytes& out, const Patch& patch) {
  const std::size_t base = out.size();
  Bytes header(108, 0);
  Put32(header, 4, patch.reserved);
  const Bytes name = Text(patch.name, 64);
  std::copy(name.begin(), name.end(), header.begin() + 8);
  std::size_t at = 108;
  const auto place = [&](std::size_t bytes) {
    const std::size_t here = at;
    at += bytes;
    return static_cast<std::uint32_t>(here);
  };
  const Filter& pf = patch.filter;
  Put32(header, 72, place(5));
  Put32(header, 76, static_cast<std::uint32_t>(pf.serials.size()));
  Put32(header, 80, pf.serials.empty() ? 0 : place(pf.serials.size() * 16));
  Put32(header, 84, static_cast<std::uint32_t>(pf.models.size()));
  Put32(header, 88, pf.models.empty() ? 0 : place(pf.models.size() * 16));
  Put32(header, 92, static_cast<std::uint32_t>(pf.map_types.size()));
  Put32(header, 96, pf.map_types.empty() ? 0 : place(pf.map_types.size() * 4));
  Put32(header, 100, static_cast<std::uint32_t>(patch.records.size()));
  Put32(header, 104, patch.records.empty() ? 0 : place(patch.records.size() * 20));
  w.Append(header);
  if (patch.reserved == 0) {
    AppendFilter(w, pf);
    Bytes records;
    for (const Record& r : patch.records) records.insert(records.end(), r.begin(), r.end());
    if (!records.empty()) w.Append(records);
  }
  return base;
}

// A patch on its own at offset 0, scrambled from `seed` when it is not 0.
inline Bytes BuildPatch(const Patch& patch, std::uint64_t seed) {
  Bytes out;
  Writer w(out, 0, seed);
  AppendPatch(w, out, patch);
  return out;
}

inline Bytes Build(const Package& p, Layout* layout = nullptr) {
  Bytes out(76, 0);
  Writer w(out, p.seed1, p.seed2);
  Put32(out, 0, p.format);
  Put32(out, 8, p.program_id);
  Put32(out, 12, p.firmware_version);
  Put64(out, 16, p.seed1);
  Put64(out, 24, p.seed2);
  const FilterOffsets f = AppendFilter(w, p.filter);
  Put32(out, 32, static_cast<std::uint32_t>(f.filter));
  Put32(out, 36, static_cast<std::uint32_t>(p.filter.serials.size()));
  Put32(out, 40, static_cast<std::uint32_t>(f.serials));
  Put32(out, 44, static_cast<std::uint32_t>(p.filter.models.size()));
  Put32(out, 48, static_cast<std::uint32_t>(f.models));
  Put32(out, 52, static_cast<std::uint32_t>(p.filter.map_types.size()));
  Put32(out, 56, static_cast<std::uint32_t>(f.map_types));
  Layout l;
  if (!p.image.empty()) {
    l.image = w.Append(p.image);
    Put32(out, 60, static_cast<std::uint32_t>(p.image.size()));
    Put32(out, 64, static_cast<std::uint32_t>(l.image));
  }
  if (!p.patches.empty()) {
    l.patch_table = w.Append(Bytes(p.patches.size() * 8, 0), true);
    Put32(out, 68, static_cast<std::uint32_t>(p.patches.size()));
    Put32(out, 72, static_cast<std::uint32_t>(l.patch_table));
  }
  for (std::size_t i = 0; i < p.patches.size(); ++i) {
    const std::size_t base = AppendPatch(w, out, p.patches[i]);
    Put32(out, l.patch_table + i * 8 + 4, static_cast<std::uint32_t>(base));
    l.patches.push_back(base);
  }
  if (layout != nullptr) *layout = l;
  return out;
}

inline Bytes Format1(std::uint32_t image_flag, const Bytes& image, std::uint32_t program_id = 0x31) {
  Bytes out(16, 0);
  Put32(out, 0, 1);
  Put32(out, 4, 0xAABBCCDD);
  Put32(out, 8, program_id);
  Put32(out, 12, image_flag);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

// The six records of the sample patch: every action, in and out of the
// dictionary.
inline std::vector<Record> SampleRecords() {
  return {MakeRecord(1, 24, 0, 0, 0),           MakeRecord(2, 28, 33, 1, 4700),
          MakeRecord(2, 27, 33, 2, 0xFFFF),     MakeRecord(3, 19, 0, 0, 0),
          MakeRecord(2, 10, -5, 7, 0xDEADBEEF), MakeRecord(4, 99, 6, 9, 1)};
}

// The format 2 sample: a filter, two equal serial numbers, a model, map
// types 7 and 7, a 10-byte image and a patch of six records.
inline Package Sample(std::uint32_t format = 2, std::uint64_t seed1 = 0, std::uint64_t seed2 = 0) {
  Package p;
  p.format = format;
  p.seed1 = seed1;
  p.seed2 = seed2;
  p.filter = {1, 0b000101, {"KV5-000123", "KV5-000123"}, {"MODEL-A"}, {7, 7}};
  p.image = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  Patch patch;
  patch.name = "Auto tune defaults";
  patch.filter = {1, 0b1, {"KV5-000999"}, {}, {3}};
  patch.records = SampleRecords();
  p.patches.push_back(patch);
  return p;
}

}  // namespace package_test
