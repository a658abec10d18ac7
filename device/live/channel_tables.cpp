/*
 * Builds each module kind's channel table as a vector of rows. Dev, Derived and Flag fill only the
 * fields their row kind uses: module values, channels computed from up to two source ids, and
 * single bits of a source id. Flags and OutputBlock add runs of rows. The fuel and ignition tables
 * start from Kor5BaseTable and append rows for their kind; the base table also reads the System
 * record to route the Ch ALL channels. Flag ids are laid out in non-overlapping runs from 280 to
 * 335.
 */
#include "device/live/channel_tables.h"

#include <utility>

namespace device {

namespace {

using Rows = std::vector<TChannelRow>;

// Device rows leave sources, bit and clamp at their defaults. Maximum is 0 unless a value is
// given, as TPS (V) gives 5.0.
TChannelRow Dev(std::uint32_t id, std::string name, std::int8_t raw_type, std::int32_t exponent,
                double maximum = 0) {
  TChannelRow r;
  r.kind = TChannelRowKind::kDevice;
  r.id = id;
  r.name = std::move(name);
  r.raw_type = raw_type;
  r.exponent = exponent;
  r.maximum = maximum;
  return r;
}

// Raw type is fixed at 0 and maximum is left at 0. A source of 0 means none, so b = 0 makes a
// one-source channel.
TChannelRow Derived(std::uint32_t id, std::string name, std::uint32_t a, std::uint32_t b, std::int32_t exponent) {
  TChannelRow r;
  r.kind = TChannelRowKind::kDerived;
  r.id = id;
  r.name = std::move(name);
  r.raw_type = 0;
  r.exponent = exponent;
  r.source_a = a;
  r.source_b = b;
  return r;
}

// Flags get raw type -1, exponent 0 and maximum 1, because a bit reads only 0 or 1.
TChannelRow Flag(std::uint32_t id, std::string name, std::uint32_t source, std::uint32_t bit) {
  TChannelRow r;
  r.kind = TChannelRowKind::kFlag;
  r.id = id;
  r.name = std::move(name);
  r.raw_type = -1;
  r.source_a = source;
  r.bit = bit;
  r.maximum = 1;
  return r;
}

// Flags on consecutive ids from `first_id`, one per listed bit.
void Flags(Rows& rows, std::uint32_t first_id, std::uint32_t source,
           std::initializer_list<std::pair<std::uint32_t, const char*>> bits) {
  // Ids are assigned in list order, not by bit number: the Oxa2 Flags 0 list with bits 0, 1 and 5,
  // starting at 326, yields ids 326, 327 and 328.
  std::uint32_t id = first_id;
  for (const auto& [bit, name] : bits) rows.push_back(Flag(id++, name, source, bit));
}

// Outputs are numbered from 0, so the names run from Ch 0 to Ch 3.
std::string Ch(int n) { return "Ch " + std::to_string(n); }

// One output channel's 13 device channels and 7 flags.
void OutputBlock(Rows& rows, int n) {
  // Each output owns a 16-id block: n = 0 covers 32 to 47 and n = 3 covers 80 to 95. Offsets 5, 6
  // and 13 have no row.
  const auto b = static_cast<std::uint32_t>(32 + 16 * n);
  const std::string c = Ch(n);
  rows.push_back(Dev(b, c + " - RPM", 2, 0));
  rows.push_back(Dev(b + 1, c + " - Pulse Width In (Ticks)", 4, 0));
  rows.push_back(Dev(b + 2, c + " - Period In (Ticks)", 4, 0));
  rows.push_back(Dev(b + 3, c + " - Duty Cycle In (%)", 2, 2));
  rows.push_back(Dev(b + 4, c + " - Degree In (TDC)", 3, 2));
  rows.push_back(Dev(b + 7, c + " - Event Count In", 4, 0));
  rows.push_back(Dev(b + 8, c + " - Pulse Width Out (Ticks)", 4, 0));
  rows.push_back(Dev(b + 9, c + " - Period Out (Ticks)", 4, 0));
  rows.push_back(Dev(b + 10, c + " - Duty Cycle Out (%)", 2, 2));
  rows.push_back(Dev(b + 11, c + " - Degree Out (TDC)", 3, 2));
  rows.push_back(Dev(b + 12, c + " - Event Count Out", 4, 0));
  rows.push_back(Dev(b + 14, c + " - Adjustment", 5, 2));
  rows.push_back(Dev(b + 15, c + " - Flags", 4, 0));
  static const char* const kFlagNames[7] = {" Flag - Enabled",     " Flag - Timedout",     " Flag - Mode Zero",
                                            " Flag - Limited",     " Flag - Rev Hytraed",  " Flag - Rev Limited",
                                            " Flag - Quick Shifted"};
  for (std::uint32_t k = 0; k < 7; ++k) {
    // Flag ids run from 291 + 7n to 297 + 7n, so outputs 0 to 3 use 291 to 318, between the VR
    // flags (288 to 290) and the AT flags from 319. Bit k of the flags word at offset 15 gets the
    // k-th name.
    rows.push_back(Flag(static_cast<std::uint32_t>(291 + 7 * n) + k, c + kFlagNames[k], b + 15, k));
  }
}

}  // namespace

std::int32_t FindOutputChannel(const std::uint8_t* system_record, std::uint8_t type) {
  if (system_record == nullptr) return -1;
  // The loop stops at four entries even when the count byte is larger, so it reads only bytes 11
  // to 14. A count of 0 finds nothing.
  const int count = system_record[kSystemNumChannelsByte];
  for (int i = 0; i < count && i < 4; ++i) {
    // Example: a count of 2 with byte 11 = 2 and byte 12 = 1 returns 1 for kOutputFuel and 0 for
    // kOutputIgnition.
    if (system_record[kSystemChannelTypeByte + i] == type) return i;
  }
  return -1;
}

std::vector<TChannelRow> Kor5BaseTable(const std::uint8_t* system_record) {
  Rows rows;
  // 144 is the exact row count: 24 input, output, map and RPM rows, 80 output-block rows, 7 system
  // values, 8 system flags, 3 more values and 22 derived rows.
  rows.reserve(144);
  for (int i = 0; i < 4; ++i) rows.push_back(Dev(1 + i, "Digital " + std::to_string(i) + " (State)", 0, 0));
  for (int i = 0; i < 4; ++i) rows.push_back(Dev(6 + i, "Digital " + std::to_string(i) + " (Count)", 4, 0));
  for (int i = 0; i < 5; ++i) rows.push_back(Dev(13 + i, "Analog " + std::to_string(i) + " (Ticks)", 2, 0));
  for (int i = 0; i < 5; ++i) rows.push_back(Dev(18 + i, "Analog " + std::to_string(i) + " (V)", 2, 3));
  rows.push_back(Dev(23, "Analog Out 0 (Ticks)", 2, 0));
  rows.push_back(Dev(24, "Analog Out 1 (Ticks)", 2, 0));
  rows.push_back(Dev(25, "Analog Out 0 (V)", 2, 3));
  rows.push_back(Dev(26, "Analog Out 1 (V)", 2, 3));
  rows.push_back(Dev(27, "Map Position", 0, 0));
  rows.push_back(Dev(28, "Engine RPM", 2, 0));
  for (int n = 0; n < 4; ++n) OutputBlock(rows, n);
  rows.push_back(Dev(112, "Engine Run Time (mS)", 4, 0));
  rows.push_back(Dev(117, "TPS (V)", 2, 3, 5.0));
  rows.push_back(Dev(118, "TPS (Ticks)", 2, 0));
  rows.push_back(Dev(197, "TPS (%)", 2, 1));
  rows.push_back(Dev(198, "TPS Rate Of Change (%)", 3, 1));
  rows.push_back(Dev(120, "System Power (V)", 2, 3));
  rows.push_back(Dev(143, "System Flags", 4, 0));
  // The system flags take ids 280 to 287 from the System Flags word at 143.
  Flags(rows, 280, 143,
        {{0, "Sys Flag - Ch 1 & 2 Powered"},
         {1, "Sys Flag - Ch 3 & 4 Powered"},
         {2, "Sys Flag - Engine Running"},
         {3, "Sys Flag - Edit Mode"},
         {4, "Sys Flag - Tables Active"},
         {5, "Sys Flag - Rev Limiting"},
         {6, "Sys Flag - Rev Hytraing"},
         {7, "Sys Flag - Auto Tune Enabled"}});
  rows.push_back(Dev(192, "Device Time (mS)", 4, 0));
  rows.push_back(Dev(193, "CPU Load (%)", 0, 0));
  rows.push_back(Dev(195, "Error Count", 0, 0));

  rows.push_back(Derived(256, "Device Time (S)", 192, 0, 3));
  rows.push_back(Derived(257, "Engine Run Time (S)", 112, 0, 3));
  // Derived ids advance by 4 per output, from 258 to 261 for output 0 up to 270 to 273 for output
  // 3. That leaves 274 to 277 for the Ch ALL rows.
  for (int n = 0; n < 4; ++n) {
    const auto b = static_cast<std::uint32_t>(32 + 16 * n);
    const auto d = static_cast<std::uint32_t>(4 * n);
    const std::string c = Ch(n);
    rows.push_back(Derived(258 + d, c + " - Pulse Width In (mS)", b + 1, 0, 3));
    rows.push_back(Derived(259 + d, c + " - Pulse Width Out (mS)", b + 8, 0, 3));
    // The adjustment rows take two sources: the input value and the output value of the same
    // output.
    rows.push_back(Derived(260 + d, c + " - Actual Pulse Width Adjustment (%)", b + 1, b + 8, 2));
    rows.push_back(Derived(261 + d, c + " - Actual Degree Adjustment", b + 4, b + 11, 2));
  }
  // The "Ch ALL" channels follow the first fuel and the first ignition
  // output; without one they have no source.
  const std::int32_t i = FindOutputChannel(system_record, kOutputFuel);
  const std::int32_t j = FindOutputChannel(system_record, kOutputIgnition);
  // These are computed even when i or j is -1, giving 16, but each row below substitutes source 0
  // in that case.
  const auto f = static_cast<std::uint32_t>(32 + 16 * i);
  const auto g = static_cast<std::uint32_t>(32 + 16 * j);
  // Example: fuel on output 1 and ignition on output 2 give f = 48 and g = 64, so rows 274, 275
  // and 276 take sources 58, 62 and 78.
  rows.push_back(Derived(274, "Ch ALL - Duty Cycle Out (%)", i < 0 ? 0 : f + 10, 0, 2));
  rows.push_back(Derived(275, "Ch ALL - Fuel Adjustment (%)", i < 0 ? 0 : f + 14, 0, 2));
  // This row's source is the fuel output's derived Pulse Width Out (mS) row, 259 + 4i, rather than
  // a raw channel; for output 1 it is 263.
  rows.push_back(Derived(277, "Ch ALL - Pulse Width Out (mS)", i < 0 ? 0 : static_cast<std::uint32_t>(259 + 4 * i), 0, 3));
  rows.push_back(Derived(276, "Ch ALL - Ignition Adjustment (deg)", j < 0 ? 0 : g + 14, 0, 2));
  return rows;
}

std::vector<TChannelRow> Kor5Table(const std::uint8_t* system_record) {
  // This table adds 62 rows to the 144 base rows, for 206 in all.
  Rows rows = Kor5BaseTable(system_record);
  rows.push_back(Dev(5, "Distance Traveled (Dist Unit)", 4, 2));
  rows.push_back(Dev(12, "Speed (Ticks)", 4, 0));
  rows.push_back(Dev(29, "Speed", 2, 2));
  rows.push_back(Dev(30, "Gear Ratio", 4, 3));
  rows.push_back(Dev(31, "Gear", 0, 0));
  rows.push_back(Dev(96, "VR - Pulse Width In (Ticks)", 4, 0));
  rows.push_back(Dev(97, "VR - Rev Period In (Ticks)", 4, 0));
  rows.push_back(Dev(98, "VR - RPM In", 2, 0));
  rows.push_back(Dev(100, "VR - Sync Loss Count", 4, 0));
  rows.push_back(Dev(101, "VR - Flags", 4, 0));
  // The VR flags take ids 288 to 290 from the VR Flags word at 101.
  Flags(rows, 288, 101, {{0, "VR Flag - Synced"}, {1, "VR Flag - Timedout"}, {2, "VR Flag - Rev Hytra"}});
  rows.push_back(Dev(128, "VR - Pulse Width Out (Ticks)", 4, 0));
  rows.push_back(Dev(129, "VR - Rev Period Out (Ticks)", 4, 0));
  rows.push_back(Dev(130, "VR - RPM Out", 2, 0));
  rows.push_back(Dev(113, "Engine Temp", 3, 1));
  rows.push_back(Dev(114, "Gear Filtered", 0, 0));
  rows.push_back(Dev(119, "Pressure", 3, 2));
  rows.push_back(Dev(122, "AT - Integrator 0", 1, 0));
  rows.push_back(Dev(124, "AT - Target AFR 0", 0, 1));
  rows.push_back(Dev(126, "AT - Trim 0", 3, 2));
  rows.push_back(Dev(123, "AT - Integrator 1", 1, 0));
  rows.push_back(Dev(125, "AT - Target AFR 1", 0, 1));
  rows.push_back(Dev(127, "AT - Trim 1", 3, 2));
  rows.push_back(Dev(142, "AT - Flags", 4, 0));
  // The AT flags take ids 319 to 325 from the AT Flags word at 142.
  Flags(rows, 319, 142,
        {{0, "AT Flag - Hardware Switch State"},
         {1, "AT Flag - Waiting For Switch"},
         {2, "AT Flag - Wating For Run Time"},
         {3, "AT Flag - Waiting For Temp"},
         {4, "AT Flag - TPS Triggered"},
         {5, "AT Flag - Closed Loop Sensor 0"},
         {6, "AT Flag - Closed Loop Sensor 1"}});
  rows.push_back(Dev(160, "J1850 - RPM", 2, 0));
  rows.push_back(Dev(161, "J1850 - Speed", 2, 1));
  rows.push_back(Dev(162, "J1850 - Engine Temp", 2, 1));
  rows.push_back(Dev(163, "J1850 - Intake Air Temp", 2, 1));
  rows.push_back(Dev(164, "J1850 - Advance Front", 2, 1));
  rows.push_back(Dev(165, "J1850 - Advance Rear", 2, 1));
  rows.push_back(Dev(166, "J1850 - Battery Voltage", 0, 1));
  rows.push_back(Dev(167, "J1850 - Idle RPM", 2, 0));
  rows.push_back(Dev(168, "J1850 - MAP", 2, 0));
  rows.push_back(Dev(169, "J1850 - TPS", 2, 0));
  rows.push_back(Dev(170, "J1850 - IAC (Steps)", 0, 0));
  rows.push_back(Dev(171, "J1850 - Pulse Width Front", 2, 2));
  rows.push_back(Dev(172, "J1850 - Pulse Width Rear", 2, 2));
  rows.push_back(Dev(173, "J1850 - Accel Enrich", 2, 0));
  rows.push_back(Dev(174, "J1850 - Decel Enlean", 2, 0));
  rows.push_back(Dev(175, "J1850 - Knock Front", 2, 2));
  rows.push_back(Dev(176, "J1850 - Knock Rear", 2, 2));
  rows.push_back(Dev(224, "Oxa2 - AFR 0", 2, 2));
  rows.push_back(Dev(225, "Oxa2 - Lambda 0", 2, 3));
  rows.push_back(Dev(226, "Oxa2 - Flags 0", 2, 0));
  // Only bits 0, 1 and 5 get rows, on ids 326 to 328; the second sensor's flags use 329 to 331.
  Flags(rows, 326, 226,
        {{0, "Oxa2 Flags 0 - Sensor Ready"},
         {1, "Oxa2 Flags 0 - Button Down"},
         {5, "Oxa2 Flags 0 - GoNoGo In Progress"}});
  rows.push_back(Dev(227, "Oxa2 - AFR 1", 2, 2));
  rows.push_back(Dev(228, "Oxa2 - Lambda 1", 2, 3));
  rows.push_back(Dev(229, "Oxa2 - Flags 1", 2, 0));
  Flags(rows, 329, 229,
        {{0, "Oxa2 Flags 1 - Sensor Ready"},
         {1, "Oxa2 Flags 1 - Button Down"},
         {5, "Oxa2 Flags 1 - GoNoGo In Progress"}});
  return rows;
}

std::vector<TChannelRow> QuenTable(const std::uint8_t* system_record) {
  // This table adds 23 rows to the base: 144 + 23 = 167.
  Rows rows = Kor5BaseTable(system_record);
  rows.push_back(Dev(241, "Trim Pot 1 (V)", 2, 3));
  rows.push_back(Dev(243, "Trim Pot 2 (V)", 2, 3));
  rows.push_back(Dev(245, "Trim Pot 3 (V)", 2, 3));
  rows.push_back(Dev(242, "Trim Pot 1 (%)", 3, 2));
  rows.push_back(Dev(244, "Trim Pot 2 (%)", 3, 2));
  rows.push_back(Dev(246, "Trim Pot 3 (%)", 3, 2));
  rows.push_back(Dev(247, "Global Trim (%)", 3, 2));
  rows.push_back(Dev(248, "No Trim Zone", 0, 2));
  rows.push_back(Dev(249, "Multiple Map Switch Position", 0, 0));
  rows.push_back(Dev(232, "O2 Sensor In 0 (V)", 2, 3));
  rows.push_back(Dev(234, "O2 Temperature 0 (V)", 2, 3));
  rows.push_back(Dev(236, "O2 Trim 0 (V)", 2, 3));
  rows.push_back(Dev(239, "O2 Output 0 (V)", 2, 3));
  rows.push_back(Dev(230, "O2 Flags 0", 2, 0));
  // The O2 flag ids 332 to 335 continue after the last Oxa2 flag id, 331.
  Flags(rows, 332, 230, {{0, "O2 Flags 0 - Sensor Ready"}, {1, "O2 Flags 0 - Rich/Lean"}});
  rows.push_back(Dev(233, "O2 Sensor In 1 (V)", 2, 3));
  rows.push_back(Dev(235, "O2 Temperature 1 (V)", 2, 3));
  rows.push_back(Dev(237, "O2 Trim 1 (V)", 2, 3));
  rows.push_back(Dev(240, "O2 Output 1 (V)", 2, 3));
  rows.push_back(Dev(231, "O2 Flags 1", 2, 0));
  Flags(rows, 334, 231, {{0, "O2 Flags 1 - Sensor Ready"}, {1, "O2 Flags 1 - Rich/Lean"}});
  return rows;
}

// Ids 1 to 4 are module values and 10 to 15 are flags. The computed rows 5 to 9 are the ids that
// TSWChanOxa2::GetValue switches on.
std::vector<TChannelRow> Oxa2Table() {
  Rows rows;
  rows.push_back(Dev(1, "RPM (Ticks)", 2, 0));
  rows.push_back(Dev(2, "Analog In (Ticks)", 2, 0));
  rows.push_back(Dev(3, "Lambda (Ticks)", 2, 0));
  rows.push_back(Dev(4, "Flags", 2, 0));
  rows.push_back(Derived(5, "RPM", 1, 0, 0));
  rows.push_back(Derived(7, "Lambda", 3, 0, 0));
  // TPS (%) and Analog In (V) both read channel 2, through different conversions.
  rows.push_back(Derived(6, "TPS (%)", 2, 0, 0));
  rows.push_back(Derived(9, "Analog In (V)", 2, 0, 0));
  // AFR's source is the derived Lambda row 7, not the raw lambda ticks at 3.
  rows.push_back(Derived(8, "AFR", 7, 0, 0));
  Flags(rows, 10, 4,
        {{0, "Flag - Sensor Ready"},
         {1, "Flag - Button Down"},
         {2, "Flag - Go NoGo"},
         {3, "Flag - O2 Out Connect"},
         {4, "Flag - O2 Out High"},
         {5, "Flag - Go NoGo In Progress"}});
  return rows;
}

std::vector<TChannelRow> DualOxa2Table() {
  Rows rows;
  rows.push_back(Dev(1, "Lambda 1 (Ticks)", 2, 0));
  rows.push_back(Dev(4, "Flags 1", 0, 0));
  rows.push_back(Dev(11, "Lambda 2 (Ticks)", 2, 0));
  rows.push_back(Dev(14, "Flags 2", 0, 0));
  // Each sensor's derived pair chains as in the single table: Lambda 1 (2) reads the ticks at 1,
  // and AFR 1 (3) reads Lambda 1. Sensor 2 uses 11, 12 and 13 the same way.
  rows.push_back(Derived(2, "Lambda 1", 1, 0, 0));
  rows.push_back(Derived(3, "AFR 1", 2, 0, 0));
  rows.push_back(Derived(12, "Lambda 2", 11, 0, 0));
  rows.push_back(Derived(13, "AFR 2", 12, 0, 0));
  Flags(rows, 5, 4,
        {{0, "Flag 1 - Sensor Ready"},
         {1, "Flag 1 - Button Down"},
         {2, "Flag 1 - Go NoGo"},
         {3, "Flag 1 - O2 Out Connect"},
         {4, "Flag 1 - O2 Out High"},
         {5, "Flag 1 - Go NoGo In Progress"}});
  // Sensor 2's flags take ids 15 to 20 from channel 14, mirroring sensor 1's ids 5 to 10 from
  // channel 4.
  Flags(rows, 15, 14,
        {{0, "Flag 2 - Sensor Ready"},
         {1, "Flag 2 - Button Down"},
         {2, "Flag 2 - Go NoGo"},
         {3, "Flag 2 - O2 Out Connect"},
         {4, "Flag 2 - O2 Out High"},
         {5, "Flag 2 - Go NoGo In Progress"}});
  return rows;
}

}  // namespace device
