#pragma once

// Temporary runtime and settings folders for the tests of this executable;
// the widget test main provides the QApplication.

#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

#include <gtest/gtest.h>

namespace app_test {

class AppFoldersEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    ASSERT_TRUE(config_.isValid());
    setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
    unsetenv("MERROW_HID_BACKEND");
    unsetenv("MERROW_SIM_SCENARIO");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.path());
  }

 private:
  QTemporaryDir runtime_;
  QTemporaryDir config_;
};

inline ::testing::Environment* const kFolders = ::testing::AddGlobalTestEnvironment(new AppFoldersEnvironment);

}  // namespace app_test
