#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "map/map_obj.h"
#include "map/object_list.h"

namespace map {

class TKorAxis;
class TKorTableData;

// Table codes (header record byte 3): which output or O2 sensor a table
// serves. Fuel and ignition add the output number (0 to 3), the auto-tune
// and O2 offset codes the sensor number (0 or 1).
inline constexpr std::uint8_t kCodeFuel = 208;        // 208 to 211
inline constexpr std::uint8_t kCodeIgnition = 212;    // 212 to 215
inline constexpr std::uint8_t kCodeIntegrator = 122;  // 122, 123
inline constexpr std::uint8_t kCodeTargetAFR = 124;   // 124, 125
inline constexpr std::uint8_t kCodeTrim = 126;        // 126, 127
inline constexpr std::uint8_t kCodeO2Offset = 236;    // 236, 237

// Bit 31 of the three addresses of a stored header record.
inline constexpr std::uint32_t kHeaderAddressFlag = 0x80000000u;
// Bits 6 and 7 of record byte 0, set in every record the builder makes.
inline constexpr std::uint8_t kHeaderPositionFlags = 0xC0;

// The 16-byte header record, little-endian: byte 0 position (bits 0-5) and
// two flag bits, byte 1 type letter, byte 2 gear mask (bit n: gear n+1),
// byte 3 table code, then the addresses of the X axis block, the Y axis
// block and the table's cells, each with bit 31 set when stored.
struct TKorHeaderRecord {
  static constexpr int kSize = 16;
  std::array<std::uint8_t, kSize> Bytes{};

  std::uint8_t GetPositionByte() const { return Bytes[0]; }
  void SetPositionByte(std::uint8_t v) { Bytes[0] = v; }
  // Bits 0 to 5 of byte 0.
  std::uint32_t GetPositionNumber() const { return Bytes[0] & 0x3Fu; }
  std::uint8_t GetTypeLetter() const { return Bytes[1]; }
  void SetTypeLetter(std::uint8_t v) { Bytes[1] = v; }
  std::uint8_t GetGearMask() const { return Bytes[2]; }
  void SetGearMask(std::uint8_t v) { Bytes[2] = v; }
  std::uint8_t GetTableCode() const { return Bytes[3]; }
  void SetTableCode(std::uint8_t v) { Bytes[3] = v; }
  // The addresses as stored (bit 31 included).
  std::uint32_t GetXAxisAddress() const { return GetWord(4); }
  void SetXAxisAddress(std::uint32_t v) { SetWord(4, v); }
  std::uint32_t GetYAxisAddress() const { return GetWord(8); }
  void SetYAxisAddress(std::uint32_t v) { SetWord(8, v); }
  std::uint32_t GetTableAddress() const { return GetWord(12); }
  void SetTableAddress(std::uint32_t v) { SetWord(12, v); }

  friend bool operator==(const TKorHeaderRecord&, const TKorHeaderRecord&) = default;

 private:
  std::uint32_t GetWord(std::size_t at) const {
    return static_cast<std::uint32_t>(Bytes[at]) | static_cast<std::uint32_t>(Bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(Bytes[at + 2]) << 16 | static_cast<std::uint32_t>(Bytes[at + 3]) << 24;
  }
  void SetWord(std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) Bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// One header: which table serves which output or sensor and gears, on which
// two axes. Axes and table belong to the same device map; the header only
// refers to them.
class TKorHeader : public TKorMapObj {
 public:
  TKorHeader() = default;  // zeroed record, no axes or table
  ~TKorHeader() override = default;

  // Copy of the record with the same Position and Address; axes and table
  // are left for the caller to resolve.
  static std::unique_ptr<TKorHeader> CreateCopy(const TKorHeader& source);

  TKorHeaderRecord& GetRecord() { return record_; }
  const TKorHeaderRecord& GetRecord() const { return record_; }

  std::uint8_t GetTypeLetter() const { return record_.GetTypeLetter(); }
  std::uint8_t GetGearMask() const { return record_.GetGearMask(); }
  std::uint8_t GetTableCode() const { return record_.GetTableCode(); }

  TKorAxis* XAxis = nullptr;
  TKorAxis* YAxis = nullptr;
  TKorTableData* Table = nullptr;

 private:
  TKorHeaderRecord record_;
};

// The headers of one device map; owns them.
class TKorHeaderList : public TKorObjectList<TKorHeader> {};

}  // namespace map
