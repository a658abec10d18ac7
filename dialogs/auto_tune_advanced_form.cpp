/*
 * Builds a fixed-size modal dialog of two group boxes: bars 0 to 3 are for enrichment and bars 4
 * to 7 for enleanment, each with a percentage label beside it. The constructor places every bar at
 * the record's aggressiveness value, or at the bar's minimum when there is no record, and only
 * then hooks the change and custom-draw handlers. Moving a bar refreshes its percentage. For the
 * first two bars of a box, it also keeps the minimum step at or below the maximum. OK copies each
 * position as one byte into the record and accepts; Cancel only rejects, so the record is left
 * unchanged.
 */
#include "dialogs/auto_tune_advanced_form.h"

#include <QGroupBox>
#include <QPushButton>

#include <algorithm>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/canvas.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "device/records/kor5_config_records.h"
#include "dialogs/config_value.h"

namespace dialogs {

// Indexed like bars_: entries 0 to 3 belong to the enrichment box and 4 to 7 to the enleanment
// box, which is why the captions repeat. Each pair of numbers is the bar's minimum and maximum
// position.
const std::array<TFormAutoTuneAdvanced::TBarInfo, TFormAutoTuneAdvanced::kBars> TFormAutoTuneAdvanced::kBarInfo = {{
    {"Minimum Iteration Correction", 1, 32},
    {"Maximum Iteration Correction", 1, 32},
    {"Correction Acceleration Threshold", 0, 25},
    {"Large Error Correction Acceleration", 1, 50},
    {"Minimum Iteration Correction", 1, 32},
    {"Maximum Iteration Correction", 1, 32},
    {"Correction Acceleration Threshold", 0, 25},
    {"Large Error Correction Acceleration", 1, 50},
}};

namespace {

constexpr platform::TColor kBlack = platform::TColor::FromRGB(0x000000);
constexpr platform::TColor kWhite = platform::TColor::FromRGB(0xFFFFFF);
constexpr platform::TColor kGrey = platform::TColor::FromRGB(0x808080);
constexpr platform::TColor kRed = platform::TColor::FromRGB(0xFF0000);
constexpr platform::TColor kSilver = platform::TColor::FromRGB(0xC0C0C0);

// Creates a label with white caption text; the parent widget owns it, so callers may drop the
// returned pointer.
controls::TLMDLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption, const QRect& geometry) {
  auto* label = new controls::TLMDLabel(parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->SetCaption(caption);
  QPalette white = label->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  label->setPalette(white);
  return label;
}

}  // namespace

TFormAutoTuneAdvanced::TFormAutoTuneAdvanced(QWidget* owner, device::TAutoTuneConfig* record)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      record_(record) {
  setObjectName(QStringLiteral("FormAutoTuneAdvanced"));
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);
  // Centres the dialog over its owner's frame; without an owner the window system chooses the
  // place.
  if (owner != nullptr) move(owner->frameGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  background_ = new controls::TXiPanel(this);
  background_->setObjectName(QStringLiteral("PanelBackground"));
  background_->setGeometry(0, 0, kClientWidth, kClientHeight);
  background_->SetColorFace(kBlack);
  background_->SetColorGrad(kRed);
  background_->SetColorLight(kBlack);
  background_->SetColorDark(kBlack);
  QPalette white = background_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  background_->setPalette(white);
  setWindowTitle(app::Translated(QStringLiteral("Advanced Auto Tune Configuration")));

  const std::array<QString, 2> boxes = {QStringLiteral("Enrichment Aggressiveness"),
                                        QStringLiteral("Enleanment Aggressiveness")};
  for (int b = 0; b < 2; ++b) {
    auto* box = new QGroupBox(boxes[static_cast<std::size_t>(b)], background_);
    box->setObjectName(QStringLiteral("GroupBox%1").arg(b + 1));
    // Box b starts 226 pixels right of the previous one: x = 8 for enrichment and 234 for
    // enleanment, each 218 wide.
    box->setGeometry(8 + b * 226, 8, 218, 250);
    box->setPalette(white);
    for (int k = 0; k < 4; ++k) {
      // i runs 0 to 7 across both boxes, so bar i matches kBarInfo[i] and record aggressiveness i;
      // object names count from 1.
      const int i = b * 4 + k;
      const TBarInfo& info = kBarInfo[static_cast<std::size_t>(i)];
      MakeLabel(box, QStringLiteral("LabelTrackBar%1").arg(i + 1), QString::fromLatin1(info.caption),
                QRect(8, 20 + k * 56, 202, 16));
      auto* bar = new controls::TqrTrackBar(box);
      bar->setObjectName(QStringLiteral("TrackBar%1").arg(i + 1));
      // Rows are 56 pixels apart: in row k the caption sits at y = 20 + 56k and the track at 38 +
      // 56k, e.g. the fourth row at 188 and 206.
      bar->setGeometry(8, 38 + k * 56, 160, 26);
      bar->setTickPosition(QSlider::NoTicks);
      bars_[static_cast<std::size_t>(i)] = bar;
      percents_[static_cast<std::size_t>(i)] =
          MakeLabel(box, QStringLiteral("LabelPercent%1").arg(i + 1), QStringLiteral("0%"), QRect(172, 42, 40, 16));
      // The label is created at the first row's height and then moved to row k, at y = 42 + 56k,
      // beside its bar.
      percents_[static_cast<std::size_t>(i)]->move(172, 42 + k * 56);
    }
  }
  button_ok_ = new QPushButton(QStringLiteral("OK"), background_);
  button_ok_->setObjectName(QStringLiteral("ButtonOK"));
  button_ok_->setGeometry(kClientWidth - 164, kClientHeight - 34, 75, 25);
  button_ok_->setAutoDefault(false);
  connect(button_ok_, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonOKClick(); }); });
  button_cancel_ = new QPushButton(QStringLiteral("Cancel"), background_);
  button_cancel_->setObjectName(QStringLiteral("ButtonCancel"));
  button_cancel_->setGeometry(kClientWidth - 83, kClientHeight - 34, 75, 25);
  button_cancel_->setAutoDefault(false);
  connect(button_cancel_, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonCancelClick(); }); });

  // Positions first, then the coupling: a stored pair out of order shows as
  // stored until the user moves one of its bars.
  for (int i = 0; i < kBars; ++i) {
    const TBarInfo& info = kBarInfo[static_cast<std::size_t>(i)];
    controls::TqrTrackBar* bar = TrackBar(i);
    // Without a record every bar starts at its minimum, which shows as 0%.
    SetTrackBar(bar, info.minimum, info.maximum, record_ != nullptr ? record_->Aggressiveness(i) : info.minimum);
    // The label is filled here because OnChange is installed only after this first positioning, so
    // nothing else has updated it yet.
    UpdatePercent(i);
    bar->SetColor(kBarColor);
    // All eight bars share one custom-draw routine, which paints through the sender it is given.
    bar->OnCustomDraw = [this](controls::TqrTrackBar* sender, controls::TqrTrackBarItem item,
                               const platform::TRect& rect, controls::TCustomDrawState state, bool& default_draw) {
      TrackBar1CustomDraw(sender, item, rect, state, default_draw);
    };
    // Captures i by value, so each bar reports its own index to TrackBarChange.
    bar->OnChange = [this, i](QObject*) { app::RunGuarded([this, i] { TrackBarChange(i); }); };
  }
}

TFormAutoTuneAdvanced::~TFormAutoTuneAdvanced() = default;

void TFormAutoTuneAdvanced::SetTrackBar(controls::TqrTrackBar* bar, int minimum, int maximum, int position) {
  // One call: a new minimum above the old maximum must not move the other end.
  bar->setRange(minimum, maximum);
  bar->SetPosition(position);
}

double TFormAutoTuneAdvanced::GetPercent(const controls::TqrTrackBar* bar) {
  const int span = bar->Max() - bar->Min();
  // A zero span, with minimum equal to maximum, reports 0% instead of dividing by zero.
  if (span == 0) return 0;
  // Example: a bar of 1 to 32 at position 16 gives 15 / 31 ≈ 0.484, which is 48.4% and shows as
  // 48%.
  const double fraction = static_cast<double>(bar->Position() - bar->Min()) / span;
  // A position outside the range is clamped to 100 or 0.
  if (fraction > 1) return 100;
  if (fraction < 0) return 0;
  return fraction * 100;
}

platform::TColor TFormAutoTuneAdvanced::BlendColors(double f, platform::TColor a, platform::TColor b) {
  if (f > 1) f = 1;
  // Example: f = 0.25 mixing white with black gives 255 × 0.25 + 0 = 63.75 per channel, truncated
  // to 63.
  const auto mix = [f](int x, int y) { return static_cast<std::uint8_t>(static_cast<int>(x * f + y * (1 - f))); };
  return platform::TColor(mix(a.Red(), b.Red()), mix(a.Green(), b.Green()), mix(a.Blue(), b.Blue()));
}

void TFormAutoTuneAdvanced::UpdatePercent(int index) {
  // Whole percent, rounded half away from zero.
  PercentLabel(index)->SetCaption(QString::fromStdString(ValueToText(GetPercent(TrackBar(index)), 0)) +
                                  QLatin1Char('%'));
}

void TFormAutoTuneAdvanced::TrackBarChange(int index) {
  UpdatePercent(index);
  // Each box keeps its minimum step at or below its maximum step.
  if (index == 0 || index == 4) {
    controls::TqrTrackBar* low = TrackBar(index);
    controls::TqrTrackBar* high = TrackBar(index + 1);
    // Raising a minimum step above its maximum drags the maximum with it: a minimum moved to 20
    // while the maximum is 12 sets the maximum to 20.
    if (high->Position() < low->Position()) high->SetPosition(low->Position());
    if (index == 0) low->update();
  } else if (index == 1 || index == 5) {
    controls::TqrTrackBar* low = TrackBar(index - 1);
    controls::TqrTrackBar* high = TrackBar(index);
    // Lowering a maximum below its minimum pulls the minimum down to it. Bars 2, 3, 6 and 7 are
    // not coupled and only update their percentage.
    if (high->Position() < low->Position()) low->SetPosition(high->Position());
  }
}

void TFormAutoTuneAdvanced::TrackBar1CustomDraw(controls::TqrTrackBar* sender, controls::TqrTrackBarItem item,
                                                const platform::TRect& rect, controls::TCustomDrawState state,
                                                bool& default_draw) {
  // Cleared first, so even the early returns below, for a missing canvas or an empty rect,
  // suppress the default painting.
  default_draw = false;
  controls::TCanvas* canvas = sender != nullptr ? sender->Canvas() : nullptr;
  if (canvas == nullptr) return;
  const int width = rect.Right - rect.Left;
  if (width <= 0 || rect.Bottom <= rect.Top) return;
  const auto fill = [canvas](int left, int top, int right, int bottom, platform::TColor color) {
    canvas->Brush().Color = color;
    canvas->Brush().Style = controls::bsSolid;
    canvas->FillRect(platform::TRect{left, top, right, bottom});
  };
  switch (item) {
    case controls::tbiTics:
      return;
    case controls::tbiThumb: {
      // Filled one pixel column at a time: column x is grey weighted by 1 − x / width. The thumb
      // runs from grey at the left to nearly black at the right; with width 10, column 5 gets 128
      // × 0.5 = 64 per channel.
      for (int x = 0; x < width; ++x) {
        fill(rect.Left + x, rect.Top, rect.Left + x + 1, rect.Bottom,
             BlendColors(static_cast<double>(x) / width, kBlack, kGrey));
      }
      // A raised frame two pixels wide.
      fill(rect.Left, rect.Top, rect.Right, rect.Top + 2, kWhite);
      fill(rect.Left, rect.Top, rect.Left + 2, rect.Bottom, kWhite);
      fill(rect.Left, rect.Bottom - 2, rect.Right, rect.Bottom, kBlack);
      fill(rect.Right - 2, rect.Top, rect.Right, rect.Bottom, kBlack);
      return;
    }
    case controls::tbiChannel: {
      // A disabled bar's channel fades towards silver instead of red.
      const platform::TColor end = (state & controls::cdsDisabled) != 0 ? kSilver : kRed;
      // Column x takes x / width of the end colour, so the channel runs from black at the left to
      // nearly the full end colour at the right.
      for (int x = 0; x < width; ++x) {
        fill(rect.Left + x, rect.Top, rect.Left + x + 1, rect.Bottom,
             BlendColors(static_cast<double>(x) / width, end, kBlack));
      }
      // Dark right and bottom edges, two pixels wide, set the channel into the panel.
      fill(rect.Right - 2, rect.Top, rect.Right, rect.Bottom, kBlack);
      fill(rect.Left, rect.Bottom - 2, rect.Right, rect.Bottom, kBlack);
      return;
    }
  }
}

void TFormAutoTuneAdvanced::ButtonOKClick() {
  if (record_ != nullptr) {
    for (int i = 0; i < kBars; ++i) {
      // Bar i goes to byte kFirstByte + i as one unsigned byte; every configured range lies within
      // 0 to 50, so the cast keeps the value.
      record_->SetU8(kFirstByte + i, static_cast<std::uint8_t>(TrackBar(i)->Position()));
    }
  }
  // Accepts even without a record, in which case nothing is stored.
  accept();
}

void TFormAutoTuneAdvanced::ButtonCancelClick() { reject(); }

}  // namespace dialogs
