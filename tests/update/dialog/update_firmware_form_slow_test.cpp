// The firmware update dialog through its real widgets and the main window,
// against simulated modules, with the scripted dialog service.

#include "update/dialog/update_firmware_form.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/form_openers.h"
#include "app/main_form.h"
#include "app/services/channel_watch.h"
#include "app/merrow_entry.h"
#include "controls/lmd_label.h"
#include "device/discovery/device_manager.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/shell_service.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "sim/sim_world.h"
#include "update/dialog/register/register_forms.h"
#include "update/dialog/zvu_load_display.h"
#include "update/tools/zvu_pack.h"
#include "../update_test_support.h"
#include "tests/platform_qt/event_wait.h"

namespace {

using update::TFormUpdateFirmware;
using update_test::FullPackage;
using update_test::PackDescription;
using Bytes = std::vector<std::uint8_t>;
// Index of the simulated module's channel that these tests set to 0x04 for a running engine and
// back to 0 to stop it; the main window's channel watch then reports the change.
constexpr int kSystemFlags = 143;

// Gives the whole test program its own temporary runtime and config folders and clears two
// variables inherited from the calling shell, before any test starts.
class Folders : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    ASSERT_TRUE(config_.isValid());
    // Overwrite is 1, so a value the shell already set is replaced; the folders must be valid
    // before their paths are exported.
    setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit().constData(), 1);
    unsetenv("MERROW_HID_BACKEND");
    unsetenv("MERROW_SIM_SCENARIO");
    // User-scope INI settings go to the temporary config folder; each test's SetUp later points
    // them at its own folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.path());
  }

 private:
  // GoogleTest owns the registered environment, so both folders live until the test program ends
  // and are removed with it.
  QTemporaryDir runtime_;
  QTemporaryDir config_;
};
::testing::Environment* const kFolders = ::testing::AddGlobalTestEnvironment(new Folders);

template <typename T>
T* Child(const QWidget& parent, const char* name) {
  // findChild searches every level below `parent`; a missing child records a non-fatal failure and
  // yields nullptr, so callers that must stop there check with ASSERT_NE.
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QString Caption(const QWidget& form, const char* name) { return Child<controls::TLMDLabel>(form, name)->Caption(); }

// The log's lines, each checked against "n:\t[s.sss]  text" with n counting
// from 1; their texts.
std::vector<std::string> LogTexts(const QWidget& form) {
  // Empty lines, such as one after a trailing newline, are skipped. For "2:\t[0.125]  Update
  // Completed" the pattern captures 2 and "Update Completed"; the running count n catches a lost
  // or repeated line.
  const QStringList lines = Child<QPlainTextEdit>(form, "RichEdit")->toPlainText().split(QLatin1Char('\n'));
  std::vector<std::string> texts;
  const QRegularExpression pattern(QStringLiteral("^(\\d+):\\t\\[\\d+\\.\\d{3}\\]  (.*)$"));
  int n = 0;
  for (const QString& line : lines) {
    if (line.isEmpty()) continue;
    const auto match = pattern.match(line);
    EXPECT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_EQ(match.captured(1).toInt(), ++n) << line.toStdString();
    texts.push_back(match.captured(2).toStdString());
  }
  return texts;
}

// The log's lines as (seconds since the display's reset, text).
std::vector<std::pair<double, std::string>> LogTimes(const QWidget& form) {
  std::vector<std::pair<double, std::string>> out;
  // Unlike LogTexts, lines that don't match are passed over silently and their numbers are not
  // checked; "[3.500]" is read as 3.5 seconds.
  const QRegularExpression pattern(QStringLiteral("^\\d+:\\t\\[(\\d+\\.\\d{3})\\]  (.*)$"));
  for (const QString& line : Child<QPlainTextEdit>(form, "RichEdit")->toPlainText().split(QLatin1Char('\n'))) {
    const auto match = pattern.match(line);
    if (match.hasMatch()) out.emplace_back(match.captured(1).toDouble(), match.captured(2).toStdString());
  }
  return out;
}

// Takes the first line with exactly this text. A missing line records a failure and returns 0, so
// the caller's subtraction still runs.
double TimeOf(const std::vector<std::pair<double, std::string>>& log, const std::string& text) {
  for (const auto& [time, line] : log) {
    if (line == text) return time;
  }
  ADD_FAILURE() << "no line " << text;
  return 0;
}

// True when `wanted` appear in `texts` in this order (others may lie between).
::testing::AssertionResult InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted) {
  // Each wanted text is matched at its first occurrence after the previous match. With texts {A,
  // B, A}, wanted {A, A} succeeds, while wanted {B, B} fails because only one B follows the first.
  std::size_t at = 0;
  for (const std::string& w : wanted) {
    while (at < texts.size() && texts[at] != w) ++at;
    if (at == texts.size()) {
      return ::testing::AssertionFailure() << "\"" << w << "\" missing or out of order in "
                                           << ::testing::PrintToString(texts);
    }
    // Steps past the matched line, so one line can't satisfy two wanted entries and a repeated
    // text needs as many occurrences.
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class UpdateDialogTest : public ::testing::Test {
 protected:
  // Each test gets fresh settings and program folders and runs against its own simulated world,
  // installed as the HID backend in place of the one saved for TearDown.
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    ASSERT_TRUE(program_dir_.isValid());
    // Replaces the environment's path, so settings one test saves never reach the next.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    app::SetSimulatedModules(true);
    update_dialog::RegisterForms();
  }
  void TearDown() override {
    // The main window is destroyed while the simulated world is still the installed backend; only
    // after that is the previous backend put back.
    main_.reset();
    platform::SetHidBackend(previous_backend_);
    app::SetSimulatedModules(false);
  }

  sim::SimModule& AddModule(const std::string& name, std::uint16_t product_id,
                            const std::function<void(sim::SimModuleConfig&)>& adjust = {}) {
    sim::SimModuleConfig config;
    config.name = name;
    config.product_id = product_id;
    // Strict checks are on by default; `adjust` runs last, so it can override anything, the name
    // and product id included.
    config.strict = sim::SimStrictChecks::All();
    if (adjust) adjust(config);
    return world_.AddModule(std::move(config));
  }
  sim::SimModule& AddPrimary(std::uint32_t hardware_identifier = 27,
                             const std::function<void(sim::SimModuleConfig&)>& adjust = {}) {
    // The caller's `adjust` runs after the identifier is set and may change it again; it is called
    // inside AddModule, so capturing it by reference is enough.
    return AddModule("primary", 0x502, [&](sim::SimModuleConfig& c) {
      c.hardware_identifier = hardware_identifier;
      if (adjust) adjust(c);
    });
  }

  app::TFormMain& ShowMain(const std::function<bool(app::TFormMain&)>& ready) {
    // Replaces any earlier main window. The disconnect wait set here is shorter than the one
    // OpenDialog sets for part_values runs.
    main_ = std::make_unique<app::TFormMain>();
    main_->DevManager()->SetDisconnectWait(4, 25);
    main_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(main_.get(), test_wait::kEventWaitMs));
    // EXPECT rather than ASSERT: after a timeout the test goes on with the window as it is, and
    // the later checks report what is missing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready(*main_); }, test_wait::kEventWaitMs));
    return *main_;
  }
  app::TFormMain& ShowMainConnected() {
    // Ready when the network is connected and the main window holds an update form for Ctrl+U to
    // open.
    return ShowMain([](app::TFormMain& m) { return m.NetworkConnected() && m.UpdateFirmwareForm() != nullptr; });
  }

  // Shows the newest dialog through Ctrl+U; `drive` works it.
  // With part_values, the sequence, the display and the reinitialisation
  // keep their real timings.
  void OpenDialog(std::function<void(TFormUpdateFirmware&)> drive, bool part_values = false) {
    // Set before the key is triggered, so discovery during the update already uses the longer
    // wait.
    if (part_values) main_->DevManager()->SetDisconnectWait(40, 100);
    // The scripted service runs this handler in place of the dialog's modal loop and returns
    // Rejected as its result. Tests read values `drive` sets right after OpenDialog returns, so it
    // all happens within key->trigger().
    dialogs_.ExpectModal([drive = std::move(drive), part_values](QDialog& dialog) {
      auto& form = dynamic_cast<TFormUpdateFirmware&>(dialog);
      if (!part_values) {
        // The module's comings and goings are waited for as long as a
        // loaded machine needs; the settling pause is cut short.
        form.SetTimings({test_wait::kEventWaitMs, 50});
        form.SetFoundPauseMs(10);
      }
      form.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&form, test_wait::kEventWaitMs));
      drive(form);
      // A busy dialog is left open: closing it during a run shows the refusal message, which would
      // need a scripted answer.
      if (!form.Busy()) form.close();
      return static_cast<int>(QDialog::Rejected);
    });
    // Goes through the main window's own action, so the dialog is built the way the program builds
    // it.
    QAction* key = main_->findChild<QAction*>(QStringLiteral("ActionUpdateFirmwareKey"));
    ASSERT_NE(key, nullptr);
    key->trigger();
  }

  // The file name is a parameter because the dialog judges packages by extension; one test uses
  // "X.ZVU" to show capitals are accepted.
  std::string Package(const PackDescription& d, const QString& name = QStringLiteral("update.zvu")) {
    const std::string path = (program_dir_.path() + QLatin1Char('/') + name).toStdString();
    update::pack::WriteFile(path, update::pack::Pack(d));
    return path;
  }

  static void Select(TFormUpdateFirmware& form, const QString& text) {
    QListWidget* list = Child<QListWidget>(form, "ListBoxDevices");
    const auto items = list->findItems(text, Qt::MatchExactly);
    // Exactly one item must match. An ASSERT in this helper returns only from Select, so the drive
    // lambda goes on afterwards.
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    list->setCurrentItem(items.front());
  }
  static void Click(TFormUpdateFirmware& form, const char* name) {
    QPushButton* button = Child<QPushButton>(form, name);
    // QAbstractButton::click does nothing on a disabled button, so without this check a disabled
    // button would pass unnoticed.
    ASSERT_TRUE(button->isEnabled()) << name;
    button->click();
  }
  static QStringList Entries(const TFormUpdateFirmware& form) {
    QStringList out;
    const QListWidget* list = Child<QListWidget>(form, "ListBoxDevices");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }

  // Runs `act` once from the event loop, after the dialog's log first shows
  // a line holding `text`: a point inside the run on a machine of any speed.
  static void WhenLogShows(TFormUpdateFirmware& form, const QString& text, std::function<void()> act) {
    // The slot fires on every change of the log; the shared flag makes `act` run once, even though
    // the log keeps growing.
    QPlainTextEdit* log = Child<QPlainTextEdit>(form, "RichEdit");
    auto seen = std::make_shared<bool>(false);
    QObject::connect(log, &QPlainTextEdit::textChanged, &form, [log, text, seen, act = std::move(act), &form] {
      if (*seen || !log->toPlainText().contains(text)) return;
      *seen = true;
      // A zero-time timer moves `act` out of the textChanged notification into the event loop, so
      // it can close windows, click buttons or raise message boxes. Using `form` as context drops
      // the timer if the dialog is destroyed first.
      QTimer::singleShot(0, &form, act);
    });
  }

  // Keeps only message boxes, in the order they were shown; file dialogs and the other recorded
  // kinds are left out.
  QStringList Messages() const {
    QStringList texts;
    for (const auto& box : dialogs_.Boxes()) {
      if (box.kind == platform::RecordedBox::Kind::Message) texts << box.text;
    }
    return texts;
  }

  QTemporaryDir settings_dir_;
  QTemporaryDir program_dir_;
  // The map backup made when the network forms goes here.
  QTemporaryDir documents_dir_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  // Declared after the folders, so their paths exist when this is built; members are destroyed in
  // reverse, main_ first.
  platform::ScriptedShellService shell_{documents_dir_.path(), program_dir_.path()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<app::TFormMain> main_;
};

TEST_F(UpdateDialogTest, ControlsSitAtTheirPlacesAndDetailsChangeTheHeight) {
  TFormUpdateFirmware form(nullptr, nullptr, nullptr);
  const struct {
    const char* name;
    QRect place;
  } places[] = {{"LabelInfo", {24, 16, 227, 16}},     {"ListBoxDevices", {24, 32, 273, 113}},
                {"ButtonUpdate", {312, 39, 89, 30}},  {"ButtonDetails", {312, 103, 89, 30}},
                {"ShapeTable", {8, 8, 409, 153}},     {"Shape1", {8, 168, 409, 65}},
                {"LabelTask", {24, 176, 377, 15}},    {"ProgressBar", {24, 192, 377, 20}},
                {"LabelWarning", {16, 214, 393, 15}}, {"ShapeDetails", {8, 240, 409, 129}},
                {"RichEdit", {24, 248, 377, 113}},    {"ButtonClose", {328, 246, 89, 30}}};
  for (const auto& p : places) {
    const QWidget* w = Child<QWidget>(form, p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), p.place) << p.name;
  }
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Update Device Firmware"));
  EXPECT_EQ(Caption(form, "LabelInfo"), QStringLiteral("Connected devices available for update"));
  EXPECT_EQ(Caption(form, "LabelWarning"), QStringLiteral("*Warning - Do not disconnect device during update"));
  EXPECT_TRUE(Caption(form, "LabelTask").isEmpty());
  EXPECT_EQ(Child<QPushButton>(form, "ButtonUpdate")->text(), QStringLiteral("Update"));
  EXPECT_FALSE(Child<QPushButton>(form, "ButtonUpdate")->isEnabled());
  EXPECT_EQ(Child<QPushButton>(form, "ButtonClose")->text(), QStringLiteral("Close"));
  EXPECT_EQ(Child<QProgressBar>(form, "ProgressBar")->value(), 0);
  // This bar shows its own percentage.
  EXPECT_TRUE(Child<QProgressBar>(form, "ProgressBar")->isTextVisible());
  EXPECT_TRUE(Child<QPlainTextEdit>(form, "RichEdit")->isReadOnly());
  EXPECT_EQ(Child<QPlainTextEdit>(form, "RichEdit")->lineWrapMode(), QPlainTextEdit::NoWrap);

  // Details hidden, then shown, then hidden again.
  form.show();
  // The panel fills the whole client area of the dialog at its design size.
  EXPECT_EQ(Child<QWidget>(form, "XiPanel1")->geometry(), QRect(0, 0, 428, 283));
  EXPECT_EQ(form.size(), QSize(428, 283));
  EXPECT_EQ(Child<QPushButton>(form, "ButtonDetails")->text(), QStringLiteral("Show Details"));
  EXPECT_FALSE(Child<QWidget>(form, "RichEdit")->isVisible());
  Click(form, "ButtonDetails");
  // The dialog grows by 412 − 283 = 129 pixels, the height of ShapeDetails, and ButtonClose moves
  // down by the same amount: 246 + 129 = 375.
  EXPECT_EQ(form.size(), QSize(428, 412));
  EXPECT_EQ(Child<QWidget>(form, "ButtonClose")->y(), 375);
  EXPECT_TRUE(Child<QWidget>(form, "RichEdit")->isVisible());
  EXPECT_TRUE(Child<QWidget>(form, "ShapeDetails")->isVisible());
  EXPECT_EQ(Child<QPushButton>(form, "ButtonDetails")->text(), QStringLiteral("Hide Details"));
  Click(form, "ButtonDetails");
  EXPECT_EQ(form.size(), QSize(428, 283));
  EXPECT_EQ(Child<QWidget>(form, "ButtonClose")->y(), 246);

  // The frames are drawn in silver over the panel.
  QImage image(form.size(), QImage::Format_ARGB32);
  form.render(&image);
  // x = 8 + 204 = 212, y = 8 is the middle of ShapeTable's top edge, where its frame line lies.
  EXPECT_EQ(QColor(image.pixel(8 + 409 / 2, 8)), QColor(0xC0, 0xC0, 0xC0));
}

TEST_F(UpdateDialogTest, TheDisplayRoundsTheTextTruncatesTheBarAndNumbersTheLog) {
  // Percent rounds half up rather than to even: 0.5 gives 1 and 2.5 gives 3; 7.1428 gives 7, and
  // 99.6 reaches 100.
  EXPECT_EQ(update::TZVULoadDisplay::Percent(0.5), QStringLiteral("1"));
  EXPECT_EQ(update::TZVULoadDisplay::Percent(2.5), QStringLiteral("3"));
  EXPECT_EQ(update::TZVULoadDisplay::Percent(7.1428), QStringLiteral("7"));
  EXPECT_EQ(update::TZVULoadDisplay::Percent(99.6), QStringLiteral("100"));
  TFormUpdateFirmware form(nullptr, nullptr, nullptr);
  update::TZVULoadDisplay display;
  display.SetControls(Child<controls::TLMDLabel>(form, "LabelTask"), Child<QProgressBar>(form, "ProgressBar"),
                      Child<QPlainTextEdit>(form, "RichEdit"));
  // Something is shown first so that Reset visibly clears both the log and the bar.
  display.ShowProgress(QStringLiteral("before"), 50);
  display.Reset();
  EXPECT_TRUE(Child<QPlainTextEdit>(form, "RichEdit")->toPlainText().isEmpty());
  EXPECT_EQ(Child<QProgressBar>(form, "ProgressBar")->value(), 0);
  display.ShowProgress(QStringLiteral("Writing Memory... [100%]"), 99.9);
  // The bar truncates: 99.9 gives 99, where Percent would give 100. The status text carries its
  // own percentage.
  EXPECT_EQ(Child<QProgressBar>(form, "ProgressBar")->value(), 99);
  display.ShowStatus(QStringLiteral("Update Completed"));
  EXPECT_EQ(display.LastStatus(), QStringLiteral("Update Completed"));
  EXPECT_EQ(Caption(form, "LabelTask"), QStringLiteral("Update Completed"));
  // Progress and status lines both go to the log, numbered from 1 after the reset; "before" is
  // gone.
  EXPECT_EQ(LogTexts(form), (std::vector<std::string>{"Writing Memory... [100%]", "Update Completed"}));
}

TEST_F(UpdateDialogTest, ListsTheModulesOnUSBAndFollowsTheSelection) {
  AddPrimary();
  AddModule("ignition", 0x505);
  // This module has no USB link; it is reached only as a CAN node behind the primary as gateway,
  // so the dialog must leave it out.
  AddModule("secondary", 0x504, [](sim::SimModuleConfig& c) { c.usb = false; });
  sim::SimCANNodeConfig node;
  node.name = "secondary";
  node.module_class = sim::kCANClassSecondary;
  node.address = 2;
  node.module = "secondary";
  sim::SimCANBusConfig bus;
  bus.gateways = {"primary"};
  bus.nodes = {node};
  world_.AddCANBus(bus);
  // The two further modules are not members of the network: the network
  // menu asks about each as it appears, as often as the lists change.
  dialogs_.AnswerAlways(QStringLiteral("The device '"), platform::mrNo);
  // Waits until the modules found over CAN and over USB are connected, so the list is judged only
  // after discovery has finished.
  app::TFormMain& main = ShowMain([](app::TFormMain& m) {
    return m.DevManager()->IsConnected(update_test::Query(device::TDeviceKind::kSecondaryFuel)) &&
           m.DevManager()->IsConnected(update_test::Query(device::TDeviceKind::kIgnition)) &&
           m.UpdateFirmwareForm() != nullptr;
  });
  (void)main;
  OpenDialog([&](TFormUpdateFirmware& form) {
    QStringList entries = Entries(form);
    // Sorted because the list's order isn't what this test checks.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{QStringLiteral("KorV Ignition Module (IM)"), QStringLiteral("KorV Primary Module")}));
    QPushButton* update = Child<QPushButton>(form, "ButtonUpdate");
    EXPECT_FALSE(update->isEnabled());
    Select(form, QStringLiteral("KorV Primary Module"));
    EXPECT_TRUE(update->isEnabled());
    // A refill leaves the button as it was; pressed without a selection it
    // does nothing (no file dialog is expected).
    form.FillDeviceList();
    EXPECT_TRUE(update->isEnabled());
    // The refill drops the selection, so the click below finds nothing to update.
    EXPECT_TRUE(Child<QListWidget>(form, "ListBoxDevices")->selectedItems().isEmpty());
    update->click();
    EXPECT_EQ(dialogs_.Pending(), 0u);
  });
}

TEST_F(UpdateDialogTest, RefusesWhileTheEngineRunsAndForAnotherExtension) {
  // Channel value 0x04 makes the engine read as running from the start.
  AddPrimary(27, [](sim::SimModuleConfig& c) { c.channels[kSystemFlags] = 0x04; });  // engine running
  app::TFormMain& main = ShowMainConnected();
  // The dialog refuses only once the channel watch has seen the flag; opening it earlier could let
  // the update begin.
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.ChannelWatch()->IsEngineRunning(); }, test_wait::kEventWaitMs));
  OpenDialog([&](TFormUpdateFirmware& form) {
    Select(form, QStringLiteral("KorV Primary Module"));
    // Answers are queued before the click, since the message box appears during it.
    dialogs_.ExpectMessage(platform::mrOk);
    Click(form, "ButtonUpdate");
    // An ASSERT inside the lambda ends only the lambda; the code after OpenDialog still runs.
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_EQ(Messages().back(), QStringLiteral("The vehicle engine is currently running.\r\n"
                                                "The vehicle engine must be stopped before an update can begin."));
  });
  // The engine check came before any file dialog was offered.
  for (const auto& box : dialogs_.Boxes()) EXPECT_NE(box.kind, platform::RecordedBox::Kind::OpenFile);
  // Clearing the flag lets the second session get past the engine check.
  world_.Find("primary")->SetChannelValue(kSystemFlags, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !main.ChannelWatch()->IsEngineRunning(); }, test_wait::kEventWaitMs));

  OpenDialog([&](TFormUpdateFirmware& form) {
    Select(form, QStringLiteral("KorV Primary Module"));
    // Another extension is refused, a cancelled file dialog does nothing.
    dialogs_.ExpectFile(program_dir_.path() + QStringLiteral("/X.zip"));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(form, "ButtonUpdate");
    EXPECT_EQ(Messages().back(), QStringLiteral("This file has an invalid file extension.\r\nPlease select another file."));
    // An empty path stands for a cancelled file dialog: nothing starts and the status stays empty.
    dialogs_.ExpectFile(QString());
    Click(form, "ButtonUpdate");
    EXPECT_FALSE(form.Busy());
    EXPECT_TRUE(Caption(form, "LabelTask").isEmpty());
    // Capitals are accepted: the package is read (here a truncated one).
    const std::string path = Package(FullPackage(), QStringLiteral("X.ZVU"));
    // Cut to 40 bytes, the package can't be read; the second log line reports it as short.
    std::filesystem::resize_file(path, 40);
    dialogs_.ExpectFile(QString::fromStdString(path));
    Click(form, "ButtonUpdate");
    EXPECT_EQ(Caption(form, "LabelTask"), QStringLiteral("Error Loading File"));
    EXPECT_EQ(form.LastStatus(), QStringLiteral("Error Loading File"));
    EXPECT_FALSE(form.Busy());
    EXPECT_TRUE(Child<QPushButton>(form, "ButtonClose")->isEnabled());
    const auto texts = LogTexts(form);
    // Exactly the status line and one line of detail.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Error Loading File");
    EXPECT_NE(texts[1].find("short"), std::string::npos) << texts[1];
    // A package of a format no reader knows: its long line is shown from
    // its start when the details open, the log at its last line.
    const QString unknown = program_dir_.path() + QStringLiteral("/Y.zvu");
    {
      QFile file(unknown);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // The file starts with a four-byte value the reader reports as format 9, followed by 60 zero
      // bytes.
      file.write(QByteArray("\x09\x00\x00\x00", 4) + QByteArray(60, '\0'));
    }
    dialogs_.ExpectFile(unknown);
    Click(form, "ButtonUpdate");
    ASSERT_EQ(LogTexts(form).size(), 2u);
    EXPECT_NE(LogTexts(form)[1].find("has format 9"), std::string::npos) << LogTexts(form)[1];
    Click(form, "ButtonDetails");
    auto* log = Child<QPlainTextEdit>(form, "RichEdit");
    ASSERT_TRUE(log->isVisible());
    // Lets the details' layout settle, so the scroll bar ranges below are current.
    QCoreApplication::processEvents();
    // With NoWrap, a maximum above 0 means the long line is wider than the view; the value 0 shows
    // it from its start.
    EXPECT_GT(log->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(log->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    // The packages' folder appears beside the program.
    ASSERT_TRUE(QDir(program_dir_.path()).mkdir(QStringLiteral("Firmware Updates")));
    // The folder was made while the dialog was open; this fifth file dialog is the one that must
    // start in it.
    dialogs_.ExpectFile(QString());
    Click(form, "ButtonUpdate");
  });
  // Without the packages' folder the dialog starts in the program's own,
  // with no name preselected; with it, in that folder.
  QStringList folders;
  // For open-file boxes `name` holds the starting folder; the five dialogs are X.zip, the cancel,
  // X.ZVU, Y.zvu and this last one.
  for (const auto& box : dialogs_.Boxes()) {
    if (box.kind == platform::RecordedBox::Kind::OpenFile) folders << box.name;
  }
  ASSERT_EQ(folders.size(), 5);
  EXPECT_EQ(folders.front(), program_dir_.path());
  EXPECT_EQ(folders.back(), program_dir_.path() + QStringLiteral("/Firmware Updates"));
}

TEST_F(UpdateDialogTest, FullUpdateThroughTheMainWindow) {
  sim::SimModule& module = AddPrimary(27);
  app::TFormMain& main = ShowMainConnected();
  // The record's address is taken before the update, to find the patched value in the module's
  // memory afterwards.
  const std::uint32_t tps = module.RecordAddress("TPS");
  const std::string package = Package(FullPackage());
  int refused_closes = 0;
  OpenDialog([&](TFormUpdateFirmware& form) {
    Select(form, QStringLiteral("KorV Primary Module"));
    dialogs_.ExpectFile(QString::fromStdString(package));
    // While busy: Close and Update disabled, the warning shown, the frame
    // and Esc refused, Details still working.
    bool checked = false;
    // The first erase line is a point inside the run on a machine of any speed; the update is
    // still busy there.
    WhenLogShows(form, QStringLiteral("Erasing Memory... [0%]"), [&] {
      EXPECT_TRUE(form.Busy());
      EXPECT_FALSE(Child<QPushButton>(form, "ButtonClose")->isEnabled());
      EXPECT_FALSE(Child<QPushButton>(form, "ButtonUpdate")->isEnabled());
      EXPECT_TRUE(Child<QWidget>(form, "LabelWarning")->isVisible());
      // Two answers are queued: one for close() and one for Escape, each refused with the same
      // message.
      dialogs_.ExpectMessage(platform::mrOk);
      dialogs_.ExpectMessage(platform::mrOk);
      form.close();
      QTest::keyClick(&form, Qt::Key_Escape);
      refused_closes = static_cast<int>(Messages().count(QStringLiteral("Cannot close until update has completed.")));
      EXPECT_TRUE(form.isVisible());
      Click(form, "ButtonDetails");
      EXPECT_TRUE(form.ShowDetails());
      checked = true;
    });
    // Click returns only when the run has ended, so everything after it sees the final state.
    Click(form, "ButtonUpdate");
    EXPECT_TRUE(checked);
    EXPECT_FALSE(form.Busy());
    EXPECT_EQ(form.LastStatus(), QStringLiteral("Update Completed"));
    EXPECT_EQ(Child<QProgressBar>(form, "ProgressBar")->value(), 100);
    const auto texts = LogTexts(form);
    // "Finalizing Configuration Update [100%]" is wanted twice, so two such lines must appear in
    // this order.
    EXPECT_TRUE(InOrder(texts, {"Processing Configuration Update [1 of 3]", "Processing Configuration Update [3 of 3]",
                                "Requesting Device Boot Application...", "Device Boot Application Found",
                                "Erasing Memory... [0%]", "Erasing Memory... [7%]", "Erasing Memory... [100%]",
                                "Writing Memory... [0%]", "Writing Memory... [41%]", "Writing Memory... [100%]",
                                "Finalizing Configuration Update [0%]", "Finalizing Configuration Update [100%]",
                                "Requesting Device Main Application...", "Device Main Application Found",
                                "Finalizing Configuration Update [50%]", "Finalizing Configuration Update [100%]",
                                "File Load Completed Successfully", "Reinitializing Devices...", "Update Completed"}));
    EXPECT_TRUE(Child<QWidget>(form, "LabelWarning")->isHidden());
  });
  EXPECT_EQ(refused_closes, 2);
  // After the reinitialisation discovery finds the module again, and the
  // newest dialog lists it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.NetworkConnected(); }, test_wait::kEventWaitMs));
  EXPECT_EQ(module.State(), sim::SimModuleState::kApplication);
  // The firmware image followed by 0xFF up to 0x54000 bytes: everything past the image must read
  // 0xFF.
  Bytes image(0x54000, 0xFF);
  const auto fw = FullPackage().image;
  std::copy(fw.begin(), fw.end(), image.begin());
  EXPECT_TRUE(module.ReadFlash(0x28000, 0x54000) == image);
  // Both patches of the package landed: one in committed memory at TPS + 6, one in flash at VR +
  // 8.
  EXPECT_EQ(module.CommittedMemory(tps + 6, 1)[0], update_test::kSampleRate);
  EXPECT_EQ(module.ReadFlash(module.RecordAddress("VR") + 8, 1)[0], update_test::kTriggerEdge);
  // After discovery finds it again, the newest dialog lists the updated module exactly once.
  OpenDialog([&](TFormUpdateFirmware& form) { EXPECT_EQ(Entries(form), QStringList{QStringLiteral("KorV Primary Module")}); });
}

TEST_F(UpdateDialogTest, AnImageBelowTheMinimumIsNotWrittenButThePatchesAre) {
  sim::SimModule& module = AddPrimary(24);
  ShowMainConnected();
  PackDescription d = FullPackage();
  // One below the minimum the dialog reports for this module, 0x10612.
  d.firmware_version = 0x10611;
  const std::string package = Package(d);
  // Saved so the test can show the firmware region was left as it was.
  const Bytes region = module.ReadFlash(0x28000, 0x1000);
  OpenDialog([&](TFormUpdateFirmware& form) {
    EXPECT_EQ(form.MinimumVersion(), 0x10612u);
    Select(form, QStringLiteral("KorV Primary Module"));
    dialogs_.ExpectFile(QString::fromStdString(package));
    Click(form, "ButtonUpdate");
    EXPECT_TRUE(InOrder(LogTexts(form), {"Invalid Firmware Version", "File Load Completed Successfully",
                                         "Update Completed - Firmware Not Written"}));
    EXPECT_EQ(form.LastStatus(), QStringLiteral("Update Completed - Firmware Not Written"));
  });
  EXPECT_EQ(module.ReadFlash(0x28000, 0x1000), region);
  EXPECT_EQ(module.CommittedMemory(module.RecordAddress("TPS") + 6, 1)[0], update_test::kSampleRate);
}

TEST_F(UpdateDialogTest, AFailedUpdateIsRecoveredFromTheSameDialog) {
  sim::SimModule& module = AddPrimary(27);
  app::TFormMain& main = ShowMainConnected();
  // The module refuses the flash program write, so the run fails with the module left in its boot
  // loader.
  module.AddFault(sim::SimFault::RefuseAt(sim::kCodeWriteFlashProgram, 1));
  const std::string package = Package(FullPackage());
  OpenDialog([&](TFormUpdateFirmware& form) {
    Select(form, QStringLiteral("KorV Primary Module"));
    dialogs_.ExpectFile(QString::fromStdString(package));
    Click(form, "ButtonUpdate");
    EXPECT_TRUE(InOrder(LogTexts(form), {"Error Loading File", "Reinitializing Devices...", "Update Failed"}));
  });
  // The boot loader appears on USB as product 0x503; the main window must have a new update form
  // before the recovery dialog opens.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return main.DevManager()->IsConnected(update_test::OnUSB(device::TDeviceKind::kBootLoader, 0x503)) &&
               main.UpdateFirmwareForm() != nullptr;
      },
      test_wait::kEventWaitMs));
  // Without the fault the recovery run can finish.
  module.ClearFaults();
  OpenDialog([&](TFormUpdateFirmware& form) {
    ASSERT_EQ(Entries(form), QStringList{QStringLiteral("Boot Module")});
    Select(form, QStringLiteral("Boot Module"));
    dialogs_.ExpectFile(QString::fromStdString(package));
    Click(form, "ButtonUpdate");
    EXPECT_TRUE(InOrder(LogTexts(form), {"Recovery Mode", "Erasing Memory... [0%]", "Erasing Memory... [100%]",
                                         "Writing Memory... [100%]", "Recovery Completed Successfully",
                                         "Update Completed"}));
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.NetworkConnected(); }, test_wait::kEventWaitMs));
  EXPECT_EQ(module.State(), sim::SimModuleState::kApplication);
  const auto fw = FullPackage().image;
  // Only the image's own length is compared here.
  EXPECT_TRUE(module.ReadFlash(0x28000, fw.size()) == fw);
}

TEST_F(UpdateDialogTest, TheRetryQuestionLetsTheUserFinishTheConfiguration) {
  sim::SimModule& module = AddPrimary(27);
  ShowMainConnected();
  // Sector 8's erase is refused on each of the three attempts, and no more:
  // the attempt after the answer finds the module well again.
  sim::SimFault refuse = sim::SimFault::RefuseAt(sim::kCodeEraseFlashSector, 14);  // sector 8
  // The refusal repeats three times and then stops, so the attempt that follows the Retry answer
  // succeeds.
  refuse.count = 3;
  module.AddFault(refuse);
  const std::string package = Package(FullPackage());
  OpenDialog([&](TFormUpdateFirmware& form) {
    Select(form, QStringLiteral("KorV Primary Module"));
    dialogs_.ExpectFile(QString::fromStdString(package));
    dialogs_.ExpectMessage(platform::mrRetry);
    Click(form, "ButtonUpdate");
    EXPECT_EQ(form.LastStatus(), QStringLiteral("Update Completed"));
  });
  // Three attempts were refused, the question came, and the attempt after
  // the answer erased the sector.
  int refused = 0;
  // Counts erase commands for sector 8 in the module's log order: each with status 1 is a refusal,
  // and any later one without that status, once three refusals are seen, is a successful erase.
  int erased_after = 0;
  for (const auto& r : module.Log()) {
    if (r.code != sim::kCodeEraseFlashSector || r.argument != 8) continue;
    if (r.status == 1) {
      ++refused;
    } else if (refused == 3) {
      ++erased_after;
    }
  }
  // Exactly three refusals, and at least one erase after the answer.
  EXPECT_EQ(refused, 3);
  EXPECT_GE(erased_after, 1);
  const QString question = QStringLiteral(
      "Writing the device configuration failed.\r\nCheck the device connection, then press "
      "Retry.\r\nIf you cancel, the update stops and the device configuration stays incomplete.");
  const QStringList messages = Messages();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_EQ(messages.front(), question);
  // The question is the first message and is asked only once.
  EXPECT_EQ(messages.count(question), 1);
}

TEST_F(UpdateDialogTest, ClosingTheMainWindowWaitsForTheUpdate) {
  AddPrimary(27);
  app::TFormMain& main = ShowMainConnected();
  const std::string package = Package(FullPackage());
  // Starts as true, so if `act` never runs the expectation below fails.
  bool closed_during_run = true;
  OpenDialog([&](TFormUpdateFirmware& form) {
    Select(form, QStringLiteral("KorV Primary Module"));
    dialogs_.ExpectFile(QString::fromStdString(package));
    // The program's SIGTERM and Exit paths close the window.
    WhenLogShows(form, QStringLiteral("Erasing Memory... [0%]"), [&] {
      // Asked to close while the update is busy, the main window stays open.
      main.close();
      closed_during_run = !main.isVisible();
    });
    Click(form, "ButtonUpdate");
    EXPECT_EQ(form.LastStatus(), QStringLiteral("Update Completed"));
  });
  EXPECT_FALSE(closed_during_run);
  // Once the update ends, the main window closes by itself.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !main.isVisible(); }, test_wait::kEventWaitMs));
}

TEST_F(UpdateDialogTest, KeepsThePartTimings) {
  AddPrimary(27);
  ShowMainConnected();
  PackDescription d = FullPackage();
  d.patches.clear();
  const std::string package = Package(d);
  // part_values keeps the real timings of the sequence, the display and the reinitialisation.
  OpenDialog(
      [&](TFormUpdateFirmware& form) {
        Select(form, QStringLiteral("KorV Primary Module"));
        dialogs_.ExpectFile(QString::fromStdString(package));
        Click(form, "ButtonUpdate");
        EXPECT_EQ(form.LastStatus(), QStringLiteral("Update Completed"));
        const auto log = LogTimes(form);
        // The 500 ms pause after the boot loader is found, then its 3500 ms.
        EXPECT_GE(TimeOf(log, "Erasing Memory... [0%]") - TimeOf(log, "Device Boot Application Found"), 3.999);
        // Each bound is the wanted time less one millisecond, the log's resolution: 0.5 s becomes
        // 0.499, and the 0.5 s pause plus 3.5 s before erasing becomes 3.999.
        EXPECT_GE(TimeOf(log, "File Load Completed Successfully") - TimeOf(log, "Device Main Application Found"),
                  0.499);
        // At least four seconds pass between the start of reinitialisation and the final status.
        EXPECT_GE(TimeOf(log, "Update Completed") - TimeOf(log, "Reinitializing Devices..."), 3.999);
      },
      true);
}

}  // namespace
