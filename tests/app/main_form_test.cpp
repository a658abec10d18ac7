/*
 * These tests check the main window: its actions, menus and buttons with their captions, shortcuts
 * and starting states; its layout at a fixed client size and the gauge column's share; the
 * settings it reads at startup and the placement it stores on close; caption translation, the
 * logo's sound and the help pages; and a first discovery pass against simulated hardware. Each
 * test runs against a temporary settings folder, a simulated HID backend and scripted dialog and
 * shell services, so nothing reaches the real system. TearDown destroys the window before
 * restoring the backend and resetting the string table and the simulation flag.
 */
#include "app/main_form.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <atomic>

#include <gtest/gtest.h>

#include "app/cell_trace_manager.h"
#include "app/merrow_entry.h"
#include "app/ov_string_grid.h"
#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "app/services/window_parts.h"
#include "app/sound_sink.h"
#include "app/splitter.h"
#include "app/status_bar.h"
#include "app/string_grid_panel.h"
#include "app_test_environment.h"
#include "device/discovery/device_manager.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "platform/sim_hid_transport.h"
#include "sim/sim_world.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

using K = QKeySequence;

class MainFormTest : public ::testing::Test {
 protected:
  // QSettings is pointed at the temporary folder before any window exists, so settings from one
  // test never reach another or the user's own settings.
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid() && program_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    platform::SetHidBackend(std::make_shared<platform::SimHidTransport>());
    SetSimulatedModules(true);
  }
  void TearDown() override {
    // The window goes first, while the simulated backend and string table it may still use are in
    // place.
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    SetProgramStringTable(nullptr);
    SetSimulatedModules(false);
  }

  // The window shown with a client area (below the menu bar) of w x h.
  TFormMain& Show(int w = 997, int h = 618) {
    form_ = std::make_unique<TFormMain>();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
    Client(w, h);
    return *form_;
  }
  // The window is resized by the frame's extra size, so the central widget, not the whole window,
  // gets w x h. Events are processed so the layout is applied before the size is checked.
  void Client(int w, int h) {
    QWidget* central = form_->centralWidget();
    form_->resize(w + form_->width() - central->width(), h + form_->height() - central->height());
    QCoreApplication::processEvents();
    ASSERT_EQ(central->size(), QSize(w, h));
  }
  template <typename T = QWidget>
  T* Child(const char* name) const {
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // Rectangles are taken relative to the central widget, so they stay the same whatever the
  // window's frame and menu bar take.
  QRect InClient(const char* name) const {
    QWidget* widget = Child(name);
    return {widget->mapTo(form_->centralWidget(), QPoint(0, 0)), widget->size()};
  }

  QTemporaryDir settings_dir_;
  QTemporaryDir program_dir_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  platform::ScriptedShellService shell_{QDir::tempPath(), program_dir_.path()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(MainFormTest, EveryActionWithItsCaptionShortcutsAndInitialState) {
  TFormMain& form = Show();
  const struct {
    const char* name;
    const char* caption;
    QList<K> shortcuts;
    bool enabled;
    bool visible;
  } actions[] = {
      {"ActionGetMap", "Get Map", {K(Qt::Key_F7)}, false, true},
      {"ActionSendMap", "Send Map", {K(Qt::CTRL | Qt::Key_Insert), K(Qt::Key_F5)}, false, true},
      {"ActionGetTable", "Get Table", {K(Qt::Key_F8)}, false, true},
      {"ActionSetTable", "Send Table", {K(Qt::Key_Insert), K(Qt::Key_F6)}, false, true},
      {"ActionOpenMap", "Open Map", {K(Qt::CTRL | Qt::Key_O)}, true, true},
      {"ActionImportOVM", "Import Kor3USB Map (.ovm)", {}, true, true},
      {"ActionSaveMap", "Save Map", {K(Qt::CTRL | Qt::Key_S)}, false, true},
      {"ActionCloseMap", "Close Map", {}, false, true},
      {"ActionToggleShowNotes", "Show Notes", {K(Qt::CTRL | Qt::Key_N)}, true, true},
      {"ActionExpandTreeView", "Expand All", {}, true, true},
      {"ActionCollapseTreeView", "Collapse All", {}, true, true},
      {"ActionDeviceInformation", "Device Information", {K(Qt::CTRL | Qt::Key_I)}, false, true},
      {"ActionDeviceErrorInformation", "Device Error Details", {}, false, true},
      {"ActionEnvironmentOptions", "Environment Options", {K(Qt::CTRL | Qt::Key_E)}, true, true},
      {"ActionAbout", "About...", {K(Qt::Key_F11)}, true, true},
      {"ActionAdvanceDemoteMap", "Advanced/Demote Map", {}, true, true},
      {"ActionCalibrateTPS", "Throttle Position", {K(Qt::CTRL | Qt::Key_T)}, true, true},
      {"ActionCalibrateSpeed", "Speed Input", {K(Qt::CTRL | Qt::ALT | Qt::Key_S)}, true, true},
      {"ActionCalibrateGear", "Gear Position", {K(Qt::CTRL | Qt::Key_G)}, true, true},
      {"ActionConfigureFeatures", "Feature Enables and Input Selections", {K(Qt::CTRL | Qt::Key_F)}, true, true},
      {"ActionConfigureEngineTemp", "Engine Temperature", {K(Qt::CTRL | Qt::ALT | Qt::Key_E)}, true, true},
      {"ActionConfigurePressure", "Pressure Input", {K(Qt::CTRL | Qt::ALT | Qt::Key_P)}, true, true},
      {"ActionConfigureAdjustments", "In-Field Fuel Adjustments", {K(Qt::CTRL | Qt::ALT | Qt::Key_I)}, true, true},
      {"ActionConfigureMapSwitch", "Map Switch", {K(Qt::CTRL | Qt::ALT | Qt::Key_M)}, false, false},
      {"ActionConfigureQuickShift", "Quick Shifter", {K(Qt::CTRL | Qt::ALT | Qt::Key_Q)}, false, false},
      {"ActionConfigureAccelPump", "Accel Pump", {K(Qt::CTRL | Qt::ALT | Qt::Key_C)}, false, false},
      {"ActionConfigureStartFuel", "Startup Fuel", {K(Qt::CTRL | Qt::ALT | Qt::Key_F)}, false, false},
      {"ActionConfigureAutoTune", "Auto Tune", {K(Qt::CTRL | Qt::ALT | Qt::Key_A)}, false, false},
      {"ActionConfigureLaunchControl", "Launch Control", {K(Qt::CTRL | Qt::ALT | Qt::Key_L)}, false, false},
      {"ActionConfigureSpeedLimit", "Speed Limiter", {K(Qt::CTRL | Qt::ALT | Qt::Key_Y)}, false, false},
      {"ActionConfigureJ1850", "Brenmark ECM Data", {K(Qt::CTRL | Qt::ALT | Qt::Key_J)}, true, true},
      {"ActionConfigureO2", "Configure", {K(Qt::CTRL | Qt::ALT | Qt::Key_O)}, true, true},
      {"ActionSynchronizeDevices", "Synchronize Devices", {}, true, true},
      {"ActionHelp", "Help", {K(Qt::Key_F1)}, true, true},
      {"ActionWhatsNew", "What's New...", {}, true, true},
      {"ActionUpdateFirmwareKey", "Update Firmware", {K(Qt::CTRL | Qt::Key_U)}, true, true},
  };
  // Each action must be one of the window's own actions. This is what lets its shortcuts work no
  // matter which child has focus.
  for (const auto& a : actions) {
    auto* action = Child<TAction>(a.name);
    if (action == nullptr) continue;
    EXPECT_EQ(action->text(), QString(a.caption)) << a.name;
    EXPECT_EQ(action->shortcuts(), a.shortcuts) << a.name;
    EXPECT_EQ(action->isEnabled(), a.enabled) << a.name;
    EXPECT_EQ(action->isVisible(), a.visible) << a.name;
    EXPECT_TRUE(form.actions().contains(action)) << a.name;
  }
  // The hint is checked separately, since it is the only action here with one in the table.
  EXPECT_EQ(Child<TAction>("ActionOpenMap")->Hint(), QStringLiteral("Open a KorV map from file (.zvm)"));
  // No key is claimed by two actions.
  QList<K> keys;
  // Any key bound to two actions would make the shortcut ambiguous; the loop fails on the second
  // action to claim it.
  for (QAction* action : form.actions()) {
    for (const K& key : action->shortcuts()) {
      EXPECT_FALSE(keys.contains(key)) << key.toString().toStdString();
      keys << key;
    }
  }
  // Menu items carry no shortcuts of their own; their captions only show the keys, after a tab,
  // while the keys themselves belong to the actions.
  for (QAction* item : form.findChildren<TMenuItem*>()) EXPECT_TRUE(item->shortcut().isEmpty());
}

TEST_F(MainFormTest, MenuTreeWithItsCaptionsAndStates) {
  Show();
  // The key text is built in the platform's native form, so the expected captions match however
  // the platform spells modifiers.
  const auto native = [](K key) { return key.toString(QKeySequence::NativeText); };
  const struct {
    const char* menu;
    const char* name;
    QString text;
    bool enabled;
    bool visible;
  } items[] = {
      {"MenuFile", "MenuOpenMapFile", "Open Map\t" + native(K(Qt::CTRL | Qt::Key_O)), true, true},
      {"MenuFile", "MenuImport", "Import Kor3USB Map (.ovm)", true, true},
      {"MenuFile", "MenuSaveMapFile", "Save Map\t" + native(K(Qt::CTRL | Qt::Key_S)), false, true},
      {"MenuFile", "MenuCloseMapFile", "Close Map File", false, true},
      {"MenuFile", "MenuExit", "&Exit", true, true},
      {"MenuView", "MenuDeviceInformation", "Device Information\t" + native(K(Qt::CTRL | Qt::Key_I)), false, true},
      {"MenuView", "MenuDeviceErrorInformation", "Device &Error Details", false, true},
      {"MenuView", "MenuNotes", "Show Notes\t" + native(K(Qt::CTRL | Qt::Key_N)), true, true},
      {"MenuOptions", "EnvironmentOptions1", "Environment Options\t" + native(K(Qt::CTRL | Qt::Key_E)), true, true},
      {"MenuCalibrate", "ThrottlePosition1", "Throttle Position\t" + native(K(Qt::CTRL | Qt::Key_T)), true, true},
      {"MenuCalibrate", "Speed1", "Speed Input\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_S)), true, true},
      {"MenuCalibrate", "GearPosition1", "Gear Position\t" + native(K(Qt::CTRL | Qt::Key_G)), true, true},
      {"MenuConfigure", "InputSelection1", "Feature Enables and Input Selections\t" + native(K(Qt::CTRL | Qt::Key_F)),
       true, true},
      {"MenuConfigure", "EngineTemperature1",
       "Engine Temperature Input\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_E)), true, true},
      {"MenuConfigure", "PressureInput1", "Pressure Input\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_P)), true, true},
      {"MenuConfigure", "MenuInFieldFuelAdjustments",
       "In-Field Fuel Adjustments\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_I)), true, true},
      {"MenuConfigure", "MenuMapSwitch", "Map Switch\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_M)), false, false},
      {"MenuConfigure", "QuickShifter1", "Quick Shifter\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_Q)), false, false},
      {"MenuConfigure", "AccelPump1", "Accel Pump\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_C)), false, false},
      {"MenuConfigure", "Start1", "Startup Fuel\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_F)), false, false},
      {"MenuConfigure", "AutoTune1", "Auto Tune\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_A)), false, false},
      {"MenuConfigure", "MenuLaunchControl", "Launch Control\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_L)), false,
       false},
      {"MenuConfigure", "MenuSpeedLimit", "Speed Limiter\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_Y)), false, false},
      {"MenuConfigure", "MenuBrenmarkECMData", "Brenmark ECM Data\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_J)),
       false, false},
      {"MenuKorvaneTools", "MenuUpdateFirmware", "&Update Firmware\t" + native(K(Qt::CTRL | Qt::Key_U)), false, true},
      {"MenuQuen", "MenuO2Configure", "Configure\t" + native(K(Qt::CTRL | Qt::ALT | Qt::Key_O)), true, true},
      {"MenuQuen", "UpdateFirmware1", "Update Firmware\t" + native(K(Qt::CTRL | Qt::Key_U)), true, true},
      {"MenuHelp", "MenuSubHelp", "Help\t" + native(K(Qt::Key_F1)), true, true},
      {"MenuHelp", "WhatsNew1", "What's New...", true, true},
      {"MenuHelp", "MenuAbout", "&About...\t" + native(K(Qt::Key_F11)), true, true},
  };
  for (const auto& i : items) {
    auto* menu = Child<QMenu>(i.menu);
    auto* item = Child<TMenuItem>(i.name);
    if (menu == nullptr || item == nullptr) continue;
    EXPECT_TRUE(menu->actions().contains(item)) << i.name << " not in " << i.menu;
    EXPECT_EQ(item->text(), i.text) << i.name;
    EXPECT_EQ(item->isEnabled(), i.enabled) << i.name;
    EXPECT_EQ(item->isVisible(), i.visible) << i.name;
  }
  const struct {
    const char* name;
    const char* title;
    bool enabled;
    bool visible;
  } menus[] = {
      {"MenuFile", "&File", true, true},
      {"MenuOpenRecent", "Open Recent", true, true},
      {"MenuView", "&View", true, true},
      {"MenuOptions", "&Options", true, true},
      {"MenuMapTools", "&Map Tools", true, true},
      {"MenuKorvaneTools", "&Korvane Tools", true, true},
      {"MenuCalibrate", "Calibrate", false, true},
      {"MenuConfigure", "Configure", false, true},
      {"MenuManageNetwork", "Manage Network", false, true},
      {"MenuQuen", "Quen", false, false},  // a hidden entry cannot be chosen
      {"MenuHelp", "&Help", true, true},
  };
  for (const auto& m : menus) {
    auto* menu = Child<QMenu>(m.name);
    if (menu == nullptr) continue;
    EXPECT_EQ(menu->title(), QString(m.title)) << m.name;
    EXPECT_EQ(menu->menuAction()->isEnabled(), m.enabled) << m.name;
    EXPECT_EQ(menu->menuAction()->isVisible(), m.visible) << m.name;
  }
  // The main menu's order.
  QStringList top;
  // Every entry in the menu bar is expected to carry a menu; its object name gives the order from
  // left to right.
  for (QAction* action : form_->menuBar()->actions()) top << action->menu()->objectName();
  EXPECT_EQ(top, QStringList({"MenuFile", "MenuView", "MenuOptions", "MenuMapTools", "MenuKorvaneTools", "MenuQuen",
                              "MenuHelp"}));
}

TEST_F(MainFormTest, ButtonsFollowTheirActionsAndShortcutsReachEnabledOnes) {
  TFormMain& form = Show();
  const struct {
    const char* button;
    const char* action;
  } pairs[] = {{"ButtonOpenMap", "ActionOpenMap"}, {"ButtonSaveMap", "ActionSaveMap"},
               {"ButtonGetMap", "ActionGetMap"},   {"ButtonSendMap", "ActionSendMap"},
               {"ButtonGetTable", "ActionGetTable"}, {"ButtonSendTable", "ActionSetTable"}};
  // Each button is bound to its action and mirrors its caption and enabled state; all of them are
  // 100 x 30 and bold.
  for (const auto& p : pairs) {
    auto* button = Child<TBoundButton>(p.button);
    auto* action = Child<TAction>(p.action);
    ASSERT_EQ(button->BoundAction(), action) << p.button;
    EXPECT_EQ(button->text(), action->text()) << p.button;
    EXPECT_EQ(button->isEnabled(), action->isEnabled()) << p.button;
    EXPECT_EQ(button->size(), QSize(100, 30)) << p.button;
    EXPECT_TRUE(button->font().bold()) << p.button;
  }

  auto* get_map = Child<TAction>("ActionGetMap");
  auto* send_map = Child<TAction>("ActionSendMap");
  QSignalSpy got(get_map, &QAction::triggered);
  QSignalSpy sent(send_map, &QAction::triggered);
  // Shortcuts reach the actions only while the window is active, so the test waits for activation
  // before sending keys.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, test_wait::kEventWaitMs));
  QWidget* focus = Child("TreeView");
  focus->setFocus();
  // F7 on a disabled action triggers nothing; once enabled, the bound button follows and the key
  // triggers it once.
  QTest::keyClick(focus, Qt::Key_F7);  // disabled: nothing
  EXPECT_EQ(got.count(), 0);
  get_map->setEnabled(true);
  EXPECT_TRUE(Child<TBoundButton>("ButtonGetMap")->isEnabled());
  QTest::keyClick(focus, Qt::Key_F7);
  // Get Map emptied the map, which disables Send Map.
  send_map->setEnabled(true);
  QTest::keyClick(focus, Qt::Key_Insert, Qt::ControlModifier);
  QTest::keyClick(focus, Qt::Key_F5);
  EXPECT_EQ(got.count(), 1);
  EXPECT_EQ(sent.count(), 2);

  // Advance/Demote has no effect of its own.
  Child<TAction>("ActionAdvanceDemoteMap")->trigger();
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

TEST_F(MainFormTest, LayoutAtTheDesignSize) {
  TFormMain& form = Show(997, 618);
  // At 997 x 618 the client holds a 20-pixel status bar at the bottom, leaving 598 for the panels.
  // The right panel is 499 wide, and the gauge column takes 319 of it after a 2-pixel splitter.
  EXPECT_EQ(form.minimumSize(), QSize(600, 500));
  EXPECT_EQ(InClient("MainPanelLeft"), QRect(0, 0, 498, 598));
  EXPECT_EQ(InClient("MainPanelRight"), QRect(498, 0, 499, 598));
  EXPECT_EQ(InClient("PanelGauges"), QRect(678, 0, 319, 598));
  EXPECT_EQ(InClient("SplitterRight"), QRect(676, 0, 2, 598));
  EXPECT_EQ(InClient("Table"), QRect(240, 32, 428, 553));
  EXPECT_EQ(InClient("PanelTableTitle"), QRect(240, 4, 428, 25));
  EXPECT_FALSE(Child("PanelNotesTitle")->isVisible());
  EXPECT_EQ(InClient("StatusBar"), QRect(0, 598, 997, 20));
  EXPECT_EQ(form.StatusBar()->PanelWidth(1), 442);
  EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral("No Devices Connected"));
  EXPECT_EQ(Child("TreeView")->height(), 355);
  EXPECT_EQ(Child("ButtonOpenMap")->y(), 430);
  EXPECT_EQ(Child("ButtonSaveMap")->y(), 430);
  EXPECT_EQ(Child("ButtonGetMap")->y(), 494);
  EXPECT_EQ(Child("ButtonSendTable")->y(), 542);
  EXPECT_EQ(Child("LMDPanelFill1")->geometry(), QRect(0, 573, 319, 25));

  // The notes toggle: stored, and the table makes room.
  Child<TAction>("ActionToggleShowNotes")->trigger();
  EXPECT_TRUE(form.Settings()->GetShowNotes());
  EXPECT_EQ(Child<TAction>("ActionToggleShowNotes")->text(), QStringLiteral("Hide Notes"));
  // Showing notes takes 110 pixels from the table's height, 553 down to 443. The notes title and
  // the first notes box fill that space.
  EXPECT_EQ(InClient("Table"), QRect(240, 32, 428, 443));
  // The notes area: its title bar, then the box below it.
  EXPECT_TRUE(Child("PanelNotesTitle")->isVisible());
  EXPECT_EQ(InClient("PanelNotesTitle"), QRect(240, 480, 428, 20));
  EXPECT_TRUE(Child("MemoNotes1")->isVisible());
  EXPECT_FALSE(Child("MemoNotes2")->isVisible());
  EXPECT_EQ(InClient("MemoNotes1"), QRect(240, 505, 428, 88));
  Child<TAction>("ActionToggleShowNotes")->trigger();
  EXPECT_FALSE(form.Settings()->GetShowNotes());
  EXPECT_EQ(InClient("Table"), QRect(240, 32, 428, 553));
}

TEST_F(MainFormTest, TheGaugeColumnKeepsItsShareAndItsMinimum) {
  TFormMain& form = Show(997, 618);
  auto* splitter = Child<TSplitter>("SplitterRight");
  splitter->MoveTo(200);
  // The share is the gauge column's width over the right panel's 499 pixels, here 200 / 499.
  EXPECT_DOUBLE_EQ(form.GaugeShare(), 200.0 / 499.0);
  EXPECT_EQ(Child("PanelGauges")->width(), 200);
  Client(1200, 700);  // the share holds as the window grows
  // At a client width of 1200 the right panel is 600 wide, so the column is 600 × 200 / 499,
  // truncated to 240.
  EXPECT_EQ(Child("PanelGauges")->width(), static_cast<int>(600 * (200.0 / 499.0)));
  Client(997, 618);
  // Dragged by the mouse to a 100-pixel column: 150 at the next layout.
  QWidget* right = Child("MainPanelRight");
  const QPoint from = splitter->rect().center();
  QTest::mousePress(splitter, Qt::LeftButton, {}, from);
  // The cursor is moved to 100 pixels from the panel's right edge, less the splitter's 2 pixels,
  // so the column is dragged to 100 wide.
  QMouseEvent move(QEvent::MouseMove, QPointF(splitter->mapFrom(right, QPoint(right->width() - 100 - 2, 10))),
                   splitter->mapToGlobal(QPointF(from)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(splitter, &move);
  QTest::mouseRelease(splitter, Qt::LeftButton);
  // The dragged share of 100 / 499 is kept, but the column is laid out at its 150-pixel minimum;
  // the table gives up the width, 997 − 150 − 240 − 10 = 597.
  EXPECT_DOUBLE_EQ(form.GaugeShare(), 100.0 / 499.0);
  EXPECT_EQ(Child("PanelGauges")->width(), 150);
  EXPECT_EQ(InClient("Table").width(), 997 - 150 - 240 - 10);
}

TEST_F(MainFormTest, FirstStartDefaultsAndThePlacementOfTheLastClose) {
  {
    TSWSettings settings;
    // A fresh settings folder has no stored placement, so this run is a first start.
    EXPECT_FALSE(settings.HasWindowPlacement());
  }
  TFormMain& form = Show(997, 618);
  // With no stored language, the window uses 1033 and the English captions.
  EXPECT_EQ(form.Translator()->GetLanguageId(), 1033);
  EXPECT_EQ(Child<QMenu>("MenuFile")->title(), QStringLiteral("&File"));
  form.move(40, 30);
  Client(800, 560);
  const QRect placed = form.geometry();
  // Exit hides the window and stores its placement. A new window then opens at the size the old
  // one had.
  Child<TMenuItem>("MenuExit")->trigger();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(TSWSettings().HasWindowPlacement());
  form_.reset();

  form_ = std::make_unique<TFormMain>();
  EXPECT_EQ(form_->geometry().size(), placed.size());
}

// A damaged or hand-edited settings file: every value beyond what the program
// stores reads as its default, and the window starts as on a first run.
TEST_F(MainFormTest, SettingsOutOfRangeStartTheWindowWithTheDefaults) {
  {
    // A placement far off every screen and larger than any.
    QByteArray placement;
    // The placement is written as a serialized stream whose two rectangles are 60000 × 50000 and
    // lie far off any screen.
    QDataStream stream(&placement, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    const QRect far(100000, -90000, 60000, 50000);
    stream << quint32(0x1D9D0CB) << quint16(2) << quint16(0) << far << far << qint32(0) << quint8(0) << quint8(0)
           << qint32(800);
    QSettings file(QSettings::IniFormat, QSettings::UserScope, "Orvell Research Inc.", "Kor5Moto");
    // Each value is beyond what the program stores: the largest int for the duration and for the
    // recent file count, a row height of 100, and a language id of 70000.
    file.setValue("Cell Trace", 1);
    file.setValue("Cell Trace Duration", 2147483647);
    file.setValue("Table Row Height", 100);
    file.setValue("Lang ID", 70000);
    file.setValue("Num Recent Files", 2147483647);
    file.setValue("WP", placement);
  }
  TFormMain& form = Show();
  // The cell trace stays enabled; only its out-of-range duration falls back to the default.
  EXPECT_TRUE(form.CellTraceManager()->Enabled());
  EXPECT_EQ(form.CellTraceManager()->Duration(), TSWSettings::kDefaultCellTraceDuration);
  auto* table = Child<TStringGridPanel>("Table");
  EXPECT_EQ(table->Grid()->NumTraceCells(), 0);
  EXPECT_EQ(table->GetDefaultRowHeight(), 15);  // "Small"
  EXPECT_EQ(form.Translator()->GetLanguageId(), 1033);
  EXPECT_EQ(form.Settings()->RecentFiles().Count(), 0);
  // Centred as on a first run.
  const QRect screen = form.screen()->availableGeometry();
  EXPECT_TRUE(screen.intersects(form.geometry())) << form.geometry().x() << "," << form.geometry().y();
}

// A table with a German block, counting the reads of the block's first entry.
class GermanTable : public TStringTable {
 public:
  // Each call asking for id 7500 counts as a file read. Ids not in the table give an empty string.
  QString LoadString(int id) const override {
    if (id == 7500) ++file_reads;
    static const std::map<int, QString> entries = {
        {0, "&File"},     {1, "Get Map"},       {2, "Device Information"}, {3, "Show Notes"},
        {4, "&Exit"},     {5, "Device &Error Details"}, {6, "No Devices Connected"}, {7, "end"},
        {7500, "&Datei"}, {7501, "Karte holen"}, {7502, "Geräteinformation"},  {7503, "Notizen zeigen"},
        {7504, "&Beenden"}, {7505, "Fehlerdetails"}, {7506, "Keine Geräte"},
    };
    const auto it = entries.find(id);
    return it == entries.end() ? QString() : it->second;
  }
  // The counter is atomic and mutable because LoadString is const and may be called from any
  // thread.
  mutable std::atomic<int> file_reads{0};
};

TEST_F(MainFormTest, TheStoredLanguageTranslatesTheCaptionsOnce) {
  auto table = std::make_shared<GermanTable>();
  SetProgramStringTable(table);
  TSWSettings().SetLanguageId(1031);
  Show();
  // A single read of 7500 shows that the language block was loaded once for all captions.
  EXPECT_EQ(table->file_reads, 1);  // the captions were translated once
  EXPECT_EQ(Child<QMenu>("MenuFile")->title(), QStringLiteral("&Datei"));
  EXPECT_EQ(Child<TAction>("ActionGetMap")->text(), QStringLiteral("Karte holen"));
  EXPECT_EQ(Child<TBoundButton>("ButtonGetMap")->text(), QStringLiteral("Karte holen"));
  EXPECT_EQ(Child<TMenuItem>("MenuDeviceInformation")->Caption(), QString::fromUtf8("Geräteinformation"));
  EXPECT_EQ(Child<TMenuItem>("MenuExit")->Caption(), QStringLiteral("&Beenden"));
  EXPECT_EQ(Child<TAction>("ActionToggleShowNotes")->text(), QStringLiteral("Notizen zeigen"));
  // This item keeps its English caption even though the table has an entry at 7505.
  EXPECT_EQ(Child<TMenuItem>("MenuDeviceErrorInformation")->Caption(), QStringLiteral("Device &Error Details"));
  // Written before the language is applied.
  EXPECT_EQ(form_->StatusBar()->PanelText(0), QStringLiteral("No Devices Connected"));
}

TEST_F(MainFormTest, CaptionNamesTheSimulator) {
  // The title gains a suffix only while simulated modules are on; the window is rebuilt after the
  // flag is turned off.
  EXPECT_EQ(Show().windowTitle(), "Orvell - Korvane V - " MERROW_TEST_FILE_VERSION " (simulated modules)");
  form_.reset();
  SetSimulatedModules(false);
  EXPECT_EQ(Show().windowTitle(), "Orvell - Korvane V - " MERROW_TEST_FILE_VERSION);
}

class RecordingSink : public TSoundSink {
 public:
  // The sink installs itself when constructed and puts back the previous one when destroyed, so it
  // must outlive the window.
  RecordingSink() : previous_(SetSoundSink(this)) {}
  ~RecordingSink() override { SetSoundSink(previous_); }
  void PlaySound(const QString& name) override { played << name; }
  QStringList played;

 private:
  TSoundSink* previous_;
};

TEST_F(MainFormTest, ADoubleClickOnTheLogoPlaysTheWaveOnce) {
  RecordingSink sink;
  Show();
  // Double clicks on either logo play the sound, but one on the tree does not, so exactly two
  // plays are recorded.
  QTest::mouseDClick(Child("ImageLogo1"), Qt::LeftButton);
  EXPECT_EQ(sink.played, QStringList{"YEEHA"});
  Child("ImageLogo3")->show();
  QTest::mouseDClick(Child("ImageLogo3"), Qt::LeftButton);
  QTest::mouseDClick(Child("TreeView"), Qt::LeftButton);
  EXPECT_EQ(sink.played, QStringList({"YEEHA", "YEEHA"}));
  // The wave is there to be played.
  EXPECT_TRUE(QFile::exists(":/sounds/YEEHA.wav"));
}

// Only the Help page exists, so Help opens it, while What's New opens nothing and raises no box.
TEST_F(MainFormTest, HelpPagesOpenOnlyWhenPresent) {
  Show();
  ASSERT_TRUE(QDir(program_dir_.path()).mkpath("Help"));
  QFile page(program_dir_.path() + "/Help/index.html");
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  Child<TAction>("ActionHelp")->trigger();
  Child<TAction>("ActionWhatsNew")->trigger();  // no page: nothing, no box
  EXPECT_EQ(shell_.OpenedFiles(), QStringList{QFileInfo(page).absoluteFilePath()});
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

TEST_F(MainFormTest, TheBuiltProgramFolderHoldsBothHelpPages) {
  const QString folder = QStringLiteral(MERROW_TEST_PROGRAM_FOLDER);
  // A shell service on the built program folder records both pages, so both must exist there.
  platform::ScriptedShellService built(QDir::tempPath(), folder);
  Show();
  Child<TAction>("ActionHelp")->trigger();
  Child<TAction>("ActionWhatsNew")->trigger();
  EXPECT_EQ(built.OpenedFiles(), QStringList({folder + "/Help/index.html", folder + "/Whats New/index.html"}));
}

TEST_F(MainFormTest, TheFirstPassFindsTheSimulatedPrimaryAndClosingEndsCleanly) {
  // The real backend is put back, and a program world is started to serve it, so discovery runs as
  // it does in the program.
  platform::SetHidBackend(previous_backend_);
  auto world = sim::StartProgramWorld();
  Show();
  device::TDevManager* manager = form_->DevManager();
  // The pass runs on a timer, so the test waits for at least one module to be found.
  EXPECT_TRUE(QTest::qWaitFor([&] { return manager->ModuleIDs().Count() >= 1; }, test_wait::kEventWaitMs));
  EXPECT_NE(form_->ChanManager(), nullptr);
  // The network heard of the pass after the window: its primary slot has
  // connected and, with no further members, the network is complete.
  map::TKorNetwork* network = form_->Network();
  ASSERT_NE(network, nullptr);
  // The primary slot must be connected with a driver, and the network complete since it has no
  // further members.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return network->Primary->Connected && network->Complete; }, test_wait::kEventWaitMs));
  EXPECT_NE(network->Primary->Driver, nullptr);
  // Closed while the timer's next pass may run.
  form_->close();
  form_.reset();
  EXPECT_TRUE(TSWSettings().HasWindowPlacement());
  world.reset();
}

}  // namespace
}  // namespace app
