/*
 * Sets up the application's fonts. It gives the Windows families the windows were laid out with
 * metric-matching substitutes, and it fixes sizes in pixels so text keeps its layout width at any
 * screen resolution. InstallUiFonts registers the substitutions before it sets the application
 * font.
 */
#include "platform/qt/ui_fonts.h"

#include <QApplication>
#include <QStringList>

#include <cmath>

namespace platform {
namespace {

// Points are converted at the layout's 96 pixels per inch, not at the screen's resolution.
constexpr int kLayoutPixelsPerInch = 96;

struct TSubstitution {
  const char* family;
  // A nullptr-terminated list whose entries are tried in order.
  const char* const* substitutes;
};

// Arial's widths: the sans-serif families the windows were laid out with.
constexpr const char* kArialWide[] = {"Liberation Sans", "Arimo", "DejaVu Sans", nullptr};
// Verdana's wider widths.
constexpr const char* kVerdanaWide[] = {"DejaVu Sans", nullptr};
constexpr const char* kSerif[] = {"Liberation Serif", "Tinos", "DejaVu Serif", nullptr};
constexpr const char* kMono[] = {"Liberation Mono", "Cousine", "DejaVu Sans Mono", nullptr};

// Families are matched without regard to case. A family missing from this table gets no
// substitutes.
constexpr TSubstitution kSubstitutions[] = {
    {"MS Sans Serif", kArialWide},
    {"Microsoft Sans Serif", kArialWide},
    {"MS Shell Dlg", kArialWide},
    {"MS Shell Dlg 2", kArialWide},
    {"Tahoma", kArialWide},
    {"Arial", kArialWide},
    {"Small Fonts", kArialWide},
    {"MS Reference Sans Serif", kVerdanaWide},
    {"Verdana", kVerdanaWide},
    {"Times New Roman", kSerif},
    {"Courier New", kMono},
    {"Courier", kMono},
};

}  // namespace

QStringList FontSubstitutes(const QString& family) {
  QStringList result;
  for (const TSubstitution& s : kSubstitutions) {
    if (family.compare(QLatin1String(s.family), Qt::CaseInsensitive) != 0) continue;
    // Every matching entry adds its list, in table order.
    for (const char* const* f = s.substitutes; *f != nullptr; ++f) result << QString::fromLatin1(*f);
  }
  return result;
}

void InstallFontSubstitutions() {
  for (const TSubstitution& s : kSubstitutions) {
    const QString family = QString::fromLatin1(s.family);
    // Qt appends; start afresh so that installing twice keeps the order.
    QFont::removeSubstitutions(family);
    QFont::insertSubstitutions(family, FontSubstitutes(family));
  }
}

QFont UiFont(const QString& family, int points) {
  QFont font(family);
  // A pixel size is used so the screen's DPI does not scale the text: 8 points gives 8 * 96 / 72 =
  // 10.67, rounded to 11 pixels.
  font.setPixelSize(static_cast<int>(std::lround(points * kLayoutPixelsPerInch / 72.0)));
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// The default control font is MS Sans Serif at 8 points (11 pixels), resolved through the
// substitutes above.
QFont DefaultUiFont() { return UiFont(QStringLiteral("MS Sans Serif"), 8); }

void InstallUiFonts() {
  InstallFontSubstitutions();
  QApplication::setFont(DefaultUiFont());
}

}  // namespace platform
