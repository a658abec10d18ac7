#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "controls/canvas.h"

class QLineEdit;

namespace controls {

enum TGridOption : unsigned {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goRangeSelect = 1u << 4,
  goEditing = 1u << 5,
};
using TGridOptions = unsigned;

enum TGridDrawStateItem : unsigned { gdSelected = 1u << 0, gdFocused = 1u << 1, gdFixed = 1u << 2 };
using TGridDrawState = unsigned;

// A block of cells, corners included.
struct TGridRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  friend constexpr bool operator==(const TGridRect&, const TGridRect&) = default;
};

// The class library's string grid: a table of texts with fixed (title) rows
// and columns that stay in place while the body scrolls, a range selection,
// owner drawing through a canvas and an in-place editor. Coordinates are the
// viewport's; one-pixel grid lines follow every column and row.
class TStringGrid : public QAbstractScrollArea {
  Q_OBJECT

 public:
  using TDrawCellEvent = std::function<void(QObject* sender, int ACol, int ARow, const TRect& ARect, TGridDrawState AState)>;
  using TSetEditEvent = std::function<void(QObject* sender, int ACol, int ARow, const QString& Value)>;

  explicit TStringGrid(QWidget* parent = nullptr);
  ~TStringGrid() override;

  int ColCount() const { return col_count_; }
  void SetColCount(int count);
  int RowCount() const { return row_count_; }
  void SetRowCount(int count);
  int FixedCols() const { return fixed_cols_; }
  void SetFixedCols(int count);
  int FixedRows() const { return fixed_rows_; }
  void SetFixedRows(int count);

  // Texts of cells outside the grid read empty; writes to them are ignored.
  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);
  QStringList Cols(int col) const;
  // Clears the column, then fills it from the top with as many texts as fit.
  void SetCols(int col, const QStringList& texts);
  QStringList Rows(int row) const;
  void SetRows(int row, const QStringList& texts);

  int DefaultColWidth() const { return default_col_width_; }
  void SetDefaultColWidth(int width);  // resets every column width
  int DefaultRowHeight() const { return default_row_height_; }
  void SetDefaultRowHeight(int height);  // resets every row height
  int ColWidths(int col) const;
  void SetColWidths(int col, int width);
  int RowHeights(int row) const;
  void SetRowHeights(int row, int height);

  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions options);
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  TColor FixedColor() const { return fixed_color_; }
  void SetFixedColor(TColor color);
  TFont& Font() { return font_; }
  bool DefaultDrawing() const { return default_drawing_; }
  void SetDefaultDrawing(bool on);

  TDrawCellEvent OnDrawCell;
  TSetEditEvent OnSetEditText;

  TGridRect Selection() const;
  // The top-left corner becomes the anchor, the bottom-right the current cell.
  void SetSelection(const TGridRect& selection);
  int Col() const { return col_; }
  void SetCol(int col);
  int Row() const { return row_; }
  void SetRow(int row);
  int TopRow() const { return top_row_; }
  void SetTopRow(int row);
  int LeftCol() const { return left_col_; }
  void SetLeftCol(int col);
  bool EditorMode() const { return editor_open_; }
  void SetEditorMode(bool on);
  // The open in-place editor, else null.
  QLineEdit* InplaceEditor() const { return editor_open_ ? editor_ : nullptr; }

  // The cell under a viewport point, -1 where there is none.
  void MouseToCell(int x, int y, int& ACol, int& ARow) const;
  // A visible cell's rectangle without its grid lines; empty when hidden.
  TRect CellRect(int ACol, int ARow) const;

  // The grid's canvas: bound to the viewport only while the grid paints.
  TCanvas* Canvas() const { return canvas_; }

  // Paints every visible cell onto a device of the viewport's size.
  void PaintTo(QPaintDevice* device);

 protected:
  // Draws one cell; the brush and font are set for its state. Draws the
  // text 2 pixels inside the cell when DefaultDrawing is on, then fires
  // OnDrawCell.
  virtual void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState);
  // Stores an edited text and tells OnSetEditText.
  virtual void SetEditText(int ACol, int ARow, const QString& value);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // Repaints (a request counted by tests of derived controls).
  virtual void InvalidateGrid();

 private:
  void Resize();
  // The view and the current cell go back to the first body cell, as after
  // a change of the fixed rows or columns.
  void StartAtFirstBodyCell();
  int ColX(int col) const;  // left edge of a visible column, -1 when hidden
  int RowY(int row) const;
  int FixedWidth() const;
  int FixedHeight() const;
  int MaxTopRow() const;
  int MaxLeftCol() const;
  void UpdateScrollBars();
  void MoveCurrent(int col, int row, bool extend);
  void ScrollToCurrent();
  void ShowEditor(const QString* first_char);
  void HideEditor(bool restore);
  void PlaceEditor();
  int ClampBodyCol(int col) const;
  int ClampBodyRow(int row) const;

  int col_count_ = 5;
  int row_count_ = 5;
  int fixed_cols_ = 1;
  int fixed_rows_ = 1;
  std::vector<std::vector<QString>> cells_;  // [col][row]
  int default_col_width_ = 64;
  int default_row_height_ = 24;
  std::vector<int> col_widths_;
  std::vector<int> row_heights_;
  TGridOptions options_ = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  TColor color_ = platform::clWindow;
  TColor fixed_color_ = platform::clBtnFace;
  TFont font_;
  bool default_drawing_ = true;

  int anchor_col_ = 1;
  int anchor_row_ = 1;
  int col_ = 1;
  int row_ = 1;
  int top_row_ = 1;
  int left_col_ = 1;
  bool dragging_ = false;
  bool syncing_scroll_ = false;

  QLineEdit* editor_ = nullptr;
  bool editor_open_ = false;
  bool editor_loading_ = false;
  int edit_col_ = 0;
  int edit_row_ = 0;
  QString edit_original_;

  TCanvas* canvas_ = nullptr;
};

}  // namespace controls
