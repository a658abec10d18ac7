/*
 * Works out engine RPM per gear for a target road speed from gear, primary and final ratios,
 * sprocket counts and tire circumference. The constructor lays out group boxes of edits whose
 * validators accept only digits or one decimal separator, wires the buttons through RunGuarded and
 * loads the last values from the settings group. Values are read back with Value, which turns any
 * unparsable text into 0. The Apply button hands the dialog to OnApply, which can read the results
 * through GetGearRPM. Every way of closing goes through done, which saves the fields back to the
 * settings.
 */
#include "dialogs/rpm_calculator_form.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <limits>

#include "app/services/handler_guard.h"
#include "app/services/sw_settings.h"
#include "controls/xi_panel.h"
#include "platform/number_text.h"

namespace dialogs {
namespace {

constexpr int kClientWidth = 430;
constexpr int kClientHeight = 330;

// Key under which LoadSettings and SaveSettings keep every value.
QString SettingsGroup() { return QString::fromLatin1(TFormRPMCalculator::kSettingsGroup); }

// Three decimals, the same format AddEdit uses for the initial zero of a decimal field.
QString FloatText(double value) { return QString::fromStdString(platform::FormatFloat("0.000", value)); }

// Title text is white so it shows on the black background panel; MakeLabel does the same for
// labels.
QGroupBox* MakeBox(QWidget* parent, const QString& title, const QRect& geometry) {
  auto* box = new QGroupBox(title, parent);
  box->setGeometry(geometry);
  QPalette white = box->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  box->setPalette(white);
  return box;
}

void MakeLabel(QWidget* parent, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(geometry);
  QPalette white = label->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(white);
}

// Auto default is off so a button does not take the Enter key when it gets focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TFormRPMCalculator::TFormRPMCalculator(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormRPMCalculator"));
  setWindowTitle(QStringLiteral("RPM Calculator"));
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);
  if (owner != nullptr) {
    // Centres the dialog on the owner: an owner centre at (600, 400) puts the top left at (600 -
    // 215, 400 - 165) = (385, 235).
    move(owner->frameGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
  background_ = new controls::TXiPanel(this);
  background_->setObjectName(QStringLiteral("PanelBackground"));
  background_->setGeometry(0, 0, kClientWidth, kClientHeight);
  // Face black and gradient red; light and dark edges also black.
  background_->SetColorFace(platform::TColor::FromValue(0));    // black
  background_->SetColorGrad(platform::TColor::FromValue(255));  // red
  background_->SetColorLight(platform::TColor::FromValue(0));
  background_->SetColorDark(platform::TColor::FromValue(0));

  QGroupBox* gears = MakeBox(background_, QStringLiteral("Gear Ratios"), QRect(8, 8, 130, 200));
  for (int g = 0; g < kGears; ++g) {
    MakeLabel(gears, QStringLiteral("Gear %1").arg(g + 1), QRect(8, 22 + 28 * g, 50, 20));
    // AddEdit creates the edit on the background panel and it is then moved into the group box, so
    // its geometry is relative to the box.
    edit_ratios_[static_cast<std::size_t>(g)] =
        AddEdit(QStringLiteral("EditRatio%1").arg(g + 1).toLatin1().constData(), QRect(60, 22 + 28 * g, 62, 22),
                false);
    edit_ratios_[static_cast<std::size_t>(g)]->setParent(gears);
  }
  QGroupBox* finals = MakeBox(background_, QStringLiteral("Final Ratios"), QRect(146, 8, 130, 80));
  MakeLabel(finals, QStringLiteral("Primary"), QRect(8, 22, 50, 20));
  edit_ratio_primary_ = AddEdit("EditRatioPrimary", QRect(60, 22, 62, 22), false);
  edit_ratio_primary_->setParent(finals);
  MakeLabel(finals, QStringLiteral("Final"), QRect(8, 50, 50, 20));
  edit_ratio_final_ = AddEdit("EditRatioFinal", QRect(60, 50, 62, 22), false);
  edit_ratio_final_->setParent(finals);
  QGroupBox* sprockets = MakeBox(background_, QStringLiteral("Sprockets"), QRect(146, 94, 130, 114));
  MakeLabel(sprockets, QStringLiteral("Front Tooth Count"), QRect(8, 18, 116, 16));
  // Sprocket counts accept digits only; ratios, circumference and speed also accept one decimal
  // separator.
  edit_sprocket_front_ = AddEdit("EditSprocketFront", QRect(8, 34, 62, 22), true);
  edit_sprocket_front_->setParent(sprockets);
  MakeLabel(sprockets, QStringLiteral("Rear Tooth Count"), QRect(8, 60, 116, 16));
  edit_sprocket_rear_ = AddEdit("EditSprocketRear", QRect(8, 76, 62, 22), true);
  edit_sprocket_rear_->setParent(sprockets);
  QGroupBox* tire = MakeBox(background_, QStringLiteral("Tire Spec's"), QRect(8, 214, 130, 76));
  MakeLabel(tire, QStringLiteral("Circumference"), QRect(8, 18, 116, 16));
  edit_circumference_ = AddEdit("EditTireCircumference", QRect(8, 40, 56, 22), false);
  edit_circumference_->setParent(tire);
  combo_circumference_unit_ = new QComboBox(tire);
  combo_circumference_unit_->setObjectName(QStringLiteral("ComboBoxTireCircumUnit"));
  combo_circumference_unit_->setGeometry(66, 40, 58, 22);
  combo_circumference_unit_->addItems({QStringLiteral("Inches"), QStringLiteral("CM")});
  QGroupBox* target = MakeBox(background_, QStringLiteral("Target"), QRect(146, 214, 130, 76));
  MakeLabel(target, QStringLiteral("Desired Speed"), QRect(8, 18, 116, 16));
  edit_speed_ = AddEdit("EditSpeed", QRect(8, 40, 56, 22), false);
  edit_speed_->setParent(target);
  combo_speed_unit_ = new QComboBox(target);
  combo_speed_unit_->setObjectName(QStringLiteral("ComboBoxSpeedUnit"));
  combo_speed_unit_->setGeometry(66, 40, 58, 22);
  combo_speed_unit_->addItems({QStringLiteral("MPH"), QStringLiteral("KPH")});
  QGroupBox* results = MakeBox(background_, QStringLiteral("Gear RPM's"), QRect(284, 8, 138, 200));
  for (int g = 0; g < kGears; ++g) {
    MakeLabel(results, QStringLiteral("Gear %1").arg(g + 1), QRect(8, 22 + 28 * g, 50, 20));
    edit_rpms_[static_cast<std::size_t>(g)] =
        AddEdit(QStringLiteral("EditRPM%1").arg(g + 1).toLatin1().constData(), QRect(60, 22 + 28 * g, 70, 22), true);
    edit_rpms_[static_cast<std::size_t>(g)]->setParent(results);
  }

  // Binds a button's click to a member handler, run inside RunGuarded.
  const auto wire = [this](QPushButton* button, void (TFormRPMCalculator::*handler)()) {
    connect(button, &QPushButton::clicked, this,
            [this, handler] { app::RunGuarded([this, handler] { (this->*handler)(); }); });
  };
  wire(MakeButton(background_, "ButtonCalcFinalRatio", QStringLiteral("Calc Final Ratio"), QRect(284, 214, 138, 25)),
       &TFormRPMCalculator::ButtonCalcFinalRatioClick);
  wire(MakeButton(background_, "ButtonCalcRPM", QStringLiteral("Calc Gear RPM's"), QRect(284, 244, 138, 25)),
       &TFormRPMCalculator::ButtonCalcRPMClick);
  wire(MakeButton(background_, "LMDButton1", QStringLiteral("Apply To Speed Limiter"), QRect(8, 298, 160, 25)),
       &TFormRPMCalculator::LMDButton1Click);
  wire(MakeButton(background_, "ButtonClose", QStringLiteral("Close"), QRect(347, 298, 75, 25)),
       &TFormRPMCalculator::ButtonCloseClick);

  // Runs last, when every edit and combo box it fills exists.
  LoadSettings();
}

TFormRPMCalculator::~TFormRPMCalculator() = default;

QLineEdit* TFormRPMCalculator::AddEdit(const char* name, const QRect& geometry, bool integer) {
  auto* edit = new QLineEdit(background_);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  // Separator comes from the platform and is escaped so a '.' matches only itself in the pattern.
  const QString separator = QRegularExpression::escape(QString(QChar::fromLatin1(platform::DecimalSeparator())));
  // With '.' as separator the decimal pattern accepts "12", "12.5" and "12.", rejects "1.2.3", and
  // both patterns accept an empty field.
  const QString pattern = integer ? QStringLiteral("[0-9]*") : QStringLiteral("[0-9]*(%1[0-9]*)?").arg(separator);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
  edit->setText(integer ? QStringLiteral("0") : FloatText(0));
  return edit;
}

// Empty or unparsable text gives 0, so every calculation sees a number.
double TFormRPMCalculator::Value(const QLineEdit* edit) {
  double value = 0;
  if (!platform::TryStrToFloat(edit->text().trimmed().toStdString(), value)) return 0;
  return value;
}

int TFormRPMCalculator::IntegerValue(const QLineEdit* edit) {
  const double value = Value(edit);
  // Written as a negated comparison so NaN, like values at or above the limit, maps to INT_MAX
  // instead of an undefined cast.
  if (!(value < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

void TFormRPMCalculator::LoadSettings() {
  app::TSWSettings settings;
  const QString group = SettingsGroup();
  const auto load_float = [&](QLineEdit* edit, const QString& name) {
    edit->setText(FloatText(settings.ReadFloat(group, name)));
  };
  // An index the box does not hold selects its first unit, as an absent one.
  const auto load_index = [&](QComboBox* combo, const QString& name) {
    const int index = settings.ReadInteger(group, name);
    // Negative or too-large indices fall back to entry 0.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
  };
  for (int g = 0; g < kGears; ++g) {
    load_float(edit_ratios_[static_cast<std::size_t>(g)], QStringLiteral("Gear %1 Ratio").arg(g + 1));
  }
  load_float(edit_ratio_primary_, QStringLiteral("Primary Ratio"));
  load_float(edit_ratio_final_, QStringLiteral("Final Ratio"));
  // Sprocket counts are stored as integers, so they load without decimals.
  edit_sprocket_front_->setText(QString::number(settings.ReadInteger(group, QStringLiteral("Front Sprocket"))));
  edit_sprocket_rear_->setText(QString::number(settings.ReadInteger(group, QStringLiteral("Rear Sprocket"))));
  load_float(edit_circumference_, QStringLiteral("Tire Circumference"));
  load_index(combo_circumference_unit_, QStringLiteral("Tire Circumference Unit"));
  load_float(edit_speed_, QStringLiteral("Speed"));
  load_index(combo_speed_unit_, QStringLiteral("Speed Unit"));
}

void TFormRPMCalculator::SaveSettings() {
  app::TSWSettings settings;
  const QString group = SettingsGroup();
  const auto save_float = [&](const QLineEdit* edit, const QString& name) {
    // Stored as float, so precision beyond float is not kept between sessions.
    settings.WriteFloat(group, name, static_cast<float>(Value(edit)));
  };
  for (int g = 0; g < kGears; ++g) {
    save_float(edit_ratios_[static_cast<std::size_t>(g)], QStringLiteral("Gear %1 Ratio").arg(g + 1));
  }
  save_float(edit_ratio_primary_, QStringLiteral("Primary Ratio"));
  save_float(edit_ratio_final_, QStringLiteral("Final Ratio"));
  settings.WriteInteger(group, QStringLiteral("Front Sprocket"), IntegerValue(edit_sprocket_front_));
  settings.WriteInteger(group, QStringLiteral("Rear Sprocket"), IntegerValue(edit_sprocket_rear_));
  save_float(edit_circumference_, QStringLiteral("Tire Circumference"));
  // Saved as the raw current index; LoadSettings clamps whatever comes back.
  settings.WriteInteger(group, QStringLiteral("Tire Circumference Unit"), combo_circumference_unit_->currentIndex());
  save_float(edit_speed_, QStringLiteral("Speed"));
  settings.WriteInteger(group, QStringLiteral("Speed Unit"), combo_speed_unit_->currentIndex());
}

// Gear is zero-based; an index outside 0 to kGears - 1 gives 0.
std::int64_t TFormRPMCalculator::GetGearRPM(int gear) const {
  if (gear < 0 || gear >= kGears) return 0;
  const double value = Value(edit_rpms_[static_cast<std::size_t>(gear)]);
  // Beyond any field: the speed limiter refuses it rather than wrapping.
  if (!(value < 9e18)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

void TFormRPMCalculator::ButtonCalcFinalRatioClick() {
  const double front = Value(edit_sprocket_front_);
  const double rear = Value(edit_sprocket_rear_);
  // Final ratio is rear teeth over front teeth: 15 front and 45 rear give 3.0000; a front count of
  // 0 gives 0 instead of dividing.
  const double ratio = front == 0 ? 0 : rear / front;
  edit_ratio_final_->setText(QString::fromStdString(platform::FormatFloat("0.0000", ratio)));
}

void TFormRPMCalculator::ButtonCalcRPMClick() {
  double circumference = Value(edit_circumference_);
  // Entry 1 of each unit box (CM, KPH) is converted to inches and MPH so the formula works in one
  // unit set.
  if (combo_circumference_unit_->currentIndex() == 1) circumference *= kInchesPerCM;
  double speed = Value(edit_speed_);
  if (combo_speed_unit_->currentIndex() == 1) speed *= kMPHPerKPH;
  const double drive = Value(edit_ratio_primary_) * Value(edit_ratio_final_);
  for (int g = 0; g < kGears; ++g) {
    // RPM grows with gear ratio, primary times final ratio and speed, and falls with
    // circumference: doubling the speed doubles every gear's RPM, and a zero circumference gives 0
    // instead of dividing.
    const double rpm = circumference == 0 ? 0
                                          : Value(edit_ratios_[static_cast<std::size_t>(g)]) * drive * speed *
                                                kInchesPerMinutePerMPH / circumference;
    // 0.05 is added before the value is formatted as a whole number.
    edit_rpms_[static_cast<std::size_t>(g)]->setText(QString::fromStdString(platform::FormatFloat("0", rpm + 0.05)));
  }
}

void TFormRPMCalculator::LMDButton1Click() {
  // Does nothing when no handler is set; the handler receives the dialog itself.
  if (OnApply) OnApply(*this);
}

void TFormRPMCalculator::ButtonCloseClick() { reject(); }

// Every close path, whether the Close button, the window's close button or Escape, ends here, so
// the fields are saved each time; a failure while saving is caught and the dialog still closes.
void TFormRPMCalculator::done(int result) {
  app::RunGuarded([this] { SaveSettings(); });
  QDialog::done(result);
}

}  // namespace dialogs
