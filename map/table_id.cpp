/*
 * Compares table identities and bounds-checks the cylinder and gear flag arrays: an index outside
 * 0 to 3 or 0 to 5 reads 0 and stores nothing.
 */
#include "map/table_id.h"

namespace map {

bool TKorTableID::IsEqual(const TKorTableID& other, bool compareModule) const {
  if (Position != other.Position || TypeLetter != other.TypeLetter || XKind != other.XKind ||
      YKind != other.YKind || CylinderFlags != other.CylinderFlags || GearFlags != other.GearFlags) {
    return false;
  }
  // Reached once every other field matches; with compareModule false, identities that differ only
  // in module type still compare equal.
  return !compareModule || ModuleType == other.ModuleType;
}

std::uint8_t TKorTableID::GetCylinderFlag(int n) const {
  return n >= 0 && n < 4 ? CylinderFlags[static_cast<std::size_t>(n)] : 0;
}

void TKorTableID::SetCylinderFlag(int n, std::uint8_t value) {
  if (n >= 0 && n < 4) CylinderFlags[static_cast<std::size_t>(n)] = value;
}

std::uint8_t TKorTableID::GetGearFlag(int n) const {
  return n >= 0 && n < 6 ? GearFlags[static_cast<std::size_t>(n)] : 0;
}

void TKorTableID::SetGearFlag(int n, std::uint8_t value) {
  if (n >= 0 && n < 6) GearFlags[static_cast<std::size_t>(n)] = value;
}

}  // namespace map
