/*
 * Builds the table panel from a grid, a plain label across the top and a rotated label down the
 * left side, and keeps their geometry and colours in step. The grid's edit, step and edit-done
 * callbacks are re-raised through the panel's own handlers with the grid as sender. Colour and
 * axis-font changes reach both labels through ApplyLabelStyle, and font, title or size changes end
 * in DoResize, which lays the three out again.
 */
#include "app/string_grid_panel.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "platform/qt/qt_color.h"

namespace app {

// ---- rotated label ----

TRotateLabel::TRotateLabel(QWidget* owner) : QWidget(owner) { setAttribute(Qt::WA_OpaquePaintEvent); }

TRotateLabel::~TRotateLabel() = default;

void TRotateLabel::SetOrientation(int value) {
  orientation_ = value;
  update();
}

void TRotateLabel::SetFont(const controls::TFont& font) {
  font_ = font;
  if (orientation_ > 0) SetOrientation(orientation_);
  update();
}

void TRotateLabel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TRotateLabel::SetColor(TColor color) {
  color_ = color;
  update();
}

void TRotateLabel::Paint(controls::TCanvas& canvas) {
  // The whole label is filled first because it is marked as painting itself opaquely.
  canvas.Brush().Color = color_;
  canvas.Brush().Style = controls::bsSolid;
  canvas.FillRect(platform::TRect{0, 0, width(), height()});
  if (caption_.isEmpty()) return;
  canvas.Brush().Style = controls::bsClear;
  canvas.Font() = font_;
  const int h = canvas.TextHeight(QStringLiteral("W"));
  const int w = canvas.TextWidth(caption_);
  // Integer division keeps whole degrees only: 900 and 905 both give 90 × 0.01745 ≈ 1.5705
  // radians.
  const double a = (orientation_ / 10) * 0.01745;
  const double s = std::sin(a);
  const double c = std::cos(a);
  // x and y place the text's top-left corner so its rotated box is centred: at 900, s ≈ 1 and c ≈
  // 0, so x = (width − h)/2 and y = (w + height)/2, and text running upwards from y spans height/2
  // ± w/2.
  const int x = static_cast<int>(std::trunc((width() - (w * c + h * s)) * 0.5));
  const int y = static_cast<int>(std::trunc((w * s - h * c + height()) * 0.5));
  // The text turns about its top-left corner, counter-clockwise on screen.
  QPainter& painter = canvas.Painter();
  painter.save();
  painter.translate(x, y);
  // Turns the same radians back into degrees, about 89.98 at 900; the minus sign makes Qt's
  // clockwise rotation counter-clockwise.
  painter.rotate(-(orientation_ / 10) * 0.01745 * 180.0 / M_PI);
  canvas.TextOut(0, 0, caption_);
  painter.restore();
}

void TRotateLabel::paintEvent(QPaintEvent*) {
  controls::TCanvas canvas(this);
  Paint(canvas);
}

// ---- grid panel ----

TStringGridPanel::TStringGridPanel(QWidget* owner) : QWidget(owner) {
  setAutoFillBackground(true);
  grid_ = new TOvStringGrid(this);
  grid_->setObjectName(QStringLiteral("Grid"));
  grid_->setFrameShape(QFrame::NoFrame);
  grid_->SetDefaultCellsAlignment(controls::caCenter);
  // Edits go through SetEditText so that OnSetEditText receives grid_ as the sender.
  grid_->OnSetEditText = [this](QObject* sender, int col, int row, const QString& text) {
    SetEditText(sender, col, row, text);
  };
  grid_->OnStepText = [this](QObject*, int col, int row, long long value, int delta) -> std::optional<QString> {
    // With no handler set, nullopt goes back to the grid.
    if (!OnStepText) return std::nullopt;
    return OnStepText(grid_, col, row, value, delta);
  };
  grid_->OnEditDone = [this](QObject*) {
    if (OnEditDone) OnEditDone(grid_);
  };
  x_label_ = new QLabel(QStringLiteral("X AXIS"), this);
  x_label_->setObjectName(QStringLiteral("XLabel"));
  x_label_->setAlignment(Qt::AlignCenter);
  x_label_->setAutoFillBackground(true);
  y_label_ = new TRotateLabel(this);
  y_label_->setObjectName(QStringLiteral("YLabel"));
  y_label_->SetCaption(QStringLiteral("Y AXIS"));
  y_label_->SetOrientation(900);
  // Both run once here so the children have colours and geometry before the first resize event.
  ApplyLabelStyle();
  DoResize();
}

TStringGridPanel::~TStringGridPanel() {
  // Children go in this order: the grid, then the X label, then the Y label.
  grid_->OnSetEditText = nullptr;
  grid_->OnStepText = nullptr;
  grid_->OnEditDone = nullptr;
  delete grid_;
  delete x_label_;
  delete y_label_;
}

void TStringGridPanel::ApplyLabelStyle() {
  // The X label is a QLabel, so its colours go through its palette; the Y label takes colour and
  // font directly.
  x_label_->setFont(axis_font_.ToQFont());
  QPalette palette = x_label_->palette();
  palette.setColor(QPalette::Window, platform::ToQColor(color_));
  palette.setColor(QPalette::WindowText, platform::ToQColor(axis_font_.Color()));
  x_label_->setPalette(palette);
  y_label_->SetColor(color_);
  y_label_->SetFont(axis_font_);
}

void TStringGridPanel::DoResize() {
  y_label_->SetFont(axis_font_);
  // One line of the axis font sets both the top band's height and the left column's width: a
  // height of 14 on a 700 × 600 panel gives a 700 × 14 X label, a 14 × 600 Y label and the grid at
  // (14, 14) sized 686 × 586.
  const int label_height = QFontMetrics(axis_font_.ToQFont()).height();
  x_label_->setGeometry(0, 0, width(), label_height);
  y_label_->setGeometry(0, 0, label_height, height());
  // std::max keeps the grid's size from going negative when the panel is smaller than the label
  // band.
  grid_->setGeometry(y_label_->width(), label_height, std::max(0, width() - y_label_->width()),
                     std::max(0, height() - label_height));
}

void TStringGridPanel::SetEditText(QObject*, int ACol, int ARow, const QString& value) {
  if (OnSetEditText) OnSetEditText(grid_, ACol, ARow, value);
}

void TStringGridPanel::SetColor(TColor color) {
  color_ = color;
  // The window colour is what auto-fill paints behind the children.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, platform::ToQColor(color));
  setPalette(palette);
  ApplyLabelStyle();
  update();
}

void TStringGridPanel::SetEditEnable(bool value) {
  grid_->SetEditEnable(value);
  update();
}
void TStringGridPanel::SetFixedHighlightColor(TColor value) {
  grid_->SetFixedHighlightColor(value);
  update();
}
void TStringGridPanel::SetSelectedColor(TColor value) {
  grid_->SetSelectedColor(value);
  update();
}
void TStringGridPanel::SetSelectedBlendColor(TColor value) {
  grid_->SetSelectedBlendColor(value);
  update();
}
void TStringGridPanel::SetTextHighlightColor(TColor value) {
  grid_->SetTextHighlightColor(value);
  update();
}
void TStringGridPanel::SetTextFixedHighlightColor(TColor value) {
  grid_->SetTextFixedHighlightColor(value);
  update();
}
void TStringGridPanel::SetTextFixedColor(TColor value) {
  grid_->SetTextFixedColor(value);
  update();
}
void TStringGridPanel::SetFixedColor(TColor value) {
  grid_->SetFixedColor(value);
  update();
}
void TStringGridPanel::SetGridFont(const controls::TFont& font) {
  grid_->Font() = font;
  // Only the grid's viewport is repainted; the layout does not depend on the grid font.
  grid_->viewport()->update();
}
void TStringGridPanel::SetAxisFont(const controls::TFont& font) {
  axis_font_ = font;
  ApplyLabelStyle();
  // The label band's thickness follows the axis font, so the layout is redone.
  DoResize();
}
void TStringGridPanel::SetXAxisTitle(const QString& title) {
  x_label_->setText(title);
  DoResize();
}
void TStringGridPanel::SetYAxisTitle(const QString& title) {
  y_label_->SetCaption(title);
  DoResize();
}

void TStringGridPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  DoResize();
}

void TStringGridPanel::paintEvent(QPaintEvent* event) { QWidget::paintEvent(event); }

}  // namespace app
