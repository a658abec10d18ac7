#pragma once

#include <cstdint>

#include "device/drivers/base_driver.h"
#include "device/drivers/kor5_record_operations.h"

namespace device {

// The operations of the module family, declared once. Every one answers -1
// (not supported) here; TKor5Base maps the identity, directory and
// configuration record reads onto memory and flash, and the link drivers
// (TKor5USBBase and the CAN drivers) implement the primitive operations.
//
// Every operation is synchronous: it runs in the calling thread, waits for
// the module's reply within a fixed time-out and returns a result code (see
// base_driver.h). Records are packed little-endian byte images that the
// caller allocates with at least the record's size (kor5_records.h); the
// driver fills or sends them whole. Addresses are unsigned 32-bit module
// addresses, lengths signed 32-bit byte counts. A failing operation leaves a
// buffer as far as it got.
class TKor5 : public TBaseDriver {
 public:
  std::int32_t Open() override { return kDriverFailed; }
  std::int32_t Close() override { return kDriverFailed; }

  // The first of the two commit requests; called by CommitConfig.
  virtual std::int32_t PrepareCommit() { return kDriverFailed; }
  // PrepareCommit, then the commit request: the module takes over the
  // configuration written to memory.
  virtual std::int32_t CommitConfig() { return kDriverFailed; }
  // Live values of the listed channels (one channel id per request byte),
  // packed in request order into reply_length bytes.
  virtual std::int32_t ReadChannelData(std::int32_t /*request_length*/, const std::uint8_t* /*request*/,
                                       std::int32_t /*reply_length*/, std::uint8_t* /*reply*/) {
    return kDriverFailed;
  }
  // 8-byte TFirmwareVersion.
  virtual std::int32_t ReadFirmwareVersion(std::uint8_t* /*version*/) { return kDriverFailed; }
  // 32-byte THardwareInfo.
  virtual std::int32_t ReadHardwareInfo(std::uint8_t* /*info*/) { return kDriverFailed; }
  // Open and close a map write on the module side.
  virtual std::int32_t BeginMapWrite() { return kDriverFailed; }
  virtual std::int32_t EndMapWrite() { return kDriverFailed; }
  // Restart the running application into the boot loader, and the boot
  // loader into the main application.
  virtual std::int32_t RequestBootApplication() { return kDriverFailed; }
  virtual std::int32_t RequestMainApplication() { return kDriverFailed; }
  // Module memory (the map and the Fram tables) and flash, in chunks.
  virtual std::int32_t ReadMemory(std::uint32_t /*address*/, std::uint8_t* /*buffer*/, std::int32_t /*length*/) {
    return kDriverFailed;
  }
  virtual std::int32_t WriteMemory(std::uint32_t /*address*/, const std::uint8_t* /*data*/,
                                   std::int32_t /*length*/) {
    return kDriverFailed;
  }
  virtual std::int32_t ReadFlash(std::uint32_t /*address*/, std::uint8_t* /*buffer*/, std::int32_t /*length*/) {
    return kDriverFailed;
  }
  // Flash programming through the boot loader; the flag byte chooses the
  // message (not 0: the program write).
  virtual std::int32_t WriteFlash(std::uint32_t /*address*/, const std::uint8_t* /*data*/, std::uint8_t /*flag*/,
                                  std::int32_t /*length*/) {
    return kDriverFailed;
  }
  // The low byte of the argument is sent.
  virtual std::int32_t EraseFlashSector(std::int32_t /*sector*/) { return kDriverFailed; }
  virtual std::int32_t SetProgramID(std::int32_t /*program_id*/) { return kDriverFailed; }

  // The directory chain: 24-byte TBaseConfig, 20-byte TROFlashTable,
  // 20-byte TRWFlashTable, 68-byte TFramTable.
  virtual std::int32_t ReadBaseConfig(std::uint8_t* /*config*/) { return kDriverFailed; }
  virtual std::int32_t ReadROFlashTable(std::uint8_t* /*table*/) { return kDriverFailed; }
  virtual std::int32_t ReadRWFlashTable(std::uint8_t* /*table*/) { return kDriverFailed; }
  virtual std::int32_t ReadFramTable(std::uint8_t* /*table*/) { return kDriverFailed; }
  // Records of the read-only flash directory (System, ADC, DAC), then of
  // the read-write flash directory (Device, VR, Channel, block 4).
#define KOR5_DECLARE_READ(Name, kind) \
  virtual std::int32_t Read##Name(std::uint8_t* /*record*/) { return kDriverFailed; }
  KOR5_FLASH_RECORD_READS(KOR5_DECLARE_READ)
  // Configuration records of the Fram and feature directories, read and
  // written whole; every write ends with CommitConfig. The Feature write
  // puts the stored size the module holds into the caller's record, so that
  // record is not const.
#define KOR5_DECLARE_PAIR(Name, kind)                                                  \
  KOR5_DECLARE_READ(Name##Config, kind)                                                \
  virtual std::int32_t Write##Name##Config(const std::uint8_t* /*record*/) { return kDriverFailed; }
#define KOR5_DECLARE_FEATURE_PAIR(Name, kind) \
  KOR5_DECLARE_READ(Name##Config, kind)       \
  virtual std::int32_t Write##Name##Config(std::uint8_t* /*record*/) { return kDriverFailed; }
  KOR5_CONFIG_RECORD_OPERATIONS(KOR5_DECLARE_PAIR, KOR5_DECLARE_FEATURE_PAIR)
#undef KOR5_DECLARE_FEATURE_PAIR
#undef KOR5_DECLARE_PAIR
#undef KOR5_DECLARE_READ
  // 44-byte TErrorLog.
  virtual std::int32_t ReadErrorLog(std::uint8_t* /*log*/) { return kDriverFailed; }
  // Identity records: the 16-character serial number, the 16-byte identity
  // block and the 22-byte TModelNumber.
  virtual std::int32_t ReadSerialNumber(std::uint8_t* /*serial*/) { return kDriverFailed; }
  virtual std::int32_t ReadGuid(std::uint8_t* /*guid*/) { return kDriverFailed; }
  virtual std::int32_t ReadModelNumber(std::uint8_t* /*model*/) { return kDriverFailed; }
};

}  // namespace device
