#pragma once

#include <QFont>
#include <QString>

namespace platform {

// The windows give their controls pixel places sized for the font families
// they name ("Microsoft Sans Serif", "MS Sans Serif", "Tahoma", "Arial",
// ...). Each of those families is mapped to an installed free family of
// the same widths (Liberation Sans for the Arial-wide ones, DejaVu Sans for
// the Verdana-wide one, Liberation Serif and Liberation Mono for the serif
// and fixed-pitch ones), so that a text fits where it was placed. A family
// that is really installed is used as it is.
void InstallFontSubstitutions();

// The installed families a named family maps to, best first; empty for a
// family the windows do not name.
QStringList FontSubstitutes(const QString& family);

// A font of `points` at 96 pixels per inch (8 points: 11 pixels), the
// resolution the windows were laid out for, whatever the screen's.
QFont UiFont(const QString& family, int points);

// The font of every window and control that names none: 8 points of
// "MS Sans Serif", fully hinted so that widths are whole pixels.
QFont DefaultUiFont();

// The substitutions and the application's default font; once at start, on
// the GUI thread after the application object.
void InstallUiFonts();

}  // namespace platform
