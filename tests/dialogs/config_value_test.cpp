// Conversions between stored record integers and the texts of the
// configuration dialogs.

#include "dialogs/config_value.h"

#include <gtest/gtest.h>

#include "platform/number_text.h"

namespace dialogs {
namespace {

using W = TFieldWidth;

// Each test starts and ends with '.' as the program-wide decimal separator, since some tests
// switch it to ','.
class ConfigValueTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetDecimalSeparator('.'); }
  void TearDown() override { platform::SetDecimalSeparator('.'); }
};

TEST_F(ConfigValueTest, StoredValuesShowInTheFieldsPattern) {
  const struct {
    std::int64_t stored;
    int scale, pattern;
    const char* text;
  } cases[] = {
      {512, 3, 3, "0.512"},      {4480, 3, 3, "4.480"},   {65535, 3, 3, "65.535"},  {0, 3, 3, "0.000"},
      {-25, 1, 1, "-2.5"},       {-5, 2, 2, "-0.05"},     {1234, 2, 2, "12.34"},    {7, 0, 0, "7"},
      {-128, 0, 0, "-128"},      {4294967295, 3, 3, "4294967.295"},
      {-2147483648LL, 2, 2, "-21474836.48"},
      // A pattern with fewer decimals than the scale rounds half away from zero.
      {1250, 3, 2, "1.25"},      {1255, 3, 2, "1.26"},    {-1255, 3, 2, "-1.26"},   {1254, 3, 2, "1.25"},
      {25, 1, 0, "3"},           {-25, 1, 0, "-3"},       {-4, 1, 0, "0"},          {4, 0, 2, "4.00"},
      {45, 1, 3, "4.500"},
  };
  for (const auto& c : cases) {
    // The arguments are the stored integer, its scale (decimals in storage), the decimals shown
    // and the separator. For example, 1255 at scale 3 shown with 2 decimals is 1.255, which rounds
    // half away from zero to "1.26".
    EXPECT_EQ(StoredToText(c.stored, c.scale, c.pattern, '.'), c.text) << c.stored << " " << c.scale << c.pattern;
  }
  EXPECT_EQ(StoredToText(-25, 1, 1, ','), "-2,5");
  platform::SetDecimalSeparator(',');
  // Without a separator argument the program-wide one is used, so 4350 at three decimals shows as
  // "4,350".
  EXPECT_EQ(StoredToText(4350, TFieldFormat{W::kU16, 3}), "4,350");
}

TEST_F(ConfigValueTest, TypedTextIsScaledAsADecimalAndCutTowardZero) {
  const struct {
    const char* text;
    TFieldFormat format;
    std::int64_t stored;
  } cases[] = {
      {"4.35", {W::kU16, 3}, 4350},     {"4.3506", {W::kU16, 3}, 4350}, {"-2.57", {W::kS16, 1}, -25},
      {"1.001", {W::kU16, 3}, 1001},    {"0.45", {W::kU16, 3}, 450},    {"4.5", {W::kU16, 3}, 4500},
      {"65.535", {W::kU16, 3}, 65535},  {" 12 ", {W::kU8, 0}, 12},      {"+3.9", {W::kU8, 0}, 3},
      {"-0.0004", {W::kU16, 3}, 0},     {".5", {W::kU8, 1}, 5},         {"5.", {W::kU8, 1}, 50},
      {"1e2", {W::kU16, 0}, 100},       {"2.5E-1", {W::kU16, 3}, 250},  {"000007.1", {W::kS8, 1}, 71},
      {"-128", {W::kS8, 0}, -128},      {"127.99", {W::kS8, 0}, 127},   {"-32768", {W::kS16, 0}, -32768},
      {"4294967.295", {W::kU32, 3}, 4294967295LL},
      {"-21474836.48", {W::kS32, 2}, -2147483648LL},
      {"1e-400", {W::kU16, 3}, 0},      {"0e999", {W::kU16, 3}, 0},     {"-0", {W::kU8, 0}, 0},
  };
  for (const auto& c : cases) {
    // The output starts at a value no case expects, so a conversion that reports success without
    // writing would fail.
    std::int64_t stored = 999999;
    EXPECT_EQ(TextToStored(c.text, c.format, stored, '.'), TTextConversion::kOk) << c.text;
    // For example, "-2.57" at one decimal is -25.7, cut toward zero to -25. "2.5E-1" at three
    // decimals is 0.25, which gives 250.
    EXPECT_EQ(stored, c.stored) << c.text;
  }
}

TEST_F(ConfigValueTest, ValuesOutsideTheFieldAndNonNumbersAreRefused) {
  const struct {
    const char* text;
    TFieldFormat format;
    TTextConversion result;
  } cases[] = {
      {"-0.45", {W::kU16, 3}, TTextConversion::kOutOfRange},
      {"70", {W::kU16, 3}, TTextConversion::kOutOfRange},
      {"65.536", {W::kU16, 3}, TTextConversion::kOutOfRange},
      {"256", {W::kU8, 0}, TTextConversion::kOutOfRange},
      {"-129", {W::kS8, 0}, TTextConversion::kOutOfRange},
      {"128", {W::kS8, 0}, TTextConversion::kOutOfRange},
      {"4294967.296", {W::kU32, 3}, TTextConversion::kOutOfRange},
      {"-21474836.49", {W::kS32, 2}, TTextConversion::kOutOfRange},
      {"99999999999999999999999", {W::kU32, 0}, TTextConversion::kOutOfRange},
      {"1e999999999", {W::kU16, 0}, TTextConversion::kOutOfRange},
      {"", {W::kU16, 3}, TTextConversion::kNotANumber},
      {"  ", {W::kU16, 3}, TTextConversion::kNotANumber},
      {"abc", {W::kU16, 3}, TTextConversion::kNotANumber},
      {"1.2.3", {W::kU16, 3}, TTextConversion::kNotANumber},
      {"1,5", {W::kU16, 3}, TTextConversion::kNotANumber},
      {"-", {W::kS16, 1}, TTextConversion::kNotANumber},
      {".", {W::kS16, 1}, TTextConversion::kNotANumber},
      {"1e", {W::kU16, 0}, TTextConversion::kNotANumber},
      {"0x10", {W::kU16, 0}, TTextConversion::kNotANumber},
  };
  for (const auto& c : cases) {
    // The output is preset, and it must still hold 77 after a refusal: a refused conversion leaves
    // the output unwritten.
    std::int64_t stored = 77;
    EXPECT_EQ(TextToStored(c.text, c.format, stored, '.'), c.result) << c.text;
    EXPECT_EQ(stored, 77) << c.text;
  }
  // The program-wide separator decides what a number is.
  platform::SetDecimalSeparator(',');
  std::int64_t stored = 0;
  EXPECT_EQ(TextToStored("1,5", {W::kU16, 3}, stored), TTextConversion::kOk);
  EXPECT_EQ(stored, 1500);
  EXPECT_EQ(TextToStored("1.5", {W::kU16, 3}, stored), TTextConversion::kNotANumber);
}

TEST_F(ConfigValueTest, EveryStoredValueSurvivesBeingShownAndReadBack) {
  // Covers every 16-bit value at zero to three decimals, all 65536 values per width and decimal
  // count, showing each one and reading it back.
  for (const W width : {W::kU16, W::kS16}) {
    for (int decimals = 0; decimals <= 3; ++decimals) {
      const TFieldFormat format{width, decimals};
      for (std::int64_t v = FieldLowest(width); v <= FieldHighest(width); ++v) {
        std::int64_t back = -1;
        const std::string text = StoredToText(v, format);
        ASSERT_EQ(TextToStored(text, format, back), TTextConversion::kOk) << text;
        ASSERT_EQ(back, v) << text;
      }
    }
  }
  // The 8- and 32-bit widths check only both ends and the values around zero, at three decimals.
  for (const W width : {W::kU8, W::kS8, W::kU32, W::kS32}) {
    const TFieldFormat format{width, 3};
    for (const std::int64_t v : {FieldLowest(width), FieldLowest(width) + 1, std::int64_t{0}, std::int64_t{1},
                                 FieldHighest(width) - 1, FieldHighest(width)}) {
      std::int64_t back = -1;
      ASSERT_EQ(TextToStored(StoredToText(v, format), format, back), TTextConversion::kOk) << v;
      EXPECT_EQ(back, v);
    }
  }
}

TEST_F(ConfigValueTest, LiveValuesConvertByTheirDecimalDigits) {
  const TFieldFormat millivolts{W::kU16, 3};
  std::int64_t stored = 0;
  // 1001 x 0.001 is a hair below 1.001 in binary.
  EXPECT_EQ(ValueToStored(1001 * 0.001, millivolts, stored), TTextConversion::kOk);
  EXPECT_EQ(stored, 1001);
  EXPECT_EQ(ValueToStored(2.5, millivolts, stored), TTextConversion::kOk);
  EXPECT_EQ(stored, 2500);
  EXPECT_EQ(ValueToStored(2.49999, millivolts, stored), TTextConversion::kOk);
  // Values are cut toward zero, not rounded: 2.49999 gives 2499.
  EXPECT_EQ(stored, 2499);
  EXPECT_EQ(ValueToStored(1e-7, millivolts, stored), TTextConversion::kOk);
  EXPECT_EQ(stored, 0);
  // A negative value is out of range for an unsigned field. 1e20 is out of range too, and NaN is
  // refused as not a number.
  EXPECT_EQ(ValueToStored(-1.0, millivolts, stored), TTextConversion::kOutOfRange);
  EXPECT_EQ(ValueToStored(1e20, millivolts, stored), TTextConversion::kOutOfRange);
  EXPECT_EQ(ValueToStored(std::numeric_limits<double>::quiet_NaN(), millivolts, stored),
            TTextConversion::kNotANumber);

  EXPECT_EQ(ValueToText(2.5, 3), "2.500");
  // Text output rounds half away from zero, unlike the cut that ValueToStored applies.
  EXPECT_EQ(ValueToText(0.0005, 3), "0.001");  // halves away from zero
  EXPECT_EQ(ValueToText(-0.0005, 3), "-0.001");
  EXPECT_EQ(ValueToText(0.125, 2), "0.13");
  EXPECT_EQ(ValueToText(2.5, 0), "3");
}

TEST_F(ConfigValueTest, RefusalTextsNameTheLabelAndTheLimitsInThePattern) {
  EXPECT_EQ(RefusalText(TTextConversion::kOutOfRange, "Minimum Voltage", {W::kU16, 3}),
            "Minimum Voltage must be between 0.000 and 65.535.");
  // A signed 8-bit field at one decimal spans -128 to 127 stored, which shows as -12.8 to 12.7.
  EXPECT_EQ(RefusalText(TTextConversion::kOutOfRange, "Offset", {W::kS8, 1}), "Offset must be between -12.8 and 12.7.");
  EXPECT_EQ(RefusalText(TTextConversion::kNotANumber, "Maximum Voltage", {W::kU16, 3}),
            "Maximum Voltage is not a number.");
  // A successful conversion has no refusal text.
  EXPECT_EQ(RefusalText(TTextConversion::kOk, "x", {W::kU16, 3}), "");
}

}  // namespace
}  // namespace dialogs
