// CAN buses in scenario files and in the world: what a file sets up, what it
// refuses, and the world's own checks when buses are built in code.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sim/sim_can_bus.h"
#include "sim/sim_scenario.h"
#include "sim/sim_world.h"

namespace {

using sim::SimCANFaultKind;
using sim::SimCANNodeKind;
using sim::SimScenario;
using sim::SimScenarioError;

// The scenario uses many file features at once: a second module on USB, bus and node faults, hex
// numbers given as strings, a node tied to a module, a live frame given by fields, version and
// setup bytes, and a two-point TPS calibration with a hex value. The text contains comments, and
// FromJsonText has to accept them for this test to pass.
constexpr const char* kScenario = R"({
  // A primary on USB carrying a bus; a secondary on USB and on the bus.
  "modules": [
    {"name": "primary", "product_id": "0x502"},
    {"name": "secondary", "product_id": "0x504", "usb": true}
  ],
  "can_buses": [{
    "name": "engine", "gateways": ["primary"], "stamped": true, "stamp_origin": "0x1000",
    "bundle_payload": 120, "seed": 9,
    "faults": [{"kind": "bundle_flood", "gateway": "primary", "command": "0x30", "value": 5}],
    "nodes": [
      {"class": "0xC2", "address": 1, "module": "secondary", "reply_delay_ms": 3,
       "faults": [{"kind": "miss_probe", "count": 2},
                  {"kind": "wrong_length", "command": "0x102", "frame": 1, "value": 7}]},
      {"name": "ignition", "class": "0xC3", "address": 3, "probe_delay_ms": 4},
      {"name": "o2", "class": "0xD0", "address": 0, "live_period_ms": 50,
       "live": {"lambda": 900, "flags": 3}, "version": "02 01", "setup": [0, 0, 0, 0, 0, 0, 4, 0],
       "tps_calibration": [[100, 0], ["0x384", 1000]]},
      {"name": "dual", "class": "0xD2", "address": 1, "live": "01 02 03 04 05 06"},
      {"name": "display", "class": "0xF6", "address": 2, "present": false}
    ]
  }]
})";

TEST(SimCANScenarioTest, FileSetsUpBusesNodesAndFaults) {
  const SimScenario s = SimScenario::FromJsonText(kScenario);
  ASSERT_EQ(s.can_buses.size(), 1u);
  const sim::SimCANBusConfig& bus = s.can_buses[0];
  EXPECT_EQ(bus.name, "engine");
  EXPECT_EQ(bus.gateways, std::vector<std::string>{"primary"});
  EXPECT_TRUE(bus.stamped);
  EXPECT_EQ(bus.stamp_origin, 0x1000u);
  EXPECT_EQ(bus.bundle_payload, 120);
  ASSERT_EQ(bus.faults.size(), 1u);
  EXPECT_EQ(bus.faults[0].kind, SimCANFaultKind::kBundleFlood);
  EXPECT_EQ(bus.faults[0].command, 0x30);
  EXPECT_EQ(bus.faults[0].value, 5);
  ASSERT_EQ(bus.nodes.size(), 5u);
  EXPECT_EQ(bus.nodes[0].name, "secondary");  // named after its module
  EXPECT_EQ(bus.nodes[0].module_class, 0xC2u);
  ASSERT_EQ(bus.nodes[0].faults.size(), 2u);
  EXPECT_EQ(bus.nodes[0].faults[1].frame, 1);
  EXPECT_EQ(*bus.nodes[2].live, sim::Oxa2LiveFrame(900, 512, 7500, 3));  // unnamed fields keep their defaults
  EXPECT_EQ(bus.nodes[2].version[0], 2);
  EXPECT_EQ(bus.nodes[2].version[1], 1);
  // Version bytes the file does not give stay zero.
  EXPECT_EQ(bus.nodes[2].version[8], 0);
  EXPECT_EQ(bus.nodes[2].setup[6], 4);
  // The two [x, y] pairs become TPSCalibration's four arguments in order; the string "0x384" is
  // read as the number 900.
  EXPECT_EQ(bus.nodes[2].tps_calibration, sim::TPSCalibration(100, 0, 900, 1000));
  EXPECT_EQ(bus.nodes[3].live->size(), 6u);
  EXPECT_FALSE(bus.nodes[4].present);

  // Written out and read again, it is the same scenario.
  const SimScenario again = SimScenario::FromJson(s.ToJson());
  // Comparing the JSON of both passes, rather than the structs, checks that ToJson keeps
  // everything FromJson reads.
  EXPECT_EQ(again.ToJson(), s.ToJson());

  // The world: the ignition node got a module of its own with no interface.
  sim::SimWorld world(s);
  sim::SimCANBus* built = world.FindCANBus("engine");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->Gateways(), std::vector<std::string>{"primary"});
  ASSERT_EQ(built->NodeCount(), 5u);
  // A node tied to a module shares that module, so the bus node points at the world's own module
  // object.
  EXPECT_EQ(built->FindNode("secondary")->Module(), world.Find("secondary"));
  EXPECT_EQ(built->FindNode("o2")->Kind(), SimCANNodeKind::kWideband);
  EXPECT_EQ(built->FindNode("display")->Kind(), SimCANNodeKind::kProbeOnly);
  sim::SimModule* ignition = world.Find("ignition");
  ASSERT_NE(ignition, nullptr);
  // The ignition node names no module, so the world made one for it, with product id 0x505 and no
  // USB device; it is reachable only over the bus.
  EXPECT_EQ(ignition->ProductId(), 0x505);
  EXPECT_EQ(ignition->Device(), nullptr);
  EXPECT_EQ(ignition->State(), sim::SimModuleState::kApplication);
  EXPECT_EQ(world.Transport()->Enumerate().size(), 2u);  // primary and secondary only
}

TEST(SimCANScenarioTest, FileRefusesWhatItCannotMean) {
  // with_bus wraps one or more bus objects in a scenario whose modules default to a single
  // "primary", so each case below departs from a small file in one place.
  const auto with_bus = [](const std::string& bus, const std::string& modules = R"([{"name": "primary"}])") {
    return R"({"modules": )" + modules + R"(, "can_buses": [)" + bus + "]}";
  };
  // Each text must be refused: it has, for example, a bus key the format lacks, a gateway that is
  // no module or that is module 0x506, one gateway for two buses, repeated names, a small bundle
  // payload, faults missing fields or unknown, a node without class, a class or address out of
  // range, a node named like a module, bus faults on a node, live data of the wrong size or shape,
  // a one-point calibration, a negative period, or a non-boolean usb flag.
  const std::string cases[] = {
      with_bus(R"({"gateways": ["primary"], "speed": 500})"),
      with_bus(R"({"gateways": ["nobody"]})"),
      with_bus(R"({"gateways": ["quen"]})", R"([{"name": "quen", "product_id": "0x506"}])"),
      with_bus(R"({"name": "a", "gateways": ["primary"]}, {"name": "b", "gateways": ["primary"]})"),
      with_bus(R"({"name": "a"}, {"name": "a"})"),
      with_bus(R"({"bundle_payload": 12})"),
      with_bus(R"({"faults": [{"kind": "miss_probe"}]})"),
      with_bus(R"({"faults": [{"kind": "flood"}]})"),
      with_bus(R"({"nodes": [{"address": 1}]})"),
      with_bus(R"({"nodes": [{"class": "0x200"}]})"),
      with_bus(R"({"nodes": [{"class": "0xC2", "address": 16}]})"),
      with_bus(R"({"nodes": [{"class": "0xC2", "module": "nobody"}]})"),
      with_bus(R"({"nodes": [{"name": "primary", "class": "0xC2"}]})"),
      with_bus(R"({"nodes": [{"name": "x", "class": "0xC2"}, {"name": "x", "class": "0xC3", "address": 3}]})"),
      with_bus(R"({"nodes": [{"class": "0xD0", "faults": [{"kind": "truncated_bundle"}]}]})"),
      with_bus(R"({"nodes": [{"class": "0xD0", "faults": [{"kind": "no_ack", "gateway": "primary"}]}]})"),
      with_bus(R"({"nodes": [{"class": "0xD0", "live": "01 02 03 04 05 06 07 08 09"}]})"),
      with_bus(R"({"nodes": [{"class": "0xD2", "live": {"lambda": 900}}]})"),
      with_bus(R"({"nodes": [{"class": "0xD0", "tps_calibration": [[100, 0]]}]})"),
      with_bus(R"({"nodes": [{"class": "0xD0", "live_period_ms": -1}]})"),
      R"({"modules": [{"name": "primary", "usb": "no"}]})",
  };
  // SCOPED_TRACE prints the text with any failure, since the cases have no names.
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Only SimScenarioError counts; any other exception type fails the case.
    EXPECT_THROW(SimScenario::FromJsonText(text), SimScenarioError);
  }
}

TEST(SimCANScenarioTest, WorldChecksBusesBuiltInCode) {
  sim::SimWorld world;
  sim::SimModuleConfig primary;
  primary.name = "primary";
  world.AddModule(primary);
  sim::SimModuleConfig quen;
  quen.name = "quen";
  quen.product_id = 0x506;
  world.AddModule(quen);

  sim::SimCANBusConfig bus;
  bus.name = "can";
  bus.gateways = {"primary"};
  sim::SimCANNodeConfig secondary;
  secondary.name = "secondary";
  bus.nodes.push_back(secondary);
  // The node names no module and no module of its name exists yet, so the world adds a module
  // named after it.
  sim::SimCANBus& built = world.AddCANBus(bus);
  EXPECT_EQ(world.Find("secondary")->ProductId(), 0x504);

  // other starts as a copy of the bus already added, so each step below changes one thing, and the
  // comment after each throw names the thing that is still refused.
  sim::SimCANBusConfig other = bus;
  EXPECT_THROW(world.AddCANBus(other), std::invalid_argument);  // the name
  other.name = "other";
  other.nodes.clear();
  EXPECT_THROW(world.AddCANBus(other), std::invalid_argument);  // primary carries "can" already
  other.gateways = {"quen"};
  EXPECT_THROW(world.AddCANBus(other), std::invalid_argument);
  // An empty gateway list removes the gateway objection, so only the node is left to check.
  other.gateways = {};
  other.nodes = {secondary};
  EXPECT_THROW(world.AddCANBus(other), std::invalid_argument);  // a module of that name exists
  other.nodes[0].module = "secondary";                          // shared: allowed
  EXPECT_NO_THROW(world.AddCANBus(other));
  EXPECT_EQ(world.CANBusCount(), 2u);

  // A module that leaves the world leaves its buses: the nodes that shared
  // its state keep no pointer to it.
  ASSERT_TRUE(world.RemoveModule("secondary"));
  // The reference returned by AddCANBus stays usable after the removals; only the node's module
  // pointer and the gateway list change.
  EXPECT_EQ(built.FindNode("secondary")->Module(), nullptr);
  ASSERT_TRUE(world.RemoveModule("primary"));
  EXPECT_TRUE(built.Gateways().empty());
}

}  // namespace
