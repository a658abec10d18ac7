/*
 * Builds the map-tools menu under a root QMenu from the positions of a map's primary device map,
 * with one sub-menu per position when there are several. Each item keeps its position number in
 * its action data. Opening a menu refreshes the items' captions, enabled state and tools from the
 * current map. A click runs a tool method that changes the map through the map builder or the
 * auto-tune manager and reports through OnMapChanged. Removed menu entries are kept in retired_
 * while any handler runs, counted by running_, and are freed only once the last handler returns.
 * This is needed because a report can call SetMap while a click is still being delivered.
 */
#include "app/map_tools.h"

#include <QMenu>

#include "app/map_form_openers.h"
#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "app/services/window_parts.h"
#include "map/axis.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/map_at_manager.h"
#include "map/map_builder.h"
#include "map/network.h"
#include "map/table_data.h"
#include "platform/qt/dialog_service.h"

namespace app {
namespace {

// Axis lookups match on both the position number and the axis kind.
constexpr map::TKorAxisCriteria kByPositionAndKind = map::kAxisByPosition | map::kAxisByKind;

// Returns null when the device map has no axis of that kind at that position.
map::TKorAxis* FindAxis(const map::TKorDeviceMap& device_map, int position, map::TKorAxisKind kind) {
  return device_map.Axes.Find(kByPositionAndKind, static_cast<std::uint32_t>(position), kind, 0);
}

// A pressure table is one of the given letter on an RPM and a pressure axis.
bool HasPressureTable(const map::TKorDeviceMap& device_map, int position, std::uint8_t letter) {
  return device_map.HasTable(static_cast<std::uint32_t>(position), letter, map::kAxisRPM, map::kAxisPressure);
}

// The same check for a table on an RPM and a throttle-position axis.
bool HasTpsTable(const map::TKorDeviceMap& device_map, int position, std::uint8_t letter) {
  return device_map.HasTable(static_cast<std::uint32_t>(position), letter, map::kAxisRPM, map::kAxisTPS);
}

// For example, "&Add && Go" becomes "Add & Go". A single "&" is dropped, and a "&&" pair keeps one
// ampersand.
QString WithoutAccelerators(const QString& text) {
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      // "&&" stands for one ampersand.
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) plain += text[++i];
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// A TMenuItem is matched by its own caption, any other action by its text.
QString CaptionOf(const QAction* action) {
  if (const auto* item = qobject_cast<const TMenuItem*>(action)) return item->Caption();
  return action->text();
}

// The sub-item of the menu whose caption is the translated text, ignoring
// accelerator marks and letter case.
QAction* FindItem(const QMenu* menu, const char* english) {
  // A null menu, or a caption that is not found, gives null; SetEnabled and the qobject_casts
  // below accept null.
  if (menu == nullptr) return nullptr;
  // The wanted text is translated first, so lookups by English caption work in any language the
  // menus are shown in.
  const QString wanted = WithoutAccelerators(Translated(QString::fromLatin1(english)));
  for (QAction* action : menu->actions()) {
    if (WithoutAccelerators(CaptionOf(action)).compare(wanted, Qt::CaseInsensitive) == 0) return action;
  }
  return nullptr;
}

// The run of blanks some questions carry before their line break.
QString Blanks38() { return QString(38, QLatin1Char(' ')); }

// Reads the position number that NewSubMenu stored in the menu's own action; a null menu gives 0.
int PositionOf(const QMenu* menu) { return menu != nullptr ? menu->menuAction()->data().toInt() : 0; }

void SetEnabled(QAction* item, bool enabled) {
  if (item != nullptr) item->setEnabled(enabled);
}

}  // namespace

TMapTools::TMapTools(QWidget* owner, QMenu* root_item, map::TKorNetwork* network,
                     device::TChanManager* chan_manager)
    : owner_(owner), root_(root_item), network_(network), chan_manager_(chan_manager) {
  // The root shows the items directly when the map has one position or none, so its opening
  // refreshes itself like a position sub-menu.
  if (root_ != nullptr) {
    root_connection_ = QObject::connect(root_, &QMenu::aboutToShow, root_, [this] {
      RunGuarded([this] { RunHandler([this] { UpdatePositionMenu(root_); }); });
    });
  }
}

// Disconnecting first keeps the root's opening from running into a half-destroyed object. Entries
// retired while a handler ran are then deleted at once, because there will be no later chance to
// free them.
TMapTools::~TMapTools() {
  QObject::disconnect(root_connection_);
  RemoveItems();
  for (QPointer<QObject>& item : retired_) delete item.data();
  retired_.clear();
}

// --- The menu ----------------------------------------------------------------

void TMapTools::SetMap(map::TKorMap* map) {
  // The old items are retired before the null checks, so a null map leaves an empty menu.
  map_ = map;
  RemoveItems();
  if (map_ == nullptr || root_ == nullptr) return;
  map::TKorDeviceMap* primary = map_->GetPrimaryMap();
  // The primary's lock is held through counting, sorting and reading the positions, so they cannot
  // change between those steps.
  platform::RecursiveLock lock = primary->Guard();
  const std::int32_t count = primary->Positions.Count();
  if (count <= 1) {
    // The menu of the only position, under its own number: tools working on
    // another number would add tables where the map has no RPM axis.
    const std::uint32_t number = count == 1 ? primary->Positions.Get(0)->Number : 1;
    BuildPositionMenu(root_, number);
    return;
  }
  // The positions are sorted in place, still under the lock, and the sub-menus are built in that
  // order.
  primary->Positions.Sort();
  for (std::int32_t i = 0; i < primary->Positions.Count(); ++i) {
    const std::uint32_t number = primary->Positions.Get(i)->Number;
    QMenu* item = NewSubMenu(root_, QStringLiteral("Position ") + QString::number(number), number,
                             &TMapTools::UpdatePositionMenu);
    BuildPositionMenu(item, number);
  }
}

// The Add items start without a tool: PressureMenuOpened and AutoTuneMenuOpened give them their
// caption and tool each time their menu opens.
void TMapTools::BuildPositionMenu(QMenu* parent, std::uint32_t position) {
  const auto tr = [](const char* text) { return Translated(QString::fromLatin1(text)); };
  NewItem(parent, tr("Advance/Demote Map"), position, &TMapTools::AdvanceDemoteMapClick);
  parent->addSeparator();
  QMenu* pressure = NewSubMenu(parent, tr("Pressure Table(s)"), position, &TMapTools::PressureMenuOpened);
  NewItem(pressure, tr("Add Fuel Table(s)"), position, nullptr);
  NewItem(pressure, tr("Add Ignition Table(s)"), position, nullptr);
  pressure->addSeparator();
  NewItem(pressure, tr("Configure Table Axis"), position, &TMapTools::ConfigureTableAxisClick);
  QMenu* auto_tune = NewSubMenu(parent, tr("Auto Tune Tables"), position, &TMapTools::AutoTuneMenuOpened);
  NewItem(auto_tune, tr("Add Tables"), position, nullptr);
  auto_tune->addSeparator();
  NewItem(auto_tune, tr("Accept All Trims"), position, &TMapTools::AcceptAllTrimsClick);
  NewItem(auto_tune, tr("Clear All Trims"), position, &TMapTools::ClearAllTrimsClick);
}

// The position is stored as an int in the action's data; SetTool's click handler reads it back at
// click time.
TMenuItem* TMapTools::NewItem(QMenu* parent, const QString& caption, std::uint32_t position, TTool tool) {
  auto* item = new TMenuItem(parent, QString(), caption);
  item->setData(static_cast<int>(position));
  SetTool(item, tool);
  return item;
}

// A null tool clears the click handler, so clicking the item does nothing.
void TMapTools::SetTool(TMenuItem* item, TTool tool) {
  if (tool == nullptr) {
    item->SetOnClick({});
    return;
  }
  item->SetOnClick([this, item, tool] {
    const int position = item->data().toInt();
    // The tool runs inside RunHandler, so menu entries removed while it runs, for example by a
    // listener calling SetMap, are not freed under the click. OnToolChosen is told before the tool
    // starts.
    RunHandler([this, tool, position] {
      if (OnToolChosen) OnToolChosen(this);
      (this->*tool)(position);
    });
  });
}

QMenu* TMapTools::NewSubMenu(QMenu* parent, const QString& caption, std::uint32_t position,
                             void (TMapTools::*opened)(QMenu*)) {
  auto* item = new QMenu(caption, parent);
  parent->addMenu(item);
  item->menuAction()->setData(static_cast<int>(position));
  // The connection's context is the sub-menu itself, so it goes away when the sub-menu is
  // destroyed.
  QObject::connect(item, &QMenu::aboutToShow, item, [this, item, opened] {
    // The by-reference captures are safe because both lambdas run before the outer one returns.
    RunGuarded([&] { RunHandler([&] { (this->*opened)(item); }); });
  });
  return item;
}

// Entries are detached, hidden and disabled at once but not deleted. Freeing waits until no
// handler is running.
void TMapTools::RemoveItems() {
  if (root_ == nullptr) return;
  const QList<QAction*> items = root_->actions();
  for (QAction* action : items) {
    root_->removeAction(action);
    action->setVisible(false);
    action->setEnabled(false);
    // A sub-menu's item belongs to the sub-menu, which holds the rest.
    QObject* owner = action->menu() != nullptr ? static_cast<QObject*>(action->menu()) : action;
    // An open sub-menu is closed before it is retired.
    if (auto* menu = qobject_cast<QMenu*>(owner)) menu->hide();
    retired_.emplace_back(owner);
  }
  if (running_ == 0) FreeRetired();
}

// The list is swapped out first so retired_ is empty before any deletion is queued. QPointer skips
// entries already destroyed elsewhere.
void TMapTools::FreeRetired() {
  std::vector<QPointer<QObject>> retired;
  retired.swap(retired_);
  // Freed from the event loop, after whatever delivered the click is done.
  for (QPointer<QObject>& item : retired) {
    if (item != nullptr) item->deleteLater();
  }
}

// Calls can nest. The Leave guard decrements running_ even when the handler throws, and only the
// outermost exit frees the retired entries.
void TMapTools::RunHandler(const std::function<void()>& handler) {
  ++running_;
  struct Leave {
    TMapTools* tools;
    ~Leave() {
      if (--tools->running_ == 0) tools->FreeRetired();
    }
  } leave{this};
  handler();
}

// All three entries are disabled first, so a null or empty map leaves them disabled. Auto tune is
// enabled only when the primary has exactly one position.
void TMapTools::UpdatePositionMenu(QMenu* item) {
  QAction* advance = FindItem(item, "Advance/Demote Map");
  QAction* pressure = FindItem(item, "Pressure Table(s)");
  QAction* auto_tune = FindItem(item, "Auto Tune Tables");
  for (QAction* action : {advance, pressure, auto_tune}) SetEnabled(action, false);
  if (map_ == nullptr || map_->IsEmpty()) return;
  SetEnabled(advance, true);
  SetEnabled(pressure, true);
  SetEnabled(auto_tune, map_->GetPrimaryMap()->Positions.Count() == 1);
}

// Configure Table Axis is enabled only when this position has a fuel or ignition pressure table.
void TMapTools::PressureMenuOpened(QMenu* item) {
  const int p = PositionOf(item);
  QAction* configure = FindItem(item, "Configure Table Axis");
  SetEnabled(configure, false);
  if (map_ == nullptr) return;
  const map::TKorDeviceMap& primary = *map_->GetPrimaryMap();
  const map::TKorDeviceMap& ignition = *map_->GetIgnitionMap();
  const auto tr = [](const char* text) { return Translated(QString::fromLatin1(text)); };

  // The item is looked up under both captions because each opening may switch it between Add and
  // Delete.
  QAction* fuel = FindItem(item, "Delete Fuel Table(s)");
  if (fuel == nullptr) fuel = FindItem(item, "Add Fuel Table(s)");
  if (auto* fuel_item = qobject_cast<TMenuItem*>(fuel)) {
    if (HasPressureTable(primary, p, map::kTableFuel)) {
      fuel_item->SetCaption(tr("Delete Fuel Table(s)"));
      SetTool(fuel_item, &TMapTools::DeleteFuelTablesClick);
      SetEnabled(configure, true);
    } else {
      fuel_item->SetCaption(tr("Add Fuel Table(s)"));
      SetTool(fuel_item, &TMapTools::AddFuelTablesClick);
    }
  }

  QAction* ign = FindItem(item, "Delete Ignition Table(s)");
  if (ign == nullptr) ign = FindItem(item, "Add Ignition Table(s)");
  if (auto* ign_item = qobject_cast<TMenuItem*>(ign)) {
    // Delete is offered when either the primary or the ignition map has an ignition pressure
    // table. Add is enabled only when one of them has ignition outputs.
    if (HasPressureTable(primary, p, map::kTableIgnition) || HasPressureTable(ignition, p, map::kTableIgnition)) {
      ign_item->SetCaption(tr("Delete Ignition Table(s)"));
      SetTool(ign_item, &TMapTools::DeleteIgnitionTablesClick);
      ign_item->setEnabled(true);
      SetEnabled(configure, true);
    } else {
      ign_item->SetCaption(tr("Add Ignition Table(s)"));
      SetTool(ign_item, &TMapTools::AddIgnitionTablesClick);
      ign_item->setEnabled(primary.HasIgnitionOutputs() || ignition.HasIgnitionOutputs());
    }
  }
}

// Auto-tune tables count as present when a target AFR table exists on either a throttle-position
// or a pressure axis. Accept and Clear are enabled only when a trim table holds a non-zero value.
void TMapTools::AutoTuneMenuOpened(QMenu* item) {
  const int p = PositionOf(item);
  QAction* table = FindItem(item, "Delete Tables");
  if (table == nullptr) table = FindItem(item, "Add Tables");
  QAction* accept = FindItem(item, "Accept All Trims");
  QAction* clear = FindItem(item, "Clear All Trims");
  auto* table_item = qobject_cast<TMenuItem*>(table);
  if (map_ == nullptr) return;
  const map::TKorDeviceMap& primary = *map_->GetPrimaryMap();
  const auto tr = [](const char* text) { return Translated(QString::fromLatin1(text)); };
  if (HasTpsTable(primary, p, map::kTableTargetAFR) || HasPressureTable(primary, p, map::kTableTargetAFR)) {
    if (table_item != nullptr) {
      table_item->SetCaption(tr("Delete Tables"));
      SetTool(table_item, &TMapTools::DeleteTablesClick);
    }
    const auto at = static_cast<std::uint32_t>(p);
    const bool trims = primary.HasNonZeroTable(at, map::kTableTrim, map::kAxisRPM, map::kAxisTPS) ||
                       primary.HasNonZeroTable(at, map::kTableTrim, map::kAxisRPM, map::kAxisPressure);
    SetEnabled(accept, trims);
    SetEnabled(clear, trims);
  } else {
    if (table_item != nullptr) {
      table_item->SetCaption(tr("Add Tables"));
      SetTool(table_item, &TMapTools::AddTablesClick);
    }
    SetEnabled(accept, false);
    SetEnabled(clear, false);
  }
}

// --- Reporting -------------------------------------------------------------------

void TMapTools::Report() {
  // Listeners get this object and may read or replace the map through it.
  if (OnMapChanged) OnMapChanged(this);
}

// Structural changes set the map's source to kSourceNone before reporting; value-only changes call
// Report directly and keep the source.
void TMapTools::ReportStructureChange(map::TKorMap& map) {
  map.Source = map::kSourceNone;
  Report();
}

// --- The dialogs -----------------------------------------------------------------

void TMapTools::RunMapToolForm(std::string_view name, int position) {
  // The map before the window is remembered so it can be restored after the window and its result
  // are freed.
  if (map_ == nullptr) return;
  map::TKorMap* previous = map_;
  const TMapToolFormArgs args{owner_, position, map_, network_, chan_manager_};
  std::unique_ptr<TMapToolForm> form = CreateMapToolForm(name, args);
  if (form == nullptr) return;
  form->ShowModal();
  if (!form->Done()) return;
  map::TKorMap* result = form->ResultMap();
  // Advance/Demote reports even when it closed with OK but built no map; the other windows report
  // only with a result.
  const bool advance = name == kAdvanceDemoteForm;
  if (result == nullptr && !advance) return;
  // map_ points at the result during Report, so listeners see the new map and can take it over
  // with SetMap.
  if (result != nullptr) map_ = result;
  Report();
  // Freeing the window frees its result map as well.
  form.reset();
  // Nobody took the result and handed back a map of their own: the tools
  // go on with the map they had rather than with the freed result.
  if (result != nullptr && map_ == result) map_ = previous;
}

void TMapTools::AdvanceDemoteMapClick(int position) { RunMapToolForm(kAdvanceDemoteForm, position); }

void TMapTools::ConfigureTableAxisClick(int position) { RunMapToolForm(kPressureTableForm, position); }

// --- Pressure tables -------------------------------------------------------------

void TMapTools::CreateDefaultPressureAxes(int position) {
  // Pressure axes are always added to the primary, and to the secondary and ignition maps only
  // when they are not empty.
  const map::TKorMapBuilder builder;
  const auto at = static_cast<std::uint32_t>(position);
  builder.AddPressureAxis(*map_->GetPrimaryMap(), at);
  for (map::TKorDeviceMap* device_map : {map_->GetSecondaryMap(), map_->GetIgnitionMap()}) {
    if (!device_map->IsEmpty()) builder.AddPressureAxis(*device_map, at);
  }
}

// Nothing is removed while any fuel or ignition pressure table remains at the position. Otherwise
// the pressure axis is removed from all three device maps.
void TMapTools::RemoveUnusedPressureAxes(int position) {
  map::TKorDeviceMap& primary = *map_->GetPrimaryMap();
  map::TKorDeviceMap& ignition = *map_->GetIgnitionMap();
  if (HasPressureTable(primary, position, map::kTableFuel) ||
      HasPressureTable(primary, position, map::kTableIgnition) ||
      HasPressureTable(ignition, position, map::kTableIgnition)) {
    return;
  }
  const map::TKorMapBuilder builder;
  const auto at = static_cast<std::uint32_t>(position);
  for (map::TKorDeviceMap* device_map : {&primary, map_->GetSecondaryMap(), &ignition}) {
    builder.RemovePressureAxis(*device_map, at);
  }
}

void TMapTools::AddFuelTablesClick(int position) {
  if (map_ == nullptr) return;
  map::TKorMap& map = *map_;
  map::TKorDeviceMap& primary = *map.GetPrimaryMap();
  map::TKorDeviceMap& secondary = *map.GetSecondaryMap();
  const map::TKorMapBuilder builder;
  const auto at = static_cast<std::uint32_t>(position);
  bool defaults = false;
  // A missing primary pressure axis is copied from the ignition map when it has one. Only when
  // neither map has one are default axes made, and the axis window is opened afterwards.
  if (FindAxis(primary, position, map::kAxisPressure) == nullptr) {
    if (const map::TKorAxis* axis = FindAxis(*map.GetIgnitionMap(), position, map::kAxisPressure)) {
      builder.SetPressureAxis(primary, at, *axis);
      if (!secondary.IsEmpty()) builder.SetPressureAxis(secondary, at, *axis);
    } else {
      CreateDefaultPressureAxes(position);
      defaults = true;
    }
  }
  int result = builder.ReplacePressureTables(primary, map::kLayoutBasic, map::kTableFuel, at);
  // The secondary is changed only when it is not empty and the primary succeeded.
  if (result == 0 && !secondary.IsEmpty()) {
    result = builder.ReplacePressureTables(secondary, map::kLayoutBasic, map::kTableFuel, at);
  }
  // After a failure the source is left alone and the map is reported as it now is.
  if (result != 0) {
    platform::Dialogs().Error(QStringLiteral("There was an error creating a pressure based table"));
    // The map keeps what was done: show it as it is now.
    Report();
    return;
  }
  ReportStructureChange(map);
  // The axis window opens after the report, so the user can set up the default axes just made.
  if (defaults) ConfigureTableAxisClick(position);
}

void TMapTools::AddIgnitionTablesClick(int position) {
  if (map_ == nullptr) return;
  map::TKorMap& map = *map_;
  map::TKorDeviceMap& primary = *map.GetPrimaryMap();
  map::TKorDeviceMap& ignition = *map.GetIgnitionMap();
  const map::TKorMapBuilder builder;
  const auto at = static_cast<std::uint32_t>(position);
  bool defaults = false;
  // The ignition map borrows the primary's pressure axis; only when neither map has one are
  // defaults made.
  if (FindAxis(ignition, position, map::kAxisPressure) == nullptr) {
    if (const map::TKorAxis* axis = FindAxis(primary, position, map::kAxisPressure)) {
      builder.SetPressureAxis(ignition, at, *axis);
    } else {
      CreateDefaultPressureAxes(position);
      defaults = true;
    }
  }
  // Tables are replaced only in maps that have ignition outputs; the builder's results are not
  // checked here.
  if (primary.HasIgnitionOutputs()) {
    builder.ReplacePressureTables(primary, map::kLayoutBasic, map::kTableIgnition, at);
  }
  if (ignition.HasIgnitionOutputs()) {
    builder.ReplacePressureTables(ignition, map::kLayoutBasic, map::kTableIgnition, at);
  }
  ReportStructureChange(map);
  if (defaults) ConfigureTableAxisClick(position);
}

void TMapTools::DeleteIgnitionTablesClick(int position) {
  if (map_ == nullptr) return;
  if (!platform::Dialogs().Confirm(Translated(
          QStringLiteral("This will remove the pressure ignition offset table(s).\r\nDo you wish to delete the "
                         "table(s)?")))) {
    return;
  }
  map::TKorMap& map = *map_;
  const map::TKorMapBuilder builder;
  const auto at = static_cast<std::uint32_t>(position);
  // Tables are removed from both the primary and the ignition map, and the shared axes afterwards
  // only if nothing still uses them.
  builder.RemovePressureTables(*map.GetPrimaryMap(), at, map::kTableIgnition);
  builder.RemovePressureTables(*map.GetIgnitionMap(), at, map::kTableIgnition);
  RemoveUnusedPressureAxes(position);
  ReportStructureChange(map);
}

void TMapTools::DeleteFuelTablesClick(int position) {
  if (map_ == nullptr) return;
  if (!platform::Dialogs().Confirm(Translated(QStringLiteral(
          "This will remove the pressure fuel offset table(s).\r\nDo you wish to delete the table(s)?")))) {
    return;
  }
  // Auto-tune tables that depend on the fuel tables need a second confirmation and are deleted
  // before the fuel tables.
  if (HasPressureTable(*map_->GetPrimaryMap(), position, map::kTableTargetAFR)) {
    if (!platform::Dialogs().Confirm(Translated(
            QStringLiteral("There are auto tune tables that dependent on these fuel table(s).\r\nDo you wish to "
                           "continue and delete the auto tune table(s)?")))) {
      return;
    }
    DeleteAutoTuneTables(map_, position);
    // DeleteAutoTuneTables reports, and a listener may replace or clear map_. It is checked again
    // and read anew below.
    if (map_ == nullptr) return;
  }
  map::TKorMap& map = *map_;
  map::TKorDeviceMap& secondary = *map.GetSecondaryMap();
  const map::TKorMapBuilder builder;
  const auto at = static_cast<std::uint32_t>(position);
  // The secondary is changed only after the primary succeeded, the same order as when the tables
  // were added.
  int result = builder.RemovePressureTables(*map.GetPrimaryMap(), at, map::kTableFuel);
  if (result == 0 && !secondary.IsEmpty()) result = builder.RemovePressureTables(secondary, at, map::kTableFuel);
  if (result != 0) {
    platform::Dialogs().Error(Translated(QStringLiteral("There was an error deleting a pressure based table")));
    Report();
    return;
  }
  RemoveUnusedPressureAxes(position);
  ReportStructureChange(map);
}

// --- Auto-tune tables and trims ------------------------------------------------------

void TMapTools::AddTablesClick(int position) {
  if (map_ != nullptr) AddAutoTuneTables(map_, position, true);
}

// The trim layout comes from the wideband sensor count: 1 gives basic, 2 gives per cylinder, any
// other count gives 0 and no tables are added. For example, 2 sensors with a gear fuel table give
// kLayoutCylinderGear.
void TMapTools::AddAutoTuneTables(map::TKorMap* map, int position, bool report) {
  if (map == nullptr) return;
  map::TKorDeviceMap& primary = *map->GetPrimaryMap();
  map::TKorDeviceMap& secondary = *map->GetSecondaryMap();
  const auto at = static_cast<std::uint32_t>(position);

  const std::uint8_t sensors = primary.WidebandConfig.GetNumSensors();
  map::TKorTableLayout trim_layout = sensors == 1 ? map::kLayoutBasic : sensors == 2 ? map::kLayoutCylinder : 0;
  if (trim_layout != 0) {
    // Only the throttle-position fuel table is checked for a gear layout.
    const map::TKorTableLayout fuel = primary.GetTableLayout(at, map::kTableFuel, map::kAxisRPM, map::kAxisTPS);
    if (fuel == map::kLayoutGear || fuel == map::kLayoutCylinderGear) {
      trim_layout = trim_layout == map::kLayoutBasic ? map::kLayoutGear : map::kLayoutCylinderGear;
    }
  }

  TAutoTuneMethod method;
  const bool fuel_pressure = HasPressureTable(primary, position, map::kTableFuel);
  const bool has_secondary = !secondary.IsEmpty();
  // The method chooser is asked only when there is a choice. Otherwise the defaults apply: primary
  // only, on throttle position. Cancelling returns before anything changes.
  if (has_secondary || fuel_pressure) {
    if (!SelectAutoTuneMethod(fuel_pressure, has_secondary, method)) return;
  }

  if (trim_layout != 0) {
    const map::TKorMapBuilder builder;
    const map::TKorAxisKind x_kind = method.style == 1 ? map::kAxisPressure : map::kAxisTPS;
    builder.AddAutoTuneTables(primary, map::kLayoutBasic, x_kind, at, trim_layout);
    // Trims are added to the secondary only when it exists and both devices were chosen.
    if (has_secondary && method.devices == 1) builder.AddTrimTables(secondary, trim_layout, x_kind, at);
  }
  // The source is reset and the map reported even when no tables were added.
  map->Source = map::kSourceNone;
  // report lets a caller make further changes first and report once.
  if (report) Report();
}

void TMapTools::DeleteTablesClick(int position) {
  if (map_ == nullptr) return;
  const QString question = Translated(QStringLiteral("This will remove the auto tune tables.")) +
                           QStringLiteral("\r\n") + Translated(QStringLiteral("Do you wish to delete these tables?"));
  if (platform::Dialogs().Confirm(question)) DeleteAutoTuneTables(map_, position);
}

// Every auto-tune table at the position is removed in one builder call. After a failure the map is
// reported without resetting its source.
void TMapTools::DeleteAutoTuneTables(map::TKorMap* map, int position) {
  if (map == nullptr) return;
  const map::TKorMapBuilder builder;
  if (builder.RemoveAllAutoTuneTables(*map, static_cast<std::uint32_t>(position)) != 0) {
    platform::Dialogs().Error(Translated(QStringLiteral("There was an error deleting auto tune tables")));
    Report();
    return;
  }
  ReportStructureChange(*map);
}

void TMapTools::AcceptAllTrimsClick(int position) {
  if (map_ == nullptr) return;
  if (!platform::Dialogs().Confirm(Translated(
          QStringLiteral("This will apply all of the auto tune trims to their respective fuel tables.") + Blanks38() +
          QStringLiteral("\r\nDo you wish to apply these trims?")))) {
    return;
  }
  const map::TKorMapATManager trims;
  const auto at = static_cast<std::uint32_t>(position);
  // Trims are cleared only after they were applied without error, so a failed apply keeps them.
  int result = trims.AcceptAllTrims(*map_, at);
  if (result == 0) result = trims.ClearAllTrims(*map_, at);
  if (result != 0) {
    platform::Dialogs().Error(Translated(QStringLiteral("There was an error accepting auto tune trims.")));
  }
  // No table was added or removed: the source stays.
  Report();
}

void TMapTools::ClearAllTrimsClick(int position) {
  if (map_ == nullptr) return;
  if (!platform::Dialogs().Confirm(Translated(
          QStringLiteral("This will clear all current auto tune trims.") + Blanks38() +
          QStringLiteral("\r\nDo you wish to clear all of these trims?")))) {
    return;
  }
  const map::TKorMapATManager trims;
  if (trims.ClearAllTrims(*map_, static_cast<std::uint32_t>(position)) != 0) {
    platform::Dialogs().Error(Translated(QStringLiteral("There was an error clearing auto tune trims.")));
  }
  Report();
}

// --- Ignition table --------------------------------------------------------------------

void TMapTools::EnsureIgnitionTable(int position) {
  // The network decides which module carries the ignition table; for any other module nothing is
  // done.
  if (map_ == nullptr || network_ == nullptr) return;
  map::TKorMap& map = *map_;
  map::TKorDeviceMap& primary = *map.GetPrimaryMap();
  map::TKorDeviceMap& ignition = *map.GetIgnitionMap();
  map::TKorDeviceMap* receiver = nullptr;
  switch (network_->IgnitionTableModule()) {
    case map::kModulePrimary: receiver = &primary; break;
    case map::kModuleIgnition: receiver = &ignition; break;
    default: return;
  }
  // Nothing is added when the receiver already has a throttle-position ignition table, or when the
  // ignition map already has a throttle-position axis.
  if (HasTpsTable(*receiver, position, map::kTableIgnition)) return;
  if (FindAxis(ignition, position, map::kAxisTPS) != nullptr) return;
  const map::TKorMapBuilder builder;
  // Axes the primary lacks are not copied, and the table is added either way.
  if (receiver == &ignition) {
    // The ignition module's tables run on copies of the primary's axes.
    for (map::TKorAxisKind kind : {map::kAxisRPM, map::kAxisTPS}) {
      if (const map::TKorAxis* axis = FindAxis(primary, position, kind)) builder.AddAxisCopy(ignition, *axis);
    }
  }
  builder.AddIgnitionTable(*receiver, static_cast<std::uint32_t>(position));
  ReportStructureChange(map);
}

}  // namespace app
