#pragma once

#include <cstdint>
#include <vector>

#include "map/map_transfer.h"

namespace device {
class TKor5;
}  // namespace device

namespace map {

class TKorNetworkDevice;

// Where a device map's parts go in module memory, worked out before anything
// is written: table cells packed from 0x0000 up to 0x5FFF, the directory at
// 0x6000, the header records from 0x6008 and the axes behind them up to
// 0x67FF (the module's configuration directory starts at 0x6800).
struct TKorMemoryLayout {
  struct Placed {
    TKorMapObj* object;
    std::uint32_t address;
  };
  std::vector<Placed> Tables;  // the tables that have cells, in writing order
  std::vector<Placed> Axes;
  std::int32_t HeaderCount = 0;
  std::uint32_t TablesEnd = 0;   // one past the last table byte
  std::uint32_t HeadersEnd = 0;  // one past the last axis byte
};

// Moves maps between the map model and module memory: receives the device
// maps of the module network into a map, sends them back, and receives or
// sends one table. Every module access goes through the module's driver.
class TKorMapTransferDevice : public TKorMapTransfer {
 public:
  // Module memory map of a device map.
  static constexpr std::uint32_t kTablesLast = 0x5FFF;
  static constexpr std::uint32_t kDirectoryAddress = 0x6000;
  static constexpr std::uint32_t kFirstHeaderAddress = 0x6008;
  static constexpr std::uint32_t kHeaderAreaLast = 0x67FF;
  static constexpr std::int32_t kMaxHeaders = 100;
  static constexpr std::uint32_t kStoredFlag = 0x80000000u;
  static constexpr std::uint32_t kAddressMask = 0x7FFFFFFFu;

  explicit TKorMapTransferDevice(TKorMap& map);
  ~TKorMapTransferDevice() override;

  int ReadBlock(std::uint32_t address, std::uint8_t* buffer, std::int32_t count) override;
  int WriteBlock(std::uint32_t address, const std::uint8_t* data, std::int32_t count) override;
  int ReceiveTable(device::TDevManager* devices, const device::TDeviceID& id, TKorTableData* table) override;
  int SendTable(device::TDevManager* devices, const device::TDeviceID& id, TKorTableData* table) override;
  int ReceiveModuleMap(device::TDevManager* devices, const device::TDeviceID& id) override;
  int SendModuleMap(device::TDevManager* devices, const device::TDeviceID& id) override;
  // 0; -2 when the primary is not connected or a device map's module is no
  // member; -1 for a missing driver or a map that module memory cannot
  // hold; else the driver's result.
  int ReceiveNetworkMap(device::TDevManager* devices, TKorNetwork* network) override;
  int SendNetworkMap(device::TDevManager* devices, TKorNetwork* network) override;

  // Places a device map in module memory without changing it: 0, or -1 when
  // its header count is outside 1 to 100, a header lacks an axis or its
  // table (or names parts the device map does not hold), an axis's count
  // exceeds what it holds, the tables pass 0x5FFF or the headers and axes
  // pass 0x67FF.
  static int PlanLayout(const TKorDeviceMap& deviceMap, TKorMemoryLayout& layout);

  // The steps of one module, with the current driver and device map.
  int ReceiveDeviceMap();
  int ReadModuleInfo();
  int ReadDirectory(std::uint32_t& count, std::uint32_t& firstHeader);
  int ReadHeaders(std::uint32_t count, std::uint32_t firstHeader);
  int ReadPositionNames();
  int ReadPositionModes();
  int SendDeviceMap();
  int WriteTables(const TKorMemoryLayout& layout);
  int WriteDirectory(const TKorMemoryLayout& layout);
  int WritePositionNames();
  int WritePositionModes();
  int UpdateSecondaryTrimEntries(TKorNetworkDevice& secondary);
  int ReadTableCells(TKorTableData& table);
  int WriteTableCells(const TKorTableData& table);

 private:
  // Single-table requests: whether the table may be moved at its address.
  bool CanMoveTable(const device::TKor5* driver, const TKorTableData* table) const;

  device::TKor5* driver_ = nullptr;
  std::int32_t moduleIndex_ = 0;
  std::int32_t moduleCount_ = 0;
};

}  // namespace map
