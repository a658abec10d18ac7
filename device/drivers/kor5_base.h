#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "device/drivers/kor5.h"

namespace device {

// How much of the read-only flash directory a driver reads.
enum class TROFlashTableRead : std::uint8_t {
  kWhole,       // 20 bytes: the size and four addresses (the main program)
  kFirstThree,  // 16 bytes: the size and the first three addresses (the synchronisation utility)
};

// Options fixed when a driver is made.
struct TKor5Options {
  TROFlashTableRead ro_flash_table = TROFlashTableRead::kWhole;
};

// The directory through which a configuration record is found.
enum class TKor5RecordDirectory : std::uint8_t {
  kROFlash,  // flash, words of TROFlashTable; read only
  kRWFlash,  // flash, words of TRWFlashTable; read only
  kFram,     // memory, words of TFramTable; read, written and committed
  kFeature,  // memory, words of TFeatureConfig; read, written and committed
};

// The configuration records, in the order of the descriptor table.
enum class TKor5RecordKind : std::uint8_t {
  kSystem,
  kADC,
  kDAC,
  kDevice,
  kChannel,
  kVR,
  kRWFlashBlock4,
  kFeature,
  kTPS,
  kSpeedGear,
  kJ1850,
  kEngineTemp,
  kPressure,
  kSystemVoltage,
  kWideband,
  kO2,
  kTrimPot,
  kPulseWidthTuning,
  kNetwork,
  kCanRx,
  kCanTx,
  kMultipleMapSwitch,
  kGlobalTrim,
  kMapSwitch,
  kQuickShift,
  kRevLimit,
  kRevHytra,
  kStartFuel,
  kAccelPump,
  kAutoTune,
  kLaunchControl,
  kSpeedLimiter,
};

// One configuration record: its size, its table id in the configuration
// field dictionary (0: none), where it is found (the directory and the index
// of its address word there, the stored size counting as word 0), and
// whether its read is zero-filled beyond the stored size.
struct TKor5RecordInfo {
  TKor5RecordKind kind;
  std::string_view name;
  std::int32_t size;
  std::int32_t table_id;
  TKor5RecordDirectory directory;
  std::int32_t entry;
  bool zero_fill;

  bool Writable() const {
    return directory == TKor5RecordDirectory::kFram || directory == TKor5RecordDirectory::kFeature;
  }
};

// The part of a module driver that works over either link: the identity
// reads, the directory chain and the configuration records, built on the
// primitive operations ReadHardwareInfo, ReadMemory, WriteMemory, ReadFlash
// and CommitConfig (all reached as virtual operations, so the USB and the
// CAN drivers share it). Holds no state between operations: every record
// read or write walks the chain from the hardware information on.
//
// Result codes: an address of the chain outside its range gives -1 before
// anything is read there; a failure of an inner read or write is returned as
// it is. A record read fills the caller's buffer with the record's size in
// bytes; a record write sends the caller's record whole and, when the memory
// write succeeded, ends with CommitConfig (prepare, then commit), whose
// result is the write's. A null buffer gives -1 with nothing sent.
class TKor5Base : public TKor5 {
 public:
  static constexpr std::int32_t kROFlashTableSize = 20;
  static constexpr std::int32_t kROFlashTableShortSize = 16;

  // Accepted address ranges, bounds included.
  static constexpr std::uint32_t kBaseConfigFirst = 0x5000;  // flash
  static constexpr std::uint32_t kBaseConfigLast = 0x6000;
  static constexpr std::uint32_t kROFlashFirst = 0x7000;  // flash
  static constexpr std::uint32_t kROFlashLast = 0x7FFF;
  static constexpr std::uint32_t kRWFlashFirst = 0x8000;  // flash
  static constexpr std::uint32_t kRWFlashLast = 0xFFFF;
  static constexpr std::uint32_t kFramFirst = 0x6800;  // memory, flag bit cleared
  static constexpr std::uint32_t kFramLast = 0x73FF;
  // Identity records in flash.
  static constexpr std::uint32_t kGuidAddress = 0x6100;
  static constexpr std::uint32_t kSerialNumberAddress = 0x6110;
  static constexpr std::uint32_t kModelNumberAddress = 0x20000;
  // The Feature record is written only when the module holds at least its
  // size and flags words.
  static constexpr std::int32_t kFeatureMinimumStoredSize = 8;

  explicit TKor5Base(TKor5Options options = {}) : options_(options) {}

  std::int32_t Open() override { return kDriverOk; }
  std::int32_t Close() override { return kDriverOk; }

  const TKor5Options& Options() const { return options_; }
  // Bytes ReadROFlashTable reads (and zero-fills up to): 20, or 16 for a
  // driver made with TROFlashTableRead::kFirstThree.
  std::int32_t ROFlashTableReadSize() const {
    return options_.ro_flash_table == TROFlashTableRead::kFirstThree ? kROFlashTableShortSize : kROFlashTableSize;
  }

  // The descriptor table, one entry per TKor5RecordKind in its order.
  static std::span<const TKor5RecordInfo> Records();
  static const TKor5RecordInfo& Record(TKor5RecordKind kind);
  // The record of a dictionary table id; null for none (and for the
  // directories 1, 5 and 9).
  static const TKor5RecordInfo* FindRecordByTableId(std::int32_t table_id);

  // The record's address as its directory gives it (flag bit cleared), with
  // the range check: 0 or the chain's result.
  std::int32_t LocateRecord(TKor5RecordKind kind, std::uint32_t* address);
  // Reads the record whole.
  std::int32_t ReadRecord(TKor5RecordKind kind, std::uint8_t* record);
  // Writes the record whole and commits it; -1 for the flash records, which
  // have no write. The Feature record is written as WriteFeatureConfig
  // writes it, except that the caller's record is left as it is.
  std::int32_t WriteRecord(TKor5RecordKind kind, const std::uint8_t* record);

  // The directory chain.
  // The hardware information's base configuration address must lie in
  // 0x5000 to 0x6000.
  std::int32_t ReadBaseConfig(std::uint8_t* config) override;
  // Each directory's address must lie in its range; the read is zero-filled
  // beyond the directory's stored size.
  std::int32_t ReadROFlashTable(std::uint8_t* table) override;
  std::int32_t ReadRWFlashTable(std::uint8_t* table) override;
  std::int32_t ReadFramTable(std::uint8_t* table) override;

  // The records, each through its descriptor: flash records are read only;
  // Fram and feature records are read and written.
  std::int32_t ReadSystemConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kSystem, r); }
  std::int32_t ReadADCConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kADC, r); }
  std::int32_t ReadDACConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kDAC, r); }
  std::int32_t ReadDeviceConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kDevice, r); }
  std::int32_t ReadVRConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kVR, r); }
  std::int32_t ReadChannelConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kChannel, r); }
  std::int32_t ReadRWFlashBlock4(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kRWFlashBlock4, r); }

  std::int32_t ReadTPSConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kTPS, r); }
  std::int32_t WriteTPSConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kTPS, r);
  }
  std::int32_t ReadSpeedGearConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kSpeedGear, r); }
  std::int32_t WriteSpeedGearConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kSpeedGear, r);
  }
  std::int32_t ReadEngineTempConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kEngineTemp, r); }
  std::int32_t WriteEngineTempConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kEngineTemp, r);
  }
  std::int32_t ReadPressureConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kPressure, r); }
  std::int32_t WritePressureConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kPressure, r);
  }
  std::int32_t ReadSystemVoltageConfig(std::uint8_t* r) override {
    return ReadRecord(TKor5RecordKind::kSystemVoltage, r);
  }
  std::int32_t WriteSystemVoltageConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kSystemVoltage, r);
  }
  std::int32_t ReadJ1850Config(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kJ1850, r); }
  std::int32_t WriteJ1850Config(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kJ1850, r);
  }
  std::int32_t ReadWidebandConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kWideband, r); }
  std::int32_t WriteWidebandConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kWideband, r);
  }
  std::int32_t ReadO2Config(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kO2, r); }
  std::int32_t WriteO2Config(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kO2, r);
  }
  std::int32_t ReadGlobalTrimConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kGlobalTrim, r); }
  std::int32_t WriteGlobalTrimConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kGlobalTrim, r);
  }
  std::int32_t ReadTrimPotConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kTrimPot, r); }
  std::int32_t WriteTrimPotConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kTrimPot, r);
  }
  std::int32_t ReadMultipleMapSwitchConfig(std::uint8_t* r) override {
    return ReadRecord(TKor5RecordKind::kMultipleMapSwitch, r);
  }
  std::int32_t WriteMultipleMapSwitchConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kMultipleMapSwitch, r);
  }
  std::int32_t ReadPulseWidthTuningConfig(std::uint8_t* r) override {
    return ReadRecord(TKor5RecordKind::kPulseWidthTuning, r);
  }
  std::int32_t WritePulseWidthTuningConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kPulseWidthTuning, r);
  }
  std::int32_t ReadMapSwitchConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kMapSwitch, r); }
  std::int32_t WriteMapSwitchConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kMapSwitch, r);
  }
  std::int32_t ReadQuickShiftConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kQuickShift, r); }
  std::int32_t WriteQuickShiftConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kQuickShift, r);
  }
  std::int32_t ReadAccelPumpConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kAccelPump, r); }
  std::int32_t WriteAccelPumpConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kAccelPump, r);
  }
  std::int32_t ReadStartFuelConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kStartFuel, r); }
  std::int32_t WriteStartFuelConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kStartFuel, r);
  }
  std::int32_t ReadRevHytraConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kRevHytra, r); }
  std::int32_t WriteRevHytraConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kRevHytra, r);
  }
  std::int32_t ReadRevLimitConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kRevLimit, r); }
  std::int32_t WriteRevLimitConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kRevLimit, r);
  }
  std::int32_t ReadAutoTuneConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kAutoTune, r); }
  std::int32_t WriteAutoTuneConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kAutoTune, r);
  }
  std::int32_t ReadNetworkConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kNetwork, r); }
  std::int32_t WriteNetworkConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kNetwork, r);
  }
  std::int32_t ReadCanRxConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kCanRx, r); }
  std::int32_t WriteCanRxConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kCanRx, r);
  }
  std::int32_t ReadCanTxConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kCanTx, r); }
  std::int32_t WriteCanTxConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kCanTx, r);
  }
  std::int32_t ReadLaunchControlConfig(std::uint8_t* r) override {
    return ReadRecord(TKor5RecordKind::kLaunchControl, r);
  }
  std::int32_t WriteLaunchControlConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kLaunchControl, r);
  }
  std::int32_t ReadSpeedLimiterConfig(std::uint8_t* r) override {
    return ReadRecord(TKor5RecordKind::kSpeedLimiter, r);
  }
  std::int32_t WriteSpeedLimiterConfig(const std::uint8_t* r) override {
    return WriteRecord(TKor5RecordKind::kSpeedLimiter, r);
  }

  // Zero-filled beyond the stored size, so that the words of feature records
  // the module's record does not hold read as 0.
  std::int32_t ReadFeatureConfig(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kFeature, r); }
  // Reads the stored size the module holds, puts it into the caller's record
  // and writes min(size, 44) bytes, then commits. A module size below 8 (as
  // a signed number) gives -2 with nothing written, nothing committed and the
  // caller's record as it was.
  std::int32_t WriteFeatureConfig(std::uint8_t* record) override;

  // Identity records at fixed flash addresses: 16 bytes at 0x6110, 16 bytes
  // at 0x6100, 22 bytes at 0x20000.
  std::int32_t ReadSerialNumber(std::uint8_t* serial) override;
  std::int32_t ReadGuid(std::uint8_t* guid) override;
  std::int32_t ReadModelNumber(std::uint8_t* model) override;

 private:
  // Memory write of `length` bytes, then CommitConfig when it succeeded.
  std::int32_t WriteAndCommit(std::uint32_t address, const std::uint8_t* data, std::int32_t length);

  const TKor5Options options_;
};

}  // namespace device
