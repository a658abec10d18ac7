/*
 * Maps the family's directory chain onto the link's memory and flash reads. The hardware info
 * gives the base configuration's flash address, the base configuration gives the read-only and
 * read-write flash tables and the Fram table, and those tables (or the Feature record, for
 * feature-directory records) give each configuration record's address. A constant descriptor table
 * drives every lookup, and each table read walks the chain again from the hardware info onward
 * through the derived driver's ReadHardwareInfo, ReadFlash and ReadMemory. Writes go to memory and
 * end with CommitConfig.
 */
#include "device/drivers/kor5_base.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/records/kor5_config_records.h"
#include "device/records/kor5_records.h"
#include "platform/le_bytes.h"

namespace device {
namespace {

using D = TKor5RecordDirectory;
using K = TKor5RecordKind;

// Every configuration record: kind, name, size, table id, directory, word.
constexpr std::array<TKor5RecordInfo, 32> kRecords = {{
    {K::kSystem, "System", TSystemConfig::kSize, 2, D::kROFlash, 1, false},
    {K::kADC, "ADC", TADCConfig::kSize, 3, D::kROFlash, 2, false},
    {K::kDAC, "DAC", TDACConfig::kSize, 4, D::kROFlash, 3, false},
    {K::kDevice, "Device", TDeviceConfig::kSize, 6, D::kRWFlash, 1, false},
    {K::kChannel, "Channel", TChannelConfig::kSize, 7, D::kRWFlash, 2, false},
    {K::kVR, "VR", TVRConfig::kSize, 8, D::kRWFlash, 3, false},
    {K::kRWFlashBlock4, "RW Flash Block 4", TRWFlashBlock4::kSize, 0, D::kRWFlash, 4, false},
    {K::kFeature, "Feature", TFeatureConfig::kSize, 17, D::kFram, 1, true},
    {K::kTPS, "TPS", TTPSConfig::kSize, 10, D::kFram, 2, false},
    {K::kSpeedGear, "Speed/Gear", TSpeedGearConfig::kSize, 11, D::kFram, 3, false},
    {K::kJ1850, "J1850", TJ1850Config::kSize, 12, D::kFram, 4, false},
    {K::kEngineTemp, "Engine Temp", TEngineTempConfig::kSize, 14, D::kFram, 5, false},
    {K::kPressure, "Pressure", TPressureConfig::kSize, 15, D::kFram, 6, false},
    {K::kSystemVoltage, "System Voltage", TSystemVoltageConfig::kSize, 13, D::kFram, 7, false},
    {K::kWideband, "Wideband", TWidebandConfig::kSize, 16, D::kFram, 8, false},
    {K::kO2, "O2", TO2Config::kSize, 28, D::kFram, 9, false},
    {K::kTrimPot, "Trim Pot", TTrimPotConfig::kSize, 29, D::kFram, 10, false},
    {K::kPulseWidthTuning, "Pulse Width Tuning", TPulseWidthTuningConfig::kSize, 30, D::kFram, 11, false},
    {K::kNetwork, "Network", TNetworkConfig::kSize, 25, D::kFram, 12, false},
    {K::kCanRx, "Can Rx", TCanRxConfig::kSize, 27, D::kFram, 13, false},
    {K::kCanTx, "Can Tx", TCanTxConfig::kSize, 26, D::kFram, 14, false},
    {K::kMultipleMapSwitch, "Multiple Map Switch", TMultipleMapSwitchConfig::kSize, 32, D::kFram, 15, false},
    {K::kGlobalTrim, "Global Trim", TGlobalTrimConfig::kSize, 31, D::kFram, 16, false},
    {K::kMapSwitch, "Map Switch", TMapSwitchConfig::kSize, 18, D::kFeature, 2, false},
    {K::kQuickShift, "Quick Shift", TQuickShiftConfig::kSize, 19, D::kFeature, 3, false},
    {K::kRevLimit, "Rev Limit", TRevLimitConfig::kSize, 20, D::kFeature, 4, false},
    {K::kRevHytra, "Rev Hytra", TRevHytraConfig::kSize, 21, D::kFeature, 5, false},
    {K::kStartFuel, "Start Fuel", TStartFuelConfig::kSize, 22, D::kFeature, 6, false},
    {K::kAccelPump, "Accel Pump", TAccelPumpConfig::kSize, 23, D::kFeature, 7, false},
    {K::kAutoTune, "Auto Tune", TAutoTuneConfig::kSize, 24, D::kFeature, 8, false},
    {K::kLaunchControl, "Launch Control", TLaunchControlConfig::kSize, 0, D::kFeature, 9, false},
    {K::kSpeedLimiter, "Speed Limiter", TSpeedLimiterConfig::kSize, 0, D::kFeature, 10, false},
}};

// Record() indexes kRecords by the kind's value, so entry i must hold kind i and the last kind
// must close the table; a reordered or missing row fails the build.
constexpr bool TableInKindOrder() {
  for (std::size_t i = 0; i < kRecords.size(); ++i) {
    if (static_cast<std::size_t>(kRecords[i].kind) != i) return false;
  }
  return static_cast<std::size_t>(K::kSpeedLimiter) + 1 == kRecords.size();
}
static_assert(TableInKindOrder(), "one descriptor per record kind, in the kind's order");

// Inclusive at both ends: an address equal to last is in range.
constexpr bool In(std::uint32_t address, std::uint32_t first, std::uint32_t last) {
  return address >= first && address <= last;
}


// Bytes from the stored size (word 0) up to `length` become 0; a stored size
// of `length` or more leaves the record as read.
void ZeroFill(std::uint8_t* record, std::int32_t length) {
  const std::uint32_t stored = platform::Get32(record);
  const auto end = static_cast<std::uint32_t>(length);
  // For example, a stored size of 40 with a length of 68 clears bytes 40 to 67.
  if (stored < end) std::memset(record + stored, 0, end - stored);
}

}  // namespace

std::span<const TKor5RecordInfo> TKor5Base::Records() { return kRecords; }

// at() throws std::out_of_range for a kind value outside the table instead of reading past it.
const TKor5RecordInfo& TKor5Base::Record(TKor5RecordKind kind) { return kRecords.at(static_cast<std::size_t>(kind)); }

const TKor5RecordInfo* TKor5Base::FindRecordByTableId(std::int32_t table_id) {
  // Id 0 marks the descriptors without a table id (RW Flash Block 4, Launch Control, Speed
  // Limiter), so 0 never finds one of them.
  if (table_id == 0) return nullptr;
  const auto it = std::find_if(kRecords.begin(), kRecords.end(),
                               [table_id](const TKor5RecordInfo& r) { return r.table_id == table_id; });
  return it == kRecords.end() ? nullptr : &*it;
}

// The head of the chain: the hardware info names the base configuration's flash address, which
// must lie in kBaseConfigFirst to kBaseConfigLast before TBaseConfig::kSize bytes are read from
// it.
std::int32_t TKor5Base::ReadBaseConfig(std::uint8_t* config) {
  if (config == nullptr) return kDriverFailed;
  THardwareInfo info;
  const std::int32_t result = ReadHardwareInfo(info.Data());
  // A failed hardware-info read passes its own code through, so a link's -2 or -3 reaches the
  // caller instead of becoming -1.
  if (result != kDriverOk) return result;
  const std::uint32_t address = info.BaseConfigAddress();
  if (!In(address, kBaseConfigFirst, kBaseConfigLast)) return kDriverFailed;
  return ReadFlash(address, config, TBaseConfig::kSize);
}

std::int32_t TKor5Base::ReadROFlashTable(std::uint8_t* table) {
  if (table == nullptr) return kDriverFailed;
  TBaseConfig base;
  std::int32_t result = ReadBaseConfig(base.Data());
  if (result != kDriverOk) return result;
  const std::uint32_t address = base.ROFlashTableAddress();
  // An out-of-range table address is -1 without any flash read.
  if (!In(address, kROFlashFirst, kROFlashLast)) return kDriverFailed;
  // The read size may be shorter than the table; ZeroFill then clears only from the stored size up
  // to that read size, and bytes past it keep what the buffer held.
  const std::int32_t size = ROFlashTableReadSize();
  result = ReadFlash(address, table, size);
  if (result == kDriverOk) ZeroFill(table, size);
  return result;
}

std::int32_t TKor5Base::ReadRWFlashTable(std::uint8_t* table) {
  if (table == nullptr) return kDriverFailed;
  TBaseConfig base;
  std::int32_t result = ReadBaseConfig(base.Data());
  if (result != kDriverOk) return result;
  const std::uint32_t address = base.RWFlashTableAddress();
  if (!In(address, kRWFlashFirst, kRWFlashLast)) return kDriverFailed;
  result = ReadFlash(address, table, TRWFlashTable::kSize);
  if (result == kDriverOk) ZeroFill(table, TRWFlashTable::kSize);
  return result;
}

std::int32_t TKor5Base::ReadFramTable(std::uint8_t* table) {
  if (table == nullptr) return kDriverFailed;
  TBaseConfig base;
  std::int32_t result = ReadBaseConfig(base.Data());
  if (result != kDriverOk) return result;
  // The Fram table's location is stored as a word that Kor5Address turns into a module address,
  // and the table is read from memory, not flash.
  const std::uint32_t address = Kor5Address(base.FramTableWord());
  if (!In(address, kFramFirst, kFramLast)) return kDriverFailed;
  result = ReadMemory(address, table, TFramTable::kSize);
  if (result == kDriverOk) ZeroFill(table, TFramTable::kSize);
  return result;
}

// Reads the directory the descriptor names and takes its word `entry`; Fram and feature words go
// through Kor5Address and must land in the Fram range, while flash words are used as stored and
// checked against their flash range.
std::int32_t TKor5Base::LocateRecord(TKor5RecordKind kind, std::uint32_t* address) {
  const TKor5RecordInfo& info = Record(kind);
  std::int32_t result = kDriverOk;
  std::uint32_t at = 0;
  bool in_range = false;
  switch (info.directory) {
    case TKor5RecordDirectory::kROFlash: {
      TROFlashTable table;  // beyond a short read the words stay 0
      result = ReadROFlashTable(table.Data());
      at = table.Word(info.entry);
      in_range = In(at, kROFlashFirst, kROFlashLast);
      break;
    }
    case TKor5RecordDirectory::kRWFlash: {
      TRWFlashTable table;
      result = ReadRWFlashTable(table.Data());
      at = table.Word(info.entry);
      in_range = In(at, kRWFlashFirst, kRWFlashLast);
      break;
    }
    case TKor5RecordDirectory::kFram: {
      TFramTable table;
      result = ReadFramTable(table.Data());
      at = Kor5Address(table.Word(info.entry));
      in_range = In(at, kFramFirst, kFramLast);
      break;
    }
    case TKor5RecordDirectory::kFeature: {
      TFeatureConfig feature;
      // Feature-directory records are located through the Feature record's own words, read with
      // ReadFeatureConfig.
      result = ReadFeatureConfig(feature.Data());
      at = Kor5Address(feature.Word(info.entry));
      in_range = In(at, kFramFirst, kFramLast);
      break;
    }
  }
  // A failed directory read wins over the range check; the out parameter is written only on full
  // success, and a null pointer just validates the location.
  if (result != kDriverOk) return result;
  if (!in_range) return kDriverFailed;
  if (address != nullptr) *address = at;
  return kDriverOk;
}

std::int32_t TKor5Base::ReadRecord(TKor5RecordKind kind, std::uint8_t* record) {
  if (record == nullptr) return kDriverFailed;
  const TKor5RecordInfo& info = Record(kind);
  std::uint32_t address = 0;
  std::int32_t result = LocateRecord(kind, &address);
  if (result != kDriverOk) return result;
  const bool flash =
      info.directory == TKor5RecordDirectory::kROFlash || info.directory == TKor5RecordDirectory::kRWFlash;
  // Flash directories are read with ReadFlash, Fram and feature records with ReadMemory; only
  // descriptors with zero_fill set (in the table, just Feature) get the tail past the stored size
  // cleared.
  result = flash ? ReadFlash(address, record, info.size) : ReadMemory(address, record, info.size);
  if (result == kDriverOk && info.zero_fill) ZeroFill(record, info.size);
  return result;
}

std::int32_t TKor5Base::WriteAndCommit(std::uint32_t address, const std::uint8_t* data, std::int32_t length) {
  // A failed memory write returns its code without reaching CommitConfig.
  const std::int32_t result = WriteMemory(address, data, length);
  if (result != kDriverOk) return result;
  return CommitConfig();
}

std::int32_t TKor5Base::WriteRecord(TKor5RecordKind kind, const std::uint8_t* record) {
  if (record == nullptr) return kDriverFailed;
  const TKor5RecordInfo& info = Record(kind);
  // A descriptor that is not Writable is refused with -1 before any request reaches the module.
  if (!info.Writable()) return kDriverFailed;
  if (kind == TKor5RecordKind::kFeature) {
    // WriteFeatureConfig overwrites the record's size word, so a local copy keeps the caller's
    // const record unchanged; the caller's buffer must hold the full Feature record.
    TFeatureConfig copy;
    std::memcpy(copy.Data(), record, copy.bytes.size());
    return WriteFeatureConfig(copy.Data());
  }
  std::uint32_t address = 0;
  const std::int32_t result = LocateRecord(kind, &address);
  if (result != kDriverOk) return result;
  return WriteAndCommit(address, record, info.size);
}

// Uses the module's own stored size: the size word at the record's address is read first, copied
// over the caller's record, and at most that many bytes are written and committed.
std::int32_t TKor5Base::WriteFeatureConfig(std::uint8_t* record) {
  if (record == nullptr) return kDriverFailed;
  std::uint32_t address = 0;
  std::int32_t result = LocateRecord(TKor5RecordKind::kFeature, &address);
  if (result != kDriverOk) return result;
  std::array<std::uint8_t, 4> size_word{};
  result = ReadMemory(address, size_word.data(), 4);
  if (result != kDriverOk) return result;
  const std::uint32_t stored = platform::Get32(size_word.data());
  const auto signed_stored = static_cast<std::int32_t>(stored);
  // A module record without its size and flags words: writing it would
  // commit nothing (or a torn size word) and still report success.
  if (signed_stored < kFeatureMinimumStoredSize) return kDriverRefused;
  std::memcpy(record, size_word.data(), size_word.size());
  // Example: with a stored size of 12 and a larger kSize, 12 bytes are written; a stored size past
  // kSize is clipped to kSize.
  const std::int32_t length = std::min(signed_stored, TFeatureConfig::kSize);
  return WriteAndCommit(address, record, length);
}

// Identity records sit at fixed flash addresses and need no directory walk.
std::int32_t TKor5Base::ReadSerialNumber(std::uint8_t* serial) {
  if (serial == nullptr) return kDriverFailed;
  return ReadFlash(kSerialNumberAddress, serial, TSerialNumber::kSize);
}

std::int32_t TKor5Base::ReadGuid(std::uint8_t* guid) {
  if (guid == nullptr) return kDriverFailed;
  return ReadFlash(kGuidAddress, guid, TGuidRecord::kSize);
}

std::int32_t TKor5Base::ReadModelNumber(std::uint8_t* model) {
  if (model == nullptr) return kDriverFailed;
  return ReadFlash(kModelNumberAddress, model, TModelNumber::kSize);
}

}  // namespace device
