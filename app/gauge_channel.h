#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "device/core/owning_lock_list.h"
#include "device/discovery/device_id.h"

namespace app {

// One live channel of one module on offer in the gauge menu. The caption is
// filled in when the menu is rebuilt.
class TGaugeChannel {
 public:
  TGaugeChannel(const device::TDeviceID& identity, std::int32_t channel_id)
      : identity_(device::TDeviceID::CreateCopy(identity)), channel_id_(channel_id) {}

  const device::TDeviceID& Identity() const { return *identity_; }
  std::int32_t ChannelId() const { return channel_id_; }
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { caption_ = caption; }

 private:
  std::unique_ptr<device::TDeviceID> identity_;
  std::int32_t channel_id_;
  QString caption_;
};

// The channels on offer, owned, under the list's own re-entrant lock.
class TGaugeChannelList : public device::TOwningLockList<TGaugeChannel> {
 public:
  // The first channel with this id whose identity is the same module
  // (asked from the listed identity's side).
  TGaugeChannel* Find(const device::TDeviceID& identity, std::int32_t channel_id) const;
};

}  // namespace app
