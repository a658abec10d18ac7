/*
 * Decides whether one connected module fits a filter by running four tests in a fixed order:
 * device type, serial numbers, model numbers, map types. The first test that fails becomes the
 * stored result. Only the last three talk to the module, through its TKor5 driver. Each of those
 * returns at once when its list is empty, so an empty filter costs no device reads.
 */
#include "update/kor_file_filter_compare.h"

#include <algorithm>
#include <string>
#include <vector>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "device/records/kor5_records.h"

namespace update {

namespace {

// Folds ASCII only: 'a' becomes 'A', while other bytes, those above 127 included, stay as they
// are.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The characters of a module text, cut at the first zero byte.
std::string_view CutAtZero(const std::uint8_t* text, std::size_t count) {
  std::size_t length = 0;
  while (length < count && text[length] != 0) ++length;
  return {reinterpret_cast<const char*>(text), length};
}

bool AnyEqual(const std::vector<std::string>& entries, std::string_view text) {
  for (const std::string& entry : entries) {
    if (CompareText(entry, text) == 0) return true;
  }
  return false;
}

bool HasDriver(device::TDeviceKind kind) {
  using K = device::TDeviceKind;
  return kind == K::kPrimaryFuel || kind == K::kSecondaryFuel || kind == K::kIgnition || kind == K::kQuen ||
         kind == K::kSarp;
}

}  // namespace

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(Fold(a[i]));
    const auto y = static_cast<unsigned char>(Fold(b[i]));
    // Bytes compare unsigned after folding. Example: "abc" and "ABD" differ at index 2, giving -1.
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // With equal prefixes the shorter text sorts first, so "AB" against "ABC" gives -1.
  return a.size() < b.size() ? -1 : 1;
}

bool TKorFileFilterCompare::Compare(const device::TDevManager& manager, const TKorFileFilter& filter,
                                    const device::TDeviceID& identity) {
  device::TKor5* driver = nullptr;
  // Only five kinds are asked for a driver. kOxa2 has a mask bit but gets kNoDevice here, as does
  // a driver that is not a TKor5.
  if (HasDriver(identity.Kind())) driver = dynamic_cast<device::TKor5*>(manager.GetDriver(identity));
  if (driver == nullptr) {
    result_ = TKorFilterResult::kNoDevice;
  } else if (!CompareDeviceType(filter, identity)) {
    result_ = TKorFilterResult::kDeviceType;
  } else if (!CompareSerialNumbers(filter, *driver)) {
    result_ = TKorFilterResult::kSerialNumber;
  } else if (!CompareModelNumbers(filter, *driver)) {
    result_ = TKorFilterResult::kModelNumber;
  } else if (!CompareMapTypes(filter, *driver)) {
    result_ = TKorFilterResult::kMapType;
  } else {
    result_ = TKorFilterResult::kMatch;
  }
  return result_ == TKorFilterResult::kMatch;
}

bool TKorFileFilterCompare::CompareDeviceType(const TKorFileFilter& filter, const device::TDeviceID& identity) {
  // An inactive filter passes every kind.
  return filter.active == 0 || filter.HasDeviceType(identity.Kind());
}

bool TKorFileFilterCompare::CompareSerialNumbers(const TKorFileFilter& filter, device::TKor5& driver) {
  if (filter.SerialNumbers().empty()) return true;
  device::TSerialNumber serial;
  // A nonzero return from the read counts as a mismatch.
  if (driver.ReadSerialNumber(serial.Data()) != 0) return false;
  return AnyEqual(filter.SerialNumbers(), CutAtZero(serial.Data(), serial.bytes.size()));
}

bool TKorFileFilterCompare::CompareModelNumbers(const TKorFileFilter& filter, device::TKor5& driver) {
  if (filter.ModelNumbers().empty()) return true;
  device::TModelNumber model;
  if (driver.ReadModelNumber(model.Data()) != 0) return false;
  // The model text is the 16 bytes from offset 4 of the model block, cut at the first zero.
  return AnyEqual(filter.ModelNumbers(), CutAtZero(model.Data() + 4, 16));
}

bool TKorFileFilterCompare::CompareMapTypes(const TKorFileFilter& filter, device::TKor5& driver) {
  if (filter.MapTypes().Count() == 0) return true;
  device::TModelNumber model;
  if (driver.ReadModelNumber(model.Data()) != 0) return false;
  return filter.MapTypes().Contains(model.MapType());
}

}  // namespace update
