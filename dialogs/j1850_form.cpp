/*
 * Builds the J1850 settings dialog with a port-enabled check box and one check box per channel
 * bit, laid out from kChannelBoxes and filled from the record the constructor reads. On OK the
 * boxes go back into the record and the record is written. The flags and channel words also carry
 * bits this dialog does not own, so OK changes only bit 0 of the flags and the low 17 bits of the
 * channels. Done is then set from the write result.
 */
#include "dialogs/j1850_form.h"

#include <QCheckBox>
#include <QPushButton>

#include "app/services/translate.h"
#include "controls/xi_panel.h"
#include "device/drivers/kor5.h"

namespace dialogs {
namespace {

constexpr std::uint32_t kPortEnabled = 0x01;
// With kChannels at 17 this is (1 << 17) - 1 = 0x1FFFF, bits 0 to 16; OK keeps every channel bit
// above it as read.
constexpr std::uint32_t kChannelMask = (1u << TFormJ1850::kChannels) - 1;

// Each box gets a translated caption, an object name, a fixed place and white caption text, and
// belongs to its parent widget.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, const QRect& geometry) {
  auto* box = new QCheckBox(app::Translated(QString::fromLatin1(caption)), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  QPalette white = box->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  box->setPalette(white);
  return box;
}

}  // namespace

// The index is the bit number, so the order here fixes the bit each box sets: "Engine RPM" is bit
// 0 and "Knock Rear" is bit 16.
const std::array<TFormJ1850::TChannelBox, TFormJ1850::kChannels> TFormJ1850::kChannelBoxes = {{
    {"CheckBoxRPM", "Engine RPM"},
    {"CheckBoxSpeed", "Vehicle Speed"},
    {"CheckBoxEngineTemp", "Engine Temperature"},
    {"CheckBoxIntakeTemp", "Intake Air Temp"},
    {"CheckBoxAdvFront", "Ignition Advance Front"},
    {"CheckBoxAdvRear", "Ignition Advance Rear"},
    {"CheckBoxBattery", "Battery Voltage"},
    {"CheckBoxIdleRPM", "Target Idle RPM"},
    {"CheckBoxMAP", "Manifold Pressure"},
    {"CheckBoxTPS", "Throttle Position"},
    {"CheckBoxIAC", "IAC Steps"},
    {"CheckBoxPWFront", "Pulse Width Front"},
    {"CheckBoxPWRear", "Pulse Width Rear"},
    {"CheckBoxAccel", "Accel Enrichment"},
    {"CheckBoxDecel", "Decel Enleanment"},
    {"CheckBoxKnockFront", "Knock Front"},
    {"CheckBoxKnockRear", "Knock Rear"},
}};

TFormJ1850::TFormJ1850(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormJ1850"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Brenmark ECM Configuration"));
  check_enabled_ = MakeCheckBox(BackgroundPanel(), "CheckBoxEnabled", "Diagnostic Port Enabled", QRect(8, 8, 360, 20));
  AddLabel("LabelChannels", QStringLiteral("Channels Enabled"), QRect(8, 38, 360, 16));
  // Two columns: bits 0 to 8 on the left, 9 to 16 on the right.
  for (int bit = 0; bit < kChannels; ++bit) {
    // For example, bit 12 gives column 1 and row 3, so its box sits at x = 16 + 180 = 196 and y =
    // 60 + 22 * 3 = 126.
    const int column = bit < 9 ? 0 : 1;
    const int row = bit < 9 ? bit : bit - 9;
    const TChannelBox& entry = kChannelBoxes[static_cast<std::size_t>(bit)];
    channel_boxes_[static_cast<std::size_t>(bit)] =
        MakeCheckBox(BackgroundPanel(), entry.name, entry.caption, QRect(16 + 180 * column, 60 + 22 * row, 172, 20));
  }
  PlaceButtons(QRect(216, 282, 75, 25), QRect(297, 282, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  // If the read fails, every box stays unchecked and OK would write the record as it was
  // default-constructed plus the boxes' state.
  Done = false;
  if (ReadRecord(Record, &device::TKor5::ReadJ1850Config)) {
    check_enabled_->setChecked((Record.Flags() & kPortEnabled) != 0);
    for (int bit = 0; bit < kChannels; ++bit) {
      channel_boxes_[static_cast<std::size_t>(bit)]->setChecked((Record.Channels() & (1u << bit)) != 0);
    }
  }
}

TFormJ1850::~TFormJ1850() = default;

void TFormJ1850::ButtonOKClick() {
  // The port bit is cleared, then set again only when the box is checked, so the other flag bits
  // pass through unchanged.
  std::uint32_t flags = Record.Flags() & ~kPortEnabled;
  if (check_enabled_->isChecked()) flags |= kPortEnabled;
  // For example, Channels 0x20003 with only box 0 checked becomes 0x20000 | 0x1 = 0x20001; bit 17
  // survives and bit 1 is cleared.
  std::uint32_t channel_bits = Record.Channels() & ~kChannelMask;
  for (int bit = 0; bit < kChannels; ++bit) {
    if (channel_boxes_[static_cast<std::size_t>(bit)]->isChecked()) channel_bits |= 1u << bit;
  }
  Record.SetFlags(flags);
  Record.SetChannels(channel_bits);
  const TWriteResult result = WriteRecord(Record, &device::TKor5::WriteJ1850Config);
  ReportWrite(result);
  // The gauges follow the record only once the module has it.
  Done = result == TWriteResult::kWritten;
  // The dialog closes whatever the write result was; only Done tells the opener whether the module
  // took the record.
  accept();
}

}  // namespace dialogs
