#pragma once

// Test bench of the configuration dialogs: simulated modules installed as
// the HID backend, the main window with its module network and channel
// manager running on them, the scripted dialog service, and private
// settings and runtime folders.
//
//   class MyDialogTest : public dialog_test::DialogTest {};
//   TEST_F(MyDialogTest, ...) {
//     sim::SimModule& primary = AddPrimary();
//     SetRecord(primary, "TPS", bytes);          // before or after the start
//     app::TFormMain& main = ShowMainConnected();
//     RunThroughAction("ActionCalibrateTPS", [&](QDialog& dialog) { ...; return dialog.result(); });
//   }
//
// A dialog can also be made directly on the main window's network and
// channel manager: `TFormX form(&Main(), Main().Network(), Main().ChanManager());`.

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/form_openers.h"
#include "app/main_form.h"
#include "app/merrow_entry.h"
#include "device/discovery/device_manager.h"
#include "device/live/channel_manager.h"
#include "dialogs/register_forms.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/number_text.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "sim/sim_world.h"
#include "tests/platform_qt/event_wait.h"

namespace dialog_test {

// Private runtime (lock files) and settings folders for the whole test
// program.
class FoldersEnvironment : public ::testing::Environment {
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

inline ::testing::Environment* const kFolders = ::testing::AddGlobalTestEnvironment(new FoldersEnvironment);

// Record bytes in a simulated module's memory, found as the program finds
// them (the configuration records of the Fram and feature directories).
inline std::vector<std::uint8_t> RecordBytes(const sim::SimModule& module, const std::string& name, int size) {
  const std::uint32_t at = module.RecordAddress(name);
  EXPECT_NE(at, 0u) << name;
  return module.ReadMemory(at, static_cast<std::size_t>(size));
}

inline void SetRecordBytes(sim::SimModule& module, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t at = module.RecordAddress(name);
  ASSERT_NE(at, 0u) << name;
  module.WriteMemory(at, bytes);
}

// A record type of device/records as the module holds it now.
template <typename Record>
Record ReadRecord(const sim::SimModule& module, const std::string& name) {
  Record record;
  const auto bytes = RecordBytes(module, name, Record::kSize);
  std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
  return record;
}

template <typename Record>
void WriteRecord(sim::SimModule& module, const std::string& name, const Record& record) {
  SetRecordBytes(module, name, std::vector<std::uint8_t>(record.bytes.begin(), record.bytes.end()));
}

// The codes of a stretch of a module's request log, in order.
inline std::vector<int> Codes(const std::vector<sim::SimRequestRecord>& log) {
  std::vector<int> codes;
  for (const auto& r : log) codes.push_back(r.code);
  return codes;
}

// The requests that change a module: memory writes, prepare and commit,
// flash writes and erases.
inline std::vector<sim::SimRequestRecord> Changes(const std::vector<sim::SimRequestRecord>& log) {
  std::vector<sim::SimRequestRecord> changes;
  for (const auto& r : log) {
    if (r.code == sim::kCodeWriteMemory || r.code == sim::kCodePrepareCommit || r.code == sim::kCodeCommitConfig ||
        r.code == sim::kCodeWriteFlash || r.code == sim::kCodeEraseFlashSector) {
      changes.push_back(r);
    }
  }
  return changes;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    app::SetSimulatedModules(true);
    platform::SetDecimalSeparator('.');
    dialogs::RegisterForms();
  }
  void TearDown() override {
    main_.reset();
    platform::SetHidBackend(previous_backend_);
    app::SetSimulatedModules(false);
  }

  // A primary fuel module on USB ("primary", product 0x502); `adjust`
  // changes its configuration before it is added.
  sim::SimModule& AddModule(const std::string& name, std::uint16_t product_id,
                            const std::function<void(sim::SimModuleConfig&)>& adjust = {}) {
    sim::SimModuleConfig config;
    config.name = name;
    config.product_id = product_id;
    if (adjust) adjust(config);
    return world_.AddModule(std::move(config));
  }
  sim::SimModule& AddPrimary(const std::function<void(sim::SimModuleConfig&)>& adjust = {}) {
    return AddModule("primary", 0x502, adjust);
  }

  // The main window, shown; its first discovery pass has started.
  app::TFormMain& ShowMain() {
    main_ = std::make_unique<app::TFormMain>();
    main_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main_.get(), test_wait::kEventWaitMs));
    return *main_;
  }
  // Shown, with the first pass over and nothing connected (no modules).
  app::TFormMain& ShowMainIdle() {
    app::TFormMain& main = ShowMain();
    // The pass's completion, on the main thread, is counted before the
    // manager stops running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.DevManager()->PassCount() >= 1 && !main.DevManager()->Running(); },
                                test_wait::kEventWaitMs));
    return main;
  }
  // Shown, with the network complete.
  app::TFormMain& ShowMainConnected() {
    app::TFormMain& main = ShowMain();
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.NetworkConnected(); }, test_wait::kEventWaitMs));
    return main;
  }
  app::TFormMain& Main() { return *main_; }

  // True once the channel manager reports the primary online.
  bool WaitPrimaryOnline(int timeout_ms = test_wait::kEventWaitMs) {
    return QTest::qWaitFor(
        [&] {
          const device::TDeviceID* id = main_->Network()->GetDeviceID(1);
          return id != nullptr && main_->ChanManager()->IsDeviceOnline(*id);
        },
        timeout_ms);
  }

  // Runs the main window's action; its dialog is handed to `drive`, which
  // works it (show it, type, click) and returns its result.
  void RunThroughAction(const std::string& action, std::function<int(QDialog&)> drive) {
    dialogs_.ExpectModal(std::move(drive));
    ASSERT_TRUE(app::OpenForm(action, *main_)) << action;
  }

  // The texts of the message dialogs shown so far.
  QStringList Messages() const {
    QStringList texts;
    for (const auto& box : dialogs_.Boxes()) {
      if (box.kind == platform::RecordedBox::Kind::Message) texts << box.text;
    }
    return texts;
  }
  const platform::RecordedBox* LastMessage() const {
    for (auto it = dialogs_.Boxes().rbegin(); it != dialogs_.Boxes().rend(); ++it) {
      if (it->kind == platform::RecordedBox::Kind::Message) return &*it;
    }
    return nullptr;
  }

  template <typename T>
  static T* Child(const QWidget& parent, const char* name) {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // Types into a line edit as the user would: the whole text replaced.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    edit->del();
    edit->insert(text);
  }
  static void Click(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    button->click();
  }

  QTemporaryDir settings_dir_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<app::TFormMain> main_;
};

}  // namespace dialog_test
