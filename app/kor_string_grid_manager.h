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
  // Closes an open editor so that its text lands in the table shown.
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
  TOvStringGrid* Grid() const;
  bool StoreCellsInto(map::TKorTableData& table);
  void FillCells(const map::TKorTableData& table);

  TStringGridPanel* panel_;
  TSWSettings* settings_;
  TMapTreeViewManager* tree_manager_;
  QLabel* title_label_ = nullptr;
  map::TKorTableData* shown_table_ = nullptr;
  controls::TGridRect saved_selection_{1, 1, 1, 1};

  // Set while an editor closes: where its text goes and what became of it.
  enum class TEditClose { kNone, kIntoShownTable, kCommit };
  TEditClose closing_ = TEditClose::kNone;
  // The last edit left no text on the grid that the table did not take.
  bool edit_stored_ = false;
};

}  // namespace app
