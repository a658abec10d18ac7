#include "platform/main_thread.h"

#include <atomic>
#include <chrono>

namespace platform {
namespace {

std::atomic<MainThreadExecutor*> g_executor{nullptr};

}  // namespace

void InstallMainThreadExecutor(MainThreadExecutor* executor) {
  g_executor.store(executor, std::memory_order_release);
}

MainThreadExecutor* CurrentMainThreadExecutor() {
  return g_executor.load(std::memory_order_acquire);
}

void PostToMainThread(std::function<void()> fn) {
  MainThreadExecutor* executor = CurrentMainThreadExecutor();
  if (executor == nullptr) {
    fn();
    return;
  }
  executor->Post(std::move(fn));
}

void RunOnMainThread(const std::function<void()>& fn) {
  MainThreadExecutor* executor = CurrentMainThreadExecutor();
  if (executor == nullptr || executor->IsMainThread()) {
    fn();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  executor->Post([&] {
    fn();
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
}

void ProcessMessages() {
  MainThreadExecutor* executor = CurrentMainThreadExecutor();
  if (executor != nullptr && executor->IsMainThread()) executor->ProcessPending();
}

bool IsMainThread() {
  MainThreadExecutor* executor = CurrentMainThreadExecutor();
  return executor == nullptr || executor->IsMainThread();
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
