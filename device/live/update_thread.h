#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device/discovery/device_id.h"
#include "device/core/timeout.h"
#include "platform/thread.h"

namespace device {

class TChannelDevice;
class TDevManager;
class TKor5;
class TRawChannel;

// The live-data thread of one channel set. The set owns it, starts it once
// its table is built and stops it (Terminate, then WaitFor) before any part
// of the set goes. It never reports to the user and never calls into the
// main thread.
class TUpdateThread : public platform::Thread {
 public:
  static constexpr std::int32_t kPeriodMs = 50;

  explicit TUpdateThread(TChannelDevice* set) : set_(set) {}
  ~TUpdateThread() override;

  std::uint32_t Period() const { return period_; }

 protected:
  void Execute() override {}

  TChannelDevice* Set() const { return set_; }

 private:
  TChannelDevice* const set_;
  const std::uint32_t period_ = kPeriodMs;
};

// Polls a fuel module (kinds 1, 2, 3 and 6): every 50 ms it requests the
// set's active device channels, at most 52 ids per request, and stores the
// answers. A failed cycle keeps the values; the fourth failed cycle in a row
// (and every further one) makes them invalid and the set offline. Without a
// driver the set is offline and keeps its values.
class TKor5Thread : public TUpdateThread {
 public:
  static constexpr std::int32_t kMaxGroup = 52;
  // Failed cycles in a row the values survive.
  static constexpr std::int32_t kFailuresKept = 3;

  TKor5Thread(const TDeviceID& identity, TDevManager* manager, TChannelDevice* set)
      : TUpdateThread(set), identity_(identity), manager_(manager), deadline_(kPeriodMs) {}
  ~TKor5Thread() override;

  // The set's active channels in list order (device channels whose ids fit
  // the one-byte request). The caller holds the channel list's lock.
  void CollectActiveChannels(std::vector<std::uint8_t>& ids, std::vector<TRawChannel*>& channels) const;

 protected:
  void Execute() override;

 private:
  // One cycle's requests; false when one of them failed.
  bool PollGroups(TKor5& driver, const std::vector<std::uint8_t>& ids, const std::vector<TRawChannel*>& channels);

  const TDeviceID identity_;
  TDevManager* const manager_;
  TTimeout deadline_;
  std::int32_t failures_ = 0;
};

// Where the fields of a wideband live frame go: `size` bytes at `offset`
// into the device channel `id`.
struct TLiveFrameField {
  std::int32_t offset;
  std::int32_t size;
  std::uint32_t id;
};

// Listens for a wideband module's live frame (kind 8): waits up to 500 ms
// for each frame and copies its fields into the set's device channels. A
// wait that ends without a frame makes every channel invalid and the set
// offline; the next frame brings them back.
class TOxa2Thread : public TUpdateThread {
 public:
  static constexpr std::int32_t kLiveFrameWaitMs = 500;
  static constexpr std::array<TLiveFrameField, 4> kFields{{{4, 2, 1}, {2, 2, 2}, {0, 2, 3}, {6, 2, 4}}};

  TOxa2Thread(const TDeviceID& identity, TDevManager* manager, TChannelDevice* set)
      : TOxa2Thread(identity, manager, set, kFields) {}
  ~TOxa2Thread() override;

 protected:
  TOxa2Thread(const TDeviceID& identity, TDevManager* manager, TChannelDevice* set,
              const std::array<TLiveFrameField, 4>& fields)
      : TUpdateThread(set), identity_(identity), manager_(manager), fields_(fields) {}
  void Execute() override;

 private:
  const TDeviceID identity_;
  TDevManager* const manager_;
  const std::array<TLiveFrameField, 4> fields_;
};

// The dual wideband module (kind 9): lambda 1 and 2 from bytes 0-1 and 2-3,
// the two flag bytes from bytes 6 and 7.
class TDualOxa2Thread : public TOxa2Thread {
 public:
  static constexpr std::array<TLiveFrameField, 4> kDualFields{{{0, 2, 1}, {2, 2, 11}, {6, 1, 4}, {7, 1, 14}}};

  TDualOxa2Thread(const TDeviceID& identity, TDevManager* manager, TChannelDevice* set)
      : TOxa2Thread(identity, manager, set, kDualFields) {}
  ~TDualOxa2Thread() override;
};

}  // namespace device
