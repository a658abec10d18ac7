#pragma once

// The configuration records of a module as byte images: each starts with
// its stored size (u32 at 0, as the module's firmware keeps it), and its
// fields are read and written through accessors at their byte offsets,
// little-endian, at any alignment. The drivers move the records whole
// (TKor5Base); bytes without an accessor stay as read and go back as they
// are. Field names follow the configuration field dictionary; a repeated
// field takes its element number (0 first), and an element number outside
// the field throws std::out_of_range.
//
// Counts are bytes the module reports and may exceed what a record holds:
// every loop over a repeated field runs to the capped count (the ...InUse
// accessors), so that an element number out of range is a programming error.
//
// Records whose fields only the configuration patches edit (by offset and
// type from the dictionary) carry no accessors beyond the size.

#include <array>
#include <cstdint>

#include "device/records/kor5_records.h"

namespace device {

template <std::size_t N>
struct TKor5ConfigRecord : TKor5Record<N> {
  std::uint32_t StoredSize() const { return this->U32(0); }
  void SetStoredSize(std::uint32_t size) { this->SetU32(0, size); }
};

// --- read-only flash records ------------------------------------------------

// "System" (23 bytes, table id 2).
struct TSystemConfig : TKor5ConfigRecord<23> {
  static constexpr std::uint8_t kOutputFuel = 1;
  static constexpr std::uint8_t kOutputIgnition = 2;
  static constexpr int kOutputs = 4;
  // Gears the module's gear tables hold.
  static constexpr int kGears = 6;

  // Outputs (AssocCylinder, ChannelType) and gears in use, capped.
  int OutputsInUse() const { return Capped(NumChannels(), kOutputs); }
  int GearsInUse() const { return Capped(NumGears(), kGears); }

  std::uint8_t NumChannels() const { return U8(4); }
  std::uint8_t NumCylinders() const { return U8(5); }
  std::uint8_t NumGears() const { return U8(6); }
  // Cylinder (from 0) served by output n, 0 to 3.
  std::uint8_t AssocCylinder(int n) const { return U8(Element(7, 1, n, kOutputs)); }
  // Kind of output n, 0 to 3: 1 fuel injector, 2 ignition.
  std::uint8_t ChannelType(int n) const { return U8(Element(11, 1, n, kOutputs)); }
  std::uint32_t InterfaceFlags() const { return U32(15); }
  std::uint32_t FeatureFlags() const { return U32(19); }
  // Byte 16 bit 0: the module takes engine data from its J1850 port.
  bool EngineDataOnJ1850() const { return (U8(16) & 0x01) != 0; }
  // Bytes 4 to 14: the 11-byte output layout block a device map takes over.
  std::array<std::uint8_t, 11> LayoutBytes() const {
    std::array<std::uint8_t, 11> layout{};
    for (std::size_t i = 0; i < layout.size(); ++i) layout[i] = U8(4 + i);
    return layout;
  }

  void SetNumChannels(std::uint8_t v) { SetU8(4, v); }
  void SetNumCylinders(std::uint8_t v) { SetU8(5, v); }
  void SetNumGears(std::uint8_t v) { SetU8(6, v); }
  void SetAssocCylinder(int n, std::uint8_t v) { SetU8(Element(7, 1, n, kOutputs), v); }
  void SetChannelType(int n, std::uint8_t v) { SetU8(Element(11, 1, n, kOutputs), v); }
  void SetInterfaceFlags(std::uint32_t v) { SetU32(15, v); }
  void SetFeatureFlags(std::uint32_t v) { SetU32(19, v); }
};

// "ADC" (64 bytes, table id 3) and "DAC" (37 bytes, table id 4).
struct TADCConfig : TKor5ConfigRecord<64> {};
struct TDACConfig : TKor5ConfigRecord<37> {};

// --- read-write flash records -----------------------------------------------

// "Device" (24 bytes, table id 6) and "Channel" (104 bytes, table id 7).
struct TDeviceConfig : TKor5ConfigRecord<24> {};
struct TChannelConfig : TKor5ConfigRecord<104> {};

// "VR" (93 bytes, table id 8): the crank signal set-up that the
// synchronisation utility copies between modules.
struct TVRConfig : TKor5ConfigRecord<93> {
  static constexpr int kSections = 10;

  std::uint32_t Flags() const { return U32(4); }
  std::uint8_t TriggerEdge() const { return U8(8); }
  std::uint8_t DecayRate() const { return U8(9); }
  std::uint8_t SyncRetry() const { return U8(10); }
  std::uint8_t RPMMultiplier() const { return U8(11); }
  std::uint16_t Timeout() const { return U16(12); }
  std::uint8_t NumSections() const { return U8(14); }
  int SectionsInUse() const { return Capped(NumSections(), kSections); }
  // Section n (0 to 9): seven bytes from 15 + 7 n.
  std::uint8_t NumElements(int n) const { return U8(Element(15, 7, n, kSections)); }
  std::uint16_t MinFilter(int n) const { return U16(Element(16, 7, n, kSections)); }
  std::uint16_t MaxFilter(int n) const { return U16(Element(18, 7, n, kSections)); }
  std::uint16_t Divider(int n) const { return U16(Element(20, 7, n, kSections)); }
  std::uint16_t OutputPulseWidth() const { return U16(85); }
  std::uint16_t OutputMaxOffset() const { return U16(87); }
  std::uint16_t OutputMaxAcceleration() const { return U16(89); }

  void SetFlags(std::uint32_t v) { SetU32(4, v); }
  void SetTriggerEdge(std::uint8_t v) { SetU8(8, v); }
  void SetDecayRate(std::uint8_t v) { SetU8(9, v); }
  void SetSyncRetry(std::uint8_t v) { SetU8(10, v); }
  void SetRPMMultiplier(std::uint8_t v) { SetU8(11, v); }
  void SetTimeout(std::uint16_t v) { SetU16(12, v); }
  void SetNumSections(std::uint8_t v) { SetU8(14, v); }
  void SetNumElements(int n, std::uint8_t v) { SetU8(Element(15, 7, n, kSections), v); }
  void SetMinFilter(int n, std::uint16_t v) { SetU16(Element(16, 7, n, kSections), v); }
  void SetMaxFilter(int n, std::uint16_t v) { SetU16(Element(18, 7, n, kSections), v); }
  void SetDivider(int n, std::uint16_t v) { SetU16(Element(20, 7, n, kSections), v); }
  void SetOutputPulseWidth(std::uint16_t v) { SetU16(85, v); }
  void SetOutputMaxOffset(std::uint16_t v) { SetU16(87, v); }
  void SetOutputMaxAcceleration(std::uint16_t v) { SetU16(89, v); }
};

// The 8-byte block at word 4 of the read-write flash directory.
struct TRWFlashBlock4 : TKor5Record<8> {};

// --- Fram records -------------------------------------------------------------

// "Feature" (44 bytes, table id 17): the feature enable bits and the
// feature directory, nine address words (flag bit allowed) at 8 to 40
// locating Map Switch, Quick Shift, Rev Limit, Rev Hytra, Start Fuel,
// Accel Pump, Auto Tune, Launch Control and Speed Limiter.
struct TFeatureConfig : TKor5ConfigRecord<44> {
  // Bits of Flags.
  static constexpr std::uint32_t kMapSwitch = 1u << 0;
  static constexpr std::uint32_t kRevHytra = (1u << 1) | (1u << 3);
  static constexpr std::uint32_t kQuickShift = 1u << 2;
  static constexpr std::uint32_t kAccelPump = 1u << 4;
  static constexpr std::uint32_t kStartFuel = 1u << 5;
  static constexpr std::uint32_t kAutoTune = 1u << 6;
  static constexpr std::uint32_t kLaunchControl = 1u << 8;
  static constexpr std::uint32_t kSpeedLimiter = 1u << 9;

  std::uint32_t Flags() const { return U32(4); }
  void SetFlags(std::uint32_t v) { SetU32(4, v); }
  // Word n of the feature directory, 2 (Map Switch) to 10 (Speed Limiter),
  // at 4 n, as stored.
  std::uint32_t Word(int n) const { return U32(Element(8, 4, n - 2, 9)); }
  void SetWord(int n, std::uint32_t word) { SetU32(Element(8, 4, n - 2, 9), word); }
};

// "TPS" (52 bytes, table id 10): the throttle calibration.
struct TTPSConfig : TKor5ConfigRecord<52> {
  static constexpr int kPoints = 10;

  std::uint8_t Mode() const { return U8(4); }
  std::uint8_t AnalogChannel() const { return U8(5); }
  std::uint16_t SampleRate() const { return U16(6); }
  std::uint8_t AverageCount() const { return U8(8); }
  std::uint16_t ROCRate() const { return U16(9); }
  std::uint8_t TableSize() const { return U8(11); }
  int PointsInUse() const { return Capped(TableSize(), kPoints); }
  // Millivolts.
  std::uint16_t Volts(int n) const { return U16(Element(12, 2, n, kPoints)); }
  std::uint16_t Percent(int n) const { return U16(Element(32, 2, n, kPoints)); }

  void SetMode(std::uint8_t v) { SetU8(4, v); }
  void SetAnalogChannel(std::uint8_t v) { SetU8(5, v); }
  void SetSampleRate(std::uint16_t v) { SetU16(6, v); }
  void SetAverageCount(std::uint8_t v) { SetU8(8, v); }
  void SetROCRate(std::uint16_t v) { SetU16(9, v); }
  void SetTableSize(std::uint8_t v) { SetU8(11, v); }
  void SetVolts(int n, std::uint16_t v) { SetU16(Element(12, 2, n, kPoints), v); }
  void SetPercent(int n, std::uint16_t v) { SetU16(Element(32, 2, n, kPoints), v); }
};

// "Speed/Gear" (95 bytes, table id 11).
struct TSpeedGearConfig : TKor5ConfigRecord<95> {
  static constexpr int kGears = 6;

  std::uint8_t SpeedMode() const { return U8(4); }
  std::uint8_t SpeedTriggerEdge() const { return U8(5); }
  std::uint32_t SpeedPulsesPerDistance() const { return U32(6); }
  std::uint16_t SpeedZeroTimeout() const { return U16(10); }
  std::uint16_t SpeedSampleRate() const { return U16(12); }
  std::uint8_t SpeedHardwareAverageCount() const { return U8(14); }
  std::uint8_t SpeedSoftwareAverageCount() const { return U8(15); }
  std::uint8_t GearMode() const { return U8(16); }
  std::uint16_t GearStabilityTime() const { return U16(17); }
  std::uint16_t GearSampleRate() const { return U16(19); }
  std::uint8_t GearAnalogChannel() const { return U8(21); }
  std::uint8_t GearAverageCount() const { return U8(22); }
  std::uint32_t GearLowerRatio(int n) const { return U32(Element(23, 4, n, kGears)); }
  std::uint32_t GearUpperRatio(int n) const { return U32(Element(47, 4, n, kGears)); }
  std::uint16_t GearLowerVoltage(int n) const { return U16(Element(71, 2, n, kGears)); }
  std::uint16_t GearUpperVoltage(int n) const { return U16(Element(83, 2, n, kGears)); }

  void SetSpeedMode(std::uint8_t v) { SetU8(4, v); }
  void SetSpeedTriggerEdge(std::uint8_t v) { SetU8(5, v); }
  void SetSpeedPulsesPerDistance(std::uint32_t v) { SetU32(6, v); }
  void SetSpeedZeroTimeout(std::uint16_t v) { SetU16(10, v); }
  void SetSpeedSampleRate(std::uint16_t v) { SetU16(12, v); }
  void SetSpeedHardwareAverageCount(std::uint8_t v) { SetU8(14, v); }
  void SetSpeedSoftwareAverageCount(std::uint8_t v) { SetU8(15, v); }
  void SetGearMode(std::uint8_t v) { SetU8(16, v); }
  void SetGearStabilityTime(std::uint16_t v) { SetU16(17, v); }
  void SetGearSampleRate(std::uint16_t v) { SetU16(19, v); }
  void SetGearAnalogChannel(std::uint8_t v) { SetU8(21, v); }
  void SetGearAverageCount(std::uint8_t v) { SetU8(22, v); }
  void SetGearLowerRatio(int n, std::uint32_t v) { SetU32(Element(23, 4, n, kGears), v); }
  void SetGearUpperRatio(int n, std::uint32_t v) { SetU32(Element(47, 4, n, kGears), v); }
  void SetGearLowerVoltage(int n, std::uint16_t v) { SetU16(Element(71, 2, n, kGears), v); }
  void SetGearUpperVoltage(int n, std::uint16_t v) { SetU16(Element(83, 2, n, kGears), v); }
};

// "J1850" (14 bytes, table id 12).
struct TJ1850Config : TKor5ConfigRecord<14> {
  // Flags bit 0: the diagnostic port is enabled.
  std::uint32_t Flags() const { return U32(4); }
  std::uint16_t SampleRate() const { return U16(8); }
  // Bit n enables the module's J1850 live value n.
  std::uint32_t Channels() const { return U32(10); }

  void SetFlags(std::uint32_t v) { SetU32(4, v); }
  void SetSampleRate(std::uint16_t v) { SetU16(8, v); }
  void SetChannels(std::uint32_t v) { SetU32(10, v); }
};

// "System Voltage" (9 bytes, table id 13).
struct TSystemVoltageConfig : TKor5ConfigRecord<9> {};

// "Engine Temp" (50 bytes, table id 14) and "Pressure" (50 bytes, table id
// 15) share one layout: a sensor curve of up to ten points.
template <class Tag>
struct TSensorCurveConfig : TKor5ConfigRecord<50> {
  static constexpr int kPoints = 10;

  std::uint8_t Mode() const { return this->U8(4); }
  std::uint8_t AnalogChannel() const { return this->U8(5); }
  std::uint16_t SampleRate() const { return this->U16(6); }
  std::uint8_t AverageCount() const { return this->U8(8); }
  std::uint8_t TableSize() const { return this->U8(9); }
  int PointsInUse() const { return this->Capped(TableSize(), kPoints); }
  std::uint16_t Voltage(int n) const { return this->U16(this->Element(10, 2, n, kPoints)); }
  // "Temperature n" or "Pressure n".
  std::int16_t Value(int n) const { return this->S16(this->Element(30, 2, n, kPoints)); }

  void SetMode(std::uint8_t v) { this->SetU8(4, v); }
  void SetAnalogChannel(std::uint8_t v) { this->SetU8(5, v); }
  void SetSampleRate(std::uint16_t v) { this->SetU16(6, v); }
  void SetAverageCount(std::uint8_t v) { this->SetU8(8, v); }
  void SetTableSize(std::uint8_t v) { this->SetU8(9, v); }
  void SetVoltage(int n, std::uint16_t v) { this->SetU16(this->Element(10, 2, n, kPoints), v); }
  void SetValue(int n, std::int16_t v) { this->SetS16(this->Element(30, 2, n, kPoints), v); }
};
struct TEngineTempTag;
struct TPressureTag;
using TEngineTempConfig = TSensorCurveConfig<TEngineTempTag>;
using TPressureConfig = TSensorCurveConfig<TPressureTag>;

// "Wideband" (15 bytes, table id 16): the O2 sensors of a fuel module; a
// device map keeps a copy.
struct TWidebandConfig : TKor5ConfigRecord<15> {
  static constexpr int kSensors = 2;

  std::uint8_t NumModules() const { return U8(4); }
  int SensorsInUse() const { return Capped(NumModules(), kSensors); }
  std::uint16_t Stoich() const { return U16(5); }
  // Sensor n, 0 or 1: its identifier, time-out, and the outputs it serves
  // (bit i = output i).
  std::uint8_t ExtendedID(int n) const { return U8(Element(7, 4, n, kSensors)); }
  std::uint16_t Timeout(int n) const { return U16(Element(8, 4, n, kSensors)); }
  std::uint8_t CylinderFlags(int n) const { return U8(Element(10, 4, n, kSensors)); }

  void SetNumModules(std::uint8_t v) { SetU8(4, v); }
  void SetStoich(std::uint16_t v) { SetU16(5, v); }
  void SetExtendedID(int n, std::uint8_t v) { SetU8(Element(7, 4, n, kSensors), v); }
  void SetTimeout(int n, std::uint16_t v) { SetU16(Element(8, 4, n, kSensors), v); }
  void SetCylinderFlags(int n, std::uint8_t v) { SetU8(Element(10, 4, n, kSensors), v); }
};

// "O2" (71 bytes, table id 28): the closed-loop set-up of a `Quen`
// controller; per sensor n (0 or 1) 26 bytes from 11 + 26 n.
struct TO2Config : TKor5ConfigRecord<71> {
  static constexpr int kSensors = 2;

  std::uint8_t NumChannels() const { return U8(4); }
  int SensorsInUse() const { return Capped(NumChannels(), kSensors); }
  std::uint16_t TempSampleRate() const { return U16(5); }
  std::uint8_t TempAverageCount() const { return U8(7); }
  std::uint16_t O2VoltageSampleRate() const { return U16(8); }
  std::uint8_t O2VoltageAverageCount() const { return U8(10); }
  std::uint16_t ColdOffset(int n) const { return U16(Element(11, 26, n, kSensors)); }
  std::uint16_t HotOffset(int n) const { return U16(Element(13, 26, n, kSensors)); }
  std::uint16_t HighTempVolts(int n) const { return U16(Element(15, 26, n, kSensors)); }
  std::uint16_t LowTempVolts(int n) const { return U16(Element(17, 26, n, kSensors)); }
  std::uint16_t Hysteresis(int n) const { return U16(Element(19, 26, n, kSensors)); }
  std::uint16_t LeanSlope(int n) const { return U16(Element(21, 26, n, kSensors)); }
  std::uint16_t RichSlope(int n) const { return U16(Element(23, 26, n, kSensors)); }
  std::uint16_t ECUTarget(int n) const { return U16(Element(25, 26, n, kSensors)); }
  std::uint16_t BaseTarget(int n) const { return U16(Element(27, 26, n, kSensors)); }
  std::uint16_t OutputLowVolts(int n) const { return U16(Element(29, 26, n, kSensors)); }
  std::uint16_t OutputHighVolts(int n) const { return U16(Element(31, 26, n, kSensors)); }
  std::uint16_t SensorReadyVolts(int n) const { return U16(Element(33, 26, n, kSensors)); }
  std::uint16_t FactoryBaseTarget(int n) const { return U16(Element(35, 26, n, kSensors)); }
  std::uint32_t Resistor() const { return U32(63); }
  std::uint16_t MinimumBaseTarget() const { return U16(67); }
  std::uint16_t MaximumBaseTarget() const { return U16(69); }

  void SetNumChannels(std::uint8_t v) { SetU8(4, v); }
  void SetBaseTarget(int n, std::uint16_t v) { SetU16(Element(27, 26, n, kSensors), v); }
  void SetFactoryBaseTarget(int n, std::uint16_t v) { SetU16(Element(35, 26, n, kSensors), v); }
  void SetMinimumBaseTarget(std::uint16_t v) { SetU16(67, v); }
  void SetMaximumBaseTarget(std::uint16_t v) { SetU16(69, v); }
};

// "Trim Pot" (41 bytes, table id 29) and "Pulse Width Tuning" (70 bytes,
// table id 30).
struct TTrimPotConfig : TKor5ConfigRecord<41> {};
struct TPulseWidthTuningConfig : TKor5ConfigRecord<70> {};

// "Network" (23 bytes, table id 25), kept on the primary module.
struct TNetworkConfig : TKor5ConfigRecord<23> {
  static constexpr int kMembers = 10;

  // Bit n set: map position n runs in mode 2 (Advanced). "SFM Mode 0" is
  // the low half at 4, "SFM Mode 1" the high half at 8.
  std::uint64_t PositionModes() const { return static_cast<std::uint64_t>(U32(8)) << 32 | U32(4); }
  std::uint8_t NumModules() const { return U8(12); }
  int MembersInUse() const { return Capped(NumModules(), kMembers); }
  // Device kind of member n, 0 to 9.
  std::uint8_t ModuleID(int n) const { return U8(Element(13, 1, n, kMembers)); }

  void SetPositionModes(std::uint64_t modes) {
    SetU32(4, static_cast<std::uint32_t>(modes));
    SetU32(8, static_cast<std::uint32_t>(modes >> 32));
  }
  void SetNumModules(std::uint8_t v) { SetU8(12, v); }
  void SetModuleID(int n, std::uint8_t v) { SetU8(Element(13, 1, n, kMembers), v); }
};

// "Can Rx" (745 bytes, table id 27): what the module takes from the CAN
// bus; 16 channel entries of 46 bytes from 9.
struct TCanRxConfig : TKor5ConfigRecord<745> {
  static constexpr int kChannels = 16;
  static constexpr std::size_t kEntrySize = 46;
  // Bit 7 of Channel Offset: the flag the map transfer sets or clears.
  static constexpr std::uint8_t kOffsetFlag = 0x80;

  std::uint32_t EventFlags() const { return U32(4); }
  std::uint8_t NumChannels() const { return U8(8); }
  int ChannelsInUse() const { return Capped(NumChannels(), kChannels); }
  std::uint32_t ChannelMaskID(int n) const { return U32(Entry(n, 0)); }
  std::uint32_t ChannelMaskDataA(int n) const { return U32(Entry(n, 4)); }
  std::uint32_t ChannelMaskDataB(int n) const { return U32(Entry(n, 8)); }
  std::uint32_t ChannelFilterID(int n) const { return U32(Entry(n, 12)); }
  std::uint32_t ChannelFilterDataA(int n) const { return U32(Entry(n, 16)); }
  std::uint32_t ChannelFilterDataB(int n) const { return U32(Entry(n, 20)); }
  std::uint8_t ChannelOffset(int n) const { return U8(Entry(n, 24)); }
  std::uint8_t ChannelInputType(int n) const { return U8(Entry(n, 25)); }
  std::uint8_t ChannelOutputType(int n) const { return U8(Entry(n, 26)); }
  // The table code the entry feeds.
  std::uint8_t ChannelID(int n) const { return U8(Entry(n, 27)); }
  std::int32_t ChannelInputMinimum(int n) const { return S32(Entry(n, 28)); }
  std::int32_t ChannelInputMaximum(int n) const { return S32(Entry(n, 32)); }
  std::int32_t ChannelOutputMinimum(int n) const { return S32(Entry(n, 36)); }
  std::int32_t ChannelOutputMaximum(int n) const { return S32(Entry(n, 40)); }
  std::uint16_t ChannelTimeout(int n) const { return U16(Entry(n, 44)); }

  void SetEventFlags(std::uint32_t v) { SetU32(4, v); }
  void SetNumChannels(std::uint8_t v) { SetU8(8, v); }
  void SetChannelMaskID(int n, std::uint32_t v) { SetU32(Entry(n, 0), v); }
  void SetChannelMaskDataA(int n, std::uint32_t v) { SetU32(Entry(n, 4), v); }
  void SetChannelMaskDataB(int n, std::uint32_t v) { SetU32(Entry(n, 8), v); }
  void SetChannelFilterID(int n, std::uint32_t v) { SetU32(Entry(n, 12), v); }
  void SetChannelFilterDataA(int n, std::uint32_t v) { SetU32(Entry(n, 16), v); }
  void SetChannelFilterDataB(int n, std::uint32_t v) { SetU32(Entry(n, 20), v); }
  void SetChannelOffset(int n, std::uint8_t v) { SetU8(Entry(n, 24), v); }
  void SetChannelInputType(int n, std::uint8_t v) { SetU8(Entry(n, 25), v); }
  void SetChannelOutputType(int n, std::uint8_t v) { SetU8(Entry(n, 26), v); }
  void SetChannelID(int n, std::uint8_t v) { SetU8(Entry(n, 27), v); }
  void SetChannelInputMinimum(int n, std::int32_t v) { SetS32(Entry(n, 28), v); }
  void SetChannelInputMaximum(int n, std::int32_t v) { SetS32(Entry(n, 32), v); }
  void SetChannelOutputMinimum(int n, std::int32_t v) { SetS32(Entry(n, 36), v); }
  void SetChannelOutputMaximum(int n, std::int32_t v) { SetS32(Entry(n, 40), v); }
  void SetChannelTimeout(int n, std::uint16_t v) { SetU16(Entry(n, 44), v); }

 private:
  static std::size_t Entry(int n, std::size_t field) { return Element(9, kEntrySize, n, kChannels) + field; }
};

// "Can Tx" (42 bytes, table id 26) and "Multiple Map Switch" (16 bytes,
// table id 32).
struct TCanTxConfig : TKor5ConfigRecord<42> {};
struct TMultipleMapSwitchConfig : TKor5ConfigRecord<16> {};

// "Global Trim" (25 bytes, table id 31): the in-field fuel adjustment.
struct TGlobalTrimConfig : TKor5ConfigRecord<25> {
  std::uint16_t RPMLow() const { return U16(4); }
  std::uint16_t RPMWidth() const { return U16(6); }
  std::uint16_t RPMHigh() const { return U16(8); }
  // Hundredths of a percent.
  std::int16_t LowTrimValue() const { return S16(10); }
  std::int16_t MidTrimValue() const { return S16(12); }
  std::int16_t HighTrimValue() const { return S16(14); }
  std::uint16_t DontTrimRPMLow() const { return U16(16); }
  std::uint16_t DontTrimRPMHigh() const { return U16(18); }
  std::uint16_t DontTrimTPSLow() const { return U16(20); }
  std::uint16_t DontTrimTPSHigh() const { return U16(22); }
  std::uint8_t Mode() const { return U8(24); }

  void SetRPMLow(std::uint16_t v) { SetU16(4, v); }
  void SetRPMWidth(std::uint16_t v) { SetU16(6, v); }
  void SetRPMHigh(std::uint16_t v) { SetU16(8, v); }
  void SetLowTrimValue(std::int16_t v) { SetS16(10, v); }
  void SetMidTrimValue(std::int16_t v) { SetS16(12, v); }
  void SetHighTrimValue(std::int16_t v) { SetS16(14, v); }
  void SetDontTrimRPMLow(std::uint16_t v) { SetU16(16, v); }
  void SetDontTrimRPMHigh(std::uint16_t v) { SetU16(18, v); }
  void SetDontTrimTPSLow(std::uint16_t v) { SetU16(20, v); }
  void SetDontTrimTPSHigh(std::uint16_t v) { SetU16(22, v); }
  void SetMode(std::uint8_t v) { SetU8(24, v); }
};

// --- feature records ----------------------------------------------------------

// "Map Switch" (9 bytes, table id 18).
struct TMapSwitchConfig : TKor5ConfigRecord<9> {
  // Switch input: 0 input 1, 1 input 2 (255: none chosen).
  std::uint8_t DigitalInput() const { return U8(4); }
  std::uint8_t SwitchState() const { return U8(5); }
  std::uint16_t FilterTime() const { return U16(6); }
  std::uint8_t MapPosition() const { return U8(8); }

  void SetDigitalInput(std::uint8_t v) { SetU8(4, v); }
  void SetSwitchState(std::uint8_t v) { SetU8(5, v); }
  void SetFilterTime(std::uint16_t v) { SetU16(6, v); }
  void SetMapPosition(std::uint8_t v) { SetU8(8, v); }
};

// "Quick Shift" (36 bytes, table id 19).
struct TQuickShiftConfig : TKor5ConfigRecord<36> {
  static constexpr int kKillTimes = 5;
  static constexpr int kOutputs = 4;

  std::uint8_t DigitalInput() const { return U8(4); }
  // Switch style: 0 normally closed, 1 normally open.
  std::uint8_t TriggerEdge() const { return U8(5); }
  // 0 one kill time for every shift, 1 a kill time per shift.
  std::uint8_t Mode() const { return U8(6); }
  std::uint16_t MinimumRPM() const { return U16(7); }
  std::uint16_t ShiftInterval() const { return U16(9); }
  // Microseconds; n = 0 for the 1-2 shift to 4 for the 5-6 shift.
  std::uint32_t KillTime(int n) const { return U32(Element(11, 4, n, kKillTimes)); }
  // 1: the quick shifter cuts output n (0 to 3).
  std::uint8_t ChannelMode(int n) const { return U8(Element(31, 1, n, kOutputs)); }

  void SetDigitalInput(std::uint8_t v) { SetU8(4, v); }
  void SetTriggerEdge(std::uint8_t v) { SetU8(5, v); }
  void SetMode(std::uint8_t v) { SetU8(6, v); }
  void SetMinimumRPM(std::uint16_t v) { SetU16(7, v); }
  void SetShiftInterval(std::uint16_t v) { SetU16(9, v); }
  void SetKillTime(int n, std::uint32_t v) { SetU32(Element(11, 4, n, kKillTimes), v); }
  void SetChannelMode(int n, std::uint8_t v) { SetU8(Element(31, 1, n, kOutputs), v); }
};

// "Rev Limit" (18 bytes, table id 20) and "Rev Hytra" (45 bytes, table id 21).
struct TRevLimitConfig : TKor5ConfigRecord<18> {};
struct TRevHytraConfig : TKor5ConfigRecord<45> {};

// "Start Fuel" (41 bytes, table id 22).
struct TStartFuelConfig : TKor5ConfigRecord<41> {
  static constexpr int kPoints = 10;

  // 0 run time, 1 engine temperature.
  std::uint8_t Mode() const { return U8(4); }
  // Milliseconds.
  std::uint32_t RunTime() const { return U32(5); }
  // Percent.
  std::int8_t RunTimeAdjustment() const { return S8(9); }
  std::uint8_t TemperatureTableSize() const { return U8(10); }
  int PointsInUse() const { return Capped(TemperatureTableSize(), kPoints); }
  // Tenths of a degree; three bytes per point from 11.
  std::int16_t TemperatureTableTemp(int n) const { return S16(Element(11, 3, n, kPoints)); }
  // Percent.
  std::int8_t TemperatureTableTrim(int n) const { return S8(Element(13, 3, n, kPoints)); }

  void SetMode(std::uint8_t v) { SetU8(4, v); }
  void SetRunTime(std::uint32_t v) { SetU32(5, v); }
  void SetRunTimeAdjustment(std::int8_t v) { SetS8(9, v); }
  void SetTemperatureTableSize(std::uint8_t v) { SetU8(10, v); }
  void SetTemperatureTableTemp(int n, std::int16_t v) { SetS16(Element(11, 3, n, kPoints), v); }
  void SetTemperatureTableTrim(int n, std::int8_t v) { SetS8(Element(13, 3, n, kPoints), v); }
};

// "Accel Pump" (10 bytes, table id 23).
struct TAccelPumpConfig : TKor5ConfigRecord<10> {
  std::uint8_t Mode() const { return U8(4); }
  // Throttle rate of change that triggers the pump, tenths of a percent.
  std::int16_t TriggerROC() const { return S16(5); }
  // Engine revolutions.
  std::uint16_t NumRevs() const { return U16(7); }
  // Percent.
  std::int8_t Adjustment() const { return S8(9); }

  void SetMode(std::uint8_t v) { SetU8(4, v); }
  void SetTriggerROC(std::int16_t v) { SetS16(5, v); }
  void SetNumRevs(std::uint16_t v) { SetU16(7, v); }
  void SetAdjustment(std::int8_t v) { SetS8(9, v); }
};

// "Auto Tune" (46 bytes, table id 24).
struct TAutoTuneConfig : TKor5ConfigRecord<46> {
  // Bits of Flags.
  static constexpr std::uint32_t kRequireRunTime = 1u << 0;
  static constexpr std::uint32_t kRequireEngineTemp = 1u << 1;
  static constexpr std::uint32_t kSwitch = 1u << 2;

  std::uint32_t Flags() const { return U32(4); }
  std::uint8_t ControlRate() const { return U8(8); }
  std::uint8_t MinRate() const { return U8(9); }
  // Milliseconds.
  std::uint32_t EngineRunTime() const { return U32(10); }
  // Tenths of a degree.
  std::int16_t EngineTemperature() const { return S16(14); }
  // Percent; the enleanment is negative.
  std::int8_t MaxEnrichment() const { return S8(16); }
  std::int8_t MaxEnleanment() const { return S8(17); }
  std::uint8_t MaxTargetAFR() const { return U8(18); }
  std::uint8_t MinTargetAFR() const { return U8(19); }
  std::uint8_t MaxSampleAFR() const { return U8(20); }
  std::uint8_t MinSampleAFR() const { return U8(21); }
  std::int16_t TPSFilterMaxAccel() const { return S16(22); }
  std::int16_t TPSFilterMaxDecel() const { return S16(24); }
  std::uint16_t TPSFilterTime() const { return U16(26); }
  // Bytes 28 to 35: enrichment min and max integrator step, threshold and
  // slope (n = 0 to 3), then the same four for enleanment (n = 4 to 7).
  std::uint8_t Aggressiveness(int n) const { return U8(Element(28, 1, n, 8)); }
  std::uint16_t SensorCheckRPMRange() const { return U16(36); }
  std::uint16_t SensorCheckTPSRange() const { return U16(38); }
  std::uint8_t SensorCheckPercentAdjustment() const { return U8(40); }
  std::uint8_t SensorCheckPercentCorrection() const { return U8(41); }
  // Switch input of the auto tune switch: 0 input 1, 1 input 2.
  std::uint8_t SwitchDigitalInput() const { return U8(42); }
  std::uint8_t SwitchState() const { return U8(43); }
  std::uint16_t SwitchFilterTime() const { return U16(44); }

  void SetFlags(std::uint32_t v) { SetU32(4, v); }
  void SetControlRate(std::uint8_t v) { SetU8(8, v); }
  void SetMinRate(std::uint8_t v) { SetU8(9, v); }
  void SetEngineRunTime(std::uint32_t v) { SetU32(10, v); }
  void SetEngineTemperature(std::int16_t v) { SetS16(14, v); }
  void SetMaxEnrichment(std::int8_t v) { SetS8(16, v); }
  void SetMaxEnleanment(std::int8_t v) { SetS8(17, v); }
  void SetMaxTargetAFR(std::uint8_t v) { SetU8(18, v); }
  void SetMinTargetAFR(std::uint8_t v) { SetU8(19, v); }
  void SetMaxSampleAFR(std::uint8_t v) { SetU8(20, v); }
  void SetMinSampleAFR(std::uint8_t v) { SetU8(21, v); }
  void SetTPSFilterMaxAccel(std::int16_t v) { SetS16(22, v); }
  void SetTPSFilterMaxDecel(std::int16_t v) { SetS16(24, v); }
  void SetTPSFilterTime(std::uint16_t v) { SetU16(26, v); }
  void SetAggressiveness(int n, std::uint8_t v) { SetU8(Element(28, 1, n, 8), v); }
  void SetSensorCheckRPMRange(std::uint16_t v) { SetU16(36, v); }
  void SetSensorCheckTPSRange(std::uint16_t v) { SetU16(38, v); }
  void SetSensorCheckPercentAdjustment(std::uint8_t v) { SetU8(40, v); }
  void SetSensorCheckPercentCorrection(std::uint8_t v) { SetU8(41, v); }
  void SetSwitchDigitalInput(std::uint8_t v) { SetU8(42, v); }
  void SetSwitchState(std::uint8_t v) { SetU8(43, v); }
  void SetSwitchFilterTime(std::uint16_t v) { SetU16(44, v); }
};

// Launch control (33 bytes; not in the field dictionary).
struct TLaunchControlConfig : TKor5ConfigRecord<33> {
  // Arming mode 4: the timer arms launch control.
  static constexpr std::uint8_t kArmByTimer = 4;

  std::uint16_t LaunchRPM() const { return U16(4); }
  std::uint8_t ArmingMode() const { return U8(19); }
  // Milliseconds.
  std::uint32_t ArmingTime() const { return U32(21); }
  // Switch input: 0 input 1, 1 input 2 (255: none chosen).
  std::uint8_t SwitchInput() const { return U8(29); }
  // 0 normally closed, 1 normally open.
  std::uint8_t SwitchStyle() const { return U8(30); }

  void SetLaunchRPM(std::uint16_t v) { SetU16(4, v); }
  void SetArmingMode(std::uint8_t v) { SetU8(19, v); }
  void SetArmingTime(std::uint32_t v) { SetU32(21, v); }
  void SetSwitchInput(std::uint8_t v) { SetU8(29, v); }
  void SetSwitchStyle(std::uint8_t v) { SetU8(30, v); }
};

// Speed limiter (49 bytes; not in the field dictionary).
struct TSpeedLimiterConfig : TKor5ConfigRecord<49> {
  static constexpr int kGears = 6;

  // Hundredths of the module's speed unit.
  std::uint16_t SpeedLimit() const { return U16(4); }
  // RPM limit of gear n + 1 (n = 0 to 5).
  std::uint16_t GearRPM(int n) const { return U16(Element(6, 2, n, kGears)); }
  // Byte 40 bit 0: the limit follows engine RPM (set) or speed (clear).
  bool LimitByRPM() const { return (U8(40) & 0x01) != 0; }
  std::uint8_t SwitchInput() const { return U8(41); }
  std::uint8_t SwitchStyle() const { return U8(42); }
  // Bits 0 to 5: gears 1 to 6 that are limited.
  std::uint8_t LimitedGears() const { return U8(45) & 0x3F; }

  void SetSpeedLimit(std::uint16_t v) { SetU16(4, v); }
  void SetGearRPM(int n, std::uint16_t v) { SetU16(Element(6, 2, n, kGears), v); }
  // The other bits of byte 40 stay.
  void SetLimitByRPM(bool on) { SetU8(40, static_cast<std::uint8_t>(on ? U8(40) | 0x01 : U8(40) & ~0x01)); }
  void SetSwitchInput(std::uint8_t v) { SetU8(41, v); }
  void SetSwitchStyle(std::uint8_t v) { SetU8(42, v); }
  // Bits 6 and 7 of byte 45 stay.
  void SetLimitedGears(std::uint8_t gears) {
    SetU8(45, static_cast<std::uint8_t>((U8(45) & 0xC0) | (gears & 0x3F)));
  }
};

}  // namespace device
