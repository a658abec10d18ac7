/*
 * Tests the dialog and shell services that the program reaches through Dialogs() and Shell(). A
 * ScriptedDialogService installs itself on construction, answers each box from its queued
 * expectations in order and records every box shown. It reports unexpected or never-shown boxes as
 * test failures, and on destruction it restores the service that was installed before it;
 * ScriptedShellService does the same for the shell. The Qt-backed services are driven for real by
 * a zero-delay timer that finds the modal message box once its event loop runs, presses a button
 * and keeps what the box showed.
 */
#include "platform/qt/dialog_service.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "tests/platform_qt/event_wait.h"

namespace platform {
namespace {

class DialogServiceTest : public ::testing::Test {
 protected:
  // Creates one QApplication for the whole suite unless one already exists; argc and argv are
  // static because QApplication keeps references to them for its whole lifetime.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
  }
  // Deletes only what this suite created; app_ stays null when an instance already existed.
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static QApplication* app_;
};
QApplication* DialogServiceTest::app_ = nullptr;

TEST_F(DialogServiceTest, ScriptedServiceRecordsEachBoxAndAnswersInOrder) {
  ScriptedDialogService dialogs;
  EXPECT_EQ(&Dialogs(), &dialogs);
  dialogs.ExpectMessage(mrYes);
  dialogs.ExpectMessage(mrNo);
  dialogs.ExpectFile(QStringLiteral("/tmp/a.zvm"));
  // The handler changes the dialog before it answers, which shows that RunModal passes the real
  // dialog and sets its result from the returned code.
  dialogs.ExpectModal([](QDialog& dialog) {
    dialog.setWindowTitle(QStringLiteral("filled"));
    return int{mrOk};
  });

  EXPECT_TRUE(Dialogs().Confirm(QStringLiteral("Send?")));
  EXPECT_FALSE(Dialogs().Confirm(QStringLiteral("Again?"), QStringLiteral("Mine")));
  EXPECT_EQ(Dialogs().GetOpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/maps"), QString()),
            QStringLiteral("/tmp/a.zvm"));
  QDialog chooser;
  chooser.setObjectName(QStringLiteral("FormChooser"));
  EXPECT_EQ(Dialogs().RunModal(chooser), mrOk);
  EXPECT_EQ(chooser.windowTitle(), QStringLiteral("filled"));
  EXPECT_EQ(chooser.result(), mrOk);

  ASSERT_EQ(dialogs.Boxes().size(), 4u);
  const RecordedBox& first = dialogs.Boxes()[0];
  EXPECT_EQ(first.kind, RecordedBox::Kind::Message);
  EXPECT_EQ(first.type, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(first.caption, QStringLiteral("Confirmation"));
  EXPECT_EQ(first.text, QStringLiteral("Send?"));
  EXPECT_EQ(first.buttons, mbYes | mbNo);
  EXPECT_EQ(dialogs.Boxes()[1].caption, QStringLiteral("Mine"));
  EXPECT_EQ(dialogs.Boxes()[2].kind, RecordedBox::Kind::OpenFile);
  EXPECT_EQ(dialogs.Boxes()[2].name, QStringLiteral("/maps"));
  EXPECT_EQ(dialogs.Boxes()[3].name, QStringLiteral("FormChooser"));
}

TEST_F(DialogServiceTest, OnlyYesAgreesToAQuestion) {
  ScriptedDialogService dialogs;
  // Six answers are queued, one for each Confirm call below, in the same order.
  for (int answer : {mrNo, mrCancel, mrOk, mrAll, mrYesToAll, mrNone}) dialogs.ExpectMessage(answer);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(Dialogs().Confirm(QStringLiteral("Sure?"))) << i;
}

TEST_F(DialogServiceTest, YesNoCancelAnswersOneOfThreeAndFileDialogsTakeThePairList) {
  ScriptedDialogService dialogs;
  for (int answer : {mrYes, mrNo, mrCancel, mrOk}) dialogs.ExpectMessage(answer);
  // An answer outside yes, no and cancel, here mrOk, comes back as mrCancel.
  for (int expected : {mrYes, mrNo, mrCancel, mrCancel}) {
    EXPECT_EQ(Dialogs().ConfirmYesNoCancel(QStringLiteral("Save?")), expected);
  }
  EXPECT_EQ(dialogs.Boxes()[0].buttons, mbYes | mbNo | mbCancel);

  // Each label|pattern pair in the filter string becomes one Qt filter of the form "label
  // (pattern)"; an empty string gives no filters.
  EXPECT_EQ(NameFiltersFromPairs(QStringLiteral("Map (.zvm)|*.zvm|Old (.ovm)|*.ovm")),
            (QStringList{QStringLiteral("Map (.zvm) (*.zvm)"), QStringLiteral("Old (.ovm) (*.ovm)")}));
  EXPECT_TRUE(NameFiltersFromPairs(QString()).isEmpty());
  QFileDialog prepared;
  // The fields are title, filter pairs, default suffix and starting directory, as the checks below
  // read them back.
  PrepareFileDialog(prepared, {QStringLiteral("Pick"), QStringLiteral("Map (.zvm)|*.zvm"), QStringLiteral("zvm"),
                               QDir::tempPath()});
  EXPECT_TRUE(prepared.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_TRUE(prepared.testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(prepared.windowTitle(), QStringLiteral("Pick"));
  EXPECT_EQ(prepared.defaultSuffix(), QStringLiteral("zvm"));
  EXPECT_EQ(prepared.directory().absolutePath(), QDir(QDir::tempPath()).absolutePath());

  // Clear drops the boxes recorded so far, so the save dialog becomes box 0.
  dialogs.Clear();
  dialogs.ExpectFile(QStringLiteral("/tmp/x.zvm"));
  EXPECT_EQ(Dialogs().SaveFileDialog(nullptr, {QString(), QStringLiteral("Map (.zvm)|*.zvm"), QStringLiteral("zvm"),
                                               QStringLiteral("/maps")}),
            QStringLiteral("/tmp/x.zvm"));
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].kind, RecordedBox::Kind::SaveFile);
  EXPECT_EQ(dialogs.Boxes()[0].filter, QStringLiteral("Map (.zvm)|*.zvm"));
  EXPECT_EQ(dialogs.Boxes()[0].default_ext, QStringLiteral("zvm"));
  EXPECT_EQ(dialogs.Boxes()[0].name, QStringLiteral("/maps"));
}

TEST_F(DialogServiceTest, UnexpectedBoxFailsTheTestAndIsCancelled) {
  // EXPECT_NONFATAL_FAILURE requires its statement to produce exactly one non-fatal failure that
  // contains the given text, so each block sets up exactly one mismatch for the scripted service
  // to report.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedDialogService dialogs;
        EXPECT_EQ(Dialogs().MessageDlg(QStringLiteral("Lost?"), TMsgDlgType::mtWarning, mbYesNo), mrCancel);
      },
      "unexpected message dialog \"Warning\": \"Lost?\"");
  // A system box does not match the queued message expectation; Clear then drops that unused
  // expectation, so only the system box mismatch is reported.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedDialogService dialogs;
        dialogs.ExpectMessage(mrYes);
        Dialogs().SystemBox(QStringLiteral("x"), QStringLiteral("Error"));
        dialogs.Clear();
      },
      "unexpected system box");
  // An expectation that is still queued when the service is destroyed is reported as never shown.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedDialogService dialogs;
        dialogs.ExpectFile(QStringLiteral("/a"));
      },
      "never shown");
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedDialogService dialogs;
        QDialog dialog;
        EXPECT_EQ(Dialogs().RunModal(dialog), QDialog::Rejected);
      },
      "unexpected modal dialog");
}

// Services nest like a stack: each scripted one restores, on destruction, whatever was installed
// when it was made, ending with the Qt services.
TEST_F(DialogServiceTest, ServicesRestoreTheOnesBeforeThem) {
  DialogService* const qt_dialogs = &Dialogs();
  ShellService* const qt_shell = &Shell();
  {
    ScriptedDialogService outer;
    {
      ScriptedDialogService inner;
      EXPECT_EQ(&Dialogs(), &inner);
    }
    EXPECT_EQ(&Dialogs(), &outer);
    ScriptedShellService shell(QStringLiteral("/docs"), QStringLiteral("/prog"));
    EXPECT_EQ(Shell().DocumentsFolder(), QStringLiteral("/docs"));
  }
  EXPECT_EQ(&Dialogs(), qt_dialogs);
  EXPECT_EQ(&Shell(), qt_shell);
}

TEST_F(DialogServiceTest, SystemNoticesReachTheServiceFromAnyThread) {
  QtPlatformSession session;
  ScriptedDialogService dialogs;
  dialogs.ExpectSystemBox();
  dialogs.ExpectSystemBox();
  ShowSystemMessage("Failed to enumerate HID devices", "Notice");
  std::thread worker([] { ShowSystemMessage("Driver Error", "Notice"); });
  worker.join();
  QDeadlineTimer deadline(test_wait::kEventWaitMs);
  // Boxes arrive only as events are processed, so the loop pumps events in 50 ms slices until both
  // boxes are recorded or the shared deadline passes.
  while (dialogs.Boxes().size() < 2 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  ASSERT_EQ(dialogs.Boxes().size(), 2u);
  EXPECT_EQ(dialogs.Boxes()[0].kind, RecordedBox::Kind::System);
  EXPECT_EQ(dialogs.Boxes()[0].caption, QStringLiteral("Notice"));
  EXPECT_EQ(dialogs.Boxes()[1].text, QStringLiteral("Driver Error"));
}

// Presses the button of `which` in the message box that is about to open,
// and keeps what it showed.
struct BoxPress {
  QMessageBox::StandardButton which;
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QWidget* parent = nullptr;

  // The zero-delay timer fires only once the message box's own modal event loop runs. It then
  // takes the active modal widget, records its text, title, icon, button count and parent, and
  // clicks the requested button to close the box.
  void Arm() {
    QTimer::singleShot(0, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // ASSERT_NE returns only from this lambda, not from the test; if no box was found, the
      // fields keep their defaults and the checks that follow fail.
      ASSERT_NE(box, nullptr);
      text = box->text();
      title = box->windowTitle();
      icon = box->icon();
      buttons = static_cast<int>(box->buttons().size());
      parent = box->parentWidget();
      box->button(which)->click();
    });
  }
};

TEST_F(DialogServiceTest, QtMessageDialogMapsButtonsToModalResults) {
  QtDialogService qt;
  const struct {
    TMsgDlgButtons buttons;
    QMessageBox::StandardButton press;
    int result;
  } cases[] = {
      {mbYesNo, QMessageBox::Yes, mrYes},
      {mbYesNo, QMessageBox::No, mrNo},
      {mbYesNoCancel, QMessageBox::Cancel, mrCancel},
      {mbOK, QMessageBox::Ok, mrOk},
      {mbAbort | mbRetry | mbIgnore, QMessageBox::Retry, mrRetry},
  };
  for (const auto& c : cases) {
    // A fresh BoxPress for each case, armed before the call so that its timer is pending while
    // MessageDlg blocks.
    BoxPress press{c.press, {}, {}};
    press.Arm();
    // The text carries CR LF; the box is expected to show a single LF in its place.
    EXPECT_EQ(qt.MessageDlg(QStringLiteral("Line one\r\nLine two"), TMsgDlgType::mtConfirmation, c.buttons), c.result);
    EXPECT_EQ(press.text, QStringLiteral("Line one\nLine two"));
    EXPECT_EQ(press.title, QStringLiteral("Confirmation"));
    EXPECT_EQ(press.icon, QMessageBox::Question);
  }
}

TEST_F(DialogServiceTest, QtSystemBoxIsCriticalWithoutParentAndOneBreakPerLineEnd) {
  QtDialogService qt;
  BoxPress press{QMessageBox::Ok, {}, {}};
  press.Arm();
  qt.SystemBox(QStringLiteral("This application is currently running.\r\nThis instance will be terminated."),
               QStringLiteral("Error"));
  EXPECT_EQ(press.text, QStringLiteral("This application is currently running.\nThis instance will be terminated."));
  EXPECT_EQ(press.title, QStringLiteral("Error"));
  EXPECT_EQ(press.icon, QMessageBox::Critical);
  EXPECT_EQ(press.buttons, 1);
  EXPECT_EQ(press.parent, nullptr);
}

TEST_F(DialogServiceTest, ShellOpensOnlyLocalFilesThatExist) {
  ScriptedShellService shell(QStringLiteral("/docs"), QStringLiteral("/prog"));
  EXPECT_FALSE(Shell().OpenLocalFile(QStringLiteral("/nonexistent/Help/index.html")));
  // The running test binary serves as a file that surely exists.
  EXPECT_TRUE(Shell().OpenLocalFile(QCoreApplication::applicationFilePath()));
  EXPECT_TRUE(Shell().OpenUrl(QUrl(QStringLiteral("https://example.org/"))));
  EXPECT_EQ(shell.OpenedFiles(), QStringList{QCoreApplication::applicationFilePath()});
  ASSERT_EQ(shell.OpenedUrls().size(), 1);
  // The real service refuses a file that is not there without asking the desktop.
  QtShellService real;
  // Only the missing-file case is tried on the real service, so no desktop handler is started.
  EXPECT_FALSE(real.OpenLocalFile(QStringLiteral("/nonexistent/Help/index.html")));
  EXPECT_FALSE(real.ProgramFolder().endsWith(QLatin1Char('/')));
}

}  // namespace
}  // namespace platform
