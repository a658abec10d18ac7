// The device information window against simulated modules: what each
// module reports, how it is attached, and what a failed read leaves out.

#include <QImage>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/device_information_form.h"
#include "app/error_information_form.h"
#include "app/main_form.h"
#include "app/merrow_entry.h"
#include "app/services/window_parts.h"
#include "app_test_environment.h"
#include "info_forms_test_support.h"
#include "sim/sim_fault.h"
#include "sim/sim_image.h"
#include "sim/sim_module.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

using app_test::CanNode;
using app_test::UsbModule;

// A primary whose every reported value differs from the simulator's defaults.
sim::SimModuleConfig Primary() {
  sim::SimModuleConfig config = UsbModule("primary", 0x502);
  config.hardware_version = 7;
  config.boot_loader_version = 0x01080003;
  config.firmware_version = 0x00010203;
  config.image.identity = {0x0A0B0C0D, 0x00000001, 0xFFFFFFFF, 0x12345678};
  config.image.serial_number = "KV5-0042-ABCDEFG";
  config.image.model_number = std::string("MX-500\0tail....", 16);
  config.image.map_type = 513;
  return config;
}

// Collects one string per text block of the edit's document, in order, so a report that ends with
// an empty paragraph yields a trailing empty string.
QStringList Lines(const QTextEdit* edit) {
  QStringList lines;
  for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) lines << block.text();
  return lines;
}

// The lines from the heading to the empty line that ends its group.
QStringList Section(const QStringList& lines, const QString& heading) {
  // Returns an empty list when the heading is absent. Otherwise it runs from the heading through
  // the first empty line, which is included, or to the end of the lines if none follows.
  const qsizetype start = lines.indexOf(heading);
  if (start < 0) return {};
  QStringList section;
  for (qsizetype i = start; i < lines.size(); ++i) {
    section << lines[i];
    if (lines[i].isEmpty()) break;
  }
  return section;
}

class DeviceInformationFormTest : public app_test::InfoFormTest {
 protected:
  // Builds a fresh window on each call and calls FormShow directly, so the report is read without
  // the window appearing and nothing from an earlier call carries over.
  QStringList Report() {
    TFormDeviceInformation form(nullptr, nullptr, manager_.get());
    form.FormShow();
    return Lines(form.RichEdit());
  }
};

// The expected list has ten entries: the heading, eight value lines and the empty line that closes
// the group.
TEST_F(DeviceInformationFormTest, PrimaryOnUsbReportsWhatItHolds) {
  world_.AddModule(Primary());
  Pass();
  TFormDeviceInformation form(nullptr, nullptr, manager_.get());
  form.show();  // the report is built when the window is shown
  // The model number is 16 bytes with a zero after "MX-500", and the expected line stops there:
  // text is cut at the first zero byte. Versions are shown as dotted decimal bytes from high to
  // low, so 0x01080003 reads 1.8.0.3.
  EXPECT_EQ(Lines(form.RichEdit()), (QStringList{
                                        " Primary Korvane V",
                                        "Interface: USB",
                                        "Hardware Version: 7",
                                        "Bootloader Version: 1.8.0.3",
                                        "Firmware Version: 0.1.2.3",
                                        "Guid: 0A0B0C0D00000001FFFFFFFF12345678",
                                        "Serial Number: KV5-0042-ABCDEFG",
                                        "Model Number: MX-500",
                                        "Map Type: 513",
                                        "",
                                    }));
  // The cursor is left at the start, so the top of the report is what is visible.
  EXPECT_EQ(form.RichEdit()->textCursor().position(), 0);
  EXPECT_TRUE(form.RichEdit()->isReadOnly());
  EXPECT_EQ(form.size(), QSize(478, 290));
  EXPECT_EQ(form.windowTitle(), "Device Information");
  EXPECT_EQ(form.findChild<QPushButton*>("ButtonOK")->geometry(), QRect(384, 248, 83, 25));
  EXPECT_EQ(form.RichEdit()->geometry(), QRect(8, 8, 361, 273));
  // Red at the top shading to black at the bottom, beside the text box.
  const QImage picture = form.grab().toImage();
  // Column x=420 lies right of the text box, which ends at 8+361=369. Rows 3 and 286 are above and
  // below the button, which spans y 248 to 273, so both samples fall on the window's background.
  const QColor top = picture.pixelColor(420, 3);
  const QColor bottom = picture.pixelColor(420, 286);
  EXPECT_GT(top.red(), 240);
  EXPECT_EQ(top.green(), 0);
  EXPECT_LT(bottom.red(), 15);

  // The heading line alone carries the heading format.
  const QTextDocument* document = form.RichEdit()->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      // Only block 0, the heading, is italic, underlined and 10 point. Every line, heading or not,
      // is bold white.
      const bool heading = block.blockNumber() == 0;
      EXPECT_EQ(format.fontItalic(), heading) << block.text().toStdString();
      EXPECT_EQ(format.fontUnderline(), heading) << block.text().toStdString();
      EXPECT_EQ(format.fontWeight(), QFont::Bold) << block.text().toStdString();
      EXPECT_EQ(format.fontPointSize() == 10, heading) << block.text().toStdString();
      EXPECT_EQ(format.foreground().color(), QColor(Qt::white));
    }
  }
  EXPECT_EQ(form.RichEdit()->palette().color(QPalette::Base), QColor(0x1B, 0x1B, 0x1B));

  // Shown again: read afresh, not appended.
  world_.Find("primary")->SetFirmwareVersion(0x02000001);
  form.hide();
  form.show();
  const QStringList again = Lines(form.RichEdit());
  // Still ten lines after a second show, not twenty, and the new firmware version appears: the
  // report is rebuilt from a fresh read each time the window is shown.
  EXPECT_EQ(again.size(), 10);
  EXPECT_TRUE(again.contains("Firmware Version: 2.0.0.1"));
}

// Modules on the primary's bus: a secondary with its bus address, a wideband
// module with its two version bytes; a Quen controller and a dual wideband
// module add nothing.
TEST_F(DeviceInformationFormTest, ModulesBehindThePrimaryAndOthers) {
  world_.AddModule(Primary());
  world_.AddModule(UsbModule("quen", 0x506));
  sim::SimCANNodeConfig wideband = CanNode("wideband", sim::kCANClassOxa2, 4);
  wideband.version[0] = 1;
  wideband.version[1] = 7;
  wideband.version[8] = 2;
  wideband.version[9] = 15;
  Bus({CanNode("secondary", sim::kCANClassSecondary, 1), wideband, CanNode("dual", sim::kCANClassDualOxa2, 6)});
  Pass();
  // Both modules are confirmed listed, so their absence from the report below comes from the
  // report itself, not from discovery missing them.
  ASSERT_NE(manager_->ModuleIDs().FindKind(device::TDeviceKind::kQuen), nullptr);
  ASSERT_NE(manager_->ModuleIDs().FindKind(device::TDeviceKind::kDualOxa2), nullptr);

  const QStringList lines = Report();
  const sim::SimModule& secondary = *world_.Find("secondary");
  const auto info = secondary.HardwareInfo();
  std::uint32_t hardware_version = 0;
  // Assembles bytes 4 to 7 of the hardware info as a little-endian word: the loop starts at byte
  // 7, shifting 8 bits before each OR. Bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) hardware_version = hardware_version << 8 | info[static_cast<std::size_t>(4 + i)];
  const QStringList secondary_lines = Section(lines, " Secondary Korvane V");
  ASSERT_GE(secondary_lines.size(), 4) << lines.join('|').toStdString();
  EXPECT_EQ(secondary_lines.mid(1, 3), (QStringList{"Interface: Expansion Port", "Bus ID: 1",
                                                    QStringLiteral("Hardware Version: %1").arg(hardware_version)}));
  EXPECT_TRUE(secondary_lines.contains("Serial Number: SIM0000000000001"));
  EXPECT_TRUE(secondary_lines.contains("Firmware Version: 1.2.3.4"));
  // Eleven lines make the secondary's group one longer than the primary's ten, which fits the Bus
  // ID line being added.
  EXPECT_EQ(secondary_lines.size(), 11);

  EXPECT_EQ(Section(lines, " Oxa2"), (QStringList{" Oxa2", "Interface: Expansion Port", "Bus ID: 4",
                                                  "Bootloader Version: 2.15", "Firmware Version: 1.7", ""}));
  // Three groups of lines and nothing else.
  EXPECT_EQ(lines.size(), 10 + 11 + 6) << lines.join('|').toStdString();
  EXPECT_EQ(lines.filter("Korvane V").size(), 2);
}

TEST_F(DeviceInformationFormTest, FailedReadsLeaveOutTheirLinesOnly) {
  sim::SimModule& primary = world_.AddModule(Primary());
  Pass();
  // The identity block is the first flash read, the serial number the second.
  primary.AddFault(sim::SimFault::RefuseAt(sim::kCodeReadFlash, 1));
  QStringList lines = Report();
  // One refused flash read drops only the serial number line. The identity and model number still
  // appear, so the count falls from 10 to 9.
  EXPECT_FALSE(lines.filter("Serial Number").size());
  EXPECT_TRUE(lines.contains("Guid: 0A0B0C0D00000001FFFFFFFF12345678"));
  EXPECT_TRUE(lines.contains("Model Number: MX-500"));
  EXPECT_EQ(lines.size(), 9);

  // A status failure on the hardware info read drops both the hardware and boot loader version
  // lines, taking the count from 9 to 8. No message box is raised for either failure.
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeReadHardwareInfo));
  lines = Report();
  EXPECT_FALSE(lines.filter("Hardware Version").size());
  EXPECT_FALSE(lines.filter("Bootloader Version").size());
  EXPECT_EQ(lines.size(), 8);
  EXPECT_TRUE(dialogs_.Boxes().empty());

  // Gone after it was listed: the heading and the interface stay.
  primary.Unplug();
  ASSERT_TRUE(primary.WaitForPlugged(false, test_wait::kEventWaitMs));
  // With the module gone, every read fails. Only the heading, the interface and the closing empty
  // line remain, still without a box.
  EXPECT_EQ(Report(), (QStringList{" Primary Korvane V", "Interface: USB", ""}));
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

// What a module sends is text only: no markup, no line of its own.
TEST_F(DeviceInformationFormTest, ModuleTextsArePlainOneLineText) {
  sim::SimModuleConfig config = Primary();
  // Sixteen bytes holding CR, LF, literal tags, a DEL and byte E9. The expected line shows each
  // control byte as '?', E9 as é and the tags as literal characters.
  config.image.serial_number = std::string("AB\r\nCD<b>x</b>\x7F\xE9", 16);
  config.image.model_number = std::string("&amp;<i>\tZ\0\0\0\0\0\0\0\0", 16);
  world_.AddModule(config);
  Pass();
  TFormDeviceInformation form(nullptr, nullptr, manager_.get());
  form.FormShow();
  const QStringList lines = Lines(form.RichEdit());
  EXPECT_EQ(lines.size(), 10);
  EXPECT_TRUE(lines.contains(QStringLiteral("Serial Number: AB??CD<b>x</b>?\u00E9"))) << lines.join('|').toStdString();
  EXPECT_TRUE(lines.contains("Model Number: &amp;<i>?Z"));
  EXPECT_FALSE(form.RichEdit()->toHtml().contains("<i>"));
}

TEST(DeviceInformationTextTest, VersionTexts) {
  const struct {
    std::uint32_t word;
    const char* text;
  } words[] = {{0x01080003, "1.8.0.3"}, {0x00010203, "0.1.2.3"}, {0, "0.0.0.0"}, {0xFFFEFDFC, "255.254.253.252"}};
  for (const auto& c : words) EXPECT_EQ(TFormDeviceInformation::FormatVersion4(c.word), c.text) << c.text;
  const struct {
    std::uint8_t first, second;
    const char* text;
  } pairs[] = {{2, 15, "2.15"}, {1, 3, "1.3"}, {0, 0, "0.0"}, {255, 10, "255.10"}};
  for (const auto& c : pairs) EXPECT_EQ(TFormDeviceInformation::FormatVersion2(c.first, c.second), c.text) << c.text;

  // Seventeen bytes are passed, but the expected text has sixteen: ModuleText keeps at most 16
  // characters.
  const std::uint8_t full[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F', 'G'};
  EXPECT_EQ(TFormDeviceInformation::ModuleText(full, sizeof full), "0123456789ABCDEF");
  // A zero byte ends the text even when bytes follow it.
  const std::uint8_t cut[] = {'A', 0, 'B'};
  EXPECT_EQ(TFormDeviceInformation::ModuleText(cut, sizeof cut), "A");
}

// The View menu's two entries, against the main window's own device manager.
class InfoMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous backend is saved so TearDown can put it back after the simulator has been
    // installed in its place.
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    SetSimulatedModules(true);
  }
  void TearDown() override {
    // The window is freed before the old backend is restored, so it goes while the simulated
    // backend is still installed.
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }
  template <typename T>
  T* Child(const char* name) const {
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // Members are destroyed in reverse order, so form_ goes before world_ and session_ goes last.
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(InfoMenuTest, BothEntriesOpenTheirWindowModallyAndFreeIt) {
  form_ = std::make_unique<TFormMain>();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
  auto* information = Child<TMenuItem>("MenuDeviceInformation");
  auto* errors = Child<TMenuItem>("MenuDeviceErrorInformation");
  // No module: both disabled, and a trigger opens nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->DevManager()->Running(); }, test_wait::kEventWaitMs));
  EXPECT_FALSE(Child<TAction>("ActionDeviceInformation")->isEnabled());
  EXPECT_FALSE(Child<TAction>("ActionDeviceErrorInformation")->isEnabled());
  // Triggering disabled entries must record no modal window in the dialog service.
  information->trigger();
  errors->trigger();
  EXPECT_TRUE(dialogs_.Boxes().empty());

  sim::SimModuleConfig config = Primary();
  // One error log entry, which the error window below shows as exactly one row.
  config.error_log = {{0xC00008FF, 5}};
  world_.AddModule(config);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Child<TAction>("ActionDeviceInformation")->isEnabled(); }, test_wait::kEventWaitMs));
  EXPECT_TRUE(Child<TAction>("ActionDeviceErrorInformation")->isEnabled());

  QStringList report;
  // The scripted service runs this callback in place of the modal loop. It checks the window's
  // type and parent, closes it with OK and returns the window's result.
  dialogs_.ExpectModal([&](QDialog& dialog) {
    auto* form = dynamic_cast<TFormDeviceInformation*>(&dialog);
    EXPECT_NE(form, nullptr);
    if (form == nullptr) return 0;
    EXPECT_EQ(form->parentWidget(), form_.get());
    form->show();
    report = Lines(form->RichEdit());
    form->findChild<QPushButton*>("ButtonOK")->click();
    return form->result();
  });
  information->trigger();
  // No expected modal is left over, so the entry opened exactly one window.
  EXPECT_EQ(dialogs_.Pending(), 0u);
  EXPECT_EQ(report.value(0), " Primary Korvane V");
  EXPECT_TRUE(report.contains("Serial Number: KV5-0042-ABCDEFG"));
  // After the modal run, no such child remains under the main window, so the window was freed
  // rather than kept hidden.
  EXPECT_TRUE(form_->findChildren<TFormDeviceInformation*>().isEmpty());

  int rows = -1;
  dialogs_.ExpectModal([&](QDialog& dialog) {
    auto* form = dynamic_cast<TFormErrorInformation*>(&dialog);
    EXPECT_NE(form, nullptr);
    if (form == nullptr) return 0;
    EXPECT_EQ(form->parentWidget(), form_.get());
    rows = form->ListView()->topLevelItemCount();
    form->findChild<QPushButton*>("ButtonOK")->click();
    return form->result();
  });
  errors->trigger();
  EXPECT_EQ(dialogs_.Pending(), 0u);
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(form_->findChildren<TFormErrorInformation*>().isEmpty());
  // The service recorded both modal windows, in trigger order, under their object names.
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[0].name, "FormDeviceInformation");
  EXPECT_EQ(dialogs_.Boxes()[1].name, "FormErrorInformation");
}

}  // namespace
}  // namespace app
