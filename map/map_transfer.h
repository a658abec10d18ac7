#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "map/axis.h"
#include "map/device_map.h"
#include "map/header.h"
#include "map/map.h"
#include "map/position.h"
#include "map/table_data.h"

namespace device {
class TDevManager;
class TDeviceID;
}  // namespace device

namespace map {

class TKorNetwork;

// Progress of a transfer: (module index, module count, item count, items
// done). Each item is reported twice: before it is handled with the items
// done so far, and after it succeeded with one more.
using TKorProgressHandler = std::function<void(std::int32_t, std::int32_t, std::int32_t, std::int32_t)>;

// Position modes of up to 64 positions as one 64-bit mask: position n's
// bit set for Advanced, clear for Basic.
using TKorPositionModeMask = std::uint64_t;

// Base of the two transfer kinds: module memory and map files. Holds the
// block reader of header records, axes and tables they share. A transfer
// object lives for one operation: created by the map manager, given the
// handlers, run once and freed.
//
// Every operation of the base returns -1, so a kind that does not override
// one fails it. The transfers hold the map's lock for their whole run and
// call the progress handlers with it held.
class TKorMapTransfer {
 public:
  explicit TKorMapTransfer(TKorMap& map);
  virtual ~TKorMapTransfer();
  TKorMapTransfer(const TKorMapTransfer&) = delete;
  TKorMapTransfer& operator=(const TKorMapTransfer&) = delete;

  // Reads or writes count bytes at an address of the transfer's medium.
  virtual int ReadBlock(std::uint32_t address, std::uint8_t* buffer, std::int32_t count);
  virtual int WriteBlock(std::uint32_t address, const std::uint8_t* data, std::int32_t count);
  virtual int LoadFromFile(const std::string& fileName);
  virtual int SaveToFile(const std::string& fileName);
  virtual int ReceiveTable(device::TDevManager* devices, const device::TDeviceID& id, TKorTableData* table);
  virtual int SendTable(device::TDevManager* devices, const device::TDeviceID& id, TKorTableData* table);
  virtual int ReceiveModuleMap(device::TDevManager* devices, const device::TDeviceID& id);
  virtual int SendModuleMap(device::TDevManager* devices, const device::TDeviceID& id);
  virtual int ReceiveNetworkMap(device::TDevManager* devices, TKorNetwork* network);
  virtual int SendNetworkMap(device::TDevManager* devices, TKorNetwork* network);

  // Makes a header of the 16-byte record read at that address and adds it
  // to the current device map. Its axes and table are the device map's of
  // the same address and position, or read through ReadBlock when there is
  // none yet; a header whose axis or table could not be read stays without
  // that link. Returns 0.
  int ParseHeader(std::uint32_t address, const TKorHeaderRecord& record);
  // Reads an axis block at the address into a new axis of the current
  // device map; nullptr when the read fails (counted in failedReads_) or
  // the block's count exceeds what an axis holds (in invalidBlocks_).
  TKorAxis* ReadHeaderAxis(std::uint32_t address, std::uint32_t position);
  // Reads the cells of a new table on the header's axes at the address and
  // adds it to its position (created when missing); nullptr when the read
  // fails (counted in failedReads_).
  TKorTableData* ReadHeaderTable(std::uint32_t address, std::uint32_t position, const TKorHeader& header);

  // 2 (Advanced) for a set bit, 1 (Basic) for a clear one, 0 for a number
  // outside 0 to 63.
  static TKorPositionMode GetPositionMode(TKorPositionModeMask mask, std::uint32_t position);
  // Sets the bit for mode 2, clears it for any other; nothing outside 0 to 63.
  static void SetPositionMode(TKorPositionModeMask& mask, std::uint32_t position, TKorPositionMode mode);

  TKorProgressHandler OnWriteProgress;
  TKorProgressHandler OnReadProgress;

 protected:
  void ReportWrite(std::int32_t moduleIndex, std::int32_t moduleCount, std::int32_t items, std::int32_t done) const;
  void ReportRead(std::int32_t moduleIndex, std::int32_t moduleCount, std::int32_t items, std::int32_t done) const;

  TKorMap& map_;
  TKorDeviceMap* deviceMap_ = nullptr;  // the module being read or written
  // Axis blocks read since the transfer began whose count exceeds an axis's
  // capacity; a reader that must refuse damaged data checks it.
  std::int32_t invalidBlocks_ = 0;
  // Axis and table reads through ReadBlock that failed since the transfer
  // began (their headers stay without the link).
  std::int32_t failedReads_ = 0;
  // Module memory stores only 4 + count x cell size bytes of an axis; the
  // rest of a 196-byte read is whatever follows it there. A transfer from a
  // module sets this so those bytes are zeroed instead of kept.
  bool zeroAxisTail_ = false;
};

}  // namespace map
