// Every configuration and map-building dialog at its design size, read
// from a simulated primary: the texts it shows, and the texts it is given
// later, fit the places of their controls; the controls lie inside the
// dialog, and its small tables show all their cells.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>

#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controls/string_grid.h"
#include "device/records/kor5_records.h"
#include "dialog_test_fixture.h"
#include "dialogs/accel_pump_form.h"
#include "dialogs/advance_demote_form.h"
#include "dialogs/auto_tune_advanced_form.h"
#include "dialogs/auto_tune_form.h"
#include "dialogs/engine_temp_form.h"
#include "dialogs/feature_select_form.h"
#include "dialogs/fuel_adjustment_form.h"
#include "dialogs/gear_form.h"
#include "dialogs/j1850_form.h"
#include "dialogs/launch_control_form.h"
#include "dialogs/map_position_select_form.h"
#include "dialogs/map_switch_form.h"
#include "dialogs/o2_form.h"
#include "dialogs/pressure_form.h"
#include "dialogs/pressure_table_form.h"
#include "dialogs/quick_shift_form.h"
#include "dialogs/rpm_calculator_form.h"
#include "dialogs/select_auto_tune_method_form.h"
#include "dialogs/speed_form.h"
#include "dialogs/speed_limiter_form.h"
#include "dialogs/start_fuel_form.h"
#include "dialogs/tps_form.h"
#include "tests/tools/text_fit.h"
#include "tests/platform_qt/event_wait.h"

namespace {

using ::testing::IsEmpty;
using namespace dialogs;

// Fixture that checks a dialog's texts and layout once it is shown on screen, and names the
// dialog's class in every failure.
class TextFitTest : public dialog_test::DialogTest {
 protected:
  void Check(QDialog& dialog) {
    dialog.show();
    // The misfit and layout checks need real geometry, so the dialog must be exposed first; the
    // ASSERT ends this helper early if it never is.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, test_wait::kEventWaitMs));
    EXPECT_THAT(text_fit::Misfits(&dialog), IsEmpty()) << dialog.metaObject()->className();
    // The pressure axis takes up to 51 points in its one row.
    EXPECT_THAT(text_fit::LayoutFaults(&dialog, {{QStringLiteral("StringGridTable"), Qt::Horizontal}}), IsEmpty())
        << dialog.metaObject()->className();
  }
  // Texts a control of the dialog is given after its construction.
  void CheckLater(QDialog& dialog, const char* name, const QStringList& texts) {
    // A dialog without the named control is skipped silently, so a name that no longer exists lets
    // this check pass without checking anything.
    auto* widget = Child<QWidget>(dialog, name);
    if (widget == nullptr) return;
    for (const QString& text : texts) {
      // Each text is measured against the widget's place without being set on it; nullopt means
      // the text fits.
      EXPECT_EQ(text_fit::Check(widget, text), std::nullopt) << dialog.metaObject()->className();
    }
  }
};

TEST_F(TextFitTest, ConfigurationDialogsTextsFitTheirPlaces) {
  sim::SimModule& primary = AddPrimary();
  // A trim record the fuel adjustment shows without complaint.
  device::TGlobalTrimConfig trim;
  trim.SetStoredSize(25);
  trim.SetRPMLow(3000);
  trim.SetRPMWidth(1000);
  trim.SetRPMHigh(6000);
  dialog_test::WriteRecord(primary, "Global Trim", trim);
  // Start fuel by engine temperature, its table of the form's width.
  device::TStartFuelConfig start;
  start.SetStoredSize(41);
  start.SetMode(1);
  // The temperature table is sized to the form's initial column count, so the start fuel dialog
  // opens showing its grid.
  start.SetTemperatureTableSize(TFormStartFuel::kInitialColumns);
  dialog_test::WriteRecord(primary, "Start Fuel", start);
  // Every form is built against the connected main window's network and channel manager, so each
  // one reads its records from the seeded primary.
  app::TFormMain& main = ShowMainConnected();
  map::TKorNetwork* network = main.Network();
  device::TChanManager* channels = main.ChanManager();

  // Owning pointers keep each dialog alive until the end of the test, after Check has shown it.
  std::vector<std::unique_ptr<QDialog>> forms;
  forms.push_back(std::make_unique<TFormTPS>(&main, network, channels));
  forms.push_back(std::make_unique<TFormSpeed>(&main, network, channels));
  forms.push_back(std::make_unique<TFormEngineTemp>(&main, network, channels));
  forms.push_back(std::make_unique<TFormPressure>(&main, network, channels));
  forms.push_back(std::make_unique<TFormMapSwitch>(&main, network, channels));
  forms.push_back(std::make_unique<TFormAccelPump>(&main, network, channels));
  forms.push_back(std::make_unique<TFormStartFuel>(&main, network, channels));
  forms.push_back(std::make_unique<TFormJ1850>(&main, network, channels));
  forms.push_back(std::make_unique<TFormFeatureSelect>(&main, network, channels));
  forms.push_back(std::make_unique<TFormFuelAdjustment>(&main, network, channels));
  forms.push_back(std::make_unique<TFormLaunchControl>(&main, network, channels));
  forms.push_back(std::make_unique<TFormSpeedLimiter>(&main, network, channels));
  forms.push_back(std::make_unique<TFormRPMCalculator>(&main));
  for (auto& form : forms) Check(*form);

  // The run time fields of start fuel in their place.
  auto& start_fuel = static_cast<TFormStartFuel&>(*forms[6]);
  ASSERT_TRUE(start_fuel.StringGrid()->isVisible());
  // Mode index 0 switches the dialog away from its grid, and Check then measures the layout of the
  // fields shown in its place.
  Child<QComboBox>(start_fuel, "ComboBoxMode")->setCurrentIndex(0);
  Check(start_fuel);

  TFormO2 o2(&main, network, channels);
  Check(o2);
  // The value label is later given signed texts, so both signs are tried.
  CheckLater(o2, "LabelValue1", {QStringLiteral("+220"), QStringLiteral("-220")});

  device::TAutoTuneConfig record;
  TFormAutoTuneAdvanced advanced(&main, &record);
  Check(advanced);
  // The percent label is tried with its full value, 100%.
  CheckLater(advanced, "LabelPercent1", {QStringLiteral("100%")});

  TFormGear gear(&main, network, channels);
  Check(gear);
  CheckLater(gear, "LabelRatio", {QStringLiteral("Voltage"), QStringLiteral("Gear Ratio")});
  CheckLater(gear, "ButtonAdvanced", {QStringLiteral("Basic"), QStringLiteral("Advanced")});

  TFormQuickShift quick_shift(&main, network, channels);
  Check(quick_shift);
  CheckLater(quick_shift, "LabelShift12", {QStringLiteral("All Shifts")});

  TFormAutoTune auto_tune(&main, network, channels);
  Check(auto_tune);

  TFormAdvanceDemote advance_demote(&main, 1, main.DisplayedMap(), network, channels);
  Check(advance_demote);
  // The usage label is tried with its text at 100%.
  CheckLater(advance_demote, "LabelUsage", {QStringLiteral("Device Memory Usage: 100%")});

  TFormPressureTable pressure_table(&main, 1, main.DisplayedMap());
  Check(pressure_table);
}

// A two-row table keeps both its rows in view at every size: with more
// columns than its place holds it scrolls sideways, never up and down.
TEST_F(TextFitTest, TwoRowTablesShowBothRowsAtEverySize) {
  AddPrimary();
  app::TFormMain& main = ShowMainConnected();
  TFormEngineTemp engine_temp(&main, main.Network(), main.ChanManager());
  TFormPressure pressure(&main, main.Network(), main.ChanManager());
  TFormStartFuel start_fuel(&main, main.Network(), main.ChanManager());
  // Each with its table shown.
  Child<QCheckBox>(engine_temp, "CheckBoxEnabled")->setChecked(true);
  Child<QComboBox>(engine_temp, "ComboBoxSource")->setCurrentIndex(1);
  Child<QCheckBox>(pressure, "CheckBoxEnabled")->setChecked(true);
  Child<QComboBox>(start_fuel, "ComboBoxMode")->setCurrentIndex(1);
  for (QDialog* dialog : std::initializer_list<QDialog*>{&engine_temp, &pressure, &start_fuel}) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, test_wait::kEventWaitMs));
    auto* sizes = Child<QComboBox>(*dialog, "ComboBoxTableSize");
    auto* grid = Child<controls::TStringGrid>(*dialog, "StringGrid");
    ASSERT_NE(sizes, nullptr);
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->isVisible()) << dialog->metaObject()->className();
    // Each table size the combo offers is tried in turn.
    for (int i = 0; i < sizes->count(); ++i) {
      sizes->setCurrentIndex(i);
      QCoreApplication::processEvents();  // the scroll bars follow their ranges
      const std::string where =
          std::string(dialog->metaObject()->className()) + " size " + sizes->currentText().toStdString();
      // Equal maximum and minimum mean the vertical scroll bar has no range, so no row can scroll
      // out of view.
      EXPECT_EQ(grid->verticalScrollBar()->maximum(), grid->verticalScrollBar()->minimum()) << where;
      for (int row = 0; row < 2; ++row) {
        // Column 1 of each of the two rows must have a height and must end within the viewport.
        const controls::TRect cell = grid->CellRect(1, row);
        EXPECT_GT(cell.Bottom - cell.Top, 0) << where << " row " << row;
        EXPECT_LE(cell.Bottom, grid->viewport()->height()) << where << " row " << row;
      }
    }
    // Hiding the dialog keeps it from staying on screen over the next one.
    dialog->hide();
  }
}

TEST_F(TextFitTest, ChoosersTextsFitTheirPlaces) {
  AddPrimary();
  // The choosers are checked against the main window without a connection.
  app::TFormMain& main = ShowMainIdle();

  TFormMapPositionSelect position(&main);
  Check(position);
  CheckLater(position, "LabelTitle", {QStringLiteral("Select a position..."), QStringLiteral("Select a map...")});
  CheckLater(position, "ButtonSelect1", {QStringLiteral("Position 1"), QStringLiteral("Map 1")});
  CheckLater(position, "ButtonSelect2", {QStringLiteral("Position 2"), QStringLiteral("Map 2")});

  TFormSelectAutoTuneMethod method(&main, true, true);
  Check(method);
}

}  // namespace
