/*
 * Builds a named simulated module configuration for the discovery tests from a name and a product
 * id.
 */
#include "tests/device/support/device_manager_test_support.h"

namespace discovery_test {

sim::SimModuleConfig Module(std::string name, std::uint16_t product_id) {
  sim::SimModuleConfig config;
  config.name = std::move(name);
  config.product_id = product_id;
  return config;
}

}  // namespace discovery_test
