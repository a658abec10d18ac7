/*
 * Builds package files from a JSON description. ParseDescription checks each field and loads the
 * image into a PackDescription, and Pack lays that out as bytes. Format 1 is a bare header
 * followed by the image. Formats 2 and 3 have a header of offsets, then the filter, its lists, the
 * image, a patch table and the patches, all appended through one Writer. The Writer's encoder
 * state runs across all its Append calls, so the order of those calls fixes how every block is
 * scrambled.
 */
#include "update/tools/zvu_pack.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "update/data_encoder.h"
#include "update/zvs_file.h"
#include "update/zvu_file.h"

namespace update::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;
using json = nlohmann::json;

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  // The least significant byte goes first: 0x01020304 gives 04 03 02 01. The four bytes must
  // already exist in b.
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(Bytes& b, std::size_t at, std::uint64_t v) {
  // The low 32 bits go first, then the high ones.
  Put32(b, at, static_cast<std::uint32_t>(v));
  Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

Bytes Text(const std::string& text, std::size_t size) {
  Bytes out(size, 0);
  // Longer texts are cut to size, and shorter ones are padded with zeros. A text of exactly `size`
  // characters has no zero after it.
  std::copy_n(text.begin(), std::min(text.size(), size), out.begin());
  return out;
}

// Appends blocks, scrambling all but the plain ones when a seed is set.
class Writer {
 public:
  // Scrambling is on when either seed is nonzero. With both seeds zero, blocks are copied as
  // given.
  Writer(Bytes& out, std::uint64_t seed1, std::uint64_t seed2) : out_(out), scrambled_(seed1 != 0 || seed2 != 0) {
    encoder_.SetSeed1(seed1);
    encoder_.SetSeed2(seed2);
  }
  std::size_t Append(Bytes block, bool plain = false) {
    // Encode works on the block's copy and advances the encoder, so each block is scrambled with
    // the state left by the blocks before it.
    if (scrambled_ && !plain && !block.empty()) encoder_.Encode(block.data(), block.size());
    const std::size_t at = out_.size();
    out_.insert(out_.end(), block.begin(), block.end());
    return at;
  }

 private:
  Bytes& out_;
  bool scrambled_;
  TDataEncoder encoder_;
};

Bytes FilterBlock(const PackFilter& f) {
  Bytes block(5, 0);
  block[0] = f.active;
  Put32(block, 1, f.mask);
  return block;
}
Bytes TextEntries(const std::vector<std::string>& texts) {
  Bytes out;
  for (const auto& t : texts) {
    const Bytes entry = Text(t, 16);
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}
Bytes MapTypes(const std::vector<std::uint32_t>& types) {
  Bytes out(types.size() * 4, 0);
  for (std::size_t i = 0; i < types.size(); ++i) Put32(out, i * 4, types[i]);
  return out;
}

std::uint32_t Offset(std::size_t at) {
  // Header fields are 32 bits wide, so an offset or count past 0xFFFFFFFF stops the pack rather
  // than being cut.
  if (at > 0xFFFFFFFFu) throw PackError("the package is too large");
  return static_cast<std::uint32_t>(at);
}

// A patch: its header, then its blocks in reading order; its offset.
std::size_t AppendPatch(Writer& w, Bytes& out, const PackPatch& patch) {
  const std::size_t base = out.size();
  Bytes header(TZVSFile::kHeaderSize, 0);
  const Bytes name = Text(patch.name, TZVSFile::kNameSize);
  // The name goes at byte 8, cut or zero-padded to kNameSize.
  std::copy(name.begin(), name.end(), header.begin() + 8);
  std::size_t at = TZVSFile::kHeaderSize;
  // place hands out offsets from the patch's start in the same order the blocks are appended
  // below, and the two orders must stay the same. Example: with two serials, the filter sits at
  // kHeaderSize and the serials at kHeaderSize + 5, taking 32 bytes.
  const auto place = [&at](std::size_t bytes) {
    const std::size_t here = at;
    at += bytes;
    return Offset(here);
  };
  const PackFilter& f = patch.filter;
  Put32(header, 72, place(5));
  Put32(header, 76, Offset(f.serials.size()));
  Put32(header, 80, f.serials.empty() ? 0 : place(f.serials.size() * 16));
  Put32(header, 84, Offset(f.models.size()));
  Put32(header, 88, f.models.empty() ? 0 : place(f.models.size() * 16));
  Put32(header, 92, Offset(f.map_types.size()));
  Put32(header, 96, f.map_types.empty() ? 0 : place(f.map_types.size() * 4));
  Put32(header, 100, Offset(patch.records.size()));
  Put32(header, 104, patch.records.empty() ? 0 : place(patch.records.size() * 20));
  // The patch header goes through the Writer like the other blocks, so it is scrambled when the
  // package is.
  w.Append(header);
  w.Append(FilterBlock(f));
  if (!f.serials.empty()) w.Append(TextEntries(f.serials));
  if (!f.models.empty()) w.Append(TextEntries(f.models));
  if (!f.map_types.empty()) w.Append(MapTypes(f.map_types));
  if (!patch.records.empty()) {
    Bytes records(patch.records.size() * 20, 0);
    for (std::size_t i = 0; i < patch.records.size(); ++i) {
      const PackRecord& r = patch.records[i];
      // Each record is 20 bytes: action at 0, table at 4, key at 8, operator at 12 and operand at
      // 16. The other bytes stay zero.
      const std::size_t o = i * 20;
      records[o] = r.action;
      records[o + 4] = r.table_id;
      // The signed key is stored as its 32-bit two's complement, so -1 becomes FFFFFFFF.
      Put32(records, o + 8, static_cast<std::uint32_t>(r.key));
      records[o + 12] = r.op;
      Put32(records, o + 16, r.operand);
    }
    w.Append(records);
  }
  return base;
}

// ------------------------------------------------------------- JSON

std::uint64_t Unsigned(const json& value, const std::string& what, std::uint64_t max) {
  std::uint64_t v = 0;
  if (value.is_number_unsigned()) {
    v = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    v = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    std::size_t used = 0;
    try {
      // Base 0 lets "0x10" give 16 and "010" give 8. The whole text must be used, so "12abc" is
      // refused.
      v = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != text.size()) throw PackError(what + ": \"" + text + "\" is not a number");
  } else {
    // Anything else is refused here, floating numbers and negative integers included.
    throw PackError(what + ": expected a number");
  }
  if (v > max) throw PackError(what + ": " + std::to_string(v) + " is too large");
  return v;
}

std::uint64_t Field(const json& object, const char* key, const std::string& where, std::uint64_t max,
                    std::uint64_t fallback) {
  // A missing key yields the fallback with no range check.
  if (!object.contains(key)) return fallback;
  return Unsigned(object.at(key), where + key, max);
}

std::int32_t SignedField(const json& object, const char* key, const std::string& where) {
  if (!object.contains(key)) return 0;
  const json& v = object.at(key);
  // Negative integers are kept down to INT32_MIN. Everything else goes through Unsigned up to
  // 0xFFFFFFFF and is reinterpreted, so 4294967295 also gives -1.
  if (v.is_number_integer() && v.get<std::int64_t>() < 0) {
    const std::int64_t s = v.get<std::int64_t>();
    if (s < INT32_MIN) throw PackError(where + key + ": too small");
    return static_cast<std::int32_t>(s);
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(Unsigned(v, where + key, 0xFFFFFFFFu)));
}

std::vector<std::string> Texts(const json& object, const char* key, const std::string& where) {
  std::vector<std::string> out;
  if (!object.contains(key)) return out;
  const json& list = object.at(key);
  if (!list.is_array()) throw PackError(where + key + ": expected a list");
  for (const json& t : list) {
    if (!t.is_string()) throw PackError(where + key + ": expected texts");
    out.push_back(t.get<std::string>());
  }
  return out;
}

PackFilter ParseFilter(const json& object, const std::string& where) {
  PackFilter f;
  if (!object.is_object()) throw PackError(where + "expected an object");
  f.active = static_cast<std::uint8_t>(Field(object, "active", where, 0xFF, 0));
  f.mask = static_cast<std::uint32_t>(Field(object, "mask", where, 0xFFFFFFFFu, 0));
  f.serials = Texts(object, "serials", where);
  f.models = Texts(object, "models", where);
  if (object.contains("map_types")) {
    const json& list = object.at("map_types");
    if (!list.is_array()) throw PackError(where + "map_types: expected a list");
    for (const json& v : list) f.map_types.push_back(static_cast<std::uint32_t>(Unsigned(v, where + "map_types", 0xFFFFFFFFu)));
  }
  return f;
}

Bytes ReadImage(const std::string& name, const std::string& base_dir) {
  std::filesystem::path path(name);
  // A relative image name is taken from base_dir when one is given, otherwise from the working
  // directory.
  if (path.is_relative() && !base_dir.empty()) path = std::filesystem::path(base_dir) / path;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PackError("image: cannot open " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

PackDescription ParseDescription(const std::string& json_text, const std::string& base_dir) {
  json root;
  try {
    root = json::parse(json_text);
  } catch (const json::exception& e) {
    throw PackError(std::string("not a JSON description: ") + e.what());
  }
  if (!root.is_object()) throw PackError("the description must be an object");
  PackDescription d;
  // A missing format means 2. Field refuses values above 3, and the next line refuses 0.
  d.format = static_cast<std::uint32_t>(Field(root, "format", "", 3, 2));
  if (d.format < 1) throw PackError("format: 1, 2 or 3");
  d.program_id = static_cast<std::uint32_t>(Field(root, "program_id", "", 0xFFFFFFFFu, 0));
  d.firmware_version = static_cast<std::uint32_t>(Field(root, "firmware_version", "", 0xFFFFFFFFu, 0));
  d.seed1 = Field(root, "seed1", "", UINT64_MAX, 0);
  d.seed2 = Field(root, "seed2", "", UINT64_MAX, 0);
  if (root.contains("filter")) d.filter = ParseFilter(root.at("filter"), "filter: ");
  if (root.contains("image")) {
    if (!root.at("image").is_string()) throw PackError("image: expected a file name");
    d.image = ReadImage(root.at("image").get<std::string>(), base_dir);
  }
  if (root.contains("patches")) {
    const json& patches = root.at("patches");
    if (!patches.is_array()) throw PackError("patches: expected a list");
    for (std::size_t i = 0; i < patches.size(); ++i) {
      const json& p = patches[i];
      const std::string where = "patch " + std::to_string(i + 1) + ": ";
      if (!p.is_object()) throw PackError(where + "expected an object");
      PackPatch patch;
      if (p.contains("name")) {
        if (!p.at("name").is_string()) throw PackError(where + "name: expected a text");
        patch.name = p.at("name").get<std::string>();
      }
      if (p.contains("filter")) patch.filter = ParseFilter(p.at("filter"), where + "filter: ");
      if (p.contains("records")) {
        const json& records = p.at("records");
        if (!records.is_array()) throw PackError(where + "records: expected a list");
        for (const json& r : records) {
          if (!r.is_object()) throw PackError(where + "records: expected objects");
          PackRecord record;
          record.action = static_cast<std::uint8_t>(Field(r, "action", where, 0xFF, 0));
          record.table_id = static_cast<std::uint8_t>(Field(r, "table", where, 0xFF, 0));
          record.key = SignedField(r, "key", where);
          record.op = static_cast<std::uint8_t>(Field(r, "operator", where, 0xFF, 0));
          record.operand = static_cast<std::uint32_t>(Field(r, "operand", where, 0xFFFFFFFFu, 0));
          patch.records.push_back(record);
        }
      }
      d.patches.push_back(std::move(patch));
    }
  }
  return d;
}

std::vector<std::uint8_t> Pack(const PackDescription& d) {
  // The image size is checked for every format before anything is built.
  if (d.image.size() > TZVUFile::kMaxImageSize) {
    throw PackError("the image holds " + std::to_string(d.image.size()) + " bytes, at most " +
                    std::to_string(TZVUFile::kMaxImageSize));
  }
  if (d.format == 1) {
    if (!d.patches.empty()) throw PackError("format 1 holds no patches");
    // Format 1 carries no seeds or filter. Its header holds the format, program_id and a flag for
    // whether an image follows, and the image is copied unscrambled.
    Bytes out(TZVUFile::kFormat1HeaderSize, 0);
    Put32(out, 0, 1);
    Put32(out, 8, d.program_id);
    Put32(out, 12, d.image.empty() ? 0 : 1);
    out.insert(out.end(), d.image.begin(), d.image.end());
    return out;
  }
  // This is checked again because a PackDescription may be built without ParseDescription.
  if (d.format != 2 && d.format != 3) throw PackError("format: 1, 2 or 3");

  // The main header is placed in out before the Writer exists and is never passed to it. It
  // therefore stays plain, and its fields can be written after the blocks they point to.
  Bytes out(TZVUFile::kHeaderSize, 0);
  Writer w(out, d.seed1, d.seed2);
  Put32(out, 0, d.format);
  Put32(out, 8, d.program_id);
  Put32(out, 12, d.firmware_version);
  Put64(out, 16, d.seed1);
  Put64(out, 24, d.seed2);
  const PackFilter& f = d.filter;
  // The filter block is written even when no filter fields are set, so offset 32 always points at
  // one.
  Put32(out, 32, Offset(w.Append(FilterBlock(f))));
  Put32(out, 36, Offset(f.serials.size()));
  Put32(out, 40, f.serials.empty() ? 0 : Offset(w.Append(TextEntries(f.serials))));
  Put32(out, 44, Offset(f.models.size()));
  Put32(out, 48, f.models.empty() ? 0 : Offset(w.Append(TextEntries(f.models))));
  Put32(out, 52, Offset(f.map_types.size()));
  Put32(out, 56, f.map_types.empty() ? 0 : Offset(w.Append(MapTypes(f.map_types))));
  if (!d.image.empty()) {
    // With no image, fields 60 and 64 stay zero.
    Put32(out, 60, Offset(d.image.size()));
    Put32(out, 64, Offset(w.Append(d.image)));
  }
  if (!d.patches.empty()) {
    // The table is appended plain because its entries are written straight into out once each
    // patch's offset is known, after the table bytes are already placed.
    const std::size_t table = w.Append(Bytes(d.patches.size() * TZVUFile::kPatchEntrySize, 0), true);
    Put32(out, 68, Offset(d.patches.size()));
    Put32(out, 72, Offset(table));
    for (std::size_t i = 0; i < d.patches.size(); ++i) {
      const std::size_t at = AppendPatch(w, out, d.patches[i]);
      // Only the 4 bytes at offset 4 of each entry are set; the rest of the entry stays zero.
      Put32(out, table + i * TZVUFile::kPatchEntrySize + 4, Offset(at));
    }
  }
  return out;
}

void WriteFile(const std::string& file_name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file_name, std::ios::binary | std::ios::trunc);
  if (!out) throw PackError("cannot write " + file_name);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // The stream is checked again after close, so a failure while flushing the last bytes is
  // reported too.
  if (!out) throw PackError("cannot write " + file_name);
}

}  // namespace update::pack
