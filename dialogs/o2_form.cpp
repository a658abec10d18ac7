#include "dialogs/o2_form.h"

#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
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

void MakeWhite(QWidget* widget) {
  QPalette white = widget->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  widget->setPalette(white);
}

controls::TLMDLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* label = new controls::TLMDLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->SetCaption(caption);
  label->setGeometry(geometry);
  MakeWhite(label);
  return label;
}

}  // namespace

TFormO2::TFormO2(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormO2"));
  SetClientSize(kClientWidth, kClientHeight);
  SetTitle(QStringLiteral("Closed Loop Configuration"));

  for (int s = 0; s < 2; ++s) {
    const QString n = QString::number(s + 1);
    auto* box = new QGroupBox(QStringLiteral("Sensor ") + n, BackgroundPanel());
    box->setObjectName(QStringLiteral("GroupBoxSensor") + n);
    box->setGeometry(s == 0 ? 8 : 192, 8, 170, 172);
    MakeWhite(box);
    MakeLabel(box, "LabelRich", QStringLiteral("Rich"), QRect(20, 18, 40, 16));
    MakeLabel(box, "LabelLean", QStringLiteral("Lean"), QRect(20, 150, 40, 16));
    // The class library's vertical track bar: its minimum at the top.
    auto* bar = new QSlider(Qt::Vertical, box);
    bar->setObjectName(QStringLiteral("TrackBar") + n);
    bar->setGeometry(70, 18, 36, 148);
    bar->setInvertedAppearance(true);
    bar->setInvertedControls(true);
    bar->setRange(kDefaultMin, kDefaultMax);
    bar->setValue(kDefaultMin);
    bar->setTickPosition(QSlider::TicksBothSides);
    labels_[static_cast<std::size_t>(s)] =
        MakeLabel(box, QStringLiteral("LabelValue%1").arg(n).toLatin1().constData(), QStringLiteral("0"),
                  QRect(114, 80, 50, 16));
    connect(bar, &QSlider::valueChanged, this, [this, s] { app::RunGuarded([this, s] { TrackBarChange(s); }); });
    boxes_[static_cast<std::size_t>(s)] = box;
    track_bars_[static_cast<std::size_t>(s)] = bar;
  }
  button_apply_ = AddButton("ButtonApply", QStringLiteral("Apply"), QRect(208, 194, 75, 25),
                            [this] { ButtonApplyClick(); }, false);
  button_apply_->setEnabled(false);
  ButtonOK()->hide();
  ButtonCancel()->setText(QStringLiteral("Close"));
  ButtonCancel()->setGeometry(289, 194, 75, 25);

  Record = device::TO2Config{};
  device::TKor5* driver = LookUpController();
  if (driver == nullptr || driver->ReadO2Config(Record.Data()) != 0) return;
  read_from_ = driver;
  const int minimum = Record.MinimumBaseTarget();
  const int maximum = Record.MaximumBaseTarget();
  for (int s = 0; s < 2; ++s) {
    QSlider* bar = track_bars_[static_cast<std::size_t>(s)];
    const QSignalBlocker quiet(bar);
    bar->setMinimum(minimum);
    bar->setMaximum(maximum);
    bar->setTickInterval((maximum - minimum) / 10);
  }
  for (int s = 0; s < 2; ++s) {
    QSlider* bar = track_bars_[static_cast<std::size_t>(s)];
    {
      const QSignalBlocker quiet(bar);
      bar->setValue(Record.BaseTarget(s));
    }
    TrackBarChange(s);
  }
  switch (Record.NumChannels()) {
    case 1:
      boxes_[0]->move(120, boxes_[0]->y());
      boxes_[1]->hide();
      break;
    case 2:
      boxes_[0]->move(16, boxes_[0]->y());
      boxes_[1]->show();
      break;
    default:
      boxes_[0]->hide();
      boxes_[1]->hide();
      break;
  }
  button_apply_->setEnabled(true);
}

TFormO2::~TFormO2() = default;

device::TKor5* TFormO2::LookUpController() const {
  device::TDevManager* devices = Network() != nullptr ? Network()->DevManager() : nullptr;
  if (devices == nullptr) return nullptr;
  const device::TDeviceID identity(nullptr, kProductId, device::TDeviceInterface::kAny, device::TDeviceKind::kQuen);
  return dynamic_cast<device::TKor5*>(devices->GetDriver(identity));
}

void TFormO2::TrackBarChange(int sensor) {
  const int difference =
      track_bars_.at(static_cast<std::size_t>(sensor))->value() - Record.FactoryBaseTarget(sensor);
  labels_.at(static_cast<std::size_t>(sensor))
      ->SetCaption(difference > 0 ? QStringLiteral("+%1").arg(difference) : QString::number(difference));
}

void TFormO2::ButtonApplyClick() {
  device::TKor5* driver = LookUpController();
  // Never hand one controller's record to another connected meanwhile.
  if (driver == nullptr || driver != read_from_) return;
  for (int s = 0; s < 2; ++s) {
    Record.SetBaseTarget(s, static_cast<std::uint16_t>(track_bars_[static_cast<std::size_t>(s)]->value()));
  }
  driver->WriteO2Config(Record.Data());
}

}  // namespace dialogs
