#pragma once

#include <array>
#include <cstdint>
#include <memory>

class QTimer;
class QWidget;

namespace device {
class TChanManager;
class TDeviceID;
}
namespace map {
class TKorMap;
class TKorNetwork;
class TKorNetworkDevice;
}

namespace app {

class TKorGauges;
class TSWSettings;

// Decides which live channels the gauge column offers and which gauges it
// shows by itself. It follows the three modules of the network as they
// connect and leave, the primary's features (pressure, engine temperature,
// J1850 data, O2 sensors), the map switch and the map last received from
// or sent to the modules: where that map has per-cylinder fuel or ignition
// tables at the primary's current map position, each output gets its own
// gauges, otherwise one gauge per module shows the outputs together.
//
// In manual mode (the setting "Manual Gauges") it offers and withdraws the
// same channels but adds and removes no gauge: the user's set is restored
// from the settings and stored again when the program ends in that mode.
//
// Main thread only. Connects, disconnects and output updates hold the
// gauge column's lock around their changes.
class TGaugeManager {
 public:
  static constexpr int kPollMs = 250;
  static constexpr std::size_t kJ1850Size = 14;
  using TJ1850Record = std::array<std::uint8_t, kJ1850Size>;

  // Creates the gauge column with the two big gauges of the primary, starts
  // the map position poll and, in manual mode, restores the user's gauges.
  TGaugeManager(TSWSettings* settings, QWidget* logo_panel, QWidget* gauge_area, device::TChanManager* channels,
                map::TKorNetwork* network);
  // Stores the user's gauges when the setting asks for manual mode.
  ~TGaugeManager();
  TGaugeManager(const TGaugeManager&) = delete;
  TGaugeManager& operator=(const TGaugeManager&) = delete;

  TKorGauges* Gauges() const { return gauges_.get(); }

  // A network slot connected or left.
  void SetPrimaryConnected(bool connected);
  void SetSecondaryConnected(bool connected);
  void SetIgnitionConnected(bool connected);

  // The map last received from or sent to the modules (a deep copy is
  // kept), or none; always re-checks the tables.
  void SetMap(const map::TKorMap* map);
  void SetO2SensorCount(int count);
  void SetMapSwitchEnabled(bool enabled);
  void SetEngineTempEnabled(bool enabled);
  void SetPressureEnabled(bool enabled);
  void SetJ1850Record(const TJ1850Record& record);
  void SetManualGauges(bool manual);
  bool IsManualGauges() const;

  // The 250 ms poll of the primary's map position (channel 27).
  void PollCurrentMap();
  void SetCurrentMap(int position);
  void CheckMapTables();

  // For tests and the window.
  QTimer* Timer() const { return timer_.get(); }
  int CurrentMap() const { return current_map_; }
  bool PrimaryFuelOutputs() const { return primary_fuel_outputs_; }
  bool PrimaryIgnitionOutputs() const { return primary_ignition_outputs_; }
  bool SecondaryOutputs() const { return secondary_outputs_; }
  bool IgnitionModuleOutputs() const { return ignition_module_outputs_; }
  bool PressureEnabled() const { return pressure_; }
  bool EngineTempEnabled() const { return engine_temp_; }
  bool MapSwitchEnabled() const { return map_switch_; }
  int O2SensorCount() const { return o2_count_; }
  const TJ1850Record& J1850Record() const { return j1850_; }
  const map::TKorMap* KeptMap() const { return kept_map_.get(); }

 private:
  void SetPrimaryFuelOutputs(bool flag);
  void SetPrimaryIgnitionOutputs(bool flag);
  void SetSecondaryOutputs(bool flag);
  void SetIgnitionModuleOutputs(bool flag);
  void UpdateOutputGauges(const map::TKorNetworkDevice& slot, bool fuel_outputs, bool ignition_outputs);

  void CheckPressureFeature();
  void CheckEngineTempFeature();
  void CheckJ1850Feature();
  void CheckO2Sensors();

  // One channel of the slot's module: offered, and its gauge unless manual.
  void Offer(const device::TDeviceID& identity, std::int32_t channel, bool gauge);
  void Withdraw(const device::TDeviceID& identity, std::int32_t channel, bool gauge);
  void SetFeature(bool& stored, bool enabled, std::int32_t channel);

  void RestoreManualGauges();
  void SaveManualGauges();

  TSWSettings* const settings_;
  map::TKorNetwork* const network_;
  device::TChanManager* const channels_;
  std::unique_ptr<TKorGauges> gauges_;
  std::unique_ptr<map::TKorMap> kept_map_;
  std::unique_ptr<QTimer> timer_;
  int current_map_ = 0;
  bool primary_connected_ = false;
  bool secondary_connected_ = false;
  bool ignition_connected_ = false;
  bool primary_fuel_outputs_ = false;
  bool primary_ignition_outputs_ = false;
  bool secondary_outputs_ = false;
  bool ignition_module_outputs_ = false;
  bool pressure_ = false;
  bool engine_temp_ = false;
  bool map_switch_ = false;
  int o2_count_ = 0;
  TJ1850Record j1850_{};
  bool manual_ = false;
  // The map position poll's own activation of channel 27, taken while the
  // primary is connected.
  bool map_channel_active_ = false;
};

}  // namespace app
