#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>

class QComboBox;
class QLabel;
class QPushButton;

namespace app {

class TSWSettings;

// Captions drawn white with a black shadow one pixel right of and below
// them, readable on the dialog's gradient. The box and its tick keep the
// colours of any other check box.
class TShadowCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  using QCheckBox::QCheckBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TShadowGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The program's preferences: map retrieval and backups, the table cell
// tracer, manual gauges, the table row height and the language. OK stores
// them and sets the done flag; the main window applies them after the
// dialog closed. Cancel and the window frame store nothing.
class TFormEnvironmentOptions : public QDialog {
  Q_OBJECT

 public:
  TFormEnvironmentOptions(QWidget* owner, TSWSettings* settings);
  ~TFormEnvironmentOptions() override;

  bool Done() const { return done_; }

  void FormShow();
  void CheckBoxCellTraceClick();
  void ButtonDefaultClick();
  void ButtonOKClick();
  void ButtonCancelClick();

  // Selects the first item of that value; with none, no item is selected
  // and the box shows its placeholder.
  static void SelectByValue(QComboBox& box, int value);
  // The selected item's value, or the fallback with none selected.
  static int SelectedValue(const QComboBox& box, int fallback);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QCheckBox* AddCheckBox(QWidget* parent, const char* name, int left, int top, const QString& text);
  QComboBox* AddComboBox(QWidget* parent, const char* name, int left, int top);

  TSWSettings* settings_;
  bool done_ = false;
  QCheckBox* check_get_map_ = nullptr;
  QCheckBox* check_show_ignition_ = nullptr;
  QCheckBox* check_show_auto_tune_ = nullptr;
  QCheckBox* check_connect_backup_ = nullptr;
  QCheckBox* check_send_backup_ = nullptr;
  QCheckBox* check_cell_trace_ = nullptr;
  QCheckBox* check_manual_gauges_ = nullptr;
  QComboBox* combo_duration_ = nullptr;
  QComboBox* combo_font_size_ = nullptr;
  QComboBox* combo_lang_ = nullptr;
  QString select_translated_;
};

}  // namespace app
