#pragma once

#include "tests/tools/test_wait.h"

// How long a widget test waits for an event it needs: a signal, a state, a
// value on screen, a reply in the simulator's log. The wait returns as soon
// as the event is there, so the deadline costs nothing when things go right;
// it is set for a machine loaded with several busy processes per core
// running sanitizer builds, where a pass or a poll can lag by seconds.
//
// A wait that checks that something does NOT happen stays short and fixed:
// it costs its full time on every run.
namespace test_wait {

inline constexpr int kEventWaitMs = test_tools::kExpectedWithinMs;

}  // namespace test_wait
