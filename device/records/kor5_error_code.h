#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/core/owning_lock_list.h"

namespace device {

// The module's error log as read from it: 44 bytes, little-endian: a count,
// then five entries of {code word, time in milliseconds}.
struct TErrorLog {
  static constexpr int kSize = 44;
  static constexpr int kMaxEntries = 5;
  std::array<std::uint8_t, kSize> bytes{};

  std::uint32_t Count() const { return Word(0); }
  std::uint32_t CodeWord(int entry) const { return Word(4 + 8 * entry); }
  std::uint32_t Time(int entry) const { return Word(8 + 8 * entry); }

 private:
  std::uint32_t Word(int offset) const {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  }
};

// One entry of a module's error log.
class TKor5ErrorCode {
 public:
  TKor5ErrorCode(std::uint32_t code_word, std::uint32_t time) : code_word_(code_word), time_(time) {}

  // Bits 0 to 26 of the code word.
  std::uint32_t GetCode() const { return code_word_ & 0x07FFFFFFu; }
  std::uint32_t GetTime() const { return time_; }
  std::uint32_t GetCodeWord() const { return code_word_; }
  // "Low", "Medium", "High" or "Fatal", by bits 30 and 31.
  std::string GetSeverity() const;
  // The code's message, or "???" for a code the modules do not document.
  std::string GetMessage() const;

  static std::string MessageFor(std::uint32_t code);

 private:
  std::uint32_t code_word_;
  std::uint32_t time_;
};

// A locked list that owns its error codes.
class TKor5ErrorCodeList : public TOwningLockList<TKor5ErrorCode> {};

}  // namespace device
