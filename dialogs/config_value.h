#pragma once

// Conversions between the integers a configuration record stores and the
// texts its dialog shows and reads. A field stores its value scaled by
// 10^-decimals (decimals 3, 2, 1 or 0 for the scales 0.001, 0.01, 0.1 and
// 1); the dialog shows it in the pattern of the same decimals ("0.000",
// "0.00", "0.0", "0").
//
// Both directions work on the decimal digits, never through binary
// floating point, so that every stored value shown and read back is the
// same value: typed text is scaled as a decimal number and only the digits
// beyond the field's precision are cut, toward zero (4.35 stores 4350,
// 4.3506 stores 4350, -2.57 at scale 0.1 stores -25). A value that does not
// fit the field once scaled is refused, never cut to the field's low bits.

#include <cstdint>
#include <string>
#include <string_view>

namespace dialogs {

// The integer types of record fields.
enum class TFieldWidth : std::uint8_t { kU8, kS8, kU16, kS16, kU32, kS32 };

std::int64_t FieldLowest(TFieldWidth width);
std::int64_t FieldHighest(TFieldWidth width);

// A field as its dialog shows it: its integer type and its scale, given as
// the number of decimals (3 for 0.001 ... 0 for 1).
struct TFieldFormat {
  TFieldWidth width = TFieldWidth::kU16;
  int decimals = 0;
};

// The stored integer scaled by 10^-scale_decimals in a pattern of
// pattern_decimals decimals (0 to 3 each), rounded half away from zero when
// the pattern has fewer decimals than the scale; no minus sign on a text
// that shows zero.
std::string StoredToText(std::int64_t stored, int scale_decimals, int pattern_decimals, char separator);
// The field's own pattern, with the program-wide decimal separator.
std::string StoredToText(std::int64_t stored, const TFieldFormat& format);

enum class TTextConversion { kOk, kNotANumber, kOutOfRange };

// Typed text to the field's integer: blanks around, an optional sign, digits
// with at most one separator and an optional exponent ("E" or "e", optional
// sign, digits), as the class library reads a number. On kOk `stored` holds
// the value; otherwise it is left as it was.
TTextConversion TextToStored(std::string_view text, const TFieldFormat& format, std::int64_t& stored,
                             char separator);
// With the program-wide decimal separator.
TTextConversion TextToStored(std::string_view text, const TFieldFormat& format, std::int64_t& stored);

// A number the program computed or read from a module (a live value) to the
// field's integer: its shortest decimal text of 15 significant digits, then
// as typed text. NaN and the infinities are not numbers.
TTextConversion ValueToStored(double value, const TFieldFormat& format, std::int64_t& stored);

// The refusal shown for a text that did not convert: "<label> must be
// between <lowest> and <highest>." with the limits in the field's pattern,
// or "<label> is not a number.". Empty for kOk.
std::string RefusalText(TTextConversion result, std::string_view label, const TFieldFormat& format);

// A live or computed value in a pattern of `decimals` decimals (0 to 3),
// rounded half away from zero, with the program-wide decimal separator.
std::string ValueToText(double value, int decimals);

}  // namespace dialogs
