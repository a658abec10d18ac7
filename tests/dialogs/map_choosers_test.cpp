/*
 * Tests the map and position chooser and the auto-tune method chooser, with each modal answered by
 * a callback queued on a scripted dialog service. The position tests show a main window with a
 * menu bar, and the chooser must land inside the area below that bar. app::SelectPosition and
 * app::SelectMap open the same frameless form with different texts; they return 1 or 2 for the
 * button pressed and -1 otherwise. The method chooser enables its radio groups and preselects them
 * according to which choices the caller allows.
 */
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/map_form_openers.h"
#include "dialogs/map_position_select_form.h"
#include "dialogs/register_forms.h"
#include "dialogs/select_auto_tune_method_form.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "tests/platform_qt/event_wait.h"

namespace {

using dialogs::TFormMapPositionSelect;
using dialogs::TFormSelectAutoTuneMethod;

// Finds a push button by object name. A missing button fails the test but is still returned as
// null.
QPushButton* Button(QDialog& dialog, const char* name) {
  auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
  EXPECT_NE(button, nullptr) << name;
  return button;
}

// A main window with a menu bar, shown.
class PositionChooserTest : public ::testing::Test {
 protected:
  // Registers the forms the app openers use. The menu makes the client area begin below the menu
  // bar, and the window must be exposed before its geometry is mapped to screen coordinates.
  void SetUp() override {
    dialogs::RegisterForms();
    window_.menuBar()->addMenu(QStringLiteral("&File"));
    window_.setCentralWidget(new QWidget);
    window_.resize(400, 300);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_, test_wait::kEventWaitMs));
  }
  // The window's client area below the menu bar, in screen coordinates.
  QRect Client() const {
    // QRect::bottom is the last row inside the bar, so adding 1 gives the first row below it.
    const int top = window_.menuBar()->geometry().bottom() + 1;
    return QRect(window_.mapToGlobal(QPoint(0, top)), QSize(window_.width(), window_.height() - top));
  }

  QMainWindow window_;
  platform::ScriptedDialogService dialogs_;
};

TEST_F(PositionChooserTest, StaysInsideTheClientArea) {
  const QRect client = Client();
  struct Case {
    QPoint at;
    QPoint expected;
  };
  const int w = TFormMapPositionSelect::kClientWidth;
  const int h = TFormMapPositionSelect::kClientHeight;
  // A point inside the area is kept. Near the bottom-right corner the form is pulled back until
  // its right and bottom edges meet the client's (right + 1 - width). Past the right edge only x
  // moves, and above and left of the area the form snaps to the top-left corner.
  const Case cases[] = {
      {client.topLeft() + QPoint(20, 30), client.topLeft() + QPoint(20, 30)},
      {client.bottomRight() - QPoint(10, 10), client.bottomRight() + QPoint(1 - w, 1 - h)},
      {QPoint(client.right() - 5, client.top() + 40), QPoint(client.right() + 1 - w, client.top() + 40)},
      {client.topLeft() - QPoint(50, 50), client.topLeft()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
    dialogs_.ExpectModal([&](QDialog& dialog) {
      EXPECT_EQ(dialog.parent(), &window_);
      EXPECT_EQ(dialog.size(), QSize(w, h));
      EXPECT_EQ(dialog.pos(), c.expected);
      EXPECT_TRUE(client.contains(dialog.geometry()));
      Button(dialog, "ButtonSelect2")->click();
      return dialog.result();
    });
    // Select2 answers 2 in every case, so only the placement varies.
    EXPECT_EQ(app::SelectPosition(&window_, c.at), 2);
  }
}

TEST_F(PositionChooserTest, AnswersInBothUses) {
  struct Case {
    bool maps;
    const char* button;
    int answer;
    const char* title;
    const char* first;
    const char* second;
  };
  // Both openers show one form with different title and button texts. Cancel answers -1, and
  // Select1 and Select2 answer 1 and 2.
  const Case cases[] = {
      {false, "ButtonCancel", -1, "Select a position...", "Position 1", "Position 2"},
      {true, "ButtonCancel", -1, "Select a map...", "Map 1", "Map 2"},
      {false, "ButtonSelect1", 1, "Select a position...", "Position 1", "Position 2"},
      {true, "ButtonSelect2", 2, "Select a map...", "Map 1", "Map 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    dialogs_.ExpectModal([&](QDialog& dialog) {
      EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
      EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("LabelTitle"))->text(), QString::fromLatin1(c.title));
      EXPECT_EQ(Button(dialog, "ButtonSelect1")->text(), QString::fromLatin1(c.first));
      EXPECT_EQ(Button(dialog, "ButtonSelect2")->text(), QString::fromLatin1(c.second));
      EXPECT_EQ(Button(dialog, "ButtonCancel")->text(), QStringLiteral("Cancel"));
      Button(dialog, c.button)->click();
      return dialog.result();
    });
    const QPoint at = Client().center();
    EXPECT_EQ(c.maps ? app::SelectMap(&window_, at, nullptr) : app::SelectPosition(&window_, at), c.answer);
  }
  // Closed without a button: cancelled.
  dialogs_.ExpectModal(QDialog::Rejected);
  EXPECT_EQ(app::SelectPosition(&window_, Client().center()), -1);
}

TEST(PositionChooserPlacement, WithoutOwnerTheFormGoesWhereAsked) {
  // With no owner there is no area to clamp to, so PlaceAt keeps even far off-screen coordinates,
  // and the title starts empty.
  TFormMapPositionSelect chooser(nullptr);
  EXPECT_TRUE(chooser.LabelTitle()->text().isEmpty());
  chooser.PlaceAt(-40, 5000);
  EXPECT_EQ(chooser.pos(), QPoint(-40, 5000));
}

TEST(MethodChooserTest, ChoicesFollowWhatIsAllowed) {
  struct Case {
    bool style_allowed;
    bool devices_allowed;
    const char* click_style;  // nullptr: left as shown
    int devices;
    int style;
  };
  // When devices are disallowed the group is disabled on index 0 and Devices() answers 0; when
  // allowed, index 1 is preselected. Style always starts on Throttle Position (0) and becomes 1
  // only when its second button is clicked; click_style is only tested against null.
  const Case cases[] = {
      {false, true, nullptr, 1, 0},
      {true, false, "Pressure", 0, 1},
      {true, true, nullptr, 1, 0},
  };
  platform::ScriptedDialogService dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.style_allowed << c.devices_allowed);
    TFormSelectAutoTuneMethod chooser(nullptr, c.style_allowed, c.devices_allowed);
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Select Method/Style..."));
    EXPECT_EQ(chooser.RadioGroup()->title(), QStringLiteral("Devices"));
    EXPECT_EQ(chooser.RadioGroup1()->title(), QStringLiteral("Style"));
    QList<QRadioButton*> devices = chooser.RadioGroup()->findChildren<QRadioButton*>();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0]->text(), QStringLiteral("Single Fuel Device"));
    EXPECT_EQ(devices[1]->text(), QStringLiteral("Both Fuel Devices"));
    EXPECT_EQ(TFormSelectAutoTuneMethod::ItemIndex(chooser.RadioGroup()), c.devices_allowed ? 1 : 0);
    EXPECT_EQ(chooser.RadioGroup()->isEnabled(), c.devices_allowed);
    QList<QRadioButton*> styles = chooser.RadioGroup1()->findChildren<QRadioButton*>();
    ASSERT_EQ(styles.size(), 2);
    EXPECT_EQ(styles[0]->text(), QStringLiteral("Throttle Position"));
    EXPECT_TRUE(styles[0]->isChecked());
    EXPECT_EQ(styles[0]->isEnabled(), c.style_allowed);
    dialogs.ExpectModal([&](QDialog& dialog) {
      if (c.click_style != nullptr) styles[1]->click();
      Button(dialog, "ButtonOK")->click();
      return dialog.result();
    });
    ASSERT_TRUE(chooser.Execute());
    EXPECT_EQ(chooser.Devices(), c.devices);
    EXPECT_EQ(chooser.Style(), c.style);
  }
  // Cancel answers false, through the registered chooser too.
  dialogs::RegisterForms();
  dialogs.ExpectModal([](QDialog& dialog) {
    Button(dialog, "ButtonCancel")->click();
    return dialog.result();
  });
  // Both fields start at 7, so a devices value still at 7 after Cancel shows nothing was written
  // back.
  app::TAutoTuneMethod method{7, 7};
  EXPECT_FALSE(app::SelectAutoTuneMethod(true, true, method));
  EXPECT_EQ(method.devices, 7);
}

}  // namespace
