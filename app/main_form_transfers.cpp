// The main window's maps and their transfers: the displayed map and the
// device map, Get Map, Send Map with the checks that prepare a map for the
// modules, Get Table, Set Table, the synchronisation when the network
// becomes complete, and the change of the O2 sensor count.

#include <QCoreApplication>
#include <QCursor>

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/kor_notes_manager.h"
#include "app/kor_string_grid_manager.h"
#include "app/main_form.h"
#include "app/map_backup.h"
#include "app/map_form_openers.h"
#include "app/map_tools.h"
#include "app/map_tree_view_manager.h"
#include "app/gauge_manager.h"
#include "app/network_menu.h"
#include "app/services/msg_form.h"
#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "app/services/window_parts.h"
#include "device/drivers/kor5.h"
#include "device/records/kor5_records.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_manager.h"
#include "map/network.h"
#include "platform/main_thread.h"
#include "platform/qt/dialog_service.h"

namespace app {

// While it lives no discovery pass starts, and what the worker threads post
// to the main thread (a pass's end, system notices) waits until it ends:
// the questions and choosers of a map operation pump messages, and a
// change of the module list must not swap the maps under the checks.
class TFormMain::TMapOperation {
 public:
  // Depth is a counter rather than a flag because operations nest: the synchronisation runs the
  // Get Map action, and a step given to RunMapOperation may start another operation. Discovery
  // stays held until the outermost one ends.
  explicit TMapOperation(TFormMain& form) : form_(form) { ++form_.map_operation_depth_; }
  ~TMapOperation() { --form_.map_operation_depth_; }
  // Copying is refused so that each construction is matched by exactly one decrement in the
  // destructor.
  TMapOperation(const TMapOperation&) = delete;
  TMapOperation& operator=(const TMapOperation&) = delete;

 private:
  // Released last, after the depth went down: what waited runs then.
  platform::MainThreadHold hold_;
  // Held by reference, so an operation must end before the form it counts on is destroyed.
  TFormMain& form_;
};

namespace {

using platform::Dialogs;
using platform::TMsgDlgType;

// The texts of the boxes, shown as they stand.
constexpr const char* kTooLarge =
    "Unable to send map.                \r\nThe map is too large for the device memory.";
constexpr const char* kSensorChange =
    "The number of O2 sensors used for auto tune is changing.                      \r\nThis requires a change of the auto tune tables on the device.                      \r\nDo you wish to continue and change the map on the device?                      \r\n\r\nWarning: This will overwrite the current auto tune tables in the device.";
// Completed in CheckMapModelNumber by the device and map numbers, for example "Device #5 vs. Map
// #7", and then by the question.
constexpr const char* kModelAsk =
    "The device model number does not match the map model number.                          \r\nDevice #";
constexpr const char* kModelRefuse =
    "Unable to send map.                      \r\n\r\nThe device model number does not match the map model number.                      \r\nDevice #";
constexpr const char* kAddAutoTune =
    "The current displayed map does not have auto tune tables.\r\nDo you wish to add auto tune tables?";
constexpr const char* kToSingle =
    "This map has incompatable auto tune tables for the device.                        \r\nThe map is set to use multiple O2 sensors, but the device is set to use a single O2 sensor.                        \r\n\r\nDo you wish to continue and change the map to use a single O2 sensor?                        \r\n\r\nWarning: This will overwrite the auto tune tables.";
constexpr const char* kToMultiple =
    "This map has incompatable auto tune tables for the device.                        \r\nThe map is set to use a single O2 sensor, but the device is set to use multiple O2 sensors.                        \r\n\r\nDo you wish to continue and change the map to use multiple O2 sensors?                        \r\n\r\nWarning: This will overwrite the auto tune tables.";
constexpr const char* kFuelTables =
    "This map has incompatible fuel tables for the device.                            \r\nThe map uses multiple O2 sensors and requires fuel tables to be cylinder advanced.                            \r\n\r\nDo you wish to continue and change the fuel tables?                            \r\n\r\nWarning: This will overwrite the fuel tables.";
constexpr const char* kMapSwitchAutoTune =
    "Auto tune tables are not allowed when the map switch feature is enabled.                            \r\nDo you wish to continue and remove the auto tune tables?.";
constexpr const char* kNoMultiplePositions =
    "The device currently does not support multiple map positions.\r\n";
constexpr const char* kNoSecondary =
    "Unable to send map.\r\n\r\nThe map has tables for a secondary module (SFM),                      \r\nbut the device network does not contain a secondary module (SFM).";
// The lead and mid texts are joined around the position number in CheckSecondaryModuleTables, and
// the number is repeated after the mid text.
constexpr const char* kAdvancedLead =
    "The device network contains a secondary module (SFM),                             \r\nbut map position ";
constexpr const char* kAdvancedMid =
    " does not have tables for a secondary module (SFM).                             \r\nDo you wish to only send the primary module tables map position ";
constexpr const char* kBasicLead =
    "The device network contains a secondary module (SFM),                            \r\nbut map position ";
constexpr const char* kBasicMid =
    " does not have tables for a secondary module (SFM).                            \r\n\r\nTo send only the primary module tables, the SFM mode must be set to 'advanced' for map position ";
constexpr const char* kBasicTail =
    ".                            \r\nDo you want to continue and set the SFM mode to 'advanced' for map position ";


// Text converts Latin-1 with no translation, and Tr also passes the result through Translated.
// Most box texts go through Text, while kTooLarge and the status lines go through Tr.
QString Text(const char* text) { return QString::fromLatin1(text); }
QString Tr(const char* text) { return Translated(QString::fromLatin1(text)); }
QString Number(std::uint32_t n) { return QString::number(n); }

// True only for a Yes answer. Any other result of the box counts as a refusal.
bool Ask(const QString& text, TMsgDlgType type = TMsgDlgType::mtConfirmation) {
  return Dialogs().MessageDlg(text, type, platform::mbYesNo) == platform::mrYes;
}

// Takes a copy of each position's Number in list order and skips null entries. The loops below
// walk this copy, so positions added or removed during a loop do not disturb its iteration.
std::vector<std::uint32_t> PositionNumbers(const map::TKorDeviceMap& device_map) {
  std::vector<std::uint32_t> numbers;
  for (std::int32_t i = 0; i < device_map.Positions.Count(); ++i) {
    if (const map::TKorPosition* p = device_map.Positions.Get(i)) numbers.push_back(p->Number);
  }
  return numbers;
}

// A position counts as having auto-tune tables when it has a target-AFR table over RPM and the
// given second axis, either TPS or pressure.
bool HasAutoTuneTable(const map::TKorDeviceMap& device_map, std::uint32_t position, map::TKorAxisKind x_kind) {
  return device_map.HasTable(position, map::kTableTargetAFR, map::kAxisRPM, x_kind);
}

}  // namespace

// --- The two maps ------------------------------------------------------------

void TFormMain::ReleaseMapViews() {
  // The editor's text goes into its table while that still lives; then the
  // tree and the grid let go of the map.
  if (grid_manager_) grid_manager_->Clear();
}

// Keeps a private deep copy, so the caller's map may be freed or reused afterwards. Passing the
// map already displayed makes no copy and only re-enables the actions. Passing null empties the
// displayed map.
void TFormMain::SetDisplayedMap(const map::TKorMap* map) {
  if (map != displayed_map_.get()) {
    std::unique_ptr<map::TKorMap> copy = map != nullptr ? map::TKorMap::CreateCopy(*map) : nullptr;
    // The KL tables are copied to the secondary inside the new copy before it becomes visible.
    if (copy != nullptr && network_menu_) network_menu_->CopyKLTablesToSecondary(copy.get());
    // The views still point at the old map, which the assignment below destroys, so they must let
    // go of it first.
    ReleaseMapViews();
    displayed_map_ = std::move(copy);
  }
  if (displayed_map_) EnableMapActions();
}

// Holds a copy of what the device is believed to contain. The O2 record is refreshed from the
// primary map's wideband bytes only when the map actually changes. The gauges are given the map in
// every case, including null.
void TFormMain::SetDeviceMap(const map::TKorMap* map) {
  if (map != device_map_.get()) {
    device_map_ = map != nullptr ? map::TKorMap::CreateCopy(*map) : nullptr;
    if (device_map_) SetO2SensorRecord(device_map_->GetPrimaryMap()->WidebandConfig.Bytes);
  }
  if (gauge_manager_) gauge_manager_->SetMap(device_map_.get());
}

// Mirrors a table that has just been transferred into the device map's copy, matched by module
// type, position and table ID. Nothing happens when the module type is 0, when no match exists, or
// when the cell counts differ. Only the cells are copied.
void TFormMain::UpdateDeviceMapTable(const map::TKorMap& from, map::TKorTableData* table) {
  if (!device_map_ || table == nullptr) return;
  const std::uint8_t module = from.GetTableModuleType(table);
  map::TKorTableData* kept = module != 0 ? device_map_->FindTable(module, table->Position, table->GetTableID()) : nullptr;
  if (kept == nullptr || kept->GetCells().size() != table->GetCells().size()) return;
  std::copy(table->GetCells().begin(), table->GetCells().end(), kept->GetCells().begin());
  if (gauge_manager_) gauge_manager_->SetMap(device_map_.get());
}

// Written under critical_section_, the same lock that O2SensorRecord and the sensor-count change
// take. Byte 4 is used as the module's sensor count here and in CheckAutoTuneCompatibility.
void TFormMain::SetO2SensorRecord(const std::array<std::uint8_t, 15>& record) {
  {
    const std::lock_guard<std::recursive_mutex> lock(critical_section_);
    o2_sensor_record_ = record;
  }
  if (gauge_manager_) gauge_manager_->SetO2SensorCount(record[4]);
}

// Returns a copy taken under the lock, so a caller keeps a consistent record after the lock is
// released.
std::array<std::uint8_t, 15> TFormMain::O2SensorRecord() const {
  const std::lock_guard<std::recursive_mutex> lock(critical_section_);
  return o2_sensor_record_;
}

// Points the tree and the tools at the map and clears the grid. With no map, the notes are reset
// to a count of one instead of being shown.
void TFormMain::ShowMap(map::TKorMap* map) {
  if (network_menu_) network_menu_->CopyKLTablesToSecondary(map);
  grid_manager_->Clear();
  tree_manager_->SetMap(map);
  if (map_tools_) map_tools_->SetMap(map);
  // Every caller shows the displayed map.
  if (map != nullptr) {
    ShowNotes();
  } else {
    notes_manager_->SetMapCount(1);
  }
  EnableMapActions();
}

// Keeps the displayed map object but empties it. ShowMap then receives that empty, non-null map,
// or null when no map was ever displayed.
void TFormMain::CloseMap() {
  if (displayed_map_) {
    ReleaseMapViews();
    displayed_map_->Clear();
    notes_manager_->ClearNotes();
    grid_manager_->Clear();
  }
  ShowMap(displayed_map_.get());
}

// When the tools hold a different map object, it is copied in as the displayed map before the
// views are refreshed.
void TFormMain::OnMapToolsMapChanged(TMapTools* tools) {
  map::TKorMap* map = tools->GetMap();
  if (map != nullptr && map != displayed_map_.get()) SetDisplayedMap(map);
  ShowMap(displayed_map_.get());
}

// --- Transfers -----------------------------------------------------------------

void TFormMain::InstallTransferProgress() {
  // Both callbacks capture this, and they are installed again before each map transfer.
  map_manager_->OnWriteProgress = [this](int i, int n, int m, int j) { OnSendMapProgress(i, n, m, j); };
  map_manager_->OnReadProgress = [this](int i, int n, int m, int j) { OnReceiveMapProgress(i, n, m, j); };
}

// Returns null when there is no network, when it is not connected, or when the receive reports a
// nonzero result. The source is marked as network before the receive starts.
std::unique_ptr<map::TKorMap> TFormMain::ReceiveMapFromDevice() {
  if (!network_ || !network_connected_) return nullptr;
  auto map = std::make_unique<map::TKorMap>();
  map->Source = map::kSourceNetwork;
  SetStatusText(Tr("Receiving Map..."));
  InstallTransferProgress();
  if (map_manager_->ReceiveMap(*map, dev_manager_.get(), network_.get()) != 0) {
    map.reset();
    SetStatusText(Tr("Error Receiving Map"));
  } else {
    SetStatusText(Tr("Map Received Successfully"));
  }
  // A failed receive leaves no bar behind either.
  SetProgress(0);
  return map;
}

// A failed receive leaves device_map_ as it was, including null.
void TFormMain::EnsureDeviceMap() {
  if (std::unique_ptr<map::TKorMap> map = ReceiveMapFromDevice()) SetDeviceMap(map.get());
}

// Returns 0 on success and -1 on refusal or failure. When either memory-usage figure is above 100,
// the send is refused before any backup or transfer.
int TFormMain::SendMapToDevice(const map::TKorMap& map) {
  if (map.GetTableMemoryUsage() > 100 || map.GetHeaderMemoryUsage() > 100) {
    Dialogs().MessageDlg(Tr(kTooLarge), TMsgDlgType::mtError, platform::mbOK);
    SetStatusText(Tr("Send Map Aborted"));
    SetProgress(0);
    return -1;
  }
  if (settings_->GetSendMapBackup()) BackupMap(map);
  SetStatusText(Tr("Sending Map..."));
  InstallTransferProgress();
  // The copy is what is written: a send that fails part way changes
  // nothing the user holds.
  std::unique_ptr<map::TKorMap> copy = map::TKorMap::CreateCopy(map);
  // A failed synchronisation of the secondary tables only informs the user, and the send continues
  // with the copy as it is.
  if (network_->HasSecondary() && map::TKorMapManager::SyncSecondaryTables(*copy, false) != 0) {
    Dialogs().MessageDlg(Tr("Error Sync'ing Map"), TMsgDlgType::mtInformation, platform::mbOK);
  }
  if (map_manager_->SendMap(*copy, dev_manager_.get(), network_.get()) != 0) {
    SetStatusText(Tr("Error Sending Map"));
    SetProgress(0);
    return -1;
  }
  // After success, the synchronised copy replaces both the displayed map and the device map, so
  // the views show exactly what was written.
  SetDisplayedMap(copy.get());
  SetDeviceMap(copy.get());
  EnableMapActions();
  SetStatusText(Tr("Map Sent Successfully"));
  ShowMap(displayed_map_.get());
  SetProgress(0);
  return 0;
}

// Which module receives the ignition tables decides which positions are checked. Any receiver
// other than the primary or ignition module leaves the map untouched.
void TFormMain::EnsureIgnitionTables() {
  if (!network_ || !map_tools_) return;
  const std::uint8_t receiver = network_->IgnitionTableModule();
  if (receiver == map::kModulePrimary) {
    for (std::uint32_t n : PositionNumbers(*displayed_map_->GetPrimaryMap())) {
      map_tools_->EnsureIgnitionTable(static_cast<int>(n));
    }
  } else if (receiver == map::kModuleIgnition) {
    map::TKorDeviceMap& primary = *displayed_map_->GetPrimaryMap();
    map::TKorDeviceMap& ignition = *displayed_map_->GetIgnitionMap();
    // Only a smaller position count triggers the fill. Each primary position number is then
    // requested in the ignition map before its tables are ensured.
    if (ignition.Positions.Count() < primary.Positions.Count()) {
      for (std::uint32_t n : PositionNumbers(primary)) ignition.Positions.GetOrCreate(n);
    }
    for (std::uint32_t n : PositionNumbers(*displayed_map_->GetIgnitionMap())) {
      map_tools_->EnsureIgnitionTable(static_cast<int>(n));
    }
  }
}

void TFormMain::ActionGetMapExecute() {
  const TMapOperation operation(*this);
  // Received into a map of its own: the shown map, with the edits not yet
  // saved, is given up only once the new one has arrived whole. A failed
  // receive leaves the tree, the grid and the map's source as they were.
  if (std::unique_ptr<map::TKorMap> map = ReceiveMapFromDevice()) {
    // The old map is emptied and its views released before the received map is copied in.
    CloseMap();
    SetDisplayedMap(map.get());
    SetDeviceMap(map.get());
    ShowMap(displayed_map_.get());
    EnsureIgnitionTables();
  }
  // Runs whether or not the receive succeeded.
  grid_manager_->CommitEdit();
}

void TFormMain::ActionSendMapExecute() {
  const TMapOperation operation(*this);
  if (network_) {
    // The editor's text goes into its table before anything changes the map.
    grid_manager_->CloseEditor();
    grid_manager_->StoreCells();
    StoreNotesInPositions();
    // The model check runs before any preparation, so a refused map is left unchanged.
    if (!CheckMapModelNumber(*displayed_map_)) {
      SetStatusText(Tr("Send Map Aborted - Invalid Map Type"));
    } else {
      bool changed = false;
      std::unique_ptr<map::TKorMap> made;
      // May change the displayed map itself, which sets changed, or build a separate map owned by
      // made. Either way send stays valid until the end of this block. Null means a check refused.
      map::TKorMap* send = PrepareMapForSend(displayed_map_.get(), changed, made);
      if (send != nullptr) {
        SendMapToDevice(*send);
      } else {
        SetStatusText(Tr("Send Map Aborted"));
      }
      // Whatever became of the send, the views show the map as it now is.
      if (changed) ShowMap(displayed_map_.get());
    }
  }
  // Runs even with no network or after an aborted send.
  EnsureIgnitionTables();
  grid_manager_->CommitEdit();
}

// The table's module type selects the device ID. When the network has no device for that module,
// nothing is received and the status is left as it was.
void TFormMain::ActionGetTableExecute() {
  const TMapOperation operation(*this);
  if (network_ && displayed_map_) {
    // Typed text is not written over the cells received.
    grid_manager_->CloseEditor();
    map::TKorTableData* table = tree_manager_->SelectedTable();
    if (table == nullptr) {
      SetStatusText(Tr("No Table Selected"));
    } else if (const device::TDeviceID* id = network_->GetDeviceID(displayed_map_->GetTableModuleType(table))) {
      SetStatusText(Tr("Receiving Table..."));
      const int r = map_manager_->ReceiveTable(*displayed_map_, dev_manager_.get(), table, *id);
      SetStatusText(Tr(r != 0 ? "Error Receiving Table" : "Table Received Successfully"));
      // Only a successful receive is mirrored into the device map.
      if (r == 0) UpdateDeviceMapTable(*displayed_map_, table);
      // The KL tables are copied to the secondary even after a failed receive.
      network_menu_->CopyKLTablesToSecondary(displayed_map_.get());
      grid_manager_->ShowSelectedTable();
    }
  }
  grid_manager_->CommitEdit();
}

void TFormMain::ActionSetTableExecute() {
  const TMapOperation operation(*this);
  if (network_ && displayed_map_) {
    map::TKorTableData* table = tree_manager_->SelectedTable();
    if (table == nullptr) {
      SetStatusText(Tr("No Table Selected"));
    } else {
      grid_manager_->CloseEditor();
      // Typed cells are stored in the table before it is sent.
      grid_manager_->StoreCells();
      if (const device::TDeviceID* id = network_->GetDeviceID(displayed_map_->GetTableModuleType(table))) {
        SetStatusText(Tr("Sending Table..."));
        if (network_->HasSecondary() && map::TKorMapManager::SyncSecondaryTables(*displayed_map_, false) != 0) {
          Dialogs().MessageDlg(Tr("Error Sync'ing Map"), TMsgDlgType::mtInformation, platform::mbOK);
        }
        // r carries the last transfer's result, so the status below reflects the secondary send
        // whenever one runs.
        int r = map_manager_->SendTable(*displayed_map_, dev_manager_.get(), table, *id);
        if (r == 0) UpdateDeviceMapTable(*displayed_map_, table);
        const map::TKorPosition* position = displayed_map_->GetPrimaryMap()->Positions.Find(table->Position);
        // Example: a fuel table at position 1, whose mode is basic, on a network with an SFM.
        // After the primary send succeeds, the secondary's table with the same ID and position is
        // sent as well.
        if (r == 0 && network_->HasSecondary() && table->GetTypeLetter() == map::kTableFuel && position != nullptr &&
            position->Mode == map::kPositionModeBasic) {
          map::TKorTableData* secondary =
              displayed_map_->FindTable(map::kModuleSecondary, table->Position, table->GetTableID());
          const device::TDeviceID* secondary_id = network_->GetDeviceID(map::kModuleSecondary);
          if (secondary == nullptr || secondary_id == nullptr) {
            // -4 marks a missing secondary table or a missing secondary device, and it leads to
            // the error status.
            r = -4;
          } else {
            r = map_manager_->SendTable(*displayed_map_, dev_manager_.get(), secondary, *secondary_id);
            if (r == 0) UpdateDeviceMapTable(*displayed_map_, secondary);
          }
        }
        SetStatusText(Tr(r != 0 ? "Error Sending Table" : "Table Sent Successfully"));
      }
    }
  }
  grid_manager_->CommitEdit();
}

// Lets other code run a step with discovery held and worker notices deferred, exactly as the
// actions do.
void TFormMain::RunMapOperation(const std::function<void()>& step) {
  const TMapOperation operation(*this);
  step();
}

void TFormMain::ActionCloseMapExecute() {
  const TMapOperation operation(*this);
  CloseMap();
}

// Runs once the network is complete. An empty displayed map is filled through the Get Map action
// when the setting asks for it. That action is a nested operation.
void TFormMain::ActionSynchronizeDevicesExecute() {
  const TMapOperation operation(*this);
  if (displayed_map_->IsEmpty() && settings_->GetLoadMap()) {
    findChild<TAction*>(QStringLiteral("ActionGetMap"))->Execute();
  }
  // Get Map may already have set the device map. Otherwise the device map is received on its own.
  if (!device_map_) EnsureDeviceMap();
  if (device_map_ && settings_->GetConnectMapBackup()) BackupMap(*device_map_);
  // Only a network with more than one module needs its modules synchronised.
  if (network_->GetModuleCount() > 1) network_menu_->SynchronizeNetwork(false, false);
}

// A refusal, or a failed send, sets AbortApply so that the dialog does not store the new count.
// The new record is applied to a copy of the device map, its auto-tune tables at position 1 are
// rebuilt, and the whole copy is sent.
void TFormMain::ChangeAutoTuneSensorCount(TAutoTuneSensorDialog* dialog) {
  const TMapOperation operation(*this);
  if (dialog == nullptr || !device_map_) return;
  if (Dialogs().MessageDlg(Text(kSensorChange), TMsgDlgType::mtWarning, platform::mbYesNo) != platform::mrYes) {
    dialog->AbortApply = true;
    return;
  }
  // Works on a copy so that a failed send leaves device_map_ and its O2 record unchanged.
  std::unique_ptr<map::TKorMap> copy = map::TKorMap::CreateCopy(*device_map_);
  {
    const std::lock_guard<std::recursive_mutex> lock(critical_section_);
    copy->GetPrimaryMap()->WidebandConfig.Bytes = dialog->GetO2SensorRecord();
  }
  map_tools_->DeleteAutoTuneTables(copy.get(), 1);
  // The old tables are deleted before the new ones are added, so the tables now match the record
  // written above.
  map_tools_->AddAutoTuneTables(copy.get(), 1, false);
  {
    TFormMsg notice(nullptr);
    notice.SetMessage(Tr("Updating Device Map..."));
    // The window appears; what the workers posted waits for the end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (map_manager_->SendMap(*copy, dev_manager_.get(), network_.get()) != 0) {
      SetStatusText(Tr("Error Updating Device Map"));
      Dialogs().MessageDlg(Tr("Error Updating Device Map"), TMsgDlgType::mtError, platform::mbOK);
      // The module's auto-tune tables were not rewritten: the dialog must
      // not write the new sensor count either.
      dialog->AbortApply = true;
    } else {
      // SetDeviceMap takes the O2 record from the copy's wideband bytes, which now hold the
      // dialog's record.
      SetDeviceMap(copy.get());
      SetDisplayedMap(copy.get());
      ShowMap(displayed_map_.get());
      SetStatusText(Tr("Device Map Update Successful"));
      repaint();
      EnableMapActions();
    }
    SetProgress(0);
  }
}

// --- The checks before a send ---------------------------------------------------

bool TFormMain::CheckMapModelNumber(const map::TKorMap& map) {
  device::TKor5* driver = network_ && network_->Primary != nullptr ? network_->Primary->GetDriver() : nullptr;
  if (driver == nullptr) return false;
  device::TModelNumber model;
  if (driver->ReadModelNumber(model.Data()) != 0) return false;
  const std::uint32_t device_type = model.MapType();
  const std::uint32_t map_id = map.GetPrimaryMap()->MapID;
  if (device_type == map_id) return true;
  const QString numbers = Number(device_type) + Text(" vs. Map #") + Number(map_id);
  if (settings_->GetOverrideMapType()) {
    return Ask(Text(kModelAsk) + numbers + Text("\r\n\r\nDo you wish to continue and send anyway?"));
  }
  Dialogs().MessageDlg(Text(kModelRefuse) + numbers, TMsgDlgType::mtInformation, platform::mbOK);
  return false;
}

// This pair brackets every change the checks make. Only the displayed map's views are released and
// re-shown, and the copies built in PrepareMapForSend leave the views alone.
void TFormMain::AfterMapChange(map::TKorMap& map) {
  if (&map == displayed_map_.get()) ShowMap(displayed_map_.get());
}

void TFormMain::BeforeMapChange(map::TKorMap& map) {
  if (&map == displayed_map_.get()) ReleaseMapViews();
}

// Returns false when a needed change is refused or fails, and sets changed whenever the map is
// modified. Without the auto-tune feature, only the map-switch rule applies.
bool TFormMain::CheckAutoTuneCompatibility(map::TKorMap& map, bool& changed) {
  map::TKorDeviceMap& primary = *map.GetPrimaryMap();
  if (!auto_tune_feature_) {
    if (!map_switch_feature_) return true;
    bool result = true;
    // Each position with TPS auto-tune tables is asked about separately. A refusal makes the
    // result false, but the later positions are still asked.
    for (std::uint32_t n : PositionNumbers(primary)) {
      if (!HasAutoTuneTable(primary, n, map::kAxisTPS)) continue;
      if (Ask(Text(kMapSwitchAutoTune))) {
        BeforeMapChange(map);
        map_tools_->DeleteAutoTuneTables(&map, static_cast<int>(n));
        changed = true;
        AfterMapChange(map);
      } else {
        result = false;
      }
    }
    return result;
  }

  // An empty map passes unchecked.
  if (map.IsEmpty()) return true;
  // Only position 1 is checked for auto-tune tables. Declining to add them does not fail the
  // check.
  if (!HasAutoTuneTable(primary, 1, map::kAxisTPS) && !HasAutoTuneTable(primary, 1, map::kAxisPressure) &&
      Ask(Text(kAddAutoTune))) {
    BeforeMapChange(map);
    map_tools_->AddAutoTuneTables(&map, 1, false);
    changed = true;
    AfterMapChange(map);
  }

  const std::array<std::uint8_t, 15> record = O2SensorRecord();
  const int module_sensors = record[4];
  const int map_sensors = primary.WidebandConfig.GetNumSensors();
  const char* question = nullptr;
  // Example: a map set for 2 sensors on a module using 1 asks kToSingle. Accepting copies the
  // module's record into the map and rebuilds the auto-tune tables at position 1. Any other pair
  // of counts asks nothing.
  if (map_sensors == 2 && module_sensors == 1) question = kToSingle;
  if (map_sensors == 1 && module_sensors == 2) question = kToMultiple;
  if (question != nullptr) {
    // A refused change ends the check: the map's tables do not fit.
    if (!Ask(Text(question))) return false;
    BeforeMapChange(map);
    {
      const std::lock_guard<std::recursive_mutex> lock(critical_section_);
      primary.WidebandConfig.Bytes = o2_sensor_record_;
    }
    map_tools_->DeleteAutoTuneTables(&map, 1);
    map_tools_->AddAutoTuneTables(&map, 1, false);
    changed = true;
    AfterMapChange(map);
  }

  // With several sensors, TPS auto-tune needs cylinder fuel tables. Only basic and gear fuel
  // layouts are replaced, and other layouts pass.
  if (HasAutoTuneTable(primary, 1, map::kAxisTPS) && module_sensors > 1) {
    const map::TKorTableLayout fuel = primary.GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS);
    if (fuel == map::kLayoutBasic || fuel == map::kLayoutGear) {
      if (!Ask(Text(kFuelTables))) return false;
      const map::TKorTableLayout trim = primary.GetTableLayout(1, map::kTableTrim, map::kAxisRPM, map::kAxisTPS);
      // Example: a gear or cylinder-gear trim layout gives a cylinder-gear fuel layout, and any
      // other trim layout gives a cylinder layout.
      const map::TKorTableLayout layout =
          trim == map::kLayoutGear || trim == map::kLayoutCylinderGear ? map::kLayoutCylinderGear : map::kLayoutCylinder;
      BeforeMapChange(map);
      const int replaced =
          map::TKorMapBuilder().ReplaceTables(primary, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, layout);
      changed = true;
      AfterMapChange(map);
      // The result depends only on whether the replacement succeeded, because the change itself
      // has already been made.
      return replaced == 0;
    }
  }
  return true;
}

// Works on the displayed map. Each position other than 1 is offered a saved copy first. Position 1
// alone is kept whatever the answers, and a map with at most one position is left alone.
void TFormMain::StripExtraMapPositions(bool& changed) {
  const map::TKorDeviceMap& primary = *displayed_map_->GetPrimaryMap();
  if (primary.Positions.Count() <= 1) return;
  for (std::uint32_t n : PositionNumbers(primary)) {
    if (n == 1) continue;
    const QString text = Text(kNoMultiplePositions) + Text("Map position ") + Number(n) +
                         Text(" will be removed.\r\nDo you wish to save a copy?");
    if (Ask(text, TMsgDlgType::mtInformation)) SaveMapFile(n);
  }
  BeforeMapChange(*displayed_map_);
  map::TKorMapBuilder().KeepOnlyPosition(*displayed_map_, 1);
  changed = true;
  AfterMapChange(*displayed_map_);
}

int TFormMain::AskTargetPosition() {
  const int answer = SelectPosition(this, QCursor::pos());
  // Repainted so the chooser leaves no trace before the next box or the transfer.
  repaint();
  return answer;
}

// Checks each position of m against the network's SFM. Returns m when no map had to be built, a
// copy of d owned through made when one was, or null on a refusal or an error. The first null ends
// the loop.
map::TKorMap* TFormMain::CheckSecondaryModuleTables(map::TKorMap* m, const map::TKorMap* d, bool& changed,
                                                    std::unique_ptr<map::TKorMap>& made) {
  map::TKorMap* result = m;
  std::unique_ptr<map::TKorMap> c;
  const map::TKorMapBuilder builder;
  const bool has_secondary = network_ && network_->HasSecondary();
  for (std::uint32_t n : PositionNumbers(*m->GetPrimaryMap())) {
    if (result == nullptr) break;
    map::TKorPosition* p = m->GetPrimaryMap()->Positions.Find(n);
    const map::TKorPosition* p2 = m->GetSecondaryMap()->Positions.Find(n);
    if (p2 != nullptr && !has_secondary) {
      Dialogs().MessageDlg(Text(kNoSecondary), TMsgDlgType::mtInformation, platform::mbOK);
      result = nullptr;
    } else if (p2 == nullptr && has_secondary) {
      // An advanced position may go without secondary tables once the user agrees. A basic
      // position must first be switched to advanced.
      if (p->Mode == map::kPositionModeAdvanced) {
        if (!Ask(Text(kAdvancedLead) + Number(n) + Text(kAdvancedMid) + Number(n) + Text("?"))) result = nullptr;
      } else if (!Ask(Text(kBasicLead) + Number(n) + Text(kBasicMid) + Number(n) + Text(kBasicTail) + Number(n) +
                      Text("?"))) {
        result = nullptr;
      } else {
        changed = true;
        // The mode is changed on m itself, before d is checked, so a null d still leaves the
        // change on m.
        p->Mode = map::kPositionModeAdvanced;
        if (d == nullptr) {
          result = nullptr;
        } else {
          // One copy of d collects the rebuilt positions. m's primary position n replaces d's, and
          // the secondary fuel tables in the copy are then made to match its layout.
          if (c == nullptr) c = map::TKorMap::CreateCopy(*d);
          map::TKorDeviceMap& c_primary = *c->GetPrimaryMap();
          map::TKorDeviceMap& c_secondary = *c->GetSecondaryMap();
          builder.RemovePosition(c_primary, n);
          builder.CopyPosition(c_primary, *m->GetPrimaryMap(), n, n);
          const map::TKorTableLayout lp = c_primary.GetTableLayout(n, map::kTableFuel, map::kAxisRPM, map::kAxisTPS);
          const map::TKorTableLayout ls = c_secondary.GetTableLayout(n, map::kTableFuel, map::kAxisRPM, map::kAxisTPS);
          // When the secondary has layout 0 at n, d's primary position n is copied into it to have
          // tables to rebuild.
          if (ls == 0) builder.CopyPosition(c_secondary, *d->GetPrimaryMap(), n, n);
          // Replaced when the layouts differ or the secondary had none. A failed replacement
          // aborts the send.
          if ((lp != ls || ls == 0) &&
              builder.ReplaceTables(c_secondary, n, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, lp) != 0) {
            Dialogs().MessageDlg(Text("Error building map"), TMsgDlgType::mtError, platform::mbOK);
            result = nullptr;
          }
        }
      }
    }
  }
  // The built copy is handed over only when every position passed.
  if (c != nullptr && result != nullptr) {
    made = std::move(c);
    result = made.get();
  }
  return result;
}

// Without map switch, extra positions are stripped and the secondary tables are checked against
// the device map. With map switch, a multi-position map is sent as an unchanged copy. A single
// position is placed into the device map.
map::TKorMap* TFormMain::PrepareMapForSend(map::TKorMap* map, bool& changed, std::unique_ptr<map::TKorMap>& made) {
  if (!CheckAutoTuneCompatibility(*map, changed)) return nullptr;
  if (!map_switch_feature_) {
    StripExtraMapPositions(changed);
    return CheckSecondaryModuleTables(displayed_map_.get(), device_map_.get(), changed, made);
  }
  if (map->GetPrimaryMap()->Positions.Count() != 1) {
    made = map::TKorMap::CreateCopy(*map);
    return made.get();
  }
  // Any answer other than 1 or 2, including a cancelled chooser, aborts the send.
  const int target = AskTargetPosition();
  if (target != 1 && target != 2) return nullptr;
  if (!device_map_) EnsureDeviceMap();
  if (!device_map_) return nullptr;
  std::unique_ptr<map::TKorMap> c = map::TKorMap::CreateCopy(*device_map_);
  // Example: choosing 2 copies the displayed map's position 1 into position 2 of a copy of the
  // device map. That copy is then checked in place of the displayed map.
  if (map::TKorMapBuilder().CopyMapPosition(*c, *map, 1, static_cast<std::uint32_t>(target)) != 0) return nullptr;
  if (!CheckAutoTuneCompatibility(*c, changed)) return nullptr;
  std::unique_ptr<map::TKorMap> rebuilt;
  // c serves as both the map checked and the source of any rebuilt copy.
  map::TKorMap* r = CheckSecondaryModuleTables(c.get(), c.get(), changed, rebuilt);
  if (r == nullptr) return nullptr;
  changed = true;
  // made takes ownership of whichever map r points to, so the returned pointer stays valid for the
  // caller.
  made = r == c.get() ? std::move(c) : std::move(rebuilt);
  return made.get();
}

}  // namespace app
