/*
 * Decides which channels the gauge column offers and which gauges it shows automatically, as
 * modules connect, maps change and features are read from the primary. Each connection setter
 * takes the column's lock, adds or removes channels through Offer and Withdraw, and ends with
 * FollowSlot and Rebuild. A timer polls the primary's map position; the per-cylinder tables of the
 * kept map at that position switch each module between one gauge per output and one shared gauge.
 * Each feature setter stores its last state and acts only when that state changes. In manual mode
 * nothing adds or removes gauges automatically, and the gauge set comes from the settings.
 */
#include "app/gauge_manager.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/kor_gauges.h"
#include "app/services/sw_settings.h"
#include "device/drivers/kor5.h"
#include "device/live/channel_manager.h"
#include "device/records/kor5_config_records.h"
#include "map/axis.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/map_mode.h"
#include "map/network.h"
#include "map/table_data.h"

namespace app {
namespace {

constexpr std::int32_t kMapChannel = 27;
constexpr std::int32_t kRpmChannel = 28;
constexpr std::int32_t kSpeedChannel = 29;
constexpr std::int32_t kGearChannel = 31;
constexpr std::int32_t kEngineTempChannel = 113;
constexpr std::int32_t kPressureChannel = 119;
constexpr std::int32_t kThrottleChannel = 197;
constexpr std::int32_t kDeltaThrottleChannel = 198;
constexpr std::int32_t kAfr1Channel = 224;
constexpr std::int32_t kAfr2Channel = 227;
// The HD channels run from 160 to 176, one per bit of the J1850 channel mask.
constexpr std::int32_t kFirstHDChannel = 160;
constexpr int kHDChannels = 17;
constexpr std::int32_t kDutyChannel = 274;
constexpr std::int32_t kFuelAdjChannel = 275;
constexpr std::int32_t kIgnAdjChannel = 276;
// Outputs per module. This also caps the cylinders that UpdateOutputGauges looks at.
constexpr int kOutputs = 4;


// The device map has per-cylinder tables of that type at the position, over
// either load axis.
bool PerCylinder(const map::TKorDeviceMap* device_map, int position, std::uint8_t type) {
  if (device_map == nullptr || position < 0) return false;
  // Tables run over the RPM axis and a load axis, throttle or pressure.
  for (const map::TKorAxisKind load : {map::kAxisTPS, map::kAxisPressure}) {
    const map::TKorTableLayout layout =
        device_map->GetTableLayout(static_cast<std::uint32_t>(position), type, map::kAxisRPM, load);
    // Either per-cylinder layout counts, with or without gear.
    if (layout == map::kLayoutCylinder || layout == map::kLayoutCylinderGear) return true;
  }
  return false;
}

// Holds the gauge column's lock for a batch of changes.
class TGaugesLock {
 public:
  // Lock in the constructor and Unlock in the destructor pair up on every return path.
  // UpdateOutputGauges takes the lock again while a connection setter already holds it, so the
  // column's lock must let the same thread in twice.
  explicit TGaugesLock(TKorGauges& gauges) : gauges_(gauges) { gauges_.Lock(); }
  ~TGaugesLock() { gauges_.Unlock(); }
  TGaugesLock(const TGaugesLock&) = delete;
  TGaugesLock& operator=(const TGaugesLock&) = delete;

 private:
  TKorGauges& gauges_;
};

}  // namespace

TGaugeManager::TGaugeManager(TSWSettings* settings, QWidget* logo_panel, QWidget* gauge_area,
                             device::TChanManager* channels, map::TKorNetwork* network)
    : settings_(settings),
      network_(network),
      channels_(channels),
      gauges_(std::make_unique<TKorGauges>(network, logo_panel, gauge_area, channels)) {
  // The primary slot and its identity are dereferenced without a check, so the network must exist
  // and have a primary identity.
  const device::TDeviceID& primary = *network_->Primary->ID;
  // RPM and throttle are offered and shown from the start, before any module connects.
  gauges_->AddChannel(primary, kRpmChannel);
  gauges_->AddChannel(primary, kThrottleChannel);
  gauges_->AddGauge(primary, kRpmChannel);
  gauges_->AddGauge(primary, kThrottleChannel);
  gauges_->Rebuild();

  timer_ = std::make_unique<QTimer>();
  timer_->setObjectName(QStringLiteral("GaugeManagerTimer"));
  timer_->setInterval(kPollMs);
  // No context object is given, so the callback stops only when the timer is destroyed. The
  // destructor therefore resets the timer before anything else.
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { PollCurrentMap(); });
  timer_->start();

  // The mode is read once from the settings; with no settings the manager starts in automatic
  // mode.
  manual_ = settings_ != nullptr && settings_->GetManualGauges();
  gauges_->SetManualMode(manual_);
  if (manual_) RestoreManualGauges();
}

TGaugeManager::~TGaugeManager() {
  // Manual gauges are saved while the gauge column still exists.
  if (settings_ != nullptr && settings_->GetManualGauges()) SaveManualGauges();
  timer_.reset();
  gauges_.reset();
  kept_map_.reset();
}

// The settings are asked each time when present; manual_ is only the fallback when there are no
// settings.
bool TGaugeManager::IsManualGauges() const { return settings_ != nullptr ? settings_->GetManualGauges() : manual_; }

// --- Offering channels and gauges -----------------------------------------------

void TGaugeManager::Offer(const device::TDeviceID& identity, std::int32_t channel, bool gauge) {
  gauges_->AddChannel(identity, channel);
  // In manual mode only the channel becomes available, and the user's own gauges are left alone.
  if (gauge && !IsManualGauges()) gauges_->AddGauge(identity, channel);
}

void TGaugeManager::Withdraw(const device::TDeviceID& identity, std::int32_t channel, bool gauge) {
  gauges_->RemoveChannel(identity, channel);
  if (gauge && !IsManualGauges()) gauges_->RemoveGauge(identity, channel);
}

// --- Module connections ---------------------------------------------------------

void TGaugeManager::SetPrimaryConnected(bool connected) {
  TGaugesLock lock(*gauges_);
  primary_connected_ = connected;
  const map::TKorNetworkDevice& slot = *network_->Primary;
  const device::TDeviceID& primary = *slot.ID;
  if (connected) {
    // 1. Channel 27 for the map position poll; one activation while connected.
    if (!map_channel_active_ && channels_ != nullptr) {
      channels_->ActivateChannel(primary, kMapChannel);
      map_channel_active_ = true;
    }
    // 2.
    Offer(primary, kSpeedChannel, true);
    Offer(primary, kGearChannel, true);
    // 3.
    CheckPressureFeature();
    CheckEngineTempFeature();
    CheckJ1850Feature();
    CheckO2Sensors();
    // 4. Pulse widths of the fuel outputs, no more than there are cylinders.
    const device::TSystemConfig& system = slot.SystemConfig;
    int offered = 0;
    for (int j = 0; j < kOutputs; ++j) {
      // Fuel outputs are counted in output order, and offering stops once there is one per
      // cylinder. With 2 cylinders and outputs 0, 1 and 3 all fuel, only outputs 0 and 1 get pulse
      // width channels.
      if (system.ChannelType(j) == device::TSystemConfig::kOutputFuel && offered < system.NumCylinders()) {
        gauges_->AddChannel(primary, TKorGauges::GetPulseWidthChannel(j));
        ++offered;
      }
    }
    // 5, 6.
    gauges_->AddChannel(primary, kDeltaThrottleChannel);
    // The duty and adjustment gauges follow the primary's current per-output flags.
    UpdateOutputGauges(slot, primary_fuel_outputs_, primary_ignition_outputs_);
  } else {
    // 1. Only the activation this manager took is given back.
    if (map_channel_active_ && channels_ != nullptr) {
      channels_->ReleaseChannel(primary, kMapChannel);
    }
    // Cleared in every case, so the next connect activates the channel again.
    map_channel_active_ = false;
    // 2.
    SetPressureEnabled(false);
    SetEngineTempEnabled(false);
    SetJ1850Record(TJ1850Record{});
    SetO2SensorCount(0);
    // 3.
    gauges_->RemoveChannel(primary, kSpeedChannel);
    gauges_->RemoveChannel(primary, kGearChannel);
    for (const std::int32_t channel : {kDutyChannel, kFuelAdjChannel, kIgnAdjChannel}) Withdraw(primary, channel, true);
    // 4.
    for (int j = 0; j < kOutputs; ++j) {
      gauges_->RemoveChannel(primary, TKorGauges::GetDutyChannel(j));
      gauges_->RemoveChannel(primary, TKorGauges::GetAdjustChannel(j));
    }
    // Gauges are removed only in automatic mode; a manual set keeps its gauges.
    if (!IsManualGauges()) {
      gauges_->RemoveGauge(primary, kSpeedChannel);
      gauges_->RemoveGauge(primary, kGearChannel);
      for (int j = 0; j < kOutputs; ++j) {
        gauges_->RemoveGauge(primary, TKorGauges::GetDutyChannel(j));
        gauges_->RemoveGauge(primary, TKorGauges::GetAdjustChannel(j));
      }
    }
    // 5.
    gauges_->RemoveChannel(primary, kDeltaThrottleChannel);
    for (int j = 0; j < kOutputs; ++j) gauges_->RemoveChannel(primary, TKorGauges::GetPulseWidthChannel(j));
  }
  // Each connection setter passes its module's slot number: 1 for primary, 2 for secondary, 3 for
  // ignition.
  gauges_->FollowSlot(1);
  gauges_->Rebuild();
}

void TGaugeManager::SetSecondaryConnected(bool connected) {
  TGaugesLock lock(*gauges_);
  secondary_connected_ = connected;
  const map::TKorNetworkDevice& slot = *network_->Secondary;
  if (connected) {
    UpdateOutputGauges(slot, secondary_outputs_, false);
  } else {
    for (int j = 0; j < kOutputs; ++j) {
      Withdraw(*slot.ID, TKorGauges::GetDutyChannel(j), true);
      Withdraw(*slot.ID, TKorGauges::GetAdjustChannel(j), true);
    }
  }
  gauges_->FollowSlot(2);
  gauges_->Rebuild();
}

void TGaugeManager::SetIgnitionConnected(bool connected) {
  TGaugesLock lock(*gauges_);
  ignition_connected_ = connected;
  const map::TKorNetworkDevice& slot = *network_->Ignition;
  if (connected) {
    UpdateOutputGauges(slot, false, ignition_module_outputs_);
  } else {
    // The ignition module withdraws only adjustment channels; UpdateOutputGauges called with false
    // for fuel still offers no per-output fuel gauges.
    for (int j = 0; j < kOutputs; ++j) Withdraw(*slot.ID, TKorGauges::GetAdjustChannel(j), true);
  }
  gauges_->FollowSlot(3);
  gauges_->Rebuild();
}

void TGaugeManager::UpdateOutputGauges(const map::TKorNetworkDevice& slot, bool fuel_outputs,
                                       bool ignition_outputs) {
  TGaugesLock lock(*gauges_);
  const device::TDeviceID& identity = *slot.ID;
  const device::TSystemConfig& system = slot.SystemConfig;
  // 1, 2.
  for (const std::int32_t channel : {kDutyChannel, kFuelAdjChannel, kIgnAdjChannel}) Withdraw(identity, channel, true);
  for (int j = 0; j < kOutputs; ++j) {
    Withdraw(identity, TKorGauges::GetDutyChannel(j), true);
    Withdraw(identity, TKorGauges::GetAdjustChannel(j), true);
  }
  // Capped at four outputs: a configuration with 6 cylinders still scans only cylinders 0 to 3.
  const int cylinders = std::min<int>(system.NumCylinders(), kOutputs);
  // 3, 4. Fuel outputs: each its own duty and adjustment, or one of each.
  for (int c = 0; c < cylinders; ++c) {
    const int j = TKorGauges::FindOutput(system, c, device::TSystemConfig::kOutputFuel);
    // A negative or out-of-range output means no output serves the cylinder, and the cylinder is
    // skipped.
    if (j < 0 || j >= kOutputs) continue;
    // The channel is always offered, but its gauge is shown only when the map has per-cylinder
    // fuel tables.
    Offer(identity, TKorGauges::GetDutyChannel(j), fuel_outputs);
    Offer(identity, TKorGauges::GetAdjustChannel(j), fuel_outputs);
  }
  if (slot.HasOutputKind(device::TSystemConfig::kOutputFuel)) {
    // The shared duty and fuel adjustment channels are offered whenever the module has any fuel
    // output. They get a gauge only when per-output gauges are off, so exactly one style is shown.
    Offer(identity, kDutyChannel, !fuel_outputs);
    Offer(identity, kFuelAdjChannel, !fuel_outputs);
  }
  // 5, 6. Ignition outputs: each its own adjustment, or one.
  for (int c = 0; c < cylinders; ++c) {
    const int j = TKorGauges::FindOutput(system, c, device::TSystemConfig::kOutputIgnition);
    if (j < 0 || j >= kOutputs) continue;
    Offer(identity, TKorGauges::GetAdjustChannel(j), ignition_outputs);
  }
  if (slot.HasOutputKind(device::TSystemConfig::kOutputIgnition)) Offer(identity, kIgnAdjChannel, !ignition_outputs);
  // 7.
  gauges_->Rebuild();
}

// --- Per-output flags and the kept map ------------------------------------------

void TGaugeManager::SetPrimaryFuelOutputs(bool flag) {
  // An unchanged flag returns early, so polling the same map position does not rebuild the gauges.
  if (flag == primary_fuel_outputs_) return;
  primary_fuel_outputs_ = flag;
  UpdateOutputGauges(*network_->Primary, primary_fuel_outputs_, primary_ignition_outputs_);
}

void TGaugeManager::SetPrimaryIgnitionOutputs(bool flag) {
  if (flag == primary_ignition_outputs_) return;
  primary_ignition_outputs_ = flag;
  UpdateOutputGauges(*network_->Primary, primary_fuel_outputs_, primary_ignition_outputs_);
}

void TGaugeManager::SetSecondaryOutputs(bool flag) {
  if (flag == secondary_outputs_) return;
  secondary_outputs_ = flag;
  UpdateOutputGauges(*network_->Secondary, secondary_outputs_, false);
}

void TGaugeManager::SetIgnitionModuleOutputs(bool flag) {
  if (flag == ignition_module_outputs_) return;
  ignition_module_outputs_ = flag;
  UpdateOutputGauges(*network_->Ignition, false, ignition_module_outputs_);
}

void TGaugeManager::CheckMapTables() {
  bool primary_fuel = false, primary_ignition = false, ignition_module = false, secondary = false;
  // With no kept map all four flags become false, which moves every module to shared gauges.
  if (kept_map_) {
    const int position = current_map_;
    primary_fuel = PerCylinder(kept_map_->GetPrimaryMap(), position, map::kTableFuel);
    primary_ignition = PerCylinder(kept_map_->GetPrimaryMap(), position, map::kTableIgnition);
    ignition_module = PerCylinder(kept_map_->GetIgnitionMap(), position, map::kTableIgnition);
    secondary = PerCylinder(kept_map_->GetSecondaryMap(), position, map::kTableFuel);
  }
  // Each setter acts only on its own change, so only the modules whose flags changed are updated.
  SetPrimaryFuelOutputs(primary_fuel);
  SetPrimaryIgnitionOutputs(primary_ignition);
  SetSecondaryOutputs(secondary);
  SetIgnitionModuleOutputs(ignition_module);
}

void TGaugeManager::SetMap(const map::TKorMap* map) {
  kept_map_.reset();
  // A copy is kept, so later changes to the caller's map do not affect the flags until SetMap is
  // called again.
  if (map != nullptr) kept_map_ = map::TKorMap::CreateCopy(*map);
  CheckMapTables();
}

void TGaugeManager::PollCurrentMap() {
  if (channels_ == nullptr) return;
  const device::TDeviceID& primary = *network_->Primary->ID;
  if (!channels_->IsDeviceOnline(primary)) return;
  // Truncated toward zero: 3.9 gives position 3, and -0.5 gives 0.
  const double value = std::trunc(channels_->GetChannelValue(primary, kMapChannel));
  // A value outside the integers names no map position.
  if (!(value >= -2147483648.0 && value <= 2147483647.0)) return;
  // A NaN reading fails both tests above and is skipped in the same way.
  SetCurrentMap(static_cast<int>(value));
}

void TGaugeManager::SetCurrentMap(int position) {
  // Only a changed position checks the tables again.
  if (position == current_map_) return;
  current_map_ = position;
  CheckMapTables();
}

// --- Features of the primary ----------------------------------------------------

void TGaugeManager::CheckPressureFeature() {
  bool enabled = false;
  if (device::TKor5* driver = network_->Primary->GetDriver()) {
    device::TPressureConfig record;
    // A failed read and a mode of 0 both leave the feature off; with no driver it is also off.
    enabled = driver->ReadPressureConfig(record.Data()) == 0 && record.Mode() != 0;
  }
  SetPressureEnabled(enabled);
}

void TGaugeManager::CheckEngineTempFeature() {
  bool enabled = false;
  if (device::TKor5* driver = network_->Primary->GetDriver()) {
    device::TEngineTempConfig record;
    enabled = driver->ReadEngineTempConfig(record.Data()) == 0 && record.Mode() != 0;
  }
  SetEngineTempEnabled(enabled);
}

void TGaugeManager::CheckJ1850Feature() {
  TJ1850Record record{};
  if (device::TKor5* driver = network_->Primary->GetDriver()) {
    // A read that fails part way may leave bytes behind: they offer nothing.
    if (driver->ReadJ1850Config(record.data()) != 0) record.fill(0);
  }
  SetJ1850Record(record);
}

void TGaugeManager::CheckO2Sensors() {
  int count = 0;
  if (device::TKor5* driver = network_->Primary->GetDriver()) {
    device::TWidebandConfig record;
    // On a failed read the count stays 0, which withdraws both AFR channels.
    if (driver->ReadWidebandConfig(record.Data()) == 0) count = record.NumModules();
  }
  SetO2SensorCount(count);
}

void TGaugeManager::SetFeature(bool& stored, bool enabled, std::int32_t channel) {
  // The stored flag belongs to the manager. An unchanged value returns before any offer, so a
  // feature is never offered twice in a row.
  if (enabled == stored) return;
  stored = enabled;
  const device::TDeviceID& primary = *network_->Primary->ID;
  if (enabled) {
    Offer(primary, channel, true);
  } else {
    Withdraw(primary, channel, true);
  }
  gauges_->Rebuild();
}

void TGaugeManager::SetPressureEnabled(bool enabled) { SetFeature(pressure_, enabled, kPressureChannel); }
void TGaugeManager::SetEngineTempEnabled(bool enabled) { SetFeature(engine_temp_, enabled, kEngineTempChannel); }
// Offers channel 27 as a gauge. This is separate from the activation SetPrimaryConnected takes for
// the position poll.
void TGaugeManager::SetMapSwitchEnabled(bool enabled) { SetFeature(map_switch_, enabled, kMapChannel); }

void TGaugeManager::SetO2SensorCount(int count) {
  if (count == o2_count_) return;
  o2_count_ = count;
  const device::TDeviceID& primary = *network_->Primary->ID;
  // Both channels are withdrawn before any are offered again. Going from 2 sensors to 1 therefore
  // leaves only AFR 1, because a count of 1 passes only the first test.
  Withdraw(primary, kAfr1Channel, true);
  Withdraw(primary, kAfr2Channel, true);
  if (count > 0) Offer(primary, kAfr1Channel, true);
  if (count > 1) Offer(primary, kAfr2Channel, true);
  gauges_->Rebuild();
}

void TGaugeManager::SetJ1850Record(const TJ1850Record& record) {
  // The record is compared with the last one element by element; an identical record changes
  // nothing.
  if (record == j1850_) return;
  j1850_ = record;
  const device::TDeviceID& primary = *network_->Primary->ID;
  // All 17 HD channels are removed first, then the mask adds back the ones it selects.
  for (int n = 0; n < kHDChannels; ++n) gauges_->RemoveChannel(primary, kFirstHDChannel + n);
  device::TJ1850Config config;
  std::copy(record.begin(), record.end(), config.Data());
  // Bit 0 of the flags switches the whole set on. Bit n of the channel mask then adds channel 160
  // + n, so a mask of 5 adds 160 and 162.
  if ((config.Flags() & 1u) != 0) {
    for (int n = 0; n < kHDChannels; ++n) {
      if ((config.Channels() & (1u << n)) != 0) gauges_->AddChannel(primary, kFirstHDChannel + n);
    }
  }
  gauges_->Rebuild();
}

// --- Manual mode ------------------------------------------------------------------

void TGaugeManager::SetManualGauges(bool manual) {
  if (manual == manual_) return;
  if (settings_ != nullptr) settings_->SetManualGauges(manual);
  manual_ = manual;
  // The current gauges are cleared before the mode changes, so no gauge from the old mode is kept.
  gauges_->ResetGauges();
  gauges_->SetManualMode(manual);
  // Every module's channels and automatic gauges again, for the new mode.
  SetPrimaryConnected(false);
  SetSecondaryConnected(false);
  SetIgnitionConnected(false);
  // Reconnecting from the network's own Connected flags brings back only what is actually
  // connected.
  SetPrimaryConnected(network_->Primary->Connected);
  SetSecondaryConnected(network_->Secondary->Connected);
  SetIgnitionConnected(network_->Ignition->Connected);
  if (manual) RestoreManualGauges();
}

void TGaugeManager::RestoreManualGauges() {
  // Cleared even when there are no settings, so the column is then left empty.
  gauges_->ResetGauges();
  if (settings_ == nullptr) return;
  // The settings give 0 for a count out of range.
  const int count = settings_->GetNumGauges();
  // One rebuild and layout for the whole set.
  gauges_->BeginUpdate();
  for (int i = 0; i < count; ++i) {
    // The stored type is cut to its low byte before it becomes a device kind.
    const auto kind = static_cast<device::TDeviceKind>(static_cast<std::uint8_t>(settings_->GetGaugeDeviceType(i)));
    // A bare identity with only the saved id and kind, and no interface.
    const device::TDeviceID identity(nullptr, settings_->GetGaugeDeviceID(i), device::TDeviceInterface::kNone, kind);
    gauges_->AddGauge(identity, settings_->GetGaugeChannelID(i));
  }
  gauges_->EndUpdate();
}

void TGaugeManager::SaveManualGauges() {
  // Without settings, nothing is saved.
  if (settings_ != nullptr) gauges_->SaveGauges(*settings_);
}

}  // namespace app
