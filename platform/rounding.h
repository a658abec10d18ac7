#pragma once

#include <cstdint>

namespace platform {

// Real to integer conversions of the drawing code. Every conversion of a real
// to a pixel or an index goes through these: a plain cast of a value outside
// the 32-bit range (or of NaN) is undefined.

// Nearest integer, halves to the even neighbour; saturates at the 32-bit
// range; NaN gives 0.
std::int32_t Round(double x);

// Toward zero; saturates at the 32-bit range; NaN gives 0.
std::int32_t Trunc(double x);

// Largest integer not above x, saturating the same way.
std::int32_t Floor(double x);

}  // namespace platform
