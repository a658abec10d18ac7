#pragma once

#include <Qt>

#include <cstdint>
#include <functional>

#include "controls/string_grid.h"

namespace controls {

enum TCellAlignment : std::uint8_t {
  caTopLeft,
  caTopCenter,
  caTopRight,
  caMiddleLeft,
  caCenter,
  caMiddleRight,
  caBottomLeft,
  caBottomCenter,
  caBottomRight,
};

// Text-drawing flags of a cell, kept with their documented values.
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_RIGHT = 0x2;
inline constexpr unsigned DT_VCENTER = 0x4;
inline constexpr unsigned DT_BOTTOM = 0x8;
inline constexpr unsigned DT_WORDBREAK = 0x10;
inline constexpr unsigned DT_SINGLELINE = 0x20;
inline constexpr unsigned DT_NOPREFIX = 0x800;

// Only the top alignments allow multi-line text.
constexpr bool IsTopAlignment(int alignment) { return alignment >= 0 && alignment < 3; }

// The text format of a cell: 0x810 (multi-line) or 0x820 plus the alignment
// flags; an alignment outside the enumeration adds nothing.
unsigned CellTextFormat(int alignment, bool multi_line);
// The same format as Qt text flags; the text is clipped by the caller.
int CellTextFlags(unsigned format);

// Asked, cell by cell, for the colours, alignment and wrapping of the cell.
// The row comes before the column.
using TColorEvent = std::function<void(QObject* Sender, int ARow, int ACol, TGridDrawState AState,
                                       TCellAlignment& Alignment, bool& MultiLine, TBrush& ABrush, TFont& AFont)>;

// String grid with row and column titles, one alignment for every cell,
// optional word-wrapped text and a per-cell colour event.
class TUloStringGrid : public TStringGrid {
  Q_OBJECT

 public:
  explicit TUloStringGrid(QWidget* parent = nullptr);
  ~TUloStringGrid() override;

  TColorEvent OnGetCellColor;

  const QStringList& RowTitles() const { return row_titles_; }
  // Copies the titles into column 0, as far as the rows reach.
  void SetRowTitles(const QStringList& titles);
  const QStringList& ColTitles() const { return col_titles_; }
  // Copies the titles into row 0, as far as the columns reach.
  void SetColTitles(const QStringList& titles);
  TCellAlignment DefaultCellsAlignment() const { return alignment_; }
  void SetDefaultCellsAlignment(TCellAlignment value);
  bool DefaultMultiLineCells() const { return multi_line_; }
  void SetDefaultMultiLineCells(bool value);

  // After a form has been streamed in: writes the row titles, then the
  // column titles, into the cells without repainting.
  virtual void Loaded();

 protected:
  void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) override;

 private:
  void WriteRowTitles();
  void WriteColTitles();

  QStringList row_titles_;
  QStringList col_titles_;
  TCellAlignment alignment_ = caTopLeft;
  bool multi_line_ = false;
};

}  // namespace controls
