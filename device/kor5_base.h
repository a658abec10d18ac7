#pragma once

#include <cstdint>

#include "device/kor5.h"

namespace device {

// How much of the read-only flash directory a driver reads.
enum class TROFlashTableRead : std::uint8_t {
  kWhole,       // 20 bytes: the size and four addresses (the main program)
  kFirstThree,  // 16 bytes: the size and the first three addresses (the synchronisation utility)
};

// Options fixed when a driver is made.
struct TKor5Options {
  TROFlashTableRead ro_flash_table = TROFlashTableRead::kWhole;
};

// The part of a module driver that works over either link: the identity
// reads, the directory chain and the configuration records, built on the
// primitive operations ReadHardwareInfo, ReadMemory, WriteMemory, ReadFlash
// and CommitConfig. Holds no state between operations.
class TKor5Base : public TKor5 {
 public:
  static constexpr std::int32_t kROFlashTableSize = 20;
  static constexpr std::int32_t kROFlashTableShortSize = 16;

  explicit TKor5Base(TKor5Options options = {}) : options_(options) {}

  std::int32_t Open() override { return kDriverOk; }
  std::int32_t Close() override { return kDriverOk; }

  const TKor5Options& Options() const { return options_; }
  // Bytes ReadROFlashTable reads (and zero-fills up to): 20, or 16 for a
  // driver made with TROFlashTableRead::kFirstThree.
  std::int32_t ROFlashTableReadSize() const {
    return options_.ro_flash_table == TROFlashTableRead::kFirstThree ? kROFlashTableShortSize : kROFlashTableSize;
  }

 private:
  const TKor5Options options_;
};

}  // namespace device
