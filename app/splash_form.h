#pragma once

#include <QWidget>

class QLabel;

namespace app {

// The splash window: borderless, on top, black, 304 x 149 with the product
// logo, the version and the maker's notice. The entry shows it before the
// main window exists; the main window frees it when first shown.
class TFormSplash : public QWidget {
  Q_OBJECT

 public:
  explicit TFormSplash(QWidget* owner = nullptr);

  QLabel* LabelVersion() const { return label_version_; }
  // "Version ", the program's "FileVersion" and one blank.
  static QString VersionText();

 private:
  QLabel* label_version_;
};

// The splash window while it exists; the entry sets it, the main window's
// first show frees the window and clears it.
extern TFormSplash* FormSplash;

// Frees the splash window, if any, and clears FormSplash.
void FreeFormSplash();

}  // namespace app
