// The closed-loop controller's base targets against a simulated controller
// found through the device manager.

#include <QGroupBox>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

#include "controls/lmd_label.h"
#include "device/discovery/device_id.h"
#include "device/discovery/device_manager.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "dialogs/o2_form.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Name of the record that WriteRecord and ReadRecord move between the simulated controller and the
// test.
constexpr const char* kRecord = "O2";

// The record the controller starts with: 71 bytes, stored targets 812 and 790, factory targets 800
// and 790, and a range of 700 to 1000. Bytes 20 and 66 are set so the byte comparisons below prove
// that Apply writes back bytes outside the targets unchanged.
device::TO2Config O2Record(std::uint8_t sensors) {
  device::TO2Config record;
  record.SetStoredSize(71);
  record.SetNumChannels(sensors);
  record.SetBaseTarget(0, 812);
  record.SetBaseTarget(1, 790);
  record.SetFactoryBaseTarget(0, 800);
  record.SetFactoryBaseTarget(1, 790);
  record.SetMinimumBaseTarget(700);
  record.SetMaximumBaseTarget(1000);
  record.bytes[20] = 0x3C;
  record.bytes[66] = 0xA1;
  return record;
}

// Adds a connected primary and a simulated controller module to the dialog test fixture.
class O2FormTest : public dialog_test::DialogTest {
 protected:
  // A primary and the controller, both connected.
  sim::SimModule& AddController(std::uint8_t sensors) {
    // The record is written before the main window connects, so the controller already holds it
    // when it is found.
    AddPrimary();
    sim::SimModule& quen = AddModule("quen", 0x506, [](sim::SimModuleConfig& c) {
      c.image.serial_number = "SIM-quen00000000";
    });
    WriteRecord(quen, kRecord, O2Record(sensors));
    ShowMainConnected();
    const device::TDeviceID identity(nullptr, TFormO2::kQuenProductId, device::TDeviceInterface::kAny,
                                     device::TDeviceKind::kQuen);
    // Waits until the device manager has a driver for the controller's product ID, or the wait
    // limit passes.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Main().DevManager()->GetDriver(identity) != nullptr; }, test_wait::kEventWaitMs));
    return quen;
  }
  // Opens the form directly and checks the first box's visibility and x position; the second box
  // stays hidden. Apply must then write the record back byte for byte.
  void CheckOtherSensorCount(std::uint8_t sensors, bool first_shown, int first_left) {
    sim::SimModule& quen = AddController(sensors);
    TFormO2 form(&Main(), Main().Network(), Main().ChanManager());
    form.show();
    EXPECT_EQ(form.GroupBoxSensor(0)->isVisible(), first_shown);
    EXPECT_EQ(form.GroupBoxSensor(0)->x(), first_left);
    EXPECT_FALSE(form.GroupBoxSensor(1)->isVisible());
    Click(form.ButtonApply());
    EXPECT_EQ(ReadRecord<device::TO2Config>(quen, kRecord).bytes, O2Record(sensors).bytes);
  }
  static QString Value(TFormO2& form, int sensor) {
    return Child<controls::TLMDLabel>(form, QStringLiteral("LabelValue%1").arg(sensor + 1).toLatin1().constData())
        ->Caption();
  }
  // from is clamped to the log size, so a start past the end gives an empty change list.
  static std::vector<sim::SimRequestRecord> ChangesAfter(const sim::SimModule& m, std::size_t from) {
    const auto log = m.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()});
  }
};

TEST_F(O2FormTest, TwoSensorsShowTheirTargetsAndApplyWritesThemWithoutClosing) {
  sim::SimModule& quen = AddController(2);
  std::size_t at = 0;
  RunThroughAction("ActionConfigureO2", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormO2&>(d);
    d.show();
    EXPECT_EQ(d.windowTitle(), "Closed Loop Configuration");
    EXPECT_EQ(form.ButtonCancel()->text(), "Close");
    EXPECT_TRUE(form.ButtonApply()->isEnabled());
    // With two boxes the first starts at x 16; one sensor centres it at 120, and no box leaves it
    // at 8.
    EXPECT_EQ(form.GroupBoxSensor(0)->x(), 16);
    EXPECT_TRUE(form.GroupBoxSensor(1)->isVisible());
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(form.TrackBar(s)->minimum(), 700);
      EXPECT_EQ(form.TrackBar(s)->maximum(), 1000);
      EXPECT_EQ(form.TrackBar(s)->tickInterval(), 30);
    }
    EXPECT_EQ(form.TrackBar(0)->value(), 812);
    // Labels show the stored target minus the factory one: 812 - 800 gives "+12" and 790 - 790
    // gives "0".
    EXPECT_EQ(Value(form, 0), "+12");
    EXPECT_EQ(Value(form, 1), "0");
    form.TrackBar(1)->setValue(780);
    // Moving the slider updates the label at once: 780 - 790 gives "-10".
    EXPECT_EQ(Value(form, 1), "-10");
    // The log size before Apply, so ChangesAfter sees only the traffic Apply causes.
    at = quen.Log().size();
    Click(form.ButtonApply());
    // Apply leaves the form open; the Cancel button, captioned Close, ends it.
    EXPECT_TRUE(d.isVisible());
    Click(form.ButtonCancel());
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  const auto written = ReadRecord<device::TO2Config>(quen, kRecord);
  EXPECT_EQ(written.BaseTarget(0), 812);
  EXPECT_EQ(written.BaseTarget(1), 780);
  auto expected = O2Record(2);
  expected.SetBaseTarget(1, 780);
  EXPECT_EQ(written.bytes, expected.bytes);  // every other byte as read
  const auto changes = ChangesAfter(quen, at);
  ASSERT_FALSE(changes.empty());
  // The first change is a single memory write of the whole 71 byte record.
  EXPECT_EQ(changes[0].code, sim::kCodeWriteMemory);
  EXPECT_EQ(changes[0].length, 71);
}

// One sensor: a single centred box; none or more than two: no box. Apply
// writes the hidden targets as read.
TEST_F(O2FormTest, OneSensorShowsASingleCentredBox) { CheckOtherSensorCount(1, true, 120); }
TEST_F(O2FormTest, NoSensorShowsNoBox) { CheckOtherSensorCount(0, false, 8); }
TEST_F(O2FormTest, ThreeSensorsShowNoBox) { CheckOtherSensorCount(3, false, 8); }

// Without a controller, Apply is disabled and the sliders keep their own range of 740 to 960.
TEST_F(O2FormTest, WithoutAControllerTheDefaultsStayAndApplyIsDisabled) {
  AddPrimary();
  ShowMainConnected();
  TFormO2 form(&Main(), Main().Network(), Main().ChanManager());
  EXPECT_FALSE(form.ButtonApply()->isEnabled());
  EXPECT_EQ(form.TrackBar(0)->minimum(), 740);
  EXPECT_EQ(form.TrackBar(0)->maximum(), 960);
  EXPECT_EQ(Value(form, 0), "0");
  EXPECT_EQ(Value(form, 1), "0");
}

// A status fault on memory writes makes Apply fail while the form and slider keep their state.
TEST_F(O2FormTest, AFailedWriteIsReportedAndKeepsThePositions) {
  sim::SimModule& quen = AddController(2);
  TFormO2 form(&Main(), Main().Network(), Main().ChanManager());
  form.show();
  form.TrackBar(0)->setValue(900);
  quen.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
  // OK dismisses the error box.
  dialogs_.ExpectMessage(platform::mrOk);
  Click(form.ButtonApply());
  EXPECT_EQ(Messages(), QStringList{"Error Sending Configuration"});
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.TrackBar(0)->value(), 900);
  // The controller still holds the target it started with.
  EXPECT_EQ(ReadRecord<device::TO2Config>(quen, kRecord).BaseTarget(0), 812);
  // Tried again, it goes.
  Click(form.ButtonApply());
  EXPECT_EQ(ReadRecord<device::TO2Config>(quen, kRecord).BaseTarget(0), 900);
}

}  // namespace
}  // namespace dialogs
