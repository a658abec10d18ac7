/*
 * Drives the TFormMain sync wizard end to end against a simulated world of modules that each test
 * builds, then checks the window, the states it passes through and the bytes left in sector 8 of
 * each module's flash. WizardTest installs a sim::SimWorld as the HID backend, adds USB modules
 * and CAN buses, opens the form and steps it by clicking the Next button. It waits on State() and
 * records every state entered through a QSignalSpy on StateEntered. WizardWriteTest adds a strict
 * flash check and answers the close confirmation through the scripted dialog service. The last
 * tests start the whole program through WinMain with a TStartServices bundle instead of building
 * the form directly.
 */
#include "sync/wizard/main_form.h"

#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "sim/sim_world.h"
#include "sync/wizard/tavrel_entry.h"
#include "tests/platform_qt/event_wait.h"
#include "tests/tools/text_fit.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::SimModule;
using sim::SimModuleState;

// Sector 8 spans 0x8000 through 0xFFFF; every flash comparison reads this whole range.
constexpr std::uint32_t kSector8 = 0x8000;
constexpr std::size_t kSector8Size = 0x8000;

// Short intervals keep each test's waits small: discovery runs every 20 ms, and a failed read is
// retried after 5 ms.
TWizardTiming QuickTiming() {
  TWizardTiming timing;
  timing.enumerate_interval_ms = 20;
  timing.read_retry_pause_ms = 5;
  // No test waits for the restart limit to pass: it only has to hold on a
  // loaded machine. The boot loader's settling pause stays short.
  timing.reflash = {test_wait::kEventWaitMs, 20};
  return timing;
}

// Each VR helper finds the VR table's address through the module's own directory, so a test that
// moves the table also moves what these read and write.
std::uint32_t VRAddress(const SimModule& module) { return module.RecordAddress("VR"); }
Bytes VR(const SimModule& module) { return module.ReadFlash(VRAddress(module), TSyncRecord::kConfigSize); }
// Writes at a byte offset inside the VR table, for example offset 8 for the single byte that
// PrimaryWithIgnition flips.
void SetVR(SimModule& module, std::size_t offset, const Bytes& bytes) {
  module.WriteFlash(VRAddress(module) + static_cast<std::uint32_t>(offset), bytes);
}
// Little-endian encoding, for example 0x7FFF gives {0xFF, 0x7F, 0x00, 0x00}, as written into the
// directory entry or a size field.
Bytes U32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
// Compares only the bytes the wizard copies, byte 8 and bytes 14 through 84, so a difference
// elsewhere, such as byte 9 in WholeRoad, still counts as equal; both records need at least 85
// bytes.
bool SyncBytesEqual(const Bytes& a, const Bytes& b) {
  return a[8] == b[8] && std::equal(a.begin() + 14, a.begin() + 85, b.begin() + 14);
}
// Counts the requests of one code in the module's request log; ClearLog before a step limits the
// count to that step.
std::size_t CountOf(const SimModule& module, std::uint16_t code) {
  std::size_t n = 0;
  for (const auto& r : module.Log()) n += r.code == code ? 1 : 0;
  return n;
}

class WizardTest : public ::testing::Test {
 protected:
  // The previous backend is saved first so that TearDown, and the start-up failure test, can check
  // that it is back in place.
  void SetUp() override {
    previous_backend_ = platform::GetHidBackend();
    world_ = std::make_unique<sim::SimWorld>();
    world_->InstallAsHidBackend();
    SetSimulatedModules(true);
  }
  // The form, with the device manager it holds, goes before the world whose transport it uses, and
  // only then is the saved backend restored.
  void TearDown() override {
    form_.reset();
    world_.reset();
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }

  // Modules added with plugged false exist in the world but are not on USB until Replug.
  SimModule& AddModule(const char* name, std::uint16_t product_id, bool plugged = true) {
    sim::SimModuleConfig config;
    config.name = name;
    config.product_id = product_id;
    config.plugged = plugged;
    return world_->AddModule(config);
  }
  // module, when set, ties the CAN node to the USB module of that name, as the secondary in
  // SecondaryReachedOnlyOverCanWaitsForItsUsbLink is.
  static sim::SimCANNodeConfig Node(const char* name, std::uint32_t module_class, int address,
                                    const char* module = "") {
    sim::SimCANNodeConfig node;
    node.name = name;
    node.module_class = module_class;
    node.address = address;
    node.module = module;
    return node;
  }
  // The primary on USB with the ignition module on its CAN bus; the
  // ignition module's trigger edge and one section byte differ from the
  // primary's.
  void PrimaryWithIgnition(std::vector<sim::SimCANNodeConfig> more_nodes = {}) {
    // 0x502 is the primary's product ID here; 0x504 is the secondary's and 0x505 is a USB ignition
    // module's, as the other tests use them.
    AddModule("primary", 0x502);
    sim::SimCANBusConfig bus;
    bus.gateways = {"primary"};
    bus.nodes.push_back(Node("ignition", sim::kCANClassIgnition, 3));
    for (auto& node : more_nodes) bus.nodes.push_back(node);
    world_->AddCANBus(bus);
    // The record is read once before either write, so both changes start from the ignition
    // module's original bytes.
    const Bytes vr = VR(Ignition());
    // XOR with 0x01 flips only the low bit of byte 8, which is enough to make the sync bytes
    // differ.
    SetVR(Ignition(), 8, {static_cast<std::uint8_t>(vr[8] ^ 0x01)});
    // Byte 20 lies inside the copied range 14 to 84; the sum wraps modulo 256, so a byte of 0xFB
    // becomes 0x02.
    SetVR(Ignition(), 20, {static_cast<std::uint8_t>(vr[20] + 7)});
  }
  SimModule& Primary() { return *world_->Find("primary"); }
  SimModule& Ignition() { return *world_->Find("ignition"); }
  SimModule& Secondary() { return *world_->Find("secondary"); }

  // The form takes QuickTiming, which is why the enumerate timer shows an interval of 20.
  TFormMain& Open() {
    form_ = std::make_unique<TFormMain>(QuickTiming());
    // The spy is attached after the constructor has run, so States() starts with the first state
    // entered after Open returns.
    states_ = std::make_unique<QSignalSpy>(form_.get(), &TFormMain::StateEntered);
    form_->show();
    return *form_;
  }
  // Spins the event loop until the state matches and returns false on timeout, so callers wrap it
  // in ASSERT_TRUE to stop at the first missed state.
  bool WaitState(int state, int timeout_ms = test_wait::kEventWaitMs) {
    return QTest::qWaitFor([&] { return form_->State() == state; }, timeout_ms);
  }
  // Each spy entry holds the StateEntered arguments; the first one is the state number.
  std::vector<int> States() const {
    std::vector<int> out;
    for (const auto& args : *states_) out.push_back(args.at(0).toInt());
    return out;
  }
  // Uses EXPECT rather than ASSERT, so a missing child is recorded as a failure and nullptr is
  // returned to the caller.
  template <typename T = QWidget>
  T* Child(const char* name) const {
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  void Next() {
    auto* button = Child<QPushButton>("ButtonNext");
    // An ASSERT inside a void helper ends only the helper, so a disabled button is reported with
    // the current state and the click is skipped.
    ASSERT_TRUE(button->isEnabled()) << "state " << int(form_->State());
    QTest::mouseClick(button, Qt::LeftButton);
  }
  QString Label() const { return Child<QLabel>("LabelStatus")->text(); }
  // True while the device manager lists a boot loader ID, which happens while a module is being
  // reflashed.
  bool BootLoaderListed() {
    return form_->DevManager()->GetDeviceID(device::TDeviceID::BootLoader()) != nullptr;
  }
  // Sector 8 of a fuel module as it should be after the wizard wrote it.
  Bytes Synchronized(const SimModule& module) {
    // Builds the expected image from the module's current sector with the ignition module's sync
    // bytes copied in, so it must be called before the wizard writes.
    Bytes sector = module.ReadFlash(kSector8, kSector8Size);
    const Bytes ignition = VR(Ignition());
    // For example, a VR table at 0x8100 gives at = 0x100, which places the copied bytes at 0x108
    // and from 0x10E on in the vector.
    const std::size_t at = VRAddress(module) - kSector8;
    sector[at + 8] = ignition[8];
    std::copy(ignition.begin() + 14, ignition.begin() + 85, sector.begin() + static_cast<std::ptrdiff_t>(at + 14));
    return sector;
  }

  // Declared first, so the Qt session is built before the dialogs, the world and the form, and is
  // torn down after them.
  platform::QtPlatformSession session_;
  // Answers message boxes with the replies queued by ExpectMessage and keeps each box it has shown
  // for later checks.
  platform::ScriptedDialogService dialogs_;
  std::shared_ptr<platform::HidBackend> previous_backend_;
  std::unique_ptr<sim::SimWorld> world_;
  std::unique_ptr<TFormMain> form_;
  std::unique_ptr<QSignalSpy> states_;
};

TEST_F(WizardTest, WindowAndControlsAsLaidOut) {
  TFormMain& form = Open();
  // The window has a fixed size: with minimum equal to maximum it cannot be resized.
  EXPECT_EQ(form.size(), QSize(348, 163));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tavrel (simulated modules)"));
  EXPECT_EQ(TFormMain::Caption(false), QStringLiteral("Tavrel"));
  EXPECT_EQ(Child("LabelStatus")->geometry(), QRect(8, 8, 329, 81));
  EXPECT_EQ(Child("ProgressBar")->geometry(), QRect(8, 95, 329, 12));
  EXPECT_FALSE(Child("ProgressBar")->isVisible());
  EXPECT_FALSE(Child<QProgressBar>("ProgressBar")->isTextVisible());
  EXPECT_EQ(Child("ButtonNext")->geometry(), QRect(272, 112, 65, 25));
  EXPECT_EQ(Child("ButtonClose")->geometry(), QRect(8, 112, 67, 25));
  EXPECT_EQ(Child<QPushButton>("ButtonClose")->text(), QStringLiteral("Close"));
  EXPECT_EQ(Child<QStatusBar>("StatusBar")->geometry(), QRect(0, 144, 348, 19));
  // The interval comes from QuickTiming's enumerate_interval_ms.
  EXPECT_EQ(Child<QTimer>("TimerEnumerateDevices")->interval(), 20);
  // Nothing connected: state 1 waits with Next disabled.
  EXPECT_EQ(form.State(), 1);
  EXPECT_EQ(Label(), QStringLiteral("Connect a korvane ignition module..."));
  EXPECT_FALSE(Child("ButtonNext")->isEnabled());
  EXPECT_EQ(Child<QPushButton>("ButtonNext")->text(), QStringLiteral("Next"));
}

// The window's Tahoma is drawn in a font of its widths, and every state's
// text and button caption fits its place.
TEST_F(WizardTest, TextsFitTheirPlacesInEveryState) {
  TFormMain& form = Open();
  // The form's font must resolve to this family at 11 pixels, otherwise the fit checks below
  // measure the wrong widths.
  EXPECT_EQ(QFontInfo(form.font()).family(), QStringLiteral("Liberation Sans"));
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_THAT(text_fit::Misfits(&form), ::testing::IsEmpty());
  EXPECT_THAT(text_fit::LayoutFaults(&form), ::testing::IsEmpty());
  // Without modules, these states change nothing on entry but the texts.
  for (int state : {2, 3, 4, 6, 7, 11, 13, 14, 18}) {
    form.SetState(static_cast<std::uint8_t>(state));
    EXPECT_THAT(text_fit::Misfits(&form), ::testing::IsEmpty()) << state;
    EXPECT_THAT(text_fit::LayoutFaults(&form), ::testing::IsEmpty()) << state;
  }
  // Rebuilds the problem state's label around a detail; the two longest details are checked
  // against the status label.
  const auto problem = [](const char* detail) {
    return QStringLiteral("There was a problem while syncronizing your devices.\n") + QStringLiteral("Details: ") +
           QString::fromLatin1(detail) + QStringLiteral("\n\nPress 'Retry' to start over and try again.\n") +
           QStringLiteral("Press 'Close' to exit.");
  };
  for (const char* detail : {"Error reading data from secondary fuel module.",
                             "Error reading configurations from the device."}) {
    EXPECT_EQ(text_fit::Check(Child("LabelStatus"), problem(detail)), std::nullopt);
  }
  // Every caption the Next button takes in any state has to fit the button.
  for (const char* caption : {"Next", "Skip", "Retry", "Finish"}) {
    EXPECT_EQ(text_fit::Check(Child("ButtonNext"), QString::fromLatin1(caption)), std::nullopt);
  }
}

TEST_F(WizardTest, WholeRoadCopiesTheSyncDataIntoThePrimaryOnly) {
  SimModule& secondary = AddModule("secondary", 0x504);
  PrimaryWithIgnition();
  // The secondary already holds the ignition module's sync data; another
  // field that differs does not count.
  const Bytes ignition = VR(Ignition());
  // Byte 8 and bytes 14 to 84 are copied from the ignition module, so the wizard finds the
  // secondary already synchronized.
  SetVR(secondary, 8, {ignition[8]});
  SetVR(secondary, 14, Bytes(ignition.begin() + 14, ignition.begin() + 85));
  // Byte 9 lies outside the copied range; flipping it proves that the secondary record differs as
  // a whole yet is still left alone.
  SetVR(secondary, 9, {static_cast<std::uint8_t>(VR(secondary)[9] ^ 0xFF)});
  const Bytes secondary_before = secondary.ReadFlash(kSector8, kSector8Size);
  ASSERT_FALSE(SyncBytesEqual(VR(Primary()), ignition));

  TFormMain& form = Open();
  std::vector<int> progress;
  QObject::connect(Child<QProgressBar>("ProgressBar"), &QProgressBar::valueChanged,
                   [&](int v) { progress.push_back(v); });
  ASSERT_TRUE(WaitState(2));
  EXPECT_EQ(Label(), QStringLiteral("The sync data has been read successfully from your ignition module.\n\n"
                                    "Press 'Next' to continue."));
  // Taken before Next, because the wizard rewrites the primary's sector afterwards.
  const Bytes expected = Synchronized(Primary());
  Next();
  ASSERT_TRUE(WaitState(6));
  EXPECT_EQ(Label(), QStringLiteral("It has been detected that your primary korvane 5 fuel device requires to be "
                                    "synchronized.\n\nPress 'Next' to continue."));
  // Clears the log so later request counts cover the write only.
  Primary().ClearLog();
  Next();
  ASSERT_TRUE(WaitState(11)) << Label().toStdString();
  EXPECT_EQ(Child<QPushButton>("ButtonNext")->text(), QStringLiteral("Next"));
  Next();
  ASSERT_TRUE(WaitState(14));
  Next();
  ASSERT_TRUE(WaitState(3));
  EXPECT_EQ(Child<QPushButton>("ButtonNext")->text(), QStringLiteral("Finish"));
  EXPECT_EQ(Label(), QStringLiteral("You have successfully completed synchronizing your devices.\n\n"
                                    "Press 'Finish' or 'Close' to exit."));

  // State 1 was entered by the constructor, before the spy.
  const std::vector<int> road{2, 5, 6, 8, 10, 11, 12, 14, 3};
  // The road has no secondary states and goes straight from 12 to 14, because the secondary needed
  // nothing.
  EXPECT_EQ(States(), road);
  EXPECT_EQ(Primary().ReadFlash(kSector8, kSector8Size), expected);
  EXPECT_TRUE(SyncBytesEqual(VR(Primary()), ignition));
  EXPECT_EQ(Primary().State(), SimModuleState::kApplication);
  EXPECT_EQ(secondary.ReadFlash(kSector8, kSector8Size), secondary_before);
  EXPECT_EQ(CountOf(secondary, sim::kCodeEraseFlashSector), 0u);
  // These values must each appear at least once among the progress updates.
  for (int mark : {30, 35, 40, 60, 90, 95, 100}) {
    EXPECT_NE(std::find(progress.begin(), progress.end(), mark), progress.end()) << mark;
  }
  // Progress never goes backwards during the whole run.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Tavrel (simulated modules)"));
  EXPECT_TRUE(dialogs_.Boxes().empty());

  // Finish closes without asking.
  Next();
  EXPECT_FALSE(form.isVisible());
}

TEST_F(WizardTest, SkipMovesOnWithoutAFuelModule) {
  // Only a USB ignition module exists, so no primary can be found and Next reads Skip.
  AddModule("ignition", 0x505);
  Open();
  ASSERT_TRUE(WaitState(2));
  Next();
  ASSERT_TRUE(WaitState(5));
  EXPECT_EQ(Child<QPushButton>("ButtonNext")->text(), QStringLiteral("Skip"));
  EXPECT_EQ(Label(), QStringLiteral("If you have a primary korvane 5 fuel device, connect it now.\n\n"
                                    "Or press 'Skip' to move on without synchronizing your primary fuel device."));
  Next();
  ASSERT_TRUE(WaitState(12));
  EXPECT_EQ(Child<QPushButton>("ButtonNext")->text(), QStringLiteral("Skip"));
  Next();
  ASSERT_TRUE(WaitState(3));
  const std::vector<int> road{2, 5, 12, 3};
  EXPECT_EQ(States(), road);
}

TEST_F(WizardTest, SecondaryReachedOnlyOverCanWaitsForItsUsbLink) {
  // The secondary is plugged in only later; until then the primary's bus
  // reaches it. The primary is already synchronized.
  SimModule& secondary = AddModule("secondary", 0x504, false);
  PrimaryWithIgnition({Node("secondary", sim::kCANClassSecondary, 1, "secondary")});
  const Bytes ignition = VR(Ignition());
  // Copying the ignition sync bytes into the primary lets the wizard pass through state 7 instead
  // of writing to the primary.
  SetVR(Primary(), 8, {ignition[8]});
  SetVR(Primary(), 14, Bytes(ignition.begin() + 14, ignition.begin() + 85));

  Open();
  ASSERT_TRUE(WaitState(2));
  Next();
  ASSERT_TRUE(WaitState(7));
  Next();
  ASSERT_TRUE(WaitState(13));
  Next();
  ASSERT_TRUE(WaitState(16));
  EXPECT_EQ(Label(), QStringLiteral("Your secondary korvane 5 fuel device must be plugged in via USB.\n\n"
                                    "Waiting for USB connection...")
                         .replace(QStringLiteral("5 fuel"), QStringLiteral("5 (SFM) fuel")));
  EXPECT_FALSE(Child("ButtonNext")->isEnabled());
  // Taken before the replug, since the write follows as soon as the USB link appears.
  const Bytes expected = Synchronized(secondary);

  // The USB cable changes no slot: the secondary stays connected over CAN.
  secondary.Replug();
  // State 18 is reached only after the write, without any further Next.
  ASSERT_TRUE(WaitState(18)) << Label().toStdString();
  EXPECT_EQ(secondary.ReadFlash(kSector8, kSector8Size), expected);
  const std::vector<int> road{2, 5, 7, 12, 13, 15, 16, 17, 18};
  EXPECT_EQ(States(), road);
  // The primary, already synchronized, is never erased.
  EXPECT_EQ(CountOf(Primary(), sim::kCodeEraseFlashSector), 0u);
}

TEST_F(WizardTest, UnusableRecordsEndInTheProblemStateAndNothingIsWritten) {
  // Where the value goes: an offset in the VR table, the directory entry,
  // or the directory entry with the table moved to that address.
  constexpr std::size_t kEntry = std::size_t(-1);
  constexpr std::size_t kMovedTable = std::size_t(-2);
  struct Case {
    const char* what;
    const char* module;
    std::size_t offset;
    std::uint32_t value;
    int failed_state;
    const char* detail;
  };
  // failed_state 1 means the failure comes while the ignition module is read, before state 2; 5
  // means it comes after Next from state 2.
  const Case cases[] = {
      // The driver already refuses a table outside sector 8, so the read fails.
      {"address below the sector", "primary", kEntry, 0x7FFF, 5, "Error reading configurations from the device."},
      // Starts in sector 8 but ends in sector 9, which the write would erase.
      {"table past the sector's end", "primary", kMovedTable, 0xFFF0, 5,
       "Error reading data from primary fuel module."},
      {"size over the table", "primary", 0, 94, 5, "Error reading data from primary fuel module."},
      {"size short of the sync data", "primary", 0, 84, 5, "Error reading data from primary fuel module."},
      {"ignition size short", "ignition", 0, 84, 1, "Error reading data from ignition module."},
  };
  // Each case rebuilds the whole world, so no fault or moved table carries over into the next
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tears down and sets up by hand because one TEST_F body runs all the cases.
    TearDown();
    SetUp();
    PrimaryWithIgnition();
    SimModule& module = *world_->Find(c.module);
    // The table is copied to its new address before the directory entry is pointed at it, while VR
    // still reads from the old place.
    if (c.offset == kMovedTable) module.WriteFlash(c.value, VR(module));
    if (c.offset == kEntry || c.offset == kMovedTable) {
      // The VR table's address is kept at offset 12 of sector 8, so overwriting it moves the table
      // the wizard looks for.
      module.WriteFlash(0x8000 + 12, U32(c.value));
    } else {
      // The sync bytes run up to index 84, so a size of 84 falls one byte short of the 85 needed.
      SetVR(module, c.offset, U32(c.value));
    }
    // Snapshot of the primary's sector, so the test can check that a failed case wrote nothing.
    const Bytes before = Primary().ReadFlash(kSector8, kSector8Size);
    Open();
    // An ignition failure stops in state 1, so there is no state 2 to pass.
    if (c.failed_state != 1) {
      ASSERT_TRUE(WaitState(2));
      Next();
    }
    ASSERT_TRUE(WaitState(4));
    EXPECT_EQ(form_->Detail(), QString::fromLatin1(c.detail));
    EXPECT_TRUE(Label().contains(QStringLiteral("Details: ") + QString::fromLatin1(c.detail) + QStringLiteral("\n")));
    EXPECT_EQ(Child<QPushButton>("ButtonNext")->text(), QStringLiteral("Retry"));
    EXPECT_EQ(CountOf(Primary(), sim::kCodeEraseFlashSector), 0u);
    EXPECT_EQ(Primary().ReadFlash(kSector8, kSector8Size), before);
    // Retry starts over; with the record still unusable it fails the same way.
    Next();
    // Retry goes back to the beginning, so the same Next is needed again before the failure
    // repeats.
    if (c.failed_state != 1) {
      ASSERT_TRUE(WaitState(2));
      Next();
    }
    EXPECT_TRUE(WaitState(4));
  }
}

TEST_F(WizardTest, ReadErrorsAreShownAsTheirMessages) {
  PrimaryWithIgnition();
  TFormMain& form = Open();
  ASSERT_TRUE(WaitState(2));
  // No secondary: its slot has no driver.
  map::TKorNetworkDevice* slot = form.Network()->Devices.Find(2);
  ASSERT_NE(slot, nullptr);
  try {
    form.ReadSyncRecord(slot);
    ADD_FAILURE() << "no error";
  } catch (const TSyncError& e) {
    EXPECT_STREQ(e.what(), "Error loading device driver.");
  }
  // A primary whose flash reads fail: five tries of the directory read,
  // then the error.
  Primary().AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeReadFlash, -1, 1));
  Primary().ClearLog();
  Next();
  // Five attempts, each with its retry pause, take far longer than the usual wait.
  ASSERT_TRUE(WaitState(4, 60000));
  EXPECT_EQ(form.Detail(), QStringLiteral("Error reading configurations from the device."));
  EXPECT_EQ(CountOf(Primary(), sim::kCodeReadFlash), 5u);
}

class WizardWriteTest : public WizardTest {
 protected:
  // The wizard in state 6 for the primary, its flash check strict.
  void ToPrimaryWrite() {
    // Leaves the wizard in state 6 with the expected image already taken and the log cleared.
    PrimaryWithIgnition();
    sim::SimStrictChecks strict;
    // With this check on, the simulated flash takes a write only after its sector has been erased.
    strict.flash_requires_erase = true;
    Primary().SetStrict(strict);
    Open();
    ASSERT_TRUE(WaitState(2));
    Next();
    ASSERT_TRUE(WaitState(6));
    expected_ = Synchronized(Primary());
    Primary().ClearLog();
  }
  // Presses Close once the progress bar has reached `from`, answering the
  // question with each of the answers in turn.
  void CloseAt(int from, std::vector<int> answers) {
    // The mutable done flag makes the handler act once, at the first progress value of at least
    // from.
    auto* bar = Child<QProgressBar>("ProgressBar");
    // Connected with the form as context, so the handler is dropped together with the form.
    QObject::connect(bar, &QProgressBar::valueChanged, form_.get(), [this, from, answers, done = false](int v) mutable {
      if (done || v < from) return;
      done = true;
      // Each answer is queued before its click, so with {mrNo, mrYes} the first Close is refused
      // and the second one closes the window.
      for (int answer : answers) {
        dialogs_.ExpectMessage(answer);
        QTest::mouseClick(Child<QPushButton>("ButtonClose"), Qt::LeftButton);
      }
    });
  }
  // Every box shown must be the same Yes/No warning, count times in all.
  void ExpectQuestion(std::size_t count) {
    ASSERT_EQ(dialogs_.Boxes().size(), count);
    for (const auto& box : dialogs_.Boxes()) {
      EXPECT_EQ(box.caption, QStringLiteral("Confirmation"));
      EXPECT_EQ(box.type, platform::TMsgDlgType::mtWarning);
      EXPECT_EQ(box.buttons, platform::mbYesNo);
      EXPECT_EQ(box.text, QStringLiteral("A device is currently being synchronized.\r\nAre you sure you want to "
                                         "cancel and close the application?"));
    }
  }
  Bytes expected_;
};

TEST_F(WizardWriteTest, CloseDuringTheReadBackAsksAndYesStopsBeforeTheBootLoader) {
  ToPrimaryWrite();
  // Slows the module's replies so that the read-back is still running when progress reaches 1.
  Primary().SetReplyDelay(2);
  CloseAt(1, {platform::mrNo, platform::mrYes});
  const Bytes before = Primary().ReadFlash(kSector8, kSector8Size);
  Next();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->isVisible(); }, test_wait::kEventWaitMs));
  ExpectQuestion(2);
  // Waits for the background write to wind down after the window has closed, before flash is
  // inspected.
  form_->WaitForWrite();
  EXPECT_FALSE(form_->Writing());
  // Yes during the read-back stops the wizard before any erase or boot loader request.
  EXPECT_EQ(CountOf(Primary(), sim::kCodeEraseFlashSector), 0u);
  EXPECT_EQ(CountOf(Primary(), sim::kCodeRequestBootApplication), 0u);
  EXPECT_EQ(Primary().State(), SimModuleState::kApplication);
  EXPECT_EQ(Primary().ReadFlash(kSector8, kSector8Size), before);
}

TEST_F(WizardWriteTest, CloseDuringTheWriteLetsTheWriteFinishFirst) {
  ToPrimaryWrite();
  // 61 is past the 60 mark, so the close comes only once the write is under way.
  CloseAt(61, {platform::mrYes});
  Next();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->isVisible(); }, test_wait::kEventWaitMs));
  ExpectQuestion(1);
  form_->WaitForWrite();
  EXPECT_FALSE(form_->Writing());
  // Even after Yes, the write runs to the end and the sector matches the expected image.
  EXPECT_EQ(Primary().ReadFlash(kSector8, kSector8Size), expected_);
  EXPECT_TRUE(Primary().WaitForState(SimModuleState::kApplication, test_wait::kEventWaitMs));
  // The window is freed only now; the device manager with it.
  form_.reset();
}

TEST_F(WizardWriteTest, RetryAfterPowerLossWritesTheKeptSectorThroughTheBootLoader) {
  ToPrimaryWrite();
  // A power-loss fault on a flash write; the delay lets the cut land while the write is in flight.
  sim::SimFault loss = sim::SimFault::Make(sim::SimFaultKind::kPowerLoss, sim::kCodeWriteFlash, 1, 100);
  loss.delay_ms = 200;
  Primary().AddFault(loss);
  Next();
  ASSERT_TRUE(WaitState(4));
  EXPECT_EQ(form_->Detail(), QStringLiteral("Error programming the device."));
  // The wizard keeps the sector image it meant to write, which a retry can use.
  EXPECT_TRUE(form_->HasKeptImage());
  EXPECT_NE(Primary().ReadFlash(kSector8, kSector8Size), expected_);

  // The write's wait may end before a busy module has even taken it, and the
  // boot loader listed then is the one the cut is still to end: wait for the
  // cut, the boot loader's return and a pass begun after it.
  ASSERT_TRUE(Primary().WaitForLog(
      [](const std::vector<sim::SimRequestRecord>& log) {
        return std::any_of(log.begin(), log.end(), [](const sim::SimRequestRecord& r) {
          return r.code == sim::kCodeWriteFlash && r.fault == sim::SimFaultKind::kPowerLoss;
        });
      },
      test_wait::kEventWaitMs));
  ASSERT_TRUE(Primary().WaitForState(SimModuleState::kBootLoader, test_wait::kEventWaitMs));
  // Two more passes: the pass under way may have started before the boot loader returned, so only
  // the second one surely begins after it.
  const std::uint64_t passes = form_->DevManager()->PassCount() + 2;
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->DevManager()->PassCount() >= passes && BootLoaderListed(); },
                              test_wait::kEventWaitMs))
      << "no boot loader";
  // Clearing the spy limits States() to the retry's own road.
  states_->clear();
  Next();
  ASSERT_TRUE(WaitState(11)) << Label().toStdString();
  // The retry goes straight to 10, writing the kept image through the boot loader without reading
  // the records again.
  const std::vector<int> road{10, 11};
  EXPECT_EQ(States(), road);
  EXPECT_FALSE(form_->HasKeptImage());
  EXPECT_EQ(Primary().ReadFlash(kSector8, kSector8Size), expected_);
  EXPECT_TRUE(Primary().WaitForState(SimModuleState::kApplication, test_wait::kEventWaitMs));
}

TEST_F(WizardTest, StartUpShowsTheWindowAgainstTheGivenBackend) {
  // Uses the world's transport as the backend instead of choosing one from the environment.
  TStartServices services;
  services.hid_backend = world_->Transport();
  services.hid_backend_simulated = true;
  services.timing = QuickTiming();
  QString caption;
  int state = 0;
  services.on_shown = [&](TFormMain& window) {
    caption = window.windowTitle();
    state = window.State();
    // The close is queued so it runs after on_shown returns, inside the event loop that WinMain
    // runs.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
  };
  char name[] = "Tavrel";
  char* argv[] = {name, nullptr};
  // WinMain returns 0 once the window has closed.
  EXPECT_EQ(WinMain(1, argv, services), 0);
  EXPECT_EQ(caption, QStringLiteral("Tavrel (simulated modules)"));
  EXPECT_EQ(state, 1);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Tavrel"));
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

TEST_F(WizardTest, TerminationSignalClosesTheWindowAsItsCloseButtonDoes) {
  TStartServices services;
  services.hid_backend = world_->Transport();
  services.hid_backend_simulated = true;
  services.timing = QuickTiming();
  bool shown = false;
  services.on_shown = [&](TFormMain& window) {
    shown = true;
    // The signal is raised from inside the event loop, and WinMain must return normally as if
    // Close had been pressed.
    QTimer::singleShot(0, &window, [] { std::raise(SIGTERM); });
  };
  char name[] = "Tavrel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(WinMain(1, argv, services), 0);
  EXPECT_TRUE(shown);
  // The signal's own handling is back once the program's window is gone.
  struct sigaction now {};
  // A null new action only reads the current handler.
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(WizardTest, StartUpFailureIsShownInABoxAndNoWindowOpens) {
  // An unknown backend name makes start-up fail before any window is made.
  setenv("MERROW_HID_BACKEND", "bogus", 1);
  TStartServices services;
  bool shown = false;
  services.on_shown = [&](TFormMain&) { shown = true; };
  // The scripted answer dismisses the error box that start-up shows.
  dialogs_.ExpectMessage(platform::mrOk);
  char name[] = "Tavrel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(WinMain(1, argv, services), 0);
  // Unset at once so that later tests choose their backend as usual.
  unsetenv("MERROW_HID_BACKEND");
  EXPECT_FALSE(shown);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtError);
  // The box text has to name the backend value that was refused.
  EXPECT_TRUE(dialogs_.Boxes()[0].text.contains(QStringLiteral("bogus"))) << dialogs_.Boxes()[0].text.toStdString();
  // The backend in place before is back.
  EXPECT_EQ(platform::GetHidBackend(), world_->Transport());
}

}  // namespace
}  // namespace tavrel
