#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "device/discovery/device.h"
#include "device/discovery/device_id.h"
#include "device/drivers/kor5_base.h"
#include "device/core/notify_event_list.h"

namespace device {

class TBaseDriver;
class TEnumerateThread;

// The registry of every module the program has seen, with its links and
// drivers; discovery passes on a worker thread; the lists of connected
// modules and the notification when they change; driver lookup by identity.
//
// Enumerate, EnumerationDone and DisconnectAll run on the main thread; the
// lookups may come from any thread. A driver returned by a lookup stays
// valid as long as the manager, since entries are never removed.
class TDevManager {
 public:
  // Rounds of DisconnectAll's wait, each processing the pending main-thread
  // messages and then sleeping.
  static constexpr int kDisconnectRounds = 40;
  static constexpr int kDisconnectRoundMs = 100;

  // options: given to every fuel-module driver the manager creates.
  explicit TDevManager(TKor5Options options = {});
  // Waits for a running pass to end, then frees every device with its link,
  // tunnel, driver and their threads.
  ~TDevManager();
  TDevManager(const TDevManager&) = delete;
  TDevManager& operator=(const TDevManager&) = delete;

  // Starts a discovery pass unless one is running or DisconnectAll is
  // active: 0. The pass's end is handled on the main thread: -1 and no
  // pass when no main-thread executor is installed.
  std::int32_t Enumerate();

  void AddNotifyEvent(const TNotifyEvent& handler);
  void RemoveNotifyEvent(const TNotifyEvent& handler);

  // The driver of the connected entry for the identity: a connected USB
  // entry that matches loosely, else the last connected CAN entry.
  TBaseDriver* GetDriver(const TDeviceID& identity) const;
  // The driver of the entry equal to the identity, connected or not.
  TBaseDriver* GetDriverExact(const TDeviceID& identity) const;
  // The registry's own identity of the entry GetDriver would use.
  const TDeviceID* GetDeviceID(const TDeviceID& identity) const;
  // That entry's boot-loader identity (null without one or when not connected).
  const TDeviceID* GetBootDeviceID(const TDeviceID& identity) const;
  bool IsConnected(const TDeviceID& identity) const;

  // Marks every connected entry disconnected, calling every subscriber after
  // each, then keeps the window responsive for 4 s during which no pass
  // starts. The links stay open; the next pass reconnects.
  void DisconnectAll();
  // DisconnectAll's wait: rounds of round_ms (kDisconnectRounds of
  // kDisconnectRoundMs unless set).
  void SetDisconnectWait(int rounds, int round_ms) {
    disconnect_rounds_ = rounds;
    disconnect_round_ms_ = round_ms;
  }

  // One identity per connected module and interface; sorted by display name.
  TDeviceIDList& LinkIDs() { return link_ids_; }
  // One identity per connected module; sorted by display name. The list the
  // rest of the system reads.
  TDeviceIDList& ModuleIDs() { return module_ids_; }

  bool Running() const { return running_.load(); }
  // Discovery passes whose end has been handled (on the main thread), and
  // their subscribers called when the list changed.
  std::uint64_t PassCount() const { return pass_count_.load(); }
  bool Disconnecting() const { return disconnecting_.load(); }
  TDeviceList& Registry() { return registry_; }

  // The completion handler of a pass, on the main thread.
  void EnumerationDone();

 private:
  void RebuildLists();

  const TKor5Options options_;
  TDeviceList registry_;
  TDeviceIDList link_ids_;
  TDeviceIDList module_ids_;
  std::unique_ptr<TDeviceIDList> snapshot_;
  TNotifyEventList subscribers_;
  std::unique_ptr<TEnumerateThread> thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> disconnecting_{false};
  std::atomic<std::uint64_t> pass_count_{0};
  int disconnect_rounds_ = kDisconnectRounds;
  int disconnect_round_ms_ = kDisconnectRoundMs;
  // Lets a completion posted to the main thread find out that the manager
  // has gone.
  std::shared_ptr<TDevManager*> alive_;
};

}  // namespace device
