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
#define KOR5_FORWARD_READ(Name, kind) \
  std::int32_t Read##Name(std::uint8_t* r) override { return ReadRecord(TKor5RecordKind::kind, r); }
#define KOR5_FORWARD_PAIR(Name, kind)   \
  KOR5_FORWARD_READ(Name##Config, kind) \
  std::int32_t Write##Name##Config(const std::uint8_t* r) override { return WriteRecord(TKor5RecordKind::kind, r); }
  // The Feature read is zero-filled beyond the stored size, so that the
  // words of feature records the module's record does not hold read as 0.
  // Its write reads the stored size the module holds, puts it into the
  // caller's record and writes min(size, 44) bytes, then commits. A module
  // size below 8 (as a signed number) gives -2 with nothing written,
  // nothing committed and the caller's record as it was.
#define KOR5_FORWARD_FEATURE_PAIR(Name, kind) \
  KOR5_FORWARD_READ(Name##Config, kind)       \
  std::int32_t Write##Name##Config(std::uint8_t* record) override;
  KOR5_FLASH_RECORD_READS(KOR5_FORWARD_READ)
  KOR5_CONFIG_RECORD_OPERATIONS(KOR5_FORWARD_PAIR, KOR5_FORWARD_FEATURE_PAIR)
#undef KOR5_FORWARD_FEATURE_PAIR
#undef KOR5_FORWARD_PAIR
#undef KOR5_FORWARD_READ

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
