#pragma once

// The record operations of the module family, listed once. The driver
// interface declares them from these lists, TKor5Base forwards them to its
// record reads and writes, and the tests walk them; a record added here is
// added everywhere.

// The reads of the records of the read-only and the read-write flash
// directories, in declaration order: R(Name, kind) stands for ReadName on
// TKor5RecordKind::kind.
#define KOR5_FLASH_RECORD_READS(R) \
  R(SystemConfig, kSystem)         \
  R(ADCConfig, kADC)               \
  R(DACConfig, kDAC)               \
  R(DeviceConfig, kDevice)         \
  R(VRConfig, kVR)                 \
  R(ChannelConfig, kChannel)       \
  R(RWFlashBlock4, kRWFlashBlock4)

// The read and write pairs of the configuration records of the Fram and
// feature directories, read first, in declaration order: X(Name, kind)
// stands for ReadNameConfig and WriteNameConfig on TKor5RecordKind::kind.
// The Feature pair comes through FEATURE(Feature, kFeature): its write puts
// the module's stored size into the caller's record, which is therefore not
// const.
#define KOR5_CONFIG_RECORD_OPERATIONS(X, FEATURE) \
  X(TPS, kTPS)                                    \
  X(SpeedGear, kSpeedGear)                        \
  X(EngineTemp, kEngineTemp)                      \
  X(Pressure, kPressure)                          \
  X(SystemVoltage, kSystemVoltage)                \
  X(J1850, kJ1850)                                \
  X(Wideband, kWideband)                          \
  X(O2, kO2)                                      \
  X(GlobalTrim, kGlobalTrim)                      \
  X(TrimPot, kTrimPot)                            \
  X(MultipleMapSwitch, kMultipleMapSwitch)        \
  X(PulseWidthTuning, kPulseWidthTuning)          \
  FEATURE(Feature, kFeature)                      \
  X(MapSwitch, kMapSwitch)                        \
  X(QuickShift, kQuickShift)                      \
  X(AccelPump, kAccelPump)                        \
  X(StartFuel, kStartFuel)                        \
  X(RevHytra, kRevHytra)                          \
  X(RevLimit, kRevLimit)                          \
  X(AutoTune, kAutoTune)                          \
  X(Network, kNetwork)                            \
  X(CanRx, kCanRx)                                \
  X(CanTx, kCanTx)                                \
  X(LaunchControl, kLaunchControl)                \
  X(SpeedLimiter, kSpeedLimiter)
