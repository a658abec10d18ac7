#pragma once

namespace map {
class TKorNetworkDevice;
}

namespace dialogs {

// Whether the slot's module holds the launch control (speed limiter)
// record: its driver reads it with result 0. False without a slot or a
// driver. The record read is dropped.
bool HasLaunchControl(const map::TKorNetworkDevice* slot);
bool HasSpeedLimiter(const map::TKorNetworkDevice* slot);

}  // namespace dialogs
