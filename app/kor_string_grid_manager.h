#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "controls/string_grid.h"

class QLabel;

namespace map {
class TKorAxis;
class TKorTableData;
}  // namespace map

namespace app {

class TMapTreeViewManager;
class TOvStringGrid;
class TStringGridPanel;
class TSWSettings;

// Binds the table selected in the map tree to the main window's grid panel:
// the title above the grid, the axis titles and values, the cells as text,
// whether they can be edited, and the column widths. Typed cell texts are
// stored back into the table. The grid selection survives a rebuild of the
// tree. Main thread only.
class TKorStringGridManager {
 public:
  using TTableShownEvent = std::function<void(TKorStringGridManager* sender, map::TKorTableData* table)>;

  TKorStringGridManager(TStringGridPanel* panel, TSWSettings* settings, TMapTreeViewManager* tree_manager);
  ~TKorStringGridManager();
  TKorStringGridManager(const TKorStringGridManager&) = delete;
  TKorStringGridManager& operator=(const TKorStringGridManager&) = delete;

  void SetTitleLabel(QLabel* label) { title_label_ = label; }
  QLabel* TitleLabel() const { return title_label_; }

  void ShowTable(map::TKorTableData* table);
  void ShowSelectedTable();
  void Clear();
  void ClearGrid();
  // Writes every body cell's text into the tree's selected table when that
  // is the table shown and it can be edited. A text that is no number
  // throws platform::EConvertError; the cells before it are stored.
  // Returns whether the cells were written.
  bool StoreCells();
  void StoreAndRefresh();
  void CommitEdit();
  void UpdateColumnWidths();
  // Ends an open edit as Enter does: its text lands in the table shown, and
  // the cells show what the table holds.
  void CloseEditor();

  void OnTableSelected(TMapTreeViewManager* sender, map::TKorTableData* table);
  void OnTreeChanged(TMapTreeViewManager* sender);
  void OnRestoreSelection(TMapTreeViewManager* sender);
  void OnCellEdited(QObject* sender, int col, int row, const QString& text);
  // A PageUp/PageDown step on a cell of the table shown moves it to the next
  // value the table can hold in that direction.
  std::optional<QString> OnCellStep(QObject* sender, int col, int row, long long value, int delta);
  // Once an edit is over the grid shows what the table holds.
  void OnEditDone(QObject* sender);

  static QString GetTableTitle(const map::TKorTableData& table);
  static QString GetAxisTitle(int axis_kind);
  static int GetAxisDecimals(const map::TKorAxis* axis);
  static QString MakeFormat(int n);
  // A value as the grid shows it with the table's decimals.
  static QString CellText(double value, int decimals);
  // Fuel, ignition, Target AFR, integrator and trim tables take edits;
  // O2 offset tables are read-only.
  static bool IsEditable(const map::TKorTableData& table);

  map::TKorTableData* ShownTable() const { return shown_table_; }
  controls::TGridRect SavedSelection() const { return saved_selection_; }

  TTableShownEvent OnTableShown;

 private:
  // Set while an editor closes: where its text goes and what follows.
  enum class TEditClose {
    kNone,
    kIntoShownTable,  // into the table shown, which the cells then show
    kBeforeRefill,    // into the table shown; the grid is filled or emptied next
    kCommit,          // into the tree's table, failures unreported
  };

  TOvStringGrid* Grid() const;
  void CloseEditorAs(TEditClose how);
  bool StoreCellsInto(map::TKorTableData& table);
  void FillCells(const map::TKorTableData& table);
  void ReportStoreError(const QString& message);

  TStringGridPanel* panel_;
  TSWSettings* settings_;
  TMapTreeViewManager* tree_manager_;
  QLabel* title_label_ = nullptr;
  map::TKorTableData* shown_table_ = nullptr;
  controls::TGridRect saved_selection_{1, 1, 1, 1};

  TEditClose closing_ = TEditClose::kNone;
  // While an edit runs: its texts so far went into the table, so the cells
  // are filled from it once the edit is over.
  bool edit_stored_ = false;
  // The failure already shown for the edit under way: the same text stored
  // again as the editor closes (the box took the focus, or Enter) is not
  // shown twice.
  std::optional<QString> reported_;
};

}  // namespace app
