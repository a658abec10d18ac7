#pragma once

#include <cstdint>
#include <map>

namespace sim {

// Raw value types of live channels (the value bytes a module sends for a
// channel): 0 u8, 1 s8, 2 u16, 3 s16, 4 u32, 5 s32, 6 32-bit real,
// 7 64-bit real.
int RawTypeSize(int raw_type);

// The device channels a module of this USB product id answers, by channel
// id, with their raw types. The fuel and ignition modules, their tester
// (0x502, 0x504, 0x505, 0x50F) share one table; the `Quen` controller
// (0x506) has its own. Other product ids have no channels.
const std::map<int, int>& ModuleChannelTypes(std::uint16_t product_id);

// The raw bytes (little-endian, RawTypeSize bytes) of an engineering value
// stored with the given raw type. Integers are truncated toward zero and
// wrap to their width.
std::uint64_t EncodeRawValue(int raw_type, double value);

}  // namespace sim
