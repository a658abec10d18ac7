// The gauge manager in the running window against simulated modules: the
// per-output gauges that follow the map position, the primary's features,
// disconnections and the manual gauge set.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/gauge_manager.h"
#include "app/kor_gauges.h"
#include "app/main_form.h"
#include "app/merrow_entry.h"
#include "app/services/sw_settings.h"
#include "app_test_environment.h"
#include "controls/gauge_panel.h"
#include "device/discovery/device_manager.h"
#include "device/live/channel_manager.h"
#include "map/axis.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/network.h"
#include "map/table_data.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "sim/sim_can_bus.h"
#include "sim/sim_can_node.h"
#include "sim/sim_world.h"
#include "tests/map/network_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

using device::TDeviceKind;

constexpr int kReadMemory = 0x0003;

// A primary of two cylinders: outputs 0 and 1 fuel, 2 and 3 ignition; no
// O2 sensor, and every feature record zero.
sim::SimModuleConfig Primary(int map_position = 1, int o2_sensors = 0) {
  sim::SimModuleConfig config;
  config.name = "primary";
  config.product_id = 0x502;
  config.image.num_channels = 4;
  config.image.num_cylinders = 2;
  config.image.assoc_cylinders = {0, 1, 0, 1};
  config.image.channel_types = {1, 1, 2, 2};
  config.image.wideband_sensors = o2_sensors;
  config.channels = {{27, map_position}, {28, 2500}};
  return config;
}

// Position 1 with per-cylinder fuel tables, position 2 with shared ones;
// ignition tables per cylinder at `ignition_position` when it is above 0.
std::unique_ptr<map::TKorMap> ModuleMap(int ignition_position = 0) {
  auto result = std::make_unique<map::TKorMap>();
  map::TKorDeviceMap* device_map = result->GetOrCreateDeviceMap(map::kModulePrimary);
  map::TKorLayoutBlock& layout = device_map->LayoutBlock;
  layout.SetNumChannels(4);
  layout.SetNumCylinders(2);
  layout.SetNumGears(6);
  const std::uint8_t cylinders[] = {0, 1, 0, 1};
  const std::uint8_t kinds[] = {1, 1, 2, 2};
  for (int n = 0; n < 4; ++n) {
    layout.SetAssocCylinder(n, cylinders[n]);
    layout.SetChannelType(n, kinds[n]);
  }
  for (std::uint32_t position : {1u, 2u}) {
    for (const map::TKorAxisKind kind : {map::kAxisRPM, map::kAxisTPS}) {
      auto axis = std::make_unique<map::TKorAxis>();
      axis->SetKind(static_cast<std::uint8_t>(kind));
      axis->SetCount(4);
      for (int i = 0; i < 4; ++i) axis->SetValue(i, 1000.0 * (i + 1));
      axis->Position = position;
      device_map->Axes.Add(std::move(axis));
    }
  }
  map::TKorMapBuilder builder;
  EXPECT_EQ(builder.AddTables(*device_map, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 2), 0);
  EXPECT_EQ(builder.AddTables(*device_map, 2, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, 1), 0);
  if (ignition_position > 0) {
    EXPECT_EQ(builder.AddTables(*device_map, static_cast<std::uint32_t>(ignition_position), map::kAxisRPM,
                                map::kAxisTPS, map::kTableIgnition, 2),
              0);
  }
  EXPECT_EQ(result->GetPrimaryMap()->GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS), 2);
  return result;
}

void SetSystem(device::TSystemConfig& system, int cylinders, std::initializer_list<int> kinds) {
  system.SetNumChannels(4);
  system.SetNumCylinders(static_cast<std::uint8_t>(cylinders));
  int n = 0;
  for (int kind : kinds) {
    system.SetAssocCylinder(n, static_cast<std::uint8_t>(n % cylinders));
    system.SetChannelType(n, static_cast<std::uint8_t>(kind));
    ++n;
  }
}

class GaugeManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    SetSimulatedModules(true);
  }
  void TearDown() override {
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }
  TFormMain& Show() {
    form_ = std::make_unique<TFormMain>();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
    return *form_;
  }
  TFormMain& ShowWithPrimary() {
    TFormMain& form = Show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
    return form;
  }
  TGaugeManager& Manager() { return *form_->GaugeManager(); }
  TKorGauges& Gauges() { return *Manager().Gauges(); }
  // The titles of the small gauges, in their order.
  QStringList SmallTitles() {
    QStringList titles;
    for (int i = 2; i < Gauges().Gauges().Count(); ++i) titles << Gauges().Gauges().Get(i)->GetTitle();
    return titles;
  }
  // The captions of the channels on offer, in menu order.
  QStringList Offered() {
    QStringList captions;
    for (TGaugeChannel* channel : Gauges().Channels().Snapshot()) captions << channel->Caption();
    return captions;
  }
  int CountOffered(TDeviceKind kind, int channel) {
    int n = 0;
    for (TGaugeChannel* c : Gauges().Channels().Snapshot()) {
      if (c->Identity().Kind() == kind && c->ChannelId() == channel) ++n;
    }
    return n;
  }
  int CountGauges(TDeviceKind kind, int channel) {
    int n = 0;
    for (TGaugeEntry* e : Gauges().Gauges().Snapshot()) {
      if (e->Identity().Kind() == kind && e->ChannelId() == channel) ++n;
    }
    return n;
  }
  void WriteRecordByte(const char* record, int offset, std::uint8_t value) {
    sim::SimModule& module = world_.Module(0);
    const std::uint32_t at = module.RecordAddress(record);
    ASSERT_NE(at, 0u) << record;
    module.WriteMemory(at + static_cast<std::uint32_t>(offset), {value});
  }

  QTemporaryDir settings_dir_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(GaugeManagerTest, PerOutputGaugesFollowTheMapPosition) {
  world_.AddModule(Primary(1));
  ShowWithPrimary();
  auto module_map = ModuleMap();
  Manager().SetMap(module_map.get());
  module_map.reset();  // the manager keeps its own copy
  ASSERT_TRUE(QTest::qWaitFor([&] { return Manager().CurrentMap() == 1; }, test_wait::kEventWaitMs));
  EXPECT_TRUE(Manager().PrimaryFuelOutputs());
  EXPECT_FALSE(Manager().PrimaryIgnitionOutputs());
  EXPECT_EQ(SmallTitles(),
            (QStringList{"Duty % 1", "Duty % 2", "Fuel Adj 1", "Fuel Adj 2", "Gear", "Ign Adj", "Speed"}));
  // The primary's other channels are on offer: throttle rate, the pulse
  // widths of its two fuel outputs and its ignition outputs' adjustments.
  const QStringList offered = Offered();
  for (const char* caption : {"% Delta Throttle", "Pulse Width 1", "Pulse Width 2", "Ign Adj 1", "Ign Adj 2",
                              "Duty %", "Fuel Adj"}) {
    EXPECT_TRUE(offered.contains(caption)) << caption;
  }
  EXPECT_FALSE(offered.contains("Pulse Width 3"));

  // Another map position, and nothing else: the poll switches the gauges.
  world_.Module(0).SetChannelValue(27, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Manager().CurrentMap() == 2; }, test_wait::kEventWaitMs));
  EXPECT_FALSE(Manager().PrimaryFuelOutputs());
  EXPECT_EQ(SmallTitles(), (QStringList{"Duty %", "Fuel Adj", "Gear", "Ign Adj", "Speed"}));

  // Per-cylinder ignition tables at the current position.
  auto ignition_map = ModuleMap(2);
  Manager().SetMap(ignition_map.get());
  EXPECT_TRUE(Manager().PrimaryIgnitionOutputs());
  EXPECT_EQ(SmallTitles(), (QStringList{"Duty %", "Fuel Adj", "Gear", "Ign Adj 1", "Ign Adj 2", "Speed"}));
  // No map: every per-output flag clears.
  Manager().SetMap(nullptr);
  EXPECT_FALSE(Manager().PrimaryIgnitionOutputs());
  EXPECT_EQ(SmallTitles(), (QStringList{"Duty %", "Fuel Adj", "Gear", "Ign Adj", "Speed"}));
}

TEST_F(GaugeManagerTest, PollLeavesTheMapPositionWhileThePrimaryIsOffline) {
  Show();
  Manager().Timer()->stop();
  auto module_map = ModuleMap();
  Manager().SetMap(module_map.get());
  EXPECT_FALSE(Manager().PrimaryFuelOutputs());  // position 0 has no tables
  Manager().SetCurrentMap(1);
  EXPECT_TRUE(Manager().PrimaryFuelOutputs());
  Manager().PollCurrentMap();
  EXPECT_EQ(Manager().CurrentMap(), 1);
  EXPECT_TRUE(Manager().PrimaryFuelOutputs());
  // Offline, the primary's per-output gauges are not shown: the flags wait
  // for its connection.
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 42), 0);
}

TEST_F(GaugeManagerTest, FeaturesOfThePrimary) {
  world_.AddModule(Primary(1, 1));
  WriteRecordByte("Pressure", 4, 1);
  WriteRecordByte("Engine Temp", 4, 2);
  TFormMain& form = ShowWithPrimary();
  EXPECT_TRUE(Manager().PressureEnabled());
  EXPECT_TRUE(Manager().EngineTempEnabled());
  EXPECT_EQ(Manager().O2SensorCount(), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 119), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 113), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 224), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 227), 0);
  EXPECT_TRUE(SmallTitles().contains("AFR "));  // the sensor serves both cylinders

  Manager().SetO2SensorCount(2);
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 224), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 227), 1);
  Manager().SetPressureEnabled(false);
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 119), 0);
  EXPECT_EQ(CountOffered(TDeviceKind::kPrimaryFuel, 119), 0);

  // The map switch, through the window's feature flag.
  form.SetMapSwitchFeature(true);
  EXPECT_TRUE(SmallTitles().contains("Current Map"));
  form.SetMapSwitchFeature(false);
  EXPECT_FALSE(SmallTitles().contains("Current Map"));
  EXPECT_EQ(CountOffered(TDeviceKind::kPrimaryFuel, 27), 0);
}

TEST_F(GaugeManagerTest, J1850ChannelsOnOffer) {
  world_.AddModule(Primary());
  ShowWithPrimary();
  const auto hd = [&] {
    QStringList names;
    for (const QString& caption : Offered()) {
      if (caption.startsWith("HD ")) names << caption;
    }
    return names;
  };
  EXPECT_TRUE(hd().isEmpty());

  TGaugeManager::TJ1850Record record{};
  record[4] = 0x01;                   // Flags: the port is on
  record[10] = 0x05;                  // Channels: 160 and 162
  record[12] = 0x01;                  // and 176
  Manager().SetJ1850Record(record);
  EXPECT_EQ(hd(), (QStringList{"HD Eng Temp", "HD Knock Rear", "HD RPM"}));
  // The same record again rebuilds nothing.
  const QList<QAction*> items = Gauges().GaugeMenu()->actions();
  Manager().SetJ1850Record(record);
  EXPECT_EQ(Gauges().GaugeMenu()->actions(), items);
  // With the port off nothing is offered, whatever the channels.
  record[4] = 0x00;
  Manager().SetJ1850Record(record);
  EXPECT_TRUE(hd().isEmpty());

  // Read from the module when the primary connects; a refused read offers
  // nothing.
  WriteRecordByte("J1850", 4, 0x01);
  WriteRecordByte("J1850", 10, 0x03);
  Manager().SetPrimaryConnected(false);
  world_.Module(0).AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, kReadMemory, -1, 1));
  Manager().SetPrimaryConnected(true);
  EXPECT_TRUE(hd().isEmpty());
  EXPECT_EQ(Manager().J1850Record(), TGaugeManager::TJ1850Record{});
  world_.Module(0).ClearFaults();
  Manager().SetPrimaryConnected(false);
  Manager().SetPrimaryConnected(true);
  EXPECT_EQ(hd(), (QStringList{"HD RPM", "HD Speed"}));
}

TEST_F(GaugeManagerTest, DisconnectionsWithdrawTheirModulesChannels) {
  world_.AddModule(Primary());
  TFormMain& form = ShowWithPrimary();
  ASSERT_GT(Gauges().Gauges().Count(), 2);
  world_.Module(0).Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
  EXPECT_EQ(Gauges().Gauges().Count(), 2);
  EXPECT_EQ(Offered(), (QStringList{"% Throttle", "RPM"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Gauges().Gauges().Get(0)->Panel()->GetDisplayString() == "---------"; },
                              test_wait::kEventWaitMs));
  EXPECT_EQ(Gauges().Gauges().Get(1)->Panel()->GetDisplayString(), "---------");

  // A secondary with two fuel outputs and an ignition module with two
  // ignition outputs, both listed in the network.
  map::TKorNetwork& network = *form.Network();
  SetSystem(network.Secondary->SystemConfig, 2, {1, 1, 0, 0});
  SetSystem(network.Ignition->SystemConfig, 2, {2, 2, 0, 0});
  network.Secondary->Connected = true;
  Manager().SetSecondaryConnected(true);
  network.Ignition->Connected = true;
  Manager().SetIgnitionConnected(true);
  EXPECT_EQ(CountOffered(TDeviceKind::kSecondaryFuel, 46), 1);
  EXPECT_EQ(CountOffered(TDeviceKind::kIgnition, 46), 1);
  EXPECT_EQ(CountOffered(TDeviceKind::kIgnition, 62), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kSecondaryFuel, 274), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kIgnition, 276), 1);
  EXPECT_TRUE(SmallTitles().contains("SFM Duty %"));

  network.Ignition->Connected = false;
  Manager().SetIgnitionConnected(false);
  EXPECT_EQ(CountOffered(TDeviceKind::kIgnition, 46), 0);
  EXPECT_EQ(CountOffered(TDeviceKind::kIgnition, 62), 0);
  EXPECT_EQ(CountOffered(TDeviceKind::kIgnition, 276), 1);  // left on offer
  EXPECT_EQ(CountOffered(TDeviceKind::kSecondaryFuel, 46), 1);
  EXPECT_EQ(CountOffered(TDeviceKind::kSecondaryFuel, 62), 1);

  network.Secondary->Connected = false;
  Manager().SetSecondaryConnected(false);
  EXPECT_EQ(CountOffered(TDeviceKind::kSecondaryFuel, 46), 0);
  EXPECT_EQ(CountOffered(TDeviceKind::kSecondaryFuel, 274), 1);  // left on offer
}

TEST_F(GaugeManagerTest, ManualModeKeepsTheUsersGauges) {
  world_.AddModule(Primary());
  TFormMain& form = ShowWithPrimary();
  ASSERT_GT(Gauges().Gauges().Count(), 2);

  // Switched on with nothing stored: the big gauges only, channels still
  // on offer.
  Manager().SetManualGauges(true);
  EXPECT_TRUE(form.Settings()->GetManualGauges());
  EXPECT_EQ(Gauges().Gauges().Count(), 2);
  EXPECT_TRUE(Offered().contains("Speed"));

  // The user adds the speed gauge from the menu.
  Gauges().AddNewGauge();
  TGaugeEntry* added = Gauges().Gauges().Get(2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), added->Panel()->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(added->Panel(), &event);
  for (QAction* item : Gauges().GaugeMenu()->actions()) {
    if (item->text() == "Speed") item->trigger();
  }
  Gauges().GaugeMenu()->hide();
  ASSERT_EQ(added->ChannelId(), 29);

  // The primary leaves: its channels go, the user's gauge stays offline.
  world_.Module(0).Unplug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
  EXPECT_EQ(Offered(), (QStringList{"% Throttle", "RPM"}));
  ASSERT_EQ(Gauges().Gauges().Count(), 3);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return added->Panel()->GetDisplayString() == "---------"; }, test_wait::kEventWaitMs));

  // It comes back: channels on offer, no gauge added.
  world_.Module(0).Replug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
  EXPECT_TRUE(Offered().contains("Gear"));
  EXPECT_EQ(Gauges().Gauges().Count(), 3);

  // Closing stores the three gauges; the next start shows them again.
  form_.reset();
  {
    TSWSettings settings;
    EXPECT_EQ(settings.GetNumGauges(), 3);
    EXPECT_EQ(settings.GetGaugeChannelID(2), 29);
    EXPECT_EQ(settings.GetGaugeDeviceType(2), 1);
  }
  TFormMain& again = Show();
  ASSERT_EQ(Gauges().Gauges().Count(), 3);
  EXPECT_EQ(Gauges().Gauges().Get(2)->GetTitle(), "Speed");
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
  EXPECT_EQ(Gauges().Gauges().Count(), 3);

  // Leaving manual mode brings back the automatic gauges of all three
  // modules.
  map::TKorNetwork& network = *again.Network();
  SetSystem(network.Secondary->SystemConfig, 2, {1, 1, 0, 0});
  SetSystem(network.Ignition->SystemConfig, 2, {2, 2, 0, 0});
  network.Secondary->Connected = true;
  network.Ignition->Connected = true;
  Manager().SetManualGauges(false);
  EXPECT_FALSE(again.Settings()->GetManualGauges());
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 274), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 29), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kSecondaryFuel, 274), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kSecondaryFuel, 275), 1);
  EXPECT_EQ(CountGauges(TDeviceKind::kIgnition, 276), 1);
  network.Secondary->Connected = false;
  network.Ignition->Connected = false;
}

TEST_F(GaugeManagerTest, ManualGaugesAreStoredWithTheirModuleAndFindItAgain) {
  // The primary on USB, the secondary at CAN address 1 behind it.
  world_.AddModule(Primary());
  world_.AddCANBus(network_test::BusBehindPrimary(true, false));
  TSWSettings().SetManualGauges(true);
  dialogs_.AnswerAlways(QStringLiteral("The device '"), platform::mrNo);  // the secondary stays outside

  TFormMain& form = ShowWithPrimary();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Network()->Secondary->Connected; }, test_wait::kEventWaitMs));
  Gauges().AddGauge(*form.Network()->Secondary->ID, 28);
  Gauges().AddGauge(*form.Network()->Primary->ID, 198);
  ASSERT_EQ(Gauges().Gauges().Count(), 4);
  form_.reset();

  // The USB product id of the primary, the CAN address of the secondary.
  {
    TSWSettings settings;
    ASSERT_EQ(settings.GetNumGauges(), 4);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(settings.GetGaugeDeviceID(i), settings.GetGaugeDeviceType(i) == 2 ? 1 : 0x502);
    }
  }

  // Restored as the window is built, before any module is listed (the big
  // gauges are the window's own): each identity names its own module,
  // found once the modules are connected.
  form_ = std::make_unique<TFormMain>();
  std::vector<device::TDeviceID> restored;
  for (int i = 2; i < Gauges().Gauges().Count(); ++i) restored.push_back(Gauges().Gauges().Get(i)->Identity());
  ASSERT_EQ(restored.size(), 2u);
  form_->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->Network()->Secondary->Connected; }, test_wait::kEventWaitMs));
  for (const device::TDeviceID& identity : restored) {
    SCOPED_TRACE(static_cast<int>(identity.Kind()));
    const device::TDeviceID* module = form_->DevManager()->GetDeviceID(identity);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->Interface(),
              identity.Kind() == TDeviceKind::kSecondaryFuel ? device::TDeviceInterface::kCAN
                                                              : device::TDeviceInterface::kUSB);
    EXPECT_EQ(module->Number(), identity.Number());
  }
}

TEST_F(GaugeManagerTest, AStoredGaugeCountOutOfRangeRestoresNone) {
  for (const int count : {1000000, TSWSettings::kMaxGauges + 1, -5}) {
    // A fresh settings folder each time: the window writes its own on close.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    form_.reset();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    {
      TSWSettings settings;
      settings.SetManualGauges(true);
      settings.SetNumGauges(count);
      settings.SetGaugeDeviceType(1, 1);
      settings.SetGaugeChannelID(1, 29);
    }
    Show();
    // Only the two big gauges; no entry of the damaged set.
    EXPECT_EQ(Gauges().Gauges().Count(), 2) << count;
    EXPECT_EQ(CountGauges(TDeviceKind::kPrimaryFuel, 29), 0) << count;
    form_.reset();
  }
}

}  // namespace
}  // namespace app
