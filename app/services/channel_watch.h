#pragma once

namespace app {

// The channel watch: publishes the primary module's live status to the main
// window's timers. Its work comes with its own unit; until then the main
// window creates it in its place.
class TChannelWatch {
 public:
  TChannelWatch() = default;
};

}  // namespace app
