/*
 * A grid of text cells on a scroll area. Fixed header rows and columns never scroll. A current
 * cell and an anchor cell together define the selection, and a single QLineEdit is moved over the
 * cell being edited. Every change to the counts or sizes goes through Resize, which resizes the
 * storage and clamps the current cell, the anchor and the scroll origin before it syncs the scroll
 * bars and the editor. Scrolling moves in whole rows and columns, because the scroll bar values
 * are top_row_ and left_col_ themselves. Text typed into the editor reaches the cell and
 * OnSetEditText on each keystroke. Painting calls DrawCell for each visible cell, then draws the
 * grid lines and the focus rectangle.
 */
#include "controls/string_grid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace controls {

namespace {
// Every column and row is followed by this one-pixel line, so positions advance by size + 1.
constexpr int kLine = 1;  // grid line width
}

TStringGrid::TStringGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameStyle(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(1);
  editor_ = new QLineEdit(viewport());
  editor_->setObjectName(QStringLiteral("InplaceEditor"));
  editor_->setFrame(false);
  editor_->hide();
  editor_->installEventFilter(this);
  connect(editor_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // While editor_loading_ is set, text the grid loads into the editor itself is not written
    // back, so only user edits reach the cell and OnSetEditText.
    if (editor_open_ && !editor_loading_) SetEditText(edit_col_, edit_row_, text);
  });
  font_.OnChange = [this] { InvalidateGrid(); };
  // Allocates the cells, widths and heights for the initial counts.
  Resize();
}

// Clears the callback so a font change during destruction cannot invalidate a half-destroyed grid.
TStringGrid::~TStringGrid() { font_.OnChange = nullptr; }

// ---- size and contents ----

void TStringGrid::Resize() {
  // cells_ is indexed column first, then row.
  cells_.resize(static_cast<std::size_t>(col_count_));
  for (auto& column : cells_) column.resize(static_cast<std::size_t>(row_count_));
  // resize fills only new entries with the default, so widths already set are kept.
  col_widths_.resize(static_cast<std::size_t>(col_count_), default_col_width_);
  row_heights_.resize(static_cast<std::size_t>(row_count_), default_row_height_);
  // At least one body column must remain. Example: 3 fixed columns with a count of 2 becomes 1
  // fixed column.
  fixed_cols_ = std::min(fixed_cols_, std::max(0, col_count_ - 1));
  fixed_rows_ = std::min(fixed_rows_, std::max(0, row_count_ - 1));
  auto clamp_col = [this](int c) { return ClampBodyCol(c); };
  auto clamp_row = [this](int r) { return ClampBodyRow(r); };
  col_ = clamp_col(col_);
  row_ = clamp_row(row_);
  anchor_col_ = clamp_col(anchor_col_);
  anchor_row_ = clamp_row(anchor_row_);
  left_col_ = std::clamp(left_col_, fixed_cols_, std::max(fixed_cols_, MaxLeftCol()));
  top_row_ = std::clamp(top_row_, fixed_rows_, std::max(fixed_rows_, MaxTopRow()));
  // Closes the editor when its cell no longer exists.
  if (editor_open_ && (edit_col_ >= col_count_ || edit_row_ >= row_count_)) HideEditor(false);
  UpdateScrollBars();
  PlaceEditor();
  InvalidateGrid();
}

// The upper bound max(fixed, count − 1) keeps the clamp range valid even when count − 1 is less
// than the fixed count.
int TStringGrid::ClampBodyCol(int col) const { return std::clamp(col, fixed_cols_, std::max(fixed_cols_, col_count_ - 1)); }
int TStringGrid::ClampBodyRow(int row) const { return std::clamp(row, fixed_rows_, std::max(fixed_rows_, row_count_ - 1)); }

void TStringGrid::SetColCount(int count) {
  // A count below 1 becomes 1, so the grid always has a cell.
  count = std::max(count, 1);
  if (count == col_count_) return;
  col_count_ = count;
  Resize();
}

void TStringGrid::SetRowCount(int count) {
  count = std::max(count, 1);
  if (count == row_count_) return;
  row_count_ = count;
  Resize();
}

void TStringGrid::SetFixedCols(int count) {
  // The new fixed count must leave at least one body column.
  if (count < 0 || count >= col_count_ || count == fixed_cols_) return;
  fixed_cols_ = count;
  StartAtFirstBodyCell();
}

void TStringGrid::SetFixedRows(int count) {
  if (count < 0 || count >= row_count_ || count == fixed_rows_) return;
  fixed_rows_ = count;
  StartAtFirstBodyCell();
}

void TStringGrid::StartAtFirstBodyCell() {
  // A new fixed count resets the current cell, the anchor and the scroll origin to the first body
  // cell.
  left_col_ = col_ = anchor_col_ = fixed_cols_;
  top_row_ = row_ = anchor_row_ = fixed_rows_;
  Resize();
}

QString TStringGrid::Cells(int col, int row) const {
  // An index out of range gives an empty string.
  if (col < 0 || row < 0 || col >= col_count_ || row >= row_count_) return {};
  return cells_[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)];
}

void TStringGrid::SetCells(int col, int row, const QString& text) {
  if (col < 0 || row < 0 || col >= col_count_ || row >= row_count_) return;
  QString& cell = cells_[static_cast<std::size_t>(col)][static_cast<std::size_t>(row)];
  if (cell == text) return;
  cell = text;
  // Keeps an open editor in step when code changes its cell. editor_loading_ stops the editor's
  // textChanged from echoing the text back.
  if (editor_open_ && col == edit_col_ && row == edit_row_ && editor_->text() != text) {
    editor_loading_ = true;
    editor_->setText(text);
    editor_loading_ = false;
  }
  viewport()->update();
}

QStringList TStringGrid::Cols(int col) const {
  QStringList out;
  for (int r = 0; r < row_count_; ++r) out << Cells(col, r);
  return out;
}

void TStringGrid::SetCols(int col, const QStringList& texts) {
  if (col < 0 || col >= col_count_) return;
  // A shorter list clears the remaining cells; entries beyond the row count are ignored.
  for (int r = 0; r < row_count_; ++r) SetCells(col, r, r < texts.size() ? texts[r] : QString());
}

QStringList TStringGrid::Rows(int row) const {
  QStringList out;
  for (int c = 0; c < col_count_; ++c) out << Cells(c, row);
  return out;
}

void TStringGrid::SetRows(int row, const QStringList& texts) {
  if (row < 0 || row >= row_count_) return;
  for (int c = 0; c < col_count_; ++c) SetCells(c, row, c < texts.size() ? texts[c] : QString());
}

void TStringGrid::SetDefaultColWidth(int width) {
  if (width < 0) return;
  default_col_width_ = width;
  // Overwrites every column width, including widths set one by one.
  std::fill(col_widths_.begin(), col_widths_.end(), width);
  Resize();
}

void TStringGrid::SetDefaultRowHeight(int height) {
  if (height < 0) return;
  default_row_height_ = height;
  std::fill(row_heights_.begin(), row_heights_.end(), height);
  Resize();
}

int TStringGrid::ColWidths(int col) const {
  return col >= 0 && col < col_count_ ? col_widths_[static_cast<std::size_t>(col)] : 0;
}

void TStringGrid::SetColWidths(int col, int width) {
  if (col < 0 || col >= col_count_ || width < 0) return;
  col_widths_[static_cast<std::size_t>(col)] = width;
  Resize();
}

int TStringGrid::RowHeights(int row) const {
  return row >= 0 && row < row_count_ ? row_heights_[static_cast<std::size_t>(row)] : 0;
}

void TStringGrid::SetRowHeights(int row, int height) {
  if (row < 0 || row >= row_count_ || height < 0) return;
  row_heights_[static_cast<std::size_t>(row)] = height;
  Resize();
}

void TStringGrid::SetOptions(TGridOptions options) {
  if (options == options_) return;
  options_ = options;
  if (!(options_ & goRangeSelect)) {
    anchor_col_ = col_;
    anchor_row_ = row_;
  }
  // An editor that is open stays open: the table grid switches editing off
  // while its own editor session runs.
  InvalidateGrid();
}

void TStringGrid::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  InvalidateGrid();
}

void TStringGrid::SetFixedColor(TColor color) {
  if (color == fixed_color_) return;
  fixed_color_ = color;
  InvalidateGrid();
}

void TStringGrid::SetDefaultDrawing(bool on) {
  if (on == default_drawing_) return;
  default_drawing_ = on;
  InvalidateGrid();
}

void TStringGrid::InvalidateGrid() { viewport()->update(); }

// ---- geometry ----

int TStringGrid::FixedWidth() const {
  int w = 0;
  // Example: 2 fixed columns 64 wide give (64 + 1) × 2 = 130.
  for (int c = 0; c < fixed_cols_; ++c) w += ColWidths(c) + kLine;
  return w;
}

int TStringGrid::FixedHeight() const {
  int h = 0;
  for (int r = 0; r < fixed_rows_; ++r) h += RowHeights(r) + kLine;
  return h;
}

// A result of −1 means hidden: the index is out of range, the column is scrolled off to the left,
// or it starts at or past the viewport's right edge. Fixed columns always return their position.
int TStringGrid::ColX(int col) const {
  if (col < 0 || col >= col_count_) return -1;
  int x = 0;
  if (col < fixed_cols_) {
    for (int c = 0; c < col; ++c) x += ColWidths(c) + kLine;
    return x;
  }
  if (col < left_col_) return -1;
  x = FixedWidth();
  for (int c = left_col_; c < col; ++c) {
    x += ColWidths(c) + kLine;
    if (x >= viewport()->width()) return -1;
  }
  return x < viewport()->width() ? x : -1;
}

int TStringGrid::RowY(int row) const {
  if (row < 0 || row >= row_count_) return -1;
  int y = 0;
  if (row < fixed_rows_) {
    for (int r = 0; r < row; ++r) y += RowHeights(r) + kLine;
    return y;
  }
  if (row < top_row_) return -1;
  y = FixedHeight();
  for (int r = top_row_; r < row; ++r) {
    y += RowHeights(r) + kLine;
    if (y >= viewport()->height()) return -1;
  }
  return y < viewport()->height() ? y : -1;
}

TRect TStringGrid::CellRect(int ACol, int ARow) const {
  const int x = ColX(ACol);
  const int y = RowY(ARow);
  if (x < 0 || y < 0) return {};
  return TRect{x, y, x + ColWidths(ACol), y + RowHeights(ARow)};
}

void TStringGrid::MouseToCell(int x, int y, int& ACol, int& ARow) const {
  ACol = -1;
  ARow = -1;
  if (x < 0 || y < 0) return;
  // Searches the fixed cells first, then the scrolled cells from `first`, and stops at the
  // viewport edge. Example: one fixed column 64 wide and left_col_ 3, also 64 wide: x = 70 passes
  // the fixed edge at 65 and falls inside column 3, whose edge is at 130.
  auto find = [](int pos, int fixed, int first, int count, int extent, auto size) {
    int edge = 0;
    for (int i = 0; i < fixed; ++i) {
      edge += size(i) + kLine;
      if (pos < edge) return i;
    }
    for (int i = first; i < count && edge < extent; ++i) {
      edge += size(i) + kLine;
      if (pos < edge) return i;
    }
    return -1;
  };
  ACol = find(x, fixed_cols_, left_col_, col_count_, viewport()->width(), [this](int c) { return ColWidths(c); });
  ARow = find(y, fixed_rows_, top_row_, row_count_, viewport()->height(), [this](int r) { return RowHeights(r); });
}

// The last first body row (column) that still shows the last row (column)
// whole, or the last one when even that does not fit.
int TStringGrid::MaxTopRow() const {
  // Example: a viewport of 100 with FixedHeight 20 and rows of 19 + 1: the room starts at 80, the
  // last row uses 20, and three more fit, so the result is row_count_ − 4.
  int room = viewport()->height() - FixedHeight();
  int r = row_count_ - 1;
  room -= RowHeights(r) + kLine;
  while (r - 1 >= fixed_rows_ && room - (RowHeights(r - 1) + kLine) >= 0) {
    --r;
    room -= RowHeights(r) + kLine;
  }
  return std::max(r, fixed_rows_);
}

int TStringGrid::MaxLeftCol() const {
  int room = viewport()->width() - FixedWidth();
  int c = col_count_ - 1;
  room -= ColWidths(c) + kLine;
  while (c - 1 >= fixed_cols_ && room - (ColWidths(c - 1) + kLine) >= 0) {
    --c;
    room -= ColWidths(c) + kLine;
  }
  return std::max(c, fixed_cols_);
}

void TStringGrid::UpdateScrollBars() {
  // Setting the range and value below moves the scroll bars, and that movement calls
  // scrollContentsBy. The flag makes that call return at once.
  syncing_scroll_ = true;
  verticalScrollBar()->setRange(fixed_rows_, std::max(fixed_rows_, MaxTopRow()));
  int visible_rows = 0;
  // The page step counts only rows that fit whole below the fixed rows.
  for (int y = FixedHeight(), r = top_row_; r < row_count_ && y + RowHeights(r) + kLine <= viewport()->height(); ++r) {
    y += RowHeights(r) + kLine;
    ++visible_rows;
  }
  verticalScrollBar()->setPageStep(std::max(1, visible_rows));
  verticalScrollBar()->setValue(top_row_);
  horizontalScrollBar()->setRange(fixed_cols_, std::max(fixed_cols_, MaxLeftCol()));
  horizontalScrollBar()->setValue(left_col_);
  syncing_scroll_ = false;
}

void TStringGrid::scrollContentsBy(int, int) {
  if (syncing_scroll_) return;
  SetTopRow(verticalScrollBar()->value());
  SetLeftCol(horizontalScrollBar()->value());
}

void TStringGrid::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A larger viewport can lower the maximum origin, so the old origin is clamped before the bars
  // are synced.
  left_col_ = std::clamp(left_col_, fixed_cols_, std::max(fixed_cols_, MaxLeftCol()));
  top_row_ = std::clamp(top_row_, fixed_rows_, std::max(fixed_rows_, MaxTopRow()));
  UpdateScrollBars();
  PlaceEditor();
}

void TStringGrid::SetTopRow(int row) {
  row = std::clamp(row, fixed_rows_, std::max(fixed_rows_, MaxTopRow()));
  if (row == top_row_) return;
  top_row_ = row;
  UpdateScrollBars();
  PlaceEditor();
  InvalidateGrid();
}

void TStringGrid::SetLeftCol(int col) {
  col = std::clamp(col, fixed_cols_, std::max(fixed_cols_, MaxLeftCol()));
  if (col == left_col_) return;
  left_col_ = col;
  UpdateScrollBars();
  PlaceEditor();
  InvalidateGrid();
}

// ---- selection ----

TGridRect TStringGrid::Selection() const {
  return TGridRect{std::min(anchor_col_, col_), std::min(anchor_row_, row_), std::max(anchor_col_, col_),
                   std::max(anchor_row_, row_)};
}

void TStringGrid::SetSelection(const TGridRect& s) {
  // The selection is put in order and clamped into the body. The anchor becomes its top-left cell
  // and the current cell its bottom-right.
  const int left = ClampBodyCol(std::min(s.Left, s.Right));
  const int right = ClampBodyCol(std::max(s.Left, s.Right));
  const int top = ClampBodyRow(std::min(s.Top, s.Bottom));
  const int bottom = ClampBodyRow(std::max(s.Top, s.Bottom));
  if (editor_open_ && (right != col_ || bottom != row_)) HideEditor(false);
  anchor_col_ = left;
  anchor_row_ = top;
  col_ = right;
  row_ = bottom;
  ScrollToCurrent();
  InvalidateGrid();
}

void TStringGrid::SetCol(int col) { MoveCurrent(col, row_, false); }
void TStringGrid::SetRow(int row) { MoveCurrent(col_, row, false); }

void TStringGrid::MoveCurrent(int col, int row, bool extend) {
  col = ClampBodyCol(col);
  row = ClampBodyRow(row);
  if (editor_open_ && (col != col_ || row != row_)) HideEditor(false);
  const bool range = extend && (options_ & goRangeSelect);
  // Returns early only when nothing would change: the same cell, and either the move extends a
  // range or the anchor already sits on that cell. A plain move onto the current cell therefore
  // still collapses a range selection.
  if (col == col_ && row == row_ && (range || (anchor_col_ == col && anchor_row_ == row))) return;
  col_ = col;
  row_ = row;
  if (!range) {
    anchor_col_ = col;
    anchor_row_ = row;
  }
  ScrollToCurrent();
  InvalidateGrid();
}

void TStringGrid::ScrollToCurrent() {
  if (row_ < top_row_) {
    SetTopRow(row_);
  } else {
    // Scrolls one row at a time until the current row is wholly visible or the origin reaches its
    // maximum.
    while (top_row_ < MaxTopRow()) {
      const TRect r = CellRect(left_col_, row_);
      if (RowY(row_) >= 0 && r.Bottom + kLine <= viewport()->height()) break;
      SetTopRow(top_row_ + 1);
    }
  }
  if (col_ < left_col_) {
    SetLeftCol(col_);
  } else {
    while (left_col_ < MaxLeftCol()) {
      const int x = ColX(col_);
      if (x >= 0 && x + ColWidths(col_) + kLine <= viewport()->width()) break;
      SetLeftCol(left_col_ + 1);
    }
  }
}

void TStringGrid::mousePressEvent(QMouseEvent* event) {
  // Leaves focus with the editor when it has it; moving focus to the grid would close the editor
  // through its focus-out filter.
  if (!hasFocus() && !(editor_open_ && editor_->hasFocus())) setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  int c = -1;
  int r = -1;
  const QPoint p = event->position().toPoint();
  MouseToCell(p.x(), p.y(), c, r);
  // A click outside any cell gives −1 and is ignored here, the same as a click on a fixed cell.
  if (c < fixed_cols_ || r < fixed_rows_) return;  // outside the body
  const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
  MoveCurrent(c, r, extend);
  // Dragging extends the selection only when range selection is on.
  dragging_ = (options_ & goRangeSelect) != 0;
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  int c = -1;
  int r = -1;
  const QPoint p = event->position().toPoint();
  MouseToCell(p.x(), p.y(), c, r);
  // Moves outside any cell are ignored, so the selection keeps its last extent.
  if (c < 0 || r < 0) return;
  MoveCurrent(c, r, true);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  // A page is the number of whole rows visible, and at least 1.
  int page = 1;
  for (int y = FixedHeight(), r = top_row_; r < row_count_ && y + RowHeights(r) + kLine <= viewport()->height(); ++r) {
    y += RowHeights(r) + kLine;
    page = r - top_row_ + 1;
  }
  switch (event->key()) {
    case Qt::Key_Up: MoveCurrent(col_, row_ - 1, shift); return;
    case Qt::Key_Down: MoveCurrent(col_, row_ + 1, shift); return;
    case Qt::Key_Left: MoveCurrent(col_ - 1, row_, shift); return;
    case Qt::Key_Right: MoveCurrent(col_ + 1, row_, shift); return;
    case Qt::Key_PageUp: MoveCurrent(col_, row_ - page, shift); return;
    case Qt::Key_PageDown: MoveCurrent(col_, row_ + page, shift); return;
    // Ctrl+Home goes to the first body row in the same column; Home alone goes to the first body
    // column.
    case Qt::Key_Home: ctrl ? MoveCurrent(col_, fixed_rows_, shift) : MoveCurrent(fixed_cols_, row_, shift); return;
    case Qt::Key_End: ctrl ? MoveCurrent(col_, row_count_ - 1, shift) : MoveCurrent(col_count_ - 1, row_, shift); return;
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // F2 and Enter open the editor, or commit it when it is already open.
      if (editor_open_) {
        HideEditor(false);
      } else if (options_ & goEditing) {
        ShowEditor(nullptr);
      }
      return;
    default: break;
  }
  const QString text = event->text();
  // A single printable character with Ctrl up opens the editor with that character as its text.
  if ((options_ & goEditing) && !editor_open_ && !ctrl && text.size() == 1 && text[0].isPrint()) {
    ShowEditor(&text);
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TStringGrid::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  QWidget* now = QApplication::focusWidget();
  // Focus moving to a widget other than the grid or its editor commits the edit.
  if (editor_open_ && now != editor_ && now != this) HideEditor(false);
  InvalidateGrid();
}

// ---- in-place editor ----

void TStringGrid::SetEditorMode(bool on) {
  if (on == editor_open_) return;
  if (on) {
    if (options_ & goEditing) ShowEditor(nullptr);
  } else {
    HideEditor(false);
  }
}

void TStringGrid::ShowEditor(const QString* first_char) {
  if (editor_open_) return;
  edit_col_ = col_;
  edit_row_ = row_;
  edit_original_ = Cells(col_, row_);
  ScrollToCurrent();
  editor_open_ = true;
  // The original text is loaded into the editor under editor_loading_, so opening the editor does
  // not write to the cell.
  editor_loading_ = true;
  editor_->setText(edit_original_);
  editor_loading_ = false;
  editor_->setFont(font_.ToQFont());
  PlaceEditor();
  editor_->show();
  editor_->setFocus(Qt::OtherFocusReason);
  if (first_char != nullptr) {
    // This setText is not guarded, so the cell and OnSetEditText receive the typed character at
    // once.
    editor_->setText(*first_char);  // the typed character is the whole text
  } else {
    editor_->selectAll();
  }
  InvalidateGrid();
}

void TStringGrid::HideEditor(bool restore) {
  if (!editor_open_) return;
  const QString text = restore ? edit_original_ : editor_->text();
  // Cleared before hide, so a focus-out raised by hiding finds the editor closed.
  editor_open_ = false;
  // Also while another window (a message box) is active: the grid is then
  // where the keys go once this window is active again.
  const bool had_focus = editor_->hasFocus() || window()->focusWidget() == editor_;
  editor_->hide();
  SetEditText(edit_col_, edit_row_, text);
  if (had_focus) setFocus(Qt::OtherFocusReason);
  InvalidateGrid();
}

void TStringGrid::PlaceEditor() {
  if (!editor_open_) return;
  const TRect r = CellRect(edit_col_, edit_row_);
  // An empty CellRect means the edit cell is scrolled out of view.
  if (r.Width() <= 0) {
    // Moved off-screen rather than hidden, so the edit and its focus survive scrolling back.
    editor_->setGeometry(-1000, -1000, 1, 1);  // scrolled out of view, still open
    return;
  }
  editor_->setGeometry(r.Left, r.Top, r.Width(), r.Height());
}

void TStringGrid::SetEditText(int ACol, int ARow, const QString& value) {
  SetCells(ACol, ARow, value);
  if (OnSetEditText) OnSetEditText(this, ACol, ARow, value);
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && editor_open_) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      switch (key->key()) {
        // Escape restores the original text.
        case Qt::Key_Escape: HideEditor(true); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        // Vertical and paging keys go to the grid's own handler, which moves the current cell and
        // so commits the edit. Left and Right stay in the editor for the caret.
        case Qt::Key_PageDown: keyPressEvent(key); return true;
        default: break;
      }
    } else if (event->type() == QEvent::FocusOut) {
      QWidget* now = QApplication::focusWidget();
      if (now != this && now != editor_) HideEditor(false);
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

// ---- painting ----

void TStringGrid::DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) {
  // The text is drawn inset by 2 pixels. OnDrawCell runs after the default drawing, so a handler
  // can draw over it.
  if (default_drawing_ && canvas_ != nullptr) canvas_->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, Cells(ACol, ARow));
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
}

void TStringGrid::paintEvent(QPaintEvent*) { PaintTo(viewport()); }

void TStringGrid::PaintTo(QPaintDevice* device) {
  QPainter painter(device);
  TCanvas canvas(painter);
  // canvas_ is valid only while PaintTo runs, so DrawCell can draw only during painting.
  canvas_ = &canvas;
  const int width = viewport()->width();
  const int height = viewport()->height();
  canvas.Brush().Color = color_;
  canvas.Brush().Style = bsSolid;
  canvas.FillRect(TRect{0, 0, width, height});
  const bool focused = hasFocus() || (editor_open_ && editor_->hasFocus());
  const TGridRect sel = Selection();

  std::vector<int> cols;
  for (int c = 0; c < fixed_cols_; ++c) cols.push_back(c);
  // Visible body columns stop at the first one ColX reports as hidden.
  for (int c = left_col_; c < col_count_ && ColX(c) >= 0; ++c) cols.push_back(c);
  std::vector<int> rows;
  for (int r = 0; r < fixed_rows_; ++r) rows.push_back(r);
  for (int r = top_row_; r < row_count_ && RowY(r) >= 0; ++r) rows.push_back(r);
  std::vector<int> xs;
  for (int c : cols) xs.push_back(ColX(c));
  std::vector<int> ys;
  for (int r : rows) ys.push_back(RowY(r));

  TRect focus_rect;
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const int r = rows[j];
    for (std::size_t i = 0; i < cols.size(); ++i) {
      const int c = cols[i];
      const TRect rect{xs[i], ys[j], xs[i] + ColWidths(c), ys[j] + RowHeights(r)};
      TGridDrawState state = 0;
      const bool fixed = c < fixed_cols_ || r < fixed_rows_;
      if (fixed) {
        state |= gdFixed;
      } else {
        if (focused && c == col_ && r == row_) {
          state |= gdFocused;
          focus_rect = rect;
        }
        if (c >= sel.Left && c <= sel.Right && r >= sel.Top && r <= sel.Bottom) state |= gdSelected;
      }
      // The editor covers this cell, so it is not painted.
      if (editor_open_ && c == edit_col_ && r == edit_row_) continue;  // the editor covers it
      canvas.Font() = font_;
      canvas.Brush().Style = bsSolid;
      canvas.Pen().Style = psSolid;
      if (fixed) {
        canvas.Brush().Color = fixed_color_;
      } else if ((state & gdSelected) && !(state & gdFocused)) {
        canvas.Brush().Color = platform::clHighlight;
        canvas.Font().SetColor(platform::clHighlightText);
      } else {
        canvas.Brush().Color = color_;
      }
      painter.save();
      painter.setClipRect(rect.Left, rect.Top, rect.Width(), rect.Height());
      DrawCell(c, r, rect, state);
      painter.restore();
    }
  }

  // Grid lines: one pixel right of every column and below every row.
  canvas.Pen().Style = psSolid;
  canvas.Pen().Width = 1;
  // The grid lines end at the far edge of the last visible column or row, not at the viewport
  // edge.
  const int grid_right = cols.empty() ? 0 : xs.back() + ColWidths(cols.back()) + kLine;
  const int grid_bottom = rows.empty() ? 0 : ys.back() + RowHeights(rows.back()) + kLine;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const bool fixed = cols[i] < fixed_cols_;
    const int x = xs[i] + ColWidths(cols[i]);
    if (fixed ? (options_ & goFixedVertLine) : (options_ & goVertLine)) {
      // Lines of fixed cells are black; lines of body cells are silver.
      canvas.Pen().Color = fixed ? platform::clBlack : platform::clSilver;
      canvas.MoveTo(x, 0);
      canvas.LineTo(x, grid_bottom);
    }
  }
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const bool fixed = rows[j] < fixed_rows_;
    const int y = ys[j] + RowHeights(rows[j]);
    if (fixed ? (options_ & goFixedHorzLine) : (options_ & goHorzLine)) {
      canvas.Pen().Color = fixed ? platform::clBlack : platform::clSilver;
      canvas.MoveTo(0, y);
      canvas.LineTo(grid_right, y);
    }
  }
  if (focus_rect.Width() > 0 && !editor_open_) {
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The − 1 keeps the dotted rectangle inside the cell, clear of the grid lines.
    painter.drawRect(focus_rect.Left, focus_rect.Top, focus_rect.Width() - 1, focus_rect.Height() - 1);
  }
  canvas_ = nullptr;
}

}  // namespace controls
