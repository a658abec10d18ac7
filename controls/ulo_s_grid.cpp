/*
 * Draws the cells of a string grid that carries row and column titles, one alignment for every
 * cell and optional word wrapping. The titles are stored apart from the cells and copied into
 * column 0 and row 0 whenever they are set and again in Loaded. DrawCell first lets OnGetCellColor
 * adjust the alignment, wrapping, brush and font for each cell. It then fills the cell and draws
 * the text 2 pixels inside it, turning the alignment into DT_ flags with CellTextFormat and those
 * into Qt flags with CellTextFlags. Multi-line text is kept only with a top alignment.
 */
#include "controls/ulo_s_grid.h"

#include <QPainter>

#include "platform/qt/qt_color.h"

namespace controls {

unsigned CellTextFormat(int alignment, bool multi_line) {
  unsigned format = DT_NOPREFIX | (multi_line ? DT_WORDBREAK : DT_SINGLELINE);
  switch (alignment) {
    case caTopCenter: format |= DT_CENTER; break;
    case caTopRight: format |= DT_RIGHT; break;
    case caMiddleLeft: format |= DT_VCENTER; break;
    case caCenter: format |= DT_VCENTER | DT_CENTER; break;
    case caMiddleRight: format |= DT_VCENTER | DT_RIGHT; break;
    case caBottomLeft: format |= DT_BOTTOM; break;
    case caBottomCenter: format |= DT_BOTTOM | DT_CENTER; break;
    case caBottomRight: format |= DT_BOTTOM | DT_RIGHT; break;
    default: break;  // top-left
  }
  return format;
}

int CellTextFlags(unsigned format) {
  int flags = 0;
  // When both DT_CENTER and DT_RIGHT are set, centring wins.
  if (format & DT_CENTER) {
    flags |= Qt::AlignHCenter;
  } else if (format & DT_RIGHT) {
    flags |= Qt::AlignRight;
  } else {
    flags |= Qt::AlignLeft;
  }
  if (format & DT_VCENTER) {
    flags |= Qt::AlignVCenter;
  } else if (format & DT_BOTTOM) {
    flags |= Qt::AlignBottom;
  } else {
    flags |= Qt::AlignTop;
  }
  if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (format & DT_SINGLELINE) flags |= Qt::TextSingleLine;
  // No prefix processing unless asked for, so DT_NOPREFIX needs nothing.
  return flags;
}

TUloStringGrid::TUloStringGrid(QWidget* parent) : TStringGrid(parent) {}

TUloStringGrid::~TUloStringGrid() = default;

void TUloStringGrid::WriteRowTitles() {
  // SetCols clears the column first, so titles beyond RowCount are dropped and rows beyond the
  // title list are emptied.
  if (ColCount() >= 1) SetCols(0, row_titles_);
}

void TUloStringGrid::WriteColTitles() {
  if (RowCount() >= 1) SetRows(0, col_titles_);
}

void TUloStringGrid::SetRowTitles(const QStringList& titles) {
  row_titles_ = titles;
  WriteRowTitles();
  InvalidateGrid();
}

void TUloStringGrid::SetColTitles(const QStringList& titles) {
  col_titles_ = titles;
  WriteColTitles();
  InvalidateGrid();
}

void TUloStringGrid::SetDefaultCellsAlignment(TCellAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  // A non-top alignment switches wrapping off. For example, caCenter with multi_line_ true leaves
  // multi_line_ false.
  multi_line_ = multi_line_ && IsTopAlignment(value);
  InvalidateGrid();
}

void TUloStringGrid::SetDefaultMultiLineCells(bool value) {
  if (value == multi_line_) return;
  multi_line_ = value;
  // Keeps the horizontal position but moves to the top row of alignments: caBottomRight (8) % 3 =
  // 2 gives caTopRight, and caCenter (4) % 3 = 1 gives caTopCenter.
  if (value && !IsTopAlignment(alignment_)) alignment_ = static_cast<TCellAlignment>(alignment_ % 3);
  InvalidateGrid();
}

void TUloStringGrid::Loaded() {
  WriteRowTitles();
  WriteColTitles();
}

void TUloStringGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  TCanvas* canvas = Canvas();
  TCellAlignment alignment = alignment_;
  bool multi_line = multi_line_;
  if (OnGetCellColor && canvas != nullptr) {
    // The handler may change the alignment, the wrapping and the canvas brush and font in place,
    // for this cell only.
    OnGetCellColor(this, ARow, ACol, AState, alignment, multi_line, canvas->Brush(), canvas->Font());
  }
  // The handler's choice is checked again, so asking for wrapping with a middle or bottom
  // alignment draws a single line.
  multi_line = multi_line && IsTopAlignment(alignment);
  if (!DefaultDrawing() || canvas == nullptr) {
    TStringGrid::DrawCell(ACol, ARow, ARect, AState);
    return;
  }
  const unsigned format = CellTextFormat(alignment, multi_line);
  canvas->FillRect(ARect);
  // For a 3-pixel-wide cell the inner width is -1, so only the background is filled.
  const TRect inner{ARect.Left + 2, ARect.Top + 2, ARect.Right - 2, ARect.Bottom - 2};
  if (inner.Width() <= 0 || inner.Height() <= 0) return;
  QPainter& painter = canvas->Painter();
  // The save and restore keep this cell's clip, font and pen from leaking into the next cell.
  painter.save();
  const QRect box(inner.Left, inner.Top, inner.Width(), inner.Height());
  painter.setClipRect(box, Qt::IntersectClip);
  painter.setFont(canvas->Font().ToQFont());
  painter.setPen(platform::ToQColor(canvas->Font().Color()));
  painter.drawText(box, CellTextFlags(format), Cells(ACol, ARow));
  painter.restore();
}

}  // namespace controls
