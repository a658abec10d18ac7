/*
 * Converts between the class library's TColor and QColor, and answers system colours from the
 * application palette. A namespace-scope initializer hands PaletteColor to SetSystemColorResolver
 * while the program starts, so no caller has to install it.
 */
#include "platform/qt/qt_color.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform {
namespace {

// Reads the palette again on each call, so a palette change shows at the next lookup. With no
// application object, or for an index not listed, the library's fixed DefaultSystemColor answers.
TColor PaletteColor(int index) {
  if (QGuiApplication::instance() == nullptr) return DefaultSystemColor(index);
  const QPalette palette = QGuiApplication::palette();
  switch (index) {
    case kColorWindow: return FromQColor(palette.color(QPalette::Active, QPalette::Base));
    case kColorWindowText: return FromQColor(palette.color(QPalette::Active, QPalette::Text));
    case kColorHighlight: return FromQColor(palette.color(QPalette::Active, QPalette::Highlight));
    case kColorHighlightText: return FromQColor(palette.color(QPalette::Active, QPalette::HighlightedText));
    case kColorBtnFace: return FromQColor(palette.color(QPalette::Active, QPalette::Button));
    case kColorBtnShadow: return FromQColor(palette.color(QPalette::Active, QPalette::Dark));
    // Grey text is the only entry read from the Disabled group rather than Active.
    case kColorGrayText: return FromQColor(palette.color(QPalette::Disabled, QPalette::Text));
    case kColorBtnText: return FromQColor(palette.color(QPalette::Active, QPalette::ButtonText));
    case kColorBtnHighlight: return FromQColor(palette.color(QPalette::Active, QPalette::Light));
    default: return DefaultSystemColor(index);
  }
}

// Linking this unit (every control converts colours through it) puts the
// palette in charge of system colours.
[[maybe_unused]] const bool kResolverInstalled = (InstallPaletteColorResolver(), true);

}  // namespace

QColor ToQColor(TColor c) {
  TColor rgb = ColorToRGB(c);
  return QColor(rgb.Red(), rgb.Green(), rgb.Blue());
}

// toRgb first converts any colour spec (HSV, CMYK) to RGB. The channels are 0 to 255, so the casts
// keep their values, and alpha is dropped.
TColor FromQColor(const QColor& c) {
  QColor rgb = c.toRgb();
  return TColor(static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
                static_cast<std::uint8_t>(rgb.blue()));
}

void InstallPaletteColorResolver() {
  SetSystemColorResolver(&PaletteColor);
}

}  // namespace platform
