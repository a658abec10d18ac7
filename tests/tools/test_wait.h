#pragma once

namespace test_tools {

// How long a test waits for something it expects to happen: long enough for
// a machine loaded far beyond its cores, with the sanitizers on. A wait that
// is met returns at once, so it costs nothing while things go right. Waits
// that check something does not happen keep their own short times.
inline constexpr int kExpectedWithinMs = 30000;

}  // namespace test_tools
