/*
 * Builds a simulated module's flash and memory contents from a SimImageSpec and walks them back
 * the way the program does. BuildImage writes the base configuration, identity, serial and model
 * fields. It then lays out each record of ConfigRecords behind its directory: read-only flash,
 * read-write flash, the Fram table, or the Feature record's own table, with FillRecord setting the
 * fields that have known values. BuildMap writes the map tables, headers, axes and position names
 * into memory last. LocateRecord follows the same chain of address words from the base
 * configuration, so it reads back exactly the layout BuildImage writes.
 */
#include "sim/sim_image.h"

#include <algorithm>

#include "sim/sim_framing.h"

namespace sim {

// Three bands of sectors. For example, sector 9 starts at 0x8000 + 0x8000 = 0x10000, sector 22 at
// 0x78000, and sector 26 at 0x7C000, so the last sector ends at 0x7D000, the flash size.
std::int64_t FlashSectorStart(int sector) {
  if (sector < 0 || sector >= kFlashSectorCount) return -1;
  if (sector < 8) return 0x1000LL * sector;
  if (sector < 22) return 0x8000LL + 0x8000LL * (sector - 8);
  return 0x78000LL + 0x1000LL * (sector - 22);
}

// The sizes match the bands of FlashSectorStart, so a sector's start plus its size is the next
// sector's start; e.g. sector 7 ends at 0x8000, where sector 8 begins.
std::int64_t FlashSectorSize(int sector) {
  if (sector < 0 || sector >= kFlashSectorCount) return -1;
  return (sector >= 8 && sector < 22) ? 0x8000 : 0x1000;
}

// The ends are taken in 64 bits so address + length cannot wrap. For example, address 0x67FC with
// length 8 covers 0x67FC to 0x6803 and touches the header area, which ends at 0x67FF.
bool TouchesMapRegion(std::uint32_t address, std::uint32_t length) {
  if (length == 0) return false;
  const std::uint64_t first = address;
  const std::uint64_t last = first + length - 1;
  const auto overlaps = [&](std::uint64_t a, std::uint64_t b) { return first <= b && last >= a; };
  return overlaps(0, kMapHeaderAreaLast) || overlaps(kPositionNamesFirst, kPositionNamesLast);
}

// Order matters to BuildImage: the Feature record (Fram word 1) comes before every kFeature entry,
// because their address words go into the Feature record's table and its place must be known
// first. Each size counts the leading 4-byte size word.
const std::vector<SimRecordInfo>& ConfigRecords() {
  static const std::vector<SimRecordInfo> records = {
      {"System", SimDirectory::kROFlash, 1, 23},
      {"ADC", SimDirectory::kROFlash, 2, 64},
      {"DAC", SimDirectory::kROFlash, 3, 37},
      {"Device", SimDirectory::kRWFlash, 1, 24},
      {"Channel", SimDirectory::kRWFlash, 2, 104},
      {"VR", SimDirectory::kRWFlash, 3, 93},
      {"RW Block 4", SimDirectory::kRWFlash, 4, 8},
      {"Feature", SimDirectory::kFram, 1, 44},
      {"TPS", SimDirectory::kFram, 2, 52},
      {"Speed/Gear", SimDirectory::kFram, 3, 95},
      {"J1850", SimDirectory::kFram, 4, 14},
      {"Engine Temp", SimDirectory::kFram, 5, 50},
      {"Pressure", SimDirectory::kFram, 6, 50},
      {"System Voltage", SimDirectory::kFram, 7, 9},
      {"Wideband", SimDirectory::kFram, 8, 15},
      {"O2", SimDirectory::kFram, 9, 71},
      {"Trim Pot", SimDirectory::kFram, 10, 41},
      {"Pulse Width Tuning", SimDirectory::kFram, 11, 70},
      {"Network", SimDirectory::kFram, 12, 23},
      {"Can Rx", SimDirectory::kFram, 13, 745},
      {"Can Tx", SimDirectory::kFram, 14, 42},
      {"Multiple Map Switch", SimDirectory::kFram, 15, 16},
      {"Global Trim", SimDirectory::kFram, 16, 25},
      {"Map Switch", SimDirectory::kFeature, 2, 9},
      {"Quick Shift", SimDirectory::kFeature, 3, 36},
      {"Rev Limit", SimDirectory::kFeature, 4, 18},
      {"Rev Hytra", SimDirectory::kFeature, 5, 45},
      {"Start Fuel", SimDirectory::kFeature, 6, 41},
      {"Accel Pump", SimDirectory::kFeature, 7, 10},
      {"Auto Tune", SimDirectory::kFeature, 8, 46},
      {"Launch Control", SimDirectory::kFeature, 9, 33},
      {"Speed Limiter", SimDirectory::kFeature, 10, 49},
  };
  return records;
}

// Exact-name linear search. The pointer refers into the static vector and stays valid; an unknown
// name gives null.
const SimRecordInfo* FindConfigRecord(std::string_view name) {
  for (const auto& r : ConfigRecords()) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

int KindOfProduct(std::uint16_t product_id) {
  switch (product_id) {
    case 0x502:
      return 1;
    case 0x504:
      return 2;
    case 0x505:
      return 3;
    case 0x503:
      return 4;
    case 0x50F:
      return 5;
    case 0x506:
      return 6;
    default:
      return 0;
  }
}

namespace {

// Writes exactly width bytes from at: the text cut at width, then pad. For example, "AB" with
// width 4 and pad ' ' gives "AB  ". No terminator is added beyond width.
void PutText(std::vector<std::uint8_t>& space, std::uint32_t at, const std::string& text, std::size_t width,
             char pad) {
  for (std::size_t i = 0; i < width; ++i) {
    space[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
  }
}

// Narrows to 16 bits as a two's complement value, so -200 is stored as 0xFF38.
void PutS16(std::vector<std::uint8_t>& space, std::uint32_t at, int value) {
  PutU16(space, at, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
}

// A two-point table of a sensor input: table size 2, the inputs at 0.5 V
// and 4.5 V (millivolts from `volts_at`), their values from `values_at`.
void PutSensorTable(std::vector<std::uint8_t>& space, std::uint32_t size_at, std::uint32_t volts_at,
                    std::uint32_t values_at, int low_value, int high_value) {
  space[size_at] = 2;
  PutU16(space, volts_at, 500);
  PutU16(space, volts_at + 2, 4500);
  PutS16(space, values_at, low_value);
  PutS16(space, values_at + 2, high_value);
}

// Fields of the records that the program reads, with values a module leaves
// the factory with; every other byte of a record is zero. The network
// record lists no members: the primary is never listed, and the search of
// the network menu adds the others.
void FillRecord(std::vector<std::uint8_t>& space, std::uint32_t at, const SimRecordInfo& info,
                const SimImageSpec& spec, const std::array<int, 4>& types) {
  // Every record starts with its size as a 32-bit word; the named cases then fill fields at byte
  // offsets past it. A record not named here keeps only that word and zeros.
  PutU32(space, at, static_cast<std::uint32_t>(info.size));
  const std::string_view name = info.name;
  if (name == "System") {
    space[at + 4] = static_cast<std::uint8_t>(spec.num_channels);
    space[at + 5] = static_cast<std::uint8_t>(spec.num_cylinders);
    space[at + 6] = static_cast<std::uint8_t>(spec.num_gears);
    for (int i = 0; i < 4; ++i) {
      space[at + 7 + i] = static_cast<std::uint8_t>(spec.assoc_cylinders[i]);
      space[at + 11 + i] = static_cast<std::uint8_t>(types[i]);
    }
  } else if (name == "Wideband") {
    // Bit i is set for each fuel output i among the first num_channels outputs; e.g. outputs 0 and
    // 1 both fuel give mask 0x3.
    int fuel_mask = 0;
    for (int i = 0; i < 4 && i < spec.num_channels; ++i) {
      if (types[i] == 1) fuel_mask |= 1 << i;
    }
    space[at + 4] = static_cast<std::uint8_t>(spec.wideband_sensors);
    PutU16(space, at + 5, 1470);  // stoichiometric ratio 14.70
    space[at + 7] = 0;
    PutU16(space, at + 8, 1000);
    space[at + 11] = 1;
    PutU16(space, at + 12, 1000);
    // Masking with 0x5 keeps outputs 0 and 2, and 0xA keeps outputs 1 and 3. With mask 0x3, the
    // first sensor gets 0x1 and the second gets 0x2.
    if (spec.wideband_sensors >= 2) {
      // One sensor per half of the fuel outputs.
      space[at + 10] = static_cast<std::uint8_t>(fuel_mask & 0x5);
      space[at + 14] = static_cast<std::uint8_t>(fuel_mask & 0xA);
    } else if (spec.wideband_sensors == 1) {
      space[at + 10] = static_cast<std::uint8_t>(fuel_mask);
    }
  } else if (name == "O2") {
    space[at + 4] = static_cast<std::uint8_t>(spec.wideband_sensors);
    // Base targets mid-way between their limits, where the factory put them.
    for (std::uint32_t sensor = 0; sensor < 2; ++sensor) {
      // The two sensors' fields are 26 bytes apart: sensor 0 uses bytes 27 and 35, sensor 1 uses
      // bytes 53 and 61.
      PutU16(space, at + 27 + 26 * sensor, 850);
      PutU16(space, at + 35 + 26 * sensor, 850);
    }
    PutU16(space, at + 67, 740);
    PutU16(space, at + 69, 960);
  } else if (name == "TPS") {
    // The TPS table's size byte, voltages and values lie two bytes later than those of the Engine
    // Temp and Pressure records.
    PutSensorTable(space, at + 11, at + 12, at + 32, 0, 1000);  // 0 % to 100.0 %
  } else if (name == "Engine Temp") {
    PutSensorTable(space, at + 9, at + 10, at + 30, 1200, -200);  // 120.0 to -20.0 degrees
  } else if (name == "Pressure") {
    PutSensorTable(space, at + 9, at + 10, at + 30, 2000, 10500);  // 20.00 to 105.00
  } else if (name == "Start Fuel") {
    // Two points of temperature (tenths of a degree) and trim (percent).
    space[at + 10] = 2;
    PutS16(space, at + 11, -100);
    space[at + 13] = 20;
    PutS16(space, at + 14, 600);
    space[at + 16] = 0;
  } else if (name == "Auto Tune") {
    // Integrator steps, thresholds and slopes of enrichment (bytes 28 to
    // 31) and enleanment (32 to 35), inside the ranges the module takes.
    const std::uint8_t aggressiveness[] = {2, 16, 5, 25};
    for (std::uint32_t i = 0; i < 4; ++i) {
      space[at + 28 + i] = aggressiveness[i];
      space[at + 32 + i] = aggressiveness[i];
    }
  } else if (name == "Global Trim") {
    PutU16(space, at + 4, 3000);  // RPM low
    PutU16(space, at + 6, 1000);  // RPM width
    PutU16(space, at + 8, 6000);  // RPM high
  } else if (name == "VR") {
    space[at + 8] = 1;    // trigger edge
    space[at + 11] = 1;   // RPM multiplier
    PutU16(space, at + 12, 500);
    space[at + 14] = 1;   // one section
    space[at + 15] = 1;   // of one element
  }
}

// kind is stored as the second byte of the axis block; values are the break points, written as
// 16-bit words.
struct Axis {
  int kind;
  std::vector<std::uint16_t> values;
};

// One table of the generated map with the header codes that name it.
struct Table {
  // letter goes into the second byte of each header. Each code gets its own header, and all of a
  // table's headers point at the same data. fill_base is the first value of the cell pattern.
  std::uint8_t letter;
  int cell_size;
  std::vector<std::uint8_t> codes;
  std::uint8_t fill_base;
};

// Lays out one set of axes and tables per position. With the defaults (two fuel outputs, one
// wideband sensor, one position), the tables are fuel with codes 208 and 209 and the air-fuel
// target with 124. So three 16-byte headers start at 0x6008, the axes at 0x6038, and the two
// 80-byte tables at 0x0000 and 0x0050.
void BuildMap(SimImage& image, const SimImageSpec& spec, std::uint16_t product_id,
              const std::array<int, 4>& types) {
  auto& mem = image.memory;
  const Axis tps{197, {0, 20, 50, 100, 200, 400, 700, 1000}};  // percent x 10
  const Axis rpm{28, {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}};
  // 8 TPS points times 10 RPM points gives 80 cells per table.
  const std::uint32_t cells = static_cast<std::uint32_t>(tps.values.size() * rpm.values.size());
  // One bit per gear. Gears are clamped to 0..6 so the shift stays within the byte: 6 gears give
  // 0x3F, 0 gears give 0.
  const std::uint8_t gear_mask = static_cast<std::uint8_t>((1u << std::clamp(spec.num_gears, 0, 6)) - 1);

  std::vector<Table> tables;
  Table fuel{64, 1, {}, 100};
  Table ignition{'A', 1, {}, 20};
  for (int n = 0; n < 4 && n < spec.num_channels; ++n) {
    if (types[n] == 1) fuel.codes.push_back(static_cast<std::uint8_t>(208 + n));
    if (types[n] == 2) ignition.codes.push_back(static_cast<std::uint8_t>(212 + n));
  }
  if (!fuel.codes.empty()) tables.push_back(fuel);
  if (!ignition.codes.empty()) tables.push_back(ignition);
  // An air-fuel target table exists only with fuel outputs and at least one wideband sensor; a
  // second sensor adds a second code sharing the same data.
  if (!fuel.codes.empty() && spec.wideband_sensors >= 1) {
    Table afr{'J', 1, {124}, 132};  // target 13.2
    if (spec.wideband_sensors >= 2) afr.codes.push_back(125);
    tables.push_back(afr);
  }

  const std::size_t positions = spec.positions.size();
  std::size_t header_count = 0;
  for (const auto& t : tables) header_count += t.codes.size();
  // Headers are counted for all positions before any is written, because the axes start right
  // behind the last header.
  header_count *= positions;

  // Tables from 0x0000, in position order.
  std::uint32_t table_at = 0;
  // Headers behind the directory, axes behind the headers.
  std::uint32_t header_at = kMapDirectoryAddress + 8;
  std::uint32_t axis_at = header_at + static_cast<std::uint32_t>(16 * header_count);
  for (std::size_t p = 0; p < positions; ++p) {
    const auto position = static_cast<std::uint8_t>(p + 1);
    std::uint32_t axis_addr[2];
    const Axis* axes[2] = {&tps, &rpm};
    // Each axis block is a count byte, the kind byte, two zero bytes, then 16-bit values. The TPS
    // axis takes 20 bytes and the RPM axis 24, and each position gets its own copy.
    for (int a = 0; a < 2; ++a) {
      axis_addr[a] = axis_at;
      mem[axis_at] = static_cast<std::uint8_t>(axes[a]->values.size());
      mem[axis_at + 1] = static_cast<std::uint8_t>(axes[a]->kind);
      for (std::size_t i = 0; i < axes[a]->values.size(); ++i) {
        PutU16(mem, axis_at + 4 + 2 * i, axes[a]->values[i]);
      }
      axis_at += static_cast<std::uint32_t>(4 + 2 * axes[a]->values.size());
    }
    for (const auto& t : tables) {
      for (std::uint32_t c = 0; c < cells; ++c) {
        // Cell c holds fill_base + c % 8 + p; e.g. the fuel table of the second position (p = 1)
        // starts 101, 102, 103.
        mem[table_at + c] = static_cast<std::uint8_t>(t.fill_base + (c % 8) + p);
      }
      for (std::uint8_t code : t.codes) {
        // A header holds 0xC0 combined with the position number, the letter, the gear mask and the
        // code, followed by the flagged addresses of both axes and of the table.
        mem[header_at] = static_cast<std::uint8_t>(0xC0 | position);
        mem[header_at + 1] = t.letter;
        mem[header_at + 2] = gear_mask;
        mem[header_at + 3] = code;
        PutU32(mem, header_at + 4, axis_addr[0] | kAddressFlag);
        PutU32(mem, header_at + 8, axis_addr[1] | kAddressFlag);
        PutU32(mem, header_at + 12, table_at | kAddressFlag);
        header_at += 16;
      }
      table_at += cells * static_cast<std::uint32_t>(t.cell_size);
    }
  }
  // Directory word 0 is the header count, which is 0 when positions is empty. Word 1 is the
  // flagged address of the first header.
  PutU32(mem, kMapDirectoryAddress, static_cast<std::uint32_t>(header_count));
  PutU32(mem, kMapDirectoryAddress + 4, (kMapDirectoryAddress + 8) | kAddressFlag);

  // Position names: kinds 1 to 3 (and the tester) keep positions 1 and 2
  // in 256-byte slots from 0x7800; the `Quen` controller positions 1 to 10
  // in 128-byte slots from 0x7800.
  const bool short_slots = product_id == 0x506;
  for (std::size_t p = 0; p < positions; ++p) {
    const std::uint32_t n = static_cast<std::uint32_t>(p + 1);
    // Positions beyond the slots get no name: past 2 normally, past 10 for product 0x506.
    if (short_slots ? n > 10 : n > 2) break;
    // Slot n starts at 0x7700 + 256 n or at 0x7780 + 128 n. So position 1 is at 0x7800 in both
    // layouts, and position 10 of 0x506 is at 0x7C80.
    const std::uint32_t slot = short_slots ? 0x7780 + 128 * n : 0x7700 + 256 * n;
    // Names are cut one byte short of the slot so the terminating zero stays inside it.
    const std::size_t room = short_slots ? 127 : 255;
    const std::string name = spec.positions[p].substr(0, room);
    PutText(mem, slot, name, name.size(), 0);
    mem[slot + name.size()] = 0;
  }
}

}  // namespace

SimImage BuildImage(const SimImageSpec& spec, std::uint16_t product_id, std::uint32_t base_config_address) {
  SimImage image;
  // With build false the image stays as SimImage constructs it.
  if (!spec.build) return image;
  auto& flash = image.flash;
  auto& mem = image.memory;

  std::array<int, 4> types = spec.channel_types;
  // All-zero channel types leave the choice to the product: the first num_channels outputs become
  // ignition (2) on 0x505 and fuel (1) otherwise.
  if (types == std::array<int, 4>{0, 0, 0, 0}) {
    for (int i = 0; i < 4 && i < spec.num_channels; ++i) types[i] = product_id == 0x505 ? 2 : 1;
  }

  // Base configuration and identity.
  std::fill_n(flash.begin() + base_config_address, kBaseConfigSize, 0);
  // Base configuration words: size at 0, the flagged map directory at 4, the flagged Fram table at
  // 12, then the read-write and read-only flash tables at 16 and 20 without the flag. LocateRecord
  // reads these same offsets.
  PutU32(flash, base_config_address, kBaseConfigSize);
  PutU32(flash, base_config_address + 4, kMapDirectoryAddress | kAddressFlag);
  PutU32(flash, base_config_address + 12, kFramTableAddress | kAddressFlag);
  PutU32(flash, base_config_address + 16, kRWFlashTableAddress);
  PutU32(flash, base_config_address + 20, kROFlashTableAddress);
  for (int i = 0; i < 4; ++i) PutU32(flash, kIdentityBlockAddress + 4 * i, spec.identity[i]);
  PutText(flash, kSerialNumberAddress, spec.serial_number, 16, ' ');
  PutU32(flash, kModelNumberAddress, spec.model_word);
  PutText(flash, kModelNumberAddress + 4, spec.model_number, 16, ' ');
  PutU16(flash, kModelNumberAddress + 20, spec.map_type);

  // Directories and records, each at a 4-byte aligned place behind its
  // directory.
  std::uint32_t ro_next = kROFlashTableAddress + 32;
  // Flash records start right after the 32 bytes cleared for each flash directory; Fram records
  // start after the 68-byte Fram table.
  std::uint32_t rw_next = kRWFlashTableAddress + 32;
  std::uint32_t fram_next = kFramTableAddress + kFramTableSize;
  std::fill_n(flash.begin() + kROFlashTableAddress, 32, 0);
  std::fill_n(flash.begin() + kRWFlashTableAddress, 32, 0);
  PutU32(flash, kROFlashTableAddress, kROFlashTableSize);
  PutU32(flash, kRWFlashTableAddress, kRWFlashTableSize);
  PutU32(mem, kFramTableAddress, kFramTableSize);
  std::uint32_t feature_at = 0;
  std::vector<std::pair<const SimRecordInfo*, std::uint32_t>> feature_records;
  for (const auto& info : ConfigRecords()) {
    const auto size = static_cast<std::uint32_t>(info.size);
    switch (info.directory) {
      case SimDirectory::kROFlash:
        std::fill_n(flash.begin() + ro_next, size, 0);
        PutU32(flash, kROFlashTableAddress + 4 * info.word, ro_next);
        FillRecord(flash, ro_next, info, spec, types);
        // Rounds up to a multiple of 4; e.g. a 23-byte record at 0x7020 puts the next one at
        // 0x7038.
        ro_next = (ro_next + size + 3) & ~3u;
        break;
      case SimDirectory::kRWFlash:
        std::fill_n(flash.begin() + rw_next, size, 0);
        PutU32(flash, kRWFlashTableAddress + 4 * info.word, rw_next);
        FillRecord(flash, rw_next, info, spec, types);
        rw_next = (rw_next + size + 3) & ~3u;
        break;
      case SimDirectory::kFram:
        // Fram and Feature records go into memory, which starts zeroed, and their address words
        // carry kAddressFlag.
        PutU32(mem, kFramTableAddress + 4 * info.word, fram_next | kAddressFlag);
        FillRecord(mem, fram_next, info, spec, types);
        // Remembered for every kFeature record that follows in ConfigRecords.
        if (info.name == "Feature") feature_at = fram_next;
        fram_next = (fram_next + size + 3) & ~3u;
        break;
      case SimDirectory::kFeature:
        // Word info.word of the Feature record's table holds the record's address; word 0 of that
        // table is the Feature record's own size.
        PutU32(mem, feature_at + 4 * info.word, fram_next | kAddressFlag);
        FillRecord(mem, fram_next, info, spec, types);
        fram_next = (fram_next + size + 3) & ~3u;
        break;
    }
  }

  // Something other than erased flash where the firmware lives.
  for (std::uint32_t i = 0; i < 0x4000; ++i) {
    flash[kFirmwareImageAddress + i] = static_cast<std::uint8_t>((i * 7 + 3) & 0x7F);
  }

  // The map goes last and writes only into memory.
  BuildMap(image, spec, product_id, types);
  return image;
}

std::uint32_t LocateRecord(const SimImage& image, std::uint32_t base_config_address, std::string_view name) {
  const SimRecordInfo* info = FindConfigRecord(name);
  // An unknown name, or a base configuration reaching past the end of flash, gives 0.
  if (!info || base_config_address + kBaseConfigSize > kFlashSize) return 0;
  const auto in = [](std::uint32_t a, std::uint32_t lo, std::uint32_t hi) { return a >= lo && a <= hi; };
  const std::uint8_t* base = &image.flash[base_config_address];
  std::uint32_t dir = 0;
  std::uint32_t word_at = 0;
  switch (info->directory) {
    case SimDirectory::kROFlash:
      dir = GetU32(base + 20);
      // Each pointer is checked against the area its directory and records lie in before it is
      // followed: 0x7000 to 0x7FFF for read-only flash, 0x8000 to 0xFFFF for read-write flash.
      if (!in(dir, 0x7000, 0x7FFF)) return 0;
      word_at = GetU32(&image.flash[dir + 4 * info->word]);
      return in(word_at, 0x7000, 0x7FFF) ? word_at : 0;
    case SimDirectory::kRWFlash:
      dir = GetU32(base + 16);
      if (!in(dir, 0x8000, 0xFFFF)) return 0;
      word_at = GetU32(&image.flash[dir + 4 * info->word]);
      return in(word_at, 0x8000, 0xFFFF) ? word_at : 0;
    case SimDirectory::kFram:
    case SimDirectory::kFeature: {
      // Fram words carry kAddressFlag, so it is masked off before each range check.
      dir = GetU32(base + 12) & ~kAddressFlag;
      if (!in(dir, kFramTableAddress, kFramLast)) return 0;
      // Feature records are reached through the Feature record (Fram word 1) and then through that
      // record's own table at the record's word.
      const int fram_word = info->directory == SimDirectory::kFram ? info->word : 1;
      std::uint32_t at = GetU32(&image.memory[dir + 4 * fram_word]) & ~kAddressFlag;
      if (!in(at, kFramTableAddress, kFramLast)) return 0;
      if (info->directory == SimDirectory::kFram) return at;
      at = GetU32(&image.memory[at + 4 * info->word]) & ~kAddressFlag;
      return in(at, kFramTableAddress, kFramLast) ? at : 0;
    }
  }
  return 0;
}

}  // namespace sim
