/*
 * Builds and runs the engine temperature dialog. The constructor lays out an enable check box, a
 * source combo and a two-row voltage/temperature table, then reads the record and fills the
 * controls from it. EnabledChange always ends in SourceChange, so the table shows only when the
 * box is checked and the second source is chosen. OK converts every table cell before changing
 * Record, maps the controls to mode 0, 1 or 2, writes the record, and reports through Done and
 * InputEnabled.
 */
#include "dialogs/engine_temp_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QSignalBlocker>

#include <array>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "controls/string_grid.h"
#include "device/drivers/kor5.h"

namespace dialogs {

TFormEngineTemp::TFormEngineTemp(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormEngineTemp"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Engine Temperature Configuration"));
  PlaceButtons(QRect(334, 154, 75, 25), QRect(414, 154, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  // The check box keeps the text it was designed with.
  check_enabled_ = new QCheckBox(QStringLiteral("Enabled"), BackgroundPanel());
  check_enabled_->setObjectName(QStringLiteral("CheckBoxEnabled"));
  check_enabled_->setGeometry(8, 10, 90, 20);
  QPalette white = check_enabled_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  check_enabled_->setPalette(white);
  label_source_ = AddLabel("LabelSource", QStringLiteral("Source"), QRect(104, 12, 50, 16));
  combo_source_ = new QComboBox(BackgroundPanel());
  combo_source_->setObjectName(QStringLiteral("ComboBoxSource"));
  combo_source_->setGeometry(156, 9, 160, 22);
  combo_source_->clear();
  combo_source_->addItem(app::Translated(QStringLiteral("Brenmark ECM Data")));
  combo_source_->addItem(app::Translated(QStringLiteral("Analog Voltage")));
  // Index -1 leaves no source chosen; Fill or EnabledChange picks one from the record's mode.
  combo_source_->setCurrentIndex(-1);

  label_table_size_ = AddLabel("LabelTableSize", QStringLiteral("Table Size"), QRect(330, 12, 70, 16));
  shape_table_ = new QFrame(BackgroundPanel());
  shape_table_->setObjectName(QStringLiteral("ShapeTable"));
  shape_table_->setGeometry(6, 40, 485, 104);
  shape_table_->setFrameShape(QFrame::Box);
  voltage_header_ = app::Translated(QStringLiteral("Voltage"));
  temp_header_ = app::Translated(QStringLiteral("Temp"));
  CreateTwoRowTable(QRect(404, 9, 60, 22), QRect(12, 48, 473, 90), voltage_header_, temp_header_);

  // Both handlers run inside RunGuarded; a toggle cascades through EnabledChange into
  // SourceChange.
  connect(check_enabled_, &QCheckBox::toggled, this, [this] { app::RunGuarded([this] { EnabledChange(); }); });
  connect(combo_source_, &QComboBox::currentIndexChanged, this,
          [this] { app::RunGuarded([this] { SourceChange(); }); });

  // Done stays false until an OK whose write succeeds.
  Done = false;
  // When the read fails, EnabledChange still runs so the combo and table match the unchecked box.
  if (ReadRecord(Record, &device::TKor5::ReadEngineTempConfig)) {
    Fill();
  } else {
    EnabledChange();
  }
}

TFormEngineTemp::~TFormEngineTemp() = default;

void TFormEngineTemp::Fill() {
  {
    // The blocker keeps setChecked from running EnabledChange here; it runs once, right after.
    const QSignalBlocker block(check_enabled_);
    check_enabled_->setChecked(Record.Mode() == 1 || Record.Mode() == 2);
  }
  EnabledChange();
  const int size = Record.TableSize();
  // A stored size below 2 or above kTablePairs (e.g. 0) is shown as 2.
  SetTableSize(size >= 2 && size <= kTablePairs ? size : 2);
  // Every pair is filled, including those beyond the chosen size, so growing the size in the
  // dialog shows the stored values.
  for (int i = 0; i < kTablePairs; ++i) {
    SetTablePair(i, FieldText(Record.Voltage(i), kVoltageFormat), FieldText(Record.Value(i), kTempFormat));
  }
}

void TFormEngineTemp::EnabledChange() {
  {
    // Blocked so that changing the index does not run SourceChange before the placeholder and
    // enabled state are final; it runs once at the end.
    const QSignalBlocker block(combo_source_);
    if (check_enabled_->isChecked()) {
      combo_source_->setEnabled(true);
      const int mode = Record.Mode();
      combo_source_->setPlaceholderText(QStringLiteral("Select..."));
      // Mode 1 selects item 0 and mode 2 selects item 1; any other mode, e.g. 0, leaves
      // "Select..." with no item.
      combo_source_->setCurrentIndex(mode == 1 || mode == 2 ? mode - 1 : -1);
    } else {
      combo_source_->setCurrentIndex(-1);
      combo_source_->setPlaceholderText(QStringLiteral("Disabled"));
      combo_source_->setEnabled(false);
    }
  }
  SourceChange();
}

void TFormEngineTemp::SourceChange() {
  // A disabled combo counts as no analog source, whatever its index.
  const bool analog = combo_source_->isEnabled() && combo_source_->currentIndex() == 1;
  ComboBoxTableSize()->setVisible(analog);
  StringGrid()->setVisible(analog);
  label_table_size_->setVisible(analog);
  shape_table_->setVisible(analog);
}

void TFormEngineTemp::ButtonOKClick() {
  // Unchecked stores mode 0 and index 0 stores mode 1; in both cases the table values in Record
  // stay as read.
  if (!check_enabled_->isChecked()) {
    Record.SetMode(0);
  } else if (combo_source_->currentIndex() == 0) {
    Record.SetMode(1);
  } else if (combo_source_->currentIndex() == 1) {
    // Every cell converts before anything changes; a refused one stops OK.
    TTablePairs volts{};
    TTablePairs temps{};
    // On a refused cell OK returns here, so Record is unchanged and the dialog stays open.
    if (!ConvertTablePairs(kVoltageFormat, voltage_header_, kTempFormat, temp_header_, volts, temps)) return;
    Record.SetMode(2);
    // A size of 0 means none was chosen: the mode becomes 2, but the size and points keep the
    // values read.
    if (const int size = ChosenTableSize(); size != 0) {
      Record.SetTableSize(static_cast<std::uint8_t>(size));
      for (int i = 0; i < kTablePairs; ++i) {
        const auto n = static_cast<std::size_t>(i);
        // The cells were converted with kVoltageFormat and kTempFormat, whose field types are the
        // unsigned and signed 16-bit types these casts use.
        Record.SetVoltage(i, static_cast<std::uint16_t>(volts[n]));
        Record.SetValue(i, static_cast<std::int16_t>(temps[n]));
      }
    }
  }
  // No source chosen ("Select..."): the mode stays as read.
  const TWriteResult result = WriteRecord(Record, &device::TKor5::WriteEngineTempConfig);
  ReportWrite(result);
  // InputEnabled follows the mode set above even when the write failed; the dialog closes either
  // way.
  InputEnabled = Record.Mode() != 0;
  Done = result == TWriteResult::kWritten;
  accept();
}

}  // namespace dialogs
