#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "map/map_stream.h"
#include "map/map_transfer.h"

namespace map {

// Map files (".zvm", also read as ".bxm" and ".vtm"). All numbers are
// little-endian; offsets are absolute from the start of the file, and the
// axis, table and header words of the header records hold them with bit 31
// set. A file carries map position 1 only.
//
// Version 2 holds the primary's device map alone: a 48-byte file header
// (version, map id, directory offset 48, name length 256, name offset,
// layout block, O2 sensor record, two zero bytes), the directory at 48
// (header count, first header offset 56), the header records, the axis
// blocks (196 bytes each), the cells of position 1's tables packed, and
// the position name in 256 bytes.
//
// Version 3 holds one record per module: a 20-byte file header (version,
// position-mode mask of the primary, record count 1 to 9, record offset 20),
// the 44-byte module records, then each module's data in the same order:
// layout block, O2 sensor record, header records, axes, tables, name.
class TKorMapTransferFile : public TKorMapTransfer {
 public:
  static constexpr std::uint32_t kVersion2 = 2;
  static constexpr std::uint32_t kVersion3 = 3;
  static constexpr std::int32_t kHeader2Size = 48;
  static constexpr std::int32_t kHeader3Size = 20;
  static constexpr std::int32_t kModuleRecordSize = 44;
  static constexpr std::int32_t kNameSize = 256;
  static constexpr std::int32_t kMaxHeaders = 100;
  static constexpr std::int32_t kMaxModuleRecords = 9;

  explicit TKorMapTransferFile(TKorMap& map);
  ~TKorMapTransferFile() override;

  // Seek and read or write on the open file; -1 when fewer bytes move or no
  // file is open.
  int ReadBlock(std::uint32_t address, std::uint8_t* buffer, std::int32_t count) override;
  int WriteBlock(std::uint32_t address, const std::uint8_t* data, std::int32_t count) override;

  // Clears the map and fills it from the file; the map's source becomes 1
  // and its file name the path's name part. 0; -1 missing or unreadable
  // file, a file that ends early or names an axis or table outside it, a version-3 record count outside 1 to 9
  // or header count outside 1 to 100, an axis count above 96; -2 a
  // version-2 header count outside 1 to 100 or a module kind the map has no
  // device map for; -3 an unknown version. A failed load leaves the map as
  // far as it was filled.
  int LoadFromFile(const std::string& fileName) override;
  // Writes the map: version 2 when only the primary's device map is used,
  // else version 3. The file is written beside the target under a name of
  // its own and replaces the target only when every write succeeded; 0, or
  // -1 with the target untouched. A map no reader could open again is
  // refused: no device map used, a device map with no header or more than
  // 100, a header without both axes or its table, a table of no cells, an
  // axis of more than 96 values, or a position, header or table other
  // than position 1.
  int SaveToFile(const std::string& fileName) override;

  // The same on any stream (tests and fuzzing use memory). A load names
  // the map after fileName; a save writes into the stream as it is.
  int LoadFromStream(TKorByteStream& stream, const std::string& fileName);
  int SaveToStream(TKorByteStream& stream);

  // True when a file of the map could be written and read back.
  static bool CanSave(const TKorMap& map);

 protected:
  using Header2 = std::array<std::uint8_t, kHeader2Size>;
  using Header3 = std::array<std::uint8_t, kHeader3Size>;
  using ModuleRecord = std::array<std::uint8_t, kModuleRecordSize>;

  std::uint32_t ReadVersion();
  int ReadFileHeader2(Header2& header);
  int ReadFileHeader3(Header3& header);
  int ReadVersion2(const Header2& header);
  int ReadVersion3(const Header3& header);
  int ReadModuleRecord(const ModuleRecord& record);
  int ReadHeaders(std::uint32_t first, std::int32_t count);
  int ReadPositionName(std::uint32_t offset);
  int WriteVersion2();
  int WriteVersion3();
  // Writes one device map's data from dataOffset (moved past it) and its
  // record at recordOffset.
  int WriteModuleRecord(TKorDeviceMap& deviceMap, std::uint32_t recordOffset, std::uint32_t& dataOffset);
  // Gives the axes and position 1's tables the offsets of their blocks and
  // cells from `first` on, points the header records at them, and returns
  // the offset of the name behind the tables.
  std::uint32_t AssignOffsets(TKorDeviceMap& deviceMap, std::uint32_t first) const;
  // Header records, axis blocks, tables and name of the device map laid out
  // by AssignOffsets from headerOffset, written in that order.
  int WriteModuleData(const TKorDeviceMap& deviceMap, std::uint32_t headerOffset, std::uint32_t nameOffset);

  static bool CanSaveDeviceMap(const TKorDeviceMap& deviceMap);

 private:
  int Load(TKorByteStream* stream, const std::string& fileName);

  TKorByteStream* stream_ = nullptr;
};

}  // namespace map
