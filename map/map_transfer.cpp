/*
 * Holds the shared part of map transfers. The operation entry points fail with -1 unless a derived
 * class overrides them, and ParseHeader turns a header record into a header of the current device
 * map. Each axis and table a record points to is first looked up by address and position, and read
 * through ReadBlock only when absent, so items shared by several headers are stored once. Failed
 * reads and oversized axes are counted rather than returned.
 */
#include "map/map_transfer.h"

#include <algorithm>

namespace map {

namespace {

// Bit 31 of record addresses is cleared before any lookup or read.
constexpr std::uint32_t kAddressMask = 0x7FFFFFFFu;
constexpr std::int32_t kMaxAxisCount = 96;

}  // namespace

TKorMapTransfer::TKorMapTransfer(TKorMap& map) : map_(map) {}
TKorMapTransfer::~TKorMapTransfer() = default;

// With this default every header read fails and is counted in failedReads_, leaving the header's
// axis or table null.
int TKorMapTransfer::ReadBlock(std::uint32_t, std::uint8_t*, std::int32_t) { return -1; }
int TKorMapTransfer::WriteBlock(std::uint32_t, const std::uint8_t*, std::int32_t) { return -1; }
int TKorMapTransfer::LoadFromFile(const std::string&) { return -1; }
int TKorMapTransfer::SaveToFile(const std::string&) { return -1; }
int TKorMapTransfer::ReceiveTable(device::TDevManager*, const device::TDeviceID&, TKorTableData*) { return -1; }
int TKorMapTransfer::SendTable(device::TDevManager*, const device::TDeviceID&, TKorTableData*) { return -1; }
int TKorMapTransfer::ReceiveModuleMap(device::TDevManager*, const device::TDeviceID&) { return -1; }
int TKorMapTransfer::SendModuleMap(device::TDevManager*, const device::TDeviceID&) { return -1; }
int TKorMapTransfer::ReceiveNetworkMap(device::TDevManager*, TKorNetwork*) { return -1; }
int TKorMapTransfer::SendNetworkMap(device::TDevManager*, TKorNetwork*) { return -1; }

int TKorMapTransfer::ParseHeader(std::uint32_t address, const TKorHeaderRecord& record) {
  // Without a current device map there is nowhere to store the header.
  if (deviceMap_ == nullptr) return -1;
  auto header = std::make_unique<TKorHeader>();
  header->GetRecord() = record;
  header->Address = address;
  header->Position = record.GetPositionNumber();
  const std::uint32_t position = header->Position;

  const std::uint32_t xAddress = record.GetXAxisAddress() & kAddressMask;
  header->XAxis = deviceMap_->FindAxisByAddress(xAddress, position);
  if (header->XAxis == nullptr) header->XAxis = ReadHeaderAxis(xAddress, position);
  const std::uint32_t yAddress = record.GetYAxisAddress() & kAddressMask;
  header->YAxis = deviceMap_->FindAxisByAddress(yAddress, position);
  if (header->YAxis == nullptr) header->YAxis = ReadHeaderAxis(yAddress, position);

  const std::uint32_t tableAddress = record.GetTableAddress() & kAddressMask;
  header->Table = deviceMap_->FindTableByAddress(tableAddress, position);
  if (header->Table == nullptr) header->Table = ReadHeaderTable(tableAddress, position, *header);
  // Flags are applied whether the table was found or freshly read.
  if (header->Table != nullptr) deviceMap_->ApplyHeaderFlags(header->Table, *header);

  // The header is added even when an axis or the table could not be read, with those pointers left
  // null, and the result is still 0.
  deviceMap_->Headers.Add(std::move(header));
  return 0;
}

TKorAxis* TKorMapTransfer::ReadHeaderAxis(std::uint32_t address, std::uint32_t position) {
  auto axis = std::make_unique<TKorAxis>();
  TKorAxisBlock& block = axis->GetBlock();
  if (ReadBlock(address, block.Bytes.data(), TKorAxisBlock::kSize) != 0) {
    ++failedReads_;
    return nullptr;
  }
  // A count beyond the 96 two-byte values a block holds would size tables
  // on values that are not there.
  if (axis->GetCount() > kMaxAxisCount) {
    ++invalidBlocks_;
    return nullptr;
  }
  // Bytes after the used values are zeroed, so whatever the block held past the count is not kept
  // in the stored axis.
  if (zeroAxisTail_) {
    const std::size_t used = static_cast<std::size_t>(TKorAxisBlock::kValuesOffset + axis->GetValueBytes());
    std::fill(block.Bytes.begin() + static_cast<std::ptrdiff_t>(used), block.Bytes.end(), std::uint8_t{0});
  }
  axis->Address = address;
  axis->Position = position;
  TKorAxis* added = axis.get();
  // Once added, the axis is found by FindAxisByAddress for later headers with the same address and
  // position.
  deviceMap_->Axes.Add(std::move(axis));
  return added;
}

TKorTableData* TKorMapTransfer::ReadHeaderTable(std::uint32_t address, std::uint32_t position,
                                                const TKorHeader& header) {
  auto table = std::make_unique<TKorTableData>();
  table->ModuleType = deviceMap_->ModuleType;
  table->SetTypeLetter(header.GetTypeLetter());
  table->SetXAxis(header.XAxis);
  table->SetYAxis(header.YAxis);
  table->Address = address;
  table->Position = position;
  table->SetLayoutBlock(&deviceMap_->LayoutBlock);
  // A table with no cell bytes is added without reading anything.
  if (table->GetCellBytes() > 0) {
    std::span<std::uint8_t> cells = table->GetCells();
    if (ReadBlock(address, cells.data(), static_cast<std::int32_t>(cells.size())) != 0) {
      ++failedReads_;
      // On a failed read the table is freed and not added; its position is not created either,
      // since GetOrCreate comes later.
      return nullptr;
    }
  }
  TKorTableData* added = table.get();
  deviceMap_->Positions.GetOrCreate(position)->Tables.Add(std::move(table));
  return added;
}

TKorPositionMode TKorMapTransfer::GetPositionMode(TKorPositionModeMask mask, std::uint32_t position) {
  // Positions past 63 have no bit in the mask. For example, with mask 0b100, position 2 is
  // Advanced and position 1 Basic.
  if (position > 63) return kPositionModeNone;
  return (mask >> position & 1u) != 0 ? kPositionModeAdvanced : kPositionModeBasic;
}

void TKorMapTransfer::SetPositionMode(TKorPositionModeMask& mask, std::uint32_t position, TKorPositionMode mode) {
  if (position > 63) return;
  const TKorPositionModeMask bit = TKorPositionModeMask{1} << position;
  if (mode == kPositionModeAdvanced) {
    mask |= bit;
  } else {
    mask &= ~bit;
  }
}

void TKorMapTransfer::ReportWrite(std::int32_t moduleIndex, std::int32_t moduleCount, std::int32_t items,
                                  std::int32_t done) const {
  // An unassigned handler is skipped.
  if (OnWriteProgress) OnWriteProgress(moduleIndex, moduleCount, items, done);
}

void TKorMapTransfer::ReportRead(std::int32_t moduleIndex, std::int32_t moduleCount, std::int32_t items,
                                 std::int32_t done) const {
  if (OnReadProgress) OnReadProgress(moduleIndex, moduleCount, items, done);
}

}  // namespace map
