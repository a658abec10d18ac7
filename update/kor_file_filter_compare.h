#pragma once

#include <cstdint>
#include <string_view>

#include "device/discovery/device_id.h"
#include "update/kor_file_filter.h"

namespace device {
class TDevManager;
class TKor5;
}  // namespace device

namespace update {

// The result of a comparison.
enum class TKorFilterResult : std::uint8_t {
  kMatch = 0,
  kNoDevice = 1,       // kind not 1, 2, 3, 6 or 7, or no driver for the module
  kDeviceType = 2,     // kind not in the active filter's device types
  kSerialNumber = 3,   // no serial number equal, or the serial number read failed
  kModelNumber = 4,    // no model number equal, or the model number read failed
  kMapType = 5,        // no map type equal, or the model number read failed
};

// Texts compared as the class library's CompareText does: case folded for
// A to Z only, never by locale. 0 when equal.
int CompareText(std::string_view a, std::string_view b);

// Tests one connected module against a filter, asking it through its driver
// for its serial number (at most once) and its model number block (at most
// twice), and only for the lists that are not empty. One object per test;
// runs on the main thread.
class TKorFileFilterCompare {
 public:
  // True when the module matches; the code is kept in Result().
  bool Compare(const device::TDevManager& manager, const TKorFileFilter& filter, const device::TDeviceID& identity);

  TKorFilterResult Result() const { return result_; }

  // The four tests, each true on a match.
  static bool CompareDeviceType(const TKorFileFilter& filter, const device::TDeviceID& identity);
  static bool CompareSerialNumbers(const TKorFileFilter& filter, device::TKor5& driver);
  static bool CompareModelNumbers(const TKorFileFilter& filter, device::TKor5& driver);
  static bool CompareMapTypes(const TKorFileFilter& filter, device::TKor5& driver);

 private:
  TKorFilterResult result_ = TKorFilterResult::kMatch;
};

}  // namespace update
