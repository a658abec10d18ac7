#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace app {

// The about box: the program's version and a link to the maker's site,
// shown modally on the main window and freed when closed.
class TFormAbout : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 312;
  static constexpr int kClientHeight = 216;

  // The address the build was configured with (empty by default).
  static QString DefaultAddress();

  // address: the maker's site, shown on the link label; version: where the
  // program's version comes from.
  explicit TFormAbout(QWidget* owner, const QString& address = DefaultAddress(),
                      std::function<QString()> version = {});

  void FormShow();
  void ButtonOKClick();
  // Opens the address through the shell; only an http or https address is
  // ever opened, and none does nothing.
  void LabelURLClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString address_;
  std::function<QString()> version_;
  QLabel* label_app_version_ = nullptr;
  QLabel* label_url_ = nullptr;
};

}  // namespace app
