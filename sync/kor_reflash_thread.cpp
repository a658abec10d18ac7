/*
 * Runs a TKorReflash engine on a worker thread of its own and hands each engine event to the main
 * thread, where the worker waits until the owner's handler has returned. The constructor routes
 * every engine callback through RelayPhase or RelayProgress, which store the event's arguments in
 * a member and pass a closure to Synchronize. Synchronize posts that closure to the main-thread
 * executor and blocks on the shared condition variable. Cancel sets a shared flag that stops any
 * new hand-over and releases a worker whose call the main thread has not yet taken. SyncState and
 * the alive_ token are shared pointers, so closures already posted can outlive the object.
 */
#include "sync/kor_reflash_thread.h"

#include <condition_variable>

#include "platform/main_thread.h"

namespace tavrel {

// What the worker and the main thread share about the hand-overs. It
// outlives the thread object as long as a posted hand-over holds it.
struct TKorReflashThread::SyncState {
  // State of one hand-over, shared by the posted closure and the waiting worker; all three flags
  // are read and written only under SyncState's mutex.
  struct Call {
    bool running = false;    // the main thread has taken it
    bool done = false;       // it has run
    bool abandoned = false;  // the worker stopped waiting: it must not run
  };
  std::mutex mutex;
  std::condition_variable cv;
  // Set by Cancel and never cleared; from then on Synchronize runs nothing new.
  bool cancelled = false;
};

TKorReflashThread::TKorReflashThread(device::TDevManager* manager, const device::TDeviceID& identity,
                                     TKorReflashTiming timing)
    : engine_(std::make_unique<TKorReflash>(manager, identity, timing)),
      sync_(std::make_shared<SyncState>()),
      alive_(std::make_shared<TKorReflashThread*>(this)) {
  // Each engine callback fires on the worker; the relay forwards it to the owner's handler of the
  // same name on the main thread.
  engine_->OnEnterBoot = [this](void* sender) { RelayPhase(&TKorReflashThread::OnEnterBoot, sender); };
  engine_->OnBootEntered = [this](void* sender) { RelayPhase(&TKorReflashThread::OnBootEntered, sender); };
  engine_->OnLeaveBoot = [this](void* sender) { RelayPhase(&TKorReflashThread::OnLeaveBoot, sender); };
  engine_->OnApplicationBack = [this](void* sender) { RelayPhase(&TKorReflashThread::OnApplicationBack, sender); };
  // Erase progress has its own argument block, while read and write share progress_args_; the
  // worker waits in Synchronize for each hand-over, so a block is not overwritten while a handler
  // reads it.
  engine_->OnEraseProgress = [this](void* sender, std::int32_t position, std::int32_t done, std::int32_t total) {
    RelayProgress(&TKorReflashThread::OnEraseProgress, &TKorReflashThread::erase_args_, sender, position, done,
                  total);
  };
  engine_->OnReadProgress = [this](void* sender, std::int32_t position, std::int32_t done, std::int32_t total) {
    RelayProgress(&TKorReflashThread::OnReadProgress, &TKorReflashThread::progress_args_, sender, position, done,
                  total);
  };
  engine_->OnWriteProgress = [this](void* sender, std::int32_t position, std::int32_t done, std::int32_t total) {
    RelayProgress(&TKorReflashThread::OnWriteProgress, &TKorReflashThread::progress_args_, sender, position, done,
                  total);
  };
  // The completion captures only a weak reference: if the destructor has reset alive_ before the
  // posted closure runs, lock fails and OnTerminate is skipped.
  std::weak_ptr<TKorReflashThread*> alive = alive_;
  SetOnFinished([alive] {
    platform::PostToMainThread([alive] {
      auto self = alive.lock();
      if (!self) return;
      // A copy: the handler usually frees the thread object.
      const std::function<void()> handler = (*self)->OnTerminate;
      if (handler) handler();
    });
  });
}

TKorReflashThread::~TKorReflashThread() {
  // alive_ goes first so that a completion already posted finds nothing; Cancel then frees a
  // worker blocked in Synchronize, and WaitFor waits for it to end before engine_ and the handlers
  // are destroyed.
  alive_.reset();
  Cancel();
  WaitFor();
}

void TKorReflashThread::Start(std::int32_t address, const std::uint8_t* image, std::int32_t length,
                              bool read_first, std::uint8_t mode) {
  // A second call returns without touching the job fields, which the worker may be reading.
  if (Started()) return;
  address_ = address;
  image_.clear();
  // The image is copied, so the caller's buffer need not outlive the run; a null image or
  // non-positive length leaves image_ empty while length_ keeps the value given.
  if (image != nullptr && length > 0) image_.assign(image, image + length);
  length_ = length;
  read_first_ = read_first;
  mode_ = mode;
  platform::Thread::Start();
}

void TKorReflashThread::Execute() {
  // A null image with a positive length is refused by the engine's checks.
  engine_->Reflash(address_, image_.empty() ? nullptr : image_.data(), length_, read_first_, mode_);
}

void TKorReflashThread::Cancel() {
  {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    sync_->cancelled = true;
  }
  // Notified after the lock is released; wakes a worker in Synchronize whose call the main thread
  // has not taken.
  sync_->cv.notify_all();
  engine_->Cancel();
}

void TKorReflashThread::RelayPhase(TKorReflash::TPhaseEvent TKorReflashThread::*handler, void* sender) {
  // With no handler set, the event is dropped on the worker with no round trip to the main thread.
  if (!(this->*handler)) return;
  // Stored in a member rather than captured; the closure reads it back on the main thread.
  phase_sender_ = sender;
  Synchronize([this, handler] {
    const TKorReflash::TPhaseEvent call = this->*handler;
    call(phase_sender_);
  });
}

void TKorReflashThread::RelayProgress(TKorReflash::TProgressEvent TKorReflashThread::*handler,
                                      Arguments TKorReflashThread::*block, void* sender, std::int32_t position,
                                      std::int32_t done, std::int32_t total) {
  if (!(this->*handler)) return;
  this->*block = {sender, position, done, total};
  Synchronize([this, handler, block] {
    const TKorReflash::TProgressEvent call = this->*handler;
    const Arguments& a = this->*block;
    call(a.sender, a.position, a.done, a.total);
  });
}

void TKorReflashThread::Synchronize(const std::function<void()>& fn) {
  // A local copy keeps the mutex and condition variable alive for the posted closure even if the
  // thread object is freed meanwhile.
  std::shared_ptr<SyncState> state = sync_;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->cancelled) return;
  }
  platform::MainThreadExecutor* executor = platform::CurrentMainThreadExecutor();
  // Without an executor, or when already on the main thread, fn runs directly; posting and then
  // waiting from the main thread would block it forever.
  if (executor == nullptr || executor->IsMainThread()) {
    fn();
    return;
  }
  auto call = std::make_shared<SyncState::Call>();
  // The closure captures state, call and fn by value and never uses this.
  executor->Post([state, call, fn] {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (call->abandoned) return;  // the thread object may be gone
      // Set under the lock: once the main thread has taken the call, a cancelling worker still
      // waits for fn to finish, since fn reads the object's members.
      call->running = true;
    }
    fn();
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      call->done = true;
    }
    state->cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  // Wakes when fn has finished, or on a cancel that came before the main thread took the call.
  state->cv.wait(lock, [&] { return call->done || (state->cancelled && !call->running); });
  // Set while the lock is still held, so the posted closure, when it runs later, sees abandoned
  // and skips fn.
  if (!call->done) call->abandoned = true;
}

}  // namespace tavrel
