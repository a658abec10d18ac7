#pragma once

#include <QMainWindow>

#include <memory>

namespace app {

class TSWSettings;
class TStatusBar;
class TTranslate;

// The main window of Merrow. It owns the program-wide translator and
// settings, restores its placement and language at start, frees the splash
// window when first shown and stores its placement when it goes.
//
// The window's areas (map tree, table grid, gauges, notes), its menus and
// actions and the device and network objects join it as their units land;
// until then it carries the caption, the status bar and the settings.
class TFormMain : public QMainWindow {
 public:
  explicit TFormMain(QWidget* parent = nullptr);
  ~TFormMain() override;

  static QString Caption();

  TStatusBar* StatusBar() const { return status_bar_; }
  TTranslate* Translator() const { return translate_.get(); }
  TSWSettings* Settings() const { return settings_.get(); }

  void RestoreSettings();
  void ApplySettings();
  void TranslateCaptions();
  void OnLanguageChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormShow();
  void FormResize();
  void StorePlacement();

  std::unique_ptr<TTranslate> translate_;
  std::unique_ptr<TSWSettings> settings_;
  QWidget* central_ = nullptr;
  TStatusBar* status_bar_ = nullptr;
  bool shown_ = false;
  bool placement_stored_ = false;
};

}  // namespace app
