/*
 * Builds the tables of channel raw types that a module answers and encodes engineering values into
 * raw bits. BaseTable holds the channel ids shared by both tables; FuelModuleTable and QuenTable
 * each copy it and add their own ids. ModuleChannelTypes picks a table by USB product id.
 * RawTypeSize gives the byte width of a raw type, and EncodeRawValue gives the bits whose low
 * RawTypeSize bytes are sent.
 */
#include "sim/sim_channels.h"

#include <cmath>
#include <cstring>

namespace sim {

// Returns 0 for any type outside 0 to 7.
int RawTypeSize(int raw_type) {
  switch (raw_type) {
    case 0:
    case 1:
      return 1;
    case 2:
    case 3:
      return 2;
    case 4:
    case 5:
    case 6:
      return 4;
    case 7:
      return 8;
    default:
      return 0;
  }
}

namespace {

// Both ends are included, so AddRange(t, 1, 4, 0) sets ids 1, 2, 3 and 4; an id already in the map
// has its type replaced.
void AddRange(std::map<int, int>& t, int first, int last, int raw_type) {
  for (int id = first; id <= last; ++id) t[id] = raw_type;
}

std::map<int, int> BaseTable() {
  std::map<int, int> t;
  AddRange(t, 1, 4, 0);    // digital state
  AddRange(t, 6, 9, 4);    // digital count
  AddRange(t, 13, 22, 2);  // analog ticks and volts
  AddRange(t, 23, 26, 2);  // analog outputs
  t[27] = 0;               // map position
  t[28] = 2;               // engine RPM
  // Four blocks of 16 ids share one layout, at 32, 48, 64 and 80 (n = 2 gives ids 64 to 79);
  // offsets 5, 6 and 13 of each block get no entry.
  for (int n = 0; n < 4; ++n) {
    const int b = 32 + 16 * n;
    t[b] = 2;
    t[b + 1] = 4;
    t[b + 2] = 4;
    t[b + 3] = 2;
    t[b + 4] = 3;
    t[b + 7] = 4;
    t[b + 8] = 4;
    t[b + 9] = 4;
    t[b + 10] = 2;
    t[b + 11] = 3;
    t[b + 12] = 4;
    t[b + 14] = 5;
    t[b + 15] = 4;
  }
  t[112] = 4;
  t[117] = 2;
  t[118] = 2;
  t[197] = 2;
  t[198] = 3;
  t[120] = 2;
  t[143] = 4;
  t[192] = 4;
  t[193] = 0;
  t[195] = 0;
  return t;
}

// Every id added here is absent from BaseTable, so this adds to the shared table and overrides
// none of its types.
std::map<int, int> FuelModuleTable() {
  std::map<int, int> t = BaseTable();
  t[5] = 4;
  t[12] = 4;
  t[29] = 2;
  t[30] = 4;
  t[31] = 0;
  t[96] = 4;
  t[97] = 4;
  t[98] = 2;
  t[100] = 4;
  t[101] = 4;
  t[128] = 4;
  t[129] = 4;
  t[130] = 2;
  t[113] = 3;
  t[114] = 0;
  t[119] = 3;
  t[122] = 1;
  t[123] = 1;
  t[124] = 0;
  t[125] = 0;
  t[126] = 3;
  t[127] = 3;
  t[142] = 4;
  t[160] = 2;
  AddRange(t, 161, 165, 2);
  t[166] = 0;
  AddRange(t, 167, 169, 2);
  t[170] = 0;
  AddRange(t, 171, 176, 2);
  AddRange(t, 224, 229, 2);
  return t;
}

std::map<int, int> QuenTable() {
  std::map<int, int> t = BaseTable();
  for (int id : {241, 243, 245}) t[id] = 2;
  for (int id : {242, 244, 246, 247}) t[id] = 3;
  t[248] = 0;
  t[249] = 0;
  for (int id : {230, 231, 232, 233, 234, 235, 236, 237, 239, 240}) t[id] = 2;
  return t;
}

}  // namespace

// Each table is built once, on the first call, and the reference stays valid for the rest of the
// program; an unknown product id gets the empty map.
const std::map<int, int>& ModuleChannelTypes(std::uint16_t product_id) {
  static const std::map<int, int> fuel = FuelModuleTable();
  static const std::map<int, int> quen = QuenTable();
  static const std::map<int, int> none;
  switch (product_id) {
    case 0x502:
    case 0x504:
    case 0x505:
    case 0x50F:
      return fuel;
    case 0x506:
      return quen;
    default:
      return none;
  }
}

// Types 6 and 7 keep the IEEE bit pattern, type 6 after narrowing to float, so NaN and infinity
// pass through as bits.
std::uint64_t EncodeRawValue(int raw_type, double value) {
  switch (raw_type) {
    case 6: {
      const float f = static_cast<float>(value);
      std::uint32_t bits = 0;
      std::memcpy(&bits, &f, sizeof bits);
      return bits;
    }
    case 7: {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      return bits;
    }
    default: {
      if (!std::isfinite(value)) return 0;
      const double t = std::trunc(value);
      // Negative values keep their two's complement bytes in every width;
      // values beyond 64 bits saturate.
      if (t <= -9223372036854775808.0) return std::uint64_t{1} << 63;
      // -1.7 truncates to -1 and gives all ones, whose low two bytes read back as s16 -1; the
      // result is not cut to the type's width, so 300 for type 0 returns 300, whose low byte is
      // 0x2C.
      if (t < 0) return static_cast<std::uint64_t>(static_cast<std::int64_t>(t));
      if (t >= 18446744073709551616.0) return ~std::uint64_t{0};
      return static_cast<std::uint64_t>(t);
    }
  }
}

}  // namespace sim
