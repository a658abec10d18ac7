/*
 * Builds the speed limiter dialog with two overlapping layouts on one panel: a single speed limit,
 * and six gear rows that each have an enable box and an engine speed limit. The source combo picks
 * the visible layout through ComboBoxSourceChange, which also moves the buttons and resizes the
 * dialog. The record read at construction is shown by ShowRecord. OK converts every edit through
 * StoreRecord, writes the record and closes. The RPM calculator, run modally from its button,
 * fills the gear edits through its OnApply callback.
 */
#include "dialogs/speed_limiter_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "app/services/handler_guard.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "device/drivers/kor5.h"
#include "dialogs/launch_control_form.h"
#include "dialogs/rpm_calculator_form.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {
namespace {

QFrame* MakeShape(QWidget* parent, const char* name, const QRect& geometry) {
  auto* shape = new QFrame(parent);
  shape->setObjectName(QString::fromLatin1(name));
  shape->setFrameShape(QFrame::Box);
  shape->setGeometry(geometry);
  // Lowering the frame puts it under its sibling controls, so the labels and edits drawn inside
  // the box stay visible.
  shape->lower();
  return shape;
}

}  // namespace

TFormSpeedLimiter::TFormSpeedLimiter(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormSpeedLimiter"));
  SetClientSize(kClientWidth, kSpeedHeight);
  setWindowTitle(QStringLiteral("Speed Limiter Configuration"));

  AddLabel("LabelSource", QStringLiteral("Source"), QRect(8, 8, 120, 16), false);
  combo_source_ = new QComboBox(BackgroundPanel());
  combo_source_->setObjectName(QStringLiteral("ComboBoxSource"));
  combo_source_->setGeometry(8, 26, 120, 22);
  combo_source_->addItems({QStringLiteral("Speed"), QStringLiteral("Engine RPM")});
  AddLabel("LabelSwitch", QStringLiteral("Activate Switch Style"), QRect(140, 8, 130, 16), false);
  combo_switch_ = new QComboBox(BackgroundPanel());
  combo_switch_->setObjectName(QStringLiteral("ComboBoxSwitch"));
  combo_switch_->setGeometry(140, 26, 125, 22);
  combo_switch_->addItems({QStringLiteral("Normally Closed"), QStringLiteral("Normally Open")});
  combo_switch_->setCurrentIndex(0);

  // The speed layout.
  shape_speed_ = MakeShape(BackgroundPanel(), "ShapeSpeed", QRect(4, 56, 265, 50));
  AddLabel("LabelSpeedLimit", QStringLiteral("Speed Limit"), QRect(12, 60, 120, 16), false);
  edit_speed_ = AddFloatEdit("EditSpeedLimit", QRect(12, 78, 100, 22), QStringLiteral("0.00"));

  // The engine speed layout: one row per gear.
  shape_rpm_ = MakeShape(BackgroundPanel(), "ShapeRPM", QRect(4, 56, 265, 194));
  label_enabled_ = AddLabel("LabelEnabled", QStringLiteral("Enabled"), QRect(12, 60, 100, 16), false);
  label_rpm_limit_ = AddLabel("LabelRPMLimit", QStringLiteral("RPM Limit"), QRect(140, 60, 100, 16), false);
  for (int g = 0; g < kGears; ++g) {
    // Example: gear 1 sits at 80 and gear 6 at 80 + 28 x 5 = 220, inside the box that spans 56 to
    // 250.
    const int top = 80 + 28 * g;
    auto* box = new QCheckBox(QStringLiteral("Gear %1").arg(g + 1), BackgroundPanel());
    box->setObjectName(QStringLiteral("CheckBox%1").arg(g));
    box->setGeometry(12, top, 110, 22);
    QPalette white = box->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    box->setPalette(white);
    check_gears_[static_cast<std::size_t>(g)] = box;
    const QByteArray name = QStringLiteral("EditRPM%1").arg(g).toLatin1();
    QLineEdit* edit = AddFloatEdit(name.constData(), QRect(140, top, 100, 22));
    // Whole numbers only.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit_rpms_[static_cast<std::size_t>(g)] = edit;
  }

  // The buttons start at the speed layout's row; ComboBoxSourceChange moves them when the source
  // changes.
  PlaceButtons(QRect(110, kSpeedButtonsTop, 75, 25), QRect(191, kSpeedButtonsTop, 75, 25));
  ButtonOK()->setText(QStringLiteral("OK"));
  ButtonCancel()->setText(QStringLiteral("Cancel"));
  button_calc_ = AddButton("ButtonCalc", QStringLiteral("RPM Calculator"), QRect(8, kSpeedButtonsTop, 96, 25),
                           [this] { ButtonCalcClick(); }, false);
  SetOKHandler([this] { ButtonOKClick(); });

  combo_source_->setCurrentIndex(0);
  // The handler is not connected yet, so it is called directly once to hide the gear rows and size
  // the dialog for the speed layout.
  ComboBoxSourceChange();
  connect(combo_source_, &QComboBox::currentIndexChanged, this,
          [this] { app::RunGuarded([this] { ComboBoxSourceChange(); }); });

  SetEditedKind(IgnitionFeatureKind(network));
  // If the read fails, the edits keep their defaults and the speed layout stays shown.
  if (ReadRecord(Record, &device::TKor5::ReadSpeedLimiterConfig)) ShowRecord();
}

TFormSpeedLimiter::~TFormSpeedLimiter() = default;

void TFormSpeedLimiter::ShowRecord() {
  edit_speed_->setText(FieldText(Record.SpeedLimit(), kSpeedFormat));
  for (int g = 0; g < kGears; ++g) {
    edit_rpms_[static_cast<std::size_t>(g)]->setText(FieldText(Record.GearRPM(g), kRPMFormat));
    // Bit g of the mask enables gear g + 1. Example: a mask of 0x05 checks gears 1 and 3.
    check_gears_[static_cast<std::size_t>(g)]->setChecked((Record.LimitedGears() & (1u << g)) != 0);
  }
  ShowSwitchStyle(combo_switch_, Record.SwitchStyle());
  // Blocking signals keeps the connected handler from running for this change, so the layout is
  // redone exactly once by the direct call below.
  const QSignalBlocker quiet(combo_source_);
  combo_source_->setCurrentIndex(Record.LimitByRPM() ? 1 : 0);
  ComboBoxSourceChange();
}

bool TFormSpeedLimiter::StoreRecord() {
  std::int64_t speed = 0;
  std::array<std::int64_t, kGears> rpms{};
  // All edits are converted before Record is touched, so a refusal returns with the record exactly
  // as it was read or last stored.
  if (!ConvertEdit(edit_speed_, kSpeedFormat, QStringLiteral("Speed Limit"), speed)) return false;
  for (int g = 0; g < kGears; ++g) {
    if (!ConvertEdit(edit_rpms_[static_cast<std::size_t>(g)], kRPMFormat, QStringLiteral("Gear %1 RPM").arg(g + 1),
                     rpms[static_cast<std::size_t>(g)])) {
      return false;
    }
  }
  // The 16-bit field format bounds the converted values, so each one fits its 16-bit setter.
  Record.SetSpeedLimit(static_cast<std::uint16_t>(speed));
  std::uint8_t gears = 0;
  for (int g = 0; g < kGears; ++g) {
    Record.SetGearRPM(g, static_cast<std::uint16_t>(rpms[static_cast<std::size_t>(g)]));
    // Example: with gears 2 and 6 checked the mask becomes 0x02 | 0x20 = 0x22.
    if (check_gears_[static_cast<std::size_t>(g)]->isChecked()) gears |= static_cast<std::uint8_t>(1u << g);
  }
  // Index 1, "Engine RPM", selects the limit by engine speed.
  Record.SetLimitByRPM(combo_source_->currentIndex() != 0);
  Record.SetSwitchStyle(StoredSwitchStyle(combo_switch_, Record.SwitchStyle()));
  Record.SetLimitedGears(gears);
  return true;
}

void TFormSpeedLimiter::ComboBoxSourceChange() {
  const bool speed = combo_source_->currentIndex() == 0;
  edit_speed_->setVisible(speed);
  shape_speed_->setVisible(speed);
  label_enabled_->setVisible(!speed);
  label_rpm_limit_->setVisible(!speed);
  shape_rpm_->setVisible(!speed);
  for (int g = 0; g < kGears; ++g) {
    check_gears_[static_cast<std::size_t>(g)]->setVisible(!speed);
    edit_rpms_[static_cast<std::size_t>(g)]->setVisible(!speed);
  }
  // Both layouts differ by the same 144 pixels: buttons at 113 with height 178, or buttons at 257
  // with height 322.
  const int top = speed ? kSpeedButtonsTop : kRPMButtonsTop;
  for (QPushButton* button : {ButtonOK(), ButtonCancel(), button_calc_}) button->move(button->x(), top);
  const int height = speed ? kSpeedHeight : kRPMHeight;
  setFixedSize(kClientWidth, height);
  // The background panel is resized with the dialog so that it covers the taller layout.
  BackgroundPanel()->setGeometry(0, 0, kClientWidth, height);
}

void TFormSpeedLimiter::ButtonCalcClick() {
  // The calculator lives on this stack frame, and OnApply runs while it is still modal, so the
  // captured pointers stay valid.
  TFormRPMCalculator calculator(this);
  calculator.OnApply = [this](TFormRPMCalculator& c) { ApplyCalculatedRPM(c); };
  platform::Dialogs().RunModal(calculator);
}

void TFormSpeedLimiter::ApplyCalculatedRPM(TFormRPMCalculator& calculator) {
  // As the calculator gives them: a result beyond the field is refused by OK.
  for (int g = 0; g < kGears; ++g) {
    // GetGearRPM returns 0 for a gear it has no result for. A value too large for 16 bits is
    // written here as is and refused later by StoreRecord.
    edit_rpms_[static_cast<std::size_t>(g)]->setText(QString::number(calculator.GetGearRPM(g)));
  }
}

void TFormSpeedLimiter::ButtonOKClick() {
  if (!StoreRecord()) return;
  SetEditedKind(IgnitionFeatureKind(Network()));
  // The write result is reported, and the dialog closes whatever that result is.
  ReportWrite(WriteRecord(Record, &device::TKor5::WriteSpeedLimiterConfig));
  accept();
}

}  // namespace dialogs
