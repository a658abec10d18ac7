// The table grid manager: titles, cell and axis texts, editing back into
// the table, column widths, and the selection kept across a new map.

#include "app/kor_string_grid_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <vector>

#include "app/services/translate.h"
#include "map_view_fixture.h"

namespace app {
namespace {

using app_test::AddTable;

// The members and helpers used unqualified below, such as tree_, grid_, panel_, label_, dialogs_,
// host_, Grid(), Type, TypeInto and Click, come from MapViewTest.
class GridManagerTest : public app_test::MapViewTest {
 protected:
  // Selects the table as a click in the tree does.
  void Select(map::TKorTableData* table) {
    // The tree selection changes first, and then any open cell edit is committed.
    tree_->SelectTable(table);
    grid_->CommitEdit();
  }
  // Row 0 and column 0 hold the axis headers, so table value (x, y) appears at Cell(x + 1, y + 1).
  // For example, afr's value (0, 0) of 13.0 shows as Cell(1, 1) "13".
  QString Cell(int col, int row) const { return Grid()->Cells(col, row); }
  // Copies the raw cell bytes so a test can show that a table was not written.
  static std::vector<std::uint8_t> Bytes(const map::TKorTableData& table) {
    return {table.GetCells().begin(), table.GetCells().end()};
  }
};

// A primary-map table gets "Map N - title". A table from the secondary map is prefixed "SFM - ",
// and one from the ignition map "IM - ".
TEST(GridManagerTextTest, TitlesNameThePositionAndTheModule) {
  map::TKorMap map;
  map::TKorTableData* primary = AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  map::TKorTableData* secondary = AddTable(*map.GetSecondaryMap(), 2, map::kTableFuel);
  map::TKorTableData* ignition = AddTable(*map.GetIgnitionMap(), 1, map::kTableIgnition);
  EXPECT_EQ(TKorStringGridManager::GetTableTitle(*primary),
            "Map 1 - " + QString::fromStdString(primary->GetTitle()));
  EXPECT_EQ(TKorStringGridManager::GetTableTitle(*secondary),
            "SFM - Map 2 - " + QString::fromStdString(secondary->GetTitle()));
  EXPECT_EQ(TKorStringGridManager::GetTableTitle(*ignition),
            "IM - Map 1 - " + QString::fromStdString(ignition->GetTitle()));
}

TEST(GridManagerTextTest, CellAndAxisTextsRoundHalvesAwayFromZero) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {13.0, 1, "13"},     {13.2, 1, "13.2"}, {0.45, 3, "0.450"}, {1.0, 3, "1"},  {-0.455, 3, "-0.455"},
      {-12.0, 0, "-12"},   {2.5, 0, "3"},     {-2.5, 0, "-3"},    {7.0, 0, "7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TKorStringGridManager::CellText(c.value, c.decimals), c.text) << c.value;
  }
  // The format is "0." followed by one zero per decimal.
  EXPECT_EQ(TKorStringGridManager::MakeFormat(0), "0.");
  EXPECT_EQ(TKorStringGridManager::MakeFormat(2), "0.00");
  map::TKorAxis pressure;
  pressure.SetKind(map::kAxisPressure);
  map::TKorAxis rpm;
  rpm.SetKind(map::kAxisRPM);
  // A pressure axis shows two decimals, while an RPM axis and a null axis show none.
  EXPECT_EQ(TKorStringGridManager::GetAxisDecimals(&pressure), 2);
  EXPECT_EQ(TKorStringGridManager::GetAxisDecimals(&rpm), 0);
  EXPECT_EQ(TKorStringGridManager::GetAxisDecimals(nullptr), 0);
  // Titles come from a numeric axis code, and a code with no title gives "Unknown".
  EXPECT_EQ(TKorStringGridManager::GetAxisTitle(197), "% Throttle");
  EXPECT_EQ(TKorStringGridManager::GetAxisTitle(119), "Pressure");
  EXPECT_EQ(TKorStringGridManager::GetAxisTitle(5), "Unknown");
}

TEST_F(GridManagerTest, ShowsTitleAxesCellsAndTheEditState) {
  constexpr std::uint16_t kGerman = 1031;
  TTranslate translate(std::make_shared<TMapStringTable>(
      std::map<int, QString>{{0, "RPM"}, {1, "Last"}, {7500, "U/min"}, {7501, "Letzte"}}));
  // With this language set, the Y axis title is expected to come through the string table as
  // "U/min" rather than "RPM".
  translate.SetLanguageId(kGerman);
  // The program-wide translator is reset to null at the end of the test so later tests are not
  // affected.
  SetProgramTranslator(&translate);

  map::TKorMap map;
  map::TKorDeviceMap* primary = map.GetPrimaryMap();
  // Three X values and two Y values give 4 columns and 3 rows once the header row and column are
  // added. The X axis is a pressure axis, hence two decimals in row 0.
  map::TKorTableData* afr = AddTable(*primary, 1, map::kTableTargetAFR, 3, 2, map::kAxisPressure);
  afr->SetValue(0, 0, 13.0);
  afr->SetValue(1, 0, 13.2);
  afr->GetXAxis()->SetValue(1, 1.5);
  map::TKorTableData* o2 = AddTable(*primary, 1, map::kTableO2Offset, 4, 5);
  o2->SetValue(0, 0, 0.45);
  o2->SetValue(1, 0, 1.0);
  tree_->SetMap(&map);

  Select(afr);
  EXPECT_EQ(label_->text(), TKorStringGridManager::GetTableTitle(*afr));
  EXPECT_EQ(panel_->GetYAxisTitle(), "U/min");
  EXPECT_EQ(panel_->GetXAxisTitle(), "Pressure");
  EXPECT_EQ(Grid()->ColCount(), 4);
  EXPECT_EQ(Grid()->RowCount(), 3);
  EXPECT_EQ(Grid()->Rows(0), (QStringList{"", "0.00", "1.50", "5.00"}));
  EXPECT_EQ(Grid()->Cols(0), (QStringList{"", "1000", "1500"}));
  EXPECT_EQ(Cell(1, 1), "13");
  EXPECT_EQ(Cell(2, 1), "13.2");
  // A cell never set shows "0".
  EXPECT_EQ(Cell(3, 2), "0");
  // The AFR table can be edited. The O2 offset table below turns editing off, and selecting AFR
  // again turns it back on.
  EXPECT_TRUE(panel_->GetEditEnable());
  EXPECT_EQ(grid_->ShownTable(), afr);

  Select(o2);
  // The default X values 0, 2.5, 5 and 7.5 on an axis with no decimals round half away from zero.
  EXPECT_EQ(Grid()->Rows(0), (QStringList{"", "0", "3", "5", "8"}));  // 2.5 and 7.5 round up
  EXPECT_EQ(Cell(1, 1), "0.450");
  EXPECT_EQ(Cell(2, 1), "1");
  EXPECT_FALSE(panel_->GetEditEnable());
  Select(afr);
  EXPECT_TRUE(panel_->GetEditEnable());

  // Clear leaves an empty 2x2 grid, a blank title and axis titles, and editing off.
  grid_->Clear();
  EXPECT_EQ(label_->text(), "");
  EXPECT_EQ(panel_->GetXAxisTitle(), "");
  EXPECT_EQ(Grid()->ColCount(), 2);
  EXPECT_EQ(Grid()->RowCount(), 2);
  EXPECT_FALSE(panel_->GetEditEnable());
  SetProgramTranslator(nullptr);
}

TEST_F(GridManagerTest, TypedTextsReachTheTableExceptPartialEntries) {
  map::TKorMap map;
  map::TKorTableData* fuel = AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  tree_->SetMap(&map);
  Select(fuel);
  // A lone "-" is no number yet, so the table keeps 0 until "5" completes "-5".
  TypeInto(2, 3, "-");
  EXPECT_EQ(fuel->GetValue(1, 2), 0);
  Type("5");
  EXPECT_EQ(Cell(2, 3), "-5");
  EXPECT_EQ(fuel->GetValue(1, 2), -5);

  // A text that is no number: one error, the cells before it are stored.
  Grid()->setFocus();
  // F2 opens the editor on cell (2, 1). The neighbours are changed first, so setting "abc" stores
  // cells in order: (1, 1) is stored as 4, the store stops at the error, and (3, 1) is never
  // stored.
  Grid()->SetSelection({2, 1, 2, 1});
  QTest::keyClick(Grid(), Qt::Key_F2);
  Grid()->SetCells(1, 1, "4");
  Grid()->SetCells(3, 1, "9");
  ASSERT_NE(Grid()->InplaceEditor(), nullptr);
  // The scripted dialog service answers the next message with OK and records it.
  dialogs_.ExpectMessage(platform::mrOk);
  Grid()->InplaceEditor()->setText("abc");
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].text, "'abc' is not a valid floating point value");
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(fuel->GetValue(0, 0), 4);
  EXPECT_EQ(fuel->GetValue(2, 0), 0);
  // The commit swallows the same failure.
  grid_->CommitEdit();
  EXPECT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(Cell(2, 1), "abc");
}

// The box takes the focus from the cell editor, which closes it and stores
// the same text once more: still one box.
TEST_F(GridManagerTest, AMistypedEntryShowsOneRealBox) {
  map::TKorMap map;
  map::TKorTableData* fuel = AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  tree_->SetMap(&map);
  Select(fuel);
  // The program's own boxes, each closed with OK once it is the active window.
  platform::DialogService* scripted = platform::SetDialogService(nullptr);
  QStringList shown;
  QTimer closer;
  QElapsedTimer waiting;
  waiting.start();
  // Every 10 ms the timer looks for a visible modal message box. It waits up to kEventWaitMs for
  // the box to become active, and records a note if it never does, then records the text and
  // clicks OK. The restart gives any later box a fresh wait, and the joined list must equal
  // exactly one message.
  QObject::connect(&closer, &QTimer::timeout, [&shown, &waiting] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    if (QApplication::activeWindow() != box) {
      if (waiting.elapsed() < test_wait::kEventWaitMs) return;
      shown << QStringLiteral("(a box never became active)");
    }
    shown << box->text();
    box->button(QMessageBox::Ok)->click();
    waiting.restart();
  });
  closer.start(10);
  TypeInto(2, 3, "4a");
  closer.stop();
  platform::SetDialogService(scripted);
  EXPECT_EQ(shown.join(QStringLiteral(" | ")).toStdString(), "'4a' is not a valid floating point value");
  EXPECT_EQ(Cell(2, 3), "4a");  // left for the tuner to mend
  // Typing went through "4" before the "a", and that value was stored.
  EXPECT_EQ(fuel->GetValue(1, 2), 4);
  // Once the box has gone and the window is active again (as the window
  // manager makes it), the keys go to the grid.
  host_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get(), test_wait::kEventWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([this] { return Grid()->hasFocus(); }, test_wait::kEventWaitMs))
      << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->metaObject()->className() : "none");
  Type("5");
  // Return closes the editor and stores 5 over the bad text.
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
  EXPECT_EQ(Cell(2, 3), "5");
  EXPECT_EQ(fuel->GetValue(1, 2), 5);
}

TEST_F(GridManagerTest, AfterACommitTheGridShowsWhatTheTableHolds) {
  map::TKorMap map;
  map::TKorTableData* fuel = AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  tree_->SetMap(&map);
  Select(fuel);
  // 300 is above the fuel range, so the table holds 250 while the open editor still shows the
  // typed text.
  TypeInto(1, 1, "300");
  EXPECT_EQ(Cell(1, 1), "300");  // as typed while the editor is open
  EXPECT_EQ(fuel->GetValue(0, 0), 250);
  grid_->CommitEdit();
  EXPECT_FALSE(Grid()->EditorMode());
  EXPECT_EQ(Cell(1, 1), "250");
}

// How the tuner leaves the in-place editor.
enum class Leave { kEnter, kArrowDown, kClickOnAnotherCell };

TEST_F(GridManagerTest, OnceTheEditorClosesTheGridShowsWhatTheTableHolds) {
  const struct {
    std::uint8_t letter;
    const char* typed;
    const char* held;
  } values[] = {
      {map::kTableFuel, "99", "98"},   // every second value above 60
      {map::kTableFuel, "61", "60"},
      {map::kTableFuel, "300", "250"}, // the end of the range
      {map::kTableFuel, "59", "59"},   // every value up to 60
      {map::kTableIgnition, "99", "99"},
      {map::kTableTargetAFR, "14.7", "14.7"},
  };
  for (const Leave leave : {Leave::kEnter, Leave::kArrowDown, Leave::kClickOnAnotherCell}) {
    for (const auto& v : values) {
      SCOPED_TRACE(testing::Message() << "leave " << static_cast<int>(leave) << ", letter " << v.letter << ", typed "
                                      << v.typed);
      map::TKorMap map;
      map::TKorTableData* table = AddTable(*map.GetPrimaryMap(), 1, v.letter);
      tree_->SetMap(&map);
      Select(table);
      // Typed into a block: the typed text is copied into the block's other cell.
      Grid()->setFocus();
      // The block spans column 2 over rows 2 and 3, so typing fills both cells, which map to table
      // values (1, 1) and (1, 2).
      Grid()->SetSelection({2, 2, 2, 3});
      Type(v.typed);
      ASSERT_TRUE(Grid()->EditorMode());
      EXPECT_EQ(Cell(2, 3), v.typed);  // as typed while the editor is open
      EXPECT_EQ(Cell(2, 2), v.typed);
      EXPECT_EQ(Grid()->InplaceEditor()->text(), v.typed);
      switch (leave) {
        case Leave::kEnter: QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return); break;
        case Leave::kArrowDown: QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Down); break;
        case Leave::kClickOnAnotherCell: {
          // Clicks the centre of cell (4, 1), which lies outside the edited block.
          const platform::TRect r = Grid()->CellRect(4, 1);
          const QPoint center((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
          QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {}, center);
          break;
        }
      }
      ASSERT_FALSE(Grid()->EditorMode());
      EXPECT_EQ(Cell(2, 3), v.held);
      EXPECT_EQ(Cell(2, 2), v.held);
      EXPECT_EQ(TKorStringGridManager::CellText(table->GetValue(1, 2), table->GetDecimals()), v.held);
      EXPECT_EQ(TKorStringGridManager::CellText(table->GetValue(1, 1), table->GetDecimals()), v.held);
      // Clear between iterations so the next map starts with no table shown.
      grid_->Clear();
    }
  }
}

TEST_F(GridManagerTest, PageUpAndPageDownMoveEverySelectedCellToTheNextValueTheTableHolds) {
  const struct {
    std::uint8_t letter;
    double from;
    Qt::Key key;
    int presses;
    const char* shown;
  } cases[] = {
      // fuel above 60: steps of 2
      {map::kTableFuel, 98, Qt::Key_PageUp, 1, "100"},
      {map::kTableFuel, 98, Qt::Key_PageUp, 2, "102"},
      {map::kTableFuel, 98, Qt::Key_PageDown, 1, "96"},
      // across 60
      {map::kTableFuel, 59, Qt::Key_PageUp, 2, "62"},
      {map::kTableFuel, 62, Qt::Key_PageDown, 2, "59"},
      // below 60, and the ends of the range
      {map::kTableFuel, 10, Qt::Key_PageUp, 1, "11"},
      {map::kTableFuel, 248, Qt::Key_PageUp, 2, "250"},
      {map::kTableFuel, -100, Qt::Key_PageDown, 1, "-100"},
      // every whole value can be held: steps of one
      {map::kTableIgnition, 10, Qt::Key_PageUp, 1, "11"},
      {map::kTableIgnition, -3, Qt::Key_PageDown, 2, "-5"},
      {map::kTableIgnition, 127, Qt::Key_PageUp, 1, "127"},
      {map::kTableTargetAFR, 14.7, Qt::Key_PageUp, 1, "15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "letter " << c.letter << " from " << c.from << ", " << c.presses << " x "
                                    << (c.key == Qt::Key_PageUp ? "PageUp" : "PageDown"));
    map::TKorMap map;
    map::TKorTableData* table = AddTable(*map.GetPrimaryMap(), 1, c.letter);
    // Table values (1, 1) and (2, 1) show at grid cells (2, 2) and (3, 2), which form the
    // selection. Value (3, 3) lies outside it.
    table->SetValue(1, 1, c.from);
    table->SetValue(2, 1, c.from);
    table->SetValue(3, 3, 7);
    tree_->SetMap(&map);
    Select(table);
    Grid()->setFocus();
    Grid()->SetSelection({2, 2, 3, 2});
    for (int i = 0; i < c.presses; ++i) QTest::keyClick(static_cast<QWidget*>(nullptr), c.key);
    EXPECT_EQ(Cell(2, 2), c.shown);
    EXPECT_EQ(Cell(3, 2), c.shown);
    EXPECT_EQ(TKorStringGridManager::CellText(table->GetValue(1, 1), table->GetDecimals()), c.shown);
    EXPECT_EQ(TKorStringGridManager::CellText(table->GetValue(2, 1), table->GetDecimals()), c.shown);
    EXPECT_EQ(Cell(4, 4), "7");  // outside the selection
    EXPECT_EQ(TKorStringGridManager::CellText(table->GetValue(3, 3), table->GetDecimals()), "7");
    grid_->Clear();
  }
}

TEST_F(GridManagerTest, TheEditorsTextNeverLandsInAnotherTable) {
  map::TKorMap map;
  map::TKorTableData* a = AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  map::TKorTableData* b = AddTable(*map.GetPrimaryMap(), 1, map::kTableIgnition);
  for (int x = 0; x < 4; ++x) b->SetValue(x, 0, 10 + x);
  const auto b_before = Bytes(*b);
  tree_->SetMap(&map);
  Select(a);
  TypeInto(1, 1, "7");
  ASSERT_TRUE(Grid()->EditorMode());
  // The open edit is committed into a before b is shown, so b's bytes stay as they were and the
  // grid shows b's first value, 10.
  Select(b);
  EXPECT_EQ(Bytes(*b), b_before);
  EXPECT_EQ(a->GetValue(0, 0), 7);
  EXPECT_EQ(Cell(1, 1), "10");

  // The same through a click on the tree.
  Select(a);
  TypeInto(2, 1, "8");
  // A real click on b's tree item must also commit into a first.
  Click(tree_->FindTableItem(b));
  EXPECT_EQ(tree_->SelectedTable(), b);
  EXPECT_EQ(Bytes(*b), b_before);
  EXPECT_EQ(a->GetValue(1, 0), 8);
}

TEST_F(GridManagerTest, ReadOnlyTablesAreNeverWritten) {
  map::TKorMap map;
  map::TKorTableData* o2 = AddTable(*map.GetPrimaryMap(), 1, map::kTableO2Offset);
  o2->SetValue(0, 0, -0.455);
  o2->SetValue(1, 1, -0.1);
  const auto before = Bytes(*o2);
  tree_->SetMap(&map);
  Select(o2);
  Grid()->SetCells(3, 3, "0.5");
  // The O2 offset table is read-only: StoreCells reports failure and StoreAndRefresh leaves its
  // bytes as they were.
  EXPECT_FALSE(grid_->StoreCells());
  grid_->StoreAndRefresh();
  EXPECT_EQ(Bytes(*o2), before);
}

TEST_F(GridManagerTest, ColumnWidthsFollowTheGridAndItsFont) {
  map::TKorMap map;
  map::TKorTableData* wide = AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel, 20, 5);
  tree_->SetMap(&map);
  // Before any table is shown, the columns have no width.
  EXPECT_EQ(Grid()->ColWidths(0), 0);
  EXPECT_EQ(Grid()->ColWidths(1), 0);
  ApplyTableRowHeight(*panel_, 1);
  Select(wide);
  Grid()->resize(600, Grid()->height());
  grid_->UpdateColumnWidths();
  EXPECT_EQ(Grid()->ColCount(), 21);
  EXPECT_EQ(Grid()->ColWidths(0), 54);
  EXPECT_EQ(Grid()->ColWidths(1), 36);
  EXPECT_EQ(Grid()->ColWidths(20), 36);
  // A wide grid gives wider columns: (2000 - 25 - 54) div 20.
  Grid()->resize(2000, Grid()->height());
  grid_->UpdateColumnWidths();
  EXPECT_EQ(Grid()->ColWidths(1), 96);
  // ClearGrid sets the column widths back to zero.
  grid_->ClearGrid();
  EXPECT_EQ(Grid()->ColWidths(0), 0);
  EXPECT_EQ(Grid()->ColWidths(1), 0);
}

TEST_F(GridManagerTest, TheSameTableAndCellsAreSelectedInTheNextMap) {
  map::TKorMap first;
  map::TKorTableData* fuel = AddTable(*first.GetPrimaryMap(), 1, map::kTableFuel, 6, 6);
  AddTable(*first.GetPrimaryMap(), 1, map::kTableIgnition, 6, 6);
  tree_->SetMap(&first);
  Select(fuel);
  Grid()->SetSelection({2, 3, 4, 5});
  int shown = 0;
  // Counts how many times a table is shown, which must be once when the next map restores the
  // selection.
  grid_->OnTableShown = [&](TKorStringGridManager*, map::TKorTableData*) { ++shown; };

  // The same identity in a new map.
  map::TKorMap second;
  AddTable(*second.GetPrimaryMap(), 1, map::kTableIgnition, 6, 6);
  // In this map the fuel table comes after the ignition table, so it is found by its identity and
  // not by its position.
  map::TKorTableData* again = AddTable(*second.GetPrimaryMap(), 1, map::kTableFuel, 6, 6);
  again->SetValue(0, 0, 42);
  grid_->Clear();
  // Clear also deselects the tree, so the table selected later comes only from the map.
  EXPECT_EQ(tree_->SelectedTable(), nullptr);
  tree_->SetMap(&second);
  EXPECT_EQ(tree_->SelectedTable(), again);
  EXPECT_EQ(grid_->ShownTable(), again);
  EXPECT_EQ(Cell(1, 1), "42");
  EXPECT_EQ(Grid()->Selection(), (controls::TGridRect{2, 3, 4, 5}));
  EXPECT_EQ(shown, 1);

  // A smaller table of the same identity: the selection is cut to it.
  map::TKorMap smaller;
  map::TKorTableData* small = AddTable(*smaller.GetPrimaryMap(), 1, map::kTableFuel, 3, 3);
  grid_->Clear();
  tree_->SetMap(&smaller);
  EXPECT_EQ(grid_->ShownTable(), small);
  // The 3x3 table has grid indices 0 to 3, so the selection {2, 3, 4, 5} is cut to {2, 3, 3, 3}.
  EXPECT_EQ(Grid()->Selection(), (controls::TGridRect{2, 3, 3, 3}));

  // Without the identity nothing is selected; a later map has it again.
  map::TKorMap other;
  AddTable(*other.GetPrimaryMap(), 1, map::kTableIgnition);
  grid_->Clear();
  tree_->SetMap(&other);
  EXPECT_EQ(tree_->SelectedTable(), nullptr);
  EXPECT_EQ(grid_->ShownTable(), nullptr);
  EXPECT_EQ(Grid()->ColCount(), 2);
  grid_->Clear();
  // The identity is still remembered after a map without it, so the fuel table is selected again.
  tree_->SetMap(&second);
  EXPECT_EQ(tree_->SelectedTable(), again);
  EXPECT_EQ(grid_->ShownTable(), again);
  grid_->Clear();
}

}  // namespace
}  // namespace app
