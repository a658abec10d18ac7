/*
 * Builds the start fuel dialog with two overlapping layouts: a run time with its added fuel, and a
 * two-row table of temperature and trim pairs. The mode combo picks the visible layout through
 * ModeChange. The record read at construction is shown by Fill. OK converts both edits and every
 * table cell before Record changes, then writes the record and closes. The mode and the table size
 * both start with nothing selected, and then keep the values that were read.
 */
#include "dialogs/start_fuel_form.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "controls/string_grid.h"
#include "device/drivers/kor5.h"

namespace dialogs {

namespace {

QFrame* AddShape(QWidget* parent, const char* name, const QRect& geometry) {
  auto* shape = new QFrame(parent);
  shape->setObjectName(QString::fromLatin1(name));
  shape->setFrameShape(QFrame::Box);
  shape->setGeometry(geometry);
  shape->lower();
  return shape;
}

}  // namespace

TFormStartFuel::TFormStartFuel(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormStartFuel"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Start Fuel Configuration"));
  AddLabel("LabelMode", QStringLiteral("Mode"), QRect(8, 8, 160, 16));
  combo_mode_ = new QComboBox(BackgroundPanel());
  combo_mode_->setObjectName(QStringLiteral("ComboBoxMode"));
  combo_mode_->setGeometry(8, 26, 160, 22);
  combo_mode_->addItem(app::Translated(QStringLiteral("Run Time")));
  combo_mode_->addItem(app::Translated(QStringLiteral("Engine Temperature")));
  // With no mode selected, ModeChange changes no visibility until Fill or the user sets a mode.
  combo_mode_->setCurrentIndex(-1);
  connect(combo_mode_, &QComboBox::currentIndexChanged, this, [this] { app::RunGuarded([this] { ModeChange(); }); });

  shape_run_time_ = AddShape(BackgroundPanel(), "ShapeRunTime", QRect(8, 58, 449, 80));
  label_run_time_ = AddLabel("LabelRunTime", QStringLiteral("Run Time (sec)"), QRect(16, 66, 150, 16));
  edit_run_time_ = AddFloatEdit("EditRunTime", QRect(16, 84, 80, 22), QStringLiteral("0.000"));
  label_run_time_adj_ = AddLabel("LabelRunTimeAdj", QStringLiteral("Add Fuel %"), QRect(180, 66, 150, 16));
  edit_run_time_adj_ = AddFloatEdit("EditRunTimeAdj", QRect(180, 84, 80, 22));

  // The table's box covers the same rectangle as the run time box; ModeChange shows only one of
  // them.
  shape_table_ = AddShape(BackgroundPanel(), "ShapeTable", QRect(8, 58, 449, 80));
  label_table_size_ = AddLabel("LabelTableSize", QStringLiteral("Table Size"), QRect(185, 8, 100, 16));
  // The form's six value columns fit the grid's width, and both rows stay
  // in view above the scroll bar that more columns bring.
  CreateTwoRowTable(QRect(185, 26, 60, 22), QRect(16, 66, 433, 64), app::Translated(QStringLiteral("Temp")),
                    app::Translated(QStringLiteral("% Trim")));
  StringGrid()->SetDefaultColWidth(60);
  // The grid shows six value columns until a size is chosen.
  SetTableSize(kInitialColumns);
  // No size is shown as chosen, so OK keeps the table size that was read unless the user picks
  // another.
  ComboBoxTableSize()->setCurrentIndex(-1);
  PlaceButtons(QRect(301, 156, 75, 25), QRect(382, 156, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  if (ReadRecord(Record, &device::TKor5::ReadStartFuelConfig)) Fill();
}

TFormStartFuel::~TFormStartFuel() = default;

void TFormStartFuel::Fill() {
  // A mode above 1 leaves the combo empty, and ModeChange then leaves the layout as it is.
  combo_mode_->setCurrentIndex(Record.Mode() <= 1 ? Record.Mode() : -1);
  ModeChange();
  edit_run_time_->setText(FieldText(Record.RunTime(), kRunTimeFormat));
  edit_run_time_adj_->setText(FieldText(Record.RunTimeAdjustment(), kAdjustmentFormat));
  const int size = Record.TemperatureTableSize();
  // A size outside 2 to kTablePairs keeps the grid's current size. All kTablePairs pairs are still
  // filled below.
  if (size >= 2 && size <= kTablePairs) SetTableSize(size);
  for (int i = 0; i < kTablePairs; ++i) {
    SetTablePair(i, FieldText(Record.TemperatureTableTemp(i), kTempFormat),
                 FieldText(Record.TemperatureTableTrim(i), kTrimFormat));
  }
}

void TFormStartFuel::ModeChange() {
  const int mode = combo_mode_->currentIndex();
  // An empty combo (-1) changes nothing.
  if (mode != 0 && mode != 1) return;
  const bool table = mode == 1;
  for (QWidget* w : std::initializer_list<QWidget*>{StringGrid(), ComboBoxTableSize(), label_table_size_, shape_table_}) {
    w->setVisible(table);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{edit_run_time_, edit_run_time_adj_, label_run_time_,
                                                    label_run_time_adj_, shape_run_time_}) {
    w->setVisible(!table);
  }
}

void TFormStartFuel::ButtonOKClick() {
  // Everything converts before anything changes; a cell that does not
  // stops OK like an edit.
  std::int64_t run_time = 0;
  std::int64_t adjustment = 0;
  if (!ConvertEdit(edit_run_time_, kRunTimeFormat, QStringLiteral("Run Time (sec)"), run_time)) return;
  if (!ConvertEdit(edit_run_time_adj_, kAdjustmentFormat, QStringLiteral("Add Fuel %"), adjustment)) return;
  std::array<std::int64_t, kTablePairs> temps{};
  std::array<std::int64_t, kTablePairs> trims{};
  // Every pair up to kTablePairs is converted, including pairs beyond the size shown, and the
  // first refusal stops OK.
  for (int i = 0; i < kTablePairs; ++i) {
    const auto n = static_cast<std::size_t>(i);
    if (!ConvertText(TableInput(i), kTempFormat, QStringLiteral("Temp"), temps[n], StringGrid())) return;
    if (!ConvertText(TableOutput(i), kTrimFormat, QStringLiteral("% Trim"), trims[n], StringGrid())) return;
  }
  const int mode = combo_mode_->currentIndex();
  // Without a chosen mode the mode that was read is kept.
  if (mode == 0 || mode == 1) Record.SetMode(static_cast<std::uint8_t>(mode));
  Record.SetRunTime(static_cast<std::uint32_t>(run_time));
  Record.SetRunTimeAdjustment(static_cast<std::int8_t>(adjustment));
  // Without a chosen size the size read stays: the user never saw another.
  if (ComboBoxTableSize()->currentIndex() >= 0) Record.SetTemperatureTableSize(static_cast<std::uint8_t>(TableSize()));
  for (int i = 0; i < kTablePairs; ++i) {
    const auto n = static_cast<std::size_t>(i);
    Record.SetTemperatureTableTemp(i, static_cast<std::int16_t>(temps[n]));
    Record.SetTemperatureTableTrim(i, static_cast<std::int8_t>(trims[n]));
  }
  // The write result is reported, and the dialog closes whatever that result is.
  ReportWrite(WriteRecord(Record, &device::TKor5::WriteStartFuelConfig));
  accept();
}

}  // namespace dialogs
