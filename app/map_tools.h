#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace device {
class TChanManager;
}
namespace map {
class TKorDeviceMap;
class TKorMap;
class TKorNetwork;
}

namespace app {

class TMenuItem;

// The "&Map Tools" menu. It follows the displayed map: one position menu
// under the root for a map of at most one position, else one "Position n"
// item per position, each with its position menu. The tools change the
// layouts of a position, add and remove its pressure tables and their
// pressure axis, add and remove its auto-tune tables, and accept or clear
// its trims. They change the map in memory only and report every change
// through OnMapChanged; the main window then shows the map again, which
// rebuilds this menu.
//
// Every item carries its position number in its data. A rebuild never
// deletes an item whose handler may still be running: the old items are
// detached and hidden at once and freed once no handler of the menu runs.
class TMapTools {
 public:
  TMapTools(QWidget* owner, QMenu* root_item, map::TKorNetwork* network, device::TChanManager* chan_manager);
  ~TMapTools();
  TMapTools(const TMapTools&) = delete;
  TMapTools& operator=(const TMapTools&) = delete;

  // Stores the map (not owned; none empties the menu) and rebuilds the menu.
  void SetMap(map::TKorMap* map);
  // The map the menu reflects: normally the displayed map; while a dialog's
  // result is being reported, that result.
  map::TKorMap* GetMap() const { return map_; }

  // Gives the module that drives the ignition outputs an Ignition TPS table
  // at the position, when it has none.
  void EnsureIgnitionTable(int position);
  // Adds the auto-tune tables of a position to the map; reports the change
  // only when asked.
  void AddAutoTuneTables(map::TKorMap* map, int position, bool report);
  // Removes the auto-tune tables of a position from every device map.
  void DeleteAutoTuneTables(map::TKorMap* map, int position);

  // Called with the tools after a tool changed the map.
  std::function<void(TMapTools*)> OnMapChanged;
  // Called with the tools as a tool is chosen, before it reads or changes
  // the map.
  std::function<void(TMapTools*)> OnToolChosen;

  // What runs when a menu with sub-items opens: the root item or a position
  // item, the "Pressure Table(s)" item and the "Auto Tune Tables" item.
  void UpdatePositionMenu(QMenu* item);
  void PressureMenuOpened(QMenu* item);
  void AutoTuneMenuOpened(QMenu* item);

  // The tools, for the position given.
  void AdvanceDemoteMapClick(int position);
  void ConfigureTableAxisClick(int position);
  void AddFuelTablesClick(int position);
  void DeleteFuelTablesClick(int position);
  void AddIgnitionTablesClick(int position);
  void DeleteIgnitionTablesClick(int position);
  void AddTablesClick(int position);
  void DeleteTablesClick(int position);
  void AcceptAllTrimsClick(int position);
  void ClearAllTrimsClick(int position);

  // Items detached by a rebuild and not yet freed.
  std::size_t RetiredCount() const { return retired_.size(); }

 private:
  using TTool = void (TMapTools::*)(int);

  void BuildPositionMenu(QMenu* parent, std::uint32_t position);
  TMenuItem* NewItem(QMenu* parent, const QString& caption, std::uint32_t position, TTool tool);
  QMenu* NewSubMenu(QMenu* parent, const QString& caption, std::uint32_t position,
                    void (TMapTools::*opened)(QMenu*));
  void SetTool(TMenuItem* item, TTool tool);
  void RemoveItems();
  void FreeRetired();
  // Runs a handler of the menu; retired items are freed after the
  // outermost one returns.
  void RunHandler(const std::function<void()>& handler);

  void Report();
  // Sets the source to none, then reports.
  void ReportStructureChange(map::TKorMap& map);
  void CreateDefaultPressureAxes(int position);
  void RemoveUnusedPressureAxes(int position);
  void RunMapToolForm(std::string_view name, int position);

  QWidget* owner_;
  QMenu* root_;
  map::TKorNetwork* network_;
  device::TChanManager* chan_manager_;
  map::TKorMap* map_ = nullptr;
  QMetaObject::Connection root_connection_;
  std::vector<QPointer<QObject>> retired_;
  int running_ = 0;
};

}  // namespace app
