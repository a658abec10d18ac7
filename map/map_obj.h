#pragma once

#include <cstdint>

namespace map {

// Cell encodings shared by tables and axes. Multi-byte cells are little-endian.
using TKorCellType = std::int8_t;
inline constexpr TKorCellType kCellUInt8 = 1;
inline constexpr TKorCellType kCellInt8 = 2;
inline constexpr TKorCellType kCellFuel = 3;  // signed percentage in one byte
inline constexpr TKorCellType kCellUInt16 = 4;
inline constexpr TKorCellType kCellInt16 = 5;
inline constexpr TKorCellType kCellUInt32 = 6;
inline constexpr TKorCellType kCellInt32 = 7;
inline constexpr TKorCellType kCellFloat = 8;  // axes only
inline constexpr TKorCellType kCellSize8 = 9;  // size only

// Base of tables, axes and headers.
class TKorMapObj {
 public:
  TKorMapObj() = default;
  virtual ~TKorMapObj() = default;
  TKorMapObj(const TKorMapObj&) = delete;
  TKorMapObj& operator=(const TKorMapObj&) = delete;

  // Map position number the object belongs to.
  std::uint32_t Position = 0;
  // Address in module memory or a map file (bit 31 cleared), a table area
  // offset for built tables, or an ordinal after renumbering. Lookups by
  // address always pair it with Position.
  std::uint32_t Address = 0;

  // Bytes per cell: 1 for types 1-3, 2 for 4-5, 4 for 6-8, 8 for 9, else 0.
  static int GetCellSize(int cellType);
  // Cell type of an axis kind: 4 for RPM and TPS, 5 for Pressure, else 0.
  static TKorCellType GetAxisCellType(int axisKind);
  // Decimals of an axis kind: 2 for Pressure, 1 for TPS, else 0.
  static int GetAxisDecimals(int axisKind);
};

// Raw cell access used by tables and axes. The raw value is the stored
// integer (or float for type 8); the fuel byte is handled as unsigned 8-bit.
namespace cell {

// Lowest and highest raw value a cell type can store (0, 0 for types
// without storage).
double RawMin(TKorCellType type);
double RawMax(TKorCellType type);

// Reads the cell at p; 0 for types without storage.
double Load(const std::uint8_t* p, TKorCellType type);

// Stores value at p: clamped to the type's raw range, then truncated toward
// zero (types 1 to 7) or rounded to single precision (type 8). Non-finite
// values and types without storage store nothing; returns whether it stored.
bool Store(std::uint8_t* p, TKorCellType type, double value);

// 10 to the power d, for the small decimal counts the map uses (0 to 4).
double Pow10(int d);

}  // namespace cell

}  // namespace map
