#include "platform/qt/qt_main_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/platform_qt/event_wait.h"

namespace {

TEST(QtMainThreadExecutorTest, WorkerRunsOnTheEventLoopThread) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  platform::QtMainThreadExecutor executor;
  platform::InstallMainThreadExecutor(&executor);
  EXPECT_TRUE(platform::IsMainThread());

  bool ran = false;  // written and read on this thread only
  std::thread::id ran_on;
  std::thread worker([&] {
    EXPECT_FALSE(platform::IsMainThread());
    platform::RunOnMainThread([&] {
      ran_on = std::this_thread::get_id();
      ran = true;
    });
  });
  QDeadlineTimer deadline(test_wait::kEventWaitMs);
  while (!ran && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  platform::InstallMainThreadExecutor(nullptr);
}

// The message wait of the update sequence on the Qt event loop: it sleeps
// until a posted message arrives, and a timer wakes it at its deadline.
TEST(QtMainThreadExecutorTest, ProcessMessagesUntilWaitsForEventsOrItsDeadline) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  platform::QtMainThreadExecutor executor;
  platform::InstallMainThreadExecutor(&executor);

  bool flag = false;  // written and read on this thread only
  std::thread worker([&] { platform::PostToMainThread([&flag] { flag = true; }); });
  EXPECT_TRUE(platform::ProcessMessagesUntil([&flag] { return flag; }, test_wait::kEventWaitMs));
  worker.join();

  // Never early, though the event loop's timers may wake it a little before
  // their time; late by no more than a loaded machine makes it.
  for (const int ms : {80, 41, 13, 80, 41, 13, 80, 41, 13}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::ProcessMessagesUntil([] { return false; }, ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(ms));
    EXPECT_LT(waited, std::chrono::milliseconds(test_wait::kEventWaitMs));
  }
  platform::InstallMainThreadExecutor(nullptr);
}

}  // namespace
