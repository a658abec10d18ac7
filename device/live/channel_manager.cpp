/*
 * Creates one channel set per connected module, keeps it, and routes activation, release and value
 * requests to it by module identity. The device manager's list notification drives creation.
 * DeviceListChanged walks the identity list that the mode selects and calls CreateChannelDevice
 * for any identity that has no set. CreateChannelDevice picks the set class by module kind, builds
 * its table and starts its thread. Requests look the set up in sets_ and pass it the channel id as
 * unsigned.
 */
#include "device/live/channel_manager.h"

#include "device/discovery/device_manager.h"
#include "device/live/channel_device_kor5.h"
#include "device/live/channel_device_oxa2.h"

namespace device {

std::unique_ptr<TChannelDevice> CreateChannelDevice(TDevManager* manager, TChannelIdentityMode mode,
                                                    const TDeviceID& identity) {
  std::unique_ptr<TChannelDevice> set;
  // Both fuel kinds and the ignition kind share one set class.
  switch (identity.Kind()) {
    case TDeviceKind::kPrimaryFuel:
    case TDeviceKind::kSecondaryFuel:
    case TDeviceKind::kIgnition:
      set = std::make_unique<TChannelDeviceKor5>(manager, mode, identity);
      break;
    case TDeviceKind::kQuen:
      set = std::make_unique<TChannelDeviceQuen>(manager, mode, identity);
      break;
    case TDeviceKind::kOxa2:
      set = std::make_unique<TChannelDeviceOxa2>(manager, mode, identity);
      break;
    case TDeviceKind::kDualOxa2:
      set = std::make_unique<TChannelDeviceDualOxa2>(manager, mode, identity);
      break;
    default:
      // Unsupported kinds return before Build, so no set or thread exists for them.
      return nullptr;
  }
  // The thread starts only once the table stands.
  set->Build();
  set->StartThread();
  return set;
}

TChanManager::TChanManager(TDevManager* manager, TChannelIdentityMode mode) : manager_(manager), mode_(mode) {
  if (manager_ != nullptr) manager_->AddNotifyEvent(TNotifyEvent::Bind<&TChanManager::DeviceListChanged>(this));
}

TChanManager::~TChanManager() {
  // Unsubscribing first keeps a notification from reaching a manager whose sets are being cleared.
  if (manager_ != nullptr) manager_->RemoveNotifyEvent(TNotifyEvent::Bind<&TChanManager::DeviceListChanged>(this));
  sets_.Clear();
}

void TChanManager::DeviceListChanged(void* /*sender*/) {
  if (manager_ == nullptr) return;
  TDeviceIDList* list = nullptr;
  switch (mode_) {
    case TChannelIdentityMode::kExact:
      list = &manager_->LinkIDs();
      break;
    case TChannelIdentityMode::kModule:
      list = &manager_->ModuleIDs();
      break;
  }
  if (list == nullptr) return;
  // The list stays locked while it is walked, so its count and its entries agree.
  platform::RecursiveLock lock(list->Mutex());
  const std::int32_t count = list->Count();
  for (std::int32_t i = 0; i < count; ++i) {
    const TDeviceID* identity = list->Get(i);
    // Identities that already have a set are skipped, so repeated notifications never build a
    // second set for a module.
    if (identity == nullptr || sets_.Find(*identity) != nullptr) continue;
    if (auto set = CreateChannelDevice(manager_, mode_, *identity)) sets_.AddUnique(std::move(set));
  }
}

void TChanManager::ActivateChannel(const TDeviceID& identity, std::int32_t channel_id) {
  // Negative ids stop here because the cast below would turn -1 into 4294967295.
  if (channel_id < 0) return;
  platform::RecursiveLock lock(sets_.Mutex());
  if (TChannelDevice* set = sets_.Find(identity)) set->ActivateChannel(static_cast<std::uint32_t>(channel_id));
}

void TChanManager::ReleaseChannel(const TDeviceID& identity, std::int32_t channel_id) {
  if (channel_id < 0) return;
  platform::RecursiveLock lock(sets_.Mutex());
  if (TChannelDevice* set = sets_.Find(identity)) set->ReleaseChannel(static_cast<std::uint32_t>(channel_id));
}

double TChanManager::GetChannelValue(const TDeviceID& identity, std::int32_t channel_id) const {
  if (channel_id < 0) return 0;
  // Sets are never freed before the manager: a set found stays valid.
  const TChannelDevice* set = sets_.Find(identity);
  return set == nullptr ? 0.0 : set->GetChannelValue(static_cast<std::uint32_t>(channel_id));
}

bool TChanManager::IsDeviceOnline(const TDeviceID& identity) const {
  const TChannelDevice* set = sets_.Find(identity);
  return set != nullptr && set->Online();
}

}  // namespace device
