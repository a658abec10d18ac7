#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/services/window_parts.h"

class QMenu;

namespace device {
class TDeviceID;
}
namespace map {
class TKorMap;
class TKorNetwork;
class TKorNetworkDevice;
}  // namespace map

namespace app {

class TFormMain;

// A "Remove" entry of the network menu: it holds a copy of its module's
// identity, which goes with the entry.
class TNetworkMenuItem : public TMenuItem {
  Q_OBJECT

 public:
  TNetworkMenuItem(QMenu* menu, const QString& caption, const device::TDeviceID& id);
  ~TNetworkMenuItem() override;
  const device::TDeviceID* ID() const { return id_.get(); }

 private:
  std::unique_ptr<device::TDeviceID> id_;
};

// The "&Manage Network" submenu and the work that follows a change of the
// network's membership: one entry per member module with its "Remove"
// entry, the search for connected modules that are not members, the entry
// that starts the sync utility, and, when the membership changes, the
// device map adapted to the new set of modules and sent, two feature bits
// and a receive flag aligned between the modules, and the primary's
// integrator and trim tables copied to the secondary.
//
// Main thread only. The search, a removal and a synchronisation run as map
// operations of the main window: no discovery pass starts and what worker
// threads post waits until they end. A rebuild from inside the handler of
// one of the menu's own entries detaches the old entries at once and frees
// them from the event loop, after the handler has returned.
class TNetworkMenu {
 public:
  // The utility's program file, in the program's folder.
  static constexpr const char* kUtilityName = "Tavrel";
  // Reads of a module's CAN receive record, and the pause after a failed one.
  static constexpr int kCanRxTries = 5;
  static constexpr int kCanRxPauseMs = 200;
  // Bits of the feature enable word kept equal across the modules.
  static constexpr std::uint32_t kAlignedFeatureBits = 0x0C;
  // The receive record's entries and the table code whose flag is cleared.
  static constexpr int kCanRxEntries = 16;
  static constexpr std::uint8_t kDirectoryTableCode = 28;

  // Neither the window, the submenu nor the network is owned; the submenu
  // stays untouched until the first rebuild.
  TNetworkMenu(TFormMain* main, QMenu* submenu, map::TKorNetwork* network);
  ~TNetworkMenu();
  TNetworkMenu(const TNetworkMenu&) = delete;
  TNetworkMenu& operator=(const TNetworkMenu&) = delete;

  // Removes every entry; their identity copies go with them.
  void Clear();
  // Fills the submenu from the network's membership as it now stands.
  void Rebuild();
  // "Primary Module (KorV)" and so on; the first word group translated.
  static QString GetDeviceLabel(std::uint8_t kind);
  // The utility's program file: the program's folder and "/Tavrel".
  static QString UtilityPath();
  // The file names a regular file the user may execute.
  static bool UtilityPresent();

  // Asks about every connected module that is not a member; true when one
  // was found. False at once while a search is running.
  bool SearchForNewDevices();
  // Adapts the device map to the network and sends it when that changed
  // it: true when it was sent.
  bool SynchronizeNetwork(bool reload, bool clear_tables);
  // Copies the integrator and trim cells of the map's primary module into
  // the secondary's tables of the same identity and size.
  void CopyKLTablesToSecondary(map::TKorMap* map);

  // The steps, open to the window's tests.
  bool RebuildMapForNetwork(map::TKorMap& map, bool clear_tables);
  void ResetSecondaryMap(map::TKorMap& map);
  void ResetPositionModes();
  void AlignFeatureBits();
  void UpdateDirectoryFlags();
  void ClearDirectoryFlag(map::TKorNetworkDevice* slot);
  void AskRetrieveMap();

  // Menu handlers.
  void SearchClick();
  void SyncUtilityClick();
  void RemoveClick(TNetworkMenuItem* sender);

  QMenu* Submenu() const { return submenu_; }
  bool Searching() const { return searching_; }

  // After the user added or removed a module; the sender is the menu.
  std::function<void(TNetworkMenu*)> OnChange;

 private:
  // The step as a map operation of the main window.
  void AsMapOperation(const std::function<void()>& step);
  void Changed();

  TFormMain* main_;
  QMenu* submenu_;
  map::TKorNetwork* network_;
  bool searching_ = false;
};

}  // namespace app
