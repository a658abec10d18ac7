#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/sim_module.h"

namespace sim {

class SimScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A world of simulated modules as a scenario file describes it (JSON):
//
// {
//   "link_timing": false,          // the USB full-speed timing model
//   "wire_log": true,              // keep the transport's wire log
//   "modules": [{
//     "name": "primary", "product_id": "0x502",
//     "start_in_boot_loader": false, "plugged": true, "twin": false,
//     "hardware_identifier": 23, "hardware_version": 3,
//     "boot_loader_version": "0x10200", "base_config_address": "0x5000",
//     "firmware_version": "0x01020304", "reply_delay_ms": 0, "seed": 1,
//     "image": {"build": true, "serial_number": "...", "model_number": "...",
//               "model_word": 1, "map_type": 1, "identity": [1, 2, 3, 4],
//               "num_channels": 2, "num_cylinders": 2, "num_gears": 6,
//               "assoc_cylinders": [0, 1, 0, 0], "channel_types": [1, 1, 0, 0],
//               "wideband_sensors": 1, "positions": ["Base Map"]},
//     "memory": [{"address": "0x6800", "bytes": "44 00 00 00"}],   // or [68, 0, 0, 0],
//     "flash": [{"address": "0x28000", "fill": 255, "length": 16},  // or "text": "..."
//               ...],
//     "channels": {"28": 1200}, "channel_types": {"250": 2},
//     "error_log": {"count": 2, "entries": [{"code": 125, "severity": 1, "time_ms": 1500}]},
//     "strict": true,  // or {"commit_requires_prepare": true, "map_write_bracketed": false,
//                      //     "flash_requires_erase": false}
//     "faults": [{"kind": "no_reply", "code": "0x3", "skip": 0, "count": 1,
//                 "probability": 1.0, "value": 0, "delay_ms": 0}],
//     "boot": {"leave_delay_ms": 20, "boot_loader_appears": true, "boot_appear_delay_ms": 0,
//              "main_leave_delay_ms": 20, "main_returns": true, "main_appear_delay_ms": 0}
//   }]
// }
//
// Numbers may be written as JSON numbers or as strings ("0x502", "1282").
// Every key is optional; a key that is not known is an error, so that a
// misspelt setting does not pass unnoticed. Fault kinds are named as
// FaultKindName gives them.
struct SimScenario {
  bool link_timing = false;
  bool wire_log = true;
  std::vector<SimModuleConfig> modules;

  // A primary fuel module on USB with a complete, consistent image: every
  // configuration record readable and a small valid map.
  static SimScenario Default();

  static SimScenario FromJson(const nlohmann::json& json);
  static SimScenario FromJsonText(std::string_view text);
  static SimScenario FromFile(const std::string& path);
  // What a program runs against: the scenario file named by the environment
  // variable MERROW_SIM_SCENARIO, or the default scenario when it is not
  // set; the wire log is off unless the file turns it on.
  static SimScenario FromEnvironment();

  nlohmann::json ToJson() const;
};

}  // namespace sim
