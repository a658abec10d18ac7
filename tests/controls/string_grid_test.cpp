/*
 * Exercises TStringGrid as a shown, focused Qt widget. It covers cell storage across count
 * changes, the pixel-to-cell mapping while scrolled, fixed rows and columns, mouse and keyboard
 * selection, the in-place editor and painting. The fixture builds a 10 x 20 grid of 40 x 20 pixel
 * cells in a 300 x 200 widget. It records every OnSetEditText call in edits, so tests can check
 * how often and with what text the editor reports. Mouse input goes as synthetic events to the
 * viewport; keys go through QTest to the grid, or to its editor once one exists. A last test, with
 * its own window, checks that moving focus to another widget closes the editor.
 */
#include "controls/string_grid.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using controls::TGridRect;
using controls::TStringGrid;

// One OnSetEditText report. The defaulted equality lets a whole vector of reports be compared with
// a single EXPECT_EQ.
struct Edit {
  int col;
  int row;
  QString text;
  friend bool operator==(const Edit&, const Edit&) = default;
};

class StringGridTest : public ::testing::Test {
 protected:
  // Showing the grid, activating its window and giving it focus lets key presses and focus changes
  // reach it as they would for a user. The handler is installed last, so none of the setup calls
  // above can add to edits.
  void SetUp() override {
    grid.setObjectName(QStringLiteral("Grid"));
    grid.SetColCount(10);
    grid.SetRowCount(20);
    grid.SetDefaultColWidth(40);
    grid.SetDefaultRowHeight(20);
    grid.resize(300, 200);
    grid.show();
    QApplication::setActiveWindow(&grid);
    grid.setFocus();
    grid.OnSetEditText = [this](QObject*, int c, int r, const QString& t) { edits.push_back({c, r, t}); };
  }

  // Takes the midpoint of the cell's rectangle, e.g. Left 40 and Right 80 give x 60. The point is
  // in viewport coordinates, which is what Send expects.
  QPoint Centre(int col, int row) const {
    const auto r = grid.CellRect(col, row);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }

  // LeftButton is always the button that changed; buttons is what is held after the event, so a
  // release passes NoButton. sendEvent delivers synchronously, so the grid's state can be checked
  // on the next line.
  void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent event(type, at, grid.viewport()->mapToGlobal(at), Qt::LeftButton, buttons, mods);
    QApplication::sendEvent(grid.viewport(), &event);
  }

  // Keys meant for the open editor must be sent to the editor widget; while no editor exists they
  // go to the grid itself.
  QWidget* Target() { return grid.InplaceEditor() != nullptr ? static_cast<QWidget*>(grid.InplaceEditor()) : &grid; }

  TStringGrid grid;
  std::vector<Edit> edits;
};

// Shrinking to 5 x 6 drops every cell outside that size, so growing back does not restore (9, 19),
// while (3, 4) lies inside and survives. Writes at column -1 or 10 fall outside the 10 columns and
// are ignored.
TEST_F(StringGridTest, CellsSurviveCountChangesAndOutOfRangeAccessIsHarmless) {
  grid.SetCells(3, 4, QStringLiteral("12.5"));
  grid.SetCells(9, 19, QStringLiteral("last"));
  grid.SetColCount(5);
  grid.SetRowCount(6);
  EXPECT_EQ(grid.Cells(3, 4), QStringLiteral("12.5"));
  grid.SetColCount(10);
  grid.SetRowCount(20);
  EXPECT_EQ(grid.Cells(3, 4), QStringLiteral("12.5"));
  EXPECT_EQ(grid.Cells(9, 19), QString());  // cut off with the column, not revived
  grid.SetCells(-1, 2, QStringLiteral("x"));
  grid.SetCells(10, 2, QStringLiteral("x"));
  EXPECT_EQ(grid.Cells(10, 2), QString());
  // SetCols writes the list down the column from row 0. Rows 0 and 1 of column 2 get "a" and "b",
  // and row 2 stays empty.
  grid.SetCols(2, {QStringLiteral("a"), QStringLiteral("b")});
  EXPECT_EQ(grid.Cols(2).mid(0, 3), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString()}));
  EXPECT_EQ(grid.Rows(0).size(), 10);
}

// Each cell is probed at its top-left pixel and at (Right - 1, Bottom - 1), so Right and Bottom
// are one past the cell. The first pass runs unscrolled and the second with TopRow 6 and LeftCol
// 4. c and rr start at -2, so a MouseToCell call that writes nothing fails the check.
TEST_F(StringGridTest, MouseToCellAndCellRectAgreeBeforeAndAfterScrolling) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int row : {0, grid.TopRow(), grid.TopRow() + 2}) {
      for (int col : {0, grid.LeftCol(), grid.LeftCol() + 3}) {
        const auto r = grid.CellRect(col, row);
        ASSERT_GT(r.Width(), 0);
        for (QPoint p : {QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)}) {
          int c = -2;
          int rr = -2;
          grid.MouseToCell(p.x(), p.y(), c, rr);
          EXPECT_EQ(std::tie(c, rr), std::tie(col, row)) << p.x() << "," << p.y();
        }
      }
    }
    grid.SetTopRow(6);
    grid.SetLeftCol(4);
  }
  int c = 0;
  int r = 0;
  grid.MouseToCell(-5, 10, c, r);
  // A point left of the viewport maps to column -1.
  EXPECT_EQ(c, -1);
}

TEST_F(StringGridTest, FixedCellsStayInPlaceWhileTheBodyScrolls) {
  const auto fixed_row = grid.CellRect(3, 0);
  const auto fixed_col = grid.CellRect(0, 3);
  const auto body = grid.CellRect(3, 3);
  // The scroll bar values are TopRow and LeftCol one for one, as the next two checks show.
  grid.verticalScrollBar()->setValue(3);
  grid.horizontalScrollBar()->setValue(2);
  EXPECT_EQ(grid.TopRow(), 3);
  EXPECT_EQ(grid.LeftCol(), 2);
  // Fixed column 0 and column 2 share row 3's top, so row 3 is now the first body row drawn under
  // the fixed row.
  EXPECT_EQ(grid.CellRect(0, 3).Top, grid.CellRect(2, 3).Top);
  // With LeftCol 2, body drawing starts at column 2, so column 1 sits between the fixed column and
  // the body and gets no width.
  EXPECT_EQ(grid.CellRect(1, 3).Width(), 0);  // left of the first body column
  EXPECT_EQ(grid.CellRect(3, 0).Top, fixed_row.Top);
  EXPECT_EQ(grid.CellRect(0, 5).Left, fixed_col.Left);
  EXPECT_EQ(grid.CellRect(3, 2).Width(), 0);  // scrolled away
  // (3, 3) was the second body column and third body row; (4, 5) is now.
  EXPECT_EQ(grid.CellRect(4, 5), body);
  // The first body column starts at the fixed column's Right + 1. Since Right is already one past
  // the cell, this leaves one pixel between them for the grid line.
  EXPECT_EQ(grid.CellRect(2, 3).Left, fixed_col.Right + 1);
}

// A change of the fixed rows or columns starts the view and the current
// cell again at the first body cell, as the class library does: a grid
// without a fixed row shows and selects its row 0.
TEST_F(StringGridTest, ChangingTheFixedCellsStartsAgainAtTheFirstBodyCell) {
  grid.SetSelection({3, 4, 3, 4});
  grid.verticalScrollBar()->setValue(3);
  grid.horizontalScrollBar()->setValue(2);
  grid.SetFixedRows(0);
  grid.SetFixedCols(0);
  // With no fixed cells, the view and the current cell fall back to (0, 0) even though the
  // selection was at (3, 4).
  EXPECT_EQ(std::tuple(grid.LeftCol(), grid.TopRow(), grid.Col(), grid.Row()), std::tuple(0, 0, 0, 0));
  EXPECT_EQ(grid.Selection(), (TGridRect{0, 0, 0, 0}));
  EXPECT_EQ(grid.CellRect(0, 0).Top, 0);
  grid.SetFixedRows(2);
  // Two fixed rows move TopRow and Row to 2, while the columns stay at 0 because FixedCols is
  // still 0.
  EXPECT_EQ(std::tuple(grid.LeftCol(), grid.TopRow(), grid.Col(), grid.Row()), std::tuple(0, 2, 0, 2));
}

// Dragging from (4, 5) up to (2, 2) gives the normalised rectangle Left 2, Top 2, Right 4, Bottom
// 5, and the current cell follows the mouse to (2, 2).
TEST_F(StringGridTest, DragSelectsARectangleAndFixedCellsIgnoreThePress) {
  Send(QEvent::MouseButtonPress, Centre(4, 5), Qt::LeftButton);
  Send(QEvent::MouseMove, Centre(2, 2), Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, Centre(2, 2), Qt::NoButton);
  EXPECT_EQ(grid.Selection(), (TGridRect{2, 2, 4, 5}));
  EXPECT_EQ(std::make_tuple(grid.Col(), grid.Row()), std::make_tuple(2, 2));

  // A press on fixed column 0 leaves the earlier selection untouched.
  Send(QEvent::MouseButtonPress, Centre(0, 3), Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, Centre(0, 3), Qt::NoButton);
  EXPECT_EQ(grid.Selection(), (TGridRect{2, 2, 4, 5}));

  Send(QEvent::MouseButtonPress, Centre(3, 3), Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, Centre(3, 3), Qt::NoButton);
  // A shift press with no release is enough to extend from the last plain click at (3, 3) to (5,
  // 4).
  Send(QEvent::MouseButtonPress, Centre(5, 4), Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(grid.Selection(), (TGridRect{3, 3, 5, 4}));
}

// After SetSelection the current cell is the bottom-right (4, 6). Shift+Right still keeps Left 2
// and Top 3 and moves Right from 4 to 5, so extension grows from the top-left corner.
TEST_F(StringGridTest, SettingSelectionMakesBottomRightCurrentAndKeysExtendFromTheAnchor) {
  grid.SetSelection(TGridRect{2, 3, 4, 6});
  EXPECT_EQ(std::make_tuple(grid.Col(), grid.Row()), std::make_tuple(4, 6));
  QTest::keyClick(&grid, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(grid.Selection(), (TGridRect{2, 3, 5, 6}));
  // A plain Up from (5, 6) moves to (5, 5) and collapses the selection onto that one cell.
  QTest::keyClick(&grid, Qt::Key_Up);
  EXPECT_EQ(grid.Selection(), (TGridRect{5, 5, 5, 5}));
  QTest::keyClick(&grid, Qt::Key_End);
  EXPECT_EQ(grid.Col(), 9);
  EXPECT_GT(grid.CellRect(9, 5).Width(), 0);  // scrolled into view
  // With 20 rows, three PageDowns from row 5 reach the last row 19, and the cell is scrolled into
  // view.
  QTest::keyClick(&grid, Qt::Key_PageDown);
  QTest::keyClick(&grid, Qt::Key_PageDown);
  QTest::keyClick(&grid, Qt::Key_PageDown);
  EXPECT_EQ(grid.Row(), 19);
  EXPECT_GT(grid.CellRect(9, 19).Width(), 0);
  QTest::keyClick(&grid, Qt::Key_Home);
  // Home lands on column 1, the first column after the fixed column 0.
  EXPECT_EQ(grid.Col(), 1);  // stays in the body

  // Without goRangeSelect, Shift+Down moves the cell but keeps the selection to a single row.
  grid.SetOptions(grid.Options() & ~controls::goRangeSelect);
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(grid.Selection().Top, grid.Selection().Bottom);
}

// Without goEditing, the first "5" opens nothing. Once goEditing is on, a typed digit opens the
// editor with that digit replacing the old "7", reported once. The following "0" then reports
// "50".
TEST_F(StringGridTest, TypedDigitOpensTheEditorAndEveryChangeIsReportedOnce) {
  grid.SetCells(2, 2, QStringLiteral("7"));
  grid.SetSelection(TGridRect{2, 2, 2, 2});
  QTest::keyClick(&grid, Qt::Key_5);  // no editing yet
  EXPECT_FALSE(grid.EditorMode());
  grid.SetOptions(grid.Options() | controls::goEditing);
  QTest::keyClick(&grid, Qt::Key_5);
  ASSERT_TRUE(grid.EditorMode());
  QTest::keyClick(Target(), Qt::Key_0);
  EXPECT_EQ(edits, (std::vector<Edit>{{2, 2, QStringLiteral("5")}, {2, 2, QStringLiteral("50")}}));
  EXPECT_EQ(grid.Cells(2, 2), QStringLiteral("50"));

  edits.clear();
  // Closing the editor through SetEditorMode(false) reports the final text once more.
  grid.SetEditorMode(false);
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(edits, (std::vector<Edit>{{2, 2, QStringLiteral("50")}}));
}

// F2 opens the editor on the existing text without a report. After "9" and Escape, the cell holds
// "14.0" again, and the last report carries that restored text.
TEST_F(StringGridTest, EscapePutsBackTheOldTextAndTellsTheListener) {
  grid.SetOptions(grid.Options() | controls::goEditing);
  grid.SetCells(3, 3, QStringLiteral("14.0"));
  grid.SetSelection(TGridRect{3, 3, 3, 3});
  QTest::keyClick(&grid, Qt::Key_F2);
  ASSERT_TRUE(grid.EditorMode());
  EXPECT_TRUE(edits.empty());  // opening alone changes nothing
  QTest::keyClick(Target(), Qt::Key_9);
  QTest::keyClick(Target(), Qt::Key_Escape);
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(grid.Cells(3, 3), QStringLiteral("14.0"));
  ASSERT_FALSE(edits.empty());
  EXPECT_EQ(edits.back(), (Edit{3, 3, QStringLiteral("14.0")}));
}

TEST_F(StringGridTest, EditorClosesOnMoveAndOnEnterStoringItsText) {
  grid.SetOptions(grid.Options() | controls::goEditing);
  grid.SetSelection(TGridRect{1, 1, 1, 1});
  QTest::keyClick(&grid, Qt::Key_3);
  // An arrow key in the editor closes it, stores "3" in (1, 1) and moves down to row 2.
  QTest::keyClick(Target(), Qt::Key_Down);
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(grid.Row(), 2);
  EXPECT_EQ(grid.Cells(1, 1), QStringLiteral("3"));
  // Return on the grid opens the editor on the current cell (1, 2); Return inside the editor
  // closes it and stores "4".
  QTest::keyClick(&grid, Qt::Key_Return);
  ASSERT_TRUE(grid.EditorMode());
  QTest::keyClick(Target(), Qt::Key_4);
  QTest::keyClick(Target(), Qt::Key_Return);
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(grid.Cells(1, 2), QStringLiteral("4"));
  EXPECT_EQ(edits.back(), (Edit{1, 2, QStringLiteral("4")}));
}

// Clearing goEditing does not close an editor that is already open, and its keys still append: "1"
// then "2" gives "12". Only a later SetEditorMode(true) is refused.
TEST_F(StringGridTest, OpenEditorKeepsTakingKeysAfterEditingIsSwitchedOff) {
  grid.SetOptions(grid.Options() | controls::goEditing);
  grid.SetSelection(TGridRect{2, 1, 2, 1});
  QTest::keyClick(&grid, Qt::Key_1);
  grid.SetOptions(grid.Options() & ~controls::goEditing);
  ASSERT_TRUE(grid.EditorMode());
  QTest::keyClick(Target(), Qt::Key_2);
  EXPECT_EQ(grid.Cells(2, 1), QStringLiteral("12"));
  grid.SetEditorMode(false);
  grid.SetEditorMode(true);  // editing is off: does not open again
  EXPECT_FALSE(grid.EditorMode());
}

// OnDrawCell records each cell's draw state and the brush colour the canvas holds when it is
// called. Fixed cells get gdFixed and the fixed colour. Selected cells get gdSelected and
// clHighlight, and (3, 3), the bottom-right and so current cell, adds gdFocused. Unselected body
// cells get the grid colour.
TEST_F(StringGridTest, PaintingSetsBrushPerStateAndDrawsFixedBodyAndSelection) {
  grid.SetFixedColor(platform::clGray);
  grid.SetColor(platform::clWhite);
  grid.SetSelection(TGridRect{2, 2, 3, 3});
  std::vector<std::tuple<int, int, controls::TGridDrawState, platform::TColor>> seen;
  grid.OnDrawCell = [&](QObject*, int c, int r, const platform::TRect&, controls::TGridDrawState s) {
    seen.emplace_back(c, r, s, grid.Canvas()->Brush().Color);
  };
  QImage image(grid.viewport()->size(), QImage::Format_RGB32);
  grid.PaintTo(&image);
  // Returns a copy of the first record for the cell. When the cell was never drawn, it records a
  // failure and returns the first entry, so the remaining checks still run.
  auto find = [&](int c, int r) {
    for (const auto& e : seen) {
      if (std::get<0>(e) == c && std::get<1>(e) == r) return e;
    }
    ADD_FAILURE() << "cell not drawn " << c << "," << r;
    return seen.front();
  };
  EXPECT_EQ(std::get<2>(find(0, 1)), controls::gdFixed);
  EXPECT_EQ(std::get<3>(find(0, 1)), platform::clGray);
  EXPECT_TRUE(std::get<2>(find(2, 3)) & controls::gdSelected);
  EXPECT_EQ(std::get<3>(find(2, 3)), platform::clHighlight);
  EXPECT_EQ(std::get<2>(find(3, 3)), controls::gdSelected | controls::gdFocused);
  EXPECT_EQ(std::get<3>(find(4, 4)), platform::clWhite);
  const auto fixed = grid.CellRect(0, 1);
  const auto body = grid.CellRect(4, 4);
  // Pixels just inside each cell show the brush colours seen above. The column at Right, one past
  // the cell, holds the body grid line.
  EXPECT_EQ(image.pixelColor(fixed.Left + 1, fixed.Bottom - 2), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(image.pixelColor(body.Left + 1, body.Bottom - 2), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(body.Right, body.Top + 3), QColor(0xC0, 0xC0, 0xC0));  // body grid line
}

}  // namespace

namespace {

// The QWidget parent owns the grid and the line edit. Typing "7" opens the editor on (1, 1), the
// first body cell. Moving focus to the line edit closes the editor and stores the text, which adds
// the second report.
TEST(StringGridFocusTest, EditorClosesAndStoresWhenFocusLeavesTheGrid) {
  QWidget window;
  auto* grid = new controls::TStringGrid(&window);
  auto* other = new QLineEdit(&window);
  grid->setGeometry(0, 0, 300, 150);
  other->setGeometry(0, 160, 100, 20);
  window.show();
  QApplication::setActiveWindow(&window);
  grid->setFocus();
  grid->SetOptions(grid->Options() | controls::goEditing);
  int reports = 0;
  grid->OnSetEditText = [&](QObject*, int, int, const QString&) { ++reports; };
  QTest::keyClick(grid, Qt::Key_7);
  ASSERT_TRUE(grid->EditorMode());
  other->setFocus();
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(1, 1), QStringLiteral("7"));
  EXPECT_EQ(reports, 2);  // the typed character, then the close
}

}  // namespace
