/*
 * Tests the platform number text helpers. These cover pattern formatting with FormatFloat, the
 * fixed, number and exponent forms of FloatToStrF, FloatToStr and FloatToPlainStr, parsing with
 * TryStrToFloat and StrToFloat, the Round and Trunc helpers, and TColor values. Decimal and
 * thousand separators are program-wide settings, so a test that changes them sets the defaults
 * back before it ends.
 */
#include "platform/number_text.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/color.h"
#include "platform/rounding.h"

namespace {

using platform::FloatToStr;
using platform::FloatToStrF;
using platform::FormatFloat;
using platform::TFloatFormat;

// One parameterised case: the format pattern, the value, and the exact text expected.
struct PatternCase {
  const char* pattern;
  double value;
  const char* text;
};

class FormatFloatTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FormatFloatTest, WritesThePattern) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(FormatFloat(c.pattern, c.value), c.text) << c.pattern << " of " << c.value;
}

// In these patterns, halves round away from zero, so 2.5 gives "3" and -2.5 gives "-3", unlike
// platform::Round. A negative value that rounds to zero prints without a sign, "E-" writes a sign
// only for negative exponents, and "#" with 0 gives empty text. Quoted text is copied as is, and
// ';' separates the positive, negative and zero sections.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatFloatTest,
    ::testing::Values(PatternCase{"0.0", 3.02, "3.0"}, PatternCase{"0.", 7.6, "8"}, PatternCase{"#0", 0.4, "0"},
                      PatternCase{".000", 0.5, ".500"}, PatternCase{"#,##0", 1234567, "1,234,567"},
                      PatternCase{"0.00E+00", 12345, "1.23E+04"}, PatternCase{"0.00E+00", 0.00012345, "1.23E-04"},
                      PatternCase{"0.00E-00", 12345, "1.23E04"}, PatternCase{"0", 2.5, "3"},
                      PatternCase{"0", -2.5, "-3"}, PatternCase{"0.000", 1.0005, "1.001"},
                      PatternCase{"0.0", -0.04, "0.0"}, PatternCase{"0", -0.4, "0"},
                      PatternCase{"0.00", 0.1 + 0.2, "0.30"}, PatternCase{"0.0", 9.96, "10.0"},
                      PatternCase{"#.##", 5, "5"}, PatternCase{"#", 0, ""}, PatternCase{"000", 7, "007"},
                      PatternCase{"0.0#", 1.5, "1.5"}, PatternCase{"0.0#", 1.257, "1.26"},
                      PatternCase{"0", 123456, "123456"}, PatternCase{"#0.0", -12.25, "-12.3"},
                      PatternCase{"0.0 'V'", 3.25, "3.3 V"}, PatternCase{"0;(0);'zero'", -5, "(5)"},
                      PatternCase{"0;(0);'zero'", 0, "zero"}, PatternCase{"0.000", 1e17, "100000000000000000.000"}));

// Non-finite values ignore the pattern and print as NAN, INF or -INF.
TEST(FormatFloatTest, NonFiniteValues) {
  EXPECT_EQ(FormatFloat("0.0", std::nan("")), "NAN");
  EXPECT_EQ(FormatFloat("0.0", std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FormatFloat("0.0", -std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(FloatToStr(std::nan("")), "NAN");
}

TEST(FormatFloatTest, UsesTheProgramSeparators) {
  platform::SetDecimalSeparator(',');
  platform::SetThousandSeparator('.');
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  EXPECT_EQ(FloatToStr(0.5), "0,5");
  double v = 0;
  EXPECT_TRUE(platform::TryStrToFloat("2,25", v));
  EXPECT_EQ(v, 2.25);
  EXPECT_FALSE(platform::TryStrToFloat("2.25", v));
  // A point whatever the program's separator.
  EXPECT_TRUE(platform::TryStrToFloat("2.5", v, '.'));
  EXPECT_EQ(v, 2.5);
  // Sets back the default separators that the other tests' expected texts use.
  platform::SetDecimalSeparator('.');
  platform::SetThousandSeparator(',');
}

// The fixed form first rounds to the precision as significant digits, then pads to the requested
// decimals: 12345.6789 at 7 digits is 12345.68, padded to three decimals as 12345.680.
TEST(FloatToStrFTest, FixedRoundsToPrecisionThenPads) {
  EXPECT_EQ(FloatToStrF(12345.6789, TFloatFormat::ffFixed, 7, 3), "12345.680");
  EXPECT_EQ(FloatToStrF(2.5, TFloatFormat::ffFixed, 15, 0), "3");
  EXPECT_EQ(FloatToStrF(-0.0001, TFloatFormat::ffFixed, 15, 2), "0.00");
  EXPECT_EQ(FloatToStrF(1234567, TFloatFormat::ffNumber, 15, 1), "1,234,567.0");
  // More integer digits than the precision: the exponent form.
  EXPECT_EQ(FloatToStrF(1234567, TFloatFormat::ffFixed, 3, 2), "1.23E6");
  EXPECT_EQ(FloatToStrF(12345, TFloatFormat::ffExponent, 3, 2), "1.23E+04");
}

// The general form switches to an exponent for 1e20 and 1.5e-7 but not for 0.0001, keeps a
// 15-digit integer whole, and prints 0.1 + 0.2 as 0.3.
TEST(FloatToStrTest, GeneralForm) {
  EXPECT_EQ(FloatToStr(2), "2");
  EXPECT_EQ(FloatToStr(0.5), "0.5");
  EXPECT_EQ(FloatToStr(7.5), "7.5");
  EXPECT_EQ(FloatToStr(0.1 + 0.2), "0.3");
  EXPECT_EQ(FloatToStr(-1.25), "-1.25");
  EXPECT_EQ(FloatToStr(0), "0");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  EXPECT_EQ(FloatToStr(1.5e-7), "1.5E-7");
  EXPECT_EQ(FloatToStr(0.0001), "0.0001");
  EXPECT_EQ(FloatToStr(123456789012345.0), "123456789012345");
}

TEST(FloatToStrTest, PlainFormHasNoExponent) {
  EXPECT_EQ(platform::FloatToPlainStr(1e20), "100000000000000000000");
  EXPECT_EQ(platform::FloatToPlainStr(-1.5e-7), "-0.00000015");
  EXPECT_EQ(platform::FloatToPlainStr(13 * 0.1), "1.3");
  EXPECT_EQ(platform::FloatToPlainStr(-0.0), "0");
  EXPECT_EQ(platform::FloatToPlainStr(std::nan("")), "NAN");
}

// Spaces around the number are accepted. Inf, nan, an overflowing exponent, a comma under the
// default separator, and text after the number all fail, and on failure v is not checked.
TEST(StrToFloatTest, AcceptsNumbersOnly) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {{"1.5", true, 1.5},   {"  -2.25 ", true, -2.25}, {"+3", true, 3},     {"1e3", true, 1000},
                        {"2.5E-1", true, 0.25}, {".5", true, 0.5},       {"5.", true, 5},     {"", false, 0},
                        {"abc", false, 0},      {"1.2.3", false, 0},     {"1,5", false, 0},   {"inf", false, 0},
                        {"nan", false, 0},      {"1e", false, 0},        {"1e999", false, 0}, {"-", false, 0},
                        {"1 2", false, 0}};
  for (const Case& c : cases) {
    double v = -99;
    EXPECT_EQ(platform::TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_THROW(platform::StrToFloat("x"), platform::EConvertError);
  EXPECT_EQ(platform::StrToFloat("4.75"), 4.75);
}

// Round takes halves to the even neighbour, clamps to the 32-bit range, and gives 0 for NaN.
// Trunc, tested below, drops the fraction toward zero with the same clamping.
TEST(RoundingTest, RoundHalvesToEvenAndSaturates) {
  EXPECT_EQ(platform::Round(2.5), 2);
  EXPECT_EQ(platform::Round(3.5), 4);
  EXPECT_EQ(platform::Round(-2.5), -2);
  EXPECT_EQ(platform::Round(-2.6), -3);
  EXPECT_EQ(platform::Round(0.49999999999999994), 0);
  EXPECT_EQ(platform::Round(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(platform::Round(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(platform::Round(std::nan("")), 0);
}

TEST(RoundingTest, TruncTowardZeroAndSaturates) {
  EXPECT_EQ(platform::Trunc(2.9), 2);
  EXPECT_EQ(platform::Trunc(-2.9), -2);
  EXPECT_EQ(platform::Trunc(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(platform::Trunc(-std::numeric_limits<double>::infinity()), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(platform::Trunc(std::nan("")), 0);
  EXPECT_EQ(platform::Trunc(2147483647.9), 2147483647);
}

// TColor keeps red in the low byte, so clRed is 0x0000FF, while ToRGB gives 0x123456 for
// TColor(0x12, 0x34, 0x56). System colours such as clBtnFace carry the top bit.
TEST(ColorTest, ValuesKeepRedInTheLowByte) {
  EXPECT_EQ(platform::clRed.Value(), 0x0000FFu);
  EXPECT_EQ(platform::TColor::FromValue(255), platform::clRed);
  EXPECT_EQ(platform::TColor(0x12, 0x34, 0x56).ToRGB(), 0x123456u);
  EXPECT_EQ(platform::clBtnFace.Value(), 0x8000000Fu);
  EXPECT_TRUE(platform::clBtnFace.IsSystem());
  EXPECT_EQ(platform::ColorToRGB(platform::clTeal), platform::clTeal);
}

}  // namespace
