/*
 * Probes whether a slot's module holds the launch control or speed limiter record. It asks the
 * module's driver to read that record into a scratch copy and reports true only when the read
 * returns 0.
 */
#include "dialogs/device_features.h"

#include "device/drivers/kor5.h"
#include "device/records/kor5_config_records.h"
#include "map/network.h"

namespace dialogs {

bool HasLaunchControl(const map::TKorNetworkDevice* slot) {
  device::TKor5* driver = slot != nullptr ? slot->GetDriver() : nullptr;
  if (driver == nullptr) return false;
  device::TLaunchControlConfig scratch;
  return driver->ReadLaunchControlConfig(scratch.Data()) == 0;
}

bool HasSpeedLimiter(const map::TKorNetworkDevice* slot) {
  device::TKor5* driver = slot != nullptr ? slot->GetDriver() : nullptr;
  if (driver == nullptr) return false;
  device::TSpeedLimiterConfig scratch;
  return driver->ReadSpeedLimiterConfig(scratch.Data()) == 0;
}

}  // namespace dialogs
