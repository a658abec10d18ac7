#pragma once

// The module drivers: the operation interface, the part shared by both
// links, and the drivers of modules attached by USB. The drivers of modules
// reached over the CAN bus (TKor5CAN and its two module classes) derive
// from TKor5Base beside TKor5USBBase and belong in this list too.

#include "device/base_driver.h"     // IWYU pragma: export
#include "device/kor5.h"            // IWYU pragma: export
#include "device/kor5_base.h"       // IWYU pragma: export
#include "device/kor5_records.h"    // IWYU pragma: export
#include "device/kor5_usb.h"        // IWYU pragma: export
#include "device/kor5_usb_base.h"   // IWYU pragma: export
#include "device/quen_usb.h"        // IWYU pragma: export
