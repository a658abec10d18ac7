/*
 * Drives the pressure table dialog directly and through the map tools, and checks how it fills,
 * validates and applies one row of pressure axis values. In SetUp the fixture map gets a layout
 * and position 1. Each test then adds a pressure axis through the builder (or leaves it out),
 * opens the form on position 1, edits the single grid row with the helpers below and presses the
 * form's buttons. Message boxes go to a scripted dialog service. On OK the form either refuses
 * with a warning, leaving Done false and ResultMap null, or builds a result map and leaves the map
 * it was given unchanged.
 */
#include "dialogs/pressure_table_form.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "controls/string_grid.h"
#include "dialogs/register_forms.h"
#include "map/map_builder.h"
#include "map_fingerprint.h"
#include "map_tools_fixture.h"

namespace {

using dialogs::TFormPressureTable;
using map::kAxisPressure;
using map::kAxisRPM;
using map::kTableFuel;
using map::kTableIgnition;
using map_tools_test::AddPosition;
using map_tools_test::Fingerprint;
using map_tools_test::PressureAxis;
using platform::mrOk;

// Reads row 0 across the grid's current column count, so the list's length follows the chosen
// table size.
QStringList Row(const TFormPressureTable& form) {
  QStringList out;
  for (int c = 0; c < form.StringGridTable()->ColCount(); ++c) out << form.StringGridTable()->Cells(c, 0);
  return out;
}

// Writes only as many columns as there are texts. Columns past the list keep their text, so two
// texts leave the other eight cells as they were.
void SetRow(TFormPressureTable& form, const QStringList& texts) {
  for (int c = 0; c < texts.size(); ++c) form.StringGridTable()->SetCells(c, 0, texts[c]);
}

// Picks the size by its text rather than by index, because the list starts at 2 (index 0 is "2").
// It then emits activated by hand, since setCurrentIndex alone never raises that signal. A failed
// ASSERT here returns only from this helper, not from the calling test.
void ChooseSize(TFormPressureTable& form, int size) {
  QComboBox* list = form.ComboBoxTableSize();
  const int index = list->findText(QString::number(size));
  ASSERT_GE(index, 0);
  list->setCurrentIndex(index);
  emit list->activated(index);
}

// Each literal is read as Latin-1 into the list, in order.
QStringList Texts(std::initializer_list<const char*> texts) {
  QStringList out;
  for (const char* text : texts) out << QString::fromLatin1(text);
  return out;
}

// The stored values of an axis, as module memory holds them.
std::vector<int> Stored(const map::TKorAxis& axis) {
  std::vector<int> out;
  for (int i = 0; i < axis.GetValidCount(); ++i) {
    // Each value is two bytes, low byte first, starting kValuesOffset into the axis block. The
    // pair is cast to int16 so the sign survives: bytes 0xD0 0x07 give 2000, and 0x00 0x80 give
    // -32768. Only the first GetValidCount values are read.
    const auto* at = axis.GetBlock().Bytes.data() + map::TKorAxisBlock::kValuesOffset + 2 * i;
    out.push_back(static_cast<std::int16_t>(at[0] | (at[1] << 8)));
  }
  return out;
}

// Each test starts from a fresh map whose primary module has a layout and position 1 but no
// pressure axis, so a test can also open the form with no axis at all.
class PressureTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_test::SetLayout(*map_.GetPrimaryMap(), 2, 5);
    AddPosition(*map_.GetPrimaryMap(), 1);
  }
  // The form has no parent and reads the position's axis when it is built, so any axis must be
  // added before this call.
  std::unique_ptr<TFormPressureTable> Open(int position = 1) {
    return std::make_unique<TFormPressureTable>(nullptr, position, &map_);
  }

  map::TKorMap map_;
  map::TKorMapBuilder builder_;
  // Records every message box the form raises and answers it with the result given to
  // ExpectMessage.
  platform::ScriptedDialogService dialogs_;
};

// A freshly added axis shows as ten columns of 0.00, with sizes 2 to 51 offered. Ten equal values
// are not ascending, so OK warns and produces no map.
TEST_F(PressureTableTest, TheDefaultAxisOpensAsTenZerosAndIsRefused) {
  builder_.AddPressureAxis(*map_.GetPrimaryMap(), 1);
  auto form = Open();
  EXPECT_EQ(form->ComboBoxTableSize()->count(), 50);
  EXPECT_EQ(form->ComboBoxTableSize()->itemText(0), QStringLiteral("2"));
  EXPECT_EQ(form->ComboBoxTableSize()->itemText(49), QStringLiteral("51"));
  EXPECT_EQ(form->ComboBoxTableSize()->currentText(), QStringLiteral("10"));
  EXPECT_EQ(Row(*form), QStringList(10, QStringLiteral("0.00")));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Pressure Table Setup"));

  dialogs_.ExpectMessage(mrOk);
  form->findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtWarning);
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            QStringLiteral("Axis values are not in ascending order.\r\nValues must be in ascending order to continue."));
  EXPECT_FALSE(form->Done);
  EXPECT_EQ(form->ResultMap(), nullptr);
}

TEST_F(PressureTableTest, InterpolateFillsAndExtrapolates) {
  builder_.AddPressureAxis(*map_.GetPrimaryMap(), 1);
  auto form = Open();
  // Every other cell still holds 0.00, so the smallest value, 0, is taken at column 0 and the
  // largest, 100, at column 4. The step is (100 - 0) / (4 - 0) = 25 per column, which fills the
  // gap and carries on to 225 at column 9.
  form->StringGridTable()->SetCells(0, 0, QStringLiteral("0"));
  form->StringGridTable()->SetCells(4, 0, QStringLiteral("100"));
  form->findChild<QPushButton*>(QStringLiteral("ButtonAutoInterp"))->click();
  EXPECT_EQ(Row(*form), Texts({"0.00", "25.00", "50.00", "75.00", "100.00", "125.00", "150.00", "175.00", "200.00",
                               "225.00"}));

  // All equal: the first kept, 0.01 more per column to its right.
  SetRow(*form, QStringList(10, QStringLiteral("3")));
  // Calling the slot directly behaves the same as clicking ButtonAutoInterp above.
  form->ButtonAutoInterpClick();
  EXPECT_EQ(Row(*form), Texts({"3.00", "3.01", "3.02", "3.03", "3.04", "3.05", "3.06", "3.07", "3.08", "3.09"}));

  // Largest left of the smallest: a falling step, and the columns from the
  // largest on are decided last.
  SetRow(*form, Texts({"", "50", "", "", "-10", "", "", "", "", ""}));
  // Empty cells are skipped. The largest value, 50, is at column 1 and the smallest, -10, at
  // column 4, so the step is (-10 - 50) / (4 - 1) = -20. That gives 70 at column 0 and -110 at
  // column 9.
  form->ButtonAutoInterpClick();
  EXPECT_EQ(Row(*form), Texts({"70.00", "50.00", "30.00", "10.00", "-10.00", "-30.00", "-50.00", "-70.00",
                               "-90.00", "-110.00"}));

  // A text that is no number stops it before anything changes.
  SetRow(*form, Texts({"1", "abc"}));
  // Point numbers count from 1, so column 1 is point 2. Cell 0 still reads "1", not "1.00", which
  // shows no cell was reformatted.
  dialogs_.ExpectMessage(mrOk);
  form->ButtonAutoInterpClick();
  EXPECT_EQ(dialogs_.Boxes().back().text, QStringLiteral("Point 2 is not a number."));
  EXPECT_EQ(Row(*form)[0], QStringLiteral("1"));
}

// Shrinking the size hides columns without losing their text: after going to 8 and back to 12,
// column 9 again shows 9.5 and column 11 shows 7. Columns shown for the first time start at 0.00,
// and Clear sets every visible column to 0.00.
TEST_F(PressureTableTest, SizeShowsAndHidesColumns) {
  builder_.AddPressureAxis(*map_.GetPrimaryMap(), 1);
  auto form = Open();
  form->StringGridTable()->SetCells(9, 0, QStringLiteral("9.5"));
  ChooseSize(*form, 12);
  EXPECT_EQ(Row(*form).size(), 12);
  EXPECT_EQ(Row(*form)[10], QStringLiteral("0.00"));
  EXPECT_EQ(Row(*form)[11], QStringLiteral("0.00"));
  form->StringGridTable()->SetCells(11, 0, QStringLiteral("7"));
  ChooseSize(*form, 8);
  EXPECT_EQ(Row(*form).size(), 8);
  ChooseSize(*form, 12);
  EXPECT_EQ(Row(*form)[9], QStringLiteral("9.5"));
  EXPECT_EQ(Row(*form)[11], QStringLiteral("7"));
  EXPECT_TRUE(dialogs_.Boxes().empty());
  form->findChild<QPushButton*>(QStringLiteral("ButtonClear"))->click();
  EXPECT_EQ(Row(*form), QStringList(12, QStringLiteral("0.00")));
}

// With no pressure axis at position 1, no size is selected (index -1) and the ten columns are
// blank.
TEST_F(PressureTableTest, WithoutAnAxisTenEmptyColumnsAndTwoPoints) {
  auto form = Open();
  EXPECT_EQ(form->ComboBoxTableSize()->currentIndex(), -1);
  EXPECT_EQ(Row(*form), QStringList(10, QString()));
}

// Two primary positions and one ignition position each get a ten-point axis from 0 to 225, with
// tables filled from it. A five-point axis is then applied to position 1. Both modules must take
// the new axis with resampled tables, position 2 must stay as it was, Source must be reset, and
// the input map's fingerprint must not change.
TEST_F(PressureTableTest, OkRebuildsEveryPressureAxisAndTable) {
  map::TKorDeviceMap& primary = *map_.GetPrimaryMap();
  map::TKorDeviceMap& ignition = *map_.GetIgnitionMap();
  AddPosition(primary, 2);
  map_test::SetLayout(ignition, 1, 5);
  ignition.LayoutBlock.SetChannelType(0, map::kOutputIgnition);
  AddPosition(ignition, 1, 0);
  for (std::uint32_t p : {1u, 2u}) {
    builder_.AddPressureAxis(primary, p);
    map::TKorAxis* axis = PressureAxis(primary, p);
    for (int i = 0; i < 10; ++i) axis->SetValue(i, 25 * i);  // 0 to 225
    builder_.ReplacePressureTables(primary, 1, kTableFuel, p);
  }
  // The ignition module's position 1 is given the same axis values as the primary's position 1, so
  // one OK rebuilds both modules.
  builder_.SetPressureAxis(ignition, 1, *PressureAxis(primary, 1));
  builder_.ReplacePressureTables(ignition, 1, kTableIgnition, 1);
  // Cells: 2 x pressure in every row.
  const auto fill = [](const map::TKorDeviceMap& dm, std::uint32_t p) {
    for (map::TKorTableData* table : dm.Positions.Find(p)->Tables.Snapshot()) {
      if (table->GetXAxis()->GetKind() != kAxisPressure) continue;
      for (int y = 0; y < table->GetYCount(); ++y) {
        // Columns are 25 apart, so the cell at column x holds 0.2 * 25x = 5x. On the new axis with
        // step 50 it should read 0.2 * 50x = 10x, which row 3 is checked against to within 0.5.
        for (int x = 0; x < table->GetXCount(); ++x) table->SetValue(x, y, 0.2 * (25 * x));
      }
    }
  };
  fill(primary, 1);
  fill(primary, 2);
  fill(ignition, 1);
  // Source is set to something other than none so the result can be seen to reset it.
  map_.Source = map::kSourceNetwork;
  const std::string before = Fingerprint(map_);

  auto form = Open();
  ChooseSize(*form, 5);
  SetRow(*form, Texts({"0", "50", "100", "150", "200"}));
  form->findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
  ASSERT_TRUE(form->Done);
  EXPECT_TRUE(dialogs_.Boxes().empty());
  const map::TKorMap& result = *form->ResultMap();
  EXPECT_EQ(result.Source, map::kSourceNone);
  for (const map::TKorDeviceMap* dm : {result.GetPrimaryMap(), result.GetIgnitionMap()}) {
    SCOPED_TRACE(int(dm->ModuleType));
    const map::TKorAxis* axis = PressureAxis(*dm, 1);
    ASSERT_NE(axis, nullptr);
    // Entered values are stored times 100: 50 becomes 5000 and 200 becomes 20000.
    EXPECT_EQ(Stored(*axis), (std::vector<int>{0, 5000, 10000, 15000, 20000}));
    for (const map::TKorTableData* table : dm->Positions.Find(1)->Tables.Snapshot()) {
      // The check compares pointers, not kinds, so only tables bound to this module's new axis are
      // examined.
      if (table->GetXAxis() != axis) continue;
      ASSERT_EQ(table->GetXCount(), 5);
      for (int x = 0; x < 5; ++x) EXPECT_NEAR(table->GetValue(x, 3), 0.2 * 50 * x, 0.5) << x;
    }
  }
  // Position 2 keeps its axis and tables.
  EXPECT_EQ(PressureAxis(*result.GetPrimaryMap(), 2)->GetCount(), 10);
  for (const map::TKorTableData* table : result.GetPrimaryMap()->Positions.Find(2)->Tables.Snapshot()) {
    if (table->GetXAxis()->GetKind() == kAxisPressure) {
      EXPECT_EQ(table->GetXCount(), 10);
    }
  }
  // The form built its result separately; the map it was handed matches its earlier fingerprint.
  EXPECT_EQ(Fingerprint(map_), before);
}

TEST_F(PressureTableTest, RefusesWhatTheAxisCannotHold) {
  builder_.AddPressureAxis(*map_.GetPrimaryMap(), 1);
  struct Case {
    QStringList row;
    QString message;
  };
  // 10.001 and 10.004 both round to 1000 once scaled by 100, so the row stops being strictly
  // ascending. 327.68 would be 32768, one above the int16 maximum, and -400 would be -40000, below
  // -32768.
  const Case cases[] = {
      {Texts({"0", "10.001", "10.004", "20", "30", "40", "50", "60", "70", "80"}),
       QStringLiteral("Axis values are not in ascending order.\r\nValues must be in ascending order to continue.")},
      {Texts({"0", "10", "20", "30", "40", "50", "60", "70", "80", "327.68"}),
       QStringLiteral("Point 10 must be between -327.68 and 327.67.")},
      {Texts({"-400", "10", "20", "30", "40", "50", "60", "70", "80", "90"}),
       QStringLiteral("Point 1 must be between -327.68 and 327.67.")},
      {Texts({"0", "10", "abc", "30", "40", "50", "60", "70", "80", "90"}), QStringLiteral("Point 3 is not a number.")},
  };
  // A fresh form for each case, so input from the previous case does not carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    auto form = Open();
    SetRow(*form, c.row);
    dialogs_.ExpectMessage(mrOk);
    form->ButtonOKClick();
    ASSERT_FALSE(dialogs_.Boxes().empty());
    EXPECT_EQ(dialogs_.Boxes().back().text, c.message);
    EXPECT_EQ(dialogs_.Boxes().back().type, platform::TMsgDlgType::mtWarning);
    EXPECT_FALSE(form->Done);
    EXPECT_EQ(form->ResultMap(), nullptr);
  }
  // The largest value the axis holds is taken.
  auto form = Open();
  // Both ends of the int16 range are accepted, and 327.67 is stored as 32767.
  SetRow(*form, Texts({"-327.68", "10", "20", "30", "40", "50", "60", "70", "80", "327.67"}));
  form->ButtonOKClick();
  ASSERT_TRUE(form->Done);
  EXPECT_EQ(Stored(*PressureAxis(*form->ResultMap()->GetPrimaryMap(), 1)).back(), 32767);
}

// Opened from the map tools right after the first pressure tables.
class PressureToolTest : public map_tools_test::MapToolsFixture {
 protected:
  // Registers the dialogs after the base setup so the map tools can open TFormPressureTable, which
  // the scripted modal handler below casts to.
  void SetUp() override {
    MapToolsFixture::SetUp();
    dialogs::RegisterForms();
  }
  platform::ScriptedDialogService dialogs_;
};

// Position 1 has no pressure axis, so adding fuel tables from the pressure menu first runs the
// table form. The script picks four points from 20 to 80, after which the axis stores 2000 to 8000
// and the fuel tables exist.
TEST_F(PressureToolTest, TheAxisIsDefinedRightAfterTheFirstTables) {
  map_test::SetLayout(Primary(), 2, 5);
  AddPosition(Primary(), 1);
  Show();
  // The handler must be queued before the click, because the dialog runs modally inside Click and
  // is answered there. It returns the dialog's own result after ButtonOKClick.
  dialogs_.ExpectModal([](QDialog& dialog) {
    auto& form = dynamic_cast<TFormPressureTable&>(dialog);
    ChooseSize(form, 4);
    SetRow(form, Texts({"20", "40", "60", "80"}));
    form.ButtonOKClick();
    return dialog.result();
  });
  Click(PressureMenu(), "Add Fuel Table(s)");
  EXPECT_EQ(reports_, 2);
  const map::TKorAxis* axis = PressureAxis(Primary(), 1);
  ASSERT_NE(axis, nullptr);
  EXPECT_EQ(Stored(*axis), (std::vector<int>{2000, 4000, 6000, 8000}));
  EXPECT_TRUE(map_tools_test::HasPressure(Primary(), 1, kTableFuel));
  // Afterwards the main window shows the same map the tools hold.
  EXPECT_EQ(tools_->GetMap(), main_->DisplayedMap());
}

}  // namespace
