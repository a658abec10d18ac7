#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Address spaces of a module.
constexpr std::uint32_t kMemorySize = 0x10000;  // 64 KB of module memory
constexpr std::uint32_t kFlashSize = 0x7D000;   // flash 0x00000 to 0x7CFFF
constexpr std::uint32_t kAddressFlag = 0x80000000;

// Flash sectors as the boot loader numbers them for erasing: 0 to 7 are
// 4 KB from 0x0000, 8 to 21 are 32 KB from 0x8000, 22 to 26 are 4 KB from
// 0x78000.
constexpr int kFlashSectorCount = 27;
// First address and size of a sector; -1 for a number outside 0 to 26.
std::int64_t FlashSectorStart(int sector);
std::int64_t FlashSectorSize(int sector);

// Fixed places.
constexpr std::uint32_t kBaseConfigAddress = 0x5000;      // flash
constexpr std::uint32_t kIdentityBlockAddress = 0x6100;   // flash, 16 bytes
constexpr std::uint32_t kSerialNumberAddress = 0x6110;    // flash, 16 characters
constexpr std::uint32_t kROFlashTableAddress = 0x7000;    // flash
constexpr std::uint32_t kRWFlashTableAddress = 0x8000;    // flash
constexpr std::uint32_t kModelNumberAddress = 0x20000;    // flash, 22 bytes
constexpr std::uint32_t kFirmwareImageAddress = 0x28000;  // flash
constexpr std::uint32_t kMapDirectoryAddress = 0x6000;    // memory
constexpr std::uint32_t kFramTableAddress = 0x6800;       // memory
constexpr std::uint32_t kFramLast = 0x73FF;               // last byte of the Fram area

// The map's regions in memory: tables, directory with headers and axes,
// and the position name slots.
constexpr std::uint32_t kMapTablesLast = 0x5FFF;
constexpr std::uint32_t kMapHeaderAreaLast = 0x67FF;
constexpr std::uint32_t kPositionNamesFirst = 0x7800;
constexpr std::uint32_t kPositionNamesLast = 0x7CFF;
// True when [address, address + length) touches one of the map's regions.
bool TouchesMapRegion(std::uint32_t address, std::uint32_t length);

// The configuration records: where each is found (directory and the index
// of its address word, the stored size counting as word 0) and its size.
enum class SimDirectory { kROFlash, kRWFlash, kFram, kFeature };
struct SimRecordInfo {
  std::string_view name;
  SimDirectory directory;
  int word;
  int size;
};
const std::vector<SimRecordInfo>& ConfigRecords();
const SimRecordInfo* FindConfigRecord(std::string_view name);

// Sizes of the directory records.
constexpr int kBaseConfigSize = 24;
constexpr int kROFlashTableSize = 20;
constexpr int kRWFlashTableSize = 20;
constexpr int kFramTableSize = 68;
constexpr int kFeatureRecordSize = 44;
constexpr int kHardwareInfoSize = 32;
constexpr int kFirmwareVersionSize = 8;
constexpr int kErrorLogSize = 44;

// What a built image holds. The defaults give a complete, consistent
// primary fuel module.
struct SimImageSpec {
  // false: memory all zero and flash erased, nothing else.
  bool build = true;
  std::string serial_number = "SIM0000000000001";  // 16 characters
  std::string model_number = "SIM-FUEL-MODULE ";   // 16 characters
  std::uint32_t model_word = 1;
  std::uint16_t map_type = 1;
  std::array<std::uint32_t, 4> identity{0x51A70001, 0x00000002, 0x00000003, 0x00000004};
  int num_channels = 2;
  int num_cylinders = 2;
  int num_gears = 6;
  std::array<int, 4> assoc_cylinders{0, 1, 0, 0};
  // Kind of each output (1 fuel injector, 2 ignition); all zero picks by
  // product id: ignition outputs on an ignition module, fuel otherwise.
  std::array<int, 4> channel_types{0, 0, 0, 0};
  int wideband_sensors = 1;
  // Map positions 1, 2, ... with their names. Empty: no map (a directory
  // with no header).
  std::vector<std::string> positions{"Base Map"};
};

struct SimImage {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(kMemorySize, 0);
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(kFlashSize, 0xFF);
};

// Builds the image of a module of this product id with its base
// configuration at `base_config_address`.
SimImage BuildImage(const SimImageSpec& spec, std::uint16_t product_id,
                    std::uint32_t base_config_address = kBaseConfigAddress);

// The address of a configuration record found by walking the image's
// directories from the base configuration, as the program does; 0 when a
// word of the chain is missing or outside its range.
std::uint32_t LocateRecord(const SimImage& image, std::uint32_t base_config_address, std::string_view name);

// Module kind of a product id (1 primary, 2 secondary, 3 ignition,
// 4 boot loader, 5 tester, 6 `Quen`); 0 for others.
int KindOfProduct(std::uint16_t product_id);

}  // namespace sim
