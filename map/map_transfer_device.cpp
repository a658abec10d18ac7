/*
 * Reads device maps out of module memory and writes them back through each module's driver, for a
 * whole module network, for one module or for one table. A network or module request points
 * driver_ and deviceMap_ at one module at a time, runs ReceiveDeviceMap or SendDeviceMap on them,
 * then clears both. Receiving reads the model number and configs, then the directory at the base
 * config's address, then the header records, whose axes and tables ParseHeader pulls in through
 * ReadBlock, and then the position names. Sending first plans the whole layout with PlanLayout,
 * then writes tables, directory, header records, axes and names between BeginMapWrite and
 * EndMapWrite. moduleIndex_ and moduleCount_ are used only by the progress reports.
 */
#include "map/map_transfer_device.h"

#include <algorithm>
#include <array>
#include <string>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "device/records/kor5_config_records.h"
#include "map/network.h"
#include "platform/notifier.h"

namespace map {

namespace {

// Table codes of the secondary's Can Rx entries that follow its trim table.
constexpr std::array<std::uint8_t, 4> kTrimEntryCodes{122, 123, 126, 127};

// Position name slots of one module kind, in writing order.
struct NameSlot {
  // Position number whose Name the slot holds; address is in module memory and size counts the
  // terminating zero byte.
  std::uint32_t position;
  std::uint32_t address;
  std::size_t size;
};

// Module types 1 to 3 get two 256-byte slots: position 1 at 0x7800 and position 2 at 0x7900. Types
// 6 and 7 get 128-byte slots with position n at 0x7780 + 128 x n, so position 10 lands on 0x7C80,
// the slot of position 0. Any other type gets no slots, so its names are neither read nor written.
std::vector<NameSlot> NameSlots(std::uint8_t moduleType) {
  std::vector<NameSlot> slots;
  if (moduleType >= 1 && moduleType <= 3) {
    for (std::uint32_t n = 1; n <= 2; ++n) slots.push_back({n, 0x7700 + 256 * n, 256});
  } else if (moduleType == 6 || moduleType == 7) {
    // Position 0 shares the slot of position 10, written after it so that
    // position 10's name is the one that stays.
    slots.push_back({0, 0x7C80, 128});
    for (std::uint32_t n = 1; n <= 10; ++n) slots.push_back({n, 0x7780 + 128 * n, 128});
  }
  return slots;
}

// Stores the value little-endian: 0x00006008 becomes the bytes 08 60 00 00.
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Inverse of Put32, least significant byte first.
std::uint32_t Get32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// True from the directory at 0x6000 through 0x67FF inclusive; callers pass addresses already
// masked of the stored flag.
bool InHeaderArea(std::uint32_t address) {
  return address >= TKorMapTransferDevice::kDirectoryAddress && address <= TKorMapTransferDevice::kHeaderAreaLast;
}

}  // namespace

// Reads from a module set zeroAxisTail_, so the bytes of a 196-byte axis read that lie past what
// the module stores come back as zero.
TKorMapTransferDevice::TKorMapTransferDevice(TKorMap& map) : TKorMapTransfer(map) { zeroAxisTail_ = true; }
TKorMapTransferDevice::~TKorMapTransferDevice() = default;

// Clears bit 31, the stored flag carried by header records and the directory, so 0x80006008 is
// read at 0x6008. Returns -1 with no driver, else the driver's result.
int TKorMapTransferDevice::ReadBlock(std::uint32_t address, std::uint8_t* buffer, std::int32_t count) {
  if (driver_ == nullptr) return -1;
  return driver_->ReadMemory(address & kAddressMask, buffer, count);
}

// Masks the same way as ReadBlock; the send steps pass plain addresses, since the flag is set only
// inside the records and directory they write.
int TKorMapTransferDevice::WriteBlock(std::uint32_t address, const std::uint8_t* data, std::int32_t count) {
  if (driver_ == nullptr) return -1;
  return driver_->WriteMemory(address & kAddressMask, data, count);
}

// --- receive ------------------------------------------------------------------

int TKorMapTransferDevice::ReceiveDeviceMap() {
  // Each missing piece gets its own notice before the call fails, so both can be shown.
  if (driver_ == nullptr) platform::ShowSystemMessage("Driver Error", "Notice");
  if (deviceMap_ == nullptr) platform::ShowSystemMessage("Device Map Error", "Notice");
  if (driver_ == nullptr || deviceMap_ == nullptr) return -1;
  // Held across all steps, so the device map does not change while headers, axes and tables are
  // added to it.
  platform::RecursiveLock lock = deviceMap_->Guard();

  // Each step runs only when the ones before returned 0, and the first non-zero result is the one
  // returned.
  int result = ReadModuleInfo();
  std::uint32_t count = 0;
  std::uint32_t firstHeader = 0;
  if (result == 0) result = ReadDirectory(count, firstHeader);
  if (result == 0) result = ReadHeaders(count, firstHeader);
  if (result == 0) result = ReadPositionNames();
  // Position modes are read for a primary whatever the earlier steps gave, and their result does
  // not change the return value.
  if (deviceMap_->ModuleType == kModulePrimary) ReadPositionModes();
  return result;
}

int TKorMapTransferDevice::ReadModuleInfo() {
  TKorDeviceMap& deviceMap = *deviceMap_;
  // MapID and both blocks are reset first, so a failed read leaves 0xFFFFFFFF and zeroed blocks
  // rather than values from an earlier receive.
  deviceMap.MapID = 0xFFFFFFFFu;
  deviceMap.LayoutBlock = TKorLayoutBlock{};
  deviceMap.WidebandConfig = TKorWidebandBlock{};

  device::TModelNumber model;
  int result = driver_->ReadModelNumber(model.Data());
  if (result != 0) return result;
  deviceMap.MapID = model.MapType();

  device::TSystemConfig system;
  result = driver_->ReadSystemConfig(system.Data());
  if (result != 0) return result;
  const auto layout = system.LayoutBytes();
  std::copy(layout.begin(), layout.end(), deviceMap.LayoutBlock.Bytes.begin());

  device::TWidebandConfig wideband;
  // A failed wideband read is not an error: the block simply stays zeroed.
  if (driver_->ReadWidebandConfig(wideband.Data()) == 0) {
    std::copy(wideband.bytes.begin(), wideband.bytes.end(), deviceMap.WidebandConfig.Bytes.begin());
  }
  return 0;
}

// The directory is 8 bytes: the header count, then the first header's address, both little-endian.
// Its own address comes from the base config with the stored flag masked off, and it must lie in
// the header area or the result is -1.
int TKorMapTransferDevice::ReadDirectory(std::uint32_t& count, std::uint32_t& firstHeader) {
  device::TBaseConfig base;
  int result = driver_->ReadBaseConfig(base.Data());
  if (result != 0) return result;
  const std::uint32_t address = base.MapDirectoryWord() & kAddressMask;
  if (!InHeaderArea(address)) return -1;
  std::array<std::uint8_t, 8> directory{};
  result = ReadBlock(address, directory.data(), static_cast<std::int32_t>(directory.size()));
  if (result != 0) return result;
  count = Get32(directory.data());
  firstHeader = Get32(directory.data() + 4);
  return 0;
}

int TKorMapTransferDevice::ReadHeaders(std::uint32_t count, std::uint32_t firstHeader) {
  const std::uint32_t first = firstHeader & kAddressMask;
  // Refuses a count outside 1 to 100 or a first header outside 0x6000 to 0x67FF; all records are
  // then read as one block of count x 16 bytes.
  if (count < 1 || count > static_cast<std::uint32_t>(kMaxHeaders) || !InHeaderArea(first)) return -1;
  const auto headers = static_cast<std::int32_t>(count);
  std::vector<std::uint8_t> block(count * TKorHeaderRecord::kSize);
  const int result = ReadBlock(first, block.data(), static_cast<std::int32_t>(block.size()));
  if (result != 0) return result;
  // Reset here so that only failures of this module's axes and tables count.
  failedReads_ = 0;
  for (std::int32_t i = 0; i < headers; ++i) {
    TKorHeaderRecord record;
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(i) * TKorHeaderRecord::kSize, TKorHeaderRecord::kSize,
                record.Bytes.begin());
    // Reports the items done before each header and, since ParseHeader returns 0, one more after
    // it; with 5 headers the reports run 0, 1, 1, 2, and so on up to 4, 5.
    ReportRead(moduleIndex_, moduleCount_, headers, i);
    if (ParseHeader(first + static_cast<std::uint32_t>(i) * TKorHeaderRecord::kSize, record) == 0) {
      ReportRead(moduleIndex_, moduleCount_, headers, i + 1);
    }
    // An axis or table the module refused or never sent (a module lost,
    // a link gone): the map would lack it, so no map was received.
    if (failedReads_ > 0) return -1;
  }
  return 0;
}

int TKorMapTransferDevice::ReadPositionNames() {
  // A slot whose position the device map lacks is skipped. A failed read stops at once with the
  // driver's result, and the later names are left as they were.
  for (const NameSlot& slot : NameSlots(deviceMap_->ModuleType)) {
    TKorPosition* position = deviceMap_->Positions.Find(slot.position);
    if (position == nullptr) continue;
    std::vector<std::uint8_t> bytes(slot.size);
    const int result = ReadBlock(slot.address, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (result != 0) return result;
    // Forces a terminator, so a slot filled to its end yields at most size - 1 characters.
    bytes.back() = 0;
    position->Name.assign(reinterpret_cast<const char*>(bytes.data()));
  }
  return 0;
}

// Only the positions the device map holds get a mode, and bits for other numbers are ignored. For
// example, mask 0b100 makes position 2 Advanced and positions 0 and 1 Basic.
int TKorMapTransferDevice::ReadPositionModes() {
  device::TNetworkConfig network;
  const int result = driver_->ReadNetworkConfig(network.Data());
  if (result != 0) return result;
  const TKorPositionModeMask modes = network.PositionModes();
  for (TKorPosition* position : deviceMap_->Positions.Snapshot()) {
    position->Mode = GetPositionMode(modes, position->Number);
  }
  return 0;
}

int TKorMapTransferDevice::ReceiveNetworkMap(device::TDevManager* /*devices*/, TKorNetwork* network) {
  if (network == nullptr) return -1;
  moduleIndex_ = 0;
  moduleCount_ = network->GetModuleCount();
  platform::RecursiveLock lock = map_.Guard();
  // The whole map is cleared before anything is read, so a failed receive leaves only what was
  // read before the failure.
  map_.Clear();
  map_.Source = kSourceNetwork;

  // A primary that is not connected gives nothing to read: that is no map.
  int result = -2;
  if (network->Primary->Connected) {
    driver_ = network->Primary->GetDriver();
    deviceMap_ = map_.GetPrimaryMap();
    result = ReceiveDeviceMap();
    ++moduleIndex_;
  }
  // The secondary and ignition are read only after every earlier module succeeded; a module that
  // is not in the network is skipped and the result stays 0.
  if (result == 0 && network->HasSecondary()) {
    driver_ = network->Secondary->GetDriver();
    deviceMap_ = map_.GetSecondaryMap();
    result = ReceiveDeviceMap();
    ++moduleIndex_;
    // The secondary works from the primary's O2 sensors.
    map_.GetSecondaryMap()->WidebandConfig = map_.GetPrimaryMap()->WidebandConfig;
  }
  if (result == 0 && network->HasIgnition()) {
    driver_ = network->Ignition->GetDriver();
    deviceMap_ = map_.GetIgnitionMap();
    result = ReceiveDeviceMap();
    ++moduleIndex_;
  }
  // Cleared so that no later call works on a module of this run.
  driver_ = nullptr;
  deviceMap_ = nullptr;
  return result;
}

// --- send ---------------------------------------------------------------------

int TKorMapTransferDevice::PlanLayout(const TKorDeviceMap& deviceMap, TKorMemoryLayout& layout) {
  // Holds the device map's lock while walking it; only layout is filled, and nothing in the device
  // map changes.
  platform::RecursiveLock lock = deviceMap.Guard();
  // Starts from an empty layout; on refusal the layout may still hold the placements made before
  // the failing check.
  layout = TKorMemoryLayout{};
  const std::int32_t headers = deviceMap.Headers.Count();
  if (headers < 1 || headers > kMaxHeaders) return -1;
  layout.HeaderCount = headers;

  std::uint32_t address = 0;
  // Tables are packed from 0x0000 with no gaps, in position order and then each position's table
  // order. Tables without cells take no space and are not placed.
  for (const TKorPosition* position : deviceMap.Positions.Snapshot()) {
    for (TKorTableData* table : position->Tables.Snapshot()) {
      const std::int32_t size = table->GetCellBytes();
      if (size <= 0) continue;
      // Refuses a table whose last byte passes 0x5FFF: at 0x5F00 a 256-byte table ends at 0x5FFF
      // and fits, while a 257-byte one does not.
      if (address + static_cast<std::uint32_t>(size) - 1 > kTablesLast) return -1;
      layout.Tables.push_back({table, address});
      address += static_cast<std::uint32_t>(size);
    }
  }
  layout.TablesEnd = address;

  // Axes follow the header records: with 10 headers of 16 bytes they start at 0x6008 + 160 =
  // 0x60A8. Each axis takes its value offset plus its value bytes, packed back to back.
  address = kFirstHeaderAddress + static_cast<std::uint32_t>(headers) * TKorHeaderRecord::kSize;
  for (TKorAxis* axis : deviceMap.Axes.Snapshot()) {
    // The module reads as many values as the count says.
    if (axis->GetCount() != axis->GetValidCount()) return -1;
    layout.Axes.push_back({axis, address});
    address += static_cast<std::uint32_t>(TKorAxisBlock::kValuesOffset + axis->GetValueBytes());
  }
  layout.HeadersEnd = address;
  // HeadersEnd is one past the last axis byte, so this check is on the last byte actually used.
  if (address - 1 > kHeaderAreaLast) return -1;

  // Every header names two axes and a table that go to the module with it.
  auto placed = [](const std::vector<TKorMemoryLayout::Placed>& list, const TKorMapObj* object) {
    return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.object == object; });
  };
  // A header whose table has no cells fails here too, since such tables were never placed.
  for (const TKorHeader* header : deviceMap.Headers.Snapshot()) {
    if (header->XAxis == nullptr || header->YAxis == nullptr || header->Table == nullptr) return -1;
    if (!placed(layout.Axes, header->XAxis) || !placed(layout.Axes, header->YAxis)) return -1;
    if (!placed(layout.Tables, header->Table)) return -1;
  }
  return 0;
}

// Each table's Address is set to its planned place before it is written, and WriteDirectory builds
// the header records from those addresses, so this step must run first. The first failed write
// stops with the driver's result.
int TKorMapTransferDevice::WriteTables(const TKorMemoryLayout& layout) {
  const std::int32_t total = deviceMap_->GetTableCount();
  std::int32_t written = 0;
  for (const TKorMemoryLayout::Placed& placed : layout.Tables) {
    auto* table = static_cast<TKorTableData*>(placed.object);
    table->Address = placed.address;
    ReportWrite(moduleIndex_, moduleCount_, total, written);
    const auto cells = table->GetCells();
    const int result = WriteBlock(placed.address, cells.data(), static_cast<std::int32_t>(cells.size()));
    if (result != 0) return result;
    ++written;
    ReportWrite(moduleIndex_, moduleCount_, total, written);
  }
  return 0;
}

int TKorMapTransferDevice::WriteDirectory(const TKorMemoryLayout& layout) {
  // With no axes nothing is written, not even the directory.
  if (layout.Axes.empty()) return 0;
  std::vector<std::uint8_t> axes;
  // Axis addresses are set here before the records below read them. The blocks are appended in
  // plan order, which matches their back-to-back addresses, so one write at the first axis's
  // address stores them all.
  for (const TKorMemoryLayout::Placed& placed : layout.Axes) {
    auto* axis = static_cast<TKorAxis*>(placed.object);
    axis->Address = placed.address;
    const auto& bytes = axis->GetBlock().Bytes;
    axes.insert(axes.end(), bytes.begin(),
                bytes.begin() + TKorAxisBlock::kValuesOffset + axis->GetValueBytes());
  }
  std::vector<std::uint8_t> records;
  for (TKorHeader* header : deviceMap_->Headers.Snapshot()) {
    TKorHeaderRecord& record = header->GetRecord();
    // Keeps the top two bits of the stored position byte and puts the position in the low six:
    // 0x40 with position 5 gives 0x45.
    record.SetPositionByte(static_cast<std::uint8_t>((record.GetPositionByte() & 0xC0) | (header->Position & 0x3F)));
    // The addresses carry bit 31, which ReadBlock masks off when the module map is read back.
    record.SetXAxisAddress(header->XAxis->Address | kStoredFlag);
    record.SetYAxisAddress(header->YAxis->Address | kStoredFlag);
    record.SetTableAddress(header->Table->Address | kStoredFlag);
    records.insert(records.end(), record.Bytes.begin(), record.Bytes.end());
  }
  std::array<std::uint8_t, 8> directory{};
  Put32(directory.data(), static_cast<std::uint32_t>(layout.HeaderCount));
  Put32(directory.data() + 4, kFirstHeaderAddress | kStoredFlag);

  // Writes the directory, then the records, then the axes; a failure skips the rest and its result
  // is returned.
  int result = WriteBlock(kDirectoryAddress, directory.data(), static_cast<std::int32_t>(directory.size()));
  if (result == 0) result = WriteBlock(kFirstHeaderAddress, records.data(), static_cast<std::int32_t>(records.size()));
  if (result == 0) result = WriteBlock(layout.Axes.front().address, axes.data(), static_cast<std::int32_t>(axes.size()));
  return result;
}

// Writes only the name's bytes and one zero, not the whole slot, so older bytes past the
// terminator stay. For types 6 and 7, position 0 goes into 0x7C80 before position 10 overwrites
// it.
int TKorMapTransferDevice::WritePositionNames() {
  for (const NameSlot& slot : NameSlots(deviceMap_->ModuleType)) {
    const TKorPosition* position = deviceMap_->Positions.Find(slot.position);
    if (position == nullptr) continue;
    std::string name = position->Name.substr(0, slot.size - 1);
    std::vector<std::uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    const int result = WriteBlock(slot.address, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (result != 0) return result;
  }
  return 0;
}

// Reads the network config and changes only the bits of the positions the primary holds, so all
// other bits and the rest of the config are written back as read.
int TKorMapTransferDevice::WritePositionModes() {
  device::TNetworkConfig network;
  int result = driver_->ReadNetworkConfig(network.Data());
  if (result != 0) return result;
  TKorPositionModeMask modes = network.PositionModes();
  for (const TKorPosition* position : deviceMap_->Positions.Snapshot()) {
    SetPositionMode(modes, position->Number, position->Mode);
  }
  network.SetPositionModes(modes);
  return driver_->WriteNetworkConfig(network.Data());
}

int TKorMapTransferDevice::SendDeviceMap() {
  if (driver_ == nullptr || deviceMap_ == nullptr) return -1;
  platform::RecursiveLock lock = deviceMap_->Guard();
  // Worked out whole before the map write opens: a map the module cannot
  // hold is refused with nothing written, rather than found out after some
  // tables went in under the old directory.
  TKorMemoryLayout layout;
  if (PlanLayout(*deviceMap_, layout) != 0) return -1;

  int result = driver_->BeginMapWrite();
  if (result == 0) result = WriteTables(layout);
  if (result == 0) result = WriteDirectory(layout);
  if (result == 0) result = WritePositionNames();
  // Called whatever BeginMapWrite or the steps returned, and its own result is not returned.
  driver_->EndMapWrite();
  return result;
}

// The flag follows whether the map has a secondary trim table (queried with 1) and is set the same
// way on all four Can Rx entries. Always returns 0.
int TKorMapTransferDevice::UpdateSecondaryTrimEntries(TKorNetworkDevice& secondary) {
  const bool flag = map_.HasSecondaryTrimTable(1);
  for (std::uint8_t code : kTrimEntryCodes) secondary.SetTableDirectoryFlag(flag, code);
  return 0;
}

int TKorMapTransferDevice::SendNetworkMap(device::TDevManager* /*devices*/, TKorNetwork* network) {
  if (network == nullptr) return -1;
  moduleIndex_ = 0;
  moduleCount_ = map_.GetUsedDeviceMapCount();
  platform::RecursiveLock lock = map_.Guard();

  TKorDeviceMap* primary = map_.GetPrimaryMap();
  TKorDeviceMap* secondary = map_.GetSecondaryMap();
  TKorDeviceMap* ignition = map_.GetIgnitionMap();
  // An empty primary is refused, and each non-empty device map must plan successfully before
  // anything is sent.
  if (primary->IsEmpty()) return -1;
  // Every module's part must fit before the first module is touched.
  for (const TKorDeviceMap* deviceMap : {primary, secondary, ignition}) {
    TKorMemoryLayout layout;
    if (!deviceMap->IsEmpty() && PlanLayout(*deviceMap, layout) != 0) return -1;
  }
  map_.Source = kSourceNetwork;

  int result = -2;
  if (network->Primary->Connected) {
    driver_ = network->Primary->GetDriver();
    deviceMap_ = primary;
    // Position modes go to the primary before its map, and a failed mode write does not stop the
    // send.
    if (driver_ != nullptr) WritePositionModes();
    result = SendDeviceMap();
    ++moduleIndex_;
  }
  // A non-empty secondary or ignition map with no matching module in the network fails with -2; an
  // empty one is skipped and the result stays as it was.
  if (result == 0 && !secondary->IsEmpty()) {
    result = -2;
    if (network->HasSecondary()) {
      driver_ = network->Secondary->GetDriver();
      deviceMap_ = secondary;
      result = SendDeviceMap();
      ++moduleIndex_;
      // Trim entries are updated even when the secondary's send failed.
      UpdateSecondaryTrimEntries(*network->Secondary);
    }
  }
  if (result == 0 && !ignition->IsEmpty()) {
    result = -2;
    if (network->HasIgnition()) {
      driver_ = network->Ignition->GetDriver();
      deviceMap_ = ignition;
      result = SendDeviceMap();
      ++moduleIndex_;
    }
  }
  driver_ = nullptr;
  deviceMap_ = nullptr;
  return result;
}

// --- one table, one module ------------------------------------------------------

bool TKorMapTransferDevice::CanMoveTable(const device::TKor5* driver, const TKorTableData* table) const {
  // Only a map that came from the network may move a single table, and only at an address without
  // the stored flag.
  if (driver == nullptr || table == nullptr || map_.Source != kSourceNetwork) return false;
  const std::int32_t size = table->GetCellBytes();
  if (size <= 0 || (table->Address & kStoredFlag) != 0) return false;
  // For example, a 16-byte table at 0x5FF0 ends at 0x5FFF and may move, while at 0x5FF1 its last
  // byte would be 0x6000.
  return table->Address + static_cast<std::uint32_t>(size) - 1 <= kTablesLast;
}

int TKorMapTransferDevice::ReadTableCells(TKorTableData& table) {
  // Fills the cells GetCells returns with the module's bytes at the table's current Address.
  const auto cells = table.GetCells();
  return ReadBlock(table.Address, cells.data(), static_cast<std::int32_t>(cells.size()));
}

int TKorMapTransferDevice::WriteTableCells(const TKorTableData& table) {
  const auto cells = table.GetCells();
  return WriteBlock(table.Address, cells.data(), static_cast<std::int32_t>(cells.size()));
}

int TKorMapTransferDevice::ReceiveTable(device::TDevManager* devices, const device::TDeviceID& id,
                                        TKorTableData* table) {
  moduleIndex_ = 0;
  moduleCount_ = 1;
  platform::RecursiveLock lock = map_.Guard();
  // A driver that is not a TKor5 gives nullptr through dynamic_cast, so the request fails with -1.
  driver_ = devices != nullptr ? dynamic_cast<device::TKor5*>(devices->GetDriver(id)) : nullptr;
  const int result = CanMoveTable(driver_, table) ? ReadTableCells(*table) : -1;
  driver_ = nullptr;
  return result;
}

int TKorMapTransferDevice::SendTable(device::TDevManager* devices, const device::TDeviceID& id,
                                     TKorTableData* table) {
  moduleIndex_ = 0;
  moduleCount_ = 1;
  platform::RecursiveLock lock = map_.Guard();
  driver_ = devices != nullptr ? dynamic_cast<device::TKor5*>(devices->GetDriver(id)) : nullptr;
  const int result = CanMoveTable(driver_, table) ? WriteTableCells(*table) : -1;
  driver_ = nullptr;
  return result;
}

int TKorMapTransferDevice::ReceiveModuleMap(device::TDevManager* devices, const device::TDeviceID& id) {
  moduleIndex_ = 0;
  moduleCount_ = 1;
  platform::RecursiveLock lock = map_.Guard();
  driver_ = devices != nullptr ? dynamic_cast<device::TKor5*>(devices->GetDriverExact(id)) : nullptr;
  // The device map is chosen by the id's kind; with no match or no driver the result is -1 and
  // nothing is cleared.
  deviceMap_ = map_.DeviceMaps.Find(static_cast<std::uint8_t>(id.Kind()));
  int result = -1;
  if (driver_ != nullptr && deviceMap_ != nullptr) {
    // Clears the whole map before reading, so other modules' device maps are not kept.
    map_.Clear();
    map_.Source = kSourceNetwork;
    result = ReceiveDeviceMap();
  }
  driver_ = nullptr;
  deviceMap_ = nullptr;
  return result;
}

int TKorMapTransferDevice::SendModuleMap(device::TDevManager* devices, const device::TDeviceID& id) {
  moduleIndex_ = 0;
  moduleCount_ = 1;
  platform::RecursiveLock lock = map_.Guard();
  driver_ = devices != nullptr ? dynamic_cast<device::TKor5*>(devices->GetDriverExact(id)) : nullptr;
  deviceMap_ = map_.DeviceMaps.Find(static_cast<std::uint8_t>(id.Kind()));
  // Unlike SendNetworkMap, this writes no position modes or trim entries and checks only this
  // device map's plan.
  const int result = driver_ != nullptr && deviceMap_ != nullptr ? SendDeviceMap() : -1;
  driver_ = nullptr;
  deviceMap_ = nullptr;
  return result;
}

}  // namespace map
