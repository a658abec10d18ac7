/*
 * Paints the class library's panel and registers the defaults of its streamed properties. Each
 * setter ignores a value equal to the current one, or out of range, and otherwise schedules a
 * repaint. Painting builds a canvas and calls Paint. Paint draws the outer bevel, the border, the
 * inner bevel, the face and the caption in that order, shrinking one rectangle as it goes so each
 * layer lies inside the one before. Frame3D draws one bevel and leaves that rectangle shrunk for
 * the next layer.
 */
#include "controls/panel.h"

#include <QFontMetrics>
#include <QPainter>

#include "controls/form_stream.h"

namespace controls {
namespace {

// Runs during static initialisation through a namespace-scope constant. The values repeat the
// member initialisers of TPanel.
[[maybe_unused]] const bool kDefaults = DeclareStoredDefaults(
    &TPanel::staticMetaObject, {{"Color", QVariant::fromValue(platform::clBtnFace)},
                                {"BevelOuter", QVariant::fromValue(TPanel::bvRaised)},
                                {"BevelInner", QVariant::fromValue(TPanel::bvNone)},
                                {"BevelWidth", 1},
                                {"BorderWidth", 0}});

}  // namespace

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
  // Any change to the caption font repaints the panel.
  font_.OnChange = [this] { update(); };
}

TPanel::~TPanel() = default;

void TPanel::SetColor(platform::TColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

void TPanel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TPanel::SetBevelOuter(TPanelBevel bevel) {
  if (bevel == bevel_outer_) return;
  bevel_outer_ = bevel;
  update();
}

void TPanel::SetBevelInner(TPanelBevel bevel) {
  if (bevel == bevel_inner_) return;
  bevel_inner_ = bevel;
  update();
}

void TPanel::SetBevelWidth(int width) {
  // A bevel is at least 1 pixel wide, so 0 or a negative width is ignored.
  if (width < 1 || width == bevel_width_) return;
  bevel_width_ = width;
  update();
}

void TPanel::SetBorderWidth(int width) {
  // A border of 0 is allowed and means the bevels touch.
  if (width < 0 || width == border_width_) return;
  border_width_ = width;
  update();
}

void TPanel::Loaded() {}

TRect TPanel::InnerRect() const {
  // Example: border 2 with both bevels raised at width 1 gives an inset of 4, so a 100 × 50 panel
  // yields the rectangle (4, 4, 96, 46).
  int inset = border_width_;
  if (bevel_outer_ != bvNone) inset += bevel_width_;
  if (bevel_inner_ != bvNone) inset += bevel_width_;
  return {inset, inset, width() - inset, height() - inset};
}

void TPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  TCanvas canvas(painter);
  Paint(canvas);
}

void TPanel::Paint(TCanvas& canvas) {
  using platform::clBtnHighlight;
  using platform::clBtnShadow;
  TRect r{0, 0, width(), height()};
  auto bevel = [&](TPanelBevel kind) {
    if (kind == bvNone) return;
    platform::TColor top = kind == bvLowered ? clBtnShadow : clBtnHighlight;
    platform::TColor bottom = kind == bvLowered ? clBtnHighlight : clBtnShadow;
    // bvSpace takes up bevel_width_ pixels but paints both sides in the face colour, so it shows
    // no relief.
    if (kind == bvSpace) top = bottom = color_;
    Frame3D(canvas, r, top, bottom, bevel_width_);
  };
  bevel(bevel_outer_);
  // The border between the bevels has the face colour.
  canvas.Brush().Color = color_;
  canvas.Brush().Style = bsSolid;
  // Each pass frames r in the face colour, then shrinks it by one pixel on every side.
  for (int i = 0; i < border_width_; ++i) {
    canvas.FrameRect(r);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  bevel(bevel_inner_);
  canvas.FillRect(r);
  if (!caption_.isEmpty()) {
    canvas.Brush().Style = bsClear;
    canvas.Font() = font_;
    int w = canvas.TextWidth(caption_);
    int h = canvas.TextHeight(caption_);
    // Centres the caption. Example: r from 0 to 100 and text 40 wide gives x = (0 + 100 − 40) / 2
    // = 30.
    canvas.TextRect(r, (r.Left + r.Right - w) / 2, (r.Top + r.Bottom - h) / 2, caption_);
  }
}

void Frame3D(TCanvas& canvas, TRect& r, platform::TColor top, platform::TColor bottom, int width) {
  QPainter& p = canvas.Painter();
  QColor qt = platform::ToQColor(top);
  QColor qb = platform::ToQColor(bottom);
  // Stops early once the rectangle has no width or height left, so a large bevel on a tiny panel
  // cannot invert r.
  for (int i = 0; i < width && r.Right - r.Left >= 1 && r.Bottom - r.Top >= 1; ++i) {
    int w = r.Width(), h = r.Height();
    // Top and left, then bottom and right; the bottom-left and top-right
    // corner pixels belong to the dark side.
    p.fillRect(QRect(r.Left, r.Top, w - 1, 1), qt);
    p.fillRect(QRect(r.Left, r.Top, 1, h - 1), qt);
    // The bottom row runs the full width and the right column the full height, so both corners
    // they share with the light sides are painted dark.
    p.fillRect(QRect(r.Left, r.Bottom - 1, w, 1), qb);
    p.fillRect(QRect(r.Right - 1, r.Top, 1, h), qb);
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
}

}  // namespace controls
