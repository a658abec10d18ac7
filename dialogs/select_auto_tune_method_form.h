#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace dialogs {

// Asks how auto-tune tables are added: for the first fuel module only or
// for both, and on throttle position or on pressure. Belongs to the
// application; shown modally.
class TFormSelectAutoTuneMethod : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 233;
  static constexpr int kClientHeight = 201;

  TFormSelectAutoTuneMethod(QWidget* owner, bool style_allowed, bool devices_allowed);

  // Shown modally; true only when closed with OK.
  bool Execute();

  void ButtonOKClick();
  void ButtonCancelClick();

  // 0 single fuel module, 1 both.
  int Devices() const { return devices_; }
  // 0 throttle position, 1 pressure.
  int Style() const { return style_; }
  bool Result() const { return result_; }

  // The two radio groups and the selected item of each (-1 for none).
  QGroupBox* RadioGroup() const { return radio_group_; }
  QGroupBox* RadioGroup1() const { return radio_group1_; }
  static int ItemIndex(const QGroupBox* group);

 private:
  QGroupBox* radio_group_ = nullptr;
  QGroupBox* radio_group1_ = nullptr;
  int devices_ = 0;
  int style_ = 0;
  bool result_ = false;
};

}  // namespace dialogs
