#pragma once

#include <QColor>
#include <QMetaType>

#include "platform/color.h"

namespace platform {

// The colour as Qt draws it; system colours are resolved first.
QColor ToQColor(TColor c);
// A plain class-library colour from a Qt colour (alpha is dropped).
TColor FromQColor(const QColor& c);

// Resolves system colours through the application palette at the time of
// each call (fixed values while no application object exists). Installed
// when this library is linked; callable again after SetSystemColorResolver.
void InstallPaletteColorResolver();

}  // namespace platform

Q_DECLARE_METATYPE(platform::TColor)
