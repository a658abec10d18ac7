/*
 * Tests TUloStringGrid, a string grid whose OnGetCellColor handler can set each cell's alignment,
 * wrapping, brush and font, and which keeps row titles in column 0 and column titles in row 0.
 * Painting is checked pixel by pixel: Ink finds the box of pixels in a cell that differ from its
 * background. CountingGrid counts InvalidateGrid calls, so tests can check that setters repaint
 * only on a real change. The free functions CellTextFormat and CellTextFlags are checked against
 * every alignment.
 */
#include "controls/ulo_s_grid.h"

#include <QImage>

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using namespace controls;
using platform::TRect;

// Counts the repaint requests of the grid.
class CountingGrid : public TUloStringGrid {
 public:
  // Read and reset directly by the tests around the calls they measure.
  int invalidations = 0;

 protected:
  // Counts the call, then still repaints through the base class, so drawing behaves as in a plain
  // grid.
  void InvalidateGrid() override {
    ++invalidations;
    TUloStringGrid::InvalidateGrid();
  }
};

// The bounding box of pixels in r that differ from the background.
QRect Ink(const QImage& image, const TRect& r, QColor background) {
  // A default QRect is null, and uniting it with a pixel gives that pixel, so the box grows from
  // the first ink pixel found. It stays empty when the cell holds only background. The loops treat
  // Right and Bottom as one past the cell.
  QRect box;
  for (int y = r.Top; y < r.Bottom; ++y) {
    for (int x = r.Left; x < r.Right; ++x) {
      if (image.pixelColor(x, y) != background) box = box.united(QRect(x, y, 1, 1));
    }
  }
  return box;
}

class UloStringGridTest : public ::testing::Test {
 protected:
  // Four 120 x 60 cells per row and column. The grid is never shown; Paint renders through PaintTo
  // into an image of the viewport's size.
  void SetUp() override {
    grid.SetColCount(4);
    grid.SetRowCount(4);
    grid.SetDefaultColWidth(120);
    grid.SetDefaultRowHeight(60);
    grid.SetColor(platform::clWhite);
    grid.resize(500, 260);
  }

  QImage Paint() {
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    grid.PaintTo(&image);
    return image;
  }

  CountingGrid grid;
};

// Each horizontal step adds 0, 1 or 2 and each vertical step adds 0, 4 or 8 to a base value, and
// multi-line selects the other base. The value 9, outside the enumeration, is formatted like
// top-left. CellTextFlags turns single-line into TextSingleLine and multi-line into TextWordWrap.
TEST(CellTextFormatTest, AllAlignmentsWithAndWithoutMultiLine) {
  const std::vector<std::tuple<int, unsigned, int>> cases = {
      {caTopLeft, 0, Qt::AlignTop | Qt::AlignLeft},
      {caTopCenter, 1, Qt::AlignTop | Qt::AlignHCenter},
      {caTopRight, 2, Qt::AlignTop | Qt::AlignRight},
      {caMiddleLeft, 4, Qt::AlignVCenter | Qt::AlignLeft},
      {caCenter, 5, Qt::AlignVCenter | Qt::AlignHCenter},
      {caMiddleRight, 6, Qt::AlignVCenter | Qt::AlignRight},
      {caBottomLeft, 8, Qt::AlignBottom | Qt::AlignLeft},
      {caBottomCenter, 9, Qt::AlignBottom | Qt::AlignHCenter},
      {caBottomRight, 10, Qt::AlignBottom | Qt::AlignRight},
      {9, 0, Qt::AlignTop | Qt::AlignLeft},  // outside the enumeration
  };
  for (const auto& [alignment, added, qt] : cases) {
    EXPECT_EQ(CellTextFormat(alignment, false), 0x820u + added) << alignment;
    EXPECT_EQ(CellTextFormat(alignment, true), 0x810u + added) << alignment;
    EXPECT_EQ(CellTextFlags(CellTextFormat(alignment, false)), qt | Qt::TextSingleLine) << alignment;
    EXPECT_EQ(CellTextFlags(CellTextFormat(alignment, true)), qt | Qt::TextWordWrap) << alignment;
  }
}

TEST_F(UloStringGridTest, DefaultsDrawSingleLineTopLeftTwoPixelsInside) {
  EXPECT_EQ(grid.DefaultCellsAlignment(), caTopLeft);
  EXPECT_FALSE(grid.DefaultMultiLineCells());
  EXPECT_TRUE(grid.RowTitles().isEmpty());
  EXPECT_TRUE(grid.ColTitles().isEmpty());
  // The text is wider than the 120-pixel cell, so its ink must run up to the clipping edge.
  grid.SetCells(2, 2, QStringLiteral("88 88 88 88 88 88 88 88 88 88"));
  const QImage image = Paint();
  const TRect cell = grid.CellRect(2, 2);  // not the selected current cell
  const QRect ink = Ink(image, cell, Qt::white);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GE(ink.left(), cell.Left + 2);
  EXPECT_LE(ink.left(), cell.Left + 4);
  EXPECT_GE(ink.top(), cell.Top + 2);
  EXPECT_LE(ink.bottom(), cell.Top + 20);     // one line only
  // Right is one past the cell, so ink ending at Right - 3 leaves the two last columns blank.
  EXPECT_EQ(ink.right(), cell.Right - 3);     // clipped 2 pixels inside
}

TEST_F(UloStringGridTest, HandlerColoursTheCellAndMultiLineNeedsATopAlignment) {
  std::vector<std::tuple<int, int>> asked;
  grid.SetCells(1, 1, QStringLiteral("88 88 88 88 88 88 88 88 88 88"));
  grid.SetCells(2, 1, QStringLiteral("88 88 88 88 88 88 88 88 88 88"));
  // The handler receives (row, col), the reverse of the (col, row) order of SetCells and CellRect.
  // It turns on multi-line for every cell and centres only column 1.
  grid.OnGetCellColor = [&](QObject* sender, int row, int col, TGridDrawState, TCellAlignment& alignment,
                            bool& multi_line, TBrush& brush, TFont& font) {
    EXPECT_EQ(sender, &grid);
    asked.emplace_back(row, col);
    EXPECT_EQ(alignment, caTopLeft);
    multi_line = true;
    alignment = col == 1 ? caCenter : caTopLeft;
    brush.Color = platform::clYellow;
    font.SetColor(platform::clBlue);
  };
  // Shrinking to 2 rows and growing to 3 empties row 2. The handler is still asked for the empty
  // (row 2, col 0) and for the fixed (row 0, col 3).
  grid.SetRowCount(2);
  grid.SetRowCount(3);  // row 2 shows no text: the handler is asked with (row, col)
  const QImage image = Paint();
  EXPECT_NE(std::find(asked.begin(), asked.end(), std::make_tuple(2, 0)), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), std::make_tuple(0, 3)), asked.end());

  // CellRect(1, 1) is column 1, which the handler centred. Even with multi_line set, the text
  // stays on one line, because wrapping needs a top alignment.
  const TRect centred = grid.CellRect(1, 1);
  EXPECT_EQ(image.pixelColor(centred.Left, centred.Top), QColor(Qt::yellow));
  const QRect a = Ink(image, centred, Qt::yellow);
  ASSERT_FALSE(a.isEmpty());
  EXPECT_LE(a.height(), 16);                                            // single line
  EXPECT_NEAR(a.center().y(), (centred.Top + centred.Bottom) / 2, 3);  // vertically centred

  // Column 2 kept top-left alignment, so the same text wraps onto several lines and its ink is
  // taller than one line.
  const QRect wrapped = Ink(image, grid.CellRect(2, 1), Qt::yellow);
  EXPECT_GT(wrapped.height(), 20);  // a top alignment keeps the wrapping
  // The text is in the handler's blue: antialiased, so at least some
  // pixels more blue than the yellow cell.
  bool blue = false;
  for (int y = wrapped.top(); y <= wrapped.bottom(); ++y) {
    for (int x = wrapped.left(); x <= wrapped.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      blue = blue || (c.blue() > 127 && c.red() < 128 && c.green() < 128);
    }
  }
  EXPECT_TRUE(blue);
}

// Setting the values a grid already has causes no repaint. Each real change repaints once, and
// turning multi-line on moves a bottom-right alignment to top-right in that same repaint count.
TEST_F(UloStringGridTest, AlignmentAndMultiLineInvariantsWithoutRedundantRepaints) {
  grid.invalidations = 0;
  grid.SetDefaultCellsAlignment(caTopLeft);
  grid.SetDefaultMultiLineCells(false);
  EXPECT_EQ(grid.invalidations, 0);

  grid.SetDefaultCellsAlignment(caBottomRight);
  grid.SetDefaultMultiLineCells(true);
  EXPECT_EQ(grid.DefaultCellsAlignment(), caTopRight);
  EXPECT_EQ(grid.invalidations, 2);
  // Repeating the multi-line setting and then setting the alignment it already holds adds no
  // repaint.
  grid.SetDefaultMultiLineCells(true);
  grid.SetDefaultCellsAlignment(caTopRight);
  EXPECT_EQ(grid.invalidations, 2);

  // A top alignment keeps multi-line on, while choosing any middle alignment such as caCenter
  // turns it off.
  grid.SetDefaultCellsAlignment(caTopCenter);
  EXPECT_TRUE(grid.DefaultMultiLineCells());
  grid.SetDefaultCellsAlignment(caCenter);
  EXPECT_FALSE(grid.DefaultMultiLineCells());

  // Each pair is the alignment set before multi-line is turned on, and the alignment it moves to:
  // the top of the same horizontal position.
  const std::vector<std::pair<TCellAlignment, TCellAlignment>> moves = {
      {caMiddleLeft, caTopLeft}, {caBottomLeft, caTopLeft},       {caCenter, caTopCenter},
      {caBottomCenter, caTopCenter}, {caMiddleRight, caTopRight}, {caBottomRight, caTopRight}};
  for (const auto& [from, to] : moves) {
    grid.SetDefaultMultiLineCells(false);
    grid.SetDefaultCellsAlignment(from);
    grid.SetDefaultMultiLineCells(true);
    EXPECT_EQ(grid.DefaultCellsAlignment(), to) << int(from);
  }
}

// Three rows take only "a", "b" and "c" of five row titles into column 0, but RowTitles keeps all
// five.
TEST_F(UloStringGridTest, TitlesFillAsFarAsTheGridReachesAndLoadedPutsColumnTitlesLast) {
  grid.SetRowCount(3);
  grid.SetRowTitles({"a", "b", "c", "d", "e"});
  EXPECT_EQ(grid.Cols(0), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(grid.RowTitles().size(), 5);

  // Growing to five rows leaves the new rows of column 0 empty until the titles are set again.
  grid.SetRowCount(5);  // titles are not rewritten by a count change
  EXPECT_EQ(grid.Cells(0, 3), QString());
  grid.SetRowTitles({"x", "y", "z"});
  EXPECT_EQ(grid.Cols(0), (QStringList{"x", "y", "z", "", ""}));

  // Four columns take the first four column titles into row 0.
  grid.SetColTitles({"T", "1000", "2000", "3000", "4000"});
  EXPECT_EQ(grid.Rows(0), (QStringList{"T", "1000", "2000", "3000"}));
  grid.SetCells(0, 0, QString());
  grid.SetCells(0, 1, QString());
  grid.invalidations = 0;
  // Loaded writes the titles back into the cells without a repaint. Cell (0, 0) ends with the
  // column title "T", not the row title "x", so column titles are written after row titles.
  grid.Loaded();
  EXPECT_EQ(grid.invalidations, 0);
  EXPECT_EQ(grid.Cells(0, 0), QStringLiteral("T"));
  EXPECT_EQ(grid.Cells(0, 1), QStringLiteral("y"));
}

// With default drawing off, the handler still runs once for every OnDrawCell call, and OnDrawCell
// sees the lime brush the handler chose. Its plain fill leaves the cell lime with no text on it.
TEST_F(UloStringGridTest, WithoutDefaultDrawingTheHandlerStillRunsAndOnDrawCellDraws) {
  grid.SetDefaultDrawing(false);
  grid.SetCells(1, 1, QStringLiteral("88"));
  int asked = 0;
  grid.OnGetCellColor = [&](QObject*, int, int, TGridDrawState, TCellAlignment&, bool&, TBrush& brush, TFont&) {
    ++asked;
    brush.Color = platform::clLime;
  };
  std::vector<platform::TColor> brushes;
  grid.OnDrawCell = [&](QObject*, int, int, const TRect& r, TGridDrawState) {
    brushes.push_back(grid.Canvas()->Brush().Color);
    grid.Canvas()->FillRect(r);
  };
  const QImage image = Paint();
  EXPECT_GT(asked, 0);
  ASSERT_EQ(brushes.size(), static_cast<std::size_t>(asked));
  EXPECT_EQ(brushes.front(), platform::clLime);
  const TRect cell = grid.CellRect(1, 1);
  EXPECT_TRUE(Ink(image, cell, Qt::green).isEmpty());  // OnDrawCell filled it, no text drawn

  // Once default drawing is back on, OnDrawCell is no longer called at all.
  grid.SetDefaultDrawing(true);
  brushes.clear();
  Paint();
  EXPECT_TRUE(brushes.empty());  // OnDrawCell does not fire while default drawing is on
}

}  // namespace
