// GoogleTest main of the widget tests: one QApplication on the offscreen
// platform with a fixed style and palette, the programs' own fonts, the C
// locale and "." as the decimal separator, so that drawing and text metrics
// are the same on every machine.
#include <QApplication>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/number_text.h"
#include "platform/qt/qt_color.h"
#include "platform/qt/ui_fonts.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MERROW_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MERROW_ASAN 1
#endif

#if defined(MERROW_ASAN) && defined(MERROW_LSAN_SUPPRESSIONS)
// Qt and fontconfig keep caches until exit that the leak checker reports;
// they are suppressed by the listed frames, leak checking stays on.
extern "C" const char* __lsan_default_options() { return "suppressions=" MERROW_LSAN_SUPPRESSIONS; }
#endif

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::setlocale(LC_ALL, "C");
  QApplication app(argc, argv);
  std::setlocale(LC_ALL, "C");
  QLocale::setDefault(QLocale::c());
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QApplication::setPalette(QApplication::style()->standardPalette());
  // The programs' own fonts: the windows' families mapped to installed
  // ones of the same widths, and their default font.
  platform::InstallUiFonts();
  platform::InstallPaletteColorResolver();
  platform::SetDecimalSeparator('.');
  platform::SetThousandSeparator(',');
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
