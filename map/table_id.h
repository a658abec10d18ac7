#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace map {

// Identity of a table across maps and modules: what the table is rather
// than which object it is. Tables own one each and refresh it on demand;
// whoever keeps an identity beyond that holds a copy.
class TKorTableID {
 public:
  TKorTableID() = default;  // every field 0, axis kinds included
  virtual ~TKorTableID() = default;
  TKorTableID(const TKorTableID&) = default;
  TKorTableID& operator=(const TKorTableID&) = default;

  static std::unique_ptr<TKorTableID> CreateCopy(const TKorTableID& source) {
    return std::make_unique<TKorTableID>(source);
  }

  std::uint8_t TypeLetter = 0;
  std::array<std::uint8_t, 4> CylinderFlags{};
  std::array<std::uint8_t, 6> GearFlags{};
  std::int32_t XKind = 0;  // -1 for a missing axis once refreshed from a table
  std::int32_t YKind = 0;
  std::uint32_t Position = 0;
  std::uint8_t ModuleType = 0;

  // Same position, letter, axis kinds and flags; the module type too only
  // when compareModule is set.
  bool IsEqual(const TKorTableID& other, bool compareModule) const;
  static bool IsEqual(const TKorTableID& a, const TKorTableID& b, bool compareModule) {
    return a.IsEqual(b, compareModule);
  }

  // Cylinders 0 to 3 and gears 0 to 5; other indexes read 0 and are not stored.
  std::uint8_t GetCylinderFlag(int n) const;
  void SetCylinderFlag(int n, std::uint8_t value);
  std::uint8_t GetGearFlag(int n) const;
  void SetGearFlag(int n, std::uint8_t value);
};

}  // namespace map
