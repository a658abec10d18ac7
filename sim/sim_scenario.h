#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/sim_can_bus.h"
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
//   "wire_log": true,              // keep the transport's wire log (and the CAN buses' traffic logs)
//   "modules": [{
//     "name": "primary", "product_id": "0x502",
//     "start_in_boot_loader": false, "plugged": true, "twin": false,
//     "usb": true,                 // false: reached only as a CAN node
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
//     "channel_ramps": {"28": {"from": 800, "to": 7000, "period_ms": 2000}},  // sawtooth
//     "channel_scripts": {"27": [0, 1, 2]},  // one value per request for the channel, the last held
//     // A module that stops answering: "faults": [{"kind": "no_reply", "code": "0x5", "count": -1}]
//     "error_log": {"count": 2, "entries": [{"code": 125, "severity": 1, "time_ms": 1500}]},
//     "strict": true,  // or {"commit_requires_prepare": true, "map_write_bracketed": false,
//                      //     "flash_requires_erase": false}
//     "faults": [{"kind": "no_reply", "code": "0x3", "skip": 0, "count": 1,
//                 "probability": 1.0, "value": 0, "delay_ms": 0}],
//     "boot": {"leave_delay_ms": 20, "boot_loader_appears": true, "boot_appear_delay_ms": 0,
//              "main_leave_delay_ms": 20, "main_returns": true, "main_appear_delay_ms": 0}
//   }],
//   "can_buses": [{
//     "name": "can",
//     "gateways": ["primary"],     // USB modules of product ids 0x502, 0x504, 0x505
//     "stamped": false,            // forward in 0x2103 bundles with time stamps
//     "stamp_origin": 0, "bundle_payload": 56, "seed": 1,
//     "faults": [{"kind": "truncated_bundle", "gateway": "primary", "command": "0x30",
//                 "skip": 0, "count": 1, "probability": 1.0, "value": 1}],   // or "bundle_flood"
//     "nodes": [
//       {"name": "secondary", "class": "0xC2", "address": 1,
//        "module": "secondary",    // a module above; without it the node gets a module of its
//                                  // own, of its name, reached only over CAN
//        "present": true, "reply_delay_ms": 0, "probe_delay_ms": 0, "seed": 1,
//        "faults": [{"kind": "miss_probe", "count": 2},
//                   {"kind": "missing_frame", "command": "0x112"},
//                   {"kind": "wrong_length", "command": "0x102", "frame": 1, "value": 7}]},
//       {"name": "o2", "class": "0xD0", "address": 0, "live_period_ms": 100,
//        "live": {"lambda": 1000, "analog": 512, "rpm_ticks": 7500, "flags": 1},
//              // dual (0xD2): {"lambda1", "lambda2", "flags1", "flags2"}; or bytes
//        "version": "01 03 00 00 00 00 00 00 01 00",   // up to 64 bytes, the rest zero
//        "setup": "00 00 00 00 00 00 02 00",
//        "tps_calibration": [[100, 0], [900, 1000]]},
//       {"name": "display", "class": "0xF6", "address": 2}
//     ]
//   }]
// }
//
// Numbers may be written as JSON numbers or as strings ("0x502", "1282").
// Every key is optional; a key that is not known is an error, so that a
// misspelt setting does not pass unnoticed. Fault kinds are named as
// FaultKindName gives them, CAN fault kinds as CANFaultKindName gives them.
struct SimScenario {
  bool link_timing = false;
  bool wire_log = true;
  std::vector<SimModuleConfig> modules;
  std::vector<SimCANBusConfig> can_buses;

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

// One fault object of a scenario's module ({"kind": "no_reply", "code": ...});
// SimScenarioError, naming `where`, when it cannot be used.
SimFault FaultFromJson(const nlohmann::json& json, const std::string& where = "fault");

}  // namespace sim
