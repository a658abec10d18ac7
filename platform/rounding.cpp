/*
 * Converts reals to 32-bit integers: each function rounds in double first, then Saturate clamps
 * the whole result to the int32 range before casting.
 */
#include "platform/rounding.h"

#include <cmath>
#include <limits>

namespace platform {
namespace {

std::int32_t Saturate(double integral) {
  if (std::isnan(integral)) return 0;
  constexpr double kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (integral <= kMin) return std::numeric_limits<std::int32_t>::min();
  if (integral >= kMax) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(integral);
}

}  // namespace

std::int32_t Round(double x) {
  if (std::isnan(x)) return 0;
  // Halves to even, whatever the current rounding mode.
  double f = std::floor(x);
  double diff = x - f;
  double r = f;
  // Worked cases: 2.5 has floor 2, which is even, so it stays 2; 3.5 has floor 3, which is odd, so
  // it becomes 4; -2.5 has floor -3, fmod gives -1, so it becomes -2.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) r = f + 1.0;
  return Saturate(r);
}

std::int32_t Trunc(double x) { return Saturate(std::trunc(x)); }

std::int32_t Floor(double x) { return Saturate(std::floor(x)); }

}  // namespace platform
