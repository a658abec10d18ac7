/*
 * Tests the string grid's selection by header and body clicks, and its editing, which copies the
 * current cell's text into the rest of the selection at key release. It also tests PageUp and
 * PageDown stepping of numeric cells, cell colouring, and a trace that tints the cells of recent
 * x, y samples by age. The fixture builds a real, shown window and drives the grid with
 * synthesized mouse and key events, so typing depends on the window being active and the grid
 * holding focus. Header row 0 and column 0 hold numeric texts that the grid reads back when it
 * maps a sample value to a cell. Edits are observed through the OnSetEditText callback, which
 * appends to events_.
 */
#include "app/ov_string_grid.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <tuple>
#include <vector>

#include "platform/number_text.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

using controls::TGridRect;
using platform::TColor;

// Packed colour values that the brush, font and pixel checks below compare against.
constexpr TColor kYellow = TColor::FromValue(65535);
constexpr TColor kWhite = TColor::FromValue(16777215);
constexpr TColor kBlack = TColor::FromValue(0);

// One OnSetEditText call. The defaulted equality lets whole vectors of events be compared in a
// single EXPECT_EQ.
struct EditEvent {
  QObject* sender;
  int col;
  int row;
  QString text;
  friend bool operator==(const EditEvent&, const EditEvent&) = default;
};

// A shown, active window holding a 5 x 5 grid with one fixed row and column,
// axis texts 0, 10, 20, 30 on both axes, and an edit event recorder.
class OvStringGridTest : public ::testing::Test {
 protected:
  // Columns and rows 1 to 4 form the body. LookupCol and the trace read the header texts as axis
  // values.
  void SetUp() override {
    window_.resize(400, 200);
    grid_ = new TOvStringGrid(&window_);
    grid_->setObjectName(QStringLiteral("Grid"));
    grid_->SetOptions(controls::goVertLine | controls::goHorzLine | controls::goRangeSelect);
    grid_->SetColCount(5);
    grid_->SetRowCount(5);
    grid_->SetDefaultColWidth(45);
    grid_->SetDefaultRowHeight(18);
    grid_->setGeometry(0, 0, 300, 150);
    for (int i = 1; i < 5; ++i) {
      // Column i gets header (i - 1) * 10, so column 1 reads "0" and column 4 reads "30"; rows are
      // set the same way.
      grid_->SetCells(i, 0, QString::number((i - 1) * 10));
      grid_->SetCells(0, i, QString::number((i - 1) * 10));
    }
    grid_->OnSetEditText = [this](QObject* sender, int col, int row, const QString& text) {
      events_.push_back({sender, col, row, text});
    };
    window_.show();
    window_.activateWindow();
    grid_->setFocus();
    // Type sends keys to the focus widget, so a test whose window is not active cannot type into
    // the grid; the ASSERT ends it here instead.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_, test_wait::kEventWaitMs));
  }

  // Midpoint of the cell in viewport coordinates, with integer division rounding down; all mouse
  // events are aimed here.
  QPoint Center(int col, int row) const {
    const platform::TRect r = grid_->CellRect(col, row);
    return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  }
  void Click(int col, int row) { QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, Center(col, row)); }
  // The move is built by hand so that its buttons state carries LeftButton, which means the grid
  // sees the button held between press and release.
  void Drag(int from_col, int from_row, int to_col, int to_row) {
    QTest::mousePress(grid_->viewport(), Qt::LeftButton, {}, Center(from_col, from_row));
    QMouseEvent move(QEvent::MouseMove, Center(to_col, to_row), grid_->viewport()->mapToGlobal(Center(to_col, to_row)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid_->viewport(), &move);
    QTest::mouseRelease(grid_->viewport(), Qt::LeftButton, {}, Center(to_col, to_row));
  }
  // Key press and release go to whichever widget has the focus, as typing does.
  static void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
  }
  // Fills only the body, columns and rows 1 to 4, and leaves the header texts in place.
  void FillBody(const QString& text) {
    for (int c = 1; c < 5; ++c)
      for (int r = 1; r < 5; ++r) grid_->SetCells(c, r, text);
  }
  // The image is filled with magenta first, so any pixel the grid leaves unpainted differs from
  // every expected colour.
  QImage Paint() {
    QImage image(grid_->viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    grid_->PaintTo(&image);
    return image;
  }
  // Masks the alpha byte off the QRgb before comparing it with a TColor.
  static TColor Pixel(const QImage& image, int x, int y) { return TColor::FromRGB(image.pixel(x, y) & 0xFFFFFFu); }
  // Arguments go to GetCellColor in its row, column order. The brush is preset to a value that no
  // case expects, so a brush the call leaves unchanged fails the comparison.
  void Colours(int row, int col, controls::TGridDrawState state, controls::TBrush& brush, controls::TFont& font) {
    controls::TCellAlignment alignment = controls::caCenter;
    bool multi_line = false;
    brush.Color = TColor::FromValue(0x123456);
    grid_->GetCellColor(grid_, row, col, state, alignment, multi_line, brush, font);
  }

  // Declared first: a grid destroyed with its editor open still reports it.
  std::vector<EditEvent> events_;
  // The grid is a Qt child of window_ and is deleted with it, so grid_ is never freed directly.
  QWidget window_;
  TOvStringGrid* grid_ = nullptr;
};

TEST_F(OvStringGridTest, HeaderClicksSelectTheBodyAColumnOrARowAndBodyClicksKeepTheGridsOwn) {
  // The corner cell selects the whole body. A column header selects that column's body and leaves
  // the current cell at its bottom, (3, 4).
  Click(0, 0);
  EXPECT_EQ(grid_->Selection(), (TGridRect{1, 1, 4, 4}));
  Click(3, 0);
  EXPECT_EQ(grid_->Selection(), (TGridRect{3, 1, 3, 4}));
  EXPECT_EQ(grid_->Col(), 3);
  EXPECT_EQ(grid_->Row(), 4);
  Click(0, 2);
  EXPECT_EQ(grid_->Selection(), (TGridRect{1, 2, 4, 2}));
  Click(2, 3);
  EXPECT_EQ(grid_->Selection(), (TGridRect{2, 3, 2, 3}));
}

// Dragging from (3, 3) to (1, 2) yields the normalised rectangle {1, 2, 3, 3}, while the current
// cell stays where the drag started.
TEST_F(OvStringGridTest, TypingIntoADraggedBlockEditsItsBottomRightAndCopiesIntoTheRestAtKeyUp) {
  grid_->SetEditEnable(true);
  FillBody(QStringLiteral("1"));
  Drag(3, 3, 1, 2);
  EXPECT_EQ(grid_->Selection(), (TGridRect{1, 2, 3, 3}));
  EXPECT_EQ(grid_->Col(), 3);
  EXPECT_EQ(grid_->Row(), 3);

  // Each keystroke opens or feeds the editor, and its release copies the text into the other
  // selected cells. That gives two events per key, four in all.
  Type(Qt::Key_2);
  Type(Qt::Key_5);
  ASSERT_TRUE(grid_->EditorMode());
  for (int c = 1; c <= 3; ++c)
    for (int r = 2; r <= 3; ++r) EXPECT_EQ(grid_->Cells(c, r), QStringLiteral("25")) << c << "," << r;
  // Cells just outside the block keep their old text.
  EXPECT_EQ(grid_->Cells(4, 3), QStringLiteral("1"));
  EXPECT_EQ(grid_->Cells(1, 1), QStringLiteral("1"));
  // Every editor change and every copy raise an event for the current cell,
  // so the owner stores the copied cells at once.
  const std::vector<EditEvent> want{{grid_, 3, 3, "2"}, {grid_, 3, 3, "2"}, {grid_, 3, 3, "25"}, {grid_, 3, 3, "25"}};
  EXPECT_EQ(events_, want);
}

TEST_F(OvStringGridTest, KeyUpCopiesOnlyForTheListedKeys) {
  grid_->SetEditEnable(true);
  // Digits, keypad plus and minus, Backspace and Delete copy; the plain minus, the period on
  // either keyboard and keypad slash do not.
  const std::vector<std::tuple<Qt::Key, Qt::KeyboardModifiers, bool>> cases{
      {Qt::Key_7, Qt::NoModifier, true},          {Qt::Key_7, Qt::KeypadModifier, true},
      {Qt::Key_Plus, Qt::KeypadModifier, true},   {Qt::Key_Minus, Qt::KeypadModifier, true},
      {Qt::Key_Backspace, Qt::NoModifier, true},  {Qt::Key_Delete, Qt::NoModifier, true},
      {Qt::Key_Minus, Qt::NoModifier, false},     {Qt::Key_Period, Qt::NoModifier, false},
      {Qt::Key_Period, Qt::KeypadModifier, false}, {Qt::Key_Slash, Qt::KeypadModifier, false},
  };
  for (const auto& [key, modifiers, copies] : cases) {
    // Refilling on each pass keeps a copy made by an earlier case from passing a later one.
    FillBody(QStringLiteral("x"));
    grid_->SetSelection(TGridRect{1, 1, 2, 1});
    // Setting the selection makes (2, 1) the current cell, so its "9" is the text a release copies
    // into (1, 1).
    grid_->SetCells(2, 1, QStringLiteral("9"));
    // Only a release is sent, with no press, so the copy on key release is tested on its own.
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(grid_, &release);
    EXPECT_EQ(grid_->Cells(1, 1), copies ? QStringLiteral("9") : QStringLiteral("x")) << key << " " << modifiers;
  }
}

TEST_F(OvStringGridTest, ClicksNeverOpenTheEditorAndADisabledGridIgnoresTypingAndSteps) {
  grid_->SetEditEnable(true);
  Click(2, 2);
  // Neither a click nor a double click opens the editor, and goEditing stays off.
  QTest::mouseDClick(grid_->viewport(), Qt::LeftButton, {}, Center(2, 2));
  EXPECT_FALSE(grid_->EditorMode());
  EXPECT_FALSE(grid_->Options() & controls::goEditing);

  grid_->SetEditEnable(false);
  FillBody(QStringLiteral("3"));
  grid_->SetSelection(TGridRect{1, 1, 2, 2});
  Type(Qt::Key_5);
  Type(Qt::Key_PageUp);
  Type(Qt::Key_PageDown);
  EXPECT_FALSE(grid_->EditorMode());
  for (int c = 1; c < 5; ++c)
    for (int r = 1; r < 5; ++r) EXPECT_EQ(grid_->Cells(c, r), QStringLiteral("3"));
  // With editing disabled, a digit, PageUp and PageDown leave every cell unchanged and raise no
  // event.
  EXPECT_TRUE(events_.empty());
}

TEST_F(OvStringGridTest, WindowShortcutsWinOverTheOpenEditor) {
  // The action belongs to the window, so its Ctrl+Insert shortcut competes with the grid's editor
  // for the key.
  QAction send(&window_);
  send.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  window_.addAction(&send);
  int sent = 0;
  QObject::connect(&send, &QAction::triggered, [&] { ++sent; });
  grid_->SetEditEnable(true);
  Type(Qt::Key_4);
  ASSERT_TRUE(grid_->EditorMode());
  Type(Qt::Key_Insert, Qt::ControlModifier);
  EXPECT_EQ(sent, 1);
  Type(Qt::Key_2);  // unbound keys still reach the editor
  // The current cell starts at (1, 1), so the typed 4 and 2 end up there.
  EXPECT_EQ(grid_->Cells(1, 1), QStringLiteral("42"));
}

TEST_F(OvStringGridTest, PageUpAndPageDownStepEverySelectedCellInColumnOrder) {
  grid_->SetEditEnable(true);
  // The cells cover a decimal, a negative number, an empty text, a sign with spaces and a suffix,
  // and a non-number.
  grid_->SetCells(1, 1, QStringLiteral("13.2"));
  grid_->SetCells(1, 2, QStringLiteral("-1"));
  grid_->SetCells(1, 3, QString());
  grid_->SetCells(2, 1, QStringLiteral(" +7x"));
  grid_->SetCells(2, 2, QStringLiteral("abc"));
  grid_->SetCells(2, 3, QStringLiteral("-0.9"));
  grid_->SetSelection(TGridRect{1, 1, 2, 3});
  Type(Qt::Key_PageUp);
  // Traced from the results: the integer part is kept, truncated toward zero, and then stepped. So
  // 13.2 gives 14, -0.9 gives 0 + 1 = 1, and the empty text and "abc" count as 0. Events run down
  // column 1 first, then column 2.
  const std::vector<EditEvent> up{{grid_, 1, 1, "14"}, {grid_, 1, 2, "0"}, {grid_, 1, 3, "1"},
                                  {grid_, 2, 1, "8"},  {grid_, 2, 2, "1"}, {grid_, 2, 3, "1"}};
  EXPECT_EQ(events_, up);
  EXPECT_EQ(grid_->Cells(1, 1), QStringLiteral("14"));
  EXPECT_EQ(grid_->Cells(4, 4), QString());
  events_.clear();
  Type(Qt::Key_PageDown);
  Type(Qt::Key_PageDown);
  EXPECT_EQ(grid_->Cells(1, 1), QStringLiteral("12"));
  EXPECT_EQ(grid_->Cells(1, 2), QStringLiteral("-2"));
  // Two presses over six cells give twelve events.
  EXPECT_EQ(events_.size(), 12u);
  EXPECT_FALSE(grid_->Options() & controls::goEditing);
}

TEST_F(OvStringGridTest, PageUpWithTheEditorOpenCommitsTheTypedTextThenSteps) {
  grid_->SetEditEnable(true);
  grid_->SetSelection(TGridRect{2, 2, 2, 2});
  Type(Qt::Key_4);
  Type(Qt::Key_1);
  ASSERT_TRUE(grid_->EditorMode());
  // The editor holds "41". PageUp commits it and then steps it to 42, so the last event carries
  // the stepped value.
  Type(Qt::Key_PageUp);
  EXPECT_FALSE(grid_->EditorMode());
  EXPECT_EQ(grid_->Cells(2, 2), QStringLiteral("42"));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back(), (EditEvent{grid_, 2, 2, "42"}));
}

TEST_F(OvStringGridTest, CellColoursFollowTheSelectionAndItsCrossBand) {
  // Headers that are not highlighted take the fixed colour and the fixed text colour set here.
  grid_->SetFixedColor(TColor::FromValue(1776411));
  grid_->SetTextFixedColor(kWhite);
  grid_->SetSelection(TGridRect{2, 2, 2, 2});
  struct Case {
    const char* what;
    int row, col;
    controls::TGridDrawState state;
    TColor brush, font;
    bool bold;
  };
  // Body cells are bold whether selected, in the selection's row or column band, or elsewhere;
  // header cells are not bold. The header of the selected column gets its own brush and font.
  const Case cases[] = {
      {"selected", 2, 2, controls::gdSelected, TColor::FromValue(8421504), kYellow, true},
      {"same column", 4, 2, 0, TColor::FromValue(12632256), kBlack, true},
      {"same row", 2, 4, 0, TColor::FromValue(12632256), kBlack, true},
      {"elsewhere", 4, 4, 0, kWhite, kBlack, true},
      {"column header", 0, 2, controls::gdFixed, kBlack, TColor::FromValue(65280), false},
      {"other header", 0, 3, controls::gdFixed, TColor::FromValue(1776411), kWhite, false},
  };
  for (const Case& c : cases) {
    controls::TBrush brush;
    controls::TFont font;
    Colours(c.row, c.col, c.state, brush, font);
    EXPECT_EQ(brush.Color, c.brush) << c.what;
    EXPECT_EQ(font.Color(), c.font) << c.what;
    EXPECT_EQ((font.Style() & controls::fsBold) != 0, c.bold) << c.what;
  }
}

TEST_F(OvStringGridTest, TheTraceTintsItsCellsByAgeAndMarksTheNewest) {
  // 250 ms / 50 ms gives a ring of five samples.
  grid_->SetTraceUpdateRate(50);
  grid_->SetTraceDuration(250);
  ASSERT_EQ(grid_->NumTraceCells(), 5);
  grid_->SetCellTraceEnabled(true);
  grid_->SetSelection(TGridRect{4, 4, 4, 4});
  // Five samples in five cells: (1,1) (2,1) (3,1) (4,1) then (1,3).
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {10, 0}, {20, 0}, {30, 0}, {1, 21}})
    grid_->SetTraceValues(x, y);
  EXPECT_EQ(grid_->TraceCol(), 1);
  EXPECT_EQ(grid_->TraceRow(), 3);
  EXPECT_EQ(grid_->GetTraceColor(1, 3, kWhite), kYellow);
  // The oldest of five samples has weight 1/5, and (1 - 0.2) * 255 gives 204 in the tinted
  // channel.
  EXPECT_EQ(grid_->GetTraceColor(1, 1, kWhite), TColor(255, 255, 204));  // weight 1/5
  // Weight 4/5 in doubles: (1 - 0.8) * 255 is just below 51.
  EXPECT_EQ(grid_->GetTraceColor(4, 1, kWhite), TColor(255, 255, 50));
  // A cell no sample fell in keeps the base colour passed in.
  EXPECT_EQ(grid_->GetTraceColor(2, 2, kWhite), kWhite);

  // The trace cell in the selection's row band keeps the pure tint.
  grid_->SetSelection(TGridRect{3, 3, 3, 3});
  controls::TBrush brush;
  controls::TFont font;
  Colours(3, 1, 0, brush, font);
  // The row band would otherwise recolour (1, 3); the trace tint takes its place.
  EXPECT_EQ(brush.Color, kYellow);
  EXPECT_EQ(font.Color(), kBlack);
  Colours(3, 0, controls::gdFixed, brush, font);  // a header in the trace row
  EXPECT_EQ(font.Color(), kYellow);
  Colours(0, 1, controls::gdFixed, brush, font);  // and in the trace column
  EXPECT_EQ(font.Color(), kYellow);

  const QImage image = Paint();
  const platform::TRect r = grid_->CellRect(1, 3);
  const QPoint mid = Center(1, 3);
  // The newest cell is filled with the tint and outlined in black at its left and right edges.
  EXPECT_EQ(Pixel(image, mid.x(), mid.y()), kYellow);
  EXPECT_EQ(Pixel(image, r.Left, mid.y()), kBlack);       // the border
  EXPECT_EQ(Pixel(image, r.Right - 1, mid.y()), kBlack);

  // (20, 10) maps to (3, 2). Its slot held the first sample, at (1, 1), so that cell loses its
  // tint.
  grid_->SetTraceValues(20, 10);  // the sixth overwrites the oldest slot
  EXPECT_EQ(grid_->GetTraceColor(1, 1, kWhite), kWhite);
  EXPECT_EQ(grid_->GetTraceColor(3, 2, kWhite), kYellow);
}

TEST_F(OvStringGridTest, RingSizeFollowsDurationAndRate) {
  grid_->SetTraceUpdateRate(50);
  // The cases fit duration / rate truncated and capped at 400: 250 gives 5, and 20050 gives 401,
  // capped to 400. Zero is a special case giving one cell, while 1 ms and negative durations give
  // none.
  for (const auto& [duration, count] : std::vector<std::pair<int, int>>{
           {0, 1},     {250, 5},     {500, 10},    {750, 15},   {1000, 20}, {1500, 30}, {2000, 40},
           {4000, 80}, {20000, 400}, {20050, 400}, {INT_MAX, 400}, {-250, 0}, {1, 0}}) {
    grid_->SetTraceDuration(duration);
    EXPECT_EQ(grid_->NumTraceCells(), count) << duration;
  }
  // Neither a faster rate nor a direct size grows the ring past 20 s at 50 ms.
  grid_->SetTraceDuration(20000);
  grid_->SetTraceUpdateRate(1);
  EXPECT_EQ(grid_->NumTraceCells(), TOvStringGrid::kMaxTraceCells);
  grid_->SetNumTraceCells(1000000);
  EXPECT_EQ(grid_->NumTraceCells(), TOvStringGrid::kMaxTraceCells);
  // A zero rate gives an empty ring rather than a division by zero.
  grid_->SetTraceUpdateRate(0);
  EXPECT_EQ(grid_->NumTraceCells(), 0);
}

TEST_F(OvStringGridTest, AnEmptyRingTintsNoCellButLightsTheWholeHeaderRowAndColumn) {
  grid_->SetTraceUpdateRate(50);
  // 1 ms at 50 ms per sample gives a ring of size zero.
  grid_->SetTraceDuration(1);
  grid_->SetCellTraceEnabled(true);
  // Even with no slot to store it, the sample still sets the trace position, and with it the
  // header highlighting.
  grid_->SetTraceValues(10, 10);
  controls::TBrush brush;
  controls::TFont font;
  for (int i = 1; i < 5; ++i) {
    Colours(0, i, controls::gdFixed, brush, font);
    EXPECT_EQ(font.Color(), kYellow) << i;
    Colours(i, 0, controls::gdFixed, brush, font);
    EXPECT_EQ(font.Color(), kYellow) << i;
  }
  Colours(2, 2, 0, brush, font);
  EXPECT_EQ(brush.Color, kWhite);
  grid_->SetCellTraceEnabled(false);
  Colours(0, 2, controls::gdFixed, brush, font);
  // Disabling the trace removes the header highlighting.
  EXPECT_NE(font.Color(), kYellow);
}

TEST_F(OvStringGridTest, LookupPutsAMidpointIntoTheLowerColumn) {
  // Four columns leave body columns 1 to 3 with headers 0, 10 and 20, so the midpoints are 5 and
  // 15.
  grid_->SetColCount(4);
  for (const auto& [x, col] : std::vector<std::pair<double, int>>{
           {-100, 1}, {5, 1}, {5.0001, 2}, {15, 2}, {15.5, 3}, {1000, 3}}) {
    // Values below the first header or above the last are clamped to the end columns.
    EXPECT_EQ(grid_->LookupCol(x), col) << x;
  }
  grid_->SetColCount(2);
  // With a single body column, LookupCol returns -1.
  EXPECT_EQ(grid_->LookupCol(0), -1);

  grid_->SetColCount(4);
  grid_->SetCells(1, 0, QStringLiteral("0,5"));
  grid_->SetCells(2, 0, QStringLiteral("1,5"));
  grid_->SetCells(3, 0, QStringLiteral("2,5"));
  // The decimal separator is process-wide state, so the old one is saved and put back for the
  // tests that follow.
  const char separator = platform::DecimalSeparator();
  platform::SetDecimalSeparator(',');
  // With ',' as separator the headers read 0.5, 1.5 and 2.5. 1.1 lies above the 1.0 midpoint, so
  // it maps to column 2.
  EXPECT_EQ(grid_->LookupCol(1.1), 2);
  platform::SetDecimalSeparator(separator);
}

TEST_F(OvStringGridTest, ShrinkingTheRingBetweenSamplesNeverReadsBeyondIt) {
  grid_->SetTraceUpdateRate(50);
  // A 20-sample ring is filled with 15 samples before it is shrunk to five.
  grid_->SetTraceDuration(1000);
  grid_->SetCellTraceEnabled(true);
  for (int i = 0; i < 15; ++i) grid_->SetTraceValues(i * 2, i * 2);
  grid_->SetTraceDuration(250);
  ASSERT_EQ(grid_->NumTraceCells(), 5);
  // Painting and GetTraceColor run right after the shrink, before any new sample is stored.
  Paint();
  // After the shrink, the cell of the first sample is no longer tinted.
  EXPECT_EQ(grid_->GetTraceColor(1, 1, kWhite), kWhite);
  grid_->SetTraceValues(0, 0);
  EXPECT_EQ(grid_->GetTraceColor(1, 1, kWhite), kYellow);
  Paint();
}

}  // namespace
}  // namespace app
