/*
 * Builds and runs the live channel sets of modules. The constructor picks a polling or listening
 * update thread by the identity's kind. Build reads the module setup and then fills the channel
 * list from table rows, and channel access from the main thread goes through the list's recursive
 * lock. Drivers are looked up by each set's identity mode, and the set list stops every thread in
 * two passes before freeing the sets.
 */
#include "device/live/channel_device.h"

#include "device/discovery/device_manager.h"
#include "device/live/update_thread.h"

namespace device {

TBaseDriver* LookUpChannelDriver(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity) {
  if (manager == nullptr) return nullptr;
  switch (mode) {
    case TChannelIdentityMode::kExact:
      return manager->GetDriverExact(identity);
    case TChannelIdentityMode::kModule:
      return manager->GetDriver(identity);
  }
  // Reached only for a mode value outside the enumeration.
  return nullptr;
}

TChannelDevice::TChannelDevice(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity)
    : identity_(identity), mode_(mode), manager_(manager) {
  switch (identity_.Kind()) {
    case TDeviceKind::kPrimaryFuel:
    case TDeviceKind::kSecondaryFuel:
    case TDeviceKind::kIgnition:
    case TDeviceKind::kQuen:
      thread_ = std::make_unique<TKor5Thread>(identity_, manager_, this);
      break;
    case TDeviceKind::kOxa2:
      thread_ = std::make_unique<TOxa2Thread>(identity_, manager_, this);
      break;
    case TDeviceKind::kDualOxa2:
      thread_ = std::make_unique<TDualOxa2Thread>(identity_, manager_, this);
      break;
    // Other kinds get no thread, and the start and stop calls below then do nothing.
    default:
      break;
  }
}

TChannelDevice::~TChannelDevice() {
  // Subclasses that own what the thread reaches stop it in their own
  // destructor; this is the last resort.
  StopThread();
  // The thread is stopped and destroyed before the channels it updates are cleared.
  thread_.reset();
  channels_.Clear();
}

void TChannelDevice::Build() {
  // The setup is read first because the tables built next may depend on it, as the fuel module
  // sets' tables do.
  ReadDeviceSetup();
  CreateChannels();
}

void TChannelDevice::StartThread() {
  if (thread_) thread_->Start();
}

void TChannelDevice::RequestStop() {
  if (thread_) thread_->Terminate();
}

void TChannelDevice::StopThread() {
  if (!thread_) return;
  thread_->Terminate();
  thread_->WaitFor();
}

void TChannelDevice::ActivateChannel(std::uint32_t id) {
  platform::RecursiveLock lock(channels_.Mutex());
  if (TRawChannel* c = channels_.FindByID(id)) c->Activate();
}

void TChannelDevice::ReleaseChannel(std::uint32_t id) {
  platform::RecursiveLock lock(channels_.Mutex());
  if (TRawChannel* c = channels_.FindByID(id)) c->Release();
}

double TChannelDevice::GetChannelValue(std::uint32_t id) const {
  platform::RecursiveLock lock(channels_.Mutex());
  const TRawChannel* c = channels_.FindByID(id);
  return c == nullptr ? 0.0 : c->GetValue();
}

TRawChannel* TChannelDevice::AddChannel(std::unique_ptr<TRawChannel> channel, std::int8_t raw_type, std::string name,
                                        std::int32_t scale_exponent, bool clamp, double minimum, double maximum) {
  platform::RecursiveLock lock(channels_.Mutex());
  // Taken before the move, which leaves channel empty; the returned pointer refers to the object
  // the list now holds.
  TRawChannel* c = channel.get();
  c->Describe(raw_type, std::move(name), scale_exponent, clamp, minimum, maximum);
  channels_.AddUnique(std::move(channel));
  return c;
}

TFlagChannel* TChannelDevice::AddFlagChannel(std::uint32_t id, std::string name, std::uint32_t bit,
                                             std::uint32_t source_id) {
  platform::RecursiveLock lock(channels_.Mutex());
  // The source is looked up before the flag joins the list, and a missing id gives a null source.
  // The recursive lock lets AddChannel take it again.
  auto flag = std::make_unique<TFlagChannel>(id, channels_.FindByID(source_id), bit);
  TFlagChannel* f = flag.get();
  // A flag is unscaled, unclamped and ranges from 0 to 1.
  AddChannel(std::move(flag), kRawTypeFlag, std::move(name), 0, false, 0, 1);
  return f;
}

TRawChannel* TChannelDevice::AddDeviceChannel(std::uint32_t id, std::int8_t raw_type, std::string name,
                                              std::int32_t scale_exponent, bool clamp, double minimum,
                                              double maximum) {
  return AddChannel(NewChannel(id, nullptr, nullptr, true), raw_type, std::move(name), scale_exponent, clamp, minimum,
                    maximum);
}

TRawChannel* TChannelDevice::AddDerivedChannel(std::uint32_t id, std::int8_t raw_type, std::uint32_t source_a_id,
                                               std::uint32_t source_b_id, std::int32_t scale_exponent, bool clamp,
                                               double minimum, double maximum, std::string name) {
  // Both lookups and the add happen under one hold of the list's lock.
  platform::RecursiveLock lock(channels_.Mutex());
  TRawChannel* a = source_a_id == 0 ? nullptr : channels_.FindByID(source_a_id);
  TRawChannel* b = source_b_id == 0 ? nullptr : channels_.FindByID(source_b_id);
  return AddChannel(NewChannel(id, a, b, false), raw_type, std::move(name), scale_exponent, clamp, minimum, maximum);
}

void TChannelDevice::AddRows(const std::vector<TChannelRow>& rows) {
  // Rows are added in table order, so a row can only use sources from earlier rows; a flag row
  // takes its source from source_a.
  for (const TChannelRow& row : rows) {
    switch (row.kind) {
      case TChannelRowKind::kDevice:
        AddDeviceChannel(row.id, row.raw_type, row.name, row.exponent, row.clamp, row.minimum, row.maximum);
        break;
      case TChannelRowKind::kDerived:
        AddDerivedChannel(row.id, row.raw_type, row.source_a, row.source_b, row.exponent, row.clamp, row.minimum,
                          row.maximum, row.name);
        break;
      case TChannelRowKind::kFlag:
        AddFlagChannel(row.id, row.name, row.bit, row.source_a);
        break;
    }
  }
}

TChannelDevice* TChannelDeviceList::Find(const TDeviceID& identity) const {
  return FindIf([&identity](const TChannelDevice& set) {
    // Each set is matched by its own mode, not by one the caller gives: an exact set needs an
    // equal identity, and a module set needs the same device.
    switch (set.Mode()) {
      case TChannelIdentityMode::kExact:
        return set.Identity().Equals(&identity);
      case TChannelIdentityMode::kModule:
        return set.Identity().SameDevice(&identity);
    }
    return false;
  });
}

void TChannelDeviceList::Clear() {
  platform::RecursiveLock lock(Mutex());
  // A wideband thread may sit in its 500 ms wait: ask every thread first so
  // that the waits run out together.
  const std::vector<TChannelDevice*> sets = Snapshot();
  for (TChannelDevice* set : sets) set->RequestStop();
  for (TChannelDevice* set : sets) set->StopThread();
  // Frees the sets. Their destructors call StopThread again and find the threads already ended.
  TOwningLockList<TChannelDevice>::Clear();
}

}  // namespace device
