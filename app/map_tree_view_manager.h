#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "platform/color.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace map {
class TKorMap;
class TKorPosition;
class TKorTableData;
class TKorTableID;
}  // namespace map

namespace app {

// What one node of the map tree carries: its caption, its text colour and,
// for a table node, the table (not owned).
struct TMapTreeNode {
  QString Caption;
  platform::TColor Color = platform::clWhite;
  map::TKorTableData* Table = nullptr;
};

// Shows a map as a tree of positions, modules, groups and tables in the main
// window's tree view and reports the table the user clicks. It remembers the
// identity of the selected table, so that after every rebuild the same
// table is selected again. Main thread only.
class TMapTreeViewManager : public QObject {
  Q_OBJECT

 public:
  using TTableEvent = std::function<void(TMapTreeViewManager* sender, map::TKorTableData* table)>;
  using TNotifyEvent = std::function<void(TMapTreeViewManager* sender)>;

  static constexpr platform::TColor kDefaultTextColor = platform::TColor::FromValue(16777215);
  static constexpr platform::TColor kSelectionColor = platform::TColor::FromValue(65280);
  static constexpr platform::TColor kDisabledColor = platform::TColor::FromValue(8421504);
  static constexpr int kTableImageIndex = 20;
  static constexpr int kOlderMapImageIndex = 24;
  // Item data: the node (as a pointer) and the image index of each item.
  static constexpr int kNodeRole = Qt::UserRole + 1;
  static constexpr int kImageIndexRole = Qt::UserRole + 2;

  explicit TMapTreeViewManager(QTreeWidget* tree_view);
  ~TMapTreeViewManager() override;
  TMapTreeViewManager(const TMapTreeViewManager&) = delete;
  TMapTreeViewManager& operator=(const TMapTreeViewManager&) = delete;

  // The pictures the nodes use, by image index.
  void SetImages(const QList<QIcon>& images);

  void SetMap(map::TKorMap* map);
  map::TKorMap* GetMap() const { return map_; }
  void SetMapImageIndex(int index);
  void SetGroupImageIndex(int index);
  void SetShowAutoTune(bool value);
  void SetAutoTuneFeature(bool value);
  void SetTreeColor(platform::TColor color);
  void ExpandAll();
  void CollapseAll();
  void SelectTable(map::TKorTableData* table);
  void Rebuild();

  map::TKorTableData* SelectedTable() const { return selected_table_; }
  // The identity of the last selected table, or null.
  const map::TKorTableID* RememberedID() const { return remembered_id_.get(); }
  QTreeWidget* TreeView() const { return tree_view_; }

  // The node an item carries, or null (the map node).
  static TMapTreeNode* NodeOf(const QTreeWidgetItem* item);
  // The item of a table node, or null.
  QTreeWidgetItem* FindTableItem(const map::TKorTableData* table) const;
  // How an item is drawn: its text colour and whether it is bold.
  void CustomDrawItem(const QTreeWidgetItem* item, platform::TColor& color, bool& bold) const;

  // Tree view events.
  void TreeViewClick();
  void TreeViewDblClick();

  TTableEvent OnTableSelected;
  TNotifyEvent OnTreeChanged;
  TNotifyEvent OnRestoreSelection;
  bool ShowIntegrator = true;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ClearNodes();
  void AddPosition(std::uint32_t number);
  void AddModuleTables(const QString& caption, QTreeWidgetItem* position_node, const map::TKorPosition& position);
  void AddTable(QTreeWidgetItem* module_node, map::TKorTableData* table);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const QString& caption, platform::TColor color,
                           map::TKorTableData* table, int image_index);
  static QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const QString& caption);
  void ReselectTable();
  map::TKorTableData* FindTableByID(const map::TKorTableID& id) const;
  void SetImage(QTreeWidgetItem* item, int index) const;
  void RaiseTreeChanged();

  QTreeWidget* tree_view_;
  map::TKorMap* map_ = nullptr;
  map::TKorTableData* selected_table_ = nullptr;
  std::unique_ptr<map::TKorTableID> remembered_id_;
  std::vector<std::unique_ptr<TMapTreeNode>> nodes_;
  QList<QIcon> images_;
  bool auto_tune_feature_ = false;
  bool show_auto_tune_ = false;
  int map_image_index_ = -1;
  int group_image_index_ = -1;
  bool skip_next_release_ = false;
};

}  // namespace app
