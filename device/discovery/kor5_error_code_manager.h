#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <utility>

#include "device/drivers/base_driver.h"
#include "device/discovery/device_id.h"
#include "device/records/kor5_error_code.h"

namespace device {

// Finds the driver of the module an identity names (the device manager's
// GetDriver); null when the module has none or the identity is absent.
using TDriverLookup = std::function<TBaseDriver*(const TDeviceID* identity)>;

// Reads one module's error log into a list of error codes, for the device
// error dialog. Used on the main thread.
class TKor5ErrorCodeManager {
 public:
  // The identity is not owned; the caller keeps it alive as long as the
  // manager.
  TKor5ErrorCodeManager(TDriverLookup lookup, const TDeviceID* identity)
      : lookup_(std::move(lookup)), identity_(identity) {}

  // With the device manager (not owned; it outlives the manager): any class
  // with GetDriver taking the identity by reference or by pointer.
  template <class Manager>
    requires requires(const Manager& m, const TDeviceID& id) {
      { m.GetDriver(id) } -> std::convertible_to<TBaseDriver*>;
    } || requires(const Manager& m, const TDeviceID* id) {
      { m.GetDriver(id) } -> std::convertible_to<TBaseDriver*>;
    }
  TKor5ErrorCodeManager(const Manager* manager, const TDeviceID* identity)
      : TKor5ErrorCodeManager(
            [manager](const TDeviceID* id) -> TBaseDriver* {
              if (manager == nullptr || id == nullptr) return nullptr;
              if constexpr (requires { manager->GetDriver(*id); }) {
                return manager->GetDriver(*id);
              } else {
                return manager->GetDriver(id);
              }
            },
            identity) {}

  TKor5ErrorCodeManager(const TKor5ErrorCodeManager&) = delete;
  TKor5ErrorCodeManager& operator=(const TKor5ErrorCodeManager&) = delete;

  // Empties the list, then reads the log: -1 when the identity names no
  // module with a driver of the module family, else the driver's result;
  // on 0 the list holds the logged entries (at most five) from the last to
  // the first.
  std::int32_t Refresh();

  // Callers read the list directly, taking its lock around a walk.
  TKor5ErrorCodeList& ErrorList() { return list_; }
  const TKor5ErrorCodeList& ErrorList() const { return list_; }
  const TDeviceID* Identity() const { return identity_; }

 private:
  TDriverLookup lookup_;
  const TDeviceID* identity_;
  TKor5ErrorCodeList list_;
};

}  // namespace device
