// The main window's actions on the table grid: select all, copy, paste,
// "Add In" paste, clearing and accepting the auto-tune trims of the
// selected cells, and the grid's popup menu that offers them.

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>

#include <vector>

#include "app/kor_string_grid_manager.h"
#include "app/main_form.h"
#include "app/main_image_list.h"
#include "app/map_tree_view_manager.h"
#include "app/ov_string_grid.h"
#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "app/services/window_parts.h"
#include "app/string_grid_panel.h"
#include "map/cell_rect.h"
#include "map/map.h"
#include "map/map_at_manager.h"
#include "map/table_data.h"
#include "platform/number_text.h"
#include "platform/qt/dialog_service.h"

namespace app {
namespace {

using platform::Dialogs;
using platform::TMsgDlgType;

// The two halves are translated one by one and joined with a line break when the clear command
// asks.
constexpr const char* kClearQuestion1 = "This will clear the selected auto tune trims.";
constexpr const char* kClearQuestion2 = "Do you wish to clear these trims?";
constexpr const char* kClearError = "There was an error clearing auto tune trims.";
constexpr const char* kAcceptQuestion =
    "This will apply the selected auto tune trims to their respective fuel tables.                                      "
    "\r\nDo you wish to apply these trims?";
constexpr const char* kAcceptError = "There was an error accepting auto tune trims.";

// Turns a Latin-1 literal into the translated text shown in these dialogs.
QString Tr(const char* text) { return Translated(QString::fromLatin1(text)); }

// True only for a Yes answer; No or a closed dialog counts as no.
bool Ask(const QString& text) {
  return Dialogs().MessageDlg(text, TMsgDlgType::mtConfirmation, platform::mbYesNo) == platform::mrYes;
}

// The selection in table coordinates (the fixed row and column excluded).
map::TKorCellRect TableRect(const controls::TGridRect& s) {
  // Grid row and column 0 are fixed, so each edge moves back one and the extent is counted
  // inclusively. For example, grid columns 2 to 4 become table column 1 with a count of 3.
  return map::TKorCellRect{s.Left - 1, s.Top - 1, s.Right - s.Left + 1, s.Bottom - s.Top + 1};
}

// Lines at runs of line breaks, fields at runs of tabs: empty lines and
// empty fields are dropped.
std::vector<QStringList> SplitClipboardText(const QString& text) {
  // Built once, on the first call, and reused by every paste.
  static const QRegularExpression kLineBreaks(QStringLiteral("[\\r\\n]+"));
  std::vector<QStringList> lines;
  // "1\t\t2\r\n\r\n3" gives {"1","2"} and {"3"}. The empty line disappears, and a field after an
  // empty one moves one column left.
  for (const QString& line : text.split(kLineBreaks, Qt::SkipEmptyParts)) {
    lines.push_back(line.split(QLatin1Char('\t'), Qt::SkipEmptyParts));
  }
  return lines;
}

// A text the grid manager's store skips.
bool IsBlankEntry(const QString& text) {
  // The paste check lets these texts through without trying to read them as numbers.
  return text.isEmpty() || text == QLatin1String("-") || text == QLatin1String(" ");
}

QString ClipboardText() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  // With no clipboard the text is empty, and a paste then lands no fields.
  return clipboard != nullptr ? clipboard->text() : QString();
}

}  // namespace

void TFormMain::CreateTableActions() {
  using K = QKeySequence;
  // Index 1 holds the copy icon and index 2 the paste icon. They are set only when the list is
  // long enough to reach index 2.
  const QList<QIcon> images = CreateMainImageList();
  TOvStringGrid* grid = TableGrid();
  const auto table_action = [&](const char* name, const char* caption, std::initializer_list<QKeySequence> keys,
                                void (TFormMain::*handler)()) {
    // Each action is added to the grid so its widget-scoped shortcut fires while the grid has
    // focus.
    TAction* action = AddAction(name, caption, keys, handler);
    // The keys belong to the grid itself; in its editor, and in any other
    // control, they stay that control's own.
    action->setShortcutContext(Qt::WidgetShortcut);
    if (grid != nullptr) grid->addAction(action);
    return action;
  };
  table_action("ActionTableSelectAll", "Select All", {K(Qt::CTRL | Qt::Key_A)}, &TFormMain::ActionTableSelectAllExecute);
  TAction* copy = table_action("ActionTableCopy", "Copy", {K(Qt::CTRL | Qt::Key_C)}, &TFormMain::ActionTableCopyExecute);
  TAction* paste =
      table_action("ActionTablePaste", "Paste", {K(Qt::CTRL | Qt::Key_V)}, &TFormMain::ActionTablePasteExecute);
  table_action("ActionTablePasteApply", "\"Add In\" Copied Cells", {K(Qt::CTRL | Qt::ALT | Qt::Key_V)},
               &TFormMain::ActionTablePasteApplyExecute);
  if (images.size() > 2) {
    copy->setIcon(images[1]);
    paste->setIcon(images[2]);
  }
  // The trim actions have no keys and are not added to the grid; they are reached only through the
  // popup.
  AddAction("ActionClearSelectedAutoTuneTrims", "Clear Selected Trims", {},
            &TFormMain::ActionClearSelectedAutoTuneTrimsExecute);
  AddAction("ActionAcceptSelectedAutoTuneTrims", "Accept Selected Trims", {},
            &TFormMain::ActionAcceptSelectedAutoTuneTrimsExecute);
}

// The items are bound to actions looked up by object name. CreateTableActions must have created
// those actions first, or act yields null for them.
void TFormMain::CreateTablePopup(QMenu* popup) {
  const auto act = [this](const char* name) { return findChild<TAction*>(QString::fromLatin1(name)); };
  AddItem(popup, "MenuSelectAll", act("ActionTableSelectAll"));
  popup->addSeparator();
  AddItem(popup, "Copy1", act("ActionTableCopy"));
  AddItem(popup, "MenuTablePaste", act("ActionTablePaste"));
  QMenu* special = AddMenu(popup, "MenuTablePasteSpecial", "Paste Special");
  AddItem(special, "ApplyValue1", act("ActionTablePasteApply"));
  popup->addSeparator();
  // Both trim items start hidden; PopupMenuTablePopup shows them only when a trim table is on
  // display.
  AddItem(popup, "MenuPartialClearTrims", act("ActionClearSelectedAutoTuneTrims"))->setVisible(false);
  AddItem(popup, "MenuPartialAcceptTrims", act("ActionAcceptSelectedAutoTuneTrims"))->setVisible(false);
  // The enabled and visible states are worked out again each time the popup is about to open.
  connect(popup, &QMenu::aboutToShow, this, [this] { RunGuarded([this] { PopupMenuTablePopup(); }); });

  // A right click anywhere on the table panel opens it; entries chosen from
  // it after a click on the grid act on the grid.
  const auto open = [this, popup](QWidget* on, const QPoint& at, bool from_grid) {
    // The flag is set only while exec runs. This lets TableGridFocused accept the grid even though
    // the popup holds focus, and it is reset when the menu closes.
    table_popup_from_grid_ = from_grid;
    popup->exec(on->mapToGlobal(at));
    table_popup_from_grid_ = false;
  };
  // Without the custom policy, neither widget emits customContextMenuRequested.
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table_, &QWidget::customContextMenuRequested, this,
          [this, open](const QPoint& at) { open(table_, at, false); });
  if (TOvStringGrid* grid = TableGrid()) {
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [grid, open](const QPoint& at) {
      // The grid takes focus before the popup opens, and the point is mapped from its viewport.
      grid->setFocus(Qt::PopupFocusReason);
      open(grid->viewport(), at, true);
    });
  }
}

// Null when the table panel is not a TStringGridPanel; every table command then does nothing.
TOvStringGrid* TFormMain::TableGrid() const {
  auto* panel = qobject_cast<TStringGridPanel*>(table_);
  return panel != nullptr ? panel->Grid() : nullptr;
}

bool TFormMain::TableGridFocused() const {
  const TOvStringGrid* grid = TableGrid();
  return grid != nullptr && (grid->hasFocus() || table_popup_from_grid_);
}

// --- Select all, copy and paste ---------------------------------------------------

void TFormMain::ActionTableSelectAllExecute() {
  // The current cell moves to the last cell first, then the selection spans from 1,1, leaving out
  // the fixed row and column.
  if (!TableGridFocused()) return;
  TOvStringGrid* grid = TableGrid();
  grid->setFocus();
  const int last_col = grid->ColCount() - 1;
  const int last_row = grid->RowCount() - 1;
  grid->SetCol(last_col);
  grid->SetRow(last_row);
  grid->SetSelection({1, 1, last_col, last_row});
  grid->viewport()->repaint();
}

// Rows are joined with CRLF and cells with tabs, with no trailing break. A 2x2 selection of a, b,
// c, d gives "a\tb\r\nc\td".
void TFormMain::ActionTableCopyExecute() {
  if (!TableGridFocused()) return;
  const TOvStringGrid* grid = TableGrid();
  const controls::TGridRect s = grid->Selection();
  QString text;
  for (int r = s.Top; r <= s.Bottom; ++r) {
    if (r > s.Top) text += QStringLiteral("\r\n");
    for (int c = s.Left; c <= s.Right; ++c) {
      if (c > s.Left) text += QLatin1Char('\t');
      text += grid->Cells(c, r);
    }
  }
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

// The fields start at the selection's top-left cell and are given in grid coordinates. When one
// cell is selected, they run on to the grid's edges. Otherwise they are clipped to the selection:
// a 3x3 clipboard pasted into a 2x2 selection lands 4 fields.
void TFormMain::ForEachPastedField(const QString& text,
                                   const std::function<void(int col, int row, const QString&)>& cell) {
  const TOvStringGrid* grid = TableGrid();
  const controls::TGridRect s = grid->Selection();
  const bool single = s.Left == s.Right && s.Top == s.Bottom;
  const std::vector<QStringList> lines = SplitClipboardText(text);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    for (int j = 0; j < lines[static_cast<std::size_t>(i)].size(); ++j) {
      const int col = s.Left + j;
      const int row = s.Top + i;
      const bool inside =
          single ? col < grid->ColCount() && row < grid->RowCount() : col <= s.Right && row <= s.Bottom;
      if (inside) cell(col, row, lines[static_cast<std::size_t>(i)][j]);
    }
  }
}

void TFormMain::ActionTablePasteExecute() {
  // Pasting needs a shown table and a focused grid.
  map::TKorTableData* shown = grid_manager_->ShownTable();
  if (shown == nullptr || !TableGridFocused()) return;
  // A table that takes no edits never holds what the grid would show.
  if (!TKorStringGridManager::IsEditable(*shown) || tree_manager_->SelectedTable() != shown) return;
  struct TField {
    int col;
    int row;
    QString text;
  };
  std::vector<TField> fields;
  ForEachPastedField(ClipboardText(),
                     [&fields](int col, int row, const QString& text) { fields.push_back({col, row, text}); });
  // Every field is checked before any cell changes: a paste lands whole
  // or not at all.
  for (const TField& f : fields) {
    // A blank entry passes unread; any other text that is not a number stops the paste with a
    // message before any cell is touched.
    double value = 0;
    if (!IsBlankEntry(f.text) && !platform::TryStrToFloat(f.text.toLatin1().toStdString(), value)) {
      ShowHandlerException(QStringLiteral("'") + f.text + QStringLiteral("' is not a valid floating point value"));
      return;
    }
  }
  // The typed text goes into its table first; the pasted fields then land
  // over it.
  grid_manager_->CloseEditor();
  TOvStringGrid* grid = TableGrid();
  // All fields are written to the grid first, then StoreCells moves the grid into the table in one
  // step.
  for (const TField& f : fields) grid->SetCells(f.col, f.row, f.text);
  grid_manager_->StoreCells();
  // The grid shows what the table holds: a value beyond a cell's range was
  // stored as its limit.
  grid_manager_->ShowSelectedTable();
}

void TFormMain::ActionTablePasteApplyExecute() {
  // The sums are made on the typed value, not under it.
  grid_manager_->CloseEditor();
  // The editor is closed and the table redrawn even when the grid is not focused.
  if (TableGridFocused()) {
    ForEachPastedField(ClipboardText(),
                       [this](int col, int row, const QString& text) { PasteAddInCell(col - 1, row - 1, text); });
  }
  grid_manager_->ShowSelectedTable();
}

// A field that is empty or not a number is skipped for its own cell only. Fuel tables take the
// value as a percent through AddPercent. Ignition tables add it to the cell, so 12 plus 1.5 gives
// 13.5. Other table types are left unchanged.
void TFormMain::PasteAddInCell(int x, int y, const QString& text) {
  map::TKorTableData* table = grid_manager_->ShownTable();
  if (table == nullptr || text.isEmpty()) return;
  double v = 0;
  if (!platform::TryStrToFloat(text.toLatin1().toStdString(), v)) return;  // this cell only
  switch (table->GetTypeLetter()) {
    case map::kTableFuel: table->AddPercent(x, y, v); break;
    case map::kTableIgnition: table->SetValue(x, y, table->GetValue(x, y) + v); break;
    default: break;
  }
}

// --- The popup menu -----------------------------------------------------------------

void TFormMain::PopupMenuTablePopup() {
  auto* paste = findChild<TMenuItem*>(QStringLiteral("MenuTablePaste"));
  auto* special = findChild<QMenu*>(QStringLiteral("MenuTablePasteSpecial"));
  auto* accept = findChild<TMenuItem*>(QStringLiteral("MenuPartialAcceptTrims"));
  auto* clear = findChild<TMenuItem*>(QStringLiteral("MenuPartialClearTrims"));
  // Paste is enabled only while the clipboard holds text.
  const QMimeData* mime = QGuiApplication::clipboard() != nullptr ? QGuiApplication::clipboard()->mimeData() : nullptr;
  paste->setEnabled(mime != nullptr && mime->hasText());
  // Each opening starts from Paste Special disabled and both trim items hidden.
  special->menuAction()->setEnabled(false);
  accept->setVisible(false);
  clear->setVisible(false);
  map::TKorTableData* shown = grid_manager_->ShownTable();
  if (shown == nullptr) return;
  const auto letter = shown->GetTypeLetter();
  // Paste Special applies only to fuel and ignition tables, and it follows the state of Paste.
  if (letter == map::kTableFuel || letter == map::kTableIgnition) special->menuAction()->setEnabled(paste->isEnabled());
  // On a trim table both items are shown. They are enabled only when the selected cells hold a
  // nonzero trim.
  if (letter == map::kTableTrim) {
    const map::TKorMapATManager trims;
    accept->SetCaption(Tr("Accept Selected Trims"));
    accept->setVisible(true);
    accept->setEnabled(false);
    clear->SetCaption(Tr("Clear Selected Trims"));
    clear->setVisible(true);
    clear->setEnabled(false);
    if (trims.HasNonZeroValues(shown, TableRect(TableGrid()->Selection()))) {
      accept->setEnabled(true);
      clear->setEnabled(true);
    }
  }
}

// --- Trims ----------------------------------------------------------------------------

void TFormMain::ActionClearSelectedAutoTuneTrimsExecute() {
  // Asks first, then closes the editor so typed text reaches the table before the selected trims
  // are cleared.
  map::TKorTableData* shown = grid_manager_->ShownTable();
  if (shown == nullptr) return;
  if (!Ask(Tr(kClearQuestion1) + QStringLiteral("\r\n") + Tr(kClearQuestion2))) return;
  grid_manager_->CloseEditor();
  const map::TKorMapATManager trims;
  const int r = trims.ClearSelectedTrims(*displayed_map_, *shown, TableRect(TableGrid()->Selection()));
  if (r != 0) {
    Dialogs().MessageDlg(Tr(kClearError), TMsgDlgType::mtError, platform::mbOK);
    return;
  }
  grid_manager_->ShowSelectedTable();
  // After a successful clear the table is shown again and the ActionSetTable action is run.
  findChild<TAction*>(QStringLiteral("ActionSetTable"))->Execute();
}

void TFormMain::ActionAcceptSelectedAutoTuneTrimsExecute() {
  map::TKorTableData* shown = grid_manager_->ShownTable();
  if (shown == nullptr) return;
  if (!Ask(Tr(kAcceptQuestion))) return;
  grid_manager_->CloseEditor();
  const map::TKorMapATManager trims;
  const map::TKorCellRect rect = TableRect(TableGrid()->Selection());
  int r = trims.AcceptSelectedTrims(*displayed_map_, *shown, rect);
  // The trims are cleared only after they have been applied without error. If the clear then
  // fails, the applied trims stay and the same error message is shown.
  if (r == 0) r = trims.ClearSelectedTrims(*displayed_map_, *shown, rect);
  if (r != 0) {
    Dialogs().MessageDlg(Tr(kAcceptError), TMsgDlgType::mtError, platform::mbOK);
    return;
  }
  grid_manager_->ShowSelectedTable();
  findChild<TAction*>(QStringLiteral("ActionSetTable"))->Execute();
}

}  // namespace app
