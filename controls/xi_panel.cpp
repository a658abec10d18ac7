/*
 * Paints a panel with a one-pixel-per-line gradient from ColorFace to ColorGrad, then draws a 3D
 * frame in ColorLight and ColorDark on top. Each setter repaints only when its value actually
 * changes. The panel also registers its stored defaults with the form stream.
 */
#include "controls/xi_panel.h"

#include <QPainter>

#include "controls/canvas.h"
#include "controls/form_stream.h"
#include "controls/panel.h"

namespace controls {
namespace {

using platform::TColor;

// Runs at static initialisation so the form stream knows which property values count as defaults.
[[maybe_unused]] const bool kDefaults =
    DeclareStoredDefaults(&TXiPanel::staticMetaObject,
                          {{"FillDirection", QVariant::fromValue(TXiPanel::fdHorizontal)}, {"DoubleBuffered", false}});

}  // namespace

// paintEvent covers every pixel, so Qt can skip clearing the background.
TXiPanel::TXiPanel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

TXiPanel::~TXiPanel() = default;

#define MERROW_XI_SETTER(Setter, Type, field) \
  void TXiPanel::Setter(Type value) {         \
    if (value == field) return;               \
    field = value;                            \
    update();                                 \
  }

MERROW_XI_SETTER(SetColorFace, TColor, face_)
MERROW_XI_SETTER(SetColorGrad, TColor, grad_)
MERROW_XI_SETTER(SetColorLight, TColor, light_)
MERROW_XI_SETTER(SetColorDark, TColor, dark_)
MERROW_XI_SETTER(SetFillDirection, TFillDirection, direction_)

#undef MERROW_XI_SETTER

TColor TXiPanel::GradientStep(TColor from, TColor to, int i, int n) {
  // Also avoids dividing by n - 1 = 0 for a panel that is one pixel or less across.
  if (n <= 1) return from;
  // For example, a red channel going from 0 to 255 with n = 5 and i = 2 gives 255 * 2 / 4 = 127.
  // Step n - 1 lands exactly on `to`.
  auto channel = [&](int a, int b) { return static_cast<std::uint8_t>(a + (b - a) * i / (n - 1)); };
  return TColor(channel(from.Red(), to.Red()), channel(from.Green(), to.Green()), channel(from.Blue(), to.Blue()));
}

void TXiPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // System colours are resolved to plain RGB values before the channel arithmetic.
  const TColor from = platform::ColorToRGB(face_);
  const TColor to = platform::ColorToRGB(grad_);
  const int w = width(), h = height();
  if (direction_ == fdHorizontal) {
    for (int x = 0; x < w; ++x) painter.fillRect(x, 0, 1, h, platform::ToQColor(GradientStep(from, to, x, w)));
  } else {
    for (int y = 0; y < h; ++y) painter.fillRect(0, y, w, 1, platform::ToQColor(GradientStep(from, to, y, h)));
  }
  TCanvas canvas(painter);
  TRect r{0, 0, w, h};
  // The frame is drawn after the gradient so that it lies on top of it.
  Frame3D(canvas, r, light_, dark_, 1);
}

TXiPanel* NewXiPanel(QWidget* parent, const QString& name, platform::TColor face, platform::TColor grad) {
  auto* panel = new TXiPanel(parent);
  panel->setObjectName(name);
  panel->SetColorFace(face);
  panel->SetColorGrad(grad);
  return panel;
}

}  // namespace controls
