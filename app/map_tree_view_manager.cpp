/*
 * Builds and maintains the tree view of a map and tracks the selected table. Rebuild clears every
 * item and node, then adds a root item for the map, one node per position of the primary device
 * map, a module node per device map holding tables, and table nodes under optional group nodes; it
 * then sorts every level and expands everything. Each item stores a raw pointer to a TMapTreeNode
 * owned by nodes_, and the delegate reads it through CustomDrawItem to pick colour and weight.
 * Viewport mouse events reach the manager through its event filter; a click on a table node
 * selects it and stores a copy of its ID, which ReselectTable uses after the next rebuild to
 * select the matching table in the new map.
 */
#include "app/map_tree_view_manager.h"

#include <QCollator>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

#include "app/services/handler_guard.h"
#include "map/map.h"
#include "platform/qt/qt_color.h"

namespace app {
namespace {

// Draws each node in the colour the manager gives it; the selected table in
// lime and bold.
class TMapTreeDelegate : public QStyledItemDelegate {
 public:
  // The delegate belongs to the tree view and may outlive the manager, so the manager's destructor
  // calls Detach to stop it from calling back into a freed object.
  TMapTreeDelegate(TMapTreeViewManager* manager, QObject* parent) : QStyledItemDelegate(parent), manager_(manager) {}

  void Detach() { manager_ = nullptr; }

 protected:
  // Sets Text and HighlightedText to the same colour, so a highlighted row keeps the manager's
  // colour instead of the style's highlight text colour. With no manager or no item, the default
  // styling stays.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (manager_ == nullptr) return;
    auto* tree = manager_->TreeView();
    const QTreeWidgetItem* item = tree != nullptr ? tree->itemFromIndex(index) : nullptr;
    if (item == nullptr) return;
    platform::TColor color = TMapTreeViewManager::kDefaultTextColor;
    bool bold = false;
    manager_->CustomDrawItem(item, color, bold);
    const QColor qcolor = platform::ToQColor(color);
    option->palette.setColor(QPalette::Text, qcolor);
    option->palette.setColor(QPalette::HighlightedText, qcolor);
    option->font.setBold(bold);
  }

 private:
  TMapTreeViewManager* manager_;
};

// The suffix test ignores case, so both "a.ovm" and "A.OVM" count as older files.
bool IsOlderMapFile(const map::TKorMap& map) {
  return QString::fromStdString(map.FileName).endsWith(QStringLiteral(".ovm"), Qt::CaseInsensitive);
}

// Takes every child out, sorts it and puts it back, then recurses. The sort is stable, so equal
// captions keep their insertion order. With numeric mode off, "Map Position 10" sorts before "Map
// Position 2".
void SortChildren(QTreeWidgetItem* parent, const QCollator& collator) {
  QList<QTreeWidgetItem*> children = parent->takeChildren();
  std::stable_sort(children.begin(), children.end(), [&collator](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return collator.compare(a->text(0), b->text(0)) < 0;
  });
  parent->addChildren(children);
  for (QTreeWidgetItem* child : children) SortChildren(child, collator);
}

}  // namespace

// A null tree view leaves the manager inert; every method that touches the view checks for it. The
// delegate is parented to the tree view, which owns it.
TMapTreeViewManager::TMapTreeViewManager(QTreeWidget* tree_view) : tree_view_(tree_view) {
  if (tree_view_ == nullptr) return;
  QPalette palette = tree_view_->palette();
  palette.setColor(QPalette::Base, Qt::black);
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::Text, platform::ToQColor(kDefaultTextColor));
  tree_view_->setPalette(palette);
  tree_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_view_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_view_->setItemDelegate(new TMapTreeDelegate(this, tree_view_));
  tree_view_->viewport()->installEventFilter(this);
}

// ClearNodes empties the tree before freeing the nodes, so no item is left pointing at a freed
// node.
TMapTreeViewManager::~TMapTreeViewManager() {
  if (tree_view_ == nullptr) return;
  tree_view_->viewport()->removeEventFilter(this);
  if (auto* delegate = dynamic_cast<TMapTreeDelegate*>(tree_view_->itemDelegate())) delegate->Detach();
  ClearNodes();
}

void TMapTreeViewManager::SetImages(const QList<QIcon>& images) { images_ = images; }

void TMapTreeViewManager::SetMap(map::TKorMap* map) {
  map_ = map;
  Rebuild();
}

// These setters rebuild only when the value actually changes; SetMap rebuilds on every call.
void TMapTreeViewManager::SetMapImageIndex(int index) {
  if (index == map_image_index_) return;
  map_image_index_ = index;
  Rebuild();
}

void TMapTreeViewManager::SetGroupImageIndex(int index) {
  if (index == group_image_index_) return;
  group_image_index_ = index;
  Rebuild();
}

void TMapTreeViewManager::SetShowAutoTune(bool value) {
  if (value == show_auto_tune_) return;
  show_auto_tune_ = value;
  Rebuild();
}

void TMapTreeViewManager::SetAutoTuneFeature(bool value) {
  if (value == auto_tune_feature_) return;
  auto_tune_feature_ = value;
  Rebuild();
}

// Only the palette changes, so no rebuild is needed.
void TMapTreeViewManager::SetTreeColor(platform::TColor color) {
  if (tree_view_ == nullptr) return;
  const QColor qcolor = platform::ToQColor(color);
  if (tree_view_->palette().color(QPalette::Base) == qcolor) return;
  QPalette palette = tree_view_->palette();
  palette.setColor(QPalette::Base, qcolor);
  palette.setColor(QPalette::Window, qcolor);
  tree_view_->setPalette(palette);
}

void TMapTreeViewManager::ExpandAll() {
  if (tree_view_ != nullptr) tree_view_->expandAll();
  RaiseTreeChanged();
}

void TMapTreeViewManager::CollapseAll() {
  if (tree_view_ != nullptr) tree_view_->collapseAll();
  RaiseTreeChanged();
}

void TMapTreeViewManager::RaiseTreeChanged() {
  if (OnTreeChanged) OnTreeChanged(this);
}

void TMapTreeViewManager::ClearNodes() {
  if (tree_view_ != nullptr) {
    // Qt reports selection changes while items go; nobody listens to them.
    const QSignalBlocker blocker(tree_view_);
    const QSignalBlocker model_blocker(tree_view_->selectionModel());
    tree_view_->clear();
  }
  nodes_.clear();
}

// The old selected pointer may not belong to the new map, so it is dropped. ReselectTable restores
// the selection from the remembered ID after the signal blockers go out of scope.
void TMapTreeViewManager::Rebuild() {
  selected_table_ = nullptr;
  ClearNodes();
  if (tree_view_ == nullptr) return;
  {
    const QSignalBlocker blocker(tree_view_);
    const QSignalBlocker model_blocker(tree_view_->selectionModel());
    if (map_ != nullptr && !map_->IsEmpty()) {
      QString caption;
      switch (map_->Source) {
        case map::kSourceFile: caption = QString::fromStdString(map_->FileName); break;
        case map::kSourceNone:
        case map::kSourceNetwork: caption = QStringLiteral("Device Network"); break;
        default: caption = QStringLiteral("???"); break;
      }
      auto* root = new QTreeWidgetItem(tree_view_, QStringList(caption));
      SetImage(root, IsOlderMapFile(*map_) ? kOlderMapImageIndex : map_image_index_);
      // An invalid variant in kNodeRole makes NodeOf return null for the root item.
      root->setData(0, kNodeRole, QVariant());
      if (map::TKorDeviceMap* primary = map_->GetPrimaryMap()) {
        // Positions come from the primary map only; a position found only in the secondary or
        // ignition map gets no node.
        for (std::int32_t i = 0; i < primary->Positions.Count(); ++i) {
          if (const map::TKorPosition* position = primary->Positions.Get(i)) AddPosition(position->Number);
        }
      }
      QCollator collator;
      collator.setCaseSensitivity(Qt::CaseSensitive);
      collator.setNumericMode(false);
      SortChildren(tree_view_->invisibleRootItem(), collator);
    }
    tree_view_->expandAll();
    tree_view_->scrollToTop();
  }
  ReselectTable();
}

// Relies on Rebuild having checked map_ and the primary map and having made the root the first
// top-level item.
void TMapTreeViewManager::AddPosition(std::uint32_t number) {
  map::TKorDeviceMap* primary = map_->GetPrimaryMap();
  const map::TKorPosition* p = primary->Positions.Find(number);
  if (p == nullptr) return;
  QTreeWidgetItem* root = tree_view_->topLevelItem(0);
  QTreeWidgetItem* position_node =
      AddNode(root, QStringLiteral("Map Position ") + QString::number(number), kDefaultTextColor, nullptr,
              group_image_index_);

  const map::TKorDeviceMap* secondary = map_->GetSecondaryMap();
  QString module = QString::fromStdString(primary->GetModuleName());
  // In basic mode with a non-empty secondary map, one node stands for both modules. In advanced
  // mode, the secondary module gets a node of its own below.
  if (p->Mode == map::kPositionModeBasic && secondary != nullptr && !secondary->IsEmpty()) {
    module = QStringLiteral("Primary & Secondary Module");
  }
  AddModuleTables(module, position_node, *p);

  if (secondary != nullptr && p->Mode == map::kPositionModeAdvanced) {
    if (const map::TKorPosition* s = secondary->Positions.Find(number)) {
      AddModuleTables(QStringLiteral("Secondary Module"), position_node, *s);
    }
  }
  if (const map::TKorDeviceMap* ignition = map_->GetIgnitionMap()) {
    if (const map::TKorPosition* i = ignition->Positions.Find(number)) {
      AddModuleTables(QStringLiteral("Ignition Module"), position_node, *i);
    }
  }
}

void TMapTreeViewManager::AddModuleTables(const QString& caption, QTreeWidgetItem* position_node,
                                          const map::TKorPosition& position) {
  // A position without tables gets no module node.
  if (position.Tables.Count() == 0) return;
  QTreeWidgetItem* module_node = AddNode(position_node, caption, kDefaultTextColor, nullptr, group_image_index_);
  // Target AFR and trim tables appear when either flag is set; integrator tables also need
  // ShowIntegrator. All other tables always appear.
  const bool auto_tune = auto_tune_feature_ || show_auto_tune_;
  for (std::int32_t i = 0; i < position.Tables.Count(); ++i) {
    map::TKorTableData* table = position.Tables.Get(i);
    if (table == nullptr) continue;
    bool listed = true;
    switch (table->GetTypeLetter()) {
      case map::kTableTargetAFR:
      case map::kTableTrim: listed = auto_tune; break;
      case map::kTableIntegrator: listed = auto_tune && ShowIntegrator; break;
      default: break;
    }
    if (listed) AddTable(module_node, table);
  }
}

void TMapTreeViewManager::AddTable(QTreeWidgetItem* module_node, map::TKorTableData* table) {
  platform::TColor color = kDefaultTextColor;
  const auto letter = table->GetTypeLetter();
  const bool tuning = letter == map::kTableTargetAFR || letter == map::kTableIntegrator || letter == map::kTableTrim;
  // Tuning tables that are shown while the feature is off are drawn grey.
  if (tuning && show_auto_tune_ && !auto_tune_feature_) color = kDisabledColor;

  QTreeWidgetItem* parent = module_node;
  // Reuses an existing child with the same caption, so tables of the same cylinder share one group
  // node. It then moves the parent down one level, which gives the nesting Auto Tune, then
  // cylinder, then gear. A reused group keeps the colour of the table that created it.
  const auto group = [&](const QString& caption) {
    QTreeWidgetItem* child = FindChild(parent, caption);
    if (child == nullptr) child = AddNode(parent, caption, color, nullptr, group_image_index_);
    parent = child;
  };
  if (table->GetGroupName() == "Auto Tune") group(QStringLiteral("Auto Tune"));
  if (table->IsPerCylinder()) group(QString::fromStdString(table->GetCylinderText()));
  if (table->IsPerGear()) group(QString::fromStdString(table->GetGearText()));
  AddNode(parent, QString::fromStdString(table->GetTypeName()), color, table, kTableImageIndex);
}

QTreeWidgetItem* TMapTreeViewManager::AddNode(QTreeWidgetItem* parent, const QString& caption,
                                              platform::TColor color, map::TKorTableData* table,
                                              int image_index) {
  // nodes_ owns the node and the item holds only its address, which stays valid until ClearNodes.
  auto node = std::make_unique<TMapTreeNode>();
  node->Caption = caption;
  node->Color = color;
  node->Table = table;
  auto* item = new QTreeWidgetItem(parent, QStringList(caption));
  item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(node.get())));
  SetImage(item, image_index);
  nodes_.push_back(std::move(node));
  return item;
}

QTreeWidgetItem* TMapTreeViewManager::FindChild(QTreeWidgetItem* parent, const QString& caption) {
  for (int i = 0; i < parent->childCount(); ++i) {
    if (parent->child(i)->text(0) == caption) return parent->child(i);
  }
  return nullptr;
}

void TMapTreeViewManager::SetImage(QTreeWidgetItem* item, int index) const {
  item->setData(0, kImageIndexRole, index);
  // The index is stored even when it is out of range, but an icon is set only for a valid index,
  // so the default of -1 shows no icon.
  if (index >= 0 && index < images_.size()) item->setIcon(0, images_[index]);
}

TMapTreeNode* TMapTreeViewManager::NodeOf(const QTreeWidgetItem* item) {
  if (item == nullptr) return nullptr;
  return static_cast<TMapTreeNode*>(item->data(0, kNodeRole).value<void*>());
}

// Walks every item in the tree; the match is by table pointer.
QTreeWidgetItem* TMapTreeViewManager::FindTableItem(const map::TKorTableData* table) const {
  if (tree_view_ == nullptr || table == nullptr) return nullptr;
  for (QTreeWidgetItemIterator it(tree_view_); *it != nullptr; ++it) {
    const TMapTreeNode* node = NodeOf(*it);
    if (node != nullptr && node->Table == table) return *it;
  }
  return nullptr;
}

void TMapTreeViewManager::CustomDrawItem(const QTreeWidgetItem* item, platform::TColor& color, bool& bold) const {
  color = kDefaultTextColor;
  bold = false;
  const TMapTreeNode* node = NodeOf(item);
  if (node == nullptr) return;
  color = node->Color;
  // The selection is matched by pointer, so only the node of the current selected_table_ is drawn
  // in lime and bold.
  if (node->Table != nullptr && node->Table == selected_table_) {
    color = kSelectionColor;
    bold = true;
  }
}

// Expects map_ to be non-null, which ReselectTable checks. Searches the primary, secondary and
// ignition maps in that order, and the first match wins.
map::TKorTableData* TMapTreeViewManager::FindTableByID(const map::TKorTableID& id) const {
  for (const map::TKorDeviceMap* device_map : {map_->GetPrimaryMap(), map_->GetSecondaryMap(), map_->GetIgnitionMap()}) {
    if (device_map == nullptr) continue;
    const map::TKorPosition* position = device_map->Positions.Find(id.Position);
    if (position == nullptr) continue;
    if (map::TKorTableData* table = position->Tables.FindByID(id, true)) return table;
  }
  return nullptr;
}

// When the remembered table is missing from the new map, nothing is selected but the ID is kept,
// so a later rebuild can still restore it.
void TMapTreeViewManager::ReselectTable() {
  if (map_ == nullptr || remembered_id_ == nullptr) return;
  map::TKorTableData* table = FindTableByID(*remembered_id_);
  if (table == nullptr) return;
  SelectTable(table);
  if (OnRestoreSelection) OnRestoreSelection(this);
  RaiseTreeChanged();
}

void TMapTreeViewManager::SelectTable(map::TKorTableData* table) {
  if (table == nullptr) return;
  // Keeps its own copy of the ID, because the table may be freed together with its map.
  remembered_id_ = map::TKorTableID::CreateCopy(table->GetTableID());
  selected_table_ = table;
  if (OnTableSelected) OnTableSelected(this, table);
  if (tree_view_ != nullptr) tree_view_->viewport()->update();
}

// The tree-changed event fires even when the click lands on a non-table node or selects nothing.
void TMapTreeViewManager::TreeViewClick() {
  if (tree_view_ == nullptr) return;
  const QList<QTreeWidgetItem*> selected = tree_view_->selectedItems();
  if (!selected.isEmpty()) {
    const TMapTreeNode* node = NodeOf(selected.first());
    if (node != nullptr && node->Table != nullptr) SelectTable(node->Table);
  }
  RaiseTreeChanged();
}

void TMapTreeViewManager::TreeViewDblClick() { RaiseTreeChanged(); }

// Always returns the base result, so the view still handles every event. A double click arrives as
// press, release, double-click, release: the first release counts as a click and the last one is
// skipped.
bool TMapTreeViewManager::eventFilter(QObject* watched, QEvent* event) {
  if (tree_view_ != nullptr && watched == tree_view_->viewport()) {
    if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        // The release that ends a double click is no click of its own.
        if (skip_next_release_) {
          skip_next_release_ = false;
        } else {
          RunGuarded([this] { TreeViewClick(); });
        }
      }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        skip_next_release_ = true;
        RunGuarded([this] { TreeViewDblClick(); });
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app
