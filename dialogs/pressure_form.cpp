/*
 * Switches the pressure input of the edited slot's module on or off, and edits its
 * voltage-to-pressure table through the base form's two-row grid. The constructor reads the record
 * and sets the box without firing its handler. It then calls EnabledChange once to show or hide
 * the table and fill it from the record. OK either clears the mode or converts the grid into the
 * record, then writes the record. It reports back through Done and InputEnabled.
 */
#include "dialogs/pressure_form.h"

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

TFormPressure::TFormPressure(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormPressure"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Pressure Configuration"));
  PlaceButtons(QRect(334, 129, 75, 25), QRect(414, 129, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  check_enabled_ = new QCheckBox(app::Translated(QStringLiteral("Enabled")), BackgroundPanel());
  check_enabled_->setObjectName(QStringLiteral("CheckBoxEnabled"));
  check_enabled_->setGeometry(8, 10, 120, 20);
  QPalette white = check_enabled_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  check_enabled_->setPalette(white);
  label_table_size_ = AddLabel("LabelTableSize", QStringLiteral("Table Size"), QRect(330, 12, 70, 16));
  shape_table_ = new QFrame(BackgroundPanel());
  shape_table_->setObjectName(QStringLiteral("ShapeTable"));
  shape_table_->setGeometry(6, 36, 485, 86);
  shape_table_->setFrameShape(QFrame::Box);
  voltage_header_ = app::Translated(QStringLiteral("Voltage"));
  pressure_header_ = app::Translated(QStringLiteral("Pressure"));
  CreateTwoRowTable(QRect(404, 9, 60, 22), QRect(12, 42, 473, 74), voltage_header_, pressure_header_);

  connect(check_enabled_, &QCheckBox::toggled, this, [this] { app::RunGuarded([this] { EnabledChange(); }); });

  Done = false;
  if (ReadRecord(Record, &device::TKor5::ReadPressureConfig)) {
    // Blocked so the toggle does not run EnabledChange here; the explicit call below covers both a
    // successful and a failed read.
    const QSignalBlocker block(check_enabled_);
    check_enabled_->setChecked(Record.Mode() == 1);
  }
  EnabledChange();
}

TFormPressure::~TFormPressure() = default;

void TFormPressure::EnabledChange() {
  const bool enabled = check_enabled_->isChecked();
  ComboBoxTableSize()->setVisible(enabled);
  StringGrid()->setVisible(enabled);
  label_table_size_->setVisible(enabled);
  shape_table_->setVisible(enabled);
  if (!enabled) return;
  // Ticked again, the table shows what was read, not what was typed.
  const int size = Record.TableSize();
  // A stored size outside 2 to kTablePairs shows as 2, as with an all-zero record.
  SetTableSize(size >= 2 && size <= kTablePairs ? size : 2);
  for (int i = 0; i < kTablePairs; ++i) {
    SetTablePair(i, FieldText(Record.Voltage(i), kVoltageFormat), FieldText(Record.Value(i), kPressureFormat));
  }
}

void TFormPressure::ButtonOKClick() {
  // When unticked, only the mode changes and the table bytes go back as read.
  if (!check_enabled_->isChecked()) {
    Record.SetMode(0);
  } else {
    TTablePairs volts{};
    TTablePairs values{};
    // When the grid does not convert, the method returns before any write and the dialog stays
    // open.
    if (!ConvertTablePairs(kVoltageFormat, voltage_header_, kPressureFormat, pressure_header_, volts, values)) return;
    Record.SetMode(1);
    // With no size chosen, the mode is set but the table keeps the values that were read.
    if (const int size = ChosenTableSize(); size != 0) {
      Record.SetTableSize(static_cast<std::uint8_t>(size));
      for (int i = 0; i < kTablePairs; ++i) {
        const auto n = static_cast<std::size_t>(i);
        Record.SetVoltage(i, static_cast<std::uint16_t>(volts[n]));
        Record.SetValue(i, static_cast<std::int16_t>(values[n]));
      }
    }
  }
  const TWriteResult result = WriteRecord(Record, &device::TKor5::WritePressureConfig);
  ReportWrite(result, QString::fromLatin1(kMemoryErrorText), platform::TMsgDlgType::mtError);
  // InputEnabled follows the mode in Record even when the write failed; only Done tells whether
  // the module took it.
  InputEnabled = Record.Mode() != 0;
  Done = result == TWriteResult::kWritten;
  accept();
}

}  // namespace dialogs
