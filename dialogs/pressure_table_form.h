#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace controls {
class TStringGrid;
}
namespace map {
class TKorMap;
}

namespace dialogs {

// The pressure axis of one map position: its number of points (2 to 51) and
// the pressure of each point, typed into a one-row grid, with Clear and
// Interpolate. OK builds a new map from a copy of the given one in which
// every device map's pressure axis at the position carries the new points
// and its pressure tables are re-gridded onto them; the dialog keeps that
// map as its result until it is freed. The given map is never changed.
class TFormPressureTable : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 457;
  static constexpr int kClientHeight = 161;
  static constexpr int kMinPoints = 2;
  static constexpr int kMaxPoints = 51;
  // What a pressure axis point can hold.
  static constexpr double kLowest = -327.68;
  static constexpr double kHighest = 327.67;

  TFormPressureTable(QWidget* owner, int position, map::TKorMap* map);
  ~TFormPressureTable() override;

  bool Done = false;
  map::TKorMap* ResultMap() const { return result_.get(); }

  void ButtonOKClick();
  void ButtonCancelClick();
  void ButtonAutoInterpClick();
  void ButtonClearClick();
  void ComboBoxTableSizeChange();

  controls::TStringGrid* StringGridTable() const { return grid_; }
  QComboBox* ComboBoxTableSize() const { return combo_size_; }

 private:
  // The grid's shown columns; a column's text is kept while it is hidden.
  void SetColumns(int count);
  // The value of every shown column (an empty cell is 0); none, after the
  // warning, when a text is not a number or, when asked, a value the axis
  // cannot hold.
  std::optional<std::vector<double>> ReadValues(bool in_range);
  void WriteValue(int column, double value);

  map::TKorMap* source_;
  int position_;
  std::unique_ptr<map::TKorMap> result_;
  controls::TStringGrid* grid_ = nullptr;
  QComboBox* combo_size_ = nullptr;
  std::array<QString, kMaxPoints> kept_;
};

}  // namespace dialogs
