// The engine temperature and pressure input dialogs through the main
// window's actions against a simulated primary module.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "app/gauge_manager.h"
#include "controls/string_grid.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "dialogs/engine_temp_form.h"
#include "dialogs/pressure_form.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Every byte set; ten points of 0.500, 1.000 ... volts and -10.0, -5.0 ...
// (engine temperature) or -0.10, -0.05 ... (pressure).
template <typename Record>
Record SampleRecord(std::uint8_t mode, std::uint8_t size) {
  Record record;
  // Every byte is first set to 0x30 plus its index, so bytes the setters leave alone hold a known
  // pattern that any stray write would disturb.
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<std::uint8_t>(0x30 + i);
  record.SetStoredSize(50);
  record.SetMode(mode);
  record.SetTableSize(size);
  for (int i = 0; i < Record::kPoints; ++i) {
    // Voltages are stored in thousandths (500 shows as 0.500). Values are stored in tenths for
    // engine temperature (-100 shows as -10.0) and in hundredths for pressure (-100 shows as
    // -1.00).
    record.SetVoltage(i, static_cast<std::uint16_t>(500 * (i + 1)));
    record.SetValue(i, static_cast<std::int16_t>(-100 + 50 * i));
  }
  return record;
}

class SensorInputFormTest : public dialog_test::DialogTest {
 protected:
  template <typename Record>
  sim::SimModule& AddSensorPrimary(const char* name, const Record& record) {
    // The record is written after the primary is added, so the dialog reads it when the action
    // opens it.
    sim::SimModule& primary = AddPrimary();
    WriteRecord(primary, name, record);
    return primary;
  }
  static controls::TStringGrid* Grid(QDialog& d) { return Child<controls::TStringGrid>(d, "StringGrid"); }
  static QPushButton* Button(QDialog& d, const char* name) { return Child<QPushButton>(d, name); }
  // isVisibleTo checks visibility relative to the dialog, so this works before the dialog itself
  // is shown.
  static bool TableShown(QDialog& d) {
    for (const char* name : {"StringGrid", "ComboBoxTableSize", "LabelTableSize", "ShapeTable"}) {
      if (!Child<QWidget>(d, name)->isVisibleTo(&d)) return false;
    }
    return true;
  }
  // Not the negation of TableShown: it needs all four widgets hidden, so a mixed state fails both
  // checks.
  static bool TableHidden(QDialog& d) {
    for (const char* name : {"StringGrid", "ComboBoxTableSize", "LabelTableSize", "ShapeTable"}) {
      if (Child<QWidget>(d, name)->isVisibleTo(&d)) return false;
    }
    return true;
  }
  // Unlike the quick shift helper, at is not clamped, so it must lie within the log.
  static std::vector<sim::SimRequestRecord> ChangesSince(const sim::SimModule& module, std::size_t at) {
    const auto log = module.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(at), log.end()});
  }
};

// --- engine temperature -------------------------------------------------------

TEST_F(SensorInputFormTest, EngineTempAnalogTableIsWrittenExactly) {
  // Mode 2 with size 4 opens with the source at index 1 and a grid of one label column plus four
  // points.
  const auto sample = SampleRecord<device::TEngineTempConfig>(2, 4);
  sim::SimModule& primary = AddSensorPrimary("Engine Temp", sample);
  app::TFormMain& main = ShowMainConnected();
  // The gauge starts disabled, so the check after the dialog shows the action turned it on from
  // InputEnabled.
  main.GaugeManager()->SetEngineTempEnabled(false);
  RunThroughAction("ActionConfigureEngineTemp", [&](QDialog& d) -> int {
    EXPECT_EQ(d.windowTitle(), "Engine Temperature Configuration");
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBoxEnabled")->isChecked());
    EXPECT_EQ(Child<QComboBox>(d, "ComboBoxSource")->currentIndex(), 1);
    EXPECT_EQ(Child<QComboBox>(d, "ComboBoxTableSize")->currentText(), "4");
    EXPECT_TRUE(TableShown(d));
    controls::TStringGrid* grid = Grid(d);
    EXPECT_EQ(grid->ColCount(), 5);
    EXPECT_EQ(grid->Cells(0, 0), "Voltage");
    EXPECT_EQ(grid->Cells(0, 1), "Temp");
    EXPECT_EQ(grid->Cells(1, 0), "0.500");
    EXPECT_EQ(grid->Cells(4, 1), "5.0");
    grid->SetCells(1, 0, "1.2345");
    grid->SetCells(1, 1, "-40.05");
    Click(Button(d, "ButtonOK"));
    auto& form = static_cast<TFormEngineTemp&>(d);
    EXPECT_TRUE(form.Done);
    EXPECT_TRUE(form.InputEnabled);
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_TRUE(main.GaugeManager()->EngineTempEnabled());  // the action passed InputEnabled on
  const auto stored = ReadRecord<device::TEngineTempConfig>(primary, "Engine Temp");
  // Only the first pair changes: voltage 1 in bytes 10-11 and temperature 1 in bytes 30-31, each
  // low byte first. Every other byte, including the size and points 2 to 10, must match the
  // sample.
  auto expected = sample;
  expected.bytes[10] = 0xD2;  // 1234
  expected.bytes[11] = 0x04;
  expected.bytes[30] = 0x70;  // -400
  expected.bytes[31] = 0xFE;
  EXPECT_EQ(stored.bytes, expected.bytes);
}

// Mode 0 opens disabled with the table hidden. Ticking the box enables the sources but selects
// none, and only source index 1 shows the table. OK with no source leaves InputEnabled false and
// the record byte for byte as read.
TEST_F(SensorInputFormTest, EngineTempWithoutASourceKeepsTheModeRead) {
  sim::SimModule& primary = AddSensorPrimary("Engine Temp", SampleRecord<device::TEngineTempConfig>(0, 4));
  ShowMainConnected();
  RunThroughAction("ActionConfigureEngineTemp", [&](QDialog& d) -> int {
    auto* source = Child<QComboBox>(d, "ComboBoxSource");
    EXPECT_FALSE(Child<QCheckBox>(d, "CheckBoxEnabled")->isChecked());
    EXPECT_FALSE(source->isEnabled());
    EXPECT_EQ(source->placeholderText(), "Disabled");
    EXPECT_TRUE(TableHidden(d));
    Child<QCheckBox>(d, "CheckBoxEnabled")->setChecked(true);
    EXPECT_TRUE(source->isEnabled());
    EXPECT_EQ(source->currentIndex(), -1);
    EXPECT_EQ(source->placeholderText(), "Select...");
    EXPECT_TRUE(TableHidden(d));
    source->setCurrentIndex(1);
    EXPECT_TRUE(TableShown(d));
    source->setCurrentIndex(0);
    EXPECT_TRUE(TableHidden(d));
    // Clearing the selection returns the combo to no source before OK.
    source->setCurrentIndex(-1);
    Click(Button(d, "ButtonOK"));
    auto& form = static_cast<TFormEngineTemp&>(d);
    EXPECT_TRUE(form.Done);
    EXPECT_FALSE(form.InputEnabled);
    return d.result();
  });
  EXPECT_EQ(ReadRecord<device::TEngineTempConfig>(primary, "Engine Temp").bytes,
            (SampleRecord<device::TEngineTempConfig>(0, 4).bytes));
}

// A size outside 2 to 10 shows 2; OK then writes size 2 and all ten pairs.
TEST_F(SensorInputFormTest, EngineTempSizeZeroShowsTwoAndWritesTwo) {
  const auto sample = SampleRecord<device::TEngineTempConfig>(2, 0);
  sim::SimModule& primary = AddSensorPrimary("Engine Temp", sample);
  ShowMainConnected();
  RunThroughAction("ActionConfigureEngineTemp", [&](QDialog& d) -> int {
    EXPECT_EQ(Child<QComboBox>(d, "ComboBoxTableSize")->currentText(), "2");
    // One label column plus the two points shown.
    EXPECT_EQ(Grid(d)->ColCount(), 3);
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  auto expected = sample;
  expected.SetTableSize(2);
  EXPECT_EQ(ReadRecord<device::TEngineTempConfig>(primary, "Engine Temp").bytes, expected.bytes);
}

// Each refused cell shows a warning naming its row and point, counted from 1, and keeps the dialog
// open with Done false. 70 V is above 65.535, the largest value 16 bits hold in thousandths.
// Cancel then leaves no change in the module log since opening.
TEST_F(SensorInputFormTest, EngineTempRefusedCellsWriteNothing) {
  sim::SimModule& primary = AddSensorPrimary("Engine Temp", SampleRecord<device::TEngineTempConfig>(2, 4));
  ShowMainConnected();
  const std::size_t log_at_open = primary.Log().size();
  RunThroughAction("ActionConfigureEngineTemp", [&](QDialog& d) -> int {
    d.show();
    controls::TStringGrid* grid = Grid(d);
    grid->SetCells(2, 1, "abc");
    // Queued before each click, because the warning is raised inside it.
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    EXPECT_EQ(LastMessage()->text, "Temp 2 is not a number.");
    EXPECT_TRUE(d.isVisible());
    grid->SetCells(2, 1, "5");
    grid->SetCells(3, 0, "70");
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    EXPECT_EQ(LastMessage()->text, "Voltage 3 must be between 0.000 and 65.535.");
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(static_cast<TFormEngineTemp&>(d).Done);
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  EXPECT_TRUE(ChangesSince(primary, log_at_open).empty());
}

// --- pressure -------------------------------------------------------------------

TEST_F(SensorInputFormTest, PressureTableAndTickingAgainShowsTheValuesRead) {
  // Mode 1 with three points gives a grid of a label column plus three points.
  const auto sample = SampleRecord<device::TPressureConfig>(1, 3);
  sim::SimModule& primary = AddSensorPrimary("Pressure", sample);
  ShowMainConnected();
  RunThroughAction("ActionConfigurePressure", [&](QDialog& d) -> int {
    EXPECT_EQ(d.windowTitle(), "Pressure Configuration");
    auto* enabled = Child<QCheckBox>(d, "CheckBoxEnabled");
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_TRUE(TableShown(d));
    controls::TStringGrid* grid = Grid(d);
    EXPECT_EQ(grid->ColCount(), 4);
    EXPECT_EQ(grid->Cells(0, 1), "Pressure");
    EXPECT_EQ(grid->Cells(1, 1), "-1.00");
    grid->SetCells(1, 1, "7.5");
    // Unticking and ticking again reloads the values read, so the 7.5 typed in point 1 is lost and
    // -1.00 comes back.
    enabled->setChecked(false);
    EXPECT_TRUE(TableHidden(d));
    enabled->setChecked(true);
    EXPECT_TRUE(TableShown(d));
    EXPECT_EQ(grid->Cells(1, 1), "-1.00");
    grid->SetCells(2, 1, "101.325");
    Click(Button(d, "ButtonOK"));
    auto& form = static_cast<TFormPressure&>(d);
    EXPECT_TRUE(form.Done);
    EXPECT_TRUE(form.InputEnabled);
    return d.result();
  });
  // Point 2 (index 1) is stored in hundredths, so 101.325 becomes 10132; every other byte stays as
  // sampled.
  auto expected = sample;
  expected.SetValue(1, 10132);
  EXPECT_EQ(ReadRecord<device::TPressureConfig>(primary, "Pressure").bytes, expected.bytes);
}

// Enabling from mode 0 and then failing the write shows an error. Done stays false while
// InputEnabled is true, and the record keeps mode 0.
TEST_F(SensorInputFormTest, PressureRefusedWriteIsAnErrorAndNotDone) {
  sim::SimModule& primary = AddSensorPrimary("Pressure", SampleRecord<device::TPressureConfig>(0, 3));
  app::TFormMain& main = ShowMainConnected();
  ASSERT_FALSE(main.GaugeManager()->PressureEnabled());
  RunThroughAction("ActionConfigurePressure", [&](QDialog& d) -> int {
    EXPECT_TRUE(TableHidden(d));
    Child<QCheckBox>(d, "CheckBoxEnabled")->setChecked(true);
    // The fault is added after the dialog has opened, so only the write on OK fails.
    primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    EXPECT_EQ(LastMessage()->text, "Error Writing Device Memory");
    EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtError);
    auto& form = static_cast<TFormPressure&>(d);
    EXPECT_FALSE(form.Done);
    EXPECT_TRUE(form.InputEnabled);
    return d.result();
  });
  EXPECT_EQ(ReadRecord<device::TPressureConfig>(primary, "Pressure").Mode(), 0);
  // The module was never told: no pressure gauge.
  EXPECT_FALSE(main.GaugeManager()->PressureEnabled());
}

}  // namespace
}  // namespace dialogs
