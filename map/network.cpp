/*
 * Tracks the modules of one vehicle network for the map code. TKorNetwork creates slots for kinds
 * 1 to 3, which share its NetworkConfig by reference. On each device-list notification it compares
 * every slot's Connected flag with the device manager's module ids. When the primary newly
 * connects, its network record is read first. Each changed slot then runs its connect or
 * disconnect sequence, which on connect reads the module's records through its driver with
 * retries. Member edits work on a copy of the record and adopt it only once the write to the
 * primary succeeds.
 */
#include "map/network.h"

#include <algorithm>
#include <cstring>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "map/device_map.h"
#include "platform/sleep.h"

namespace map {

namespace {

// Only the first two member entries count: the network has at most two
// members besides the primary.
constexpr int kCountedMembers = 2;

// Member entries an edit may fill or move within.
constexpr int kEditableMembers = 9;

// Calls read up to tries times and sleeps pauseMs after every failure, the last one included; true
// at the first result of 0. With 5 tries and 250 ms, a read that always fails costs 5 calls and
// 1250 ms of blocking.
template <typename Read>
bool Retry(int tries, int pauseMs, Read read) {
  for (int i = 0; i < tries; ++i) {
    if (read() == 0) return true;
    platform::Sleep(pauseMs);
  }
  return false;
}

}  // namespace

// --- TKorNetworkDevice --------------------------------------------------------

TKorNetworkDevice::TKorNetworkDevice(device::TDevManager* devices, device::TNetworkConfig& networkConfig,
                                     std::uint8_t kind)
    : ID(std::make_unique<device::TDeviceID>(nullptr, 0, device::TDeviceInterface::kAny,
                                             static_cast<device::TDeviceKind>(kind))),
      NetworkConfig(networkConfig),
      devices_(devices) {}

TKorNetworkDevice::~TKorNetworkDevice() = default;

device::TKor5* TKorNetworkDevice::GetDriver() const {
  if (devices_ == nullptr) return nullptr;
  return dynamic_cast<device::TKor5*>(devices_->GetDriver(*ID));
}

void TKorNetworkDevice::SetConnected(bool state) {
  // The early return keeps the handlers from firing twice for one transition.
  if (state == Connected) return;
  Connected = state;
  if (!state) {
    if (OnDisconnect) OnDisconnect(GetKind(), this);
    return;
  }
  // Clearing these first means a failed read leaves defaults rather than the previous connection's
  // values; WidebandConfig is not cleared.
  SystemConfig = device::TSystemConfig{};
  SerialNumber = kNoSerialNumber;
  device::TKor5* driver = nullptr;
  // The driver lookup may yield nullptr, so it is tried up to 5 times, 500 ms apart.
  Retry(kDriverTries, kDriverPauseMs, [&] {
    driver = GetDriver();
    return driver != nullptr ? 0 : -1;
  });
  // Assigned even when nullptr, so a failed lookup drops the driver of the last connection.
  Driver = driver;
  if (driver != nullptr) ReadRecords(*driver);
  // Fires whether or not a driver or any record was found.
  if (OnConnect) OnConnect(GetKind());
}

void TKorNetworkDevice::ReadRecords(device::TKor5& driver) {
  Retry(kRecordTries, kRecordPauseMs, [&] { return driver.ReadSystemConfig(SystemConfig.Data()); });
  Retry(kRecordTries, kRecordPauseMs, [&] { return driver.ReadWidebandConfig(WidebandConfig.Data()); });
  device::TSerialNumber serial;
  if (Retry(kRecordTries, kRecordPauseMs, [&] { return driver.ReadSerialNumber(serial.Data()); })) {
    const auto* bytes = serial.Data();
    // The serial text runs to the first zero byte, or all kSize bytes when none is present.
    const auto* end = std::find(bytes, bytes + device::TSerialNumber::kSize, std::uint8_t{0});
    SerialNumber.assign(bytes, end);
  }
  // The CAN receive record gets a single try; when it fails the record is dropped, and
  // SetTableDirectoryFlag then returns -1.
  if (CanRxConfig == nullptr) CanRxConfig = std::make_unique<device::TCanRxConfig>();
  *CanRxConfig = device::TCanRxConfig{};
  if (driver.ReadCanRxConfig(CanRxConfig->Data()) != 0) CanRxConfig.reset();
}

bool TKorNetworkDevice::IsNetworkMember() const {
  if (GetKind() == static_cast<std::uint8_t>(device::TDeviceKind::kPrimaryFuel)) return true;
  // Entries past the second never count. With MembersInUse 3 and kind 3 only in entry 2, the
  // ignition slot is not a member.
  const int counted = std::min(NetworkConfig.MembersInUse(), kCountedMembers);
  for (int i = 0; i < counted; ++i) {
    if (NetworkConfig.ModuleID(i) == GetKind()) return true;
  }
  return false;
}

bool TKorNetworkDevice::HasOutputKind(TKorOutputKind kind) const {
  for (int n = 0; n < device::TSystemConfig::kOutputs; ++n) {
    if (SystemConfig.ChannelType(n) == kind) return true;
  }
  return false;
}

// Each matching entry whose bit differs is changed in memory before its write, so the local record
// keeps the change even when the write fails. With flag true, offset 0x05 becomes 0x85.
int TKorNetworkDevice::SetTableDirectoryFlag(bool flag, std::uint8_t code) {
  if (CanRxConfig == nullptr) return -1;
  device::TCanRxConfig& record = *CanRxConfig;
  int result = -1;
  for (int n = 0; n < record.ChannelsInUse(); ++n) {
    if (record.ChannelID(n) != code) continue;
    const std::uint8_t offset = record.ChannelOffset(n);
    const bool held = (offset & device::TCanRxConfig::kOffsetFlag) != 0;
    if (held == flag) {
      result = 0;
      continue;
    }
    const std::uint8_t changed = flag ? static_cast<std::uint8_t>(offset | device::TCanRxConfig::kOffsetFlag)
                                      : static_cast<std::uint8_t>(offset & ~device::TCanRxConfig::kOffsetFlag);
    record.SetChannelOffset(n, changed);
    result = Driver != nullptr ? Driver->WriteCanRxConfig(record.Data()) : -1;
  }
  return result;
}

// --- TKorNetworkDeviceList ----------------------------------------------------

TKorNetworkDevice* TKorNetworkDeviceList::Find(std::uint8_t kind) const {
  platform::RecursiveLock lock = Guard();
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKorNetworkDevice* slot = Get(i);
    if (slot->GetKind() == kind) return slot;
  }
  return nullptr;
}

// --- TKorNetwork ----------------------------------------------------------------

TKorNetwork::TKorNetwork(device::TDevManager* devices) : devices_(devices) {
  // The same binding is removed in the destructor, so the manager holds no handler for a destroyed
  // network.
  if (devices_ != nullptr) devices_->AddNotifyEvent(device::TNotifyEvent::Bind<&TKorNetwork::DeviceListChanged>(this));
  // Slots are added in the order of kinds 1, 2, 3, so each Find below hits its own slot.
  for (std::uint8_t kind = 1; kind <= 3; ++kind) {
    Devices.Add(std::make_unique<TKorNetworkDevice>(devices_, NetworkConfig, kind));
  }
  Primary = Devices.Find(1);
  Secondary = Devices.Find(2);
  Ignition = Devices.Find(3);
}

TKorNetwork::~TKorNetwork() {
  if (devices_ != nullptr) {
    devices_->RemoveNotifyEvent(device::TNotifyEvent::Bind<&TKorNetwork::DeviceListChanged>(this));
  }
}

void TKorNetwork::SetOnDeviceConnect(const TKorDeviceConnectEvent& handler) {
  for (TKorNetworkDevice* slot : Devices.Snapshot()) slot->OnConnect = handler;
}

void TKorNetwork::SetOnDeviceDisconnect(const TKorDeviceDisconnectEvent& handler) {
  for (TKorNetworkDevice* slot : Devices.Snapshot()) slot->OnDisconnect = handler;
}

void TKorNetwork::DeviceListChanged(void* /*sender*/) {
  if (devices_ == nullptr) return;
  {
    device::TDeviceIDList& ids = devices_->ModuleIDs();
    // Locks are taken in a fixed order, the id list's mutex first and then the network's.
    platform::RecursiveLock listLock(ids.Mutex());
    platform::RecursiveLock networkLock(mutex_);
    for (TKorNetworkDevice* slot : Devices.Snapshot()) {
      const bool connected = ids.FindKind(slot->ID->Kind()) != nullptr;
      if (connected == slot->Connected) continue;
      // The record is read before the primary's connect sequence, so its handlers and
      // IsNetworkMember see the fresh member list.
      if (connected && slot == Primary) ReadNetworkConfig();
      slot->SetConnected(connected);
    }
  }
  // Runs after the id list lock is released; it takes the network mutex itself.
  UpdateComplete();
}

void TKorNetwork::ReadNetworkConfig() {
  device::TKor5* driver = Primary->GetDriver();
  const bool read = driver != nullptr && Retry(kNetworkTries, kNetworkPauseMs, [&] {
                      return driver->ReadNetworkConfig(NetworkConfig.Data());
                    });
  // A failed read resets the record, leaving no members besides the primary.
  if (!read) NetworkConfig = device::TNetworkConfig{};
}

void TKorNetwork::UpdateComplete() {
  bool complete;
  {
    platform::RecursiveLock lock(mutex_);
    complete = Primary->Connected;
    // Complete means the primary is connected and, when the record lists modules, every member
    // slot is connected too.
    if (complete && NetworkConfig.NumModules() != 0) {
      for (TKorNetworkDevice* slot : Devices.Snapshot()) {
        if (slot->IsNetworkMember() && !slot->Connected) complete = false;
      }
    }
    if (complete == Complete) return;
    Complete = complete;
  }
  // OnChange runs outside the lock and only when Complete flips.
  if (OnChange) OnChange(this);
}

std::int32_t TKorNetwork::GetModuleCount() const {
  // The record's own count may claim any number; only the members the
  // network holds are transferred.
  platform::RecursiveLock lock(mutex_);
  // The primary plus a member secondary gives 2, and all three give 3.
  return 1 + (HasSecondary() ? 1 : 0) + (HasIgnition() ? 1 : 0);
}

bool TKorNetwork::IsMember(std::uint8_t kind) const {
  // Kind 1 counts as a member without looking at the record.
  if (kind == 1) return true;
  platform::RecursiveLock lock(mutex_);
  const TKorNetworkDevice* slot = Devices.Find(kind);
  return slot != nullptr && slot->IsNetworkMember();
}

int TKorNetwork::WriteNetworkConfig(const device::TNetworkConfig& copy) {
  device::TKor5* driver = Primary->GetDriver();
  if (driver == nullptr) return -1;
  const int result = driver->WriteNetworkConfig(copy.Data());
  if (result == 0) {
    NetworkConfig = copy;
    UpdateComplete();
  }
  return result;
}

int TKorNetwork::AddMember(std::uint8_t kind) {
  platform::RecursiveLock lock(mutex_);
  if (Devices.Find(kind) == nullptr) return -1;
  device::TNetworkConfig copy = NetworkConfig;
  const int count = copy.MembersInUse();
  bool found = false;
  // A kind already in one of the first two entries is rewritten in place, so the write does not
  // change the record's contents.
  for (int i = 0; i < std::min(count, kCountedMembers); ++i) {
    if (copy.ModuleID(i) == kind) {
      copy.SetModuleID(i, kind);
      found = true;
      break;
    }
  }
  if (!found) {
    // Only the first two entries make members: an entry further down would
    // be written to the module and still leave the kind outside the network.
    if (copy.NumModules() >= kCountedMembers || copy.NumModules() >= kEditableMembers) return -1;
    // The kind is appended only while NumModules is below 2. With one entry [2], adding 3 fills
    // entry 1 and raises the count to 2.
    copy.SetModuleID(copy.NumModules(), kind);
    copy.SetNumModules(static_cast<std::uint8_t>(copy.NumModules() + 1));
  }
  return WriteNetworkConfig(copy);
}

int TKorNetwork::RemoveMember(std::uint8_t kind) {
  platform::RecursiveLock lock(mutex_);
  // Kinds beyond the first two entries fail here, even when they are listed further down.
  if (!IsMember(kind)) return -1;
  device::TNetworkConfig copy = NetworkConfig;
  const int count = copy.MembersInUse();
  int match = -1;
  for (int i = 0; i < count; ++i) {
    if (copy.ModuleID(i) == kind) {
      match = i;
      break;
    }
  }
  if (match < 0) return -1;
  // Later entries shift up by one within the nine editable entries. Removing 2 from [2, 3] leaves
  // [3, 3] with a count of 1, so the last entry keeps its old value.
  for (int i = match; i + 1 < count && i < kEditableMembers; ++i) copy.SetModuleID(i, copy.ModuleID(i + 1));
  copy.SetNumModules(static_cast<std::uint8_t>(copy.NumModules() - 1));
  return WriteNetworkConfig(copy);
}

TKorNetworkDevice* TKorNetwork::FindDevice(const device::TDeviceID& id) const {
  return Devices.Find(static_cast<std::uint8_t>(id.Kind()));
}

const device::TDeviceID* TKorNetwork::GetDeviceID(std::uint8_t kind) const {
  const TKorNetworkDevice* slot = Devices.Find(kind);
  return slot != nullptr ? slot->ID.get() : nullptr;
}

bool TKorNetwork::HasFuelOutputs() const {
  platform::RecursiveLock lock(mutex_);
  for (TKorNetworkDevice* slot : Devices.Snapshot()) {
    // Only slots that are members count; the recursive mutex lets IsMember lock again.
    if (IsMember(slot->GetKind()) && slot->HasFuelOutputs()) return true;
  }
  return false;
}

std::uint8_t TKorNetwork::IgnitionTableModule() const {
  platform::RecursiveLock lock(mutex_);
  // The primary takes precedence whenever it lists ignition outputs.
  if (Primary != nullptr && Primary->HasIgnitionOutputs()) return kModulePrimary;
  if (HasIgnition() && Ignition != nullptr && Ignition->HasIgnitionOutputs()) return kModuleIgnition;
  return 0;
}

}  // namespace map
