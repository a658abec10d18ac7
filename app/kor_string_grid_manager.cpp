/*
 * Keeps the grid panel in step with the map tree. Tree events show a table's axes and cells as
 * text, and panel events store typed text back into the table or step a cell's value. Every store
 * goes through StoreCellsInto, which parses each body cell and writes it to table position (column
 * - 1, row - 1). closing_ records why the editor is closing, so OnCellEdited can pick the target
 * table and decide whether to report failures. OnEditDone then refills the cells from the table.
 * shown_table_ is the table whose texts the grid holds; ShowTable sets it and ClearGrid clears it.
 */
#include "app/kor_string_grid_manager.h"

#include <QLabel>

#include <cmath>
#include <exception>

#include "app/map_tree_view_manager.h"
#include "app/ov_string_grid.h"
#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "app/string_grid_panel.h"
#include "map/axis.h"
#include "map/table_data.h"
#include "platform/number_text.h"

namespace app {
namespace {

QString Format(const QString& pattern, double value) {
  return QString::fromLatin1(platform::FormatFloat(pattern.toLatin1().toStdString(), value));
}

// StoreCellsInto skips these entries, so such a cell leaves the table's value unchanged.
bool IsBlankEntry(const QString& text) {
  return text.isEmpty() || text == QLatin1String("-") || text == QLatin1String(" ");
}

}  // namespace

TKorStringGridManager::TKorStringGridManager(TStringGridPanel* panel, TSWSettings* settings,
                                             TMapTreeViewManager* tree_manager)
    : panel_(panel), settings_(settings), tree_manager_(tree_manager) {
  // A null panel or tree manager gets no handlers, and the manager then only acts through direct
  // calls.
  if (panel_ != nullptr) {
    panel_->OnSetEditText = [this](QObject* sender, int col, int row, const QString& text) {
      OnCellEdited(sender, col, row, text);
    };
    panel_->OnStepText = [this](QObject* sender, int col, int row, long long value, int delta) {
      return OnCellStep(sender, col, row, value, delta);
    };
    panel_->OnEditDone = [this](QObject* sender) { OnEditDone(sender); };
  }
  if (tree_manager_ != nullptr) {
    tree_manager_->OnTableSelected = [this](TMapTreeViewManager* sender, map::TKorTableData* table) {
      OnTableSelected(sender, table);
    };
    tree_manager_->OnTreeChanged = [this](TMapTreeViewManager* sender) { OnTreeChanged(sender); };
    tree_manager_->OnRestoreSelection = [this](TMapTreeViewManager* sender) { OnRestoreSelection(sender); };
  }
}

// Each handler set in the constructor captures this, so each one is unhooked here before the
// manager goes away.
TKorStringGridManager::~TKorStringGridManager() {
  if (panel_ != nullptr) {
    panel_->OnSetEditText = nullptr;
    panel_->OnStepText = nullptr;
    panel_->OnEditDone = nullptr;
  }
  if (tree_manager_ != nullptr) {
    tree_manager_->OnTableSelected = nullptr;
    tree_manager_->OnTreeChanged = nullptr;
    tree_manager_->OnRestoreSelection = nullptr;
  }
}

TOvStringGrid* TKorStringGridManager::Grid() const { return panel_ != nullptr ? panel_->Grid() : nullptr; }

// --- Texts ----------------------------------------------------------------------

QString TKorStringGridManager::GetTableTitle(const map::TKorTableData& table) {
  // For example, Position 4 with ModuleType 3 gives "IM - Map 4 - " followed by the table's own
  // title.
  QString title = QStringLiteral("Map ") + QString::number(table.Position) + QStringLiteral(" - ") +
                  QString::fromStdString(table.GetTitle());
  if (table.ModuleType == 2) {
    title = QStringLiteral("SFM - ") + title;
  } else if (table.ModuleType == 3) {
    title = QStringLiteral("IM - ") + title;
  }
  return title;
}

QString TKorStringGridManager::GetAxisTitle(int axis_kind) {
  QString title;
  switch (axis_kind) {
    case map::kAxisRPM: title = QStringLiteral("RPM"); break;
    case map::kAxisPressure: title = QStringLiteral("Pressure"); break;
    case map::kAxisTPS: title = QStringLiteral("% Throttle"); break;
    default: title = QStringLiteral("Unknown"); break;
  }
  return Translated(title);
}

int TKorStringGridManager::GetAxisDecimals(const map::TKorAxis* axis) {
  return axis != nullptr && axis->GetKind() == map::kAxisPressure ? 2 : 0;
}

QString TKorStringGridManager::MakeFormat(int n) { return QStringLiteral("0.") + QString(std::max(n, 0), QLatin1Char('0')); }

QString TKorStringGridManager::CellText(double value, int decimals) {
  // Whole values drop their decimals. With 2 decimals, 12.5 gives p = 100 and e = 1250; the
  // remainder 50 selects pattern 0.00. 12.0 gives e = 1200 and remainder 0, so pattern 0. With 0
  // decimals p is 1 and the remainder is always 0.
  const double p = std::trunc(map::cell::Pow10(decimals));
  const double e = std::trunc(p * value);
  return Format(std::fmod(e, p) != 0 ? MakeFormat(decimals) : QStringLiteral("0"), value);
}

bool TKorStringGridManager::IsEditable(const map::TKorTableData& table) {
  switch (table.GetTypeLetter()) {
    case map::kTableFuel:
    case map::kTableIgnition:
    case map::kTableTargetAFR:
    case map::kTableIntegrator:
    case map::kTableTrim: return true;
    default: return false;
  }
}

// --- Showing ----------------------------------------------------------------------

void TKorStringGridManager::ShowTable(map::TKorTableData* table) {
  if (table == nullptr || panel_ == nullptr) return;
  // The editor's last text belongs to the table shown until now.
  CloseEditorAs(TEditClose::kBeforeRefill);
  TOvStringGrid* grid = Grid();

  if (title_label_ != nullptr) title_label_->setText(GetTableTitle(*table));

  if (const map::TKorAxis* y = table->GetYAxis()) {
    panel_->SetYAxisTitle(GetAxisTitle(y->GetKind()));
    // Row 0 and column 0 hold the axis values, so each axis takes one line more than its count. Y
    // values run down column 0 from row 1, and X values run across row 0 from column 1.
    panel_->SetRowCount(y->GetCount() + 1);
    const QString format = MakeFormat(GetAxisDecimals(y));
    for (int i = 0; i < y->GetCount(); ++i) grid->SetCells(0, i + 1, Format(format, y->GetValue(i)));
  }
  if (const map::TKorAxis* x = table->GetXAxis()) {
    panel_->SetXAxisTitle(GetAxisTitle(x->GetKind()));
    panel_->SetColCount(x->GetCount() + 1);
    const QString format = MakeFormat(GetAxisDecimals(x));
    for (int i = 0; i < x->GetCount(); ++i) grid->SetCells(i + 1, 0, Format(format, x->GetValue(i)));
  }

  // FillCells walks the grid's current size, so it must run after both counts are set.
  FillCells(*table);
  shown_table_ = table;
  panel_->SetEditEnable(IsEditable(*table));
  UpdateColumnWidths();
}

void TKorStringGridManager::FillCells(const map::TKorTableData& table) {
  TOvStringGrid* grid = Grid();
  const int d = table.GetDecimals();
  for (int c = 1; c < grid->ColCount(); ++c) {
    // Body cell (c, r) shows table value (c - 1, r - 1) because of the header row and column.
    for (int r = 1; r < grid->RowCount(); ++r) grid->SetCells(c, r, CellText(table.GetValue(c - 1, r - 1), d));
  }
}

void TKorStringGridManager::ShowSelectedTable() {
  if (tree_manager_ != nullptr && tree_manager_->SelectedTable() != nullptr) ShowTable(tree_manager_->SelectedTable());
}

void TKorStringGridManager::Clear() {
  if (tree_manager_ != nullptr) tree_manager_->SetMap(nullptr);
  ClearGrid();
}

void TKorStringGridManager::ClearGrid() {
  if (panel_ == nullptr) return;
  CloseEditorAs(TEditClose::kBeforeRefill);
  TOvStringGrid* grid = Grid();
  // The selection is saved only while a table is shown. Clearing an already empty grid therefore
  // keeps the last real selection for OnRestoreSelection.
  if (shown_table_ != nullptr) saved_selection_ = grid->Selection();
  if (title_label_ != nullptr) {
    title_label_->setText(QString());
    title_label_->repaint();
  }
  panel_->SetEditEnable(false);
  panel_->SetXAxisTitle(QString());
  panel_->SetYAxisTitle(QString());
  // The grid shrinks to a blank 2 by 2, not to nothing.
  panel_->SetColCount(2);
  panel_->SetRowCount(2);
  for (int c = 0; c < 2; ++c) {
    for (int r = 0; r < 2; ++r) grid->SetCells(c, r, QString());
  }
  shown_table_ = nullptr;
  UpdateColumnWidths();
  panel_->repaint();
}

void TKorStringGridManager::UpdateColumnWidths() {
  TOvStringGrid* grid = Grid();
  if (grid == nullptr) return;
  if (shown_table_ == nullptr) {
    grid->SetDefaultColWidth(0);
    return;
  }
  // Column 0 gets 6 font sizes, and the other columns share what remains after a further 25. For
  // example, width 500, font size 8 and 9 columns give (500 - 25 - 48) / 8 = 53, used unless it is
  // below 1.8 row heights.
  const int minimum = static_cast<int>(std::trunc(grid->DefaultRowHeight() * 1.8));
  const int f = grid->Font().Size();
  const int count = grid->ColCount();
  const int width = count <= 1 ? minimum : (grid->width() - 25 - 6 * f) / (count - 1);
  grid->SetDefaultColWidth(std::max(width, minimum));
  grid->SetColWidths(0, 6 * f);
}

// --- Storing ----------------------------------------------------------------------

bool TKorStringGridManager::StoreCells() {
  if (tree_manager_ == nullptr || tree_manager_->SelectedTable() == nullptr) return false;
  // Texts on the grid are those of the table shown; they never go into
  // another one.
  if (tree_manager_->SelectedTable() != shown_table_) return false;
  return StoreCellsInto(*shown_table_);
}

bool TKorStringGridManager::StoreCellsInto(map::TKorTableData& table) {
  TOvStringGrid* grid = Grid();
  if (grid == nullptr || !IsEditable(table)) return false;
  for (int c = 1; c < grid->ColCount(); ++c) {
    for (int r = 1; r < grid->RowCount(); ++r) {
      const QString text = grid->Cells(c, r);
      if (IsBlankEntry(text)) continue;
      double value = 0;
      // Cells are read down each column in turn. The first text that does not parse throws; cells
      // before it are already written and cells after it are not.
      if (!platform::TryStrToFloat(text.toLatin1().toStdString(), value)) {
        throw platform::EConvertError(
            (QStringLiteral("'") + text + QStringLiteral("' is not a valid floating point value")).toStdString());
      }
      table.SetValue(c - 1, r - 1, value);
    }
  }
  return true;
}

void TKorStringGridManager::StoreAndRefresh() {
  if (shown_table_ == nullptr) return;
  try {
    // The result is ignored because the refresh below shows the table's values either way.
    StoreCells();
  } catch (const platform::EConvertError&) {
    // Reported when it was typed; the refresh shows the table's value.
  }
  ShowTable(shown_table_);
}

void TKorStringGridManager::CloseEditor() { CloseEditorAs(TEditClose::kIntoShownTable); }

void TKorStringGridManager::CloseEditorAs(TEditClose how) {
  TOvStringGrid* grid = Grid();
  if (grid == nullptr || !grid->EditorMode()) return;
  // Reset puts closing_ back to kNone however this function leaves, including when SetEditorMode
  // throws.
  struct Reset {
    TEditClose& closing;
    ~Reset() { closing = TEditClose::kNone; }
  } reset{closing_};
  closing_ = how;
  // Any OnCellEdited call made while the editor closes reads how from closing_.
  grid->SetEditorMode(false);
}

void TKorStringGridManager::CommitEdit() {
  try {
    TOvStringGrid* grid = Grid();
    // Nothing happens for a grid that cannot take focus. Focus moves to the grid before the editor
    // closes.
    if (grid == nullptr || !grid->isVisible() || !grid->isEnabled() || grid->focusPolicy() == Qt::NoFocus) return;
    closing_ = TEditClose::kCommit;
    grid->setFocus(Qt::OtherFocusReason);
    grid->SetEditorMode(false);
    closing_ = TEditClose::kNone;
  } catch (...) {
    // A failure is swallowed, but closing_ is still reset so later edits are not treated as
    // commits.
    closing_ = TEditClose::kNone;
  }
}

// --- Handlers ------------------------------------------------------------------------

void TKorStringGridManager::OnTableSelected(TMapTreeViewManager*, map::TKorTableData* table) {
  if (table != nullptr) ShowTable(table);
  // OnTableShown fires for a null table too; in that case the grid is left as it was.
  if (OnTableShown) OnTableShown(this, table);
}

// A tree change ends an open edit as a commit. Its text goes in only if the tree's selected table
// is the one shown, and errors stay silent.
void TKorStringGridManager::OnTreeChanged(TMapTreeViewManager*) { CommitEdit(); }

void TKorStringGridManager::OnRestoreSelection(TMapTreeViewManager*) {
  if (TOvStringGrid* grid = Grid()) grid->SetSelection(saved_selection_);
}

void TKorStringGridManager::OnCellEdited(QObject*, int, int, const QString& text) {
  // A partial entry stores nothing, and leaves nothing the table lacks.
  edit_stored_ = true;
  if (text.isEmpty() || text == QLatin1String("-")) return;
  try {
    // kIntoShownTable and kBeforeRefill write into shown_table_ even after the tree has moved on.
    // kCommit and kNone go through StoreCells, which stores only when the tree's selection is the
    // table shown; its result decides the refill.
    switch (closing_) {
      case TEditClose::kIntoShownTable:
      case TEditClose::kBeforeRefill:
        if (shown_table_ != nullptr) StoreCellsInto(*shown_table_);
        break;
      case TEditClose::kCommit:
      case TEditClose::kNone:
        edit_stored_ = StoreCells();
        break;
    }
  } catch (const std::exception& e) {
    // The typed text stays in its cell and the table keeps its value; a
    // commit says nothing of it.
    edit_stored_ = false;
    if (closing_ != TEditClose::kCommit) ReportStoreError(QString::fromUtf8(e.what()));
  }
}

void TKorStringGridManager::ReportStoreError(const QString& message) {
  // The box takes the focus from the editor, which closes it and stores the
  // same text again: that is still the entry already reported.
  if (reported_ == message) return;
  // OnEditDone clears reported_, so the same text failing in a later edit is shown again.
  reported_ = message;
  ShowHandlerException(message);
}

std::optional<QString> TKorStringGridManager::OnCellStep(QObject*, int, int, long long value, int delta) {
  if (shown_table_ == nullptr || !IsEditable(*shown_table_)) return std::nullopt;
  // The step starts from a whole number, since value arrives as an integer. The result gets the
  // table's decimals, just like a filled cell.
  return CellText(shown_table_->StepValue(static_cast<double>(value), delta), shown_table_->GetDecimals());
}

void TKorStringGridManager::OnEditDone(QObject*) {
  // A table holds what its cells can: every second value of a fuel cell
  // above the breakpoint, the range's end for a value beyond it. The cells
  // show that, as the module will get it; unless the grid is filled again
  // or emptied right after.
  const bool refill = edit_stored_ && shown_table_ != nullptr && closing_ != TEditClose::kBeforeRefill;
  edit_stored_ = false;
  reported_.reset();
  if (refill) FillCells(*shown_table_);
}

}  // namespace app
