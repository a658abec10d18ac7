#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace map {
class TKorDeviceMap;
}

namespace dialogs {

// A small borderless chooser that pops up at the mouse cursor inside the
// main window and asks for one of two map positions: "Position 1" or
// "Position 2" before a map of two positions is sent, "Map 1" or "Map 2"
// before such a map is saved. Answers 1, 2 or -1 (cancelled).
class TFormMapPositionSelect : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 153;
  static constexpr int kClientHeight = 140;

  explicit TFormMapPositionSelect(QWidget* owner);

  // Shown modally at the screen point (x, y); the answer.
  int SelectPosition(int x, int y);
  // The same for the two maps of a file; the device map is not used.
  int SelectMap(int x, int y, const map::TKorDeviceMap* device_map);
  // Places the form at the screen point, kept inside the owner's client
  // area (below its menu bar) when it has an owner.
  void PlaceAt(int x, int y);

  void ButtonSelect1Click();
  void ButtonSelect2Click();
  void ButtonCancelClick();

  int Result() const { return result_; }
  QLabel* LabelTitle() const { return label_title_; }

 private:
  int Run(const char* title, const char* first, const char* second, int x, int y);

  QWidget* owner_;
  QLabel* label_title_ = nullptr;
  QPushButton* button_select1_ = nullptr;
  QPushButton* button_select2_ = nullptr;
  int result_ = -1;
};

}  // namespace dialogs
