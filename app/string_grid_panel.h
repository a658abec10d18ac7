/*
 * Declares a label that paints its caption turned by a given angle, and the panel that places a
 * grid beside two axis titles. The panel owns the grid and both labels; most of its properties
 * hold no state of their own and read or write the grid directly, while its colour and axis font
 * are kept here and pushed to the labels.
 */
#pragma once

#include <QLabel>
#include <QWidget>

#include "app/ov_string_grid.h"
#include "controls/canvas.h"

namespace app {

// A label that draws its caption at any angle, in tenths of a degree
// counter-clockwise; 900 reads upwards.
class TRotateLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TRotateLabel(QWidget* owner = nullptr);
  ~TRotateLabel() override;

  // In tenths of a degree; Paint uses only whole degrees.
  int Orientation() const { return orientation_; }
  void SetOrientation(int value);
  const controls::TFont& GetFont() const { return font_; }
  void SetFont(const controls::TFont& font);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TColor Color() const { return color_; }
  void SetColor(TColor color);

  // Draws onto any canvas; paintEvent passes one made on the label itself.
  void Paint(controls::TCanvas& canvas);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int orientation_ = 0;
  controls::TFont font_;
  QString caption_;
  // Fills the label before the caption is drawn.
  TColor color_ = platform::clBtnFace;
};

// The main window's table: a table grid with the X-axis title above it and
// the Y-axis title written upwards along its left side. It republishes the
// grid's properties and reports the grid's edits with the grid as sender.
class TStringGridPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TStringGridPanel(QWidget* owner = nullptr);
  ~TStringGridPanel() override;

  // Owned by the panel and deleted in its destructor.
  TOvStringGrid* Grid() const { return grid_; }
  QLabel* XLabel() const { return x_label_; }
  TRotateLabel* YLabel() const { return y_label_; }

  // Recomputes the three children's geometry from the axis font's line height and the panel size.
  void DoResize();
  // Calls OnSetEditText, if set, with grid_ as the sender whatever sender is passed.
  void SetEditText(QObject* sender, int ACol, int ARow, const QString& value);
  controls::TStringGrid::TSetEditEvent OnSetEditText;
  // The grid's step texts and the end of its edits, with the grid as sender.
  TOvStringGrid::TStepTextEvent OnStepText;
  TOvStringGrid::TEditDoneEvent OnEditDone;

  TColor Color() const { return color_; }
  void SetColor(TColor color);

  // These getters read the grid, so they always reflect it; the setters defined in the source file
  // also schedule an update, while the inline ones pass straight through.
  bool GetEditEnable() const { return grid_->GetEditEnable(); }
  void SetEditEnable(bool value);
  controls::TGridOptions GetGridOptions() const { return grid_->Options(); }
  void SetGridOptions(controls::TGridOptions value) { grid_->SetOptions(value); }
  TColor GetFixedHighlightColor() const { return grid_->GetFixedHighlightColor(); }
  void SetFixedHighlightColor(TColor value);
  TColor GetSelectedColor() const { return grid_->GetSelectedColor(); }
  void SetSelectedColor(TColor value);
  TColor GetSelectedBlendColor() const { return grid_->GetSelectedBlendColor(); }
  void SetSelectedBlendColor(TColor value);
  TColor GetTextHighlightColor() const { return grid_->GetTextHighlightColor(); }
  void SetTextHighlightColor(TColor value);
  TColor GetTextFixedHighlightColor() const { return grid_->GetTextFixedHighlightColor(); }
  void SetTextFixedHighlightColor(TColor value);
  TColor GetTextFixedColor() const { return grid_->GetTextFixedColor(); }
  void SetTextFixedColor(TColor value);
  TColor GetFixedColor() const { return grid_->FixedColor(); }
  void SetFixedColor(TColor value);
  // Returns the grid's own font object.
  const controls::TFont& GetGridFont() const { return grid_->Font(); }
  void SetGridFont(const controls::TFont& font);
  const controls::TFont& GetAxisFont() const { return axis_font_; }
  // Restyles both labels and redoes the layout, since the label band follows this font.
  void SetAxisFont(const controls::TFont& font);
  QString GetXAxisTitle() const { return x_label_->text(); }
  void SetXAxisTitle(const QString& title);
  QString GetYAxisTitle() const { return y_label_->Caption(); }
  void SetYAxisTitle(const QString& title);
  int GetColCount() const { return grid_->ColCount(); }
  void SetColCount(int value) { grid_->SetColCount(value); }
  int GetRowCount() const { return grid_->RowCount(); }
  void SetRowCount(int value) { grid_->SetRowCount(value); }
  int GetFixedRows() const { return grid_->FixedRows(); }
  void SetFixedRows(int value) { grid_->SetFixedRows(value); }
  int GetFixedCols() const { return grid_->FixedCols(); }
  void SetFixedCols(int value) { grid_->SetFixedCols(value); }
  int GetDefaultRowHeight() const { return grid_->DefaultRowHeight(); }
  void SetDefaultRowHeight(int value) { grid_->SetDefaultRowHeight(value); }
  int GetDefaultColWidth() const { return grid_->DefaultColWidth(); }
  void SetDefaultColWidth(int value) { grid_->SetDefaultColWidth(value); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ApplyLabelStyle();

  // Created in the constructor and deleted in the destructor, grid first.
  TOvStringGrid* grid_ = nullptr;
  QLabel* x_label_ = nullptr;
  TRotateLabel* y_label_ = nullptr;
  // Shared by both titles; its line height sets the label band.
  controls::TFont axis_font_;
  // Background of the panel and of both labels.
  TColor color_ = platform::clBtnFace;
};

}  // namespace app
