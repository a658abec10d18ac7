/*
 * Runs a subclass's Execute() on a std::thread through Run, which then calls the finish handler
 * and marks the thread finished. join_mutex_ serialises Start, WaitFor and destruction around
 * thread_. wait_mutex_ and wait_cv_ let Execute sleep in WaitTerminated until Terminate wakes it.
 */
#include "platform/thread.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace platform {

Thread::Thread() = default;

Thread::~Thread() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Destroyed from its own Execute() or finish handler: nothing can wait
    // for it here.
    thread_.detach();
    return;
  }
  // Execute() may still run on a subclass that is already gone.
  std::fprintf(stderr, "platform::Thread destroyed before it was stopped and joined\n");
  std::abort();
}

void Thread::Start() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  // exchange makes every call after the first a no-op, even when the thread has already ended.
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] { Run(); });
}

void Thread::Run() {
  Execute();
  if (on_finished_) on_finished_();
  // finished_ is set only after the finish handler has returned.
  finished_.store(true, std::memory_order_release);
}

void Thread::Terminate() {
  {
    // The flag is set under wait_mutex_, so a waiter between its predicate check and its sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> lock(wait_mutex_);
    terminated_.store(true, std::memory_order_release);
  }
  wait_cv_.notify_all();
  WakeForTerminate();
}

void Thread::WaitFor() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (thread_.joinable()) {
    // A thread cannot join itself, so WaitFor called from Execute or the finish handler returns
    // without waiting.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    thread_.join();
  }
}

bool Thread::WaitTerminated(int ms) {
  std::unique_lock<std::mutex> lock(wait_mutex_);
  auto done = [this] { return terminated_.load(std::memory_order_acquire); };
  if (ms < 0) {
    wait_cv_.wait(lock, done);
  } else {
    wait_cv_.wait_for(lock, std::chrono::milliseconds(ms), done);
  }
  // A time-out without Terminate() yields false.
  return done();
}

}  // namespace platform
