#include "platform/main_thread.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "platform/thread.h"

namespace {

TEST(MainThreadTest, WorkersPostAndRunSynchronously) {
  platform::ScopedQueueExecutor executor;
  EXPECT_TRUE(platform::IsMainThread());

  std::atomic<bool> posted_ran{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    EXPECT_FALSE(platform::IsMainThread());
    platform::PostToMainThread([&] { posted_ran = true; });
    platform::RunOnMainThread([&] { ran_on = std::this_thread::get_id(); });
  });
  // RunOnMainThread blocks the worker until the main thread processes it.
  EXPECT_TRUE(executor->ProcessUntil([&] { return ran_on != std::thread::id(); }, 5000));
  worker.join();
  EXPECT_TRUE(posted_ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  // The message pump runs what is pending, on the main thread only.
  bool pumped = false;
  platform::PostToMainThread([&] { pumped = true; });
  platform::ProcessMessages();
  EXPECT_TRUE(pumped);
}

TEST(MainThreadTest, SystemMessageFromAWorkerIsShownOnTheMainThread) {
  platform::ScopedQueueExecutor executor;
  std::vector<std::string> shown;
  platform::InstallMessageBoxHandler([&](const std::string& text, const std::string& caption) {
    EXPECT_TRUE(platform::IsMainThread());
    shown.push_back(caption + "|" + text);
  });
  std::thread worker([] { platform::ShowSystemMessage("text", "Caption"); });
  worker.join();  // the worker did not wait for the main thread
  EXPECT_TRUE(shown.empty());
  executor->ProcessPending();
  EXPECT_EQ(shown, std::vector<std::string>{"Caption|text"});
  platform::InstallMessageBoxHandler({});
}

class CountingThread : public platform::Thread {
 protected:
  void Execute() override {
    while (!WaitTerminated(-1)) {
    }
    ++loops;
  }

 public:
  std::atomic<int> loops{0};
};

TEST(ThreadTest, TerminateWakesTheWaitAndWaitForJoins) {
  CountingThread thread;
  std::atomic<bool> finished_called{false};
  thread.SetOnFinished([&] { finished_called = true; });
  thread.Start();
  thread.Start();  // second start does nothing
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(finished_called);
  EXPECT_EQ(thread.loops, 1);
  thread.WaitFor();  // again: returns at once
}

}  // namespace
