/*
 * A string grid for editing tables that adds a fading trace of recently hit cells, band colouring
 * of the selection, whole row or column selection from header clicks, stepping with PageUp and
 * PageDown, and copying a typed value into the whole selection. SetTraceValues maps an x,y value
 * to a column and row through the numbers in the header row and column and stores them in a ring
 * of weighted samples. GetCellColor blends yellow into cells found in the ring while they are
 * painted, and DrawCell then frames the current trace cell. SetNumTraceCells and GetTraceColor
 * take mutex_, which Lock and Unlock also expose. Editing is switched on for each key press and
 * off again at key release and at every mouse press.
 */
#include "app/ov_string_grid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/number_text.h"

namespace app {

using controls::TGridRect;

namespace {

// Fixed colours: the trace blend goes towards kYellow, and unselected data cells get kWhite with
// kBlack text.
constexpr TColor kYellow = TColor::FromValue(65535);
constexpr TColor kWhite = TColor::FromValue(16777215);
constexpr TColor kBlack = TColor::FromValue(0);

// The integer at the start of a text: leading blanks, an optional sign and
// decimal digits up to the first other character; no digits read 0.
long long LeadingInteger(const QString& text) {
  int i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
    // Further digits are ignored once the value reaches 10^12, so a long text cannot overflow. For
    // example, " -42x" gives -42 and "x5" gives 0.
    if (value < 1000000000000LL) value = value * 10 + (text[i].unicode() - '0');
  }
  return negative ? -value : value;
}

// The class library's virtual-key code of a key event, for the keys the
// key-up copy looks at; 0 for every other key.
int VirtualKey(const QKeyEvent* event) {
  const int key = event->key();
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  // Digits give 0x30..0x39, or 0x60..0x69 when typed on the keypad; keypad 7 gives 0x67.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return (keypad ? 0x60 : 0x30) + (key - Qt::Key_0);
  if (keypad) {
    switch (key) {
      case Qt::Key_Asterisk: return 0x6A;
      case Qt::Key_Plus: return 0x6B;
      case Qt::Key_Comma: return 0x6C;  // the keypad's separator key
      case Qt::Key_Minus: return 0x6D;
      default: return 0;
    }
  }
  if (key == Qt::Key_Backspace) return 0x08;
  if (key == Qt::Key_Delete) return 0x2E;
  // Only A to F are mapped, as 0x41..0x46, for the hex keys.
  if (key >= Qt::Key_A && key <= Qt::Key_F) return 0x41 + (key - Qt::Key_A);
  return 0;
}

}  // namespace

TOvStringGrid::TOvStringGrid(QWidget* owner) : TUloStringGrid(owner) {
  // The base grid's colour callback is routed to GetCellColor for every painted cell.
  OnGetCellColor = [this](QObject* sender, int row, int col, controls::TGridDrawState state,
                          controls::TCellAlignment& alignment, bool& multi_line, controls::TBrush& brush,
                          controls::TFont& font) {
    GetCellColor(sender, row, col, state, alignment, multi_line, brush, font);
  };
}

// Shrinking the ring to zero releases the samples under the mutex.
TOvStringGrid::~TOvStringGrid() { SetNumTraceCells(0); }

void TOvStringGrid::Lock() { mutex_.lock(); }
void TOvStringGrid::Unlock() { mutex_.unlock(); }

// This setter and the colour setters below repaint the whole grid at once, even when the value is
// unchanged.
void TOvStringGrid::SetEditEnable(bool value) {
  edit_enabled_ = value;
  InvalidateGrid();
}

void TOvStringGrid::SetFixedHighlightColor(TColor value) {
  fixed_highlight_color_ = value;
  InvalidateGrid();
}
void TOvStringGrid::SetSelectedColor(TColor value) {
  selected_color_ = value;
  InvalidateGrid();
}
void TOvStringGrid::SetSelectedBlendColor(TColor value) {
  selected_blend_color_ = value;
  InvalidateGrid();
}
void TOvStringGrid::SetTextHighlightColor(TColor value) {
  text_highlight_color_ = value;
  InvalidateGrid();
}
void TOvStringGrid::SetTextFixedHighlightColor(TColor value) {
  text_fixed_highlight_color_ = value;
  InvalidateGrid();
}
void TOvStringGrid::SetTextFixedColor(TColor value) {
  text_fixed_color_ = value;
  InvalidateGrid();
}

// Repaints only on a real change.
void TOvStringGrid::SetCellTraceEnabled(bool value) {
  if (value == cell_trace_enabled_) return;
  cell_trace_enabled_ = value;
  InvalidateGrid();
}

// ---- trace ring ----

void TOvStringGrid::SetTraceDuration(int ms) {
  if (ms == trace_duration_) return;
  trace_duration_ = ms;
  UpdateNumTraceCells();
}

void TOvStringGrid::SetTraceUpdateRate(int ms) {
  if (ms == trace_update_rate_) return;
  trace_update_rate_ = ms;
  UpdateNumTraceCells();
}

// Cells equal the duration in seconds times the samples per second, truncated. For example, 2000
// ms at 100 ms per update gives 2 × 10 = 20 cells. A zero rate gives no ring; a zero duration
// gives a single cell.
void TOvStringGrid::UpdateNumTraceCells() {
  int n = 0;
  if (trace_update_rate_ != 0) {
    const double r = 1000.0 / trace_update_rate_;
    if (r == 0.0) {
      n = 0;
    } else if (trace_duration_ == 0) {
      n = 1;
    } else {
      // Bounded before the conversion: a huge duration fits no int.
      n = static_cast<int>(std::clamp(std::trunc(trace_duration_ * 0.001 * r), 0.0, double{kMaxTraceCells}));
    }
  }
  SetNumTraceCells(n);
}

void TOvStringGrid::SetNumTraceCells(int n) {
  // An unchanged count keeps the ring and its samples; any other count resets every sample.
  n = std::clamp(n, 0, kMaxTraceCells);
  if (n == NumTraceCells()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  ring_.assign(static_cast<std::size_t>(n), TTraceSample{});
  // A shrunk ring must never be read at an index beyond its end; the next
  // sample goes into slot 0.
  newest_ = n > 0 ? n - 1 : 0;
}

// newest_ moves one slot forward and wraps to 0. With no cells nothing is stored, and the trace
// row and column keep their last values.
void TOvStringGrid::SetTraceValues(double x, double y) {
  const int n = NumTraceCells();
  ++newest_;
  if (newest_ >= n) newest_ = 0;
  if (newest_ < n) {
    TTraceSample& slot = ring_[static_cast<std::size_t>(newest_)];
    slot.Col = LookupCol(x);
    slot.Row = LookupRow(y);
    trace_row_ = slot.Row;
    trace_col_ = slot.Col;
  }
  // Weights fall with age. With n = 4 and newest_ = 1: slot 1 gets 1.0, slot 0 gets 3/4, slot 3
  // gets 2/4, and slot 2, the oldest, gets 1/4.
  for (int i = 0; i < n; ++i) {
    TTraceSample& slot = ring_[static_cast<std::size_t>(i)];
    if (i == newest_) {
      slot.Weight = 1.0;
    } else if (i > newest_) {
      slot.Weight = static_cast<double>(i - newest_) / n;
    } else {
      slot.Weight = static_cast<double>(n + i - newest_) / n;
    }
  }
  InvalidateGrid();
}

// Walks the header cells from index 1 and compares v with the midpoint of each neighbouring pair.
// It returns the first index whose midpoint v does not exceed, or the last index when v passes
// every midpoint. It returns -1 when an empty header stops the walk or there are fewer than three
// cells. With headers 1000, 2000 and 3000 at indexes 1..3, v = 1400 gives 1 and v = 2600 gives 3.
int TOvStringGrid::Lookup(double v, bool cols) const {
  const int count = cols ? ColCount() : RowCount();
  auto text = [&](int i) { return cols ? Cells(i, 0) : Cells(0, i); };
  int result = -1;
  for (int i = 1; i < count - 1; ++i) {
    const QString a = text(i);
    const QString b = text(i + 1);
    if (a.isEmpty() || b.isEmpty()) break;
    double lo = 0.0;
    double hi = 0.0;
    if (!platform::TryStrToFloat(a.toStdString(), lo) || !platform::TryStrToFloat(b.toStdString(), hi)) continue;
    const double mid = hi == lo ? 0.0 : lo + (hi - lo) * 0.5;
    if (v <= mid) return i;
    if (i == count - 2) result = count - 1;
  }
  return result;
}

int TOvStringGrid::LookupCol(double x) const { return Lookup(x, true); }
int TOvStringGrid::LookupRow(double y) const { return Lookup(y, false); }

// w is the share of a and is capped at 1. For example, w = 0.25 with channel 255 in a and 0 in b
// gives trunc(63.75) = 63.
TColor TOvStringGrid::Blend(double w, TColor a, TColor b) {
  if (w > 1.0) w = 1.0;
  const TColor ra = platform::ColorToRGB(a);
  const TColor rb = platform::ColorToRGB(b);
  auto channel = [w](int ca, int cb) {
    return static_cast<std::uint8_t>(static_cast<int>(std::trunc(ca * w + (1.0 - w) * cb)));
  };
  return TColor(channel(ra.Red(), rb.Red()), channel(ra.Green(), rb.Green()), channel(ra.Blue(), rb.Blue()));
}

TColor TOvStringGrid::GetTraceColor(int ACol, int ARow, TColor color) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int n = NumTraceCells();
  if (n == 0) return color;
  // The search runs from the newest sample backwards, so the most recent hit on the cell sets the
  // weight; a cell not in the ring keeps its colour.
  const int start = newest_ < n ? newest_ : 0;
  for (int k = 0; k < n; ++k) {
    const TTraceSample& slot = ring_[static_cast<std::size_t>((start - k + n) % n)];
    if (slot.Col == ACol && slot.Row == ARow) return Blend(slot.Weight, kYellow, color);
  }
  return color;
}

void TOvStringGrid::DrawCellBorder(controls::TCanvas* canvas, int ARow, int ACol, TColor color) {
  if (canvas == nullptr) return;
  const platform::TRect r = CellRect(ACol, ARow);
  const TColor saved = canvas->Brush().Color;
  canvas->Brush().Color = color;
  canvas->Brush().Style = controls::bsSolid;
  // Two frames, one a pixel outside the cell's rectangle and one on it, give a two-pixel border;
  // the brush colour is restored afterwards.
  canvas->FrameRect(platform::TRect{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1});
  canvas->FrameRect(r);
  canvas->Brush().Color = saved;
}

// ---- cell colours ----

void TOvStringGrid::GetCellColor(QObject*, int ARow, int ACol, controls::TGridDrawState AState,
                                 controls::TCellAlignment&, bool&, controls::TBrush& ABrush, controls::TFont& AFont) {
  const bool fixed = (AState & controls::gdFixed) != 0;
  const bool selected = (AState & controls::gdSelected) != 0;
  AFont.SetColor(platform::clWindowText);
  if (fixed) {
    ABrush.Color = FixedColor();
    AFont.SetColor(text_fixed_color_);
  }
  bool in_trace_row = false;
  bool in_trace_col = false;
  bool trace_cell = false;
  if (cell_trace_enabled_) {
    in_trace_row = ARow == trace_row_;
    in_trace_col = ACol == trace_col_;
    // The trace cell is where the trace row and column cross, outside the header row and column.
    trace_cell = in_trace_row && in_trace_col && ARow > 0 && ACol > 0;
  }
  if (!fixed) {
    if (selected) {
      ABrush.Color = selected_color_;
      AFont.SetColor(text_highlight_color_);
    } else {
      ABrush.Color = kWhite;
      AFont.SetColor(kBlack);
    }
    AFont.SetStyle(controls::fsBold);
  }
  // Cells that share a column or row with the selection but are not selected form a band: header
  // cells get the fixed highlight, data cells the blend colour. The trace cell stays out of the
  // band.
  if (!trace_cell) {
    const TGridRect sel = Selection();
    const bool band = !selected && ((ACol >= sel.Left && ACol <= sel.Right) || (ARow >= sel.Top && ARow <= sel.Bottom));
    if (band) {
      if (fixed) {
        ABrush.Color = fixed_highlight_color_;
        AFont.SetColor(text_fixed_highlight_color_);
      } else {
        ABrush.Color = selected_blend_color_;
      }
    }
  }
  // Trace colouring applies to data cells only, on top of the colour chosen so far; a changed
  // colour means the cell is in the ring.
  if (!fixed && cell_trace_enabled_) {
    const TColor c = GetTraceColor(ACol, ARow, ABrush.Color);
    if (c != ABrush.Color) {
      // The frame goes on once the cell is filled, or the fill would cover it.
      if (trace_cell) border_pending_ = true;
      ABrush.Color = c;
      AFont.SetColor(kBlack);
      AFont.SetStyle(controls::fsBold);
    }
  }
  // Header cells of the trace row or column get yellow text.
  if (fixed && (in_trace_row || in_trace_col)) AFont.SetColor(kYellow);
}

void TOvStringGrid::DrawCell(int ACol, int ARow, const platform::TRect& ARect, controls::TGridDrawState AState) {
  // GetCellColor sets border_pending_ during the base drawing, so it is reset before and after to
  // keep it from carrying over to another cell.
  border_pending_ = false;
  TUloStringGrid::DrawCell(ACol, ARow, ARect, AState);
  if (border_pending_) DrawCellBorder(Canvas(), ARow, ACol, kBlack);
  border_pending_ = false;
}

// ---- mouse ----

void TOvStringGrid::SetEditingOption(bool on) {
  const controls::TGridOptions options = Options();
  const controls::TGridOptions wanted = on ? (options | controls::goEditing) : (options & ~controls::goEditing);
  // SetOptions is called only on a real change.
  if (wanted != options) SetOptions(wanted);
}

void TOvStringGrid::mousePressEvent(QMouseEvent* event) {
  TUloStringGrid::mousePressEvent(event);
  // Editing goes off at every press, so a click only selects.
  SetEditingOption(false);
  if (event->button() != Qt::LeftButton) return;
  int c = -1;
  int r = -1;
  const QPoint p = event->position().toPoint();
  MouseToCell(p.x(), p.y(), c, r);
  // Header clicks select whole ranges: the corner selects all data cells, a header column cell
  // selects its column, and a header row cell selects its row.
  if (c == 0 && r == 0) {
    SetSelection(TGridRect{FixedCols(), FixedRows(), ColCount() - FixedCols(), RowCount() - FixedRows()});
  } else if (r == 0 && c > 0) {
    SetSelection(TGridRect{c, FixedRows(), c, RowCount() - FixedRows()});
  } else if (c == 0 && r > 0) {
    SetSelection(TGridRect{FixedCols(), r, ColCount() - FixedCols(), r});
  }
  InvalidateGrid();
}

void TOvStringGrid::mouseMoveEvent(QMouseEvent* event) {
  TUloStringGrid::mouseMoveEvent(event);
  // The grid is repainted while dragging so the band follows the selection.
  if (event->buttons() & Qt::LeftButton) InvalidateGrid();
}

void TOvStringGrid::mouseReleaseEvent(QMouseEvent* event) {
  TUloStringGrid::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) {
    // The anchor becomes the top-left, the current cell the bottom-right.
    SetSelection(Selection());
    InvalidateGrid();
  }
}

void TOvStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click never opens the editor; it acts as a second press.
  mousePressEvent(event);
}

// ---- keyboard ----

void TOvStringGrid::keyPressEvent(QKeyEvent* event) {
  // Editing is enabled for this press, and StepKey takes PageUp and PageDown first.
  if (edit_enabled_) {
    SetEditingOption(true);
    if (StepKey(event)) return;
  }
  // In hex mode, a to f are passed on with upper-case text unless Ctrl or Alt is held, so
  // shortcuts keep their keys.
  if (hex_mode_ && edit_enabled_ && event->key() >= Qt::Key_A && event->key() <= Qt::Key_F &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    const QString upper = event->text().toUpper();
    QKeyEvent shifted(event->type(), event->key(), event->modifiers(), upper, event->isAutoRepeat(),
                      static_cast<quint16>(event->count()));
    TUloStringGrid::keyPressEvent(&shifted);
    return;
  }
  TUloStringGrid::keyPressEvent(event);
}

bool TOvStringGrid::StepKey(QKeyEvent* event) {
  const int key = event->key();
  if (key != Qt::Key_PageUp && key != Qt::Key_PageDown) return false;
  if (EditorMode()) SetEditorMode(false);  // commits the typed text first
  // PageUp adds 1 and PageDown subtracts 1.
  Step(key == Qt::Key_PageUp ? 1 : -1);
  event->accept();
  SetEditingOption(false);
  return true;
}

// Each selected cell gets its leading integer plus delta, or the text OnStepText returns; "12.7"
// stepped up becomes "13". Each cell is reported through OnSetEditText, and the whole step once
// through OnEditDone.
void TOvStringGrid::Step(int delta) {
  const TGridRect sel = Selection();
  for (int c = sel.Left; c <= sel.Right; ++c) {
    for (int r = sel.Top; r <= sel.Bottom; ++r) {
      const long long value = LeadingInteger(Cells(c, r));
      std::optional<QString> given;
      if (OnStepText) given = OnStepText(this, c, r, value, delta);
      const QString text = given.value_or(QString::number(value + delta));
      SetCells(c, r, text);
      if (OnSetEditText) OnSetEditText(this, c, r, text);
    }
  }
  if (OnEditDone) OnEditDone(this);
}

void TOvStringGrid::SetEditText(int ACol, int ARow, const QString& value) {
  TUloStringGrid::SetEditText(ACol, ARow, value);
  // The open editor reports every change of its text; with the editor
  // closed this is its last text, stored as it closed.
  if (!EditorMode() && OnEditDone) OnEditDone(this);
}

void TOvStringGrid::keyReleaseEvent(QKeyEvent* event) {
  KeyUp(event);
  TUloStringGrid::keyReleaseEvent(event);
}

void TOvStringGrid::KeyUp(QKeyEvent* event) {
  if (edit_enabled_ && !event->isAutoRepeat()) {
    const int vk = VirtualKey(event);
    // Copy keys are digits, keypad digits and operators, Backspace, Delete and, in hex mode, A to
    // F. Auto-repeated releases are ignored, so a held key copies once, on its final release.
    const bool copy_key = (vk >= 0x30 && vk <= 0x39) || (vk >= 0x60 && vk <= 0x6D) || vk == 0x08 || vk == 0x2E ||
                          (hex_mode_ && vk >= 0x41 && vk <= 0x46);
    if (copy_key) CopyToSelection();
  }
  // Editing goes off again after every key release.
  SetEditingOption(false);
}

void TOvStringGrid::CopyToSelection() {
  QString text = Cells(Col(), Row());
  if (hex_mode_) {
    // In hex mode a text of three or more characters is not copied.
    if (text.size() >= 3) return;
    text = text.toUpper();
  }
  const TGridRect sel = Selection();
  bool copied = false;
  for (int c = sel.Left; c <= sel.Right; ++c) {
    for (int r = sel.Top; r <= sel.Bottom; ++r) {
      // The current cell already holds the text, so it is skipped.
      if (c == Col() && r == Row()) continue;
      SetCells(c, r, text);
      copied = true;
    }
  }
  // The copies are stored at once: one more edit event for the current cell
  // makes the grid's owner store every cell, so the table never holds older
  // values than the grid shows.
  if (copied && OnSetEditText) OnSetEditText(this, Col(), Row(), text);
  InvalidateGrid();
}

bool TOvStringGrid::eventFilter(QObject* watched, QEvent* event) {
  QLineEdit* editor = InplaceEditor();
  if (editor != nullptr && watched == editor) {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        // The window's shortcuts come before the editor's own keys; keys
        // bound to no shortcut still reach the editor.
        event->ignore();
        return true;
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // In hex mode, a to f typed into the editor are inserted as upper case and the event is
        // consumed.
        if (hex_mode_ && text.size() == 1 && text[0] >= QLatin1Char('a') && text[0] <= QLatin1Char('f')) {
          editor->insert(text.toUpper());
          return true;
        }
        break;
      }
      case QEvent::KeyRelease:
        // Releases in the editor run the copy logic and are not passed on.
        KeyUp(static_cast<QKeyEvent*>(event));
        return true;
      default: break;
    }
  }
  return TUloStringGrid::eventFilter(watched, event);
}

}  // namespace app
