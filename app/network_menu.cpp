/*
 * Builds the network submenu from the network's slots and carries out what follows a change of
 * membership. Rebuild clears the old entries, adds the search entry, adds the sync-utility entry
 * when an ignition module is a member and the utility file is present, then adds one submenu per
 * member slot holding a Remove entry bound to RemoveClick. Searches, removals and synchronisation
 * go through AsMapOperation, which runs them inside the main window's map operation when there is
 * a window. After a module is added, the position modes are reset and OnChange fires;
 * SynchronizeNetwork then adapts a copy of the device map, sends it, aligns the feature bits and
 * clears the directory receive flag.
 */
#include "app/network_menu.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>

#include <vector>

#include "app/main_form.h"
#include "app/services/msg_form.h"
#include "app/services/translate.h"
#include "device/discovery/device_id.h"
#include "device/drivers/kor5.h"
#include "device/records/kor5_config_records.h"
#include "map/axis.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/network.h"
#include "map/position.h"
#include "map/table_data.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/shell_service.h"
#include "platform/sleep.h"

namespace app {
namespace {

using platform::Dialogs;
using platform::TMsgDlgType;

// Slot kinds, also read back from a Remove entry's device ID; SlotsInOrder and GetDeviceLabel rely
// on exactly these three values.
constexpr std::uint8_t kPrimary = 1;
constexpr std::uint8_t kSecondary = 2;
constexpr std::uint8_t kIgnition = 3;
// Axis lookups match on both position and kind, so only the axis at the same position with the
// same kind counts as a primary axis's partner.
constexpr map::TKorAxisCriteria kByPositionAndKind = map::kAxisByPosition | map::kAxisByKind;

QString Tr(const char* text) { return Translated(QString::fromLatin1(text)); }
// Text is for fixed pieces such as spaces, quotes, line breaks and the short module codes, which
// are never translated.
QString Text(const char* text) { return QString::fromLatin1(text); }

// True only for a Yes answer; every other dialog result counts as No.
bool Ask(const QString& text) {
  return Dialogs().MessageDlg(text, TMsgDlgType::mtConfirmation, platform::mbYesNo) == platform::mrYes;
}

std::vector<std::uint32_t> PositionNumbers(const map::TKorDeviceMap& device_map) {
  // Get may yield null, and null entries are skipped; the lock is held only while the numbers are
  // collected, not while the caller later uses them.
  std::vector<std::uint32_t> numbers;
  platform::RecursiveLock lock = device_map.Guard();
  for (std::int32_t i = 0; i < device_map.Positions.Count(); ++i) {
    if (const map::TKorPosition* p = device_map.Positions.Get(i)) numbers.push_back(p->Number);
  }
  return numbers;
}

// The slots in slot order: primary, secondary, ignition module.
std::vector<map::TKorNetworkDevice*> SlotsInOrder(const map::TKorNetwork& network) {
  // Kinds with no slot in the network are left out, so the result holds from zero to three slots.
  std::vector<map::TKorNetworkDevice*> ordered;
  for (std::uint8_t kind : {kPrimary, kSecondary, kIgnition}) {
    if (map::TKorNetworkDevice* slot = network.Devices.Find(kind)) ordered.push_back(slot);
  }
  return ordered;
}

}  // namespace

// --- The Remove entry ------------------------------------------------------------

TNetworkMenuItem::TNetworkMenuItem(QMenu* menu, const QString& caption, const device::TDeviceID& id)
    : TMenuItem(menu, QString(), caption), id_(device::TDeviceID::CreateCopy(id)) {}

TNetworkMenuItem::~TNetworkMenuItem() = default;

// --- The menu --------------------------------------------------------------------

TNetworkMenu::TNetworkMenu(TFormMain* main, QMenu* submenu, map::TKorNetwork* network)
    : main_(main), submenu_(submenu), network_(network) {}

TNetworkMenu::~TNetworkMenu() { Clear(); }

void TNetworkMenu::Clear() {
  if (submenu_ == nullptr) return;
  // The loop works on its own copy of the list, since removeAction changes the submenu's list
  // while the loop runs.
  const QList<QAction*> entries = submenu_->actions();
  for (QAction* entry : entries) {
    submenu_->removeAction(entry);
    // Hidden and disabled as well, so an entry still waiting for its deferred deletion can no
    // longer be seen or triggered.
    entry->setVisible(false);
    entry->setEnabled(false);
    // A module's entry belongs to its own menu, which holds the Remove entry.
    QObject* owner = entry->menu() != nullptr ? static_cast<QObject*>(entry->menu()) : entry;
    if (auto* menu = qobject_cast<QMenu*>(owner)) menu->hide();
    // Freed from the event loop: the handler that rebuilt the menu may be
    // one of these entries' own.
    owner->deleteLater();
  }
}

// Unknown kinds get a translated generic label with no short code. For kind 2 the result is the
// translated "Secondary Module" followed by " (SFM)".
QString TNetworkMenu::GetDeviceLabel(std::uint8_t kind) {
  switch (kind) {
    case kPrimary:
      return Tr("Primary Module") + Text(" ") + Text("(KorV)");
    case kSecondary:
      return Tr("Secondary Module") + Text(" ") + Text("(SFM)");
    case kIgnition:
      return Tr("Ignition Module") + Text(" ") + Text("(IM)");
    default:
      return Tr("Unknown Module");
  }
}

QString TNetworkMenu::UtilityPath() {
  // Rebuilt from the shell's program folder on every call, so it follows whatever folder the shell
  // reports.
  return platform::Shell().ProgramFolder() + QLatin1Char('/') + QString::fromLatin1(kUtilityName);
}

bool TNetworkMenu::UtilityPresent() {
  const QFileInfo info(UtilityPath());
  // All three checks must hold; a directory or a non-executable file with that name hides the
  // utility entry.
  return info.exists() && info.isFile() && info.isExecutable();
}

void TNetworkMenu::Rebuild() {
  Clear();
  // Clear has already run, so with no submenu or no network the menu stays empty.
  if (submenu_ == nullptr || network_ == nullptr) return;
  auto* search = new TMenuItem(submenu_, QStringLiteral("MenuSearchDevices"), Tr("Search For Devices To Add"));
  search->SetOnClick([this] { SearchClick(); });
  if (network_->HasIgnition() && UtilityPresent()) {
    submenu_->addSeparator();
    auto* utility = new TMenuItem(submenu_, QStringLiteral("MenuSyncUtility"), Tr("Sync Devices Utility"));
    utility->SetOnClick([this] { SyncUtilityClick(); });
  }
  submenu_->addSeparator();
  // The slots stay locked while entries are made, so the membership and the IDs read here all come
  // from one state.
  platform::RecursiveLock lock = network_->Devices.Guard();
  for (map::TKorNetworkDevice* slot : SlotsInOrder(*network_)) {
    // Slots that are connected but are not members get no entry; the search offers those instead.
    if (!network_->IsMember(slot->GetKind())) continue;
    auto* entry = new QMenu(GetDeviceLabel(slot->GetKind()), submenu_);
    submenu_->addMenu(entry);
    // The entry holds its own copy of the slot's ID, which stays usable after the slot changes.
    auto* remove = new TNetworkMenuItem(entry, Tr("Remove"), *slot->ID);
    // The captured entry pointer stays valid until Clear detaches the entry and the event loop
    // frees it.
    remove->SetOnClick([this, remove] { RemoveClick(remove); });
    // The primary can never be removed: its entry is shown but disabled.
    if (slot->GetKind() == kPrimary) remove->setEnabled(false);
  }
}

// --- Handlers ----------------------------------------------------------------------

void TNetworkMenu::SyncUtilityClick() {
  // A failed start shows nothing; the program does not wait for it.
  (void)platform::Shell().StartProgram(UtilityPath());
}

// The message appears whenever the search returns false. That includes a search refused because
// one is already running or the primary is not connected; a found module the user declined does
// not trigger it.
void TNetworkMenu::SearchClick() {
  if (!SearchForNewDevices()) {
    Dialogs().MessageDlg(Tr("No new devices were found to add to the network."), TMsgDlgType::mtInformation,
                         platform::mbOK);
  }
}

void TNetworkMenu::RemoveClick(TNetworkMenuItem* sender) {
  // The kind comes from the entry's own ID copy, and the slot is looked up again because the
  // network may have changed since the menu was built; a missing slot ends the click silently.
  if (sender == nullptr || sender->ID() == nullptr || network_ == nullptr) return;
  const auto kind = static_cast<std::uint8_t>(sender->ID()->Kind());
  if (network_->Devices.Find(kind) == nullptr) return;
  AsMapOperation([&] {
    const QString question = Tr("This will remove the") + Text(" '") + GetDeviceLabel(kind) + Text("' ") +
                             Tr("from the network.") + Text("\r\n") +
                             Tr("Do you wish to continue and remove the device?");
    // Declining returns from the step, so neither the network nor the menu changes.
    if (!Ask(question)) return;
    // A nonzero result means failure. The menu is rebuilt on both branches so it matches whatever
    // membership resulted.
    if (network_->RemoveMember(kind) != 0) {
      Dialogs().MessageDlg(Text("There was an error removing a device from the network."), TMsgDlgType::mtError,
                           platform::mbOK);
    } else {
      // The retrieve question comes before OnChange fires.
      AskRetrieveMap();
      Changed();
    }
    Rebuild();
  });
}

void TNetworkMenu::AskRetrieveMap() {
  const QString question = Tr("The device network has changed.") + Text("\r\n") +
                           Tr("It is recommended that the map be retrieved from the device network") +
                           Text("\r\n") + Tr("to reflect the new changes.") + Text("\r\n\r\n") +
                           Tr("Do you wish to retrieve the current map?");
  if (!Ask(question)) return;
  // The map is fetched by running the window's action found by object name; without such an action
  // a Yes answer does nothing.
  if (auto* action = main_->findChild<TAction*>(QStringLiteral("ActionGetMap"))) action->Execute();
}

// OnChange is optional; when it is empty this does nothing.
void TNetworkMenu::Changed() {
  if (OnChange) OnChange(this);
}

// Without a main window the step runs at once, outside any map operation.
void TNetworkMenu::AsMapOperation(const std::function<void()>& step) {
  if (main_ != nullptr) {
    main_->RunMapOperation(step);
  } else {
    step();
  }
}

// --- The search --------------------------------------------------------------------

bool TNetworkMenu::SearchForNewDevices() {
  // The slot list's lock lets this thread in again: a search started from
  // inside one of the search's own questions must not run.
  if (searching_ || network_ == nullptr) return false;
  // A search needs a connected primary; without one it returns false before asking anything.
  if (network_->Primary == nullptr || !network_->Primary->Connected) return false;
  bool found = false;
  AsMapOperation([&] {
    // Cleared before the map operation ends: what the operation held back
    // (a pass that connected another module) runs as it ends and may search.
    searching_ = true;
    // Leave clears searching_ when the step's scope ends, also when the step throws, so one failed
    // search does not block every later one.
    struct Leave {
      bool& flag;
      ~Leave() { flag = false; }
    } leave{searching_};
    // Held for the whole search, questions and synchronisation included.
    platform::RecursiveLock lock = network_->Devices.Guard();
    for (map::TKorNetworkDevice* slot : SlotsInOrder(*network_)) {
      // Only connected modules that are not yet members are offered.
      if (!slot->Connected || slot->IsNetworkMember()) continue;
      found = true;
      const std::uint8_t kind = slot->GetKind();
      const QString question = Tr("The device") + Text(" '") + GetDeviceLabel(kind) + Text("' ") +
                               Tr("has been detected.") + Text("\r\n") +
                               Tr("Do you wish to add this device to the network?");
      // A declined module is skipped, but it still makes the result true.
      if (!Ask(question)) continue;
      if (network_->AddMember(kind) != 0) {
        Dialogs().MessageDlg(Text("There was an error adding this device to the network."), TMsgDlgType::mtError,
                             platform::mbOK);
      } else {
        // After a successful add, every position mode is reset, OnChange fires, and the map is
        // adapted and sent. If nothing was sent, the user is asked to retrieve the map instead.
        ResetPositionModes();
        Changed();
        if (!SynchronizeNetwork(true, true)) AskRetrieveMap();
      }
      // Runs after every module the user accepted, whether the add succeeded or failed, so the
      // menu already shows a new member before the next module is offered.
      Rebuild();
    }
  });
  return found;
}

void TNetworkMenu::ResetPositionModes() {
  // Each failing step ends quietly: no primary, no driver, or a nonzero read. The write's result
  // is ignored.
  if (network_->Primary == nullptr) return;
  device::TKor5* driver = network_->Primary->GetDriver();
  if (driver == nullptr) return;
  device::TNetworkConfig record;
  if (driver->ReadNetworkConfig(record.Data()) != 0) return;
  // Every position in mode 2.
  record.SetPositionModes(~std::uint64_t{0});
  (void)driver->WriteNetworkConfig(record.Data());
}

// --- Synchronisation ---------------------------------------------------------------

bool TNetworkMenu::SynchronizeNetwork(bool reload, bool clear_tables) {
  bool result = false;
  AsMapOperation([&] {
    // The notice lives as a local for the whole step and goes away when the step ends.
    TFormMsg notice(nullptr);
    notice.SetMessage(Text("Synchronizing Network Devices..."));
    if (main_ != nullptr) {
      // The device map is loaded when it is missing or when a reload is asked for; if it is still
      // missing, nothing is sent.
      if (main_->DeviceMap() == nullptr || reload) main_->EnsureDeviceMap();
      if (const map::TKorMap* device_map = main_->DeviceMap()) {
        // All changes go into a copy; only the copy is sent, and the window's own map is not
        // edited here.
        std::unique_ptr<map::TKorMap> copy = map::TKorMap::CreateCopy(*device_map);
        if (RebuildMapForNetwork(*copy, clear_tables)) {
          main_->SendMapToDevice(*copy);
          result = true;
        }
      }
    }
    // These two run even when no map was sent or there is no window.
    AlignFeatureBits();
    UpdateDirectoryFlags();
  });
  return result;
}

bool TNetworkMenu::RebuildMapForNetwork(map::TKorMap& map, bool clear_tables) {
  // Returns true when the map was changed and should be sent.
  map::TKorDeviceMap& p = *map.GetPrimaryMap();
  map::TKorDeviceMap& s = *map.GetSecondaryMap();
  map::TKorDeviceMap& ig = *map.GetIgnitionMap();
  const bool has_secondary = network_->HasSecondary();
  bool changed = false;

  // 1. A secondary whose axes differ from the primary's becomes a copy of it.
  if (has_secondary) {
    // Step 1 stops at the first primary axis with no equal partner on the secondary, and the whole
    // secondary is reset.
    for (std::int32_t i = 0; i < p.Axes.Count(); ++i) {
      const map::TKorAxis* axis = p.Axes.Get(i);
      const map::TKorAxis* other = s.Axes.Find(kByPositionAndKind, axis->Position, axis->GetKind(), 0);
      if (other == nullptr || !other->IsEqual(*axis)) {
        ResetSecondaryMap(map);
        changed = true;
        break;
      }
    }
  }

  // 2. The ignition module's axes take the primary's values.
  if (network_->HasIgnition()) {
    // Step 2 copies values only into ignition axes that already exist with the same position and
    // kind; missing axes are not created, and this step never sets changed.
    for (std::int32_t i = 0; i < p.Axes.Count(); ++i) {
      const map::TKorAxis* axis = p.Axes.Get(i);
      map::TKorAxis* other = ig.Axes.Find(kByPositionAndKind, axis->Position, axis->GetKind(), 0);
      if (other != nullptr && !other->IsEqual(*axis)) other->CopyValues(axis);
    }
  }

  // After a reset in step 1 the secondary already equals the primary, so steps 3.1 and 3.2 are
  // skipped and clear_tables has no effect.
  if (changed) return true;

  // 3.1 The secondary's fuel tables take the primary's layout.
  const map::TKorMapBuilder builder;
  for (std::uint32_t n : PositionNumbers(p)) {
    for (map::TKorAxisKind x_kind : {map::kAxisTPS, map::kAxisPressure}) {
      const map::TKorTableLayout layout = p.GetTableLayout(n, map::kTableFuel, map::kAxisRPM, x_kind);
      // The secondary is left alone when the primary has no such fuel table at this position, or
      // when the network has no secondary.
      if (layout == map::kLayoutNone || !has_secondary) continue;
      if (s.GetTableLayout(n, map::kTableFuel, map::kAxisRPM, x_kind) != layout) {
        // Only a differing layout is replaced. For example, if position 3's RPM-by-TPS fuel table
        // has one layout on the primary and another on the secondary, the secondary's tables for
        // it are rebuilt in the primary's layout.
        builder.ReplaceTables(s, n, map::kAxisRPM, x_kind, map::kTableFuel, layout);
        changed = true;
      }
    }
  }

  // 3.2 Cleared tables, and no auto-tune tables on the secondary.
  if (has_secondary) {
    for (std::uint32_t n : PositionNumbers(s)) {
      // With clear_tables, every secondary position counts as a change, even one without tables,
      // so a requested clear always leads to a send when the secondary has positions.
      if (clear_tables) {
        if (map::TKorPosition* position = s.Positions.Find(n)) {
          for (std::int32_t t = 0; t < position->Tables.Count(); ++t) {
            map::TKorTableData* table = position->Tables.Get(t);
            for (std::int32_t y = 0; y < table->GetYCount(); ++y) {
              for (std::int32_t x = 0; x < table->GetXCount(); ++x) table->SetValue(x, y, 0);
            }
          }
        }
        changed = true;
      }
      // A target-AFR table over RPM by TPS marks a position that carries auto-tune tables; the
      // builder removes them.
      if (s.HasTable(n, map::kTableTargetAFR, map::kAxisRPM, map::kAxisTPS)) {
        builder.RemoveAutoTuneTables(s, n);
        changed = true;
      }
    }
  }
  return changed;
}

void TNetworkMenu::ResetSecondaryMap(map::TKorMap& map) {
  map::TKorDeviceMap& p = *map.GetPrimaryMap();
  map::TKorDeviceMap& s = *map.GetSecondaryMap();
  // The secondary is copied before Assign, so its own map ID, wideband configuration and layout
  // block survive being overwritten with the primary's content.
  const std::unique_ptr<map::TKorDeviceMap> kept = map::TKorDeviceMap::CreateCopy(s);
  s.Assign(p, kSecondary);
  s.MapID = kept->MapID;
  s.WidebandConfig = kept->WidebandConfig;
  s.LayoutBlock = kept->LayoutBlock;
}

// --- Feature bits and receive flags --------------------------------------------------

void TNetworkMenu::AlignFeatureBits() {
  if (network_->Primary == nullptr) return;
  device::TKor5* primary = network_->Primary->GetDriver();
  if (primary == nullptr) return;
  device::TFeatureConfig reference;
  if (primary->ReadFeatureConfig(reference.Data()) != 0) return;
  for (map::TKorNetworkDevice* slot : SlotsInOrder(*network_)) {
    if (slot->GetKind() == kPrimary) continue;
    device::TKor5* driver = slot->GetDriver();
    if (driver == nullptr) continue;
    device::TFeatureConfig record;
    if (driver->ReadFeatureConfig(record.Data()) != 0) continue;
    // Modules whose aligned bits already match the primary's are not written. Example with mask
    // 0x0C: primary 0x05 and module 0x09 differ in those bits, so the module keeps its other bit
    // 0x01, takes the primary's 0x04, and becomes 0x05.
    if (((record.Flags() ^ reference.Flags()) & kAlignedFeatureBits) == 0) continue;
    record.SetFlags((record.Flags() & ~kAlignedFeatureBits) | (reference.Flags() & kAlignedFeatureBits));
    (void)driver->WriteFeatureConfig(record.Data());
  }
}

void TNetworkMenu::UpdateDirectoryFlags() {
  // This only happens with an ignition member. The flag is cleared on the primary and the
  // secondary, and each of them is skipped when absent.
  if (!network_->HasIgnition()) return;
  ClearDirectoryFlag(network_->Devices.Find(kPrimary));
  ClearDirectoryFlag(network_->Devices.Find(kSecondary));
}

void TNetworkMenu::ClearDirectoryFlag(map::TKorNetworkDevice* slot) {
  if (slot == nullptr) return;
  device::TKor5* driver = slot->GetDriver();
  if (driver == nullptr) return;
  device::TCanRxConfig record;
  bool read = false;
  // Up to kCanRxTries reads, with a pause after every failed one, the last included; if all fail,
  // the module is left unchanged.
  for (int attempt = 0; attempt < kCanRxTries && !read; ++attempt) {
    read = driver->ReadCanRxConfig(record.Data()) == 0;
    if (!read) platform::Sleep(kCanRxPauseMs);
  }
  if (!read) return;
  for (int n = 0; n < kCanRxEntries; ++n) {
    // Only the first entry with the directory table code is examined; the break ends the scan
    // whether or not its flag was set.
    if (record.ChannelID(n) != kDirectoryTableCode) continue;
    const std::uint8_t offset = record.ChannelOffset(n);
    if ((offset & device::TCanRxConfig::kOffsetFlag) != 0) {
      // Clears only the flag bit and keeps the offset's other bits; the whole record is then
      // written back.
      record.SetChannelOffset(n, static_cast<std::uint8_t>(offset & ~device::TCanRxConfig::kOffsetFlag));
      (void)driver->WriteCanRxConfig(record.Data());
    }
    break;
  }
}

// --- Integrator and trim tables ------------------------------------------------------

void TNetworkMenu::CopyKLTablesToSecondary(map::TKorMap* map) {
  if (map == nullptr) return;
  const map::TKorDeviceMap& p = *map->GetPrimaryMap();
  const map::TKorDeviceMap& s = *map->GetSecondaryMap();
  // The whole map stays locked while cells are copied.
  platform::RecursiveLock lock = map->Guard();
  for (std::int32_t i = 0; i < p.Positions.Count(); ++i) {
    map::TKorPosition* position = p.Positions.Get(i);
    // Positions are paired by number; a primary position without a partner on the secondary is
    // skipped.
    const map::TKorPosition* partner = s.Positions.Find(position->Number);
    if (partner == nullptr) continue;
    for (std::int32_t t = 0; t < position->Tables.Count(); ++t) {
      map::TKorTableData* table = position->Tables.Get(t);
      const map::TKorTableType letter = table->GetTypeLetter();
      if (letter != map::kTableIntegrator && letter != map::kTableTrim) continue;
      // Tables are paired by table ID. A missing target, or one of a different size, is skipped,
      // so every copied cell has a matching place.
      map::TKorTableData* target = partner->Tables.FindByID(table->GetTableID(), false);
      if (target == nullptr || target->GetXCount() != table->GetXCount() ||
          target->GetYCount() != table->GetYCount()) {
        continue;
      }
      for (std::int32_t y = 0; y < table->GetYCount(); ++y) {
        for (std::int32_t x = 0; x < table->GetXCount(); ++x) target->SetValue(x, y, table->GetValue(x, y));
      }
    }
  }
}

}  // namespace app
