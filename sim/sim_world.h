#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/sim_hid_transport.h"
#include "sim/sim_can_bus.h"
#include "sim/sim_module.h"
#include "sim/sim_scenario.h"

namespace sim {

// The simulated modules of one test or one program run, behind one
// simulated HID transport. Each module runs on its own thread; destroying
// the world stops them and removes their devices from the transport.
class SimWorld {
 public:
  // An empty world with a transport of its own.
  SimWorld();
  // An empty world on a given transport.
  explicit SimWorld(std::shared_ptr<platform::SimHidTransport> transport);
  // A world with the modules of a scenario, on a transport of its own.
  explicit SimWorld(const SimScenario& scenario);
  ~SimWorld();
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  const std::shared_ptr<platform::SimHidTransport>& Transport() const { return transport_; }
  // Makes the transport the program's HID backend.
  void InstallAsHidBackend() const;

  // Adds the modules and CAN buses of a scenario and applies its settings.
  void Load(const SimScenario& scenario);
  // Module names are unique within a world (std::invalid_argument otherwise).
  SimModule& AddModule(SimModuleConfig config);
  // Removes a module with its devices (first from every CAN bus: it is no
  // longer a gateway, and its nodes fall silent); false when there is none
  // of that name.
  bool RemoveModule(std::string_view name);

  SimModule* Find(std::string_view name) const;
  SimModule& Module(std::size_t index) const;
  std::size_t ModuleCount() const;

  // CAN buses, unique by name. Gateways and the modules of fuel and ignition
  // nodes are modules of this world; such a node without a module gets a
  // module of its own, of the node's name, reached only over CAN.
  // std::invalid_argument for a name used twice, an unknown module, or a
  // gateway that cannot be one or already is one.
  SimCANBus& AddCANBus(const SimCANBusConfig& config);
  SimCANBus* FindCANBus(std::string_view name) const;
  SimCANBus& CANBus(std::size_t index) const;
  std::size_t CANBusCount() const;

  // The link timing model for every module, present and future: one
  // 64-byte report per millisecond in each direction.
  void SetLinkTiming(bool on);
  bool LinkTiming() const;

 private:
  std::shared_ptr<platform::SimHidTransport> transport_;
  SimModule& AddModuleLocked(SimModuleConfig config);
  SimModule* FindLocked(std::string_view name) const;

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<SimModule>> modules_;
  std::vector<std::unique_ptr<SimCANBus>> buses_;  // they go before the modules they use
  bool link_timing_ = false;
};

// The simulator a program runs against when it uses the simulated HID
// backend: the modules of SimScenario::FromEnvironment(), installed as the
// HID backend. Throws SimScenarioError for a scenario file it cannot use.
std::unique_ptr<SimWorld> StartProgramWorld();

// What a program runs against when it uses the simulated HID backend: when
// platform::SimSocketChoice() names a socket, the shared simulator there
// (sim_server) through the socket backend, installed as the HID backend, and
// no world of the program's own (null); else StartProgramWorld().
std::unique_ptr<SimWorld> StartProgramSimulator();

}  // namespace sim
