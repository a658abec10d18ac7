#include "device/records/kor5_error_code.h"

#include <gtest/gtest.h>

namespace {

using device::TKor5ErrorCode;

TEST(Kor5ErrorCodeTest, CodeSeverityAndMessage) {
  struct Case {
    std::uint32_t word;
    std::uint32_t code;
    const char* severity;
    const char* message;
  };
  const Case cases[] = {
      {3, 3, "Low", "System Configuration - Invalid Address"},
      {(1u << 30) | 125, 125, "Medium", "Wideband Configuration - Invalid Number Of Modules"},
      {(2u << 30) | 75, 75, "High", "Auto Tune Configuration - Invalid Required  Engine Temp"},
      {(3u << 30) | 2303, 2303, "Fatal", "VR Module - Signal Unsync'd"},
      {3150, 3150, "Low", "Mutiple Map Switch Configuration - Invalid Address"},
      {0, 0, "Low", "???"},
      {175, 175, "Low", "???"},
      // Bits 27 to 29 are not part of the code.
      {(7u << 27) | 1, 1, "Low", "Read Only Flash - Invalid Table"},
  };
  for (const Case& c : cases) {
    // The second argument is the time, returned unchanged by GetTime.
    TKor5ErrorCode code(c.word, 20);
    EXPECT_EQ(code.GetCode(), c.code) << c.word;
    EXPECT_EQ(code.GetSeverity(), c.severity) << c.word;
    EXPECT_EQ(code.GetMessage(), c.message) << c.word;
    EXPECT_EQ(code.GetTime(), 20u);
  }
}

TEST(Kor5ErrorCodeTest, LogRecordDecodesLittleEndian) {
  device::TErrorLog log;
  log.bytes[0] = 2;
  // Entry i has its code word at 4 + 8i and its time at 8 + 8i, so entry 1 has its code at 12 and
  // its time at 16.
  log.bytes[4] = 0x7D;  // entry 0 code word 0x4000007D
  log.bytes[7] = 0x40;
  log.bytes[8] = 0xDC;  // entry 0 time 1500
  log.bytes[9] = 0x05;
  log.bytes[12] = 3;
  log.bytes[16] = 20;
  EXPECT_EQ(log.Count(), 2u);
  EXPECT_EQ(log.CodeWord(0), 0x4000007Du);
  EXPECT_EQ(log.Time(0), 1500u);
  EXPECT_EQ(log.CodeWord(1), 3u);
  EXPECT_EQ(log.Time(1), 20u);
}

}  // namespace
