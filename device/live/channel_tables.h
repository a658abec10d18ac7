#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace device {

// The channel tables of the modules, as data: one row per channel in the
// order the set adds them (which is also the order in which active channels
// are requested). A set builds its channels from its table's rows.

enum class TChannelRowKind : std::uint8_t {
  kDevice,   // its value comes from the module
  kDerived,  // computed from one or two channels of the same set
  kFlag,     // one bit of a channel of the same set
};

struct TChannelRow {
  TChannelRowKind kind = TChannelRowKind::kDevice;
  std::uint32_t id = 0;
  std::string name;
  std::int8_t raw_type = 0;  // flags: -1; derived: recorded, never used
  std::int32_t exponent = 0;
  std::uint32_t source_a = 0;  // derived and flag channels; 0: none
  std::uint32_t source_b = 0;  // derived channels; 0: none
  std::uint32_t bit = 0;       // flag channels
  bool clamp = false;
  double minimum = 0;
  double maximum = 0;
};

// The bytes of the fuel modules' System record, and the fields the tables use.
constexpr std::int32_t kSystemRecordSize = 23;
constexpr std::int32_t kSystemRecordBuffer = 24;
constexpr std::int32_t kSystemNumChannelsByte = 4;    // "Num Channels"
constexpr std::int32_t kSystemChannelTypeByte = 11;   // "Channel Type 0" .. "Channel Type 3": bytes 11-14
constexpr std::uint8_t kOutputFuel = 1;
constexpr std::uint8_t kOutputIgnition = 2;

// The first output channel (0 to 3, below "Num Channels") whose function is
// `type`; -1 when none. A null record has no outputs.
std::int32_t FindOutputChannel(const std::uint8_t* system_record, std::uint8_t type);

// The fuel and ignition modules' common table (144 channels). The "Ch ALL"
// channels take their sources from the outputs the System record names.
std::vector<TChannelRow> Kor5BaseTable(const std::uint8_t* system_record);
// Primary, secondary and ignition modules (206 channels).
std::vector<TChannelRow> Kor5Table(const std::uint8_t* system_record);
// The USB fuel controller (167 channels).
std::vector<TChannelRow> QuenTable(const std::uint8_t* system_record);
// The wideband module (15 channels) and the dual wideband module (20).
std::vector<TChannelRow> Oxa2Table();
std::vector<TChannelRow> DualOxa2Table();

}  // namespace device
