// The main window's status bar, progress, lamps and its reactions to
// modules and to the network, against simulated modules.

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/kor_string_grid_manager.h"
#include "app/main_form.h"
#include "app/map_tree_view_manager.h"
#include "app/merrow_entry.h"
#include "app/services/channel_watch.h"
#include "app/services/window_parts.h"
#include "app/status_bar.h"
#include "app_test_environment.h"
#include "controls/zo_galo_led.h"
#include "device/discovery/device_manager.h"
#include "device/live/channel_manager.h"
#include "device/drivers/kor5.h"
#include "device/records/kor5_config_records.h"
#include "map/device_map.h"
#include "map/position.h"
#include "map/map.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_color.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "sim/sim_image.h"
#include "sim/sim_world.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

// Request codes matched against the simulated module's request log and used to target its faults.
constexpr int kChannelData = 0x0005;
constexpr int kReadMemory = 0x0003;

// Simulated primary module. Tests override or add channel values in the returned map; the hardware
// identifier is left unset unless one is given.
sim::SimModuleConfig Primary(std::optional<std::uint32_t> hardware = std::nullopt) {
  sim::SimModuleConfig config;
  config.name = "primary";
  config.product_id = 0x502;
  config.hardware_identifier = hardware;
  config.channels = {{143, 0x1D}, {195, 0}};
  return config;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings are redirected to a temporary directory, so the form reads and writes only there.
    ASSERT_TRUE(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    // The current HID backend is saved so that TearDown can put it back after the simulated world
    // has been used in its place.
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    SetSimulatedModules(true);
  }
  void TearDown() override {
    // The form is destroyed before the backend is restored, so its shutdown still talks to the
    // simulated modules.
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }

  TFormMain& Show() {
    // Replacing form_ destroys any form that an earlier Show call created.
    form_ = std::make_unique<TFormMain>();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
    return *form_;
  }
  // Shown, and the first pass has ended with the network complete.
  TFormMain& ShowConnected() {
    TFormMain& form = Show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.NetworkConnected(); }, test_wait::kEventWaitMs));
    return form;
  }
  // The window's status timers stopped, so that a test drives them.
  void StopStatusTimers() {
    // Tests then call the timer handlers themselves, so tick counts such as the error lamp's fifth
    // tick are exact. The form must already exist.
    for (const char* name : {"TimerChannelWatch", "Timer1", "Timer2", "TimerErrorLight"}) {
      form_->findChild<TTimer*>(QString::fromLatin1(name))->stop();
    }
  }
  QString Panel(int index) const { return form_->StatusBar()->PanelText(index); }
  template <typename T = QAction>
  T* Child(const char* name) const {
    // A missing child is reported as a test failure that names it.
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // A menu's enabled state is read through its menuAction.
  bool MenuEnabled(const char* name) const { return Child<QMenu>(name)->menuAction()->isEnabled(); }
  // Reaches the primary module's driver through the network, so it needs a connected network.
  device::TKor5* Driver() const { return form_->Network()->Primary->GetDriver(); }

  QTemporaryDir settings_dir_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  platform::ScriptedShellService shell_{QDir::tempPath(), QDir::tempPath()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  // form_ is declared last, so it is destroyed before the simulated world and the platform
  // services.
  std::unique_ptr<TFormMain> form_;
};

// --- Progress and drawing -----------------------------------------------------

TEST(TransferProgressTest, PercentOfTheWholeTransfer) {
  // The cases fit (i + j / m) / n * 100, where a zero m or n contributes nothing. For example, 1,
  // 2, 10, 5 gives (1 + 0.5) / 2 = 75 %, and 0, 3, 4, 2 gives 0.5 / 3, which is 16.7 %.
  const struct {
    int i, n, m, j;
    double percent;
  } cases[] = {
      {1, 2, 10, 5, 75.0}, {0, 3, 4, 2, 100.0 / 6.0}, {0, 1, 0, 0, 0.0}, {0, 0, 4, 2, 0.0}, {2, 3, 0, 0, 200.0 / 3.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(TFormMain::TransferPercent(c.i, c.n, c.m, c.j), c.percent, 1e-9) << c.i << c.n << c.m << c.j;
  }
}

TEST(TransferProgressTest, BlendColorsWeighsEachChannel) {
  using platform::TColor;
  // The weight applies to the first colour, channel by channel. At 0.5, 0 and 255 give 127.5,
  // truncated to 127. Weight 1.5 is clamped to 1, giving the first colour; weight 0 gives the
  // second.
  const struct {
    double weight;
    std::uint32_t a, b, result;
  } cases[] = {
      {0.5, 0, 255, 127},
      {0.25, 12632256, 3815994, 5987163},
      {1.5, 255, 65280, 255},  // weight limited to 1
      {0.0, 255, 65280, 65280},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TFormMain::BlendColors(c.weight, TColor::FromValue(c.a), TColor::FromValue(c.b)).Value(), c.result)
        << c.weight;
  }
  // System colours are resolved first.
  EXPECT_EQ(TFormMain::BlendColors(1, platform::clBtnFace, platform::clBlack),
            platform::ColorToRGB(platform::clBtnFace));
}

TEST_F(WindowTest, ProgressTextsAndTheBarOfPanelFour) {
  TFormMain& form = Show();
  TStatusBar* bar = form.StatusBar();

  form.OnSendMapProgress(1, 2, 10, 5);
  EXPECT_EQ(Panel(1), "Sending Map... (75%)");
  EXPECT_DOUBLE_EQ(form.Progress(), 75.0);
  form.OnReceiveMapProgress(0, 3, 4, 2);
  // 16.7 % is shown rounded to 17 %.
  EXPECT_EQ(Panel(1), "Receiving Map... (17%)");
  form.OnSendMapProgress(0, 1, 0, 0);  // one module, no items: no bar
  EXPECT_EQ(form.Progress(), 0.0);
  form.OnSendMapProgress(0, 0, 3, 1);
  EXPECT_EQ(form.Progress(), 0.0);

  // The area the owner draws: the panel inside its bevel.
  const QRect owner = bar->PanelRect(TStatusBar::kOwnerDrawnPanel).adjusted(0, 1, -2, -1).adjusted(1, 1, -1, -1);
  const QRect inner = owner.adjusted(3, 3, -3, -3);
  const QColor face = platform::ToQColor(platform::ColorToRGB(platform::clBtnFace));

  // With no progress, the whole owner area is button face.
  QImage idle = bar->grab().toImage();
  for (int y = owner.top(); y <= owner.bottom(); ++y) {
    for (int x = owner.left(); x <= owner.right(); ++x) {
      ASSERT_EQ(idle.pixelColor(x, y).rgb(), face.rgb()) << x << "," << y;
    }
  }

  form.SetProgress(50);
  QImage half = bar->grab().toImage();
  // At 50 % the left of the bar is red and the right holds the dark background.
  EXPECT_EQ(half.pixelColor(inner.left() + 10, inner.top()).rgb(), QColor(255, 0, 0).rgb());
  EXPECT_EQ(half.pixelColor(inner.right() - 1, inner.top()).rgb(), QColor(0x3A, 0x3A, 0x3A).rgb());
  EXPECT_EQ(half.pixelColor(owner.left() + 2, owner.top() + 2).rgb(), QColor(Qt::black).rgb());  // the frame
  // Bottom row: the bar fades to black.
  EXPECT_EQ(half.pixelColor(inner.left() + 10, inner.bottom()).rgb(),
            platform::ToQColor(TFormMain::BlendColors(static_cast<double>(inner.height() - 1) / inner.height(),
                                                      platform::clBlack, platform::clRed))
                .rgb());

  // 12.5 %: a bar of trunc(inner width x 0.125) pixels.
  form.SetProgress(12.5);
  QImage eighth = bar->grab().toImage();
  // Expected width is trunc(inner width * 0.125); the last bar pixel is red and the next one is
  // background.
  const int bar_width = static_cast<int>(inner.width() * 0.125);
  EXPECT_EQ(eighth.pixelColor(inner.left() + bar_width - 1, inner.top()).rgb(), QColor(255, 0, 0).rgb());
  EXPECT_EQ(eighth.pixelColor(inner.left() + bar_width, inner.top()).rgb(), QColor(0x3A, 0x3A, 0x3A).rgb());
}

TEST_F(WindowTest, SetProgressRepaintsOnlyOnAChange) {
  TFormMain& form = Show();
  struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets every paint reach the status bar, so the filter only counts.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  form.StatusBar()->installEventFilter(&counter);
  // Counts are read straight after each call, with no event loop run, so the test needs any
  // repaint to happen within SetProgress.
  form.SetProgress(40);
  const int after_change = counter.paints;
  EXPECT_GE(after_change, 1);
  form.SetProgress(40);
  // Setting the same value again leaves the count unchanged; changing it back to 0 repaints.
  EXPECT_EQ(counter.paints, after_change);
  form.SetProgress(0);
  EXPECT_GT(counter.paints, after_change);
}

// --- Channel watch, status and lamps -----------------------------------------

TEST_F(WindowTest, ChannelWatchActivatesThePrimarysChannelsOnceAndFollowsTheFlags) {
  auto config = Primary();
  config.channels[143] = 0x02;  // channel 2 powered only: outputs 3 & 4
  config.channels[142] = 0x20;  // closed loop on sensor 0
  // Channel 195 carries the error count the watch reports.
  config.channels[195] = 3;
  world_.AddModule(config);
  TFormMain& form = ShowConnected();
  TChannelWatch* watch = form.ChannelWatch();
  sim::SimModule& module = world_.Module(0);

  // The watch's channels are activated one by one: a cycle sent in between
  // brings the count without the flags.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return watch->IsOnline() && watch->GetErrorCount() == 3 && watch->IsOutputsPowered() &&
               watch->IsAutoTuneActive();
      },
      test_wait::kEventWaitMs));
  // No engine-running flag is set in this configuration, so the watch reports the engine stopped.
  EXPECT_FALSE(watch->IsEngineRunning());

  // A second notice for the primary, and notices for the other kinds,
  // change nothing: one release takes the channels off the requests.
  watch->SetPrimaryConnected(1);
  watch->SetPrimaryConnected(2);
  watch->SetPrimaryConnected(3);
  // Another channel keeps the module polled after the release.
  form.ChanManager()->ActivateChannel(*form.Network()->Primary->ID, 28);
  form.Network()->Primary->SetConnected(false);
  // The release reaches the requests with the next cycle: from then on no
  // request carries the watch's channels.
  const auto carries_watch = [](const sim::SimRequestRecord& r) {
    return std::count(r.channels.begin(), r.channels.end(), 195) > 0 ||
           std::count(r.channels.begin(), r.channels.end(), 142) > 0;
  };
  // Waits until the latest channel-data request carries neither of the watch's channels, which
  // shows that the release has reached the requests.
  ASSERT_TRUE(module.WaitForLog(
      [&](const std::vector<sim::SimRequestRecord>& log) {
        for (auto r = log.rbegin(); r != log.rend(); ++r) {
          if (r->code == kChannelData) return !carries_watch(*r);
        }
        return false;
      },
      test_wait::kEventWaitMs));
  // From here on, every channel-data request must be free of both channels; three of them are
  // collected as evidence.
  module.ClearLog();
  ASSERT_TRUE(module.WaitForLog(
      [](const std::vector<sim::SimRequestRecord>& log) {
        int requests = 0;
        for (const auto& r : log) requests += r.code == kChannelData ? 1 : 0;
        return requests >= 3;
      },
      test_wait::kEventWaitMs));
  for (const auto& r : module.Log()) {
    if (r.code != kChannelData) continue;
    for (int id : {195, 142}) EXPECT_EQ(std::count(r.channels.begin(), r.channels.end(), id), 0) << id;
  }
}

TEST_F(WindowTest, ErrorCountAndLampsFollowTheWatchUntilLiveDataStop) {
  auto config = Primary();
  config.channels[195] = 3;
  world_.AddModule(config);
  TFormMain& form = ShowConnected();
  // The watch is still fed by the simulated module; only the form's display timers are stopped.
  StopStatusTimers();
  TChannelWatch* watch = form.ChannelWatch();
  // The power flags may come a cycle after the count.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return watch->IsOnline() && watch->GetErrorCount() == 3 && watch->IsOutputsPowered(); },
      test_wait::kEventWaitMs));

  form.TimerChannelWatchTimer();
  EXPECT_EQ(Panel(2), "Device Errors: 3");
  auto* power = Child<controls::TZOgaloLED>("LEDPower");
  auto* auto_tune = Child<controls::TZOgaloLED>("LEDAutoTune");
  auto* error = Child<controls::TZOgaloLED>("LEDDeviceError");
  EXPECT_TRUE(power->LedOn());
  // The power lamp lights green while outputs are powered. Auto tune is off because this
  // configuration sets no closed-loop flag.
  EXPECT_EQ(power->LedPlasticColor().Value(), 65280u);
  EXPECT_FALSE(auto_tune->LedOn());
  EXPECT_EQ(auto_tune->LedPlasticColor().Value(), TFormMain::kLedOffColor);

  // The error lamp flashes on one tick in five, at ticks 5, 10 and 15, while an error count is
  // present.
  for (int tick = 1; tick <= 15; ++tick) {
    form.TimerErrorLightTimer();
    const bool lit = tick % 5 == 0;
    EXPECT_EQ(error->LedOn(), lit) << "tick " << tick;
    EXPECT_EQ(error->LedPlasticColor().Value(), lit ? 255u : TFormMain::kLedOffColor) << "tick " << tick;
  }

  // Live data stop: the count is kept but no longer shown, and the lamps go out.
  world_.Module(0).AddFault(sim::SimFault::Make(sim::SimFaultKind::kNoReply, kChannelData, -1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watch->IsOnline(); }, test_wait::kEventWaitMs));
  EXPECT_EQ(watch->GetErrorCount(), 3);
  EXPECT_FALSE(watch->IsOutputsPowered());
  form.TimerChannelWatchTimer();
  // The count is kept but shown as "--" while the watch is offline, and the lamps stay dark.
  EXPECT_EQ(Panel(2), "Device Errors: --");
  EXPECT_FALSE(power->LedOn());
  for (int tick = 1; tick <= 10; ++tick) {
    form.TimerErrorLightTimer();
    EXPECT_FALSE(error->LedOn()) << "tick " << tick;
  }
}

// --- Reactions -------------------------------------------------------------------

TEST_F(WindowTest, ThePrimaryConnectsAndLeaves) {
  world_.AddModule(Primary());
  TFormMain& form = ShowConnected();
  // The connected count is waited for because it can follow the network flag that ShowConnected
  // waited on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Panel(0) == "1 Device Connected"; }, test_wait::kEventWaitMs));
  EXPECT_EQ(Panel(3), "Network Connected");
  EXPECT_TRUE(Child("ActionGetMap")->isEnabled());
  for (const char* menu : {"MenuCalibrate", "MenuConfigure", "MenuManageNetwork"}) EXPECT_TRUE(MenuEnabled(menu)) << menu;
  EXPECT_TRUE(Child("ActionDeviceInformation")->isEnabled());
  EXPECT_TRUE(Child("MenuUpdateFirmware")->isEnabled());
  // The Quen menu stays hidden without a Quen controller.
  EXPECT_FALSE(Child<QMenu>("MenuQuen")->menuAction()->isVisible());
  // The default module has fuel outputs and answers its global trim read.
  EXPECT_TRUE(Child("ActionConfigureAdjustments")->isVisible());
  EXPECT_TRUE(Child("ActionConfigureAdjustments")->isEnabled());

  // After unplugging, the counts, the network panel and every module action and menu fall back to
  // disabled.
  world_.Module(0).Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Panel(0) == "No Devices Connected"; }, test_wait::kEventWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Panel(3) == "Network Disconnected"; }, test_wait::kEventWaitMs));
  EXPECT_FALSE(form.NetworkConnected());
  EXPECT_FALSE(Child("ActionGetMap")->isEnabled());
  for (const char* menu : {"MenuCalibrate", "MenuConfigure", "MenuManageNetwork"}) EXPECT_FALSE(MenuEnabled(menu)) << menu;
  EXPECT_FALSE(Child("ActionDeviceInformation")->isEnabled());
  EXPECT_FALSE(Child("MenuUpdateFirmware")->isEnabled());
}

TEST_F(WindowTest, AQuenControllerShowsItsMenuOnlyWithIdentifierNine) {
  // Each pass starts from a clean world. The form is destroyed before its modules are removed.
  for (std::uint32_t identifier : {9u, 8u}) {
    SCOPED_TRACE(identifier);
    world_.AddModule(Primary());
    sim::SimModuleConfig quen;
    quen.name = "quen";
    quen.product_id = 0x506;
    quen.hardware_identifier = identifier;
    world_.AddModule(quen);
    Show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Panel(0) == "2 Devices Connected"; }, test_wait::kEventWaitMs));
    // Only identifier 9 shows the Quen menu.
    EXPECT_EQ(Child<QMenu>("MenuQuen")->menuAction()->isVisible(), identifier == 9);
    form_.reset();
    world_.RemoveModule("quen");
    world_.RemoveModule("primary");
  }
}

TEST_F(WindowTest, ABootLoaderAloneOffersTheFirmwareUpdateOnly) {
  auto config = Primary();
  config.start_in_boot_loader = true;
  world_.AddModule(config);
  Show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Panel(0) == "1 Device Connected"; }, test_wait::kEventWaitMs));
  // A module in its boot loader counts as connected and still allows a firmware update, but the
  // information actions stay disabled and the network is not complete.
  EXPECT_TRUE(Child("MenuUpdateFirmware")->isEnabled());
  EXPECT_FALSE(Child("ActionDeviceInformation")->isEnabled());
  EXPECT_FALSE(Child("ActionDeviceErrorInformation")->isEnabled());
  EXPECT_EQ(Panel(3), "Network Disconnected");
}

TEST_F(WindowTest, TheHardwareGroupOfThePrimaryForTheFirmwareDialog) {
  const struct {
    std::uint32_t identifier;
    bool first, second;
  } cases[] = {{27, true, false}, {24, false, true}, {29, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    world_.AddModule(Primary(c.identifier));
    TFormMain& form = ShowConnected();
    EXPECT_EQ(form.FirmwareGroupFirst(), c.first);
    EXPECT_EQ(form.FirmwareGroupSecond(), c.second);
    form_.reset();
    world_.RemoveModule("primary");
  }
}

TEST_F(WindowTest, FeatureBitsReachTheirSettersAndAFailingReadCountsAsNeither) {
  world_.AddModule(Primary());
  TFormMain& form = ShowConnected();
  device::TFeatureConfig feature;
  // Reading the module's feature record first means that each write changes byte 4 only.
  ASSERT_EQ(Driver()->ReadFeatureConfig(feature.Data()), 0);
  const struct {
    std::uint8_t byte4;
    bool auto_tune, map_switch;
  } cases[] = {{0x40, true, false}, {0x01, false, true}, {0x41, true, true}, {0x00, false, false}};
  for (const auto& c : cases) {
    feature.SetU8(4, c.byte4);
    ASSERT_EQ(Driver()->WriteFeatureConfig(feature.Data()), 0);
    // Auto tune going off while the map switch is still on: the received
    // map's auto-tune tables are offered for removal.
    if (c.byte4 == 0x00) dialogs_.ExpectMessage(platform::mrNo);
    form.CheckAutoTuneFeature();
    form.CheckMapSwitchFeature();
    EXPECT_EQ(form.AutoTuneFeature(), c.auto_tune) << int(c.byte4);
    EXPECT_EQ(form.MapSwitchFeature(), c.map_switch) << int(c.byte4);
  }
  feature.SetU8(4, 0x41);
  ASSERT_EQ(Driver()->WriteFeatureConfig(feature.Data()), 0);
  // The memory read now fails with a status, and both features are then reported off even though
  // the stored byte enables them.
  world_.Module(0).AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, kReadMemory, -1, 1));
  form.CheckAutoTuneFeature();
  form.CheckMapSwitchFeature();
  EXPECT_FALSE(form.AutoTuneFeature());
  EXPECT_FALSE(form.MapSwitchFeature());
  // Nor can the global trim be read: In-Field Fuel Adjustments stays off.
  form.UpdateFeatureActions();
  EXPECT_FALSE(Child("ActionConfigureAdjustments")->isEnabled());
}

TEST_F(WindowTest, TheECMDataItemNeedsItsBitInASystemRecordLongEnoughToHoldIt) {
  const struct {
    std::uint32_t stored_size;
    std::uint8_t byte16;
    bool shown;
  } cases[] = {{23, 0x01, true}, {23, 0x00, false}, {16, 0x01, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored_size << " " << int(c.byte16));
    auto config = Primary();
    // Locates the System record in the module's built flash image; 0 means it was not found.
    const std::uint32_t at =
        sim::LocateRecord(sim::BuildImage(config.image, config.product_id), sim::kBaseConfigAddress, "System");
    ASSERT_NE(at, 0u);
    // Patches the record's stored length as a four-byte little-endian value and sets byte 16,
    // which holds the flag bit.
    config.flash_patches.push_back({at, {static_cast<std::uint8_t>(c.stored_size), 0, 0, 0}});
    // A stored length of 16 ends before offset 16 while 23 reaches it, so the bit counts only in
    // the longer record.
    config.flash_patches.push_back({at + 16, {c.byte16}});
    world_.AddModule(config);
    TFormMain& form = ShowConnected();
    EXPECT_EQ(form.BrenmarkECMDataShown(), c.shown);
    EXPECT_EQ(Child("MenuBrenmarkECMData")->isVisible(), c.shown);
    form_.reset();
    world_.RemoveModule("primary");
  }
}

TEST_F(WindowTest, MembersWithoutFuelOutputsHideTheFuelAdjustments) {
  auto config = Primary();
  config.image.channel_types = {2, 2, 0, 0};  // ignition outputs only
  world_.AddModule(config);
  ShowConnected();
  // With no fuel output on the module, the fuel adjustments action is hidden.
  EXPECT_FALSE(Child("ActionConfigureAdjustments")->isVisible());
}

TEST_F(WindowTest, SendTableAndSaveFollowTheirRules) {
  world_.AddModule(Primary());
  TFormMain& form = ShowConnected();
  // A table of another map stands for the tree's selection.
  map::TKorMap other;
  map::TKorDeviceMap* other_primary = other.GetOrCreateDeviceMap(1);
  auto table = std::make_unique<map::TKorTableData>();
  table->SetTypeLetter(map::kTableFuel);
  map::TKorTableData* other_table = table.get();
  other_primary->Positions.GetOrCreate(1)->Tables.Add(std::move(table));
  TMapTreeViewManager* tree = form.TreeManager();
  map::TKorMap* shown = form.DisplayedMap();
  const struct {
    map::TKorMapSource source;
    bool empty, network, table;
    bool send, tables, save;
  } cases[] = {
      {map::kSourceNetwork, false, true, true, true, true, true},
      {map::kSourceNetwork, false, true, false, true, false, true},
      {map::kSourceFile, false, true, true, true, false, true},
      {map::kSourceNetwork, true, true, true, false, true, false},
      {map::kSourceNetwork, false, false, true, false, false, true},
      {map::kSourceNone, true, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.source) << c.empty << c.network << c.table);
    // Each case rebuilds the displayed map and clears the tree's selection before setting it, so
    // nothing carries over from the previous case.
    shown->Clear();
    if (!c.empty) shown->GetOrCreateDeviceMap(1)->Positions.Add(std::make_unique<map::TKorPosition>());
    shown->Source = c.source;
    tree->SetMap(nullptr);
    if (c.table) tree->SelectTable(other_table);
    form.SetNetworkConnected(c.network);
    form.EnableMapActions();
    EXPECT_EQ(Child("ActionSendMap")->isEnabled(), c.send);
    EXPECT_EQ(Child("ActionGetTable")->isEnabled(), c.tables);
    EXPECT_EQ(Child("ActionSetTable")->isEnabled(), c.tables);
    EXPECT_EQ(Child("ActionSaveMap")->isEnabled(), c.save);
    EXPECT_EQ(Child("ActionCloseMap")->isEnabled(), c.save);
    // Disabling Send Map turns the action off whatever the other rules allow.
    form.SetSendMapEnabled(false);
    EXPECT_FALSE(Child("ActionSendMap")->isEnabled());
  }
  // Runs while `other` and its table are still in scope; the form itself lives on until TearDown.
  form.GridManager()->Clear();
}

}  // namespace
}  // namespace app
