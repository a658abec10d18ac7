// The table grid's select all, copy, paste, "Add In" and trim actions and
// its popup menu, through the main window against a simulated primary.

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <string_view>
#include <vector>

#include "app/services/sw_settings.h"
#include "map/map_at_manager.h"
#include "map/map_builder.h"
#include "menu_items.h"
#include "table_window_fixture.h"

namespace app_test {
namespace {

constexpr int kWriteMemory = 0x0004;

class TableActionsTest : public TableWindowTest {
 protected:
  // A primary with one fuel and one ignition output.
  app::TFormMain& StartWithTables() {
    // The primary's image lists four output channel types, of which the first two are given as 1
    // and 2 and the other two as 0; the table lookups below expect a fuel and an ignition table to
    // result from this.
    sim::SimModuleConfig config = Primary();
    config.image.channel_types = {1, 2, 0, 0};
    world_.AddModule(config);
    app::TFormMain& form = Start();
    // Target AFR and trim tables are listed without the auto-tune feature.
    form.Settings()->SetShowAutoTune(true);
    form.ApplySettings();
    return form;
  }
  // Finds the first table of the given type letter in the displayed map, selects it so the grid
  // shows it, and moves focus to the grid so later key clicks reach it. A missing table is
  // reported as a test failure but still returned as null, so callers must check before using it.
  map::TKorTableData* Show(std::uint8_t letter) {
    map::TKorTableData* table = FirstTable(*form_->DisplayedMap(), letter);
    EXPECT_NE(table, nullptr);
    if (table != nullptr) ClickTable(table);
    FocusGrid();
    return table;
  }
  static void SetClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }
  static QString Clipboard() { return QGuiApplication::clipboard()->text(); }
  // Key clicks go to the grid widget itself, with Ctrl by default, so the window's shortcuts see
  // them only through the grid that has focus.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(Grid(), static_cast<Qt::Key>(key), modifiers);
  }
  // Selections are in grid coordinates, where column 0 and row 0 are headers; grid cell (c, r) is
  // table value (c - 1, r - 1).
  void Select(int left, int top, int right, int bottom) { Grid()->SetSelection({left, top, right, bottom}); }
  // The cell texts of the grid's body, column by column.
  std::vector<QString> Texts() const {
    // Texts() starts at 1 in both directions so that the header row and column are left out of
    // comparisons.
    std::vector<QString> texts;
    for (int c = 1; c < Grid()->ColCount(); ++c) {
      for (int r = 1; r < Grid()->RowCount(); ++r) texts.push_back(Grid()->Cells(c, r));
    }
    return texts;
  }
  // Memory writes the module took, by whether they fall inside the table.
  std::pair<int, int> TableWrites(const map::TKorTableData& table) {
    int inside = 0;
    int outside = 0;
    for (const auto& r : Module().Log()) {
      if (r.code != kWriteMemory) continue;
      // The range is half-open: a write at Address + GetCellBytes() is already past the table. A
      // write to kWriteMemory that starts inside the table counts as inside, whatever its length.
      const bool in = r.address >= table.Address && r.address < table.Address + table.GetCellBytes();
      (in ? inside : outside) += 1;
    }
    return {inside, outside};
  }
  QMenu* Popup() const { return form_->findChild<QMenu*>(QStringLiteral("PopupMenuTable")); }
  // Types into the current cell, leaving the editor open.
  void Type(std::string_view text) {
    // With a null widget, QTest sends each key to the widget that has focus. This is how the first
    // printable key opens the grid's cell editor and the rest go into it.
    for (const char c : text) QTest::keyClick(static_cast<QWidget*>(nullptr), c);
  }
  // A right click on the cell opens the grid's popup; the item is chosen
  // from it.
  void ChooseFromGridPopup(int col, int row, const char* item) {
    // The click point is the centre of the cell's rectangle, so the popup is asked for over that
    // cell.
    const platform::TRect r = Grid()->CellRect(col, row);
    // The choice is queued before the context menu request, so it runs from event processing once
    // the popup is open. Closing the popup afterwards lets the request return to the test.
    QTimer::singleShot(0, form_.get(), [this, item] {
      Item(item)->trigger();
      Popup()->close();
    });
    emit Grid()->customContextMenuRequested(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
  }
  QAction* Item(const char* name) const { return form_->findChild<app::TMenuItem*>(QString::fromLatin1(name)); }
  // Paste Special is a submenu, so it has no menu item of its own to check; its state is read from
  // the submenu's menu action.
  bool PasteSpecialEnabled() const {
    return form_->findChild<QMenu*>(QStringLiteral("MenuTablePasteSpecial"))->menuAction()->isEnabled();
  }
  // The displayed map with integrator and trim tables on RPM x % throttle,
  // sent to the module; the trim table shown with trims in it.
  map::TKorTableData* ShowTrims() {
    // The tables are built on a copy and sent as a whole map. The window then shows its displayed
    // map again so the tree lists the new integrator and trim tables.
    auto copy = map::TKorMap::CreateCopy(*form_->DisplayedMap());
    EXPECT_EQ(map::TKorMapBuilder().AddAutoTuneTables(*copy->GetPrimaryMap(), map::kLayoutBasic, map::kAxisTPS, 1,
                                                      map::kLayoutBasic),
              0);
    EXPECT_EQ(form_->SendMapToDevice(*copy), 0);
    form_->ShowMap(form_->DisplayedMap());
    map::TKorTableData* trim = FirstTable(*form_->DisplayedMap(), map::kTableTrim);
    EXPECT_NE(trim, nullptr);
    if (trim == nullptr) return nullptr;
    // Each trim is set to 5 + x - y, so (0, 0) and (1, 1) hold 5 and (2, 0) holds 7. The trim
    // tests below rely on these values.
    for (int x = 0; x < trim->GetXCount(); ++x) {
      for (int y = 0; y < trim->GetYCount(); ++y) trim->SetValue(x, y, 5 + x - y);
    }
    ClickTable(trim);
    FocusGrid();
    return trim;
  }
};

TEST_F(TableActionsTest, SelectAllAndCopyTakeTheGridsTexts) {
  StartWithTables();
  Show(map::kTableFuel);
  // Ctrl+A selects the whole body of the grid, from (1, 1) to the last column and row, leaving the
  // headers out.
  Key(Qt::Key_A);
  EXPECT_EQ(Grid()->Selection(), (controls::TGridRect{1, 1, Grid()->ColCount() - 1, Grid()->RowCount() - 1}));

  // Two columns, three rows: tab-separated, no line break at the end.
  Select(2, 2, 3, 4);
  Key(Qt::Key_C);
  // The expected text is built from whatever the grid shows, so this check holds whatever values
  // the fuel table starts with.
  const auto cell = [&](int c, int r) { return Grid()->Cells(c, r); };
  EXPECT_EQ(Clipboard(), cell(2, 2) + "\t" + cell(3, 2) + "\r\n" + cell(2, 3) + "\t" + cell(3, 3) + "\r\n" +
                             cell(2, 4) + "\t" + cell(3, 4));

  // In the grid's editor the keys are the editor's own.
  Select(5, 5, 5, 5);
  // F2 opens the in-place editor on the selected cell. From here on, Ctrl+C goes to the editor's
  // own selection and not to the grid's copy action.
  QTest::keyClick(Grid(), Qt::Key_F2);
  ASSERT_NE(Grid()->InplaceEditor(), nullptr);
  Grid()->InplaceEditor()->setText(QStringLiteral("77"));
  Grid()->InplaceEditor()->selectAll();
  QTest::keyClick(Grid()->InplaceEditor(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Clipboard(), "77");
  QTest::keyClick(Grid()->InplaceEditor(), Qt::Key_Escape);

  // Without the focus on the grid, copy does nothing.
  form_->findChild<QTreeWidget*>(QStringLiteral("TreeView"))->setFocus();
  SetClipboard(QStringLiteral("kept"));
  ASSERT_TRUE(Execute("ActionTableCopy"));
  EXPECT_EQ(Clipboard(), "kept");
}

TEST_F(TableActionsTest, APasteFillsTheCellsItReaches) {
  StartWithTables();
  map::TKorTableData* fuel = Show(map::kTableFuel);
  // last is the right-most body column; the first case starts two columns before it, so only three
  // columns remain.
  const int last = Grid()->ColCount() - 1;
  struct Case {
    controls::TGridRect selection;
    QString text;
    std::vector<std::tuple<int, int, QString>> filled;  // col, row, text
  };
  const std::vector<Case> cases = {
      // One line of four fields two columns before the last: three cells.
      {{last - 2, 2, last - 2, 2}, "1\t2\t3\t4", {{last - 2, 2, "1"}, {last - 1, 2, "2"}, {last, 2, "3"}}},
      // A 3 x 3 block into a 2 x 2 selection.
      {{2, 3, 3, 4}, "4\t5\t6\r\n7\t8\t9\r\n1\t2\t3", {{2, 3, "4"}, {3, 3, "5"}, {2, 4, "7"}, {3, 4, "8"}}},
      // An empty line and two tabs in a row count once.
      {{1, 6, 1, 6}, "11\r\n\r\n12\t\t13\r\n", {{1, 6, "11"}, {1, 7, "12"}, {2, 7, "13"}}},
  };
  // Before each case every cell is reset to 50 and the grid is redrawn, so a changed cell can be
  // counted as one that no longer holds 50.
  for (const Case& c : cases) {
    for (int x = 0; x < fuel->GetXCount(); ++x) {
      for (int y = 0; y < fuel->GetYCount(); ++y) fuel->SetValue(x, y, 50);
    }
    form_->GridManager()->ShowSelectedTable();
    Select(c.selection.Left, c.selection.Top, c.selection.Right, c.selection.Bottom);
    SetClipboard(c.text);
    Key(Qt::Key_V);
    int changed = 0;
    for (int x = 0; x < fuel->GetXCount(); ++x) {
      for (int y = 0; y < fuel->GetYCount(); ++y) changed += fuel->GetValue(x, y) != 50 ? 1 : 0;
    }
    // The count shows that nothing outside the expected cells was written: no field wrapped to a
    // further row, and no clipped field landed anywhere.
    EXPECT_EQ(changed, static_cast<int>(c.filled.size())) << c.text.toStdString();
    for (const auto& [col, row, text] : c.filled) {
      // The table index is the grid index minus one, because of the header column and row.
      EXPECT_EQ(fuel->GetValue(col - 1, row - 1), text.toDouble()) << c.text.toStdString() << " " << col << "," << row;
      EXPECT_EQ(Grid()->Cells(col, row), text);
    }
  }

  // A long text is read whole: every cell it reaches is filled.
  QString text;
  for (int y = 0; y < fuel->GetYCount(); ++y) {
    if (y > 0) text += "\r\n";
    for (int x = 0; x < fuel->GetXCount(); ++x) {
      if (x > 0) text += "\t";
      // Each field is an integer followed by "." and 75 zeros; for example x = 3, y = 1 gives
      // 11.000…0. Fields this long push the text past 6000 characters while the value read from
      // each stays an integer.
      text += QString::number((x + y * 8) % 40) + "." + QString(75, QLatin1Char('0'));
    }
  }
  // This guard keeps the long-text case honest if the table's size or the field format changes.
  ASSERT_GT(text.size(), 6000);
  Select(1, 1, 1, 1);
  SetClipboard(text);
  Key(Qt::Key_V);
  for (int x = 0; x < fuel->GetXCount(); ++x) {
    for (int y = 0; y < fuel->GetYCount(); ++y) EXPECT_EQ(fuel->GetValue(x, y), (x + y * 8) % 40) << x << "," << y;
  }
}

TEST_F(TableActionsTest, APasteLandsWholeOrNotAtAllAndShowsWhatWasStored) {
  StartWithTables();
  map::TKorTableData* fuel = Show(map::kTableFuel);
  // Both the shown texts and the raw cell bytes are saved, so the check after the failed paste
  // proves the table was left untouched, not just redrawn.
  const std::vector<QString> before = Texts();
  const std::vector<std::uint8_t> cells(fuel->GetCells().begin(), fuel->GetCells().end());
  Select(1, 1, 1, 1);
  SetClipboard(QStringLiteral("1\t2\r\n3\t1x"));
  // The invalid field "1x" is the last of four. The fields before it must not be stored either,
  // and exactly one message box is expected.
  dialogs_.ExpectMessage(platform::mrOk);
  Key(Qt::Key_V);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].text, "'1x' is not a valid floating point value");
  EXPECT_EQ(Texts(), before);
  EXPECT_EQ(std::vector<std::uint8_t>(fuel->GetCells().begin(), fuel->GetCells().end()), cells);

  // A value beyond the cell's range shows as stored.
  SetClipboard(QStringLiteral("300"));
  Key(Qt::Key_V);
  // 300 is above the cell's range; the table stores its maximum instead, and the grid shows that
  // stored value, 250, and not the typed text.
  EXPECT_EQ(fuel->GetValue(0, 0), fuel->GetMaxValue());
  EXPECT_EQ(Grid()->Cells(1, 1), app::TKorStringGridManager::CellText(fuel->GetMaxValue(), 0));
  EXPECT_EQ(Grid()->Cells(1, 1), "250");

  // A table that takes no edits is left alone.
  auto copy = map::TKorMap::CreateCopy(*form_->DisplayedMap());
  // Changing the copy's Target AFR table to the O2 offset letter gives a table that takes no
  // edits. The copy then becomes the displayed map.
  FirstTable(*copy, map::kTableTargetAFR)->SetTypeLetter(map::kTableO2Offset);
  form_->SetDisplayedMap(copy.get());
  form_->ShowMap(form_->DisplayedMap());
  map::TKorTableData* offsets = Show(map::kTableO2Offset);
  const std::vector<QString> offset_texts = Texts();
  const std::vector<std::uint8_t> offset_cells(offsets->GetCells().begin(), offsets->GetCells().end());
  SetClipboard(QStringLiteral("1\t2"));
  Key(Qt::Key_V);
  EXPECT_EQ(Texts(), offset_texts);
  EXPECT_EQ(std::vector<std::uint8_t>(offsets->GetCells().begin(), offsets->GetCells().end()), offset_cells);
}

TEST_F(TableActionsTest, AddInComposesFuelAddsIgnitionAndLeavesOtherTables) {
  StartWithTables();
  struct Case {
    std::uint8_t letter;
    double expected;
  };
  // Fuel is composed as percentages: 20 % and 10 % give 1.2 × 1.1 − 1 = 32 %. Ignition adds
  // plainly: 20 + 10 = 30. For Target AFR, −1 marks that Add In leaves the value as it was.
  for (const Case& c : {Case{map::kTableFuel, 32}, Case{map::kTableIgnition, 30}, Case{map::kTableTargetAFR, -1}}) {
    map::TKorTableData* table = Show(c.letter);
    ASSERT_NE(table, nullptr);
    table->SetValue(0, 0, 20);
    table->SetValue(1, 0, 20);
    table->SetValue(2, 0, 20);
    // held is read back after the set, so it is the value the table actually stores for 20. The
    // middle cell must still hold it after the paste.
    const double held = table->GetValue(1, 0);
    form_->GridManager()->ShowSelectedTable();
    Select(1, 1, 1, 1);
    SetClipboard(QStringLiteral("10\tx\t10"));
    // Ctrl+Alt+V is the Add In shortcut. The clipboard's middle field "x" is skipped for that cell
    // only; the third field still lands.
    Key(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
    const double expected = c.expected < 0 ? held : c.expected;
    EXPECT_NEAR(table->GetValue(0, 0), expected, 1e-9) << c.letter;
    EXPECT_EQ(table->GetValue(1, 0), held) << c.letter;  // "x": that cell only
    EXPECT_NEAR(table->GetValue(2, 0), expected, 1e-9) << c.letter;
    // The cell is shown with the table's own decimals, so the grid displays what was stored and
    // not the raw sum.
    EXPECT_EQ(Grid()->Cells(1, 1), app::TKorStringGridManager::CellText(table->GetValue(0, 0), table->GetDecimals()));
  }
}

TEST_F(TableActionsTest, ThePopupOffersWhatTheTableAndClipboardAllow) {
  StartWithTables();
  Show(map::kTableFuel);
  // With an empty clipboard both Paste and Paste Special are disabled, and the trim entries are
  // hidden for a table that is not a trim table.
  QGuiApplication::clipboard()->clear();
  form_->PopupMenuTablePopup();
  EXPECT_FALSE(Item("MenuTablePaste")->isEnabled());
  EXPECT_FALSE(PasteSpecialEnabled());
  EXPECT_FALSE(Item("MenuPartialClearTrims")->isVisible());
  SetClipboard(QStringLiteral("1"));
  form_->PopupMenuTablePopup();
  EXPECT_TRUE(Item("MenuTablePaste")->isEnabled());
  EXPECT_TRUE(PasteSpecialEnabled());
  // Ignition also offers Paste Special. Target AFR takes a plain paste but has no Paste Special.
  Show(map::kTableIgnition);
  form_->PopupMenuTablePopup();
  EXPECT_TRUE(PasteSpecialEnabled());
  Show(map::kTableTargetAFR);
  form_->PopupMenuTablePopup();
  EXPECT_TRUE(Item("MenuTablePaste")->isEnabled());
  EXPECT_FALSE(PasteSpecialEnabled());
  EXPECT_FALSE(Item("MenuPartialAcceptTrims")->isVisible());

  // Trim entries: shown for a trim table, enabled for non-zero trims inside.
  map::TKorTableData* trim = ShowTrims();
  ASSERT_NE(trim, nullptr);
  // With (0, 0) and (1, 0) set to zero, selection {1,1,2,1} covers only zero trims, so the entries
  // are disabled. {1,1,3,1} also reaches (2, 0) = 7, and {2,2,2,2} is (1, 1) = 5, so both enable
  // the entries.
  trim->SetValue(0, 0, 0);
  trim->SetValue(1, 0, 0);
  form_->GridManager()->ShowSelectedTable();
  for (const auto& [selection, enabled] : std::vector<std::pair<controls::TGridRect, bool>>{
           {{1, 1, 2, 1}, false}, {{1, 1, 3, 1}, true}, {{2, 2, 2, 2}, true}}) {
    Select(selection.Left, selection.Top, selection.Right, selection.Bottom);
    form_->PopupMenuTablePopup();
    EXPECT_TRUE(Item("MenuPartialAcceptTrims")->isVisible());
    EXPECT_TRUE(Item("MenuPartialClearTrims")->isVisible());
    EXPECT_EQ(Item("MenuPartialAcceptTrims")->isEnabled(), enabled) << selection.Right;
    EXPECT_EQ(Item("MenuPartialClearTrims")->isEnabled(), enabled) << selection.Right;
  }
  // Chosen from the popup, an entry acts on the grid.
  Select(1, 1, 2, 1);
  Item("Copy1")->trigger();
  EXPECT_EQ(Clipboard(), "0\t0");
}

TEST_F(TableActionsTest, TheModuleGetsWhatTheGridShowsAfterTypingAndStepping) {
  StartWithTables();
  map::TKorTableData* fuel = Show(map::kTableFuel);
  ASSERT_NE(fuel, nullptr);
  // Cells are laid out row by row, so cell (x, y) is at Address + x + y × XCount; for (1, 1) that
  // is 1 + XCount.
  const std::uint32_t cell = fuel->Address + static_cast<std::uint32_t>(1 + fuel->GetXCount());  // (1, 1)
  const auto sent = [&] {
    EXPECT_TRUE(Execute("ActionSetTable"));
    return Module().ReadMemory(cell, 1).at(0);
  };
  Select(2, 2, 2, 2);
  // Typing 99 and Return commits it. The cell then shows 98, because above 60 the stored byte
  // steps by 2: (99 − 60) / 2 rounds down to 19, which gives 98.
  for (const char c : {'9', '9'}) QTest::keyClick(static_cast<QWidget*>(nullptr), c);
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);
  EXPECT_EQ(Grid()->Cells(2, 2), "98");
  EXPECT_EQ(sent(), 179);  // 98: (98 - 60) / 2 + 60 + 100
  EXPECT_EQ(Grid()->Cells(2, 2), "98");

  FocusGrid();
  // Page Up steps the cell to 100, which is sent as (100 − 60) / 2 + 160 = 180.
  Key(Qt::Key_PageUp, Qt::NoModifier);
  EXPECT_EQ(Grid()->Cells(2, 2), "100");
  EXPECT_EQ(sent(), 180);

  // Shown again from the table: the same value.
  ClickTable(FirstTable(*form_->DisplayedMap(), map::kTableIgnition));
  // Showing another table and coming back redraws the grid from the table, so 100 must be what the
  // table holds.
  ClickTable(fuel);
  EXPECT_EQ(Grid()->Cells(2, 2), "100");
}

// The window's transfers ended the edit of a cell still in its editor: the
// cell shows what the table holds, sent or not.
TEST_F(TableActionsTest, ATransferStartedInTheCellEditorShowsWhatTheTableHolds) {
  StartWithTables();
  map::TKorTableData* fuel = Show(map::kTableFuel);
  ASSERT_NE(fuel, nullptr);
  // The same cell as the previous test, table value (1, 1) shown at grid cell (2, 2). primary is
  // the displayed map's device map, whose MapID the third case changes.
  const std::uint32_t cell = fuel->Address + static_cast<std::uint32_t>(1 + fuel->GetXCount());  // (1, 1)
  map::TKorDeviceMap& primary = *form_->DisplayedMap()->GetPrimaryMap();
  const std::uint32_t map_id = primary.MapID;
  const struct {
    const char* what;
    Qt::Key key;
    const char* typed;
    const char* held;
    int byte;  // the module's byte after the key; -1: unchanged
  } cases[] = {
      {"Send Table (F6)", Qt::Key_F6, "99", "98", 179},  // (98 - 60) / 2 + 60 + 100
      {"Send Table (Insert)", Qt::Key_Insert, "300", "250", 255},
      {"Send Map refused for its map type (F5)", Qt::Key_F5, "61", "60", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FocusGrid();
    Select(2, 2, 2, 2);
    const std::uint8_t before = Module().ReadMemory(cell, 1).at(0);
    // Only the refused case changes the map ID and expects a message; the other cases send
    // normally.
    if (c.byte < 0) {
      primary.MapID = map_id + 1;
      dialogs_.ExpectMessage(platform::mrOk);
    }
    Type(c.typed);
    ASSERT_TRUE(Grid()->EditorMode());
    // The key goes to the focused editor; the window's transfer must end the edit first, so the
    // typed value is stored and clamped before anything is sent.
    QTest::keyClick(static_cast<QWidget*>(nullptr), c.key);
    // The map ID is restored at once, so the next case and the final count of boxes are not
    // affected by the mismatch.
    primary.MapID = map_id;
    EXPECT_FALSE(Grid()->EditorMode());
    EXPECT_EQ(Grid()->Cells(2, 2), c.held);
    EXPECT_EQ(app::TKorStringGridManager::CellText(fuel->GetValue(1, 1), 0), c.held);
    // 300 is clamped to 250, sent as (250 − 60) / 2 + 160 = 255. For the refused F5 case the byte
    // stays as it was, while the cell still shows 60, the stored form of 61.
    EXPECT_EQ(Module().ReadMemory(cell, 1).at(0), c.byte < 0 ? before : c.byte);
  }
  // Only the refused Send Map raised a box; neither table send asked anything.
  EXPECT_EQ(dialogs_.Boxes().size(), 1u);  // the refused map type
}

// Chosen from the grid's popup while the typed value is still in the cell
// editor: a paste lands over the typed value, "Add In" adds to it.
TEST_F(TableActionsTest, PasteAndAddInFromThePopupTakeTheTypedValueFirst) {
  StartWithTables();
  map::TKorTableData* fuel = Show(map::kTableFuel);
  ASSERT_NE(fuel, nullptr);
  const struct {
    const char* item;
    const char* clipboard;
    const char* shown;
  } cases[] = {
      {"ApplyValue1", "10", "64"},  // 50 % and 10 % more: 65, held as 64
      {"MenuTablePaste", "70", "70"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    FocusGrid();
    Select(2, 2, 2, 2);
    Type("50");
    ASSERT_TRUE(Grid()->EditorMode());
    SetClipboard(QString::fromLatin1(c.clipboard));
    // The popup choice must first end the edit, storing 50, and then act. For Add In, 50 and 10 %
    // compose to 65, which is stored as 64 in the 2-unit steps above 60.
    ChooseFromGridPopup(2, 2, c.item);
    EXPECT_FALSE(Grid()->EditorMode());
    EXPECT_EQ(Grid()->Cells(2, 2), c.shown);
    EXPECT_EQ(app::TKorStringGridManager::CellText(fuel->GetValue(1, 1), 0), c.shown);
  }
  // Neither popup action may show an error for the value still in the editor.
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

// A map tool chosen from the menu while a typed value is still in the cell
// editor works on the typed value, and what it changed stays.
TEST_F(TableActionsTest, AMapToolChosenWhileACellIsTypedKeepsBothTheTypedValueAndItsChange) {
  StartWithTables();
  map::TKorTableData* trim = ShowTrims();
  ASSERT_NE(trim, nullptr);
  map::TKorTableData* fuel = FirstTable(*form_->DisplayedMap(), map::kTableFuel);
  ASSERT_NE(fuel, nullptr);
  // The expected result is built on a copy: the typed 50 goes in first, and then every trim is
  // added as a percentage. This checks that the tool worked on the typed value.
  auto expected = map::TKorMap::CreateCopy(*form_->DisplayedMap());
  map::TKorTableData* expected_fuel = FirstTable(*expected, map::kTableFuel);
  expected_fuel->SetValue(1, 1, 50);
  for (int x = 0; x < trim->GetXCount(); ++x) {
    for (int y = 0; y < trim->GetYCount(); ++y) expected_fuel->AddPercent(x, y, trim->GetValue(x, y));
  }
  ClickTable(fuel);
  FocusGrid();
  Select(2, 2, 2, 2);
  Type("50");
  ASSERT_TRUE(Grid()->EditorMode());

  // Map Tools, Auto Tune Tables, Accept All Trims, as the menus open.
  auto* root = form_->findChild<QMenu*>(QStringLiteral("MenuMapTools"));
  ASSERT_NE(root, nullptr);
  // Each menu is opened in turn, as a user would, before the item is triggered; the item's enabled
  // state is checked only once its submenu is open.
  root->popup(QPoint(20, 20));
  QMenu* auto_tune = app_test::SubMenu(root, QStringLiteral("Auto Tune Tables"));
  ASSERT_NE(auto_tune, nullptr);
  auto_tune->popup(QPoint(40, 40));
  QAction* accept = app_test::Item(auto_tune, QStringLiteral("Accept All Trims"));
  ASSERT_NE(accept, nullptr);
  ASSERT_TRUE(accept->isEnabled());
  // The tool asks for confirmation first; Yes lets it go ahead.
  dialogs_.ExpectMessage(platform::mrYes);
  accept->trigger();
  auto_tune->hide();
  root->hide();

  EXPECT_FALSE(Grid()->EditorMode());
  EXPECT_EQ(std::vector<std::uint8_t>(fuel->GetCells().begin(), fuel->GetCells().end()),
            std::vector<std::uint8_t>(expected_fuel->GetCells().begin(), expected_fuel->GetCells().end()));
  // Accepting zeroes the trims it applied; (1, 1) held 5.
  EXPECT_EQ(trim->GetValue(1, 1), 0);
}

TEST_F(TableActionsTest, ClearingTrimsZeroesTheRectangleAndWritesTheTrimTable) {
  StartWithTables();
  map::TKorTableData* trim = ShowTrims();
  ASSERT_NE(trim, nullptr);
  // Send Table must be available here, because the clear writes the trim table to the module.
  ASSERT_TRUE(form_->findChild<QAction*>(QStringLiteral("ActionSetTable"))->isEnabled());
  const std::vector<std::uint8_t> before(trim->GetCells().begin(), trim->GetCells().end());
  // Grid selection (2,2)–(3,4) is table x 1..2, y 1..3, the rectangle checked below.
  Select(2, 2, 3, 4);
  Module().ClearLog();
  // Answering No must leave both the table and the module's memory untouched.
  dialogs_.ExpectMessage(platform::mrNo);
  ASSERT_TRUE(Execute("ActionClearSelectedAutoTuneTrims"));
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            "This will clear the selected auto tune trims.\r\nDo you wish to clear these trims?");
  EXPECT_EQ(std::vector<std::uint8_t>(trim->GetCells().begin(), trim->GetCells().end()), before);
  EXPECT_EQ(TableWrites(*trim), std::make_pair(0, 0));

  dialogs_.ExpectMessage(platform::mrYes);
  ASSERT_TRUE(Execute("ActionClearSelectedAutoTuneTrims"));
  // Inside the rectangle every trim is 0; outside it each keeps 5 + x − y.
  for (int x = 0; x < trim->GetXCount(); ++x) {
    for (int y = 0; y < trim->GetYCount(); ++y) {
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 3;
      EXPECT_EQ(trim->GetValue(x, y), inside ? 0 : 5 + x - y) << x << "," << y;
    }
  }
  EXPECT_EQ(Grid()->Cells(2, 2), "0");
  // The whole trim table goes out in one write, and nothing outside it is written; the module then
  // holds exactly the table's bytes.
  EXPECT_EQ(TableWrites(*trim), std::make_pair(1, 0));
  EXPECT_EQ(Module().ReadMemory(trim->Address, static_cast<std::size_t>(trim->GetCellBytes())),
            std::vector<std::uint8_t>(trim->GetCells().begin(), trim->GetCells().end()));
}

TEST_F(TableActionsTest, AcceptingTrimsComposesThemIntoTheFuelTable) {
  StartWithTables();
  map::TKorTableData* trim = ShowTrims();
  ASSERT_NE(trim, nullptr);
  map::TKorTableData* fuel = FirstTable(*form_->DisplayedMap(), map::kTableFuel);
  auto expected = map::TKorMap::CreateCopy(*form_->DisplayedMap());
  map::TKorTableData* expected_fuel = FirstTable(*expected, map::kTableFuel);
  // Only the selected rectangle, x 1..2 and y 1..3, is composed into the expected fuel table.
  for (int x = 1; x <= 2; ++x) {
    for (int y = 1; y <= 3; ++y) expected_fuel->AddPercent(x, y, trim->GetValue(x, y));
  }
  Select(2, 2, 3, 4);
  // With No, the trims stay, shown by (1, 1) still holding 5.
  dialogs_.ExpectMessage(platform::mrNo);
  ASSERT_TRUE(Execute("ActionAcceptSelectedAutoTuneTrims"));
  EXPECT_EQ(trim->GetValue(1, 1), 5);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            "This will apply the selected auto tune trims to their respective fuel tables." + QString(38, ' ') +
                "\r\nDo you wish to apply these trims?");

  Module().ClearLog();
  dialogs_.ExpectMessage(platform::mrYes);
  ASSERT_TRUE(Execute("ActionAcceptSelectedAutoTuneTrims"));
  EXPECT_EQ(std::vector<std::uint8_t>(fuel->GetCells().begin(), fuel->GetCells().end()),
            std::vector<std::uint8_t>(expected_fuel->GetCells().begin(), expected_fuel->GetCells().end()));
  EXPECT_EQ(trim->GetValue(1, 1), 0);
  // (0, 0) lies outside the selection, so its trim of 5 stays.
  EXPECT_EQ(trim->GetValue(0, 0), 5);
  EXPECT_EQ(TableWrites(*trim), std::make_pair(1, 0));  // the trim table only

  // A trim table of another size than its fuel table: the error, no write.
  const map::TKorMapBuilder builder;
  // A throttle axis is added to the primary map; the loop then takes a TPS axis with 10 points,
  // which differs from the trim table's own axis.
  ASSERT_EQ(builder.AddThrottleAxis(*form_->DisplayedMap()->GetPrimaryMap(), 1), 0);
  map::TKorAxis* wide = nullptr;
  for (std::int32_t i = 0; i < form_->DisplayedMap()->GetPrimaryMap()->Axes.Count(); ++i) {
    map::TKorAxis* a = form_->DisplayedMap()->GetPrimaryMap()->Axes.Get(i);
    if (a->GetKind() == map::kAxisTPS && a->GetCount() == 10) wide = a;
  }
  ASSERT_NE(wide, nullptr);
  // Giving the trim table that axis makes its size differ from its fuel table. (0, 0) is set to 4
  // so it can be checked that the value was not cleared.
  trim->SetXAxis(wide);
  trim->SetValue(0, 0, 4);
  form_->GridManager()->ShowSelectedTable();
  Select(1, 1, 1, 1);
  Module().ClearLog();
  // The earlier boxes are cleared so the error can be found at index 1, after the Yes to the
  // confirmation.
  dialogs_.Clear();
  dialogs_.ExpectMessage(platform::mrYes);
  dialogs_.ExpectMessage(platform::mrOk);
  ASSERT_TRUE(Execute("ActionAcceptSelectedAutoTuneTrims"));
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[1].text, "There was an error accepting auto tune trims.");
  // On the error, nothing is written and the trim stays at 4.
  EXPECT_EQ(TableWrites(*trim), std::make_pair(0, 0));
  EXPECT_EQ(trim->GetValue(0, 0), 4);
}

}  // namespace
}  // namespace app_test
