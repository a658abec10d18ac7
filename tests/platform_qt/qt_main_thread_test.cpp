#include "platform/qt/qt_main_thread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <thread>

#include <gtest/gtest.h>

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
  QDeadlineTimer deadline(10000);
  while (!ran && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  platform::InstallMainThreadExecutor(nullptr);
}

}  // namespace
