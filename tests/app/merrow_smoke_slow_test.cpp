// The built program, started as a user would and stopped with SIGTERM.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

namespace {

TEST(MerrowSmokeTest, RunsOnTheSimulatorAndStopsCleanlyOnSigterm) {
  QTemporaryDir runtime;
  QTemporaryDir config;
  ASSERT_TRUE(runtime.isValid() && config.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("XDG_CONFIG_HOME", config.path());
  env.insert("MERROW_HID_BACKEND", "sim");
  env.remove("MERROW_SIM_SCENARIO");

  QProcess merrow;
  merrow.setProcessEnvironment(env);
  merrow.setProcessChannelMode(QProcess::ForwardedChannels);
  merrow.start(MERROW_EXECUTABLE, {});
  ASSERT_TRUE(merrow.waitForStarted(30000));
  // The instance lock file appears once the program catches its signals;
  // from then on a SIGTERM closes the main window, also one that comes
  // before the window runs.
  const QDir locks(runtime.path());
  const auto locked = [&] { return !locks.entryList({"merrow-*Merrow.lock"}, QDir::Files).isEmpty(); };
  for (QDeadlineTimer deadline(60000); !locked() && !deadline.hasExpired();) {
    if (merrow.waitForFinished(20)) break;
  }
  ASSERT_TRUE(locked()) << "no instance lock file";
  // It keeps running on its own, past the splash window.
  EXPECT_FALSE(merrow.waitForFinished(2000)) << "Merrow ended on its own";
  ASSERT_EQ(merrow.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(merrow.processId()), SIGTERM);
  ASSERT_TRUE(merrow.waitForFinished(60000));
  EXPECT_EQ(merrow.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(merrow.exitCode(), 0);

  QFile settings(config.path() + "/Orvell Research Inc./Kor5Moto.ini");
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_TRUE(settings.readAll().contains("\nWP=")) << "no window placement stored";
}

}  // namespace
