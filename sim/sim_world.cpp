/*
 * SimWorld owns the simulated modules and CAN buses of one run, all sharing one simulated HID
 * transport, under a single mutex. Public methods lock mutex_ and call *Locked helpers, so
 * AddCANBus can look up and create modules while it holds the lock. AddCANBus checks every name,
 * gateway and node before it builds anything, so a throw leaves the world unchanged. The
 * destructor and RemoveModule move owned objects out under the lock and destroy them only after
 * releasing it. The two free functions choose between a world built from the environment's
 * scenario and a socket backend, with no world at all.
 */
#include "sim/sim_world.h"

#include <algorithm>
#include <stdexcept>

#include "platform/sim_socket_backend.h"

namespace sim {

SimWorld::SimWorld() : SimWorld(std::make_shared<platform::SimHidTransport>()) {}

SimWorld::SimWorld(std::shared_ptr<platform::SimHidTransport> transport) : transport_(std::move(transport)) {
  // A null transport is replaced, so transport_ is never null after construction.
  if (!transport_) transport_ = std::make_shared<platform::SimHidTransport>();
}

SimWorld::SimWorld(const SimScenario& scenario) : SimWorld() { Load(scenario); }

SimWorld::~SimWorld() {
  // Buses are cleared before modules because they hold gateway and node modules. Both are
  // destroyed outside the lock, so the threads they stop never contend for mutex_.
  std::vector<std::unique_ptr<SimCANBus>> buses;
  std::vector<std::unique_ptr<SimModule>> modules;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    buses.swap(buses_);
    modules.swap(modules_);
  }
  buses.clear();    // each stops its thread and lets go of its gateways
  modules.clear();  // each stops its thread and removes its devices
}

void SimWorld::InstallAsHidBackend() const { platform::SetHidBackend(transport_); }

void SimWorld::Load(const SimScenario& scenario) {
  transport_->SetWireLogEnabled(scenario.wire_log);
  SetLinkTiming(scenario.link_timing);
  for (const auto& config : scenario.modules) AddModule(config);
  // Buses come after all modules because their gateways and node modules are found by name among
  // this world's modules.
  for (const auto& config : scenario.can_buses) AddCANBus(config).SetTrafficLog(scenario.wire_log);
}

SimModule& SimWorld::AddModule(SimModuleConfig config) {
  std::lock_guard<std::mutex> lock(mutex_);
  return AddModuleLocked(std::move(config));
}

// Caller holds mutex_. A duplicate name throws before the module is made, and each new module
// takes the world's current link timing.
SimModule& SimWorld::AddModuleLocked(SimModuleConfig config) {
  for (const auto& m : modules_) {
    if (m->Name() == config.name) throw std::invalid_argument("a simulated module named " + config.name + " exists");
  }
  auto module = std::make_unique<SimModule>(transport_, std::move(config));
  module->SetLinkTiming(link_timing_);
  modules_.push_back(std::move(module));
  return *modules_.back();
}

bool SimWorld::RemoveModule(std::string_view name) {
  std::unique_ptr<SimModule> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m->Name() == name; });
    if (it == modules_.end()) return false;
    // The module is detached from every bus first, so no bus keeps a gateway or node pointer to
    // it.
    for (const auto& bus : buses_) bus->DetachModule(**it);
    // Held past the lock so the module's destructor, which stops its thread, runs unlocked.
    removed = std::move(*it);
    modules_.erase(it);
  }
  return true;
}

SimModule* SimWorld::Find(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindLocked(name);
}

// Caller holds mutex_. The pointer stays valid until RemoveModule or the world's destruction.
SimModule* SimWorld::FindLocked(std::string_view name) const {
  for (const auto& m : modules_) {
    if (m->Name() == name) return m.get();
  }
  return nullptr;
}

SimCANBus& SimWorld::AddCANBus(const SimCANBusConfig& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& bus : buses_) {
    if (bus->Name() == config.name) throw std::invalid_argument("a simulated CAN bus named " + config.name + " exists");
  }

  // Everything is checked before anything is made.
  std::vector<SimModule*> gateways;
  for (const auto& name : config.gateways) {
    SimModule* m = FindLocked(name);
    if (m == nullptr) throw std::invalid_argument("CAN bus " + config.name + ": no module named " + name);
    const std::uint16_t pid = m->ProductId();
    // Only three product ids are accepted as gateways.
    if (pid != 0x502 && pid != 0x504 && pid != 0x505) {
      throw std::invalid_argument("CAN bus " + config.name + ": module " + name + " cannot be a gateway");
    }
    for (const auto& bus : buses_) {
      const auto taken = bus->Gateways();
      if (std::find(taken.begin(), taken.end(), name) != taken.end()) {
        throw std::invalid_argument("module " + name + " is the gateway of CAN bus " + bus->Name());
      }
    }
    // A gateway named twice in one config is attached once.
    if (std::find(gateways.begin(), gateways.end(), m) == gateways.end()) gateways.push_back(m);
  }
  std::vector<std::string> node_names;
  std::vector<std::string> own_modules;  // modules to be made for nodes without one
  for (const auto& node : config.nodes) {
    if (std::find(node_names.begin(), node_names.end(), node.name) != node_names.end()) {
      throw std::invalid_argument("CAN bus " + config.name + ": node name used twice: " + node.name);
    }
    node_names.push_back(node.name);
    if (node.address < 0 || node.address > 15) throw std::invalid_argument("CAN node " + node.name + ": address out of range");
    // Only fuel nodes need a module. Other kinds are added with a null module.
    if (CANNodeKindOf(node.module_class) != SimCANNodeKind::kFuel) continue;
    if (!node.module.empty()) {
      if (FindLocked(node.module) == nullptr) {
        throw std::invalid_argument("CAN node " + node.name + ": no module named " + node.module);
      }
    } else if (FindLocked(node.name) != nullptr ||
               std::find(own_modules.begin(), own_modules.end(), node.name) != own_modules.end()) {
      throw std::invalid_argument("CAN node " + node.name + ": a module of that name exists; name it as the node's module");
    } else {
      own_modules.push_back(node.name);
    }
  }

  // Validation is over; building starts here.
  auto bus = std::make_unique<SimCANBus>(config.name, config.seed);
  bus->SetStamped(config.stamped, config.stamp_origin);
  bus->SetBundlePayload(config.bundle_payload);
  for (const auto& f : config.faults) bus->AddFault(f);
  for (const auto& node : config.nodes) {
    SimModule* module = nullptr;
    if (CANNodeKindOf(node.module_class) == SimCANNodeKind::kFuel) {
      if (!node.module.empty()) {
        module = FindLocked(node.module);
      } else {
        SimModuleConfig own;
        own.name = node.name;
        own.product_id = ProductIdOfCANClass(node.module_class);
        own.usb = false;
        own.seed = node.seed;
        // The module made for the node has USB off, so it is reached only over CAN. Its product id
        // comes from the node's class.
        module = &AddModuleLocked(own);
      }
    }
    bus->AddNode(node, module);
  }
  for (SimModule* m : gateways) bus->AddGateway(*m);
  buses_.push_back(std::move(bus));
  return *buses_.back();
}

SimCANBus* SimWorld::FindCANBus(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& bus : buses_) {
    if (bus->Name() == name) return bus.get();
  }
  return nullptr;
}

SimCANBus& SimWorld::CANBus(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // at() throws std::out_of_range for a bad index. The returned reference outlives the lock.
  return *buses_.at(index);
}

std::size_t SimWorld::CANBusCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buses_.size();
}

SimModule& SimWorld::Module(std::size_t index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return *modules_.at(index);
}

std::size_t SimWorld::ModuleCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return modules_.size();
}

void SimWorld::SetLinkTiming(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored so that modules added later get the same setting.
  link_timing_ = on;
  for (const auto& m : modules_) m->SetLinkTiming(on);
}

bool SimWorld::LinkTiming() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_timing_;
}

std::unique_ptr<SimWorld> StartProgramWorld() {
  auto world = std::make_unique<SimWorld>(SimScenario::FromEnvironment());
  world->InstallAsHidBackend();
  return world;
}

std::unique_ptr<SimWorld> StartProgramSimulator() {
  const std::string socket = platform::SimSocketChoice();
  // An empty socket choice means no shared simulator, so the program gets its own world.
  if (socket.empty()) return StartProgramWorld();
  auto backend = std::make_shared<platform::SimSocketBackend>(socket);
  backend->Connect();  // a server that comes later is found by the next listing
  platform::SetHidBackend(std::move(backend));
  // Null here means the socket backend is in use, not a failure.
  return nullptr;
}

}  // namespace sim
