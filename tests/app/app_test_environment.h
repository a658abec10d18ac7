#pragma once

// One QApplication for the widget tests of this executable, offscreen, with
// the C number format and temporary runtime and settings folders.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

namespace app_test {

class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    ASSERT_TRUE(config_.isValid());
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
    unsetenv("MERROW_HID_BACKEND");
    unsetenv("MERROW_SIM_SCENARIO");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    std::setlocale(LC_ALL, "C");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.path());
  }
  void TearDown() override { app_.reset(); }

  QString ConfigFolder() const { return config_.path(); }

 private:
  int argc_ = 1;
  char name_[8] = "merrow";
  char* argv_[2] = {name_, nullptr};
  QTemporaryDir runtime_;
  QTemporaryDir config_;
  std::unique_ptr<QApplication> app_;
};

inline QtAppEnvironment* const kEnvironment =
    static_cast<QtAppEnvironment*>(::testing::AddGlobalTestEnvironment(new QtAppEnvironment));

}  // namespace app_test
