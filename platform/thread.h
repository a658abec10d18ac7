#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/recursive_mutex.h"

namespace platform {

// A worker thread in the manner of the class library's thread class: the
// subclass supplies Execute(), the owner starts it, asks it to terminate and
// waits for it. A subclass whose Execute() blocks overrides WakeForTerminate()
// so that Terminate() ends the block promptly.
//
// The thread must be stopped and joined (StopAndWait(), or Terminate() then
// WaitFor()) before any member that Execute() uses is destroyed: every
// subclass whose thread may still run does it in its own destructor, since
// by the time the base destructor runs the subclass's part is gone. The
// base destructor finding the thread still to be joined is a programming
// error: it says so and aborts the program.
class Thread {
 public:
  enum class Priority { Normal, Highest };

  Thread();
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts Execute() on a new thread. Only the first call has an effect.
  void Start();
  // Asks Execute() to end: sets the terminated flag, wakes WaitTerminated()
  // and calls WakeForTerminate().
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Blocks until Execute() has returned (at once when it never started).
  void WaitFor();
  // Terminate(), then WaitFor().
  void StopAndWait() {
    Terminate();
    WaitFor();
  }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  bool Started() const { return started_.load(std::memory_order_acquire); }

  // Best effort: Linux lets ordinary users lower but not raise a thread's
  // priority, so Highest is recorded and otherwise has no effect.
  void SetPriority(Priority priority) { priority_ = priority; }
  Priority GetPriority() const { return priority_; }

  // Called on the worker thread right after Execute() returns. Set it before
  // Start(). To reach the main thread, post from it (platform/main_thread.h).
  void SetOnFinished(std::function<void()> handler) { on_finished_ = std::move(handler); }

 protected:
  virtual void Execute() = 0;
  virtual void WakeForTerminate() {}

  // Waits up to ms milliseconds (no limit for ms < 0) for Terminate().
  // Returns true when the thread has been asked to terminate.
  bool WaitTerminated(int ms);

 private:
  void Run();

  std::thread thread_;
  std::mutex join_mutex_;
  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  Priority priority_ = Priority::Normal;
  std::function<void()> on_finished_;
};

}  // namespace platform
