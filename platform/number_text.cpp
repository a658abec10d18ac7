/*
 * Formats doubles as text and parses text back into doubles, sharing one program-wide decimal
 * separator and one thousands separator. Each formatter first turns the value into a Decimal of at
 * most 15 significant digits with ToDecimal. It then rounds that Decimal with RoundKeep or
 * RoundDecimals and lays out the digits. FormatFloat lays them out through a pattern split into
 * sections and parsed into a Section; FloatToStrF uses one of four fixed forms. Parsing checks the
 * text's shape by hand, rewrites it with '.' and hands it to std::from_chars.
 */
#include "platform/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <vector>

namespace platform {
namespace {

// Read by the formatters at each call, so a change affects only texts made afterwards.
char g_decimal_separator = '.';
char g_thousand_separator = ',';

// A finite value as decimal digits: value = 0.d1 d2 ... x 10^exponent, with no
// leading or trailing zero digit; no digits for zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }
  // The digit at position i after the decimal point of 0.d1d2..., or '0'.
  char DigitAt(int i) const {
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
  }
};

// Restores the no-leading/trailing-zero rule after rounding. Each dropped leading zero lowers the
// exponent so the value is unchanged: "0123" with exponent 2 becomes "123" with exponent 1. An
// empty result becomes zero with exponent 0.
void Normalise(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  d.exponent -= static_cast<int>(lead);
  if (d.digits.empty()) d.exponent = 0;
}

// x (finite) to 15 significant digits.
Decimal ToDecimal(double x) {
  Decimal d;
  d.negative = std::signbit(x);
  if (x == 0.0) return d;
  char buf[40];
  // One digit plus 14 decimals gives the 15 significant digits. For example, 123.45 prints as
  // 1.23450000000000e+02, which gives exponent 2 + 1 = 3 and, after Normalise, digits "12345".
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
  // "d.dddddddddddddde[+-]XX"
  d.digits.push_back(buf[0]);
  const char* p = buf + 2;
  while (*p >= '0' && *p <= '9') d.digits.push_back(*p++);
  int e = 0;
  if (*p == 'e') e = std::atoi(p + 1);
  d.exponent = e + 1;
  Normalise(d);
  return d;
}

// Keeps the first `keep` digits, rounding the rest half away from zero.
void RoundKeep(Decimal& d, int keep) {
  if (d.IsZero()) return;
  if (keep >= static_cast<int>(d.digits.size())) return;
  // A negative keep lies above every digit, so the value becomes zero while the sign flag stays. A
  // keep of 0 still rounds on the first digit: 0.7 becomes 1.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  // The carry runs left over 9s. If every kept digit was 9, a leading 1 is added and the exponent
  // grows: 99.9 ("999", exponent 2) kept to 2 digits becomes "1" with exponent 3, which is 100.
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  Normalise(d);
}

// The place `decimals` after the point is digit index exponent + decimals. So 123.456 to 2
// decimals keeps 5 digits (123.46), and 0.004 (exponent -2) keeps 0 digits and becomes zero.
void RoundDecimals(Decimal& d, int decimals) { RoundKeep(d, d.exponent + decimals); }

std::string NonFinite(double x) {
  if (std::isnan(x)) return "NAN";
  return x > 0 ? "INF" : "-INF";
}

std::string Grouped(const std::string& int_digits) {
  std::string out;
  int n = static_cast<int>(int_digits.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(g_thousand_separator);
    out.push_back(int_digits[static_cast<size_t>(i)]);
  }
  return out;
}

std::string IntegerDigits(const Decimal& d) {
  std::string s;
  // DigitAt pads past the stored digits, so 1e20 ("1", exponent 21) yields 21 digits. An exponent
  // of 0 or below yields an empty string.
  for (int i = 0; i < d.exponent; ++i) s.push_back(d.DigitAt(i));
  return s;
}

std::string ExponentText(int exp, bool always_sign, int min_digits) {
  std::string s;
  if (exp < 0) {
    s.push_back('-');
  } else if (always_sign) {
    s.push_back('+');
  }
  std::string n = std::to_string(exp < 0 ? -exp : exp);
  if (static_cast<int>(n.size()) < min_digits) n.insert(0, static_cast<size_t>(min_digits) - n.size(), '0');
  return s + n;
}

// ---------------------------------------------------------------- patterns

struct Section {
  std::string prefix, suffix;
  // min_int_digits counts integer placeholders from the first '0' on, so "#0" gives 1 and "0#"
  // gives 2. min_frac_digits is the position of the last fractional '0', so "0.0#" gives 1.
  int int_placeholders = 0;
  int min_int_digits = 0;
  int frac_placeholders = 0;
  int min_frac_digits = 0;
  bool thousands = false;
  bool exponent = false;
  char exponent_char = 'E';
  bool exponent_always_sign = false;
  int exponent_digits = 0;
};

// Splits on ';' outside quotes and keeps the quote characters for ParseSection. The result always
// has at least one section, and "0;;" gives three, the last two empty.
std::vector<std::string> SplitSections(std::string_view pattern) {
  std::vector<std::string> sections(1);
  char quote = 0;
  for (char c : pattern) {
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back().push_back(c);
  }
  return sections;
}

Section ParseSection(const std::string& text) {
  Section s;
  bool seen_digit = false, seen_point = false, seen_zero_int = false;
  std::string literal;  // literal text since the last placeholder
  size_t i = 0;
  auto flush_literal = [&] {
    if (!seen_digit) {
      s.prefix += literal;
    } else {
      s.suffix += literal;
    }
    literal.clear();
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      size_t end = text.find(c, i + 1);
      if (end == std::string::npos) end = text.size();
      literal += text.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // An exponent is recognised only once, only after a digit placeholder and only with an
    // explicit sign; otherwise 'E' is literal text.
    if ((c == 'E' || c == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') &&
        seen_digit && !s.exponent) {
      flush_literal();
      s.exponent = true;
      s.exponent_char = c;
      s.exponent_always_sign = text[i + 1] == '+';
      i += 2;
      while (i < text.size() && text[i] == '0' && s.exponent_digits < 4) {
        ++s.exponent_digits;
        ++i;
      }
      while (i < text.size() && text[i] == '0') ++i;
      continue;
    }
    if (!s.exponent && (c == '0' || c == '#')) {
      if (!seen_digit) {
        s.prefix += literal;
        literal.clear();
      }
      // Literals between placeholders are written after the number.
      s.suffix += literal;
      literal.clear();
      seen_digit = true;
      if (seen_point) {
        ++s.frac_placeholders;
        if (c == '0') s.min_frac_digits = s.frac_placeholders;
      } else {
        ++s.int_placeholders;
        if (c == '0') seen_zero_int = true;
        if (seen_zero_int) ++s.min_int_digits;
      }
    } else if (!s.exponent && c == '.' && !seen_point) {
      if (!seen_digit) {
        s.prefix += literal;
        literal.clear();
      }
      seen_point = true;
      seen_digit = true;
    } else if (!s.exponent && c == ',' && !seen_point) {
      // A ',' before the point only switches grouping on and is not written; after the point it is
      // literal.
      s.thousands = true;
    } else {
      literal.push_back(c);
    }
    ++i;
  }
  flush_literal();
  return s;
}

std::string FormatSection(const Section& s, Decimal d, bool write_minus) {
  std::string body;
  if (!s.exponent) {
    RoundDecimals(d, s.frac_placeholders);
    // The integer part is never cut to the placeholder count: 12345 under "0" writes all five
    // digits.
    std::string int_digits = IntegerDigits(d);
    if (static_cast<int>(int_digits.size()) < s.min_int_digits)
      int_digits.insert(0, static_cast<size_t>(s.min_int_digits) - int_digits.size(), '0');
    if (s.thousands) int_digits = Grouped(int_digits);
    std::string frac;
    // Decimals missing from d read as '0'; trailing zeros are then dropped down to
    // min_frac_digits. For example, 1234.5 under "#,##0.0#" gives "50", trimmed to "5", and so
    // "1,234.5".
    for (int i = 0; i < s.frac_placeholders; ++i) frac.push_back(d.DigitAt(d.exponent + i));
    while (static_cast<int>(frac.size()) > s.min_frac_digits && frac.back() == '0') frac.pop_back();
    body = int_digits;
    if (!frac.empty()) body += g_decimal_separator + frac;
  } else {
    int int_digits_count = s.int_placeholders;
    // The mantissa keeps as many significant digits as there are placeholders. For example,
    // "0.00E+00" with 12345 keeps "123", with exponent 5 - 1 = 4, giving "1.23E+04".
    int significant = int_digits_count + s.frac_placeholders;
    if (significant < 1) significant = 1;
    RoundKeep(d, significant);
    int exp = d.IsZero() ? 0 : d.exponent - int_digits_count;
    std::string int_digits;
    for (int i = 0; i < int_digits_count; ++i) int_digits.push_back(d.DigitAt(i));
    // Leading zeros of the mantissa stand only where "0" asks for them.
    size_t lead = 0;
    while (lead + 1 < int_digits.size() && int_digits[lead] == '0' &&
           static_cast<int>(int_digits.size() - lead) > s.min_int_digits)
      ++lead;
    int_digits.erase(0, lead);
    if (int_digits == "0" && s.min_int_digits == 0) int_digits.clear();
    std::string frac;
    for (int i = 0; i < s.frac_placeholders; ++i) frac.push_back(d.DigitAt(int_digits_count + i));
    while (static_cast<int>(frac.size()) > s.min_frac_digits && frac.back() == '0') frac.pop_back();
    body = int_digits;
    if (!frac.empty()) body += g_decimal_separator + frac;
    body += s.exponent_char + ExponentText(exp, s.exponent_always_sign, s.exponent_digits);
  }
  // A value that rounds to zero carries no sign.
  bool zero = body.find_first_of("123456789") == std::string::npos ||
              (s.exponent && body.substr(0, body.find(s.exponent_char)).find_first_of("123456789") ==
                                 std::string::npos);
  std::string out;
  if (write_minus && !zero) out.push_back('-');
  return out + s.prefix + body + s.suffix;
}

// Plain fixed text of d with exactly `decimals` decimals.
std::string FixedText(Decimal d, int decimals, bool thousands) {
  // Exactly `decimals` digits follow the separator, padded by DigitAt. For example, 0.125 to 2
  // decimals rounds to "13" and writes "0.13".
  RoundDecimals(d, decimals);
  std::string int_digits = IntegerDigits(d);
  if (int_digits.empty()) int_digits = "0";
  if (thousands) int_digits = Grouped(int_digits);
  std::string out;
  if (d.negative && !d.IsZero()) out.push_back('-');
  out += int_digits;
  if (decimals > 0) {
    out.push_back(g_decimal_separator);
    for (int i = 0; i < decimals; ++i) out.push_back(d.DigitAt(d.exponent + i));
  }
  return out;
}

std::string GeneralText(Decimal d, int precision, int exp_digits) {
  RoundKeep(d, precision);
  if (d.IsZero()) return "0";
  std::string out;
  if (d.negative) out.push_back('-');
  // The form depends on the decimal exponent. 1e20 (exponent 21, above 15) gives "1E20" and 1.5e-7
  // (exponent -6) gives "1.5E-7", while 0.00001 (exponent -4) stays plain.
  if (d.exponent > precision || d.exponent < -4) {
    // Below 0.00001 or too many integer digits: d.ddd E exp.
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) out += g_decimal_separator + d.digits.substr(1);
    out += "E" + ExponentText(d.exponent - 1, false, exp_digits);
    return out;
  }
  std::string int_digits = IntegerDigits(d);
  out += int_digits.empty() ? "0" : int_digits;
  std::string frac;
  for (int i = std::max(d.exponent, 0); i < static_cast<int>(d.digits.size()); ++i) frac.push_back(d.DigitAt(i));
  // Zeros between the point and the first digit: 0.00012 ("12", exponent -3) gets "00012".
  if (d.exponent < 0) frac.insert(0, static_cast<size_t>(-d.exponent), '0');
  if (!frac.empty()) out += g_decimal_separator + frac;
  return out;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

char DecimalSeparator() { return g_decimal_separator; }
void SetDecimalSeparator(char separator) { g_decimal_separator = separator; }
char ThousandSeparator() { return g_thousand_separator; }
void SetThousandSeparator(char separator) { g_thousand_separator = separator; }

void LoadNumberSeparatorsFromSystemLocale() {
  try {
    // std::locale("") takes the locale named by the environment. A zero decimal point is ignored.
    // A grouping character is taken only when it is non-zero, differs from the decimal point and
    // is not a control character.
    std::locale system("");
    const auto& punct = std::use_facet<std::numpunct<char>>(system);
    char point = punct.decimal_point();
    char group = punct.thousands_sep();
    if (point != 0) g_decimal_separator = point;
    if (group != 0 && group != point && static_cast<unsigned char>(group) >= ' ') g_thousand_separator = group;
  } catch (const std::runtime_error&) {
    // An unknown locale name in the environment: keep "." and ",".
  }
}

std::string FormatFloat(std::string_view pattern, double x) {
  if (!std::isfinite(x)) return NonFinite(x);
  if (pattern.empty()) return FloatToStr(x);
  std::vector<std::string> sections = SplitSections(pattern);
  Decimal d = ToDecimal(x);
  // The section by the sign of the value; an empty section falls back to the first.
  size_t index = 0;
  // Zero takes the third section and a negative non-zero value the second, each only when present
  // and non-empty; -0.0 counts as zero.
  if (d.IsZero() && sections.size() >= 3 && !sections[2].empty()) {
    index = 2;
  } else if (d.negative && !d.IsZero() && sections.size() >= 2 && !sections[1].empty()) {
    index = 1;
  }
  Section s = ParseSection(sections[index]);
  // Only the first section gets an automatic minus. A negative section writes its own sign through
  // literals, so "0;(0)" writes -5 as "(5)".
  bool write_minus = index == 0 && d.negative;
  Decimal magnitude = d;
  magnitude.negative = false;
  if (index == 0 && sections.size() >= 3 && !sections[2].empty()) {
    // A value that rounds to zero in the first section takes the zero section.
    Decimal probe = magnitude;
    // Exponent patterns are not rounded here, so their probe is never zero. In fixed form,
    // "0.0;;'none'" turns 0.04 into "none".
    if (!s.exponent) RoundDecimals(probe, s.frac_placeholders);
    if (probe.IsZero()) return FormatSection(ParseSection(sections[2]), magnitude, false);
  }
  return FormatSection(s, magnitude, write_minus);
}

std::string FloatToStrF(double x, TFloatFormat format, int precision, int digits) {
  if (!std::isfinite(x)) return NonFinite(x);
  precision = std::clamp(precision, 1, 15);
  Decimal d = ToDecimal(x);
  switch (format) {
    case TFloatFormat::ffGeneral:
      return GeneralText(d, precision, std::clamp(digits, 0, 4));
    case TFloatFormat::ffExponent: {
      // For example, 1234.5 with precision 3 and digits 2 rounds to "123" (exponent 4) and writes
      // "1.23E+03"; zero gets exponent 0.
      RoundKeep(d, precision);
      std::string out;
      if (d.negative && !d.IsZero()) out.push_back('-');
      out.push_back(d.DigitAt(0));
      if (precision > 1) {
        out.push_back(g_decimal_separator);
        for (int i = 1; i < precision; ++i) out.push_back(d.DigitAt(i));
      }
      int exp = d.IsZero() ? 0 : d.exponent - 1;
      return out + "E" + ExponentText(exp, true, std::clamp(digits, 0, 4));
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
      // These forms round twice: to `precision` significant digits here, then to `digits` decimals
      // in FixedText. For example, 123.456 with precision 4 and digits 2 becomes 123.5, written
      // "123.50".
      RoundKeep(d, precision);
      // A value such as 1e20 at precision 15 falls back to the general form, with no exponent
      // padding.
      if (d.exponent > precision) return GeneralText(d, precision, 0);
      return FixedText(d, std::clamp(digits, 0, 18), format == TFloatFormat::ffNumber);
    }
  }
  return {};
}

std::string FloatToStr(double x) { return FloatToStrF(x, TFloatFormat::ffGeneral, 15, 0); }

std::string FloatToPlainStr(double x) {
  if (!std::isfinite(x)) return NonFinite(x);
  Decimal d = ToDecimal(x);
  if (d.IsZero()) return "0";
  std::string out;
  if (d.negative) out.push_back('-');
  std::string int_digits = IntegerDigits(d);
  out += int_digits.empty() ? "0" : int_digits;
  std::string frac;
  for (int i = std::max(d.exponent, 0); i < static_cast<int>(d.digits.size()); ++i) frac.push_back(d.DigitAt(i));
  if (d.exponent < 0) frac.insert(0, static_cast<size_t>(-d.exponent), '0');
  if (!frac.empty()) out += g_decimal_separator + frac;
  return out;
}

bool TryStrToFloat(std::string_view text, double& value, char separator) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  // s is rebuilt as std::from_chars reads it. A '+' is dropped, the given separator becomes '.',
  // and the exponent letter becomes 'e'.
  std::string s;
  size_t i = b;
  if (i < e && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') s.push_back('-');
    ++i;
  }
  int mantissa_digits = 0;
  bool point = false;
  for (; i < e; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      s.push_back(c);
      ++mantissa_digits;
    } else if (c == separator && !point) {
      s.push_back('.');
      point = true;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) return false;
  if (i < e && (text[i] == 'E' || text[i] == 'e')) {
    s.push_back('e');
    ++i;
    if (i < e && (text[i] == '+' || text[i] == '-')) s.push_back(text[i++]);
    int exp_digits = 0;
    for (; i < e && text[i] >= '0' && text[i] <= '9'; ++i, ++exp_digits) s.push_back(text[i]);
    if (exp_digits == 0) return false;
  }
  // Leftover text, such as "1,000" with '.' as separator, fails the whole parse.
  if (i != e) return false;
  double result = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), result);
  // Out-of-range results come back as an error code and are rejected. value is written only on
  // success.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(result)) return false;
  value = result;
  return true;
}

bool TryStrToFloat(std::string_view text, double& value) { return TryStrToFloat(text, value, g_decimal_separator); }

double StrToFloat(std::string_view text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return value;
}

}  // namespace platform
