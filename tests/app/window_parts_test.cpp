/*
 * Tests the window parts the main window is built from. These are TAction with its shortcuts and
 * error boxes, TMenuItem and TBoundButton that follow an action, TTimer, TStatusBar's panel layout
 * and drawing, and TFileInfo's version lookup. WindowPartsTest shows a window with a focused
 * child, so key clicks go to an active window. StatusBarTest renders the bar into an image and
 * finds where the blue text pixels fall in each panel.
 */
#include "app/services/window_parts.h"

#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

#include <gtest/gtest.h>

#include "app/file_info.h"
#include "app/status_bar.h"
#include "app_test_environment.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

// A shown window with a focused child, for shortcuts.
class WindowPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 200);
    edit_ = new QWidget(&window_);
    edit_->setFocusPolicy(Qt::StrongFocus);
    window_.show();
    window_.activateWindow();
    edit_->setFocus();
    // Shortcuts only fire in the active window, so this waits for activation before any key is
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, test_wait::kEventWaitMs));
  }

  QWidget window_;
  QWidget* edit_ = nullptr;
  platform::ScriptedDialogService dialogs_;
};

// Both sequences run the action while focus sits in a child. Once the action is disabled, neither
// the key nor Execute runs it, and Execute returns false. ShortcutText gives the first sequence
// only, in native text.
TEST_F(WindowPartsTest, EveryShortcutOfAnEnabledActionRunsItWindowWide) {
  int runs = 0;
  TAction send(&window_, "ActionSendMap", "Send Map", {QKeySequence(Qt::CTRL | Qt::Key_Insert), QKeySequence(Qt::Key_F5)});
  send.SetOnExecute([&] { ++runs; });
  EXPECT_EQ(send.objectName(), QStringLiteral("ActionSendMap"));
  EXPECT_TRUE(window_.actions().contains(&send));

  QTest::keyClick(edit_, Qt::Key_Insert, Qt::ControlModifier);
  QTest::keyClick(edit_, Qt::Key_F5);
  EXPECT_EQ(runs, 2);

  send.setEnabled(false);
  QTest::keyClick(edit_, Qt::Key_F5);
  EXPECT_FALSE(send.Execute());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(send.ShortcutText(), QKeySequence(Qt::CTRL | Qt::Key_Insert).toString(QKeySequence::NativeText));
}

// An exception from an action or a timer handler shows an error box captioned with the display
// name, with what() as its text. The thrown int has no message, so its box text is empty. Each
// ExpectMessage scripts OK for one box.
TEST_F(WindowPartsTest, AFailingHandlerIsShownAndGoesNoFurther) {
  QGuiApplication::setApplicationDisplayName("Korvane V");
  TAction action(&window_, "ActionGetMap", "Get Map", {QKeySequence(Qt::Key_F7)});
  action.SetOnExecute([] { throw std::runtime_error("Read failed"); });
  // Created disabled, as TimersRunOnlyWhileEnabled also checks; single-shot is set before enabling
  // so it fires once.
  TTimer timer(&window_, "TimerEnumerate", 1, false);
  int ticks = 0;
  timer.SetOnTimer([&] {
    ++ticks;
    throw 42;
  });
  dialogs_.ExpectMessage(platform::mrOk);
  dialogs_.ExpectMessage(platform::mrOk);
  QTest::keyClick(edit_, Qt::Key_F7);
  timer.setSingleShot(true);
  timer.SetEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks == 1; }, test_wait::kEventWaitMs));
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(dialogs_.Boxes()[0].caption, QStringLiteral("Korvane V"));
  EXPECT_EQ(dialogs_.Boxes()[0].text, QStringLiteral("Read failed"));
  EXPECT_EQ(dialogs_.Boxes()[1].text, QString());
}

TEST_F(WindowPartsTest, MenuItemsAndButtonsFollowTheirAction) {
  int runs = 0;
  TAction close_map(&window_, "ActionCloseMap", "Close Map");
  TAction about(&window_, "ActionAbout", "About...", {QKeySequence(Qt::Key_F11)});
  close_map.SetOnExecute([&] { ++runs; });
  QMenu menu(&window_);
  TMenuItem item_close(&menu, "MenuCloseMapFile", &close_map, "Close Map File");
  TMenuItem item_about(&menu, "MenuAbout", &about);
  TBoundButton button(&window_, "ButtonCloseMap", &close_map);

  // An item given its own caption keeps it. Without one, an item shows the action's text and,
  // after a tab, its shortcut, and follows later text changes.
  EXPECT_EQ(item_close.text(), QStringLiteral("Close Map File"));
  EXPECT_EQ(item_about.text(), QStringLiteral("About...\tF11"));
  EXPECT_TRUE(item_about.shortcut().isEmpty());  // the key stays with the action alone
  EXPECT_EQ(button.text(), QStringLiteral("Close Map"));

  close_map.setText("Schliessen");
  close_map.setEnabled(false);
  about.setText("Info...");
  EXPECT_EQ(item_close.text(), QStringLiteral("Close Map File"));
  EXPECT_FALSE(item_close.isEnabled());
  EXPECT_EQ(item_about.text(), QStringLiteral("Info...\tF11"));
  EXPECT_EQ(button.text(), QStringLiteral("Schliessen"));
  EXPECT_FALSE(button.isEnabled());
  // The action is disabled, so neither the button nor the item runs it.
  button.click();
  item_close.trigger();
  EXPECT_EQ(runs, 0);

  close_map.setEnabled(true);
  // Hiding the action hides both the item and the button.
  close_map.setVisible(false);
  EXPECT_FALSE(item_close.isVisible());
  EXPECT_TRUE(button.isHidden());
  close_map.setVisible(true);
  EXPECT_FALSE(button.isHidden());
  QTest::mouseClick(&button, Qt::LeftButton);
  item_close.trigger();
  EXPECT_EQ(runs, 2);

  // An item with no action, run by its own handler; SetShortcutText only adds the text after a
  // tab.
  TMenuItem exit_item(&menu, "MenuExit", "&Exit");
  int exits = 0;
  exit_item.SetOnClick([&] { ++exits; });
  exit_item.SetShortcutText("Ctrl+U");
  EXPECT_EQ(exit_item.text(), QStringLiteral("&Exit\tCtrl+U"));
  exit_item.trigger();
  EXPECT_EQ(exits, 1);
}

TEST_F(WindowPartsTest, TimersRunOnlyWhileEnabled) {
  TTimer timer(&window_, "Timer1", 5, false);
  int ticks = 0;
  timer.SetOnTimer([&] { ++ticks; });
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, test_wait::kEventWaitMs));
  timer.SetEnabled(false);
  const int stopped_at = ticks;
  // A 5 ms timer still running would tick several times during 30 ms.
  QTest::qWait(30);
  EXPECT_EQ(ticks, stopped_at);
}

class StatusBarTest : public ::testing::Test {
 protected:
  QImage Render() {
    QImage image(bar_.size(), QImage::Format_RGB32);
    bar_.render(&image);
    return image;
  }
  // The leftmost and rightmost columns inside `rect` holding text-coloured pixels.
  static bool IsInk(QRgb pixel) { return qBlue(pixel) > 128 && qRed(pixel) < 128 && qGreen(pixel) < 128; }
  // Scans columns from left to right; a column counts as soon as one of its pixels is ink. Returns
  // (-1,-1) when there is none.
  static std::pair<int, int> InkSpan(const QImage& image, const QRect& rect) {
    int first = -1;
    int last = -1;
    for (int x = rect.left(); x <= rect.right(); ++x) {
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        if (IsInk(image.pixel(x, y))) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    }
    return {first, last};
  }

  TStatusBar bar_{nullptr};
};

TEST_F(StatusBarTest, SixPanelsWithTheirWidthsAndAlignment) {
  bar_.resize(997, TStatusBar::kHeight);
  // Panels 0-4 have fixed widths summing to 820, so panel 5 takes 997-820 = 177 pixels.
  const int widths[] = {120, 325, 120, 130, 125};
  int left = 0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(bar_.PanelRect(i), QRect(left, 0, widths[i], 20)) << i;
    left += widths[i];
  }
  EXPECT_EQ(bar_.PanelRect(5), QRect(left, 0, 997 - left, 20));
  EXPECT_EQ(bar_.height(), 20);
  for (int i : {0, 2, 3}) EXPECT_EQ(bar_.PanelAlignment(i), Qt::AlignCenter) << i;
  for (int i : {1, 4, 5}) EXPECT_EQ(bar_.PanelAlignment(i) & Qt::AlignHorizontal_Mask, Qt::AlignLeft) << i;
}

TEST_F(StatusBarTest, CentredAndLeftTextAndTheOwnerDrawnPanel) {
  bar_.resize(997, TStatusBar::kHeight);
  QPalette palette = bar_.palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  bar_.setPalette(palette);
  bar_.SetPanelText(0, "No Devices Connected");
  bar_.SetPanelText(1, "Map Sent Successfully");
  QRect drawn;
  int index = -1;
  bar_.SetOnDrawPanel([&](QPainter& painter, int i, const QRect& rect) {
    index = i;
    drawn = rect;
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width() / 2, rect.height()), QColor(0, 255, 0));
  });
  const QImage image = Render();

  // Panel 0 is centred: its left and right ink margins differ by at most 3 pixels.
  const auto [first0, last0] = InkSpan(image, bar_.PanelTextRect(0));
  ASSERT_GE(first0, 0);
  const int margin_left = first0 - bar_.PanelTextRect(0).left();
  const int margin_right = bar_.PanelTextRect(0).right() - last0;
  EXPECT_LE(std::abs(margin_left - margin_right), 3) << margin_left << " " << margin_right;

  // Panel 1 is left-aligned: its ink starts within 2 pixels and leaves more than 100 pixels free
  // on the right.
  const auto [first1, last1] = InkSpan(image, bar_.PanelTextRect(1));
  ASSERT_GE(first1, 0);
  EXPECT_LE(first1 - bar_.PanelTextRect(1).left(), 2);
  EXPECT_GT(bar_.PanelTextRect(1).right() - last1, 100);

  // The callback runs for the owner-drawn panel only, inside panel 4, and fills its left half
  // green; its right edge must stay unfilled.
  EXPECT_EQ(index, TStatusBar::kOwnerDrawnPanel);
  EXPECT_TRUE(bar_.PanelRect(4).contains(drawn));
  EXPECT_EQ(image.pixel(drawn.left() + 1, drawn.center().y()), qRgb(0, 255, 0));
  EXPECT_NE(image.pixel(drawn.right() - 1, drawn.center().y()), qRgb(0, 255, 0));
  // Nothing of panel 4 leaks into panel 5.
  EXPECT_NE(image.pixel(bar_.PanelRect(5).left() + 2, 10), qRgb(0, 255, 0));
}

TEST(FileInfoTest, VersionOfTheRunningProgramOnly) {
  // Only the running program reports a FileVersion: it equals the build's MERROW_TEST_FILE_VERSION
  // and has four dot-separated parts. Any other key, or any other file, existing or not, gives an
  // empty string.
  const QString version = TFileInfo::GetFileInfoString(QCoreApplication::applicationFilePath(), "FileVersion");
  EXPECT_EQ(version, QStringLiteral(MERROW_TEST_FILE_VERSION));
  EXPECT_EQ(version.split('.').size(), 4);
  EXPECT_EQ(TFileInfo::GetFileInfoString(QCoreApplication::applicationFilePath(), "ProductName"), QString());
  EXPECT_EQ(TFileInfo::GetFileInfoString("/bin/sh", "FileVersion"), QString());
  EXPECT_EQ(TFileInfo::GetFileInfoString("/nonexistent", "FileVersion"), QString());
}

}  // namespace
}  // namespace app
