#pragma once

// The module drivers: the operation interface, the part shared by both
// links, and the drivers of modules attached by USB.

#include "device/base_driver.h"     // IWYU pragma: export
#include "device/kor5.h"            // IWYU pragma: export
#include "device/kor5_base.h"       // IWYU pragma: export
#include "device/kor5_records.h"    // IWYU pragma: export
#include "device/kor5_usb.h"        // IWYU pragma: export
#include "device/kor5_usb_base.h"   // IWYU pragma: export
#include "device/quen_usb.h"        // IWYU pragma: export
