// The configuration dialog base: the read and write pattern on a record
// of its own, and the two-row table.

#include "dialogs/base_config_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "controls/string_grid.h"
#include "device/drivers/kor5.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"

namespace dialogs {
namespace {

using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// A dialog on the engine temperature record: the ten pairs of sensor
// voltage and temperature in the two-row table.
class TFormSample : public TFormBaseConfig {
 public:
  // Stored as an unsigned 16-bit value with three decimals, so 65535 shows as "65.535" and typed
  // text must lie between 0.000 and 65.535.
  static constexpr TFieldFormat kInput{TFieldWidth::kU16, 3};
  // Signed 16-bit with one decimal, so the typed range is -3276.8 to 3276.7. The third test checks
  // this range through the refusal text for "-3276.9".
  static constexpr TFieldFormat kOutput{TFieldWidth::kS16, 1};

  // Lays out the table and buttons first, then reads the record. The table is filled only when
  // that read succeeds, so after a failed read the grid and size box stay empty.
  TFormSample(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
      : TFormBaseConfig(owner, network, channels) {
    setObjectName(QStringLiteral("FormSample"));
    SetClientSize(400, 200);
    SetTitle(QStringLiteral("Sample"));
    CreateTwoRowTable(QRect(8, 8, 60, 22), QRect(8, 40, 380, 60), QStringLiteral("Input"),
                      QStringLiteral("Output"));
    PlaceButtons(QRect(230, 160, 75, 25), QRect(312, 160, 75, 25));
    SetOKHandler([this] { ButtonOKClick(); });
    if (ReadRecord(Record, &device::TKor5::ReadEngineTempConfig)) Show();
  }

  void Show() {
    // A stored size that the size box does not offer falls back to the full table. In the second
    // test a stored size of 11 gives eleven columns: the heading column plus ten pairs.
    if (!SetTableSize(Record.TableSize())) SetTableSize(kTablePairs);
    // Every pair is filled, not just the shown ones, so hidden pairs keep their values when the
    // user shrinks and then widens the table.
    for (int i = 0; i < kTablePairs; ++i) {
      SetTablePair(i, FieldText(Record.Voltage(i), kInput), FieldText(Record.Value(i), kOutput));
    }
  }
  void ButtonOKClick() {
    // Works on a copy so that a refused cell leaves Record untouched. Record bytes outside the
    // table and size travel back unchanged.
    device::TEngineTempConfig out = Record;
    out.SetTableSize(static_cast<std::uint8_t>(TableSize()));
    // Loops over all pairs whatever the chosen size, so pairs hidden by a smaller size are still
    // converted and written back.
    for (int i = 0; i < kTablePairs; ++i) {
      std::int64_t input = 0;
      std::int64_t output = 0;
      // Labels are 1-based. A bad cell in grid column 3 is pair index 2, and its refusal names
      // "Input 3".
      const QString column = QString::number(i + 1);
      // Stops at the first cell that fails to convert. The dialog stays open and nothing is
      // written; the third test sees the refusal text that names the label.
      if (!ConvertText(TableInput(i), kInput, "Input " + column, input)) return;
      if (!ConvertText(TableOutput(i), kOutput, "Output " + column, output)) return;
      // The conversion has already refused values outside the field's width, so these casts do not
      // change the value.
      out.SetVoltage(i, static_cast<std::uint16_t>(input));
      out.SetValue(i, static_cast<std::int16_t>(output));
    }
    // Record takes the new values before the write, so it holds them even if the send fails.
    Record = out;
    // A failed write shows "Error Sending Configuration" as a warning. accept() follows either
    // way, so the dialog closes after a failed send too.
    ReportWrite(WriteRecord(Record, &device::TKor5::WriteEngineTempConfig));
    accept();
  }

  using TFormBaseConfig::ComboBoxTableSize;
  using TFormBaseConfig::StringGrid;
  using TFormBaseConfig::TableInput;
  using TFormBaseConfig::TableOutput;
  using TFormBaseConfig::TableSize;

  // The engine temperature record as last read, and after OK as last sent.
  device::TEngineTempConfig Record;
};

// Every byte set, the table size and ten distinct pairs.
device::TEngineTempConfig SampleRecord(std::uint8_t size) {
  device::TEngineTempConfig record;
  // Gives every byte a distinct pattern (0x90 plus its index) so a byte that the dialog changes by
  // mistake shows up in the byte comparison.
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<std::uint8_t>(0x90 + i);
  record.SetStoredSize(50);
  record.SetTableSize(size);
  for (int i = 0; i < 10; ++i) {
    // Voltages step down by 7: pair 0 is 65535 ("65.535") and pair 9 is 65472 ("65.472").
    record.SetVoltage(i, static_cast<std::uint16_t>(65535 - 7 * i));
    // Values step by 131. Pair 3 is -7 ("-0.7"), pair 1 is -269 and pair 9 is 779 ("77.9").
    record.SetValue(i, static_cast<std::int16_t>(-400 + 131 * i));
  }
  return record;
}

class BaseConfigFormTest : public dialog_test::DialogTest {};

TEST_F(BaseConfigFormTest, TheTwoRowTableShowsTheSizeAndKeepsEveryPair) {
  sim::SimModule& primary = AddPrimary();
  WriteRecord(primary, "Engine Temp", SampleRecord(4));
  app::TFormMain& main = ShowMainConnected();
  TFormSample form(&main, main.Network(), main.ChanManager());
  ASSERT_TRUE(form.RecordRead());
  controls::TStringGrid* grid = form.StringGrid();
  // The box offers sizes 2 to 10, which makes nine entries.
  EXPECT_EQ(form.ComboBoxTableSize()->currentText(), "4");
  EXPECT_EQ(form.ComboBoxTableSize()->count(), 9);
  EXPECT_EQ(grid->RowCount(), 2);
  // Size 4 gives five columns: the heading column and four pairs.
  EXPECT_EQ(grid->ColCount(), 5);
  EXPECT_EQ(grid->Cells(0, 0), "Input");
  EXPECT_EQ(grid->Cells(1, 0), "65.535");
  EXPECT_EQ(grid->Cells(4, 1), "-0.7");
  EXPECT_EQ(form.TableInput(9), "65.472");  // hidden, kept
  EXPECT_EQ(form.TableOutput(9), "77.9");

  // The user edits a shown pair, shrinks the table and widens it again.
  grid->SetCells(2, 1, "-1.25");
  // Size 2 shows three columns. Index 8 is size 10, which gives eleven columns, and the edited
  // cell and the hidden pair 9 come back as they were.
  form.ComboBoxTableSize()->setCurrentText("2");
  EXPECT_EQ(grid->ColCount(), 3);
  form.ComboBoxTableSize()->setCurrentIndex(8);
  EXPECT_EQ(grid->ColCount(), 11);
  EXPECT_EQ(grid->Cells(2, 1), "-1.25");
  EXPECT_EQ(grid->Cells(10, 0), "65.472");
  EXPECT_EQ(grid->Cells(10, 1), "77.9");
  // The size sent is 3, while the OK handler still converts all ten pairs.
  form.ComboBoxTableSize()->setCurrentText("3");

  // All ten pairs go back whatever the size; the cut typed digit is the
  // only change, toward zero.
  form.show();
  form.ButtonOK()->click();
  EXPECT_TRUE(Messages().isEmpty());
  // Typed "-1.25" at one decimal is -12.5, which is cut toward zero to -12. Every other byte,
  // apart from the size of 3, matches the record that was read.
  device::TEngineTempConfig expected = SampleRecord(3);
  expected.SetValue(1, -12);
  EXPECT_EQ(ReadRecord<device::TEngineTempConfig>(primary, "Engine Temp").bytes, expected.bytes);
}

// The stored size 11 is outside the offered 2 to 10, so the table falls back to all ten pairs.
TEST_F(BaseConfigFormTest, ASizeOutsideTwoToTenLeavesTheTableAsTheDialogChooses) {
  sim::SimModule& primary = AddPrimary();
  WriteRecord(primary, "Engine Temp", SampleRecord(11));
  app::TFormMain& main = ShowMainConnected();
  TFormSample form(&main, main.Network(), main.ChanManager());
  EXPECT_EQ(form.StringGrid()->ColCount(), 11);
  // A text that is no size changes nothing.
  form.ComboBoxTableSize()->setEditable(true);
  // Neither "12" nor "x" is a size the box offers, so TableSize stays at 10 and the grid keeps
  // eleven columns.
  form.ComboBoxTableSize()->setEditText("12");
  form.ComboBoxTableSize()->setEditText("x");
  EXPECT_EQ(form.TableSize(), 10);
  EXPECT_EQ(form.StringGrid()->ColCount(), 11);
}

TEST_F(BaseConfigFormTest, AGridCellThatIsNoNumberIsRefusedWithItsLabel) {
  sim::SimModule& primary = AddPrimary();
  WriteRecord(primary, "Engine Temp", SampleRecord(10));
  app::TFormMain& main = ShowMainConnected();
  TFormSample form(&main, main.Network(), main.ChanManager());
  form.show();
  // The log position at this point, so that only the requests made by the OK presses are checked.
  const std::size_t log_at_ok = primary.Log().size();
  const struct {
    int col, row;
    const char* text;
    const char* refusal;
  } cases[] = {
      {3, 0, "abc", "Input 3 is not a number."},
      {3, 0, "65.536", "Input 3 must be between 0.000 and 65.535."},
      {7, 1, "-3276.9", "Output 7 must be between -3276.8 and 3276.7."},
  };
  for (const auto& c : cases) {
    const QString before = form.StringGrid()->Cells(c.col, c.row);
    form.StringGrid()->SetCells(c.col, c.row, c.text);
    // Queues the OK answer for the refusal message box this click brings up.
    dialogs_.ExpectMessage(platform::mrOk);
    form.ButtonOK()->click();
    ASSERT_NE(LastMessage(), nullptr);
    EXPECT_EQ(LastMessage()->text, c.refusal);
    // A refused cell keeps the dialog open.
    EXPECT_TRUE(form.isVisible());
    // Restores the cell so the next case has exactly one bad cell.
    form.StringGrid()->SetCells(c.col, c.row, before);
  }
  // Lets any queued events run before the log is checked.
  QTest::qWait(50);
  const auto log = primary.Log();
  EXPECT_TRUE(dialog_test::Changes({log.begin() + static_cast<std::ptrdiff_t>(log_at_ok), log.end()}).empty());
  EXPECT_EQ(ReadRecord<device::TEngineTempConfig>(primary, "Engine Temp").bytes, SampleRecord(10).bytes);
}

TEST_F(BaseConfigFormTest, AFailedReadShowsNothingAndLeavesOKDisabled) {
  sim::SimModule& primary = AddPrimary();
  app::TFormMain& main = ShowMainConnected();
  // The fault is added before the dialog is built and cleared right after, so only the dialog's
  // own read meets it.
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeReadMemory, -1, 1));
  TFormSample form(&main, main.Network(), main.ChanManager());
  primary.ClearFaults();
  EXPECT_FALSE(form.RecordRead());
  EXPECT_FALSE(form.ButtonOK()->isEnabled());
  EXPECT_EQ(form.StringGrid()->Cells(1, 0), "");
  // No size is chosen, because the table is never filled.
  EXPECT_EQ(form.ComboBoxTableSize()->currentIndex(), -1);
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(BaseConfigFormTest, AFailedWriteShowsTheDialogsErrorTextAndCloses) {
  sim::SimModule& primary = AddPrimary();
  WriteRecord(primary, "Engine Temp", SampleRecord(5));
  app::TFormMain& main = ShowMainConnected();
  TFormSample form(&main, main.Network(), main.ChanManager());
  form.show();
  // Fails the dialog's write once the dialog has read its record and been shown.
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
  dialogs_.ExpectMessage(platform::mrOk);
  form.ButtonOK()->click();
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_EQ(LastMessage()->text, "Error Sending Configuration");
  EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
  // The dialog closes after a failed send as well.
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace dialogs
