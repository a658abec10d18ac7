/*
 * Sets the base O2 target of up to two sensors on the controller found by product id, from its
 * closed loop record read once in the constructor. Each sensor has a slider whose range comes from
 * the record's minimum and maximum targets, and a label showing its distance from the factory
 * target. Apply copies the visible sliders into Record and writes the whole record. It keeps the
 * dialog open, so it can run many times.
 */
#include "dialogs/o2_form.h"

#include <QGroupBox>
#include <QPushButton>
#include <QSlider>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "device/discovery/device_id.h"
#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "map/network.h"

namespace dialogs {

namespace {

// Builds a named label with white text; only the value labels are kept by the caller.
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

TFormO2::TFormO2(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormO2"));
  SetClientSize(kClientWidth, kClientHeight);
  SetTitle(QStringLiteral("Closed Loop Configuration"));

  const std::array<int, 2> lefts = {kSensorBoxLeft1, kSensorBoxLeft2};
  for (int s = 0; s < 2; ++s) {
    auto* box = new QGroupBox(QStringLiteral("Sensor %1").arg(s + 1), BackgroundPanel());
    box->setObjectName(QStringLiteral("GroupBoxSensor%1").arg(s + 1));
    box->setGeometry(lefts[static_cast<std::size_t>(s)], 8, 171, 176);
    MakeLabel(box, QStringLiteral("LabelRich%1").arg(s + 1), QStringLiteral("Rich"), QRect(20, 20, 40, 16));
    MakeLabel(box, QStringLiteral("LabelLean%1").arg(s + 1), QStringLiteral("Lean"), QRect(20, 152, 40, 16));
    auto* bar = new QSlider(Qt::Vertical, box);
    bar->setObjectName(QStringLiteral("TrackBar%1").arg(s + 1));
    bar->setGeometry(20, 38, 40, 112);
    // The minimum at the top, under "Rich".
    bar->setInvertedAppearance(true);
    bar->setInvertedControls(true);
    bar->setTickPosition(QSlider::TicksBothSides);
    // The range and value shown when the read below fails or finds no controller.
    bar->setRange(740, 960);
    bar->setValue(740);
    bars_[static_cast<std::size_t>(s)] = bar;
    values_[static_cast<std::size_t>(s)] =
        MakeLabel(box, QStringLiteral("LabelValue%1").arg(s + 1), QStringLiteral("0"), QRect(80, 86, 70, 16));
    boxes_[static_cast<std::size_t>(s)] = box;
  }
  connect(bars_[0], &QSlider::valueChanged, this, [this] { app::RunGuarded([this] { TrackBar1Change(); }); });
  connect(bars_[1], &QSlider::valueChanged, this, [this] { app::RunGuarded([this] { TrackBar2Change(); }); });

  PlaceButtons(QRect(208, 194, 75, 25), QRect(288, 194, 75, 25));
  ButtonOK()->setObjectName(QStringLiteral("ButtonApply"));
  ButtonOK()->setText(QStringLiteral("Apply"));
  ButtonCancel()->setText(QStringLiteral("Close"));
  SetOKHandler([this] { ButtonApplyClick(); });

  Record.bytes.fill(0);
  device::TKor5* driver = QuenDriver();
  // Without a driver or with a failed read, the constructor stops here and the sliders keep the
  // default range.
  if (driver == nullptr || driver->ReadO2Config(Record.Data()) != 0) return;
  const int minimum = Record.U16(kMinBaseTarget);
  const int maximum = Record.U16(kMaxBaseTarget);
  for (QSlider* bar : bars_) {
    // One call: a new minimum above the old maximum must not move the other end.
    bar->setRange(minimum, maximum);
    // Ticks fall at a tenth of the span; for example, 740 to 960 gives a tick every 22.
    bar->setTickInterval(static_cast<int>((maximum - minimum) * 0.1));
  }
  for (int s = 0; s < 2; ++s) {
    TrackBar(s)->setValue(Record.U16(static_cast<std::size_t>(kBaseTarget[static_cast<std::size_t>(s)])));
    // Called directly because setValue emits no change signal when the value equals the slider's
    // current one.
    ShowDifference(s);
  }
  // One channel moves the first box to the centre and hides the second; two show both. Any other
  // count hides both, so Apply writes neither target back.
  switch (Record.NumChannels()) {
    case 1:
      boxes_[0]->move(kSingleSensorLeft, boxes_[0]->y());
      boxes_[1]->hide();
      break;
    case 2:
      boxes_[0]->move(kDualSensorLeft, boxes_[0]->y());
      boxes_[1]->show();
      break;
    default:
      boxes_[0]->hide();
      boxes_[1]->hide();
      break;
  }
  ButtonOK()->setEnabled(true);
}

TFormO2::~TFormO2() = default;

device::TKor5* TFormO2::QuenDriver() const {
  device::TDevManager* devices = Network() != nullptr ? Network()->DevManager() : nullptr;
  if (devices == nullptr) return nullptr;
  // Matches the controller by product id and kind on any interface, not by network slot; the cast
  // gives nullptr when the driver is not a TKor5.
  const device::TDeviceID quen(nullptr, kQuenProductId, device::TDeviceInterface::kAny, device::TDeviceKind::kQuen);
  return dynamic_cast<device::TKor5*>(devices->GetDriver(quen));
}

void TFormO2::ShowDifference(int sensor) {
  // Example: a slider at 760 with a factory target of 750 shows +10, and one at 740 shows -20.
  // Equal values show 0.
  const int difference =
      TrackBar(sensor)->value() - Record.U16(static_cast<std::size_t>(kFactoryTarget[static_cast<std::size_t>(sensor)]));
  values_[static_cast<std::size_t>(sensor)]->SetCaption(difference > 0 ? QStringLiteral("+%1").arg(difference)
                                                                       : QString::number(difference));
}

void TFormO2::TrackBar1Change() { ShowDifference(0); }
void TFormO2::TrackBar2Change() { ShowDifference(1); }

void TFormO2::ButtonApplyClick() {
  device::TKor5* driver = QuenDriver();
  if (driver == nullptr) {
    // Without the controller, nothing is written and the dialog stays open.
    ShowMessage(QString::fromLatin1(kNoDriverText), platform::TMsgDlgType::mtWarning);
    return;
  }
  // A hidden sensor's target goes back as read: its bar may have moved a
  // value outside the range to the range's end.
  for (int s = 0; s < 2; ++s) {
    if (boxes_[static_cast<std::size_t>(s)]->isHidden()) continue;
    Record.SetU16(static_cast<std::size_t>(kBaseTarget[static_cast<std::size_t>(s)]),
                  static_cast<std::uint16_t>(TrackBar(s)->value()));
  }
  // All other bytes are sent exactly as read. On failure only a warning is shown, and Record keeps
  // the new targets.
  if (driver->WriteO2Config(Record.Data()) != 0) {
    ShowMessage(QString::fromLatin1(kSendErrorText), platform::TMsgDlgType::mtWarning);
  }
}

}  // namespace dialogs
