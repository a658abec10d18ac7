#pragma once

#include <QDialog>
#include <QString>
#include <QTextCharFormat>

#include <cstddef>
#include <cstdint>

class QTextEdit;
class QPushButton;

namespace device {
class TBaseDriver;
class TDevManager;
class TDeviceID;
}
namespace map {
class TKorNetwork;
}
namespace controls {
class TXiPanel;
}

namespace app {

// The device information window: for every connected fuel and ignition
// module and every wideband module, how it is attached and what it reports
// about itself (versions, identity block, serial and model number). It reads
// everything afresh each time it is shown, holding the device manager's
// list of connected modules locked for the whole report.
class TFormDeviceInformation : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 478;
  static constexpr int kClientHeight = 290;
  static constexpr int kBoxColor = 1776411;
  static constexpr int kHeadingPointSize = 10;
  // Characters a module stores for its serial and model number.
  static constexpr std::size_t kModuleTextLength = 16;

  // The network is kept but not used; the device manager is not owned and
  // outlives the window.
  TFormDeviceInformation(QWidget* owner, map::TKorNetwork* network, device::TDevManager* dev_manager);
  ~TFormDeviceInformation() override;

  void FormShow();
  void ButtonOKClick();

  // " " + text as a new line, in the heading format.
  void AddHeading(const QString& text);
  // The translated label, ": " and the value, as a new line in the body format.
  void AddLine(const QString& label, const QString& value);
  // "Interface" (and "Bus ID" on the CAN bus) of the registry's own identity
  // of the module; nothing for a module the registry does not know.
  void AddInterface(const device::TDeviceID& identity);
  void AddModuleInfo(const device::TDeviceID& identity, device::TBaseDriver* driver);
  void AddWidebandInfo(const device::TDeviceID& identity, device::TBaseDriver* driver);

  // The bytes of the word from the most significant down, in decimal,
  // joined by ".": 0x01080003 gives "1.8.0.3".
  static QString FormatVersion4(std::uint32_t word);
  // "first.second" in decimal.
  static QString FormatVersion2(std::uint8_t first, std::uint8_t second);
  // Characters sent by a module, shown as plain Latin-1 text: up to the
  // first zero byte and at most 16; a control character shows as "?", so a
  // module's text never starts a line of its own.
  static QString ModuleText(const std::uint8_t* bytes, std::size_t count);

  QTextEdit* RichEdit() const { return rich_edit_; }
  map::TKorNetwork* Network() const { return network_; }
  QTextCharFormat HeadingFormat() const;
  QTextCharFormat BodyFormat() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // A new line of the text box in that format (the first fills the empty
  // first line).
  void AddText(const QString& text, const QTextCharFormat& format);

  map::TKorNetwork* network_;
  device::TDevManager* dev_manager_;
  controls::TXiPanel* panel_ = nullptr;
  QTextEdit* rich_edit_ = nullptr;
  QPushButton* button_ok_ = nullptr;
  int lines_ = 0;
};

}  // namespace app
