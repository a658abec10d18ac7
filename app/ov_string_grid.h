#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "controls/ulo_s_grid.h"

namespace app {

using platform::TColor;

// The map editor's table grid: the editor's colour scheme with a cross band
// through the selection, header clicks that select a column, a row or the
// whole body, keyboard-only editing, PageUp/PageDown steps on every selected
// cell (+1/-1 unless the owner gives the step), copying of the typed text
// into the whole selection, and the live cell trace: a ring of recent
// operating points tinted yellow, fading with age. Main thread only.
class TOvStringGrid : public controls::TUloStringGrid {
  Q_OBJECT

 public:
  // One ring slot: how strongly the cell is tinted and which cell it is.
  struct TTraceSample {
    double Weight = 0.0;
    int Row = -1;
    int Col = -1;
  };

  // The text a PageUp (delta +1) or PageDown (-1) step writes into a cell,
  // from the integer at the start of the cell's text; none leaves the grid's
  // own step, that integer plus delta.
  using TStepTextEvent =
      std::function<std::optional<QString>(QObject* sender, int ACol, int ARow, long long value, int delta)>;
  // An edit is over: the in-place editor closed and its text was stored, or
  // a step was written into every selected cell.
  using TEditDoneEvent = std::function<void(QObject* sender)>;

  explicit TOvStringGrid(QWidget* owner = nullptr);
  ~TOvStringGrid() override;

  TStepTextEvent OnStepText;
  TEditDoneEvent OnEditDone;

  void Lock();
  void Unlock();

  bool GetEditEnable() const { return edit_enabled_; }
  void SetEditEnable(bool value);
  TColor GetFixedHighlightColor() const { return fixed_highlight_color_; }
  void SetFixedHighlightColor(TColor value);
  TColor GetSelectedColor() const { return selected_color_; }
  void SetSelectedColor(TColor value);
  TColor GetSelectedBlendColor() const { return selected_blend_color_; }
  void SetSelectedBlendColor(TColor value);
  TColor GetTextHighlightColor() const { return text_highlight_color_; }
  void SetTextHighlightColor(TColor value);
  TColor GetTextFixedHighlightColor() const { return text_fixed_highlight_color_; }
  void SetTextFixedHighlightColor(TColor value);
  TColor GetTextFixedColor() const { return text_fixed_color_; }
  void SetTextFixedColor(TColor value);

  bool GetCellTraceEnabled() const { return cell_trace_enabled_; }
  void SetCellTraceEnabled(bool value);
  int GetTraceDuration() const { return trace_duration_; }
  void SetTraceDuration(int ms);
  int GetTraceUpdateRate() const { return trace_update_rate_; }
  void SetTraceUpdateRate(int ms);
  bool GetHexMode() const { return hex_mode_; }
  void SetHexMode(bool value) { hex_mode_ = value; }

  // The longest trace the options offer, 20 s at 50 ms: every tick and
  // every painted cell walk the ring, so it never grows beyond this.
  static constexpr int kMaxTraceCells = 400;

  // Ring size from the duration and the sample interval, at most
  // kMaxTraceCells.
  void UpdateNumTraceCells();
  void SetNumTraceCells(int n);
  int NumTraceCells() const { return static_cast<int>(ring_.size()); }
  // Adds one operating point: x on the column axis, y on the row axis.
  void SetTraceValues(double x, double y);
  int TraceRow() const { return trace_row_; }
  int TraceCol() const { return trace_col_; }

  // The column (row) whose axis value is nearest x (y), -1 when none.
  int LookupCol(double x) const;
  int LookupRow(double y) const;

  // The colour tinted by the cell's newest sample, else the colour unchanged.
  TColor GetTraceColor(int ACol, int ARow, TColor color);
  void DrawCellBorder(controls::TCanvas* canvas, int ARow, int ACol, TColor color);

  // trunc(a * w + (1 - w) * b) per channel; w above 1 counts as 1.
  static TColor Blend(double w, TColor a, TColor b);

  // The colour callback, public so that it can be asked for a cell directly.
  void GetCellColor(QObject* Sender, int ARow, int ACol, controls::TGridDrawState AState,
                    controls::TCellAlignment& Alignment, bool& MultiLine, controls::TBrush& ABrush,
                    controls::TFont& AFont);

 protected:
  void DrawCell(int ACol, int ARow, const platform::TRect& ARect, controls::TGridDrawState AState) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void SetEditText(int ACol, int ARow, const QString& value) override;

 private:
  void SetEditingOption(bool on);
  // PageUp/PageDown on every selected cell; true when the key was a step.
  bool StepKey(QKeyEvent* event);
  void Step(int delta);
  void KeyUp(QKeyEvent* event);
  void CopyToSelection();
  int Lookup(double v, bool cols) const;

  bool edit_enabled_ = false;
  TColor fixed_highlight_color_ = TColor::FromValue(0);
  TColor selected_color_ = TColor::FromValue(8421504);
  TColor selected_blend_color_ = TColor::FromValue(12632256);
  TColor text_highlight_color_ = TColor::FromValue(65535);
  TColor text_fixed_highlight_color_ = TColor::FromValue(65280);
  TColor text_fixed_color_ = TColor::FromValue(0);
  bool cell_trace_enabled_ = false;
  int trace_duration_ = 0;
  int trace_update_rate_ = 0;
  bool hex_mode_ = false;
  bool border_pending_ = false;

  std::mutex mutex_;
  std::vector<TTraceSample> ring_;
  int newest_ = 0;
  int trace_row_ = 0;
  int trace_col_ = 0;
};

}  // namespace app
