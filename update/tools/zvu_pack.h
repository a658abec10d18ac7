#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace update::pack {

// Writes update packages (".zvu") from a description: the program's own
// writer, for making packages to test with and to ship.

struct PackFilter {
  std::uint8_t active = 0;
  std::uint32_t mask = 0;  // device types, bits 0 to 5
  std::vector<std::string> serials;
  std::vector<std::string> models;
  std::vector<std::uint32_t> map_types;
};

struct PackRecord {
  std::uint8_t action = 0;  // 1 create, 2 modify, 3 delete
  std::uint8_t table_id = 0;
  std::int32_t key = 0;
  std::uint8_t op = 0;
  std::uint32_t operand = 0;
};

struct PackPatch {
  std::string name;  // at most 64 characters are kept
  PackFilter filter;
  std::vector<PackRecord> records;
};

struct PackDescription {
  std::uint32_t format = 2;  // 1, 2 or 3
  std::uint32_t program_id = 0;
  std::uint32_t firmware_version = 0;  // formats 2 and 3
  std::uint64_t seed1 = 0;             // formats 2 and 3; any not 0 scrambles
  std::uint64_t seed2 = 0;
  PackFilter filter;               // formats 2 and 3
  std::vector<std::uint8_t> image;  // empty: none
  std::vector<PackPatch> patches;  // formats 2 and 3
};

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a JSON description. The image is a file name, taken relative to
// base_dir when it is not absolute. Numbers are JSON numbers or strings
// ("0x10803"). Throws PackError naming what is wrong.
//   {"format": 2, "program_id": 66, "firmware_version": "0x10803",
//    "seed1": 0, "seed2": 0,
//    "filter": {"active": 1, "mask": 1, "serials": [], "models": [], "map_types": []},
//    "image": "firmware.bin",
//    "patches": [{"name": "...", "filter": {...},
//                 "records": [{"action": 2, "table": 8, "key": 3, "operator": 1, "operand": 1}]}]}
PackDescription ParseDescription(const std::string& json_text, const std::string& base_dir);

// The package's bytes. Formats 2 and 3 are laid out in reading order after
// the 76-byte header: filter block, serial, model and map-type entries,
// image, patch table, then each patch (header, filter block, lists,
// records). With a seed, every block but the header and the patch table is
// scrambled, the descrambler's state running on from block to block as the
// reader reads them. Throws PackError for a description the format cannot
// hold.
std::vector<std::uint8_t> Pack(const PackDescription& description);

// Writes the bytes to a file; throws PackError when it cannot.
void WriteFile(const std::string& file_name, const std::vector<std::uint8_t>& bytes);

}  // namespace update::pack
