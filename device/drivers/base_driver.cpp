/*
 * Out-of-line destructor, and the -1 default answers of Open and Close.
 */
#include "device/drivers/base_driver.h"

namespace device {

TBaseDriver::~TBaseDriver() = default;

std::int32_t TBaseDriver::Open() { return kDriverFailed; }

std::int32_t TBaseDriver::Close() { return kDriverFailed; }

}  // namespace device
