/*
 * A gtest fixture that drives the real main window against a world of simulated modules. SetUp
 * sends user-scope INI settings to a temporary directory, keeps the HID backend it finds, installs
 * the simulated world in its place and turns simulated modules on. TearDown destroys the window
 * first and then undoes both. Tests add modules to world_ before Start, which shows and activates
 * the window and can wait for the network. The helpers then reach into the window's primary map,
 * its tree and grid, its named actions and its channel sets.
 */
#pragma once

// The main window against simulated modules, for the tests of the table
// grid's live trace and its clipboard and trim actions.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <gtest/gtest.h>

#include "app/kor_string_grid_manager.h"
#include "app/main_form.h"
#include "app/map_tree_view_manager.h"
#include "app/merrow_entry.h"
#include "app/ov_string_grid.h"
#include "app/services/window_parts.h"
#include "app_test_environment.h"
#include "tree_click.h"
#include "device/live/channel_manager.h"
#include "map/map.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "sim/sim_world.h"
#include "tests/platform_qt/event_wait.h"

namespace app_test {

class TableWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    ASSERT_TRUE(documents_.isValid());
    // Each test gets a fresh settings directory, so options saved by one test never reach another.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    // Kept so TearDown can put it back once the simulated world is no longer needed.
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    app::SetSimulatedModules(true);
  }
  void TearDown() override {
    // The window is destroyed while the simulated backend is still installed, so its teardown runs
    // against the same backend it ran with.
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    app::SetSimulatedModules(false);
  }

  // The module configuration the tests add as the primary; TunerSessionTest builds the same one
  // inline.
  static sim::SimModuleConfig Primary() {
    sim::SimModuleConfig config;
    config.name = "primary";
    config.product_id = 0x502;
    return config;
  }

  // Shown and active; with `network`, the network became complete and its
  // map was received.
  app::TFormMain& Start(bool network = true) {
    form_ = std::make_unique<app::TFormMain>();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
    form_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get(), test_wait::kEventWaitMs));
    // Pass false when the network is not expected to connect, or this EXPECT fails after
    // kEventWaitMs.
    if (network) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return form_->NetworkConnected(); }, test_wait::kEventWaitMs));
    }
    return *form_;
  }

  // Returns null when the position is missing or has no table of that type letter; the loop
  // condition tests p before each pass, so a missing position skips the loop.
  static map::TKorTableData* FirstTable(map::TKorMap& map, std::uint8_t letter, std::uint32_t position = 1) {
    map::TKorPosition* p = map.GetPrimaryMap()->Positions.Find(position);
    for (std::int32_t i = 0; p != nullptr && i < p->Tables.Count(); ++i) {
      if (p->Tables.Get(i)->GetTypeLetter() == letter) return p->Tables.Get(i);
    }
    return nullptr;
  }
  void ClickTable(map::TKorTableData* table) {
    app_test::ClickTreeTable(*form_, table);
    // An ASSERT in a helper only returns from the helper, so the calling test keeps running unless
    // it checks for a fatal failure.
    ASSERT_EQ(form_->GridManager()->ShownTable(), table);
  }
  // Takes the first TOvStringGrid child, so Start must have run first.
  app::TOvStringGrid* Grid() const { return form_->findChild<app::TOvStringGrid*>(); }
  void FocusGrid() {
    // A notice shown meanwhile may have taken the activation.
    form_->activateWindow();
    // Generous waits: a loaded machine may take seconds to activate.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), test_wait::kEventWaitMs));
    Grid()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Grid()->hasFocus(); }, test_wait::kEventWaitMs));
  }
  // The name must match an action's object name in the window.
  bool Execute(const char* action) { return form_->findChild<app::TAction*>(QString::fromLatin1(action))->Execute(); }
  sim::SimModule& Module() { return world_.Module(0); }

  // References on a channel of the primary's set; -1 without a set.
  int References(std::int32_t id) const {
    // The set is looked up by the ID of the network's primary, so the window must be started with
    // a network.
    device::TChannelDevice* set = form_->ChanManager()->FindSet(*form_->Network()->Primary->ID);
    if (set == nullptr) return -1;
    // The guard lives until return, covering both FindByID and the read of References().
    const auto guard = set->Channels().Guard();
    const device::TRawChannel* channel = set->Channels().FindByID(static_cast<std::uint32_t>(id));
    return channel != nullptr ? channel->References() : -1;
  }

  // Member order matters: shell_ takes documents_.path() when it is built, so documents_ must be
  // declared above it. Members are destroyed in reverse order, so form_ goes before the world and
  // the services it used.
  QTemporaryDir settings_dir_;
  QTemporaryDir documents_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  platform::ScriptedShellService shell_{documents_.path(), QDir::tempPath()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<app::TFormMain> form_;
};

}  // namespace app_test
