#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// The program's main (user-interface) thread, as seen from code that has no
// user interface of its own. The Qt programs install an executor built on
// their event loop; tests install a QueueExecutor and drain it themselves.
class MainThreadExecutor {
 public:
  virtual ~MainThreadExecutor() = default;
  // Queues fn to run on the main thread. Callable from any thread.
  virtual void Post(std::function<void()> fn) = 0;
  // Processes the pending messages once: everything queued so far runs.
  // Only called on the main thread.
  virtual void ProcessPending() = 0;
  virtual bool IsMainThread() const = 0;
  // Waits up to timeout_ms for a message to arrive, then processes the
  // pending messages once. Returns at once when messages are already queued.
  // Only called on the main thread.
  virtual void WaitAndProcessPending(int timeout_ms) = 0;
};

// Installs the executor (not owned; nullptr removes it). Once it returns, no
// thread is inside the previous executor any more, so the previous one may
// be freed.
void InstallMainThreadExecutor(MainThreadExecutor* executor);
MainThreadExecutor* CurrentMainThreadExecutor();
bool HasMainThreadExecutor();

// Posts fn to the main thread. Without an executor there is no main thread
// to run it: that is a programming error, and std::logic_error is thrown
// (fn does not run).
void PostToMainThread(std::function<void()> fn);

// While an object of this class lives on the main thread, functions posted
// with PostToMainThread are not run: they wait, in the order they came, and
// run when the last hold ends, inside its destructor. The main thread uses it around steps
// that show boxes or choosers (which pump messages) but must see the world
// as it was when they began. RunOnMainThread is not held.
class MainThreadHold {
 public:
  MainThreadHold();
  ~MainThreadHold();
  MainThreadHold(const MainThreadHold&) = delete;
  MainThreadHold& operator=(const MainThreadHold&) = delete;
  // Functions waiting now.
  static std::size_t Held();
};

// Runs fn on the main thread and returns when it has run. On the main thread
// (or without an executor) fn runs at once. From a worker it waits: the main
// thread must not be waiting for that worker at the same time.
void RunOnMainThread(const std::function<void()>& fn);

// The message pump: processes pending main-thread messages once. Nothing
// when no executor is installed or when called off the main thread.
void ProcessMessages();

// Processes main-thread messages as they arrive until until() holds or
// timeout_ms has passed, sleeping while none is queued; until() is checked
// after each batch. Returns until() (true without a condition, once the time
// has passed). On the main thread only; elsewhere, or without an executor,
// it only sleeps out the time (or until the condition holds at its end).
bool ProcessMessagesUntil(const std::function<bool()>& until, int timeout_ms);

// True on the main thread, and on any thread while no executor is installed.
bool IsMainThread();

// An executor whose main thread is the one that created it. Posted functions
// wait in a queue until that thread calls ProcessPending() or WaitAndProcess().
class QueueExecutor : public MainThreadExecutor {
 public:
  QueueExecutor();
  void Post(std::function<void()> fn) override;
  void ProcessPending() override;
  bool IsMainThread() const override;
  void WaitAndProcessPending(int timeout_ms) override { WaitAndProcess(timeout_ms); }

  // Waits up to timeout_ms for at least one queued function, then processes
  // the queue. Returns the number of functions run.
  int WaitAndProcess(int timeout_ms);
  // Processes the queue until pred() holds or timeout_ms has passed since the
  // call. Returns pred().
  bool ProcessUntil(const std::function<bool()>& pred, int timeout_ms);
  std::size_t Pending() const;

 private:
  int RunQueued();

  std::thread::id main_id_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// Installs a QueueExecutor for the life of the object (tests use it).
class ScopedQueueExecutor {
 public:
  ScopedQueueExecutor();
  ~ScopedQueueExecutor();
  ScopedQueueExecutor(const ScopedQueueExecutor&) = delete;
  ScopedQueueExecutor& operator=(const ScopedQueueExecutor&) = delete;
  QueueExecutor& operator*() { return executor_; }
  QueueExecutor* operator->() { return &executor_; }

 private:
  QueueExecutor executor_;
  MainThreadExecutor* previous_;
};

}  // namespace platform
