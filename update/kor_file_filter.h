#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/discovery/device_id.h"

namespace update {

// Bits of a filter's device-type mask, as stored in packages and patches;
// bits 6 and above are ignored.
constexpr std::uint32_t kFilterTypeBits = 6;
// The module kind of mask bit `bit` (0 to 5).
device::TDeviceKind FilterTypeKind(std::uint32_t bit);

// Map types of a filter, in file order, each once. Uniqueness is kept with a
// hash map, so a hostile package with a long list stays cheap.
class TMapTypeList {
 public:
  // The index of the value when present, else the index at which it was appended.
  std::int32_t AddUnique(std::uint32_t value);
  std::int32_t IndexOf(std::uint32_t value) const;
  bool Contains(std::uint32_t value) const { return index_.count(value) != 0; }
  std::int32_t Count() const { return static_cast<std::int32_t>(values_.size()); }
  std::uint32_t Get(std::int32_t index) const;
  const std::vector<std::uint32_t>& Values() const { return values_; }
  void Clear();

 private:
  std::vector<std::uint32_t> values_;
  std::unordered_map<std::uint32_t, std::int32_t> index_;
};

// The device filter of a package or a patch: for which modules its content
// is meant, by kind, serial number, model number and map type. An empty
// list admits any module.
class TKorFileFilter {
 public:
  TKorFileFilter() = default;

  // Empties the device-type set and puts in the kind of each of bits 0 to 5
  // that is set.
  void SetDeviceTypes(std::uint32_t mask);
  // Empties the device types and the three lists; the active flag stays.
  void Clear();

  // 0: the device types are not tested.
  std::uint8_t active = 0;

  bool HasDeviceType(device::TDeviceKind kind) const;
  // The set as a mask of bits 0 to 5.
  std::uint32_t DeviceTypeMask() const { return type_mask_; }

  // Serial and model numbers in file order, duplicates kept.
  std::vector<std::string>& SerialNumbers() { return serial_numbers_; }
  const std::vector<std::string>& SerialNumbers() const { return serial_numbers_; }
  std::vector<std::string>& ModelNumbers() { return model_numbers_; }
  const std::vector<std::string>& ModelNumbers() const { return model_numbers_; }
  TMapTypeList& MapTypes() { return map_types_; }
  const TMapTypeList& MapTypes() const { return map_types_; }

 private:
  std::uint32_t type_mask_ = 0;
  std::vector<std::string> serial_numbers_;
  std::vector<std::string> model_numbers_;
  TMapTypeList map_types_;
};

}  // namespace update
