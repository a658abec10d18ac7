/*
 * Maps cell types and axis kinds to cell sizes, cell types and decimals. It also reads and writes
 * raw table and axis cells as little-endian bytes, clamping stored values to each type's range.
 */
#include "map/map_obj.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace map {

int TKorMapObj::GetCellSize(int cellType) {
  switch (cellType) {
    case 1:
    case 2:
    case 3:
      return 1;
    case 4:
    case 5:
      return 2;
    case 6:
    case 7:
    case 8:
      return 4;
    case 9:
      return 8;
    default:
      return 0;
  }
}

TKorCellType TKorMapObj::GetAxisCellType(int axisKind) {
  switch (axisKind) {
    // Kinds not listed give 0, which GetCellSize turns into a size of 0.
    case 28:
    case 197:
      return kCellUInt16;
    case 119:
      return kCellInt16;
    default:
      return 0;
  }
}

int TKorMapObj::GetAxisDecimals(int axisKind) {
  switch (axisKind) {
    case 119:
      return 2;
    case 197:
      return 1;
    default:
      return 0;
  }
}

namespace cell {

double RawMin(TKorCellType type) {
  switch (type) {
    case kCellInt8:
      return -128.0;
    case kCellInt16:
      return -32768.0;
    case kCellInt32:
      return -2147483648.0;
    case kCellFloat:
      return -static_cast<double>(FLT_MAX);
    // Unsigned types and types without storage fall here; 0 is the true minimum of the unsigned
    // ones.
    default:
      return 0.0;
  }
}

double RawMax(TKorCellType type) {
  switch (type) {
    case kCellUInt8:
    case kCellFuel:
      return 255.0;
    case kCellInt8:
      return 127.0;
    case kCellUInt16:
      return 65535.0;
    case kCellInt16:
      return 32767.0;
    case kCellUInt32:
      return 4294967295.0;
    case kCellInt32:
      return 2147483647.0;
    case kCellFloat:
      return static_cast<double>(FLT_MAX);
    default:
      return 0.0;
  }
}

namespace {

std::uint32_t LoadLE(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  // Builds the value from the highest byte down: {0x34, 0x12} with 2 bytes gives 0x1234.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void StoreLE(std::uint8_t* p, int bytes, std::uint32_t v) {
  for (int i = 0; i < bytes; ++i) {
    p[i] = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

}  // namespace

double Load(const std::uint8_t* p, TKorCellType type) {
  switch (type) {
    case kCellUInt8:
    case kCellFuel:
      return p[0];
    case kCellInt8:
      return static_cast<std::int8_t>(p[0]);
    case kCellUInt16:
      return static_cast<std::uint16_t>(LoadLE(p, 2));
    case kCellInt16:
      // Going through uint16 first makes the sign come from bit 15: bytes {0xFE, 0xFF} give
      // 0xFFFE, then -2.
      return static_cast<std::int16_t>(static_cast<std::uint16_t>(LoadLE(p, 2)));
    case kCellUInt32:
      return LoadLE(p, 4);
    case kCellInt32:
      return static_cast<std::int32_t>(LoadLE(p, 4));
    case kCellFloat: {
      const std::uint32_t bits = LoadLE(p, 4);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    default:
      return 0.0;
  }
}

bool Store(std::uint8_t* p, TKorCellType type, double value) {
  const int size = TKorMapObj::GetCellSize(type);
  // Non-finite input is refused by the callers; an infinity here comes from
  // scaling a huge finite value and saturates like any value out of range.
  if (size == 0 || type == kCellSize8 || std::isnan(value)) return false;
  // Out-of-range values saturate instead of wrapping (and a conversion of an
  // out-of-range double to an integer would be undefined).
  if (value < RawMin(type)) value = RawMin(type);
  // An infinity is clamped here as well, so for type 8 it is stored as FLT_MAX.
  if (value > RawMax(type)) value = RawMax(type);
  if (type == kCellFloat) {
    // The value is truncated to a whole number before it is narrowed to float.
    const float f = static_cast<float>(std::trunc(value));
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    StoreLE(p, 4, bits);
    return true;
  }
  // Negative values are stored as two's complement in the low bytes: -1 for a 2-byte type becomes
  // 0xFFFFFFFF, of which StoreLE writes 0xFF, 0xFF.
  const std::int64_t integer = static_cast<std::int64_t>(value);  // toward zero
  StoreLE(p, size, static_cast<std::uint32_t>(integer));
  return true;
}

double Pow10(int d) {
  static constexpr double kPowers[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  // Negative counts are treated as no decimals; counts above 4 fall back to std::pow.
  if (d < 0) return 1.0;
  if (d > 4) return std::pow(10.0, d);
  return kPowers[d];
}

}  // namespace cell

}  // namespace map
