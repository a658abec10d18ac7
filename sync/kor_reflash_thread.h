#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread.h"
#include "sync/kor_reflash.h"

namespace tavrel {

// Runs one flash rewrite (TKorReflash) on a worker thread of its own. Each
// of the engine's events reaches the owner's handler of the same name on
// the main thread, through the main-thread executor, one at a time; the
// worker waits until the handler has run. When the run is over, OnTerminate
// runs on the main thread, where the owner reads GetResult() and frees the
// thread object.
//
// The owner creates the thread, sets its handlers, then calls Start once.
// Freeing the thread object cancels a running job and waits for it to end;
// it must not be freed from inside one of its event handlers (the
// completion handler is the place). A worker waiting for a handler is
// released by a cancel, so a window that goes away never waits on a worker
// that waits on the window.
class TKorReflashThread : public platform::Thread {
 public:
  TKorReflashThread(device::TDevManager* manager, const device::TDeviceID& identity, TKorReflashTiming timing = {});
  ~TKorReflashThread() override;

  // Copies the job and starts the thread. Only the first call has an effect.
  void Start(std::int32_t address, const std::uint8_t* image, std::int32_t length, bool read_first,
             std::uint8_t mode);
  std::int32_t GetResult() const { return engine_->GetResult(); }
  // Stops the job at its next safe point (see TKorReflash) and releases a
  // worker that waits for a handler. Callable from any thread.
  void Cancel();

  // The engine, for what it reports after the run (FlashTouched,
  // GetSpanImage, GetSpanStart). Touched by the main thread only before
  // Start and after OnTerminate.
  TKorReflash& Engine() { return *engine_; }
  const TKorReflash& Engine() const { return *engine_; }

  // Handlers, set before Start; each runs on the main thread.
  TKorReflash::TPhaseEvent OnEnterBoot;
  TKorReflash::TPhaseEvent OnBootEntered;
  TKorReflash::TPhaseEvent OnLeaveBoot;
  TKorReflash::TPhaseEvent OnApplicationBack;
  TKorReflash::TProgressEvent OnEraseProgress;
  TKorReflash::TProgressEvent OnReadProgress;
  TKorReflash::TProgressEvent OnWriteProgress;
  // The completion handler: on the main thread after the run has returned.
  std::function<void()> OnTerminate;

 protected:
  void Execute() override;

 private:
  struct SyncState;
  struct Arguments {
    void* sender = nullptr;
    std::int32_t position = 0;
    std::int32_t done = 0;
    std::int32_t total = 0;
  };

  void RelayPhase(TKorReflash::TPhaseEvent TKorReflashThread::*handler, void* sender);
  void RelayProgress(TKorReflash::TProgressEvent TKorReflashThread::*handler, Arguments TKorReflashThread::*block,
                     void* sender, std::int32_t position, std::int32_t done, std::int32_t total);
  // Runs fn on the main thread and waits until it has run, unless a cancel
  // comes first; then fn never runs.
  void Synchronize(const std::function<void()>& fn);

  std::unique_ptr<TKorReflash> engine_;

  // The job.
  std::int32_t address_ = 0;
  std::vector<std::uint8_t> image_;
  std::int32_t length_ = 0;
  bool read_first_ = false;
  std::uint8_t mode_ = 0;

  // Arguments of the event being handed over: read and write progress share
  // one block, erase progress has its own, phase events keep the sender.
  Arguments progress_args_;
  Arguments erase_args_;
  void* phase_sender_ = nullptr;

  std::shared_ptr<SyncState> sync_;
  // Lets a completion posted to the main thread find out that the thread
  // object has gone.
  std::shared_ptr<TKorReflashThread*> alive_;
};

}  // namespace tavrel
