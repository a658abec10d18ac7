#include "sim/sim_world.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

SimWorld::SimWorld() : SimWorld(std::make_shared<platform::SimHidTransport>()) {}

SimWorld::SimWorld(std::shared_ptr<platform::SimHidTransport> transport) : transport_(std::move(transport)) {
  if (!transport_) transport_ = std::make_shared<platform::SimHidTransport>();
}

SimWorld::SimWorld(const SimScenario& scenario) : SimWorld() { Load(scenario); }

SimWorld::~SimWorld() {
  std::vector<std::unique_ptr<SimModule>> modules;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    modules.swap(modules_);
  }
  modules.clear();  // each stops its thread and removes its devices
}

void SimWorld::InstallAsHidBackend() const { platform::SetHidBackend(transport_); }

void SimWorld::Load(const SimScenario& scenario) {
  transport_->SetWireLogEnabled(scenario.wire_log);
  SetLinkTiming(scenario.link_timing);
  for (const auto& config : scenario.modules) AddModule(config);
}

SimModule& SimWorld::AddModule(SimModuleConfig config) {
  std::lock_guard<std::mutex> lock(mutex_);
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
    removed = std::move(*it);
    modules_.erase(it);
  }
  return true;
}

SimModule* SimWorld::Find(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& m : modules_) {
    if (m->Name() == name) return m.get();
  }
  return nullptr;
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

}  // namespace sim
