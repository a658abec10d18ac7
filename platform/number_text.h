#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The class library's number texts. Texts are strings of 8-bit characters.
//
// One program-wide decimal separator and thousands separator: "." and ","
// until LoadNumberSeparatorsFromSystemLocale() reads the system locale, as the
// programs do at start-up. Read and set on the user-interface thread.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
char ThousandSeparator();
void SetThousandSeparator(char separator);
void LoadNumberSeparatorsFromSystemLocale();

// A number written with a pattern:
//   "0"  digit, always written;     "#"  digit, written only when significant;
//   "."  the first one places the decimal separator, written only when at
//        least one decimal follows it ("0." writes none);
//   ","  anywhere in the integer part: thousands separators;
//   "E+", "E-", "e+", "e-" followed by "0"s: exponent form ("E+" always writes
//        the exponent's sign, "E-" only a minus);
//   '...' or "..." literal text; any other character stands for itself;
//   up to three sections "positive;negative;zero".
// The value is first taken to 15 significant digits, then rounded to the
// pattern's decimals with halves away from zero. A value that rounds to zero
// is written without a minus sign. NaN and the infinities give "NAN", "INF"
// and "-INF". An empty pattern gives FloatToStr.
std::string FormatFloat(std::string_view pattern, double x);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// ffFixed: x is rounded to `precision` significant digits (1 to 15) and
// written with `digits` decimals (0 to 18), padded with zeros; a value with
// more integer digits than `precision` is written in the general form.
// ffNumber: as ffFixed with thousands separators.
// ffExponent: "d.ddd" with `precision` significant digits, "E", the exponent's
// sign and at least `digits` (0 to 4) exponent digits.
// ffGeneral: the shortest text of `precision` significant digits without
// trailing zeros; the exponent form ("1E20", "1.5E-7") when the value has more
// integer digits than `precision` or is below 0.00001.
std::string FloatToStrF(double x, TFloatFormat format, int precision, int digits);

// The general form with at most 15 significant digits and no trailing zeros.
std::string FloatToStr(double x);

// The same digits always in plain decimal notation, never with an exponent
// ("100000000000000000000", "0.000001").
std::string FloatToPlainStr(double x);

// Text to a finite number: optional blanks, an optional sign, digits with at
// most one `separator`, an optional exponent "E"/"e" with optional sign and
// digits, optional blanks. No thousands separators.
bool TryStrToFloat(std::string_view text, double& value, char separator);
// The same with the program-wide decimal separator.
bool TryStrToFloat(std::string_view text, double& value);

// The class library's conversion error.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// TryStrToFloat with the program-wide separator; throws EConvertError.
double StrToFloat(std::string_view text);

}  // namespace platform
