/*
 * Runs device enumeration passes and keeps the derived identity lists. Enumerate copies the
 * current link list as a snapshot and starts a TEnumerateThread on the registry. When the thread
 * finishes, EnumerationDone is posted to the main thread. It rebuilds link_ids_ and module_ids_
 * from the connected registry entries and notifies subscribers if the link list differs from the
 * snapshot. running_ prevents overlapping passes and disconnecting_ blocks new ones during
 * DisconnectAll. alive_ is the shared token the posted callback checks before it touches the
 * manager.
 */
#include "device/discovery/device_manager.h"

#include <cstdio>
#include <stdexcept>

#include "device/drivers/base_driver.h"
#include "device/discovery/enumerate_thread.h"
#include "platform/main_thread.h"
#include "platform/sleep.h"

namespace device {

TDevManager::TDevManager(TKor5Options options)
    : options_(options), snapshot_(std::make_unique<TDeviceIDList>()), alive_(std::make_shared<TDevManager*>(this)) {}

TDevManager::~TDevManager() {
  // Dropping the token first means a callback posted by a pass still in flight finds nothing to
  // lock and does nothing.
  alive_.reset();
  if (thread_) {
    thread_->WaitFor();  // the pass ends by itself
    thread_.reset();
  }
  registry_.Clear();
  subscribers_.Clear();
}

std::int32_t TDevManager::Enumerate() {
  // Returns 0 while a pass or a disconnect is running, the same value as when a pass starts.
  if (running_.load() || disconnecting_.load()) return 0;
  // The pass ends on the main thread: without one it could not end.
  if (!platform::HasMainThreadExecutor()) return -1;
  // The snapshot is the list as it stood before the pass; EnumerationDone compares the rebuilt
  // list against it.
  snapshot_ = TDeviceIDList::CreateCopy(link_ids_);
  // A previous thread is reaped here; running_ is false, so its pass has already ended.
  if (thread_) {
    thread_->WaitFor();
    thread_.reset();
  }
  thread_ = std::make_unique<TEnumerateThread>(&registry_, options_);
  std::weak_ptr<TDevManager*> alive = alive_;
  // The finish hook only posts work. EnumerationDone runs on the main thread, and only while the
  // manager's token is still alive.
  thread_->SetOnFinished([alive] {
    try {
      platform::PostToMainThread([alive] {
        if (auto manager = alive.lock()) (*manager)->EnumerationDone();
      });
    } catch (const std::logic_error& error) {
      // The executor went away during the pass: the program is ending.
      std::fprintf(stderr, "%s\n", error.what());
    }
  });
  // running_ is set before Start, so a second Enumerate arriving at once returns 0 without
  // starting a thread.
  running_.store(true);
  thread_->Start();
  return 0;
}

void TDevManager::RebuildLists() {
  // The link list is locked before the module list, the same order DisconnectAll uses, so the two
  // cannot deadlock.
  platform::RecursiveLock link_lock(link_ids_.Mutex());
  platform::RecursiveLock module_lock(module_ids_.Mutex());
  link_ids_.Clear();
  module_ids_.Clear();
  {
    platform::RecursiveLock registry_lock(registry_.Mutex());
    for (std::int32_t i = 0; i < registry_.Count(); ++i) {
      const TDevice* device = registry_.Get(i);
      if (!device->IsConnected()) continue;
      link_ids_.Add(TDeviceID::CreateCopy(device->Identity()));
      bool known = false;
      // One module entry is kept per module. If a kind 1 entry on USB comes before the same module
      // on CAN, the USB identity matches the CAN one loosely, so only the USB copy is kept.
      for (std::int32_t j = 0; j < module_ids_.Count() && !known; ++j) {
        known = module_ids_.Get(j)->SameDevice(&device->Identity());
      }
      if (!known) module_ids_.Add(TDeviceID::CreateCopy(device->Identity()));
    }
  }
  module_ids_.Sort();
  link_ids_.Sort();
}

void TDevManager::EnumerationDone() {
  RebuildLists();
  bool changed = false;
  {
    platform::RecursiveLock link_lock(link_ids_.Mutex());
    // The comparison ignores order. Any new identity, or any identity that has gone, counts as a
    // change.
    for (std::int32_t i = 0; i < link_ids_.Count() && !changed; ++i) {
      changed = snapshot_->FindExact(*link_ids_.Get(i)) == nullptr;
    }
    for (std::int32_t i = 0; i < snapshot_->Count() && !changed; ++i) {
      changed = link_ids_.FindExact(*snapshot_->Get(i)) == nullptr;
    }
  }
  // Subscribers hear at most once per pass, and only when the set of link identities changed.
  if (changed) subscribers_.Notify(this);
  // The count is raised before running_ clears, so a waiter that sees running_ false also sees the
  // new count.
  pass_count_.fetch_add(1);
  running_.store(false);
}

void TDevManager::AddNotifyEvent(const TNotifyEvent& handler) { subscribers_.Add(handler); }

void TDevManager::RemoveNotifyEvent(const TNotifyEvent& handler) { subscribers_.Remove(handler); }

TBaseDriver* TDevManager::GetDriver(const TDeviceID& identity) const {
  // The match is loose and considers only connected entries, preferring USB.
  const TDevice* device = registry_.FindConnected(identity);
  return device != nullptr ? device->Driver() : nullptr;
}

TBaseDriver* TDevManager::GetDriverExact(const TDeviceID& identity) const {
  // The match is exact and may return the driver of a disconnected entry.
  const TDevice* device = registry_.FindExact(identity);
  return device != nullptr ? device->Driver() : nullptr;
}

const TDeviceID* TDevManager::GetDeviceID(const TDeviceID& identity) const {
  const TDevice* device = registry_.FindConnected(identity);
  return device != nullptr ? &device->Identity() : nullptr;
}

const TDeviceID* TDevManager::GetBootDeviceID(const TDeviceID& identity) const {
  const TDevice* device = registry_.FindConnected(identity);
  return device != nullptr ? device->BootIdentity() : nullptr;
}

bool TDevManager::IsConnected(const TDeviceID& identity) const { return registry_.FindConnected(identity) != nullptr; }

void TDevManager::DisconnectAll() {
  disconnecting_.store(true);
  {
    // Same lock order as the rebuild.
    platform::RecursiveLock link_lock(link_ids_.Mutex());
    platform::RecursiveLock module_lock(module_ids_.Mutex());
    module_ids_.Clear();
    link_ids_.Clear();
  }
  for (std::int32_t i = 0; i < registry_.Count(); ++i) {
    TDevice* device = registry_.Get(i);
    if (device == nullptr || !device->IsConnected()) continue;
    device->SetConnected(false);
    // Subscribers are notified once per entry that was connected, so two connected entries give
    // two notifications.
    subscribers_.Notify(this);
  }
  // The message pump and sleep run disconnect_rounds_ times, waiting disconnect_round_ms_ each
  // time, before new passes are allowed again.
  for (int round = 0; round < disconnect_rounds_; ++round) {
    platform::ProcessMessages();
    platform::Sleep(disconnect_round_ms_);
  }
  disconnecting_.store(false);
}

}  // namespace device
