/*
 * Finds an offered channel by comparing the channel id first and the module identity second.
 */
#include "app/gauge_channel.h"

namespace app {

TGaugeChannel* TGaugeChannelList::Find(const device::TDeviceID& identity, std::int32_t channel_id) const {
  return FindIf([&](const TGaugeChannel& item) {
    return item.ChannelId() == channel_id && item.Identity().SameDevice(&identity);
  });
}

}  // namespace app
