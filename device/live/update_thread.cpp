/*
 * Runs the live-data loops that fill a channel set's values from a module. Each cycle looks the
 * driver up again, so a disconnect shows as a null driver. The fuel-module thread collects the
 * active device channels under the list lock, requests them in groups with the lock released, then
 * retakes it to store each reply. The wideband thread waits for one frame and copies fixed fields
 * into channels by id.
 */
#include "device/live/update_thread.h"

#include <algorithm>

#include "device/drivers/kor5.h"
#include "device/live/channel_device.h"
#include "device/drivers/oxa2.h"

namespace device {

// Every thread stops before its own members go: Execute() reads them.
TUpdateThread::~TUpdateThread() {
  StopAndWait();
}

// Each level stops again because the base destructor runs only after the derived members are gone.
TKor5Thread::~TKor5Thread() {
  StopAndWait();
}

TOxa2Thread::~TOxa2Thread() {
  StopAndWait();
}

TDualOxa2Thread::~TDualOxa2Thread() {
  StopAndWait();
}

void TKor5Thread::CollectActiveChannels(std::vector<std::uint8_t>& ids, std::vector<TRawChannel*>& channels) const {
  ids.clear();
  channels.clear();
  const TRawChannelList& list = Set()->Channels();
  const std::int32_t count = list.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    TRawChannel* c = list.Get(i);
    // The request carries one byte per id: a channel whose id does not fit
    // is never asked for under another id.
    if (c == nullptr || !c->Active() || c->Id() > 0xFF) continue;
    ids.push_back(static_cast<std::uint8_t>(c->Id()));
    channels.push_back(c);
  }
}

bool TKor5Thread::PollGroups(TKor5& driver, const std::vector<std::uint8_t>& ids,
                             const std::vector<TRawChannel*>& channels) {
  std::vector<std::uint8_t> reply;
  std::size_t first = 0;
  while (first < ids.size()) {
    // Groups are capped at kMaxGroup: 120 ids make requests of 52, 52 and 16.
    const std::size_t n = std::min<std::size_t>(ids.size() - first, kMaxGroup);
    std::int32_t reply_size = 0;
    // The reply is the sum of the raw sizes, e.g. a u16 and an s32 channel need 6 bytes; a channel
    // of unknown type adds 0.
    for (std::size_t k = first; k < first + n; ++k) reply_size += channels[k]->GetRawSize();
    reply.assign(static_cast<std::size_t>(reply_size), 0);
    if (driver.ReadChannelData(static_cast<std::int32_t>(n), ids.data() + first, reply_size, reply.data()) !=
        kDriverOk) {
      return false;
    }
    {
      // The lock covers only the stores, not the driver read, so readers never wait on the module.
      platform::RecursiveLock lock(Set()->Channels().Mutex());
      std::int32_t offset = 0;
      for (std::size_t k = first; k < first + n; ++k) {
        const std::int32_t size = channels[k]->GetRawSize();
        channels[k]->StoreRaw(reply.data() + offset, size);
        offset += size;
      }
    }
    // A successful group resets the count and sets the set online, even if a later group in the
    // same cycle fails.
    failures_ = 0;
    Set()->SetOnline(true);
    first += n;
  }
  return true;
}

void TKor5Thread::Execute() {
  std::vector<std::uint8_t> ids;
  std::vector<TRawChannel*> channels;
  while (!Terminated()) {
    deadline_.SetLimit(static_cast<std::int32_t>(Period()));
    TKor5* driver = dynamic_cast<TKor5*>(LookUpChannelDriver(manager_, Set()->Mode(), identity_));
    if (driver == nullptr) {
      // Disconnected: offline, the last values stay.
      Set()->SetOnline(false);
    } else {
      {
        platform::RecursiveLock lock(Set()->Channels().Mutex());
        CollectActiveChannels(ids, channels);
      }
      // With no active channels nothing is sent, and the failure count and online flag stay as
      // they were.
      if (!ids.empty() && !PollGroups(*driver, ids, channels)) {
        // failures_ goes 1, 2, 3 over three failed cycles and the values survive; the fourth finds
        // 3 and invalidates. The count stays at 3, so every further failure invalidates too.
        if (failures_ < kFailuresKept) {
          ++failures_;
        } else {
          {
            platform::RecursiveLock lock(Set()->Channels().Mutex());
            for (TRawChannel* c : channels) c->Invalidate();
          }
          Set()->SetOnline(false);
        }
      }
    }
    // The rest of the period, woken at once by a stop request.
    while (!deadline_.Expired() && !Terminated()) {
      // At least 1 ms, so the wait is never asked for 0.
      WaitTerminated(static_cast<int>(std::max<std::int64_t>(1, deadline_.RemainingMs())));
    }
  }
}

void TOxa2Thread::Execute() {
  std::uint8_t frame[kOxa2LiveFrameSize];
  while (!Terminated()) {
    TOxa2* driver = dynamic_cast<TOxa2*>(LookUpChannelDriver(manager_, Set()->Mode(), identity_));
    if (driver == nullptr) {
      // Not connected: the values and the online flag stay as they were.
      WaitTerminated(static_cast<int>(Period()));
      continue;
    }
    const std::int32_t result = driver->WaitLiveFrame(frame, kLiveFrameWaitMs);
    TRawChannelList& list = Set()->Channels();
    platform::RecursiveLock lock(list.Mutex());
    if (result != kDriverOk) {
      const std::int32_t count = list.Count();
      // Every channel in the list is invalidated, derived and flag channels included.
      for (std::int32_t i = 0; i < count; ++i) list.Get(i)->Invalidate();
      Set()->SetOnline(false);
      continue;
    }
    for (const TLiveFrameField& field : fields_) {
      // Field ids with no channel in the list are skipped.
      if (TRawChannel* c = list.FindByID(field.id)) c->StoreRaw(frame + field.offset, field.size);
    }
    Set()->SetOnline(true);
  }
}

}  // namespace device
