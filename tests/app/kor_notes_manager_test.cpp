/*
 * Tests a notes manager that places a title bar and one or two memo boxes with captions inside a
 * parent window. The fixture sets the position, size and visibility before each test, and the
 * expected rectangles follow from those numbers. The tests check how the map count is clamped,
 * that setters given unchanged values skip the layout, that notes are kept as exact bytes until a
 * box is edited, and that a box accepts at most 255 bytes.
 */
#include "app/kor_notes_manager.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app_test_environment.h"
#include "controls/xi_panel.h"

namespace app {
namespace {

// Each test gets a new 800x600 window and a shown manager at left 10, top 100, width 101, height
// 80.
class NotesManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(800, 600);
    notes_.SetShown(true);
    notes_.SetTop(100);
    notes_.SetLeft(10);
    notes_.SetWidth(101);
    notes_.SetHeight(80);
    window_.show();
  }

  QWidget window_;
  TKorNotesManager notes_{&window_};
};

TEST_F(NotesManagerTest, OneOrTwoBoxesLaidOutByTheArithmetic) {
  const struct {
    int count;
    int shown;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {3, 2}, {1, 1}};
  for (const auto& c : cases) {
    notes_.SetMapCount(c.count);
    EXPECT_EQ(notes_.MapCount(), c.shown) << c.count;
    EXPECT_TRUE(notes_.Memo(0)->isVisible());
    EXPECT_EQ(notes_.Memo(1)->isVisible(), c.shown == 2) << c.count;
    EXPECT_EQ(notes_.Caption(1)->isVisible(), c.shown == 2) << c.count;
  }
  // The title bar takes the manager's origin and width and is 20 high. The memo starts 25 below
  // the top and is 60 high.
  EXPECT_EQ(notes_.TitleBar()->geometry(), QRect(10, 100, 101, 20));
  EXPECT_EQ(notes_.Memo(0)->geometry(), QRect(10, 125, 101, 60));
  EXPECT_EQ(notes_.Caption(0)->x(), 0);
  EXPECT_EQ(notes_.Caption(0)->width(), 101);

  notes_.SetMapCount(2);
  // With two boxes the 101 pixels split as 45, a 5 pixel gap, then 51, ending at 10 + 101 = 111.
  // The captions sit in the title bar, so their x is relative to it.
  EXPECT_EQ(notes_.Memo(0)->geometry(), QRect(10, 125, 45, 60));
  EXPECT_EQ(notes_.Memo(1)->geometry(), QRect(60, 125, 51, 60));
  EXPECT_EQ(notes_.Caption(0)->geometry().left(), 0);
  EXPECT_EQ(notes_.Caption(0)->width(), 50);
  EXPECT_EQ(notes_.Caption(1)->geometry().left(), 50);
  EXPECT_EQ(notes_.Caption(1)->width(), 50);
  EXPECT_EQ(notes_.Caption(0)->text(), QStringLiteral("Map 1 Notes"));
  EXPECT_EQ(notes_.Caption(1)->text(), QStringLiteral("Map 2 Notes"));

  // The same values again lay nothing out.
  const int layouts = notes_.LayoutCount();
  // Each value equals the current one, and SetMapCount(5) clamps to the current 2, so the layout
  // counter must not move.
  notes_.SetTop(100);
  notes_.SetLeft(10);
  notes_.SetWidth(101);
  notes_.SetHeight(80);
  notes_.SetShown(true);
  notes_.SetMapCount(2);
  notes_.SetMapCount(5);
  EXPECT_EQ(notes_.LayoutCount(), layouts);
  // A single changed value runs exactly one layout.
  notes_.SetHeight(81);
  EXPECT_EQ(notes_.LayoutCount(), layouts + 1);

  notes_.SetShown(false);
  EXPECT_FALSE(notes_.TitleBar()->isVisible());
  EXPECT_FALSE(notes_.Memo(0)->isVisible());
  EXPECT_FALSE(notes_.Memo(1)->isVisible());
}

TEST_F(NotesManagerTest, NotesAreBytesKeptExactlyUntilEdited) {
  notes_.SetMapCount(2);
  notes_.SetNote(0, "Street\nbare feed");
  // 0xC4 is a Latin-1 byte, and the CR LF pair is kept byte for byte.
  notes_.SetNote(1, "\xC4 and\r\nline");
  // Indices outside the two boxes are ignored on set and read back as empty.
  notes_.SetNote(-1, "ignored");
  notes_.SetNote(2, "ignored");
  EXPECT_EQ(notes_.GetNote(0), "Street\nbare feed");
  EXPECT_EQ(notes_.GetNote(1), "\xC4 and\r\nline");
  EXPECT_EQ(notes_.GetNote(2), "");
  EXPECT_EQ(notes_.GetNote(-1), "");
  // The box shows the bytes decoded as Latin-1, with CR LF as a single break.
  EXPECT_EQ(notes_.Memo(1)->toPlainText(), QStringLiteral("\u00C4 and\nline"));

  // Edited: CR LF breaks, "?" for what Latin-1 lacks.
  TNotesMemo* memo = notes_.Memo(1);
  memo->setFocus();
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Return);
  memo->insertPlainText(QStringLiteral("\u20AC!"));
  // After an edit the note is rebuilt from the box's text, so every break becomes CR LF and the
  // euro sign, which has no Latin-1 byte, becomes "?".
  EXPECT_EQ(notes_.GetNote(1), "\xC4 and\r\nline\r\n?!");

  notes_.ClearNotes();
  EXPECT_EQ(notes_.GetNote(0), "");
  EXPECT_EQ(notes_.GetNote(1), "");
}

TEST_F(NotesManagerTest, ABoxHoldsAtMost255Bytes) {
  TNotesMemo* memo = notes_.Memo(0);
  memo->setFocus();
  QGuiApplication::clipboard()->setText(QString(300, QLatin1Char('a')));
  memo->paste();
  // The pasted 300 characters are cut to 255, and further typing is refused once the limit is
  // reached.
  EXPECT_EQ(notes_.GetNote(0), std::string(255, 'a'));
  QTest::keyClicks(memo, QStringLiteral("bc"));
  EXPECT_EQ(notes_.GetNote(0), std::string(255, 'a'));

  // A line break counts two bytes: it does not fit after 254.
  notes_.SetNote(0, std::string(254, 'x'));
  memo->moveCursor(QTextCursor::End);
  // 254 bytes plus a two-byte break would make 256, so Return is refused while the single "y"
  // still fits as byte 255.
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, QStringLiteral("y"));
  std::string kept(254, 'x');
  kept.push_back('y');
  EXPECT_EQ(notes_.GetNote(0), kept);
  QGuiApplication::clipboard()->setText(QStringLiteral("zzz"));
  // At 255 bytes even a short paste is refused.
  memo->paste();
  EXPECT_EQ(notes_.GetNote(0), kept);
}

}  // namespace
}  // namespace app
