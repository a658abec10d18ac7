/*
 * Builds a read-only text report of the connected modules each time the dialog is shown. FormShow
 * clears the box and walks the device manager's module list under its guard. For each fuel,
 * ignition or wideband module with a driver, it writes a heading, the attachment and what the
 * driver reads back, then an empty line. Each line goes through AddText, which appends a new block
 * in the heading or body format; lines_ tracks whether the document still holds only its initial
 * empty block. The static version and text helpers turn raw words and bytes from the records into
 * display strings.
 */
#include "app/device_information_form.h"

#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

#include <array>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/xi_panel.h"
#include "device/discovery/device_id.h"
#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "device/drivers/oxa2.h"
#include "device/records/kor5_records.h"
#include "platform/qt/qt_color.h"

namespace app {
namespace {

// The bold body font of the text box; BodyFormat copies its family and size so inserted text
// matches it.
QFont BoxFont() {
  QFont font(QStringLiteral("Microsoft Sans Serif"), 8);
  font.setBold(true);
  return font;
}

QString Decimal(std::uint32_t value) { return QString::number(value); }

}  // namespace

TFormDeviceInformation::TFormDeviceInformation(QWidget* owner, map::TKorNetwork* network,
                                               device::TDevManager* dev_manager)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), network_(network), dev_manager_(dev_manager) {
  setObjectName(QStringLiteral("FormDeviceInformation"));
  setFixedSize(kClientWidth, kClientHeight);

  panel_ = controls::NewXiPanel(this, QStringLiteral("XiPanel1"), platform::clRed, platform::clBlack);
  panel_->SetColorLight(platform::clBlack);
  panel_->SetColorDark(platform::clBlack);
  panel_->SetFillDirection(controls::TXiPanel::fdVertical);
  panel_->setGeometry(0, 0, kClientWidth, kClientHeight);

  rich_edit_ = new QTextEdit(panel_);
  rich_edit_->setObjectName(QStringLiteral("RichEdit"));
  rich_edit_->setGeometry(8, 8, 361, 273);
  rich_edit_->setReadOnly(true);
  rich_edit_->setAcceptRichText(false);  // nothing pasted or inserted is ever read as markup
  rich_edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  rich_edit_->setFont(BoxFont());
  QPalette box = rich_edit_->palette();
  // The background comes from the kBoxColor value through the platform colour type, with white
  // text on it.
  box.setColor(QPalette::Base, platform::ToQColor(platform::TColor::FromValue(kBoxColor)));
  box.setColor(QPalette::Text, Qt::white);
  rich_edit_->setPalette(box);

  button_ok_ = new QPushButton(panel_);
  button_ok_->setObjectName(QStringLiteral("ButtonOK"));
  button_ok_->setGeometry(384, 248, 83, 25);
  QFont bold = button_ok_->font();
  bold.setBold(true);
  button_ok_->setFont(bold);
  connect(button_ok_, &QPushButton::clicked, this, [this] { RunGuarded([this] { ButtonOKClick(); }); });

  setWindowTitle(Translated(QStringLiteral("Device Information")));
  button_ok_->setText(Translated(QStringLiteral("OK")));
  // FormShow clears the box again and refills it on every show.
  rich_edit_->clear();

  if (owner != nullptr) {
    const QRect frame = owner->frameGeometry();
    // Centres the dialog on the owner's frame; integer halving may leave it one pixel off.
    move(frame.left() + (frame.width() - kClientWidth) / 2, frame.top() + (frame.height() - kClientHeight) / 2);
  }
}

TFormDeviceInformation::~TFormDeviceInformation() = default;

void TFormDeviceInformation::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RunGuarded([this] { FormShow(); });
}

void TFormDeviceInformation::FormShow() {
  rich_edit_->clear();
  // Resetting the count together with clearing makes the first line of the new report fill the
  // empty first block.
  lines_ = 0;
  // Without a device manager the report stays empty.
  if (dev_manager_ == nullptr) return;
  device::TDeviceIDList& list = dev_manager_->ModuleIDs();
  // Held for the whole report: the list cannot change under the walk, and
  // the end of a discovery pass waits for the report to be complete.
  const auto guard = list.Guard();
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const device::TDeviceID* identity = list.Get(i);
    if (identity == nullptr) continue;
    device::TBaseDriver* driver = dev_manager_->GetDriver(*identity);
    if (driver == nullptr) continue;
    // Modules of any other kind are left out of the report, as are entries with no identity or no
    // driver.
    switch (identity->Kind()) {
      case device::TDeviceKind::kPrimaryFuel:
        // The prefix and the product name are joined before translation, so the whole phrase is
        // looked up as one text.
        AddHeading(Translated(QStringLiteral("Primary ") + QStringLiteral("Korvane V")));
        AddModuleInfo(*identity, driver);
        // The empty line separates this module from the next one.
        AddText(QString(), BodyFormat());
        break;
      case device::TDeviceKind::kSecondaryFuel:
        AddHeading(Translated(QStringLiteral("Secondary ") + QStringLiteral("Korvane V")));
        AddModuleInfo(*identity, driver);
        AddText(QString(), BodyFormat());
        break;
      case device::TDeviceKind::kIgnition:
        AddHeading(Translated(QStringLiteral("Ignition ") + QStringLiteral("Korvane V")));
        AddModuleInfo(*identity, driver);
        AddText(QString(), BodyFormat());
        break;
      case device::TDeviceKind::kOxa2:
        AddHeading(Translated(QStringLiteral("Oxa2")));
        AddWidebandInfo(*identity, driver);
        AddText(QString(), BodyFormat());
        break;
      default:
        break;
    }
  }
  // Returns the view to the top so the first heading is visible.
  rich_edit_->moveCursor(QTextCursor::Start);
}

void TFormDeviceInformation::ButtonOKClick() { accept(); }

QTextCharFormat TFormDeviceInformation::BodyFormat() const {
  QTextCharFormat format;
  const QFont font = BoxFont();
  format.setFontFamilies({font.family()});
  format.setFontPointSize(font.pointSizeF());
  format.setFontWeight(QFont::Bold);
  format.setFontItalic(false);
  format.setFontUnderline(false);
  format.setForeground(QColor(Qt::white));
  return format;
}

QTextCharFormat TFormDeviceInformation::HeadingFormat() const {
  // A heading uses the body format at 10 points, italic and underlined.
  QTextCharFormat format = BodyFormat();
  format.setFontPointSize(kHeadingPointSize);
  format.setFontItalic(true);
  format.setFontUnderline(true);
  return format;
}

void TFormDeviceInformation::AddText(const QString& text, const QTextCharFormat& format) {
  QTextCursor cursor(rich_edit_->document());
  cursor.movePosition(QTextCursor::End);
  // An empty document already has one block, so only lines after the first open a new block.
  if (lines_ > 0) cursor.insertBlock();
  // Setting the block's character format as well gives an empty line, such as the separator, the
  // height of its format.
  cursor.setBlockCharFormat(format);
  cursor.insertText(text, format);
  ++lines_;
}

void TFormDeviceInformation::AddHeading(const QString& text) { AddText(QStringLiteral(" ") + text, HeadingFormat()); }

void TFormDeviceInformation::AddLine(const QString& label, const QString& value) {
  AddText(Translated(label) + QStringLiteral(": ") + value, BodyFormat());
}

void TFormDeviceInformation::AddInterface(const device::TDeviceID& identity) {
  if (dev_manager_ == nullptr) return;
  // The registry's own identity is looked up, and its interface and number are what get reported.
  const device::TDeviceID* registered = dev_manager_->GetDeviceID(identity);
  if (registered == nullptr) return;
  switch (registered->Interface()) {
    case device::TDeviceInterface::kUSB:
      AddLine(QStringLiteral("Interface"), Translated(QStringLiteral("USB")));
      break;
    case device::TDeviceInterface::kCAN:
      AddLine(QStringLiteral("Interface"), Translated(QStringLiteral("Expansion Port")));
      AddLine(QStringLiteral("Bus ID"), QString::number(registered->Number()));
      break;
    default:
      AddLine(QStringLiteral("Interface"), Translated(QStringLiteral("Unknown")));
      break;
  }
}

void TFormDeviceInformation::AddModuleInfo(const device::TDeviceID& identity, device::TBaseDriver* base) {
  AddInterface(identity);
  // A driver of another type gets only the interface lines.
  auto* driver = dynamic_cast<device::TKor5*>(base);
  if (driver == nullptr) return;

  device::THardwareInfo hardware;
  // Each record is read separately. A failed read leaves out its lines, and the next record is
  // still tried.
  if (driver->ReadHardwareInfo(hardware.Data()) == device::kDriverOk) {
    AddLine(QStringLiteral("Hardware Version"), Decimal(hardware.HardwareVersion()));
    AddLine(QStringLiteral("Bootloader Version"), FormatVersion4(hardware.BootLoaderVersion()));
  }
  device::TFirmwareVersion firmware;
  if (driver->ReadFirmwareVersion(firmware.Data()) == device::kDriverOk) {
    AddLine(QStringLiteral("Firmware Version"), FormatVersion4(firmware.Version()));
  }
  device::TGuidRecord guid;
  if (driver->ReadGuid(guid.Data()) == device::kDriverOk) {
    QString digits;
    // Each of the four words is written as eight zero-padded upper-case hex digits, so a word
    // 0x1A2B gives 00001A2B.
    for (int n = 0; n < 4; ++n) digits += QStringLiteral("%1").arg(guid.Word(n), 8, 16, QLatin1Char('0')).toUpper();
    AddLine(QStringLiteral("Guid"), digits);
  }
  device::TSerialNumber serial;
  if (driver->ReadSerialNumber(serial.Data()) == device::kDriverOk) {
    AddLine(QStringLiteral("Serial Number"), ModuleText(serial.Data(), serial.bytes.size()));
  }
  device::TModelNumber model;
  if (driver->ReadModelNumber(model.Data()) == device::kDriverOk) {
    // The model number text starts at byte 4 of the record and is at most kModuleTextLength
    // characters long.
    AddLine(QStringLiteral("Model Number"), ModuleText(model.Data() + 4, kModuleTextLength));
    AddLine(QStringLiteral("Map Type"), Decimal(model.MapType()));
  }
}

void TFormDeviceInformation::AddWidebandInfo(const device::TDeviceID& identity, device::TBaseDriver* base) {
  AddInterface(identity);
  auto* driver = dynamic_cast<device::TOxa2*>(base);
  if (driver == nullptr) return;
  std::array<std::uint8_t, device::kOxa2VersionBlockSize> block{};
  // A failed version read leaves only the interface lines.
  if (driver->ReadVersionInfo(block.data()) != device::kDriverOk) return;
  // Bytes 8 and 9 of the block give the bootloader version, and bytes 0 and 1 the firmware
  // version; bytes 3 and 12 would read "3.12".
  AddLine(QStringLiteral("Bootloader Version"), FormatVersion2(block[8], block[9]));
  AddLine(QStringLiteral("Firmware Version"), FormatVersion2(block[0], block[1]));
}

QString TFormDeviceInformation::FormatVersion4(std::uint32_t word) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg((word >> 24) & 0xFFu)
      .arg((word >> 16) & 0xFFu)
      .arg((word >> 8) & 0xFFu)
      .arg(word & 0xFFu);
}

QString TFormDeviceInformation::FormatVersion2(std::uint8_t first, std::uint8_t second) {
  return QString::number(first) + QLatin1Char('.') + QString::number(second);
}

QString TFormDeviceInformation::ModuleText(const std::uint8_t* bytes, std::size_t count) {
  QString text;
  if (bytes == nullptr) return text;
  // The smaller of count and 16 bounds the walk, and a zero byte ends it earlier.
  const std::size_t length = count < kModuleTextLength ? count : kModuleTextLength;
  for (std::size_t i = 0; i < length && bytes[i] != 0; ++i) {
    const std::uint8_t c = bytes[i];
    // Bytes from 0x80 up keep their own code point. For the bytes 'A', 0x0A, 'B', 0 the result is
    // "A?B".
    text += (c < 0x20 || c == 0x7F) ? QChar(u'?') : QChar(static_cast<char16_t>(c));
  }
  return text;
}

}  // namespace app
