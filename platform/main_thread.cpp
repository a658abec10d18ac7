#include "platform/main_thread.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <shared_mutex>
#include <stdexcept>

namespace platform {
namespace {

// Every use of the executor holds the lock shared; installing another one
// holds it exclusively, so the executor being replaced is no longer in use
// when Install returns. Posting does not wait for the main thread, so the
// main thread can always install.
std::shared_mutex g_executor_mutex;
MainThreadExecutor* g_executor = nullptr;  // guarded by g_executor_mutex

// Posts held back on the main thread, in the order they came; used on the
// main thread only.
int g_hold_depth = 0;
std::deque<std::function<void()>> g_held;

// Runs a posted function on the main thread, or keeps it while a hold is
// in place.
void RunOrHold(std::function<void()> fn) {
  if (g_hold_depth > 0) {
    g_held.push_back(std::move(fn));
    return;
  }
  fn();
}

}  // namespace

MainThreadHold::MainThreadHold() { ++g_hold_depth; }

MainThreadHold::~MainThreadHold() {
  if (--g_hold_depth > 0) return;
  // The held functions run now, before anything posted later. One that
  // starts a hold of its own leaves the rest to that hold's end.
  while (g_hold_depth == 0 && !g_held.empty()) {
    std::function<void()> fn = std::move(g_held.front());
    g_held.pop_front();
    try {
      fn();
    } catch (...) {
      // A posted function reports its own failures; nothing may leave here.
    }
  }
}

std::size_t MainThreadHold::Held() { return g_held.size(); }

void InstallMainThreadExecutor(MainThreadExecutor* executor) {
  std::unique_lock<std::shared_mutex> lock(g_executor_mutex);
  g_executor = executor;
}

MainThreadExecutor* CurrentMainThreadExecutor() {
  std::shared_lock<std::shared_mutex> lock(g_executor_mutex);
  return g_executor;
}

bool HasMainThreadExecutor() { return CurrentMainThreadExecutor() != nullptr; }

void PostToMainThread(std::function<void()> fn) {
  std::shared_lock<std::shared_mutex> lock(g_executor_mutex);
  if (g_executor == nullptr) {
    throw std::logic_error("PostToMainThread: no main-thread executor is installed");
  }
  g_executor->Post([fn = std::move(fn)]() mutable { RunOrHold(std::move(fn)); });
}

void RunOnMainThread(const std::function<void()>& fn) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool run_here = true;
  {
    std::shared_lock<std::shared_mutex> lock(g_executor_mutex);
    if (g_executor != nullptr && !g_executor->IsMainThread()) {
      run_here = false;
      g_executor->Post([&] {
        fn();
        std::lock_guard<std::mutex> done_lock(m);
        done = true;
        cv.notify_all();
      });
    }
  }
  if (run_here) {
    fn();  // on the main thread, or without one
    return;
  }
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
}

void ProcessMessages() {
  MainThreadExecutor* executor = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(g_executor_mutex);
    if (g_executor == nullptr || !g_executor->IsMainThread()) return;
    executor = g_executor;
  }
  // On the main thread, which alone installs and frees executors: the
  // functions run may install another one.
  executor->ProcessPending();
}

bool ProcessMessagesUntil(const std::function<bool()>& until, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  const auto met = [&until] { return until ? until() : false; };
  MainThreadExecutor* executor = nullptr;
  {
    std::shared_lock<std::shared_mutex> lock(g_executor_mutex);
    if (g_executor != nullptr && g_executor->IsMainThread()) executor = g_executor;
  }
  if (executor == nullptr) {
    if (met()) return true;
    std::this_thread::sleep_until(deadline);
    return until ? until() : true;
  }
  // On the main thread, which alone installs and frees executors.
  executor->ProcessPending();
  for (;;) {
    if (met()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return until ? until() : true;
    // Rounded up: a wait never ends before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    executor->WaitAndProcessPending(static_cast<int>(left.count()));
  }
}

bool IsMainThread() {
  std::shared_lock<std::shared_mutex> lock(g_executor_mutex);
  return g_executor == nullptr || g_executor->IsMainThread();
}

QueueExecutor::QueueExecutor() : main_id_(std::this_thread::get_id()) {}

void QueueExecutor::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

int QueueExecutor::RunQueued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  int ran = 0;
  for (auto& fn : batch) {
    fn();
    ++ran;
  }
  return ran;
}

void QueueExecutor::ProcessPending() { RunQueued(); }

bool QueueExecutor::IsMainThread() const { return std::this_thread::get_id() == main_id_; }

int QueueExecutor::WaitAndProcess(int timeout_ms) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return !queue_.empty(); });
  }
  return RunQueued();
}

bool QueueExecutor::ProcessUntil(const std::function<bool()>& pred, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  RunQueued();
  while (!pred()) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
      lock.unlock();
      return pred();
    }
    lock.unlock();
    RunQueued();
  }
  return true;
}

std::size_t QueueExecutor::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

ScopedQueueExecutor::ScopedQueueExecutor() : previous_(CurrentMainThreadExecutor()) {
  InstallMainThreadExecutor(&executor_);
}

ScopedQueueExecutor::~ScopedQueueExecutor() {
  executor_.ProcessPending();
  InstallMainThreadExecutor(previous_);
}

}  // namespace platform
