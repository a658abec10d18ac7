#pragma once

#include <cstdint>

#include "device/drivers/base_driver.h"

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
  // Records of the read-only flash directory.
  virtual std::int32_t ReadSystemConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadADCConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadDACConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  // Records of the read-write flash directory.
  virtual std::int32_t ReadDeviceConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadVRConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadChannelConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadRWFlashBlock4(std::uint8_t* /*record*/) { return kDriverFailed; }
  // Configuration records of the Fram and feature directories, read and
  // written whole; every write ends with CommitConfig.
  virtual std::int32_t ReadTPSConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteTPSConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadSpeedGearConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteSpeedGearConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadEngineTempConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteEngineTempConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadPressureConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WritePressureConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadSystemVoltageConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteSystemVoltageConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadJ1850Config(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteJ1850Config(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadWidebandConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteWidebandConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadO2Config(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteO2Config(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadGlobalTrimConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteGlobalTrimConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadTrimPotConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteTrimPotConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadMultipleMapSwitchConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteMultipleMapSwitchConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadPulseWidthTuningConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WritePulseWidthTuningConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadFeatureConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  // The write puts the stored size the module holds into the caller's
  // record, so the record is not const.
  virtual std::int32_t WriteFeatureConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadMapSwitchConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteMapSwitchConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadQuickShiftConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteQuickShiftConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadAccelPumpConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteAccelPumpConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadStartFuelConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteStartFuelConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadRevHytraConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteRevHytraConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadRevLimitConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteRevLimitConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadAutoTuneConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteAutoTuneConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadNetworkConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteNetworkConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadCanRxConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteCanRxConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadCanTxConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteCanTxConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadLaunchControlConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteLaunchControlConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t ReadSpeedLimiterConfig(std::uint8_t* /*record*/) { return kDriverFailed; }
  virtual std::int32_t WriteSpeedLimiterConfig(const std::uint8_t* /*record*/) { return kDriverFailed; }
  // 44-byte TErrorLog.
  virtual std::int32_t ReadErrorLog(std::uint8_t* /*log*/) { return kDriverFailed; }
  // Identity records: the 16-character serial number, the 16-byte identity
  // block and the 22-byte TModelNumber.
  virtual std::int32_t ReadSerialNumber(std::uint8_t* /*serial*/) { return kDriverFailed; }
  virtual std::int32_t ReadGuid(std::uint8_t* /*guid*/) { return kDriverFailed; }
  virtual std::int32_t ReadModelNumber(std::uint8_t* /*model*/) { return kDriverFailed; }
};

}  // namespace device
