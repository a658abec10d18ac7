/*
 * Helpers for the driver tests: byte patterns to send, elapsed time in fractional milliseconds,
 * and module configurations that can start in the boot loader.
 */
#include "tests/device/support/driver_test_support.h"

namespace driver_test {

Bytes Pattern(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // Each byte is the seed plus 13 per index, wrapping at 256, so seed 1 gives 1, 14, 27, 40.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
  return b;
}

// The difference is taken as a double duration, so sub-millisecond time is kept rather than
// truncated.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

sim::SimModuleConfig ModuleConfig(std::string name, std::uint16_t product_id, bool in_boot_loader) {
  sim::SimModuleConfig config;
  config.name = std::move(name);
  config.product_id = product_id;
  config.start_in_boot_loader = in_boot_loader;
  return config;
}

}  // namespace driver_test
