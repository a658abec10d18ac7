/*
 * Loads and saves maps as files whose byte offsets play the role of module addresses, so
 * ParseHeader reads axes and tables from the file through ReadBlock. Load reads the 4-byte version
 * at offset 0 and takes one of two formats: version 2 holds the primary device map alone, and
 * version 3 holds a record per module plus a 64-bit position mode mask. Saving checks the whole
 * map with CanSave first and picks version 2 when only the primary has data. It lays each device
 * map out with AssignOffsets (header records, full axis blocks, table cells, a fixed-size name),
 * then writes the data before the header that points at it. stream_ is set only for the span of
 * one load or save.
 */
#include "map/map_transfer_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/le_bytes.h"

namespace map {

namespace {

using platform::Get32;
using platform::Put32;

// Bit 31, set on the axis and table offsets stored in header records, as in module memory.
constexpr std::uint32_t kStoredFlag = 0x80000000u;
// Version 2 layout: the 8-byte directory at 48, with the header records right after it at 56.
constexpr std::uint32_t kDirectoryOffset2 = 48;
constexpr std::uint32_t kFirstHeaderOffset2 = 56;
// Written into every version 3 module record at bytes 12 and 16; loading does not read them back.
constexpr std::uint32_t kFuelBreakpoint = 60;
constexpr std::uint32_t kFuelSlope = 2;
// Largest axis count a file may store; CanSaveDeviceMap refuses any axis with more.
constexpr std::int32_t kMaxAxisCount = 96;

// Low word first: the bytes 01 00 00 00 00 00 00 80 give 0x8000000000000001.
std::uint64_t Get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Get32(p)) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}

void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v));
  Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The name as stored: at most 255 characters, then zero bytes to 256.
std::array<std::uint8_t, TKorMapTransferFile::kNameSize> NameBlock(const std::string& name) {
  // A 300-character name keeps its first 255; the array starts zeroed, so at least the last byte
  // is a terminator.
  std::array<std::uint8_t, TKorMapTransferFile::kNameSize> block{};
  const std::size_t length = std::min<std::size_t>(name.size(), block.size() - 1);
  std::copy_n(name.begin(), length, block.begin());
  return block;
}

// Records in header order as they stand; AssignOffsets must have set their addresses first.
std::vector<std::uint8_t> HeaderRecords(const TKorDeviceMap& deviceMap) {
  std::vector<std::uint8_t> bytes;
  for (const TKorHeader* header : deviceMap.Headers.Snapshot()) {
    const auto& record = header->GetRecord().Bytes;
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

}  // namespace

TKorMapTransferFile::TKorMapTransferFile(TKorMap& map) : TKorMapTransfer(map) {}
TKorMapTransferFile::~TKorMapTransferFile() = default;

// Offsets go to the stream unchanged, with no masking here; a negative count or no stream gives
// -1.
int TKorMapTransferFile::ReadBlock(std::uint32_t address, std::uint8_t* buffer, std::int32_t count) {
  if (stream_ == nullptr || count < 0) return -1;
  return stream_->Read(address, buffer, static_cast<std::size_t>(count)) ? 0 : -1;
}

int TKorMapTransferFile::WriteBlock(std::uint32_t address, const std::uint8_t* data, std::int32_t count) {
  if (stream_ == nullptr || count < 0) return -1;
  return stream_->Write(address, data, static_cast<std::size_t>(count)) ? 0 : -1;
}

int TKorMapTransferFile::LoadFromFile(const std::string& fileName) {
  platform::RecursiveLock lock = map_.Guard();
  // A file that cannot be opened reaches Load as nullptr and fails with -1 after the map is
  // cleared.
  std::unique_ptr<TKorFileStream> file = TKorFileStream::OpenRead(fileName);
  return Load(file.get(), fileName);
}

int TKorMapTransferFile::LoadFromStream(TKorByteStream& stream, const std::string& fileName) {
  platform::RecursiveLock lock = map_.Guard();
  return Load(&stream, fileName);
}

int TKorMapTransferFile::Load(TKorByteStream* stream, const std::string& fileName) {
  // The map is cleared and given the file name before the stream is checked, so any failure leaves
  // an empty or partly read map named after the file.
  map_.Clear();
  map_.Source = kSourceFile;
  map_.SetFileName(fileName);
  if (stream == nullptr) return -1;
  stream_ = stream;
  // Reset so that ReadHeaders sees only this load's bad blocks and failed reads.
  invalidBlocks_ = 0;
  failedReads_ = 0;
  int result = 0;
  switch (ReadVersion()) {
    case kVersion2: {
      Header2 header{};
      result = ReadFileHeader2(header);
      if (result == 0) {
        deviceMap_ = map_.GetPrimaryMap();
        result = ReadVersion2(header);
      }
      break;
    }
    case kVersion3: {
      Header3 header{};
      result = ReadFileHeader3(header);
      if (result == 0) result = ReadVersion3(header);
      break;
    }
    // Any other version is -3, including 0 for a file shorter than four bytes.
    default:
      result = -3;
      break;
  }
  // Cleared so that no later call reads through a stream that may no longer exist.
  stream_ = nullptr;
  deviceMap_ = nullptr;
  return result;
}

std::uint32_t TKorMapTransferFile::ReadVersion() {
  std::uint8_t bytes[4] = {};
  // A file shorter than the version counts as version 0.
  if (ReadBlock(0, bytes, 4) != 0) return 0;
  return Get32(bytes);
}

// Both header reads take the whole fixed-size header from offset 0, version word included.
int TKorMapTransferFile::ReadFileHeader2(Header2& header) { return ReadBlock(0, header.data(), kHeader2Size); }

int TKorMapTransferFile::ReadFileHeader3(Header3& header) { return ReadBlock(0, header.data(), kHeader3Size); }

// Version 2 header: map ID at 4, directory offset at 8, name offset at 16, the layout block from
// 20 and the wideband block from 31.
int TKorMapTransferFile::ReadVersion2(const Header2& header) {
  TKorDeviceMap& deviceMap = *deviceMap_;
  deviceMap.MapID = Get32(&header[4]);
  std::copy_n(&header[20], TKorLayoutBlock::kSize, deviceMap.LayoutBlock.Bytes.begin());
  std::copy_n(&header[31], TKorWidebandBlock::kSize, deviceMap.WidebandConfig.Bytes.begin());
  std::uint8_t directory[8] = {};
  if (ReadBlock(Get32(&header[8]), directory, 8) != 0) return -1;
  const std::uint32_t count = Get32(directory);
  // A count outside 1 to the header limit is -2 here, where a version 3 record gives -1.
  if (count < 1 || count > kMaxHeaders) return -2;
  const int result = ReadHeaders(Get32(directory + 4), static_cast<std::int32_t>(count));
  if (result != 0) return result;
  return ReadPositionName(Get32(&header[16]));
}

int TKorMapTransferFile::ReadVersion3(const Header3& header) {
  // Version 3 header: mode mask at 4, module record count at 12 and record table offset at 16; the
  // count must be 1 to the record limit.
  const TKorPositionModeMask modes = Get64(&header[4]);
  const std::uint32_t count = Get32(&header[12]);
  if (count < 1 || count > kMaxModuleRecords) return -1;
  std::vector<std::uint8_t> records(count * kModuleRecordSize);
  if (ReadBlock(Get32(&header[16]), records.data(), static_cast<std::int32_t>(records.size())) != 0) return -1;
  int result = 0;
  bool secondary = false;
  for (std::uint32_t i = 0; i < count && result == 0; ++i) {
    ModuleRecord record{};
    std::copy_n(records.begin() + static_cast<std::ptrdiff_t>(i * kModuleRecordSize), kModuleRecordSize,
                record.begin());
    // The module type is stored as 32 bits at 4 and its low byte picks the device map; an unknown
    // kind stops the load with -2.
    const std::uint8_t kind = record[4];
    deviceMap_ = map_.DeviceMaps.Find(kind);
    if (deviceMap_ == nullptr) {
      result = -2;
      break;
    }
    result = ReadModuleRecord(record);
    // Modes are applied to the primary's positions even when its record failed; the loop then
    // stops on that result.
    if (kind == kModulePrimary) {
      for (TKorPosition* position : deviceMap_->Positions.Snapshot()) {
        position->Mode = GetPositionMode(modes, position->Number);
      }
    }
    secondary = secondary || kind == kModuleSecondary;
  }
  // The secondary works from the primary's O2 sensor record. Taken once
  // every record is read, so that a secondary stored before the primary
  // does not take a record not read yet.
  if (secondary) map_.GetSecondaryMap()->WidebandConfig = map_.GetPrimaryMap()->WidebandConfig;
  return result;
}

// Record layout: map ID at 8, header count at 20, first header at 24, name at 28, layout block at
// 36 and wideband block at 40. Any failed block read gives -1.
int TKorMapTransferFile::ReadModuleRecord(const ModuleRecord& record) {
  TKorDeviceMap& deviceMap = *deviceMap_;
  deviceMap.MapID = Get32(&record[8]);
  if (ReadBlock(Get32(&record[36]), deviceMap.LayoutBlock.Bytes.data(), TKorLayoutBlock::kSize) != 0) return -1;
  if (ReadBlock(Get32(&record[40]), deviceMap.WidebandConfig.Bytes.data(), TKorWidebandBlock::kSize) != 0) {
    return -1;
  }
  const std::uint32_t count = Get32(&record[20]);
  if (count < 1 || count > kMaxHeaders) return -1;
  const int result = ReadHeaders(Get32(&record[24]), static_cast<std::int32_t>(count));
  if (result != 0) return result;
  return ReadPositionName(Get32(&record[28]));
}

// Unlike the module reader, this also refuses an axis block whose count exceeds an axis's
// capacity, and it stops after the first header that adds either kind of fault.
int TKorMapTransferFile::ReadHeaders(std::uint32_t first, std::int32_t count) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(count) * TKorHeaderRecord::kSize);
  if (ReadBlock(first, block.data(), static_cast<std::int32_t>(block.size())) != 0) return -1;
  for (std::int32_t i = 0; i < count; ++i) {
    TKorHeaderRecord record;
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(i) * TKorHeaderRecord::kSize, TKorHeaderRecord::kSize,
                record.Bytes.begin());
    ParseHeader(first + static_cast<std::uint32_t>(i) * TKorHeaderRecord::kSize, record);
    // An axis or table outside the file, or an axis block holding more
    // values than an axis can: the file is damaged.
    if (invalidBlocks_ > 0 || failedReads_ > 0) return -1;
  }
  return 0;
}

// Only position 1 has a name in a file; a map without position 1 reads no name and succeeds.
int TKorMapTransferFile::ReadPositionName(std::uint32_t offset) {
  TKorPosition* position = deviceMap_->Positions.Find(1);
  if (position == nullptr) return 0;
  std::array<std::uint8_t, kNameSize> name{};
  if (ReadBlock(offset, name.data(), kNameSize) != 0) return -1;
  name.back() = 0;
  position->Name.assign(reinterpret_cast<const char*>(name.data()));
  return 0;
}

// Accepts only 1 to the header limit of headers, at least one position with every position
// numbered 1, and axes of at most 96 values. Every header must belong to position 1 and link two
// axes and a table with cells that the device map holds.
bool TKorMapTransferFile::CanSaveDeviceMap(const TKorDeviceMap& deviceMap) {
  platform::RecursiveLock lock = deviceMap.Guard();
  const std::int32_t headers = deviceMap.Headers.Count();
  if (headers < 1 || headers > kMaxHeaders) return false;
  for (const TKorPosition* position : deviceMap.Positions.Snapshot()) {
    if (position->Number != 1) return false;
  }
  const TKorPosition* first = deviceMap.Positions.Find(1);
  if (first == nullptr) return false;
  for (const TKorAxis* axis : deviceMap.Axes.Snapshot()) {
    if (axis->GetCount() > kMaxAxisCount) return false;
  }
  for (const TKorTableData* table : first->Tables.Snapshot()) {
    if (table->Position != 1) return false;
  }
  for (const TKorHeader* header : deviceMap.Headers.Snapshot()) {
    if (header->Position != 1 || header->GetRecord().GetPositionNumber() != 1) return false;
    if (header->XAxis == nullptr || header->YAxis == nullptr || header->Table == nullptr) return false;
    if (deviceMap.Axes.IndexOf(header->XAxis) < 0 || deviceMap.Axes.IndexOf(header->YAxis) < 0) return false;
    if (first->Tables.IndexOf(header->Table) < 0) return false;
    // A table of no cells would share its file offset with the next table,
    // and read back as that one.
    if (header->Table->GetCellBytes() == 0) return false;
  }
  return true;
}

// False for a map with no non-empty device map, or when any non-empty one fails CanSaveDeviceMap.
bool TKorMapTransferFile::CanSave(const TKorMap& map) {
  platform::RecursiveLock lock = map.Guard();
  bool any = false;
  for (const TKorDeviceMap* deviceMap : map.DeviceMaps.Snapshot()) {
    if (deviceMap->IsEmpty()) continue;
    if (!CanSaveDeviceMap(*deviceMap)) return false;
    any = true;
  }
  return any;
}

int TKorMapTransferFile::SaveToStream(TKorByteStream& stream) {
  platform::RecursiveLock lock = map_.Guard();
  if (!CanSave(map_)) return -1;
  stream_ = &stream;
  // Version 2 holds only the primary, so any data in the secondary, ignition or quen map needs
  // version 3.
  const bool onlyPrimary = map_.GetSecondaryMap()->IsEmpty() && map_.GetIgnitionMap()->IsEmpty() &&
                           map_.GetQuenMap()->IsEmpty();
  const int result = onlyPrimary ? WriteVersion2() : WriteVersion3();
  stream_ = nullptr;
  return result;
}

int TKorMapTransferFile::SaveToFile(const std::string& fileName) {
  platform::RecursiveLock lock = map_.Guard();
  // Nothing is created for a map that would be refused.
  if (!CanSave(map_)) return -1;
  // Saves into a temporary file, and the target is replaced only after a complete save and a
  // successful commit.
  std::unique_ptr<TKorFileStream> file = TKorFileStream::CreateTemporary(fileName);
  if (file == nullptr) return -1;
  const int result = SaveToStream(*file);
  if (result == 0 && file->Commit() && ReplaceFile(file->Path(), fileName)) return 0;
  const std::string temporary = file->Path();
  // The stream is closed before removal, with its path copied first because reset destroys the
  // stream object.
  file.reset();
  (void)std::remove(temporary.c_str());
  return -1;
}

// With first 56 and 3 headers, the records take 56 to 103, the axes start at 104 with a full axis
// block each, the tables follow back to back, and the returned offset is where the name goes.
// Rewrites the addresses of the axes, tables and header records in the map itself. Position 1 must
// exist, which CanSave ensures.
std::uint32_t TKorMapTransferFile::AssignOffsets(TKorDeviceMap& deviceMap, std::uint32_t first) const {
  std::uint32_t offset = first + static_cast<std::uint32_t>(deviceMap.Headers.Count()) * TKorHeaderRecord::kSize;
  for (TKorAxis* axis : deviceMap.Axes.Snapshot()) {
    axis->Address = offset;
    offset += TKorAxisBlock::kSize;
  }
  for (TKorTableData* table : deviceMap.Positions.Find(1)->Tables.Snapshot()) {
    table->Address = offset;
    offset += static_cast<std::uint32_t>(table->GetCellBytes());
  }
  for (TKorHeader* header : deviceMap.Headers.Snapshot()) {
    TKorHeaderRecord& record = header->GetRecord();
    record.SetXAxisAddress(header->XAxis->Address | kStoredFlag);
    record.SetYAxisAddress(header->YAxis->Address | kStoredFlag);
    record.SetTableAddress(header->Table->Address | kStoredFlag);
  }
  return offset;
}

// Writes the header records, then all axis blocks in one write from the first axis's offset, then
// each table's cells, then the name; the first failure skips the rest.
int TKorMapTransferFile::WriteModuleData(const TKorDeviceMap& deviceMap, std::uint32_t headerOffset,
                                         std::uint32_t nameOffset) {
  const std::vector<std::uint8_t> records = HeaderRecords(deviceMap);
  int result = WriteBlock(headerOffset, records.data(), static_cast<std::int32_t>(records.size()));
  if (result == 0) {
    std::vector<std::uint8_t> axes;
    std::uint32_t axesOffset = 0;
    for (const TKorAxis* axis : deviceMap.Axes.Snapshot()) {
      if (axes.empty()) axesOffset = axis->Address;
      axes.insert(axes.end(), axis->GetBlock().Bytes.begin(), axis->GetBlock().Bytes.end());
    }
    if (!axes.empty()) result = WriteBlock(axesOffset, axes.data(), static_cast<std::int32_t>(axes.size()));
  }
  const TKorPosition* position = deviceMap.Positions.Find(1);
  for (const TKorTableData* table : position->Tables.Snapshot()) {
    if (result != 0) break;
    const auto cells = table->GetCells();
    // Tables without cells are not written; they share the next table's offset.
    if (!cells.empty()) result = WriteBlock(table->Address, cells.data(), static_cast<std::int32_t>(cells.size()));
  }
  if (result == 0) {
    const auto name = NameBlock(position->Name);
    result = WriteBlock(nameOffset, name.data(), kNameSize);
  }
  return result;
}

int TKorMapTransferFile::WriteVersion2() {
  TKorDeviceMap& deviceMap = *map_.GetPrimaryMap();
  platform::RecursiveLock lock = deviceMap.Guard();
  // The data goes first and the file header last, so the version word at 0 is written only once
  // all the data is in.
  const std::uint32_t nameOffset = AssignOffsets(deviceMap, kFirstHeaderOffset2);

  std::uint8_t directory[8] = {};
  Put32(directory, static_cast<std::uint32_t>(deviceMap.Headers.Count()));
  Put32(directory + 4, kFirstHeaderOffset2);
  int result = WriteBlock(kDirectoryOffset2, directory, 8);
  if (result == 0) result = WriteModuleData(deviceMap, kFirstHeaderOffset2, nameOffset);
  if (result == 0) {
    Header2 header{};
    Put32(&header[0], kVersion2);
    Put32(&header[4], deviceMap.MapID);
    Put32(&header[8], kDirectoryOffset2);
    // The name size goes at 12; loading takes the name offset at 16 and reads a fixed kNameSize
    // bytes.
    Put32(&header[12], kNameSize);
    Put32(&header[16], nameOffset);
    std::copy(deviceMap.LayoutBlock.Bytes.begin(), deviceMap.LayoutBlock.Bytes.end(), &header[20]);
    std::copy(deviceMap.WidebandConfig.Bytes.begin(), deviceMap.WidebandConfig.Bytes.end(), &header[31]);
    result = WriteBlock(0, header.data(), kHeader2Size);
  }
  return result;
}

int TKorMapTransferFile::WriteModuleRecord(TKorDeviceMap& deviceMap, std::uint32_t recordOffset,
                                           std::uint32_t& dataOffset) {
  platform::RecursiveLock lock = deviceMap.Guard();
  // Lays out one module at dataOffset: layout block, wideband block, then the records, axes,
  // tables and name placed by AssignOffsets. dataOffset moves past the name for the next module,
  // and the record pointing at all of this is written last.
  const std::uint32_t layoutOffset = dataOffset;
  const std::uint32_t wideband = layoutOffset + TKorLayoutBlock::kSize;
  const std::uint32_t headerOffset = wideband + TKorWidebandBlock::kSize;
  const std::uint32_t nameOffset = AssignOffsets(deviceMap, headerOffset);
  dataOffset = nameOffset + kNameSize;

  int result = WriteBlock(layoutOffset, deviceMap.LayoutBlock.Bytes.data(), TKorLayoutBlock::kSize);
  if (result == 0) result = WriteBlock(wideband, deviceMap.WidebandConfig.Bytes.data(), TKorWidebandBlock::kSize);
  if (result == 0) result = WriteModuleData(deviceMap, headerOffset, nameOffset);
  if (result == 0) {
    ModuleRecord record{};
    Put32(&record[0], kVersion3);
    Put32(&record[4], deviceMap.ModuleType);
    Put32(&record[8], deviceMap.MapID);
    Put32(&record[12], kFuelBreakpoint);
    Put32(&record[16], kFuelSlope);
    Put32(&record[20], static_cast<std::uint32_t>(deviceMap.Headers.Count()));
    Put32(&record[24], headerOffset);
    Put32(&record[28], nameOffset);
    Put32(&record[32], kNameSize);
    Put32(&record[36], layoutOffset);
    Put32(&record[40], wideband);
    result = WriteBlock(recordOffset, record.data(), kModuleRecordSize);
  }
  return result;
}

int TKorMapTransferFile::WriteVersion3() {
  const std::int32_t count = map_.GetUsedDeviceMapCount();
  TKorPositionModeMask modes = 0;
  // Only the primary's positions set bits; every other bit stays clear, meaning Basic.
  for (const TKorPosition* position : map_.GetPrimaryMap()->Positions.Snapshot()) {
    SetPositionMode(modes, position->Number, position->Mode);
  }
  std::uint32_t recordOffset = kHeader3Size;
  // The record table follows the header, and module data starts after count records.
  std::uint32_t dataOffset = kHeader3Size + static_cast<std::uint32_t>(count) * kModuleRecordSize;
  int result = 0;
  for (TKorDeviceMap* deviceMap : map_.DeviceMaps.Snapshot()) {
    if (deviceMap->IsEmpty()) continue;
    result = WriteModuleRecord(*deviceMap, recordOffset, dataOffset);
    if (result != 0) return result;
    recordOffset += kModuleRecordSize;
  }
  Header3 header{};
  Put32(&header[0], kVersion3);
  Put64(&header[4], modes);
  Put32(&header[12], static_cast<std::uint32_t>(count));
  Put32(&header[16], kHeader3Size);
  // The header goes last, after every module record and its data are written.
  return WriteBlock(0, header.data(), kHeader3Size);
}

}  // namespace map
