/*
 * Converts between the integers stored in a record's fields and decimal texts. A stored integer is
 * the value times 10 to the power of the field's decimals, clamped to 0 to 3, and each field width
 * gives the allowed range. TextToStored parses by hand into a digit string and scales by moving
 * the decimal point, so no floating-point rounding enters. StoredToText works the other way,
 * RefusalText words a failed conversion, and ValueToText formats live readings.
 */
#include "dialogs/config_value.h"

#include <cmath>
#include <limits>

#include "platform/number_text.h"

namespace dialogs {
namespace {

// Indexed by a decimal count that ClampDecimals has already limited to 0 to 3.
constexpr std::uint64_t kPowers[] = {1, 10, 100, 1000};

int ClampDecimals(int decimals) { return decimals < 0 ? 0 : (decimals > 3 ? 3 : decimals); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The largest number of decimal digits an integer of the result may carry
// before it cannot fit any field.
constexpr std::size_t kMaxDigits = 19;
// An exponent beyond this moves every digit out of any field.
constexpr int kExponentLimit = 1000;

}  // namespace

std::int64_t FieldLowest(TFieldWidth width) {
  switch (width) {
    case TFieldWidth::kU8:
    case TFieldWidth::kU16:
    case TFieldWidth::kU32:
      return 0;
    case TFieldWidth::kS8:
      return std::numeric_limits<std::int8_t>::min();
    case TFieldWidth::kS16:
      return std::numeric_limits<std::int16_t>::min();
    case TFieldWidth::kS32:
      return std::numeric_limits<std::int32_t>::min();
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

std::int64_t FieldHighest(TFieldWidth width) {
  switch (width) {
    case TFieldWidth::kU8:
      return std::numeric_limits<std::uint8_t>::max();
    case TFieldWidth::kS8:
      return std::numeric_limits<std::int8_t>::max();
    case TFieldWidth::kU16:
      return std::numeric_limits<std::uint16_t>::max();
    case TFieldWidth::kS16:
      return std::numeric_limits<std::int16_t>::max();
    case TFieldWidth::kU32:
      return std::numeric_limits<std::uint32_t>::max();
    case TFieldWidth::kS32:
      return std::numeric_limits<std::int32_t>::max();
  }
  return 0;
}

std::string StoredToText(std::int64_t stored, int scale_decimals, int pattern_decimals, char separator) {
  scale_decimals = ClampDecimals(scale_decimals);
  pattern_decimals = ClampDecimals(pattern_decimals);
  const bool negative = stored < 0;
  // The magnitude as an unsigned number: the lowest 64-bit value has no
  // positive counterpart.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(stored) : static_cast<std::uint64_t>(stored);
  int decimals = scale_decimals;
  // For example, stored 12345 with scale 3 and pattern 1: cut is 100, rest is 45, and 90 < 100, so
  // the result is 123, shown as "12.3". With 12355, rest is 55 and 110 >= 100, so the result is
  // 124, shown as "12.4".
  if (pattern_decimals < scale_decimals) {
    const std::uint64_t cut = kPowers[scale_decimals - pattern_decimals];
    const std::uint64_t rest = magnitude % cut;
    magnitude /= cut;
    if (rest * 2 >= cut) ++magnitude;  // halves away from zero
    decimals = pattern_decimals;
  }
  // For example, stored -5 with 2 decimals gives "0" and the fraction "5" padded to "05", so the
  // text is "0.05" and then "-0.05".
  const std::uint64_t unit = kPowers[decimals];
  std::string text = std::to_string(magnitude / unit);
  if (pattern_decimals > 0) {
    std::string fraction = std::to_string(magnitude % unit);
    if (decimals > 0) fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
    else fraction.clear();
    fraction.append(static_cast<std::size_t>(pattern_decimals - decimals), '0');
    text += separator;
    text += fraction;
  }
  // The sign is dropped when rounding left zero, so there is never "-0".
  if (negative && magnitude != 0) text.insert(0, 1, '-');
  return text;
}

std::string StoredToText(std::int64_t stored, const TFieldFormat& format) {
  // Scale and pattern are equal here, so nothing is rounded away.
  return StoredToText(stored, format.decimals, format.decimals, platform::DecimalSeparator());
}

TTextConversion TextToStored(std::string_view text, const TFieldFormat& format, std::int64_t& stored,
                             char separator) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Every digit of the mantissa, and how many of them follow the separator.
  std::string digits;
  int fraction_digits = 0;
  bool seen_separator = false;
  bool any_digit = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      any_digit = true;
      // Dropping leading integer zeros keeps them out of the kMaxDigits count. any_digit is still
      // set, so "0" parses as zero with no digits.
      if (digits.empty() && c == '0' && !seen_separator) continue;  // leading zeros of the integer part
      digits.push_back(c);
      if (seen_separator) ++fraction_digits;
    } else if (c == separator && !seen_separator) {
      seen_separator = true;
    } else {
      // A second separator also ends the mantissa, and the trailing check below then refuses it.
      break;
    }
  }
  // "", "+" and "." have no digit, so they are refused.
  if (!any_digit) return TTextConversion::kNotANumber;
  int exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    // "1e" and "1e+" are refused.
    if (i >= n || !IsDigit(text[i])) return TTextConversion::kNotANumber;
    for (; i < n && IsDigit(text[i]); ++i) {
      // Growth stops once the limit is reached, so a long exponent cannot overflow the int.
      if (exponent < kExponentLimit) exponent = exponent * 10 + (text[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  while (i < n && IsBlank(text[i])) ++i;
  // Any other trailing character, as in "12abc", is refused.
  if (i != n) return TTextConversion::kNotANumber;

  // The value is digits x 10^(exponent - fraction_digits); scaled by the
  // field, digits x 10^shift.
  const int shift = exponent - fraction_digits + ClampDecimals(format.decimals);
  std::string scaled;
  if (shift >= 0) {
    // All-zero digits leave scaled empty, so "0e999" is 0 rather than out of range.
    bool nonzero = digits.find_first_not_of('0') != std::string::npos;
    if (nonzero) {
      // The length is checked before building the string, so a huge shift never creates a long
      // string.
      if (digits.size() + static_cast<std::size_t>(shift) > kMaxDigits) return TTextConversion::kOutOfRange;
      scaled = digits + std::string(static_cast<std::size_t>(shift), '0');
    }
  } else {
    const std::size_t cut = static_cast<std::size_t>(-shift);
    // For example, "1.239" with 2 decimals gives a shift of -1 and "123". A cut as long as the
    // digits leaves zero.
    if (cut < digits.size()) scaled = digits.substr(0, digits.size() - cut);  // toward zero
  }
  const std::size_t first = scaled.find_first_not_of('0');
  scaled = first == std::string::npos ? std::string() : scaled.substr(first);
  // At most 19 digits always fit a uint64, so the loop below cannot overflow.
  if (scaled.size() > kMaxDigits) return TTextConversion::kOutOfRange;
  std::uint64_t magnitude = 0;
  for (const char c : scaled) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  const std::int64_t lowest = FieldLowest(format.width);
  const std::int64_t highest = FieldHighest(format.width);
  std::int64_t value = 0;
  if (negative) {
    // For an unsigned width, lowest is 0, so "-1" is refused and "-0" gives 0.
    if (magnitude > static_cast<std::uint64_t>(-lowest)) return TTextConversion::kOutOfRange;
    value = -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(highest)) return TTextConversion::kOutOfRange;
    value = static_cast<std::int64_t>(magnitude);
  }
  // stored is written only on success.
  stored = value;
  return TTextConversion::kOk;
}

TTextConversion TextToStored(std::string_view text, const TFieldFormat& format, std::int64_t& stored) {
  return TextToStored(text, format, stored, platform::DecimalSeparator());
}

TTextConversion ValueToStored(double value, const TFieldFormat& format, std::int64_t& stored) {
  if (!std::isfinite(value)) return TTextConversion::kNotANumber;
  // The value becomes text with 15 significant digits and then follows TextToStored's rules,
  // including cutting extra decimals toward zero.
  return TextToStored(platform::FloatToStrF(value, platform::TFloatFormat::ffGeneral, 15, 0), format, stored);
}

std::string RefusalText(TTextConversion result, std::string_view label, const TFieldFormat& format) {
  switch (result) {
    case TTextConversion::kOk:
      return {};
    case TTextConversion::kNotANumber:
      return std::string(label) + " is not a number.";
    case TTextConversion::kOutOfRange:
      // For example, an S16 field with 1 decimal gives "must be between -3276.8 and 3276.7".
      return std::string(label) + " must be between " + StoredToText(FieldLowest(format.width), format) +
             " and " + StoredToText(FieldHighest(format.width), format) + ".";
  }
  return {};
}

std::string ValueToText(double value, int decimals) {
  // The pattern is chosen by the clamped decimal count.
  static constexpr const char* kPatterns[] = {"0", "0.0", "0.00", "0.000"};
  return platform::FormatFloat(kPatterns[ClampDecimals(decimals)], value);
}

}  // namespace dialogs
