#pragma once

// The module drivers: the operation interface, the part shared by both
// links, the drivers of modules attached by USB, the drivers of fuel and
// ignition modules reached over the CAN bus (TKor5CAN and its two module
// classes, beside TKor5USBBase), and the wideband module drivers, which
// derive from TBaseDriver with operations of their own.

#include "device/drivers/base_driver.h"        // IWYU pragma: export
#include "device/drivers/dual_oxa2.h"          // IWYU pragma: export
#include "device/drivers/kor5.h"               // IWYU pragma: export
#include "device/drivers/kor5_base.h"          // IWYU pragma: export
#include "device/drivers/kor5_can.h"           // IWYU pragma: export
#include "device/drivers/kor5_can_2nd_fuel.h"  // IWYU pragma: export
#include "device/drivers/kor5_can_ignition.h"  // IWYU pragma: export
#include "device/records/kor5_config_records.h"  // IWYU pragma: export
#include "device/records/kor5_records.h"       // IWYU pragma: export
#include "device/drivers/kor5_usb.h"           // IWYU pragma: export
#include "device/drivers/kor5_usb_base.h"      // IWYU pragma: export
#include "device/drivers/oxa2.h"               // IWYU pragma: export
#include "device/drivers/quen_usb.h"           // IWYU pragma: export
