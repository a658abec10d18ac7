/*
 * Edits the pressure axis points of one map position and produces a new map rather than changing
 * the given one. The constructor fills a one-row grid from the primary device map's pressure axis
 * at that position, or from the ignition map's when the primary has none. Interpolate and Clear
 * rewrite the grid, and the size combo changes how many columns are shown. OK checks the points
 * and copies the map. It sets each device map's pressure axis at the position and re-grids its
 * tables, then keeps the copy in result_.
 */
#include "dialogs/pressure_table_form.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/string_grid.h"
#include "dialogs/config_value.h"
#include "controls/xi_panel.h"
#include "map/axis.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/table_data.h"
#include "platform/number_text.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {
namespace {

// A point as the axis stores it: signed 16 bits of hundredths.
const TFieldFormat kPointFormat{TFieldWidth::kS16, 2};

QString Tr(const char* text) { return app::Translated(QString::fromLatin1(text)); }

QString Text(const std::string& text) { return QString::fromLatin1(text.c_str()); }

// Finds the axis by both position and kind; nullptr when the device map has no pressure axis at
// that position.
map::TKorAxis* PressureAxis(const map::TKorDeviceMap& device_map, int position) {
  return device_map.Axes.Find(map::kAxisByPosition | map::kAxisByKind, static_cast<std::uint32_t>(position),
                              map::kAxisPressure, 0);
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

}  // namespace

TFormPressureTable::TFormPressureTable(QWidget* owner, int position, map::TKorMap* map)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), source_(map), position_(position) {
  setObjectName(QStringLiteral("FormPressureTable"));
  setFixedSize(kClientWidth, kClientHeight);
  auto* back = controls::NewXiPanel(this, QStringLiteral("PanelBack"), platform::TColor::FromValue(0),
                                    platform::TColor::FromValue(255));
  back->setGeometry(0, 0, kClientWidth, kClientHeight);
  QPalette white = palette();
  white.setColor(QPalette::WindowText, Qt::white);

  auto* title = new QLabel(back);
  title->setObjectName(QStringLiteral("LabelTitle"));
  title->setGeometry(12, 8, 300, 18);
  title->setPalette(white);
  auto* size_label = new QLabel(back);
  size_label->setObjectName(QStringLiteral("LabelTableSize"));
  size_label->setGeometry(12, 36, 80, 18);
  size_label->setPalette(white);
  combo_size_ = new QComboBox(back);
  combo_size_->setObjectName(QStringLiteral("ComboBoxTableSize"));
  combo_size_->setEditable(false);
  combo_size_->setGeometry(96, 34, 64, 22);

  grid_ = new controls::TStringGrid(back);
  grid_->setObjectName(QStringLiteral("StringGridTable"));
  grid_->setGeometry(12, 64, kClientWidth - 24, 44);
  grid_->SetRowCount(1);
  grid_->SetFixedRows(0);
  grid_->SetFixedCols(0);
  grid_->SetOptions(grid_->Options() | controls::goEditing);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  auto* interp = NewButton(back, "ButtonAutoInterp", QString(), QRect(12, 122, 81, 25));
  auto* clear = NewButton(back, "ButtonClear", QString(), QRect(100, 122, 81, 25));
  auto* ok = NewButton(back, "ButtonOK", QString(), QRect(280, 122, 75, 25));
  auto* cancel = NewButton(back, "ButtonCancel", QString(), QRect(366, 122, 75, 25));
  connect(ok, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonCancelClick(); }); });
  connect(interp, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonAutoInterpClick(); }); });
  connect(clear, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonClearClick(); }); });
  connect(combo_size_, &QComboBox::activated, this,
          [this] { app::RunGuarded([this] { ComboBoxTableSizeChange(); }); });

  // 2. Texts.
  setWindowTitle(Tr("Pressure Table Setup"));
  title->setText(Tr("Pressure Table Axis Definition"));
  size_label->setText(Tr("Table Size"));
  interp->setText(Tr("Interpolate"));
  clear->setText(Tr("Clear"));
  ok->setText(Tr("OK"));
  cancel->setText(Tr("Cancel"));

  // 3. The sizes.
  combo_size_->clear();
  for (int n = kMinPoints; n <= kMaxPoints; ++n) combo_size_->addItem(Text(platform::FormatFloat("0", n)));
  // No size is shown until an axis is found; in that case OK falls back to kMinPoints for the axis
  // count.
  combo_size_->setCurrentIndex(-1);

  // 5. Ten columns.
  grid_->setEnabled(true);
  interp->setEnabled(true);
  SetColumns(10);

  // 6. The axis of the primary, else of the ignition module.
  const map::TKorAxis* axis = nullptr;
  if (source_ != nullptr) {
    axis = PressureAxis(*source_->GetPrimaryMap(), position_);
    if (axis == nullptr) axis = PressureAxis(*source_->GetIgnitionMap(), position_);
  }
  if (axis != nullptr) {
    const int n = axis->GetValidCount();
    // An axis whose count lies outside 2 to 51 shows two columns, and WriteValue drops the values
    // beyond them. For example, one valid point fills column 0 and leaves column 1 blank.
    const int shown = n >= kMinPoints && n <= kMaxPoints ? n : kMinPoints;
    combo_size_->setCurrentIndex(shown - kMinPoints);
    SetColumns(shown);
    for (int i = 0; i < n; ++i) WriteValue(i, axis->GetValue(i));
  }

  // Centred on the owner's frame; without an owner, the window's position is left to Qt.
  if (owner != nullptr) move(owner->frameGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

TFormPressureTable::~TFormPressureTable() = default;

void TFormPressureTable::SetColumns(int count) {
  const int shown = grid_->ColCount();
  // Every shown column's text is saved before the resize, so a column hidden now and shown later
  // gets its text back. For example, 10 columns, then 4, then 10 again restores columns 4 to 9.
  for (int c = 0; c < shown && c < kMaxPoints; ++c) kept_[static_cast<std::size_t>(c)] = grid_->Cells(c, 0);
  grid_->SetColCount(count);
  for (int c = shown; c < count && c < kMaxPoints; ++c) grid_->SetCells(c, 0, kept_[static_cast<std::size_t>(c)]);
}

void TFormPressureTable::WriteValue(int column, double value) {
  // Columns beyond the grid's shown count are skipped without error.
  if (column >= grid_->ColCount()) return;
  grid_->SetCells(column, 0, Text(platform::FormatFloat("0.00", value)));
}

std::optional<std::vector<double>> TFormPressureTable::ReadValues(bool in_range) {
  grid_->SetEditorMode(false);
  std::vector<double> values;
  for (int c = 0; c < grid_->ColCount(); ++c) {
    const std::string text = grid_->Cells(c, 0).toStdString();
    double value = 0;
    std::int64_t stored = 0;
    // The rule of every typed value: a number, and one the axis can hold.
    TTextConversion result = TTextConversion::kOk;
    // An empty cell passes as 0. A filled cell must convert to the stored format. With in_range
    // false, a value the axis cannot hold still passes, so Interpolate accepts what OK would
    // refuse.
    if (!text.empty()) {
      result = TextToStored(text, kPointFormat, stored);
      if (result == TTextConversion::kOutOfRange && !in_range) result = TTextConversion::kOk;
      if (result == TTextConversion::kOk && !platform::TryStrToFloat(text, value)) {
        result = TTextConversion::kNotANumber;
      }
    }
    if (result != TTextConversion::kOk) {
      // Points are numbered from 1 in the warning, and the first bad cell ends the read.
      const std::string label = "Point " + std::to_string(c + 1);
      platform::Dialogs().Warning(QString::fromStdString(RefusalText(result, label, kPointFormat)), this);
      return std::nullopt;
    }
    values.push_back(value);
  }
  return values;
}

void TFormPressureTable::ComboBoxTableSizeChange() {
  const QString text = combo_size_->currentText();
  // Only a user's choice arrives here, through activated; sizes outside 2 to 51 are ignored.
  if (text.isEmpty()) return;
  bool ok = false;
  const int count = text.toInt(&ok);
  if (!ok || count < kMinPoints || count > kMaxPoints) return;
  SetColumns(count);
  for (int c = 0; c < count; ++c) {
    // Newly shown or blank columns get 0.00, so every shown point has a visible value.
    if (grid_->Cells(c, 0).isEmpty()) grid_->SetCells(c, 0, QStringLiteral("0.00"));
  }
}

void TFormPressureTable::ButtonClearClick() {
  grid_->SetEditorMode(false);
  for (int c = 0; c < grid_->ColCount(); ++c) grid_->SetCells(c, 0, QStringLiteral("0.00"));
}

void TFormPressureTable::ButtonAutoInterpClick() {
  const std::optional<std::vector<double>> read = ReadValues(false);
  if (!read) return;
  const std::vector<double>& values = *read;
  const int count = static_cast<int>(values.size());
  // The first smallest value and the first largest value fix the two anchor columns.
  double smallest = kHighest;
  int imin = 0;
  for (int c = 0; c < count; ++c) {
    if (values[static_cast<std::size_t>(c)] < smallest) {
      smallest = values[static_cast<std::size_t>(c)];
      imin = c;
    }
  }
  double largest = kLowest;
  int imax = 0;
  for (int c = 0; c < count; ++c) {
    if (values[static_cast<std::size_t>(c)] > largest) {
      largest = values[static_cast<std::size_t>(c)];
      imax = c;
    }
  }
  // Example: 0, 5, 2, 10 puts the minimum at column 0 and the maximum at column 3, so the step is
  // 10/3 and the columns become 0, 3.33, 6.67, 10. All-equal values make imin and imax both 0, so
  // three zeros become 0, 0.01, 0.02.
  const double step = imin == imax ? 0.01 : (largest - smallest) / (imax - imin);
  for (int c = imin; c < imax; ++c) WriteValue(c, smallest + (largest - smallest) / (imax - imin) * (c - imin));
  for (int c = 0; c < imin; ++c) WriteValue(c, smallest - (imin - c) * step);
  for (int c = imax; c < count; ++c) WriteValue(c, largest + (c - imax) * step);
}

void TFormPressureTable::ButtonOKClick() {
  // Without a source map, OK does nothing and the dialog stays open.
  if (source_ == nullptr) return;
  const std::optional<std::vector<double>> read = ReadValues(true);
  if (!read) return;
  const std::vector<double>& values = *read;
  // Rising as the axis will hold them: two texts that store the same value
  // would give two equal points.
  map::TKorAxis stored;
  stored.SetKind(static_cast<std::uint8_t>(map::kAxisPressure));
  stored.SetCount(static_cast<std::uint8_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) stored.SetValue(static_cast<int>(i), values[i]);
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (stored.GetValue(static_cast<int>(i)) <= stored.GetValue(static_cast<int>(i - 1))) {
      platform::Dialogs().Warning(
          QStringLiteral("Axis values are not in ascending order.\r\nValues must be in ascending order to continue."),
          this);
      return;
    }
  }

  auto result = map::TKorMap::CreateCopy(*source_);
  const QString size_text = combo_size_->currentText();
  // The combo's size sets the axis count, not the number of grid values; any point past the values
  // read is set to 0.
  const int points = size_text.isEmpty() ? kMinPoints : size_text.toInt();
  const map::TKorMapBuilder builder;
  // Each of the three device map kinds that has a pressure axis at the position gets the new
  // points; kinds missing from the copy are skipped.
  for (std::uint8_t type : {map::kModulePrimary, map::kModuleSecondary, map::kModuleIgnition}) {
    map::TKorDeviceMap* device_map = result->DeviceMaps.Find(type);
    if (device_map == nullptr) continue;
    map::TKorAxis* axis = PressureAxis(*device_map, position_);
    if (axis == nullptr) continue;
    axis->SetCount(static_cast<std::uint8_t>(points));
    for (int i = 0; i < points; ++i) {
      const auto at = static_cast<std::size_t>(i);
      axis->SetValue(i, at < values.size() ? values[at] : 0.0);
    }
    for (map::TKorPosition* p : device_map->Positions.Snapshot()) {
      for (map::TKorTableData* table : p->Tables.Snapshot()) {
        if (table->GetXAxis() == axis) table->SetXAxis(axis);
        if (table->GetYAxis() == axis) table->SetYAxis(axis);
      }
    }
  }
  for (std::uint8_t type : {map::kModulePrimary, map::kModuleSecondary, map::kModuleIgnition}) {
    map::TKorDeviceMap* target = result->DeviceMaps.Find(type);
    const map::TKorDeviceMap* from = source_->DeviceMaps.Find(type);
    if (target != nullptr && from != nullptr) {
      // Tables are resampled against the same kind of device map in the source map, which still
      // has the old axis. A kind present in only one of the two maps is not re-gridded.
      builder.ResampleTablesX(*target, *from, map::kAxisPressure, static_cast<std::uint32_t>(position_));
    }
  }
  result->Source = map::kSourceNone;
  // The dialog owns the new map, so the pointer ResultMap returns is valid only while the dialog
  // lives.
  result_ = std::move(result);
  Done = true;
  accept();
}

void TFormPressureTable::ButtonCancelClick() { reject(); }

}  // namespace dialogs
