/*
 * Builds and runs the gear calibration dialog. Each gear gets a row with an upper and a lower
 * threshold edit, a range indicator and a Calibrate button on the main panel, plus a width edit on
 * the advanced panel that SetLayout shows or hides. Thresholds live in Record in thousandths, in
 * the ratio or the voltage fields as source_ selects. Stored and PutStored pick those fields,
 * ShowThreshold copies a value to its edit and indicator, and StoreEdits copies every edit back.
 * TimerPoll keeps the live ratio and voltage, from which Calibrate makes a band. OK stores the
 * edits, requires ordered bands, closes gaps between neighbouring gears, records the source and
 * writes the record.
 */
#include "dialogs/gear_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <tuple>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/indicators.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "controls/ov_liquid_indicator.h"
#include "device/drivers/kor5.h"
#include "platform/number_text.h"

namespace dialogs {
namespace {

// Row g lies kRowStep pixels below row g - 1, starting at kRowTop, so gear 3 (g = 2) sits at 9 +
// 48 = 57.
constexpr int kRowTop = 9;
constexpr int kRowStep = 24;
constexpr int kPanelTop = 8;
constexpr int kPanelHeight = 156;
constexpr int kPanelMainWidth = 537;
constexpr int kPanelAdvancedWidth = 152;
constexpr int kButtonsTop = 206;
// Passes of the gap closing; one pass closes every gap, so this only
// guards against a value that cannot move.
constexpr int kMaxGapPasses = 100;

// Moves a control the base placed on the background onto a panel.
template <typename Widget>
Widget* OnPanel(Widget* widget, QWidget* panel, const QRect& geometry) {
  // A widget given a new parent is hidden until shown again, so it is shown after the move.
  widget->setParent(panel);
  widget->setGeometry(geometry);
  widget->show();
  return widget;
}

}  // namespace

TFormGear::TFormGear(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormGear"));
  // The basic width; SetLayout below sets the size again.
  SetClientSize(kBasicWidth, kClientHeight);

  panel_main_ = new QWidget(BackgroundPanel());
  panel_main_->setObjectName(QStringLiteral("PanelMain"));
  panel_advanced_ = new QWidget(BackgroundPanel());
  panel_advanced_->setObjectName(QStringLiteral("PanelAdvanced"));
  // Only the advanced panel is placed here; SetLayout places the main panel, whose left edge
  // depends on the layout.
  panel_advanced_->setGeometry(8, kPanelTop, kPanelAdvancedWidth, kPanelHeight);

  // Captions.
  SetTitle(QStringLiteral("Gear Calibration"));
  PlaceButtons(QRect(376, kButtonsTop, 83, 25), QRect(463, kButtonsTop, 83, 25));
  SetOKHandler([this] { ButtonOKClick(); });
  button_advanced_ = AddButton("ButtonAdvanced", QStringLiteral("Advanced"), QRect(184, kButtonsTop, 90, 25),
                               [this] { ButtonAdvancedClick(); });
  button_align_ = AddButton("ButtonAlign", QStringLiteral("Align"), QRect(280, kButtonsTop, 83, 25),
                            [this] { ButtonAlignClick(); });
  label_gear_ = AddLabel("LabelGear", QStringLiteral("Gear"), QRect(8, 170, 64, 16));
  led_gear_ = AddSegmentDisplay("LEDGear", QRect(8, 188, 64, 43), 1);
  label_ratio_ = AddLabel("LabelRatio", QStringLiteral("Gear Ratio"), QRect(80, 170, 96, 16));
  led_gear_ratio_ = AddSegmentDisplay("LEDGearRatio", QRect(80, 188, 96, 43), 8);
  label_source_ = AddLabel("LabelSource", QStringLiteral("Source"), QRect(324, 172, 84, 16));
  combo_mode_ = new QComboBox(BackgroundPanel());
  combo_mode_->setObjectName(QStringLiteral("ComboBoxMode"));
  combo_mode_->addItem(app::Translated(QStringLiteral("Gear Ratio")));
  combo_mode_->addItem(app::Translated(QStringLiteral("Voltage")));
  combo_mode_->setCurrentIndex(0);
  // LoadSource and a refused switch set the index with signals blocked, so this handler runs only
  // for the user's own choice.
  connect(combo_mode_, &QComboBox::currentIndexChanged, this, [this] { app::RunGuarded([this] { ComboBoxModeChange(); }); });

  for (int g = 0; g < kGears; ++g) {
    const auto i = static_cast<std::size_t>(g);
    const int top = kRowTop + kRowStep * g;
    const QString number = QStringLiteral(" %1").arg(g + 1);
    const QByteArray label_name = QStringLiteral("LabelGear%1").arg(g + 1).toLatin1();
    // Each control is made through the base's helpers on the background, then moved to its panel
    // by OnPanel.
    auto* label = AddLabel(label_name.constData(), app::Translated(QStringLiteral("Gear")) + number,
                           QRect(4, top + 2, 52, 16), false);
    OnPanel(label, panel_main_, QRect(4, top + 2, 52, 16));
    // The upper edit is at the left and the lower at the right, with the range indicator between
    // them from 136 to 376.
    edit_upper_[i] = OnPanel(AddFloatEdit(QStringLiteral("EditRatioUpper%1").arg(g).toLatin1().constData(), {}),
                             panel_main_, QRect(60, top, 68, 20));
    edit_lower_[i] = OnPanel(AddFloatEdit(QStringLiteral("EditRatioLower%1").arg(g).toLatin1().constData(), {}),
                             panel_main_, QRect(384, top, 68, 20));
    // Each Calibrate button carries its gear index.
    button_calibrate_[i] =
        OnPanel(AddButton(QStringLiteral("ButtonCalibrate%1").arg(g).toLatin1().constData(),
                          QStringLiteral("Calibrate"), {}, [this, g] { ButtonCalibrateClick(g); }),
                panel_main_, QRect(458, top - 2, 72, 24));
    OnPanel(AddLabel(QStringLiteral("LabelWidth%1").arg(g).toLatin1().constData(), QStringLiteral("Gear Width (%)"),
                     {}),
            panel_advanced_, QRect(4, top + 2, 96, 16));
    edit_width_[i] = OnPanel(AddFloatEdit(QStringLiteral("EditWidth%1").arg(g).toLatin1().constData(), {}),
                             panel_advanced_, QRect(102, top, 46, 20));
  }

  // The basic layout, the default widths and the indicators.
  SetLayout(false);
  for (int g = 0; g < kGears; ++g) {
    const auto i = static_cast<std::size_t>(g);
    // Every gear starts with the default width; widths are not read from the record.
    widths_[i] = kDefaultWidth;
    edit_width_[i]->setText(QString::fromStdString(ValueToText(widths_[i], 1)));
    auto indicator = std::make_unique<controls::TRangeIndicator>(panel_main_);
    indicator->SetLeft(136);
    indicator->SetWidth(240);
    indicator->SetHeight(20);
    indicator->SetTop(kRowTop + kRowStep * g);
    // The 5 to 150 range holds only until Rescale runs on a record that was read.
    indicator->SetMin(5.0);
    indicator->SetMax(150.0);
    indicators_[i] = std::move(indicator);
  }

  // When the read fails, the threshold edits stay empty and the indicators keep their starting
  // range.
  if (ReadRecord(Record, &device::TKor5::ReadSpeedGearConfig)) {
    voltage_channel_ = VoltageChannelFor(Record.GearAnalogChannel());
    // Gear mode 2 is the voltage source. Any other value means the ratio source, and ButtonOKClick
    // writes 1 for it.
    source_ = Record.GearMode() == 2 ? TSource::kVoltage : TSource::kRatio;
    LoadSource();
    Rescale();
  }

  // The gear channel drives led_gear_ directly. The ratio and voltage channels have no display of
  // their own; TimerPoll picks one of them for led_gear_ratio_.
  AddLiveChannel(kChannelGear, led_gear_, 0, kPlaceholder);
  AddLiveChannel(kChannelRatio, nullptr, 3, kPlaceholder);
  AddLiveChannel(voltage_channel_, nullptr, 3, kPlaceholder);
  StartLivePolling([this](bool online) { TimerPoll(online); });
}

TFormGear::~TFormGear() = default;

// Inputs up to kLastAnalogInput map one to one onto channels starting at kFirstVoltageChannel, so
// input 2 reads kFirstVoltageChannel + 2.
std::int32_t TFormGear::VoltageChannelFor(std::uint8_t analog_channel) {
  // The channel after input 4's is an output's tick count, not a voltage:
  // every input without a live voltage reads the first.
  return analog_channel <= kLastAnalogInput ? kFirstVoltageChannel + analog_channel : kFirstVoltageChannel;
}

// --- thresholds -----------------------------------------------------------------

std::int64_t TFormGear::Stored(int g, bool upper) const {
  // The fields read follow source_ at the moment of the call, so the edits must be stored before
  // source_ changes, as ComboBoxModeChange does.
  if (source_ == TSource::kVoltage) return upper ? Record.GearUpperVoltage(g) : Record.GearLowerVoltage(g);
  return upper ? Record.GearUpperRatio(g) : Record.GearLowerRatio(g);
}

void TFormGear::PutStored(int g, bool upper, std::int64_t stored) {
  if (source_ == TSource::kVoltage) {
    // Voltages are 16-bit fields and ratios 32-bit; each caller passes a value already converted
    // through Format().
    const auto value = static_cast<std::uint16_t>(stored);
    upper ? Record.SetGearUpperVoltage(g, value) : Record.SetGearLowerVoltage(g, value);
  } else {
    const auto value = static_cast<std::uint32_t>(stored);
    upper ? Record.SetGearUpperRatio(g, value) : Record.SetGearLowerRatio(g, value);
  }
}

// Stored values are thousandths: 2350 stored reads as 2.35.
double TFormGear::LowerThreshold(int g) const { return static_cast<double>(Stored(g, false)) * 0.001; }
double TFormGear::UpperThreshold(int g) const { return static_cast<double>(Stored(g, true)) * 0.001; }

QString TFormGear::ThresholdLabel(int g, bool upper) const {
  // Gear index 1, upper, in voltage mode reads "Gear 2 Upper Voltage"; refusal messages use this
  // name.
  return QStringLiteral("Gear %1 %2 %3")
      .arg(g + 1)
      .arg(upper ? QStringLiteral("Upper") : QStringLiteral("Lower"))
      .arg(source_ == TSource::kVoltage ? QStringLiteral("Voltage") : QStringLiteral("Ratio"));
}

void TFormGear::ShowThreshold(int g, bool upper) {
  const auto i = static_cast<std::size_t>(g);
  const std::int64_t stored = Stored(g, upper);
  (upper ? edit_upper_ : edit_lower_)[i]->setText(FieldText(stored, Format()));
  const double x = static_cast<double>(stored) * 0.001;
  // The indicator shows the same value in units; a gear without an indicator is skipped.
  if (indicators_[i]) upper ? indicators_[i]->SetHigh(x) : indicators_[i]->SetLow(x);
}

bool TFormGear::SetThreshold(int g, bool upper, double x) {
  std::int64_t stored = 0;
  // A value the format refuses shows the refusal naming this threshold and leaves Record
  // unchanged.
  const TTextConversion result = ValueToStored(x, Format(), stored);
  if (result != TTextConversion::kOk) {
    ShowMessage(QString::fromStdString(RefusalText(result, ThresholdLabel(g, upper).toStdString(), Format())),
                platform::TMsgDlgType::mtWarning);
    return false;
  }
  PutStored(g, upper, stored);
  ShowThreshold(g, upper);
  return true;
}

bool TFormGear::SetLowerThreshold(int g, double x) { return SetThreshold(g, false, x); }
bool TFormGear::SetUpperThreshold(int g, double x) { return SetThreshold(g, true, x); }

bool TFormGear::SetBand(int g, double lower, double upper) {
  std::int64_t low = 0;
  std::int64_t high = 0;
  // Both values are converted before anything is stored, so refusing either leaves the band as it
  // was.
  for (const auto& [x, stored, is_upper] : {std::tuple{lower, &low, false}, std::tuple{upper, &high, true}}) {
    const TTextConversion result = ValueToStored(x, Format(), *stored);
    if (result != TTextConversion::kOk) {
      ShowMessage(QString::fromStdString(RefusalText(result, ThresholdLabel(g, is_upper).toStdString(), Format())),
                  platform::TMsgDlgType::mtWarning);
      return false;
    }
  }
  // A band with no width is refused too: upper must be strictly above lower in stored units.
  if (high <= low) {
    ShowCheckFailure(g);
    return false;
  }
  PutStored(g, false, low);
  PutStored(g, true, high);
  ShowThreshold(g, false);
  ShowThreshold(g, true);
  return true;
}

void TFormGear::LoadSource() {
  for (int g = 0; g < kGears; ++g) {
    ShowThreshold(g, false);
    ShowThreshold(g, true);
  }
  // Blocked so setting the index does not run ComboBoxModeChange, which would store the edits
  // again.
  const QSignalBlocker block(combo_mode_);
  if (source_ == TSource::kVoltage) {
    label_ratio_->SetCaption(app::Translated(QStringLiteral("Voltage")));
    combo_mode_->setCurrentIndex(1);
  } else {
    label_ratio_->SetCaption(app::Translated(QStringLiteral("Gear Ratio")));
    combo_mode_->setCurrentIndex(0);
  }
}

void TFormGear::Rescale() {
  double highest = 0;
  // Starts at the largest 32-bit unsigned value, so any gear's lower threshold replaces it.
  double lowest = 4294967295.0;
  for (int g = 0; g < kGears; ++g) {
    highest = std::max(highest, UpperThreshold(g));
    lowest = std::min(lowest, LowerThreshold(g));
  }
  // Every indicator gets the same span, from the lowest lower threshold to the highest upper one.
  // Uppers 3.2 and 2.1 with lowers 2.4 and 1.5 give 1.5 to 3.2.
  for (auto& indicator : indicators_) {
    indicator->SetMax(highest);
    indicator->SetMin(lowest);
  }
}

bool TFormGear::StoreEdits() {
  for (int g = 0; g < kGears; ++g) {
    const auto i = static_cast<std::size_t>(g);
    for (const bool upper : {false, true}) {
      std::int64_t stored = 0;
      // The first refused edit stops the loop; the gears and edits before it are already stored.
      if (!ConvertEdit((upper ? edit_upper_ : edit_lower_)[i], Format(), ThresholdLabel(g, upper), stored)) {
        return false;
      }
      PutStored(g, upper, stored);
      ShowThreshold(g, upper);
    }
  }
  return true;
}

void TFormGear::ShowCheckFailure(int g) {
  ShowMessage(app::Translated(QStringLiteral("For gear")) + QLatin1Char(' ') + QString::number(g + 1) +
                  QLatin1Char(' ') +
                  app::Translated(QStringLiteral("the upper gear ratio threshold is smaller than the lower threshold.")) +
                  QStringLiteral("\r\n") + app::Translated(QStringLiteral("This must be corrected to continue.")),
              platform::TMsgDlgType::mtWarning);
}

bool TFormGear::CheckAndCloseGaps() {
  for (int g = 0; g < kGears; ++g) {
    // Any gear whose upper does not exceed its lower stops the check before gaps are touched.
    if (Stored(g, true) <= Stored(g, false)) {
      ShowCheckFailure(g);
      return false;
    }
  }
  // Gear 1's band is the highest, each further gear's lies below the one
  // before: a gap between two bands is closed at its middle.
  for (int pass = 0; pass < kMaxGapPasses; ++pass) {
    bool changed = false;
    for (int g = 0; g + 1 < kGears; ++g) {
      // There is no gap when the next gear's upper reaches this gear's lower.
      if (Stored(g + 1, true) >= Stored(g, false)) continue;
      const double lower = LowerThreshold(g);
      // For example, gear 1 lower 2.0 and gear 2 upper 1.6 move gear 1's lower to the midpoint 1.8
      // and gear 2's upper to 1.801. The bands then overlap by one stored step.
      if (!SetThreshold(g, false, lower - (lower - UpperThreshold(g + 1)) * 0.5)) return false;
      if (!SetThreshold(g + 1, true, LowerThreshold(g) + 0.001)) return false;
      changed = true;
    }
    if (!changed) break;
  }
  return true;
}

// --- handlers -------------------------------------------------------------------

void TFormGear::TimerPoll(bool online) {
  if (!online) {
    live_ratio_ = 0;  // the voltage keeps the last value seen
    led_gear_ratio_->SetDisplayString(kPlaceholder);
    return;
  }
  // Both values are refreshed on every poll, so a source switch shows the other value at once.
  live_ratio_ = LiveValue(kChannelRatio);
  live_voltage_ = LiveValue(voltage_channel_);
  const double shown = source_ == TSource::kVoltage ? live_voltage_ : live_ratio_;
  // Shown to three decimals in whichever unit the source uses.
  led_gear_ratio_->SetDisplayString(QByteArray::fromStdString(ValueToText(shown, 3)));
}

void TFormGear::ComboBoxModeChange() {
  const TSource next = combo_mode_->currentIndex() == 1 ? TSource::kVoltage : TSource::kRatio;
  // The old source's edits go into its own fields first; a refused one
  // keeps the old source.
  if (!StoreEdits()) {
    const QSignalBlocker block(combo_mode_);
    // Blocked so restoring the old index does not run this handler again.
    combo_mode_->setCurrentIndex(source_ == TSource::kVoltage ? 1 : 0);
    return;
  }
  source_ = next;
  LoadSource();
  Rescale();
}

void TFormGear::ButtonCalibrateClick(int g) {
  const auto i = static_cast<std::size_t>(g);
  double width = 0;
  // A width that is not a number leaves the band and the record untouched and puts the focus back
  // on its edit.
  if (!platform::TryStrToFloat(edit_width_[i]->text().toStdString(), width)) {
    ShowMessage(QString::fromStdString(RefusalText(TTextConversion::kNotANumber, "Gear Width (%)", Format())),
                platform::TMsgDlgType::mtWarning);
    edit_width_[i]->setFocus();
    return;
  }
  widths_[i] = width;
  // The accepted width is kept and shown again with one decimal.
  edit_width_[i]->setText(QString::fromStdString(ValueToText(width, 1)));
  // Without a live value there is nothing to calibrate from.
  if (!PollLiveChannels()) return;
  // Refreshes the live values from the poll just made before they are used.
  TimerPoll(true);
  const double p = source_ == TSource::kVoltage ? live_voltage_ : live_ratio_;
  // The band is the live value plus and minus width percent of it: a ratio of 2.000 with width 5
  // gives 1.9 to 2.1. A live value of 0 gives an empty band, which SetBand refuses.
  if (!SetBand(g, p - width * p * 0.01, p + width * p * 0.01)) return;
  Rescale();
  // Each successful calibration writes the record at once, without waiting for OK.
  WriteStep();
}

void TFormGear::ButtonAlignClick() {
  if (!StoreEdits()) return;
  if (!CheckAndCloseGaps()) return;
  // Overlapping bands meet at their middle.
  for (int g = 0; g + 1 < kGears; ++g) {
    const double lower = LowerThreshold(g);
    // Gear 1 lower 1.8 and gear 2 upper 2.0 become 1.9 and 1.901, so neighbours overlap by one
    // stored step.
    if (!SetThreshold(g, false, lower + (UpperThreshold(g + 1) - lower) * 0.5)) return;
    if (!SetThreshold(g + 1, true, LowerThreshold(g) + 0.001)) return;
  }
  // Align changes only the edits, indicators and Record; nothing is written until Calibrate or OK.
  Rescale();
}

void TFormGear::ButtonAdvancedClick() { SetLayout(!advanced_); }

void TFormGear::SetLayout(bool advanced) {
  advanced_ = advanced;
  // Advanced adds the width panel at the left and shifts the main panel, buttons and source
  // controls right: the main panel moves from 8 to 168 and OK from 376 to 532.
  const int width = advanced ? kAdvancedWidth : kBasicWidth;
  setFixedSize(width, kClientHeight);
  BackgroundPanel()->setGeometry(0, 0, width, kClientHeight);
  panel_main_->setGeometry(advanced ? 168 : 8, kPanelTop, kPanelMainWidth, kPanelHeight);
  ButtonOK()->move(advanced ? 532 : 376, kButtonsTop);
  ButtonCancel()->move(advanced ? 619 : 463, kButtonsTop);
  button_advanced_->setText(advanced ? QStringLiteral("Basic") : QStringLiteral("Advanced"));
  panel_advanced_->setVisible(advanced);
  label_source_->move(advanced ? 480 : 324, label_source_->y());
  combo_mode_->setGeometry(advanced ? 568 : 412, 170, 134, 22);
}

void TFormGear::WriteStep() {
  // Nothing is written while OK is disabled, whether the call comes from Calibrate or from OK.
  if (!ButtonOK()->isEnabled()) return;
  ReportWrite(WriteRecord(Record, &device::TKor5::WriteSpeedGearConfig));
}

void TFormGear::ButtonOKClick() {
  if (!StoreEdits()) return;
  if (!CheckAndCloseGaps()) return;
  // Mode 2 is voltage and 1 is ratio, read back the same way by the constructor.
  Record.SetGearMode(source_ == TSource::kVoltage ? 2 : 1);
  WriteStep();
  // The dialog closes after WriteStep, whatever the write's outcome.
  accept();
}

}  // namespace dialogs
