// The device network menu through the main window, against a simulated
// primary on USB with a secondary (CAN address 1) and an ignition module
// (CAN address 3) behind it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/map_form_openers.h"
#include "app/map_tree_view_manager.h"
#include "app/merrow_entry.h"
#include "app/network_menu.h"
#include "app/services/window_parts.h"
#include "app/status_bar.h"
#include "app_test_environment.h"
#include "tree_click.h"
#include "device/records/kor5_config_records.h"
#include "map/axis.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/network.h"
#include "map/position.h"
#include "map/table_data.h"
#include "platform/hid_backend.h"
#include "platform/main_thread.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "sim/sim_can_bus.h"
#include "sim/sim_can_node.h"
#include "sim/sim_world.h"
#include "tests/map/network_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

using network_test::CanRxRecord;
using network_test::NetworkRecord;
using network_test::ReadRecord;
using network_test::WriteRecord;

// A fragment of every module-detected question; the fixture's policy matches on it to decline such
// questions while the network forms.
const QString kDetected = QStringLiteral("has been detected.");
// The opening of the question that offers to retrieve the map after the network changes; tests
// match it as a prefix.
const QString kRetrieve = QStringLiteral("The device network has changed.");

// Answers like the scripted service, with two additions: a policy may answer
// a box itself (the questions that come while the network forms), and a
// hook runs while a box is "open", as the box's own event loop would.
class NetworkDialogs : public platform::ScriptedDialogService {
 public:
  // Consulted first for every message box: a value answers the box at once, std::nullopt passes it
  // on.
  std::function<std::optional<int>(const QString&)> policy;
  std::function<void(const QString&)> while_open;
  int answered_by_policy = 0;

  // A box the policy answers never reaches the scripted base, so it is not recorded in Boxes and
  // uses up no expected answer; only the boxes left over run while_open, before the base records
  // and answers them.
  int MessageDlg(const QString& text, platform::TMsgDlgType type, platform::TMsgDlgButtons buttons,
                 const QString& caption = {}, QWidget* parent = nullptr) override {
    if (policy) {
      if (std::optional<int> answer = policy(text)) {
        ++answered_by_policy;
        return *answer;
      }
    }
    if (while_open) while_open(text);
    return ScriptedDialogService::MessageDlg(text, type, buttons, caption, parent);
  }
};

// The entries of a menu as text: captions, "-" for a separator, a module's
// entry as its label.
QStringList Entries(const QMenu* menu) {
  // The text form used for exact comparisons of the submenu: order matters and separators count as
  // entries.
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      entries << QStringLiteral("-");
    } else if (const auto* item = qobject_cast<const TMenuItem*>(action)) {
      entries << item->Caption();
    } else {
      entries << action->text();
    }
  }
  return entries;
}

// A module shows as an entry with its own submenu. This finds the entry whose text equals the
// label and returns its single inner action as the remove item. It returns nullptr when no entry
// matches, when the inner menu holds other than one action, or when that action is no
// TNetworkMenuItem.
TNetworkMenuItem* RemoveEntry(const QMenu* menu, const QString& label) {
  for (const QAction* action : menu->actions()) {
    if (action->menu() != nullptr && action->text() == label) {
      const QList<QAction*> inner = action->menu()->actions();
      return inner.size() == 1 ? qobject_cast<TNetworkMenuItem*>(inner[0]) : nullptr;
    }
  }
  return nullptr;
}

class NetworkMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings go to a directory of their own for each test, so values stored by one test never
    // reach another.
    ASSERT_TRUE(settings_dir_.isValid());
    ASSERT_TRUE(program_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    // The backend in use before is kept, so TearDown can put it back after the simulated world has
    // replaced it.
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    SetSimulatedModules(true);
    // While the network forms, a module that is not a member is declined.
    dialogs_.policy = [this](const QString& text) -> std::optional<int> {
      if (forming_ && text.contains(kDetected)) return platform::mrNo;
      return std::nullopt;
    };
  }
  void TearDown() override {
    // The window goes first, while the simulated backend it talks to is still installed.
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }

  // The primary with the members given; the secondary and the ignition
  // module on its bus, the ignition module silent until it is plugged in.
  void AddNetwork(const std::vector<std::uint8_t>& members, bool secondary, bool ignition,
                  bool ignition_present = true) {
    // The member list is written into the primary's Network record, replacing the record its image
    // came with; an empty list gives a primary with no members.
    WriteRecord(AddModules(secondary, ignition, ignition_present), "Network", NetworkRecord(members));
  }
  // The same with the network record the primary's image comes with.
  sim::SimModule& AddModules(bool secondary, bool ignition, bool ignition_present = true) {
    // One primary acts as the only gateway of a single CAN bus named bus; the secondary and
    // ignition nodes are put on that bus only when asked for.
    sim::SimModuleConfig config;
    config.name = "primary";
    config.product_id = 0x502;
    sim::SimModule& primary = world_.AddModule(config);
    sim::SimCANBusConfig bus;
    bus.name = "bus";
    bus.gateways = {"primary"};
    if (secondary) bus.nodes.push_back(Node("secondary", sim::kCANClassSecondary, 1, true));
    if (ignition) bus.nodes.push_back(Node("ignition", sim::kCANClassIgnition, 3, ignition_present));
    world_.AddCANBus(bus);
    return primary;
  }
  static sim::SimCANNodeConfig Node(const char* name, std::uint32_t module_class, int address, bool present) {
    sim::SimCANNodeConfig node;
    node.name = name;
    node.module_class = module_class;
    node.address = address;
    // A node that is not present stays silent until SetPresent(true), which the re-entry test uses
    // for the ignition module.
    node.present = present;
    return node;
  }
  sim::SimModule& Module(const char* name) { return *world_.Find(name); }
  sim::SimCANNode& CanNode(const char* name) { return *world_.FindCANBus("bus")->FindNode(name); }

  // Shown, with the slots of the kinds given connected and the network's
  // first steps done.
  TFormMain& Start(std::initializer_list<std::uint8_t> connected) {
    // Each call makes a new window, replacing any earlier one.
    form_ = std::make_unique<TFormMain>();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
    // Waits for each kind's slot to exist and be connected, then for the network as a whole when
    // any slot was asked for; an empty list waits for neither.
    WaitConnected(connected);
    if (connected.size() > 0) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return form_->NetworkConnected(); }, test_wait::kEventWaitMs));
    }
    // A pass or two more: nothing further arrives.
    QTest::qWait(300);
    // The device manager must be idle before the test begins, so no search or enumeration is still
    // under way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form_->DevManager()->Running(); }, test_wait::kEventWaitMs));
    // From here on detection questions are no longer declined by the policy, and the start-up
    // boxes are dropped so Boxes() holds only the test's own questions.
    forming_ = false;
    dialogs_.Clear();
    return *form_;
  }
  void WaitConnected(std::initializer_list<std::uint8_t> kinds) {
    for (std::uint8_t kind : kinds) {
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            // The slot may not exist yet, so a null result counts as not connected.
            const map::TKorNetworkDevice* slot = form_->Network()->Devices.Find(kind);
            return slot != nullptr && slot->Connected;
          },
          test_wait::kEventWaitMs))
          << "kind " << int(kind);
    }
  }
  TNetworkMenu& Menu() { return *form_->NetworkMenu(); }
  TAction* Action(const char* name) { return form_->findChild<TAction*>(QString::fromLatin1(name)); }
  void ClickTable(const map::TKorTableData* table) {
    app_test::ClickTreeTable(*form_, table);
    ASSERT_EQ(form_->TreeManager()->SelectedTable(), table);
  }
  QMenu* Submenu() { return form_->findChild<QMenu*>(QStringLiteral("MenuManageNetwork")); }
  // Counts the menu's change reports, still passing them on to the window.
  int& CountChanges() {
    // The earlier handler is kept and called after counting, so the window still gets each report;
    // calling this twice in one test would wrap twice and count each report twice.
    auto previous = Menu().OnChange;
    Menu().OnChange = [this, previous](TNetworkMenu* menu) {
      ++changes_;
      if (previous) previous(menu);
    };
    // A reference to the member, so the caller reads the count as it grows.
    return changes_;
  }
  void PutUtility(const QByteArray& script, bool executable) {
    // The file always goes into the program directory the shell service was given, under the fixed
    // name, overwriting any earlier one.
    QFile file(program_dir_.filePath(QStringLiteral("Tavrel")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    // Only owner bits are set; without ExeOwner the menu does not offer the utility, as the first
    // test checks.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) permissions |= QFileDevice::ExeOwner;
    ASSERT_TRUE(file.setPermissions(permissions));
  }
  static std::uint32_t FeatureFlags(const sim::SimModule& module) {
    device::TFeatureConfig record;
    // The 44 bytes of the module's Feature record are copied into a TFeatureConfig so that its own
    // Flags() decodes them.
    const auto bytes = ReadRecord(module, "Feature", 44);
    std::copy(bytes.begin(), bytes.end(), record.bytes.begin());
    return record.Flags();
  }
  static void SetFeatureFlags(sim::SimModule& module, std::uint32_t flags) {
    auto bytes = ReadRecord(module, "Feature", 44);
    // The flags go into bytes 4 to 7, least significant byte first: 0x144 becomes 0x44, 0x01,
    // 0x00, 0x00. The other bytes of the record are written back as they were read.
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(flags >> (8 * i));
    WriteRecord(module, "Feature", bytes);
  }
  static int CanWrites(const sim::SimCANNode& node) {
    int n = 0;
    // Counts only the data-write commands in the node's log; reads and other traffic do not count.
    for (const auto& r : node.Log()) n += r.command == sim::kCANCommandWriteData ? 1 : 0;
    return n;
  }
  static std::vector<std::uint8_t> Cells(const map::TKorTableData& table) {
    // Copied into a vector so two tables' cells, or cells and module memory, can be compared with
    // EXPECT_EQ.
    return {table.GetCells().begin(), table.GetCells().end()};
  }
  static map::TKorTableData* FirstTable(const map::TKorDeviceMap& device_map, std::uint8_t letter) {
    // Only position 1 is searched. The result is its first table with that type letter, or nullptr
    // when the position or such a table is missing.
    map::TKorPosition* p = device_map.Positions.Find(1);
    for (std::int32_t i = 0; p != nullptr && i < p->Tables.Count(); ++i) {
      if (p->Tables.Get(i)->GetTypeLetter() == letter) return p->Tables.Get(i);
    }
    return nullptr;
  }

  QTemporaryDir settings_dir_;
  // documents_ and program_dir_ are declared before shell_, so both directories exist when shell_
  // is initialised with their paths; moving them after it would hand it paths of directories not
  // yet constructed.
  QTemporaryDir documents_;
  QTemporaryDir program_dir_;
  platform::QtPlatformSession session_;
  NetworkDialogs dialogs_;
  platform::ScriptedShellService shell_{documents_.path(), program_dir_.path()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<TFormMain> form_;
  // Starts true so the policy declines detection questions from the moment the window begins
  // forming the network.
  bool forming_ = true;
  int changes_ = 0;
};

// --- The submenu ---------------------------------------------------------------------

TEST_F(NetworkMenuTest, TheSubmenuListsTheMembersWithRemoveAndTheUtilityWhenItCanRun) {
  // The utility must already be executable when the window starts, so the first rebuild includes
  // its entry.
  PutUtility("#!/bin/sh\n", true);
  AddNetwork({2, 3}, true, true);
  TFormMain& form = Start({1, 2, 3});
  Menu().Rebuild();
  EXPECT_EQ(Entries(Submenu()),
            (QStringList{"Search For Devices To Add", "-", "Sync Devices Utility", "-", "Primary Module (KorV)",
                         "Secondary Module (SFM)", "Ignition Module (IM)"}));
  ASSERT_NE(RemoveEntry(Submenu(), "Primary Module (KorV)"), nullptr);
  // The primary's remove entry exists but is disabled, while a member's entry is enabled and reads
  // Remove.
  EXPECT_FALSE(RemoveEntry(Submenu(), "Primary Module (KorV)")->isEnabled());
  EXPECT_TRUE(RemoveEntry(Submenu(), "Secondary Module (SFM)")->isEnabled());
  EXPECT_EQ(RemoveEntry(Submenu(), "Secondary Module (SFM)")->Caption(), "Remove");

  // The entry starts the program file, with nothing from the modules.
  for (QAction* action : Submenu()->actions()) {
    // Triggered by its visible text; the shell service records the program instead of running it.
    if (action->text() == "Sync Devices Utility") action->trigger();
  }
  EXPECT_EQ(shell_.StartedPrograms(), QStringList{QFileInfo(program_dir_.filePath("Tavrel")).absoluteFilePath()});

  // A file the user may not execute is no utility.
  PutUtility("#!/bin/sh\n", false);
  // The entry is decided at rebuild time, so the menu has to be rebuilt to see the changed
  // permissions.
  Menu().Rebuild();
  EXPECT_FALSE(Entries(Submenu()).contains("Sync Devices Utility"));

  // A member that goes keeps its entry.
  CanNode("ignition").SetPresent(false);
  // The ignition module is unplugged and the test waits for its slot to drop; no rebuild is asked
  // for here.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Network()->Ignition->Connected; }, test_wait::kEventWaitMs));
  EXPECT_TRUE(Entries(Submenu()).contains("Ignition Module (IM)"));
}

// --- Search and add --------------------------------------------------------------------

TEST_F(NetworkMenuTest, AddingTheSecondaryResetsModesAndSendsAMapWithClearedSecondaryTables) {
  // An empty member list with the secondary on the bus: it connects, but its question is declined
  // while the network forms, so it starts outside the network.
  AddNetwork({}, true, false);
  TFormMain& form = Start({1, 2});
  ASSERT_FALSE(form.Network()->HasSecondary());
  EXPECT_EQ(Entries(Submenu()), (QStringList{"Search For Devices To Add", "-", "Primary Module (KorV)"}));
  int& changes = CountChanges();

  // No: nothing is written.
  Module("primary").ClearLog();
  dialogs_.ExpectMessage(platform::mrNo);
  // The search returns true even when the user declines the only module found.
  EXPECT_TRUE(Menu().SearchForNewDevices());
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            "The device 'Secondary Module (SFM)' has been detected.\r\nDo you wish to add this device to the "
            "network?");
  // Declining writes nothing, neither to the primary's memory nor over CAN to the secondary.
  EXPECT_EQ(network_test::MemoryWrites(Module("primary")).size(), 0u);
  EXPECT_EQ(CanWrites(CanNode("secondary")), 0);

  // Yes: a member, every position in mode 2, the map received and sent.
  dialogs_.Clear();
  dialogs_.ExpectMessage(platform::mrYes);
  EXPECT_TRUE(Menu().SearchForNewDevices());
  EXPECT_EQ(dialogs_.Boxes().size(), 1u);
  // One accepted add gives exactly one change report.
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(form.Network()->HasSecondary());
  const auto record = ReadRecord(Module("primary"), "Network", 23);
  // The record's expected bytes after the add: byte 12 is 1, byte 13 is 2, and bytes 4 to 11 are
  // all 0xFF.
  EXPECT_EQ(record[12], 1);
  EXPECT_EQ(record[13], 2);
  for (int i = 4; i < 12; ++i) EXPECT_EQ(record[i], 0xFF) << i;
  EXPECT_EQ(Entries(Submenu()),
            (QStringList{"Search For Devices To Add", "-", "Primary Module (KorV)", "Secondary Module (SFM)"}));

  const map::TKorDeviceMap& secondary = *form.DeviceMap()->GetSecondaryMap();
  ASSERT_GT(secondary.Positions.Count(), 0);
  int tables = 0;
  for (std::int32_t i = 0; i < secondary.Positions.Count(); ++i) {
    const map::TKorPosition* p = secondary.Positions.Get(i);
    for (std::int32_t t = 0; t < p->Tables.Count(); ++t) {
      const map::TKorTableData& table = *p->Tables.Get(t);
      ++tables;
      // Each secondary table the window holds is all zeros and matches the module's memory at the
      // table's address, which shows the cleared map was sent.
      EXPECT_FALSE(table.HasNonZeroValue()) << table.GetTitle();
      EXPECT_EQ(Module("secondary").ReadMemory(table.Address, static_cast<std::size_t>(table.GetCellBytes())),
                Cells(table))
          << table.GetTitle();
    }
  }
  // Guards the loop above from passing with no table checked.
  EXPECT_GT(tables, 0);

  // Nothing left to add.
  dialogs_.Clear();
  dialogs_.ExpectMessage(platform::mrOk);
  // SearchClick is the entry's handler; with nothing new it reports so in an information box
  // instead of asking.
  Menu().SearchClick();
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].text, "No new devices were found to add to the network.");
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtInformation);
}

TEST_F(NetworkMenuTest, AddingAnIgnitionModuleWithTheSameAxesAsksToRetrieveTheMap) {
  // The utility is executable from the start, yet the submenu leaves it out until an ignition
  // module is a member.
  PutUtility("#!/bin/sh\n", true);
  AddNetwork({}, false, true);
  TFormMain& form = Start({1, 3});
  EXPECT_FALSE(Entries(Submenu()).contains("Sync Devices Utility"));
  const map::TKorMap* before = form.DeviceMap();
  ASSERT_NE(before, nullptr);
  Module("primary").ClearLog();
  // The status text is reset so the later check sees text written by the retrieve, not by the
  // start.
  form.SetStatusText(QStringLiteral("-"));

  // Answers are taken in order: the first box asks to add, the second asks to retrieve.
  dialogs_.ExpectMessage(platform::mrYes);  // add
  dialogs_.ExpectMessage(platform::mrYes);  // retrieve
  EXPECT_TRUE(Menu().SearchForNewDevices());
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[1].text,
            "The device network has changed.\r\nIt is recommended that the map be retrieved from the device "
            "network\r\nto reflect the new changes.\r\n\r\nDo you wish to retrieve the current map?");
  EXPECT_TRUE(form.Network()->HasIgnition());
  // No map was sent: the only map writes are none; Get Map ran.
  for (const auto& r : Module("primary").Log()) EXPECT_NE(r.code, 0x5002) << "a map write was opened";
  EXPECT_EQ(form.StatusBar()->PanelText(1), "Map Received Successfully");
  EXPECT_TRUE(Entries(Submenu()).contains("Sync Devices Utility"));
  EXPECT_TRUE(Entries(Submenu()).contains("Ignition Module (IM)"));
}

// No Network record is written, so the primary keeps the record its image came with; at start it
// counts one module and has neither other member.
TEST_F(NetworkMenuTest, APrimaryAsItComesTakesBothModulesAndItsTablesCanBeMoved) {
  AddModules(true, true);
  TFormMain& form = Start({1, 2, 3});
  ASSERT_FALSE(form.Network()->HasSecondary());
  ASSERT_FALSE(form.Network()->HasIgnition());
  EXPECT_EQ(form.Network()->GetModuleCount(), 1);

  // AnswerAlways matches boxes by their text and answers every such box, however many come: each
  // module question is accepted, each retrieve declined, and any error box acknowledged so that
  // none is left unanswered.
  dialogs_.AnswerAlways(QStringLiteral("The device '"), platform::mrYes);
  dialogs_.AnswerAlways(kRetrieve, platform::mrNo);
  dialogs_.AnswerAlways(QStringLiteral("There was an error"), platform::mrOk);
  EXPECT_TRUE(Menu().SearchForNewDevices());
  // An error box would still fail the test here, since it is only answered, not allowed.
  for (const auto& box : dialogs_.Boxes()) EXPECT_NE(box.type, platform::TMsgDlgType::mtError) << box.text.toStdString();
  EXPECT_TRUE(form.Network()->HasSecondary());
  EXPECT_TRUE(form.Network()->HasIgnition());
  const auto record = ReadRecord(Module("primary"), "Network", 23);
  // With both modules added, bytes 12 and 13 are 2 and byte 14 is 3.
  EXPECT_EQ(record[12], 2);
  EXPECT_EQ(record[13], 2);
  EXPECT_EQ(record[14], 3);

  // The map of all three arrives whole, and a table of it can be fetched
  // and sent on its own.
  ASSERT_TRUE(Action("ActionGetMap")->Execute());
  EXPECT_EQ(form.StatusBar()->PanelText(1), "Map Received Successfully");
  EXPECT_EQ(form.DisplayedMap()->Source, map::kSourceNetwork);
  const map::TKorTableData* fuel = FirstTable(*form.DisplayedMap()->GetPrimaryMap(), map::kTableFuel);
  ASSERT_NE(fuel, nullptr);
  ClickTable(fuel);
  // Selecting the fetched fuel table enables both single-table actions.
  EXPECT_TRUE(Action("ActionGetTable")->isEnabled());
  EXPECT_TRUE(Action("ActionSetTable")->isEnabled());
}

TEST_F(NetworkMenuTest, AnIgnitionModuleOutsideTheNetworkGetsNoTableAddedToItsMap) {
  AddModules(false, true);
  TFormMain& form = Start({1, 3});
  ASSERT_FALSE(form.Network()->HasIgnition());
  // The ignition module has ignition outputs and the primary has none, yet the ignition module is
  // not a member.
  ASSERT_TRUE(form.Network()->Ignition->HasIgnitionOutputs());
  ASSERT_FALSE(form.Network()->Primary->HasIgnitionOutputs());

  ASSERT_TRUE(Action("ActionGetMap")->Execute());
  EXPECT_EQ(form.StatusBar()->PanelText(1), "Map Received Successfully");
  const map::TKorMap& shown = *form.DisplayedMap();
  EXPECT_EQ(shown.Source, map::kSourceNetwork);
  // Its map gets no positions, tables or axes, while the primary's tables stay fetchable.
  EXPECT_EQ(shown.GetIgnitionMap()->Positions.Count(), 0);
  EXPECT_EQ(shown.GetIgnitionMap()->GetTableCount(), 0);
  EXPECT_EQ(shown.GetIgnitionMap()->Axes.Count(), 0);
  const map::TKorTableData* fuel = FirstTable(*shown.GetPrimaryMap(), map::kTableFuel);
  ASSERT_NE(fuel, nullptr);
  ClickTable(fuel);
  EXPECT_TRUE(Action("ActionGetTable")->isEnabled());
}

TEST_F(NetworkMenuTest, WithoutAPrimaryOrAnythingToAddSearchSaysSo) {
  // No modules at all: Start waits for no slot, and the search finds nothing.
  TFormMain& form = Start({});
  (void)form;
  dialogs_.ExpectMessage(platform::mrOk);
  Menu().SearchClick();
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].text, "No new devices were found to add to the network.");
}

TEST_F(NetworkMenuTest, ARefusedRecordWriteShowsTheErrorAndAsksNoMapQuestion) {
  AddNetwork({}, true, false);
  TFormMain& form = Start({1, 2});
  int& changes = CountChanges();
  const auto record = ReadRecord(Module("primary"), "Network", 23);
  // The primary refuses the write-memory command, so writing the new network record fails.
  Module("primary").AddFault(sim::SimFault::RefuseAt(sim::kCodeWriteMemory, 0));
  // The submenu is emptied first, so the entries checked at the end show that the failed add still
  // rebuilds it.
  Submenu()->clear();
  dialogs_.ExpectMessage(platform::mrYes);
  dialogs_.ExpectMessage(platform::mrOk);
  EXPECT_TRUE(Menu().SearchForNewDevices());
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[1].text, "There was an error adding this device to the network.");
  EXPECT_EQ(dialogs_.Boxes()[1].type, platform::TMsgDlgType::mtError);
  // After the failure the record, the membership and the change count are as before, and the error
  // box is the only box after the add question.
  EXPECT_EQ(ReadRecord(Module("primary"), "Network", 23), record);
  EXPECT_FALSE(form.Network()->HasSecondary());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(Entries(Submenu()), (QStringList{"Search For Devices To Add", "-", "Primary Module (KorV)"}));
}

// --- Remove ------------------------------------------------------------------------------

TEST_F(NetworkMenuTest, RemoveTakesTheMemberOutFromItsOwnEntry) {
  AddNetwork({2}, true, false);
  TFormMain& form = Start({1, 2});
  int& changes = CountChanges();
  Menu().Rebuild();
  // Held as a QPointer so the test can see whether the entry object gets deleted.
  QPointer<TNetworkMenuItem> remove = RemoveEntry(Submenu(), "Secondary Module (SFM)");
  ASSERT_FALSE(remove.isNull());

  // No: nothing happens.
  dialogs_.ExpectMessage(platform::mrNo);
  remove->trigger();
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            "This will remove the 'Secondary Module (SFM)' from the network.\r\nDo you wish to continue and remove "
            "the device?");
  EXPECT_TRUE(form.Network()->HasSecondary());
  // A declined remove changes nothing and leaves the entry object alive.
  EXPECT_FALSE(remove.isNull());

  dialogs_.Clear();
  dialogs_.ExpectMessage(platform::mrYes);
  // After the confirmation the network change brings the retrieve question, declined here.
  dialogs_.ExpectMessage(platform::mrNo);  // retrieve
  remove->trigger();
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_TRUE(dialogs_.Boxes()[1].text.startsWith(kRetrieve));
  EXPECT_FALSE(form.Network()->HasSecondary());
  // Byte 12 of the record goes from the member it held back to 0.
  EXPECT_EQ(ReadRecord(Module("primary"), "Network", 23)[12], 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Entries(Submenu()), (QStringList{"Search For Devices To Add", "-", "Primary Module (KorV)"}));
  // The entry whose handler rebuilt the menu goes once that handler is done.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(remove.isNull());
}

// --- The map rebuilt for the network ---------------------------------------------------------

TEST_F(NetworkMenuTest, TheSecondaryMapFollowsThePrimarysAxesAndLayouts) {
  AddNetwork({2}, true, false);
  TFormMain& form = Start({1, 2});
  ASSERT_NE(form.DeviceMap(), nullptr);

  // One axis that differs: the secondary becomes the primary's map, keeping
  // its own map id, O2 sensor block and layout block.
  {
    // Each block works on its own copy, so the window's map stays as it was for the next block.
    auto map = map::TKorMap::CreateCopy(*form.DeviceMap());
    map::TKorDeviceMap& s = *map->GetSecondaryMap();
    ASSERT_GT(s.Axes.Count(), 0);
    // Distinct values are set so the checks can tell which parts of the secondary survive the
    // rebuild.
    s.MapID = 4321;
    s.WidebandConfig.SetNumSensors(2);
    s.LayoutBlock.SetNumCylinders(1);
    map::TKorAxis* axis = s.Axes.Get(0);
    // Raising the first value of one axis by one is enough to make the two axis sets differ.
    axis->SetValue(0, axis->GetValue(0) + 1);
    // The return value is true when the rebuild changed the map.
    EXPECT_TRUE(Menu().RebuildMapForNetwork(*map, false));
    const map::TKorDeviceMap& p = *map->GetPrimaryMap();
    EXPECT_EQ(s.ModuleType, map::kModuleSecondary);
    EXPECT_EQ(s.MapID, 4321u);
    EXPECT_EQ(s.WidebandConfig.GetNumSensors(), 2);
    EXPECT_EQ(s.LayoutBlock.GetNumCylinders(), 1);
    ASSERT_EQ(s.Axes.Count(), p.Axes.Count());
    // Each axis is compared by content with the primary's axis at the same index.
    for (std::int32_t i = 0; i < p.Axes.Count(); ++i) EXPECT_TRUE(s.Axes.Get(i)->IsEqual(*p.Axes.Get(i)));
    EXPECT_EQ(s.GetTableCount(), p.GetTableCount());
    EXPECT_EQ(Cells(*FirstTable(s, map::kTableFuel)), Cells(*FirstTable(p, map::kTableFuel)));
  }

  // Equal axes, another fuel layout: only the fuel tables are rebuilt.
  {
    auto map = map::TKorMap::CreateCopy(*form.DeviceMap());
    map::TKorDeviceMap& p = *map->GetPrimaryMap();
    map::TKorDeviceMap& s = *map->GetSecondaryMap();
    const map::TKorMapBuilder builder;
    // The primary's fuel tables at position 1 on RPM by throttle are replaced with the cylinder
    // layout; 0 means the builder succeeded.
    ASSERT_EQ(builder.ReplaceTables(p, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, map::kLayoutCylinder), 0);
    ASSERT_NE(s.GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS), map::kLayoutCylinder);
    // Counts the secondary's non-fuel tables at position 1, before and after, to show they are
    // kept.
    auto others = [&s] {
      int n = 0;
      const map::TKorPosition* p1 = s.Positions.Find(1);
      for (std::int32_t t = 0; t < p1->Tables.Count(); ++t) n += p1->Tables.Get(t)->GetTypeLetter() != map::kTableFuel;
      return n;
    };
    const int other_tables = others();
    // The same axis object afterwards shows the axes were kept, not rebuilt from the primary.
    const map::TKorAxis* first_axis = s.Axes.Get(0);
    const std::uint32_t id = s.MapID;
    EXPECT_TRUE(Menu().RebuildMapForNetwork(*map, false));
    EXPECT_EQ(s.GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS), map::kLayoutCylinder);
    // Not a copy of the primary: the same axes, the other tables kept.
    EXPECT_EQ(s.Axes.Get(0), first_axis);
    EXPECT_EQ(others(), other_tables);
    EXPECT_EQ(s.MapID, id);
    // Nothing left to do.
    EXPECT_FALSE(Menu().RebuildMapForNetwork(*map, false));
  }

  // A Target AFR table on RPM x throttle: the secondary loses its auto-tune
  // tables.
  {
    auto map = map::TKorMap::CreateCopy(*form.DeviceMap());
    map::TKorDeviceMap& s = *map->GetSecondaryMap();
    // Auto-tune tables are added to the secondary so it gains a Target AFR table on RPM by
    // throttle at position 1.
    ASSERT_EQ(map::TKorMapBuilder().AddAutoTuneTables(s, map::kLayoutBasic, map::kAxisTPS, 1, map::kLayoutBasic),
              0);
    ASSERT_TRUE(s.HasTable(1, map::kTableTargetAFR, map::kAxisRPM, map::kAxisTPS));
    EXPECT_TRUE(Menu().RebuildMapForNetwork(*map, false));
    // The rebuild removes both the Target AFR and the trim table on those axes.
    EXPECT_FALSE(s.HasTable(1, map::kTableTargetAFR, map::kAxisRPM, map::kAxisTPS));
    EXPECT_FALSE(s.HasTable(1, map::kTableTrim, map::kAxisRPM, map::kAxisTPS));
  }
}

// --- Feature bits and receive flags -------------------------------------------------------

TEST_F(NetworkMenuTest, SynchronisingAlignsTwoFeatureBitsAndClearsTheFirstDirectoryFlag) {
  AddNetwork({2, 3}, true, true);
  TFormMain& form = Start({1, 2, 3});
  (void)form;
  // Each module gets different bits; the checks below show which bits are taken from the primary.
  SetFeatureFlags(Module("primary"), 0x04 | 0x40);
  SetFeatureFlags(Module("secondary"), 0x08 | 0x100);
  SetFeatureFlags(Module("ignition"), 0x04 | 0x01);
  // The same receive record goes to both the primary and the secondary.
  const auto rx = CanRxRecord({{5, 0x80}, {28, 0x83}, {28, 0x81}});
  WriteRecord(Module("primary"), "Can Rx", rx);
  WriteRecord(Module("secondary"), "Can Rx", rx);
  // Cleared so the write count covers only the synchronisation.
  CanNode("ignition").ClearLog();

  Menu().SynchronizeNetwork(false, false);
  // The secondary's 0x08 gives way to the primary's 0x04 and its 0x100 stays; the primary's 0x40
  // is not copied. The ignition module already has 0x04, so nothing is written to it.
  EXPECT_EQ(FeatureFlags(Module("secondary")), 0x04u | 0x100u);
  EXPECT_EQ(FeatureFlags(Module("ignition")), 0x04u | 0x01u);
  EXPECT_EQ(FeatureFlags(Module("primary")), 0x04u | 0x40u);
  EXPECT_EQ(CanWrites(CanNode("ignition")), 0);
  auto expected = rx;
  // Only one byte of each 745-byte record is expected to change, to 0x03; the rest stays as
  // written.
  expected[9 + 46 + 24] = 0x03;
  EXPECT_EQ(ReadRecord(Module("primary"), "Can Rx", 745), expected);
  EXPECT_EQ(ReadRecord(Module("secondary"), "Can Rx", 745), expected);
}

TEST_F(NetworkMenuTest, WithoutAnIgnitionMemberTheReceiveRecordsAreNotWritten) {
  AddNetwork({2}, true, false);
  Start({1, 2});
  const auto rx = CanRxRecord({{28, 0x83}});
  WriteRecord(Module("primary"), "Can Rx", rx);
  WriteRecord(Module("secondary"), "Can Rx", rx);
  Menu().SynchronizeNetwork(false, false);
  // With only the secondary as a member, both receive records stay exactly as written.
  EXPECT_EQ(ReadRecord(Module("primary"), "Can Rx", 745), rx);
  EXPECT_EQ(ReadRecord(Module("secondary"), "Can Rx", 745), rx);
}

// --- Integrator and trim copy ---------------------------------------------------------------

TEST_F(NetworkMenuTest, IntegratorAndTrimCellsAreCopiedBetweenTablesOfTheSameSize) {
  // A map built by hand, with no window. Both device maps get the same one-channel, one-cylinder
  // layout, one sensor, an eight-value RPM axis, a throttle axis and the auto-tune tables at
  // position 1, so their trim and integrator tables match in size.
  map::TKorMap map;
  map::TKorDeviceMap& p = *map.GetPrimaryMap();
  map::TKorDeviceMap& s = *map.GetSecondaryMap();
  const map::TKorMapBuilder builder;
  for (map::TKorDeviceMap* device_map : {&p, &s}) {
    device_map->LayoutBlock.SetNumChannels(1);
    device_map->LayoutBlock.SetNumCylinders(1);
    device_map->LayoutBlock.SetChannelType(0, map::kOutputFuel);
    device_map->WidebandConfig.SetNumSensors(1);
    device_map->Positions.GetOrCreate(1);
    map::TKorAxis rpm;
    rpm.SetKind(static_cast<std::uint8_t>(map::kAxisRPM));
    rpm.SetCount(8);
    rpm.Position = 1;
    ASSERT_EQ(builder.AddAxisCopy(*device_map, rpm), 0);
    ASSERT_EQ(builder.AddThrottleAxis(*device_map, 1), 0);
    ASSERT_EQ(builder.AddAutoTuneTables(*device_map, map::kLayoutBasic, map::kAxisTPS, 1, map::kLayoutBasic), 0);
  }
  map::TKorTableData* trim = FirstTable(p, map::kTableTrim);
  map::TKorTableData* integrator = FirstTable(p, map::kTableIntegrator);
  ASSERT_NE(trim, nullptr);
  ASSERT_NE(integrator, nullptr);
  // One cell in each primary table is made nonzero so that a copy shows.
  trim->SetValue(1, 2, 5);
  integrator->SetValue(0, 0, 3);
  // A menu with no window or managers; the copy works only on the map passed in.
  TNetworkMenu menu(nullptr, nullptr, nullptr);
  menu.CopyKLTablesToSecondary(&map);
  EXPECT_EQ(Cells(*FirstTable(s, map::kTableTrim)), Cells(*trim));
  EXPECT_EQ(Cells(*FirstTable(s, map::kTableIntegrator)), Cells(*integrator));

  // A secondary integrator table of another column count is left alone.
  map::TKorAxis* throttle = s.Axes.Find(map::kAxisByPosition | map::kAxisByKind, 1, map::kAxisTPS, 0);
  // One value is taken off the secondary's throttle axis, and the axis is attached to the
  // secondary integrator, giving that table another column count.
  throttle->SetCount(static_cast<std::uint8_t>(throttle->GetCount() - 1));
  map::TKorTableData* follower = FirstTable(s, map::kTableIntegrator);
  follower->SetXAxis(throttle);
  const auto kept = Cells(*follower);
  // The primary integrator changes again, so a copy would now alter the follower.
  integrator->SetValue(0, 0, 9);
  menu.CopyKLTablesToSecondary(&map);
  EXPECT_EQ(Cells(*follower), kept);
}

// --- Re-entry --------------------------------------------------------------------------------

TEST_F(NetworkMenuTest, AModuleFoundDuringASearchIsAskedAboutOnceTheSearchHasEnded) {
  // The ignition module is on the bus but silent, so only the primary and secondary connect at
  // start.
  AddNetwork({}, true, true, false);
  TFormMain& form = Start({1, 2});
  std::vector<QString> asked;
  bool pass_held = false;
  dialogs_.while_open = [&](const QString& text) {
    asked.push_back(text);
    // Only the first box, asked during the outer search, runs the steps below.
    if (asked.size() != 1) return;
    // A search from inside the search returns at once.
    EXPECT_FALSE(Menu().SearchForNewDevices());
    // The ignition module is plugged in while the box is open. The manager is idle and its
    // enumeration returns 0, and the test then waits until a pass is held on the main thread; the
    // module stays unconnected while the box is open.
    CanNode("ignition").SetPresent(true);
    ASSERT_FALSE(form.DevManager()->Running());
    ASSERT_EQ(form.DevManager()->Enumerate(), 0);
    pass_held = QTest::qWaitFor([] { return platform::MainThreadHold::Held() > 0; }, test_wait::kEventWaitMs);
    EXPECT_FALSE(form.Network()->Ignition->Connected);
  };
  // Every question is declined.
  dialogs_.policy = [](const QString&) -> std::optional<int> { return std::nullopt; };
  // Three answers are scripted, one for each box expected.
  for (int i = 0; i < 3; ++i) dialogs_.ExpectMessage(platform::mrNo);
  EXPECT_TRUE(Menu().SearchForNewDevices());
  EXPECT_TRUE(pass_held);
  WaitConnected({3});
  // The held pass ran once the search had ended: its search asked about
  // both modules that are not members, the ignition module once.
  ASSERT_EQ(asked.size(), 3u);
  // The first box belongs to the outer search; the second and third come from the held pass's
  // search after it.
  EXPECT_TRUE(asked[0].contains("Secondary Module (SFM)"));
  EXPECT_TRUE(asked[1].contains("Secondary Module (SFM)"));
  EXPECT_TRUE(asked[2].contains("Ignition Module (IM)"));
  // A short wait lets any late duplicate question arrive before the count.
  QTest::qWait(200);
  int ignition = 0;
  for (const QString& text : asked) ignition += text.contains("Ignition Module (IM)") ? 1 : 0;
  EXPECT_EQ(ignition, 1);
}

// --- Starting the utility ------------------------------------------------------------------------

TEST_F(NetworkMenuTest, TheUtilityStartsWithoutArgumentsInTheCallersFolderAndEnvironment) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  const QString out = work.filePath(QStringLiteral("report"));
  const QString release = work.filePath(QStringLiteral("release"));
  const QString ended = work.filePath(QStringLiteral("ended"));
  // The script writes its argument count, working directory and the socket variable to a temporary
  // file and renames it into place, so the test never reads a half-written report. It then waits
  // up to 600 steps of 0.05 s, 30 s in all, for the release file and touches the ended file.
  PutUtility(QByteArray("#!/bin/sh\n") + "{ echo \"$#\"; pwd; echo \"$MERROW_SIM_SOCKET\"; } > '" + out.toUtf8() +
                 ".tmp'\nmv '" + out.toUtf8() + ".tmp' '" + out.toUtf8() + "'\n" + "i=0\nwhile [ ! -e '" +
                 release.toUtf8() + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\ntouch '" + ended.toUtf8() +
                 "'\n",
             true);
  // The shell service is set to really start programs for this test.
  shell_.SetStartPrograms(true);
  // A menu with no window; the handler uses the shell service to start the program.
  TNetworkMenu menu(nullptr, nullptr, nullptr);
  const QString folder = QDir::currentPath();
  // The working directory and the environment variable are set only around the click and restored
  // at once, so the program must have taken both when it was started.
  ASSERT_TRUE(QDir::setCurrent(work.path()));
  setenv("MERROW_SIM_SOCKET", "/run/test/sim.socket", 1);
  menu.SyncUtilityClick();
  unsetenv("MERROW_SIM_SOCKET");
  QDir::setCurrent(folder);
  // The handler returned while the utility still runs.
  EXPECT_FALSE(QFileInfo::exists(ended));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(out); }, test_wait::kEventWaitMs));
  QFile file(out);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "0");
  // Canonical paths are compared, since pwd may report a path through a link.
  EXPECT_EQ(QFileInfo(lines[1]).canonicalFilePath(), QFileInfo(work.path()).canonicalFilePath());
  EXPECT_EQ(lines[2], "/run/test/sim.socket");
  // Creating the release file lets the script finish; the test waits for it so the process ends
  // before the temporary directory is removed.
  QFile(release).open(QIODevice::WriteOnly);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ended); }, test_wait::kEventWaitMs));
}

}  // namespace
}  // namespace app
