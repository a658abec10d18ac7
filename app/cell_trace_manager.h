#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace device {
class TChanManager;
class TDeviceID;
}  // namespace device
namespace map {
class TKorNetwork;
class TKorTableData;
}  // namespace map

namespace app {

class TKorStringGridManager;
class TMapTreeViewManager;
class TOvStringGrid;
class TStringGridPanel;
class TTimer;

// The live cell trace: every 50 ms the primary module's values of the shown
// table's two axis channels go to the grid as one sample of its trace ring.
// The grid draws the trace only while the module runs the shown table: its
// current map position is the table's position and, for a table of certain
// gears, its filtered gear is the table's first gear. Samples are stored
// also while nothing is drawn. Reads channel values only. Main thread only.
class TCellTraceManager {
 public:
  static constexpr int kInterval = 50;
  static constexpr std::int32_t kMapChannel = 27;
  static constexpr std::int32_t kGearChannel = 114;

  TCellTraceManager(device::TChanManager* channels, TStringGridPanel* panel, TKorStringGridManager* grid_manager,
                    TMapTreeViewManager* tree_manager, map::TKorNetwork* network);
  ~TCellTraceManager();
  TCellTraceManager(const TCellTraceManager&) = delete;
  TCellTraceManager& operator=(const TCellTraceManager&) = delete;

  void SetEnabled(bool flag);
  bool Enabled() const { return enabled_; }
  void SetDuration(int ms);
  int Duration() const { return duration_; }
  void UpdateTraceEnabled();
  // After the grid manager showed the tree's table (or none).
  void TableShown(void* sender, map::TKorTableData* table);
  void Tick();
  // The primary slot connected. The channel manager has no channel set for
  // a module before it is first listed and drops activations until then:
  // the references taken while the primary had no set are taken now.
  void PrimaryConnected();

  std::int32_t XChannel() const { return x_channel_; }
  std::int32_t YChannel() const { return y_channel_; }
  bool UsesGear() const { return uses_gear_; }
  std::uint32_t TablePosition() const { return table_position_; }
  int TableGear() const { return table_gear_; }
  int LiveMap() const { return live_map_; }
  int LiveGear() const { return live_gear_; }
  TTimer* Timer() const { return timer_.get(); }

  std::function<void(void* sender)> OnTableShown;

 private:
  const device::TDeviceID& Primary() const;
  TOvStringGrid* Grid() const;
  void SetXChannel(std::int32_t id);
  void SetYChannel(std::int32_t id);
  void SetUsesChannel114(bool flag);
  void SetChannel114Value(int value);
  void SetCurrentMap(int value);
  // References on the primary's channels; one taken while the primary had
  // no channel set waits in `pending_` and is never given back unless it
  // was taken.
  void Activate(std::int32_t id);
  void Release(std::int32_t id);

  device::TChanManager* channels_;
  TStringGridPanel* panel_;
  TKorStringGridManager* grid_manager_;
  TMapTreeViewManager* tree_manager_;
  map::TKorNetwork* network_;
  std::unique_ptr<TTimer> timer_;
  bool enabled_ = false;
  int duration_ = 0;
  std::int32_t x_channel_ = -1;
  std::int32_t y_channel_ = -1;
  bool uses_gear_ = false;
  std::uint32_t table_position_ = 0;
  int table_gear_ = 0;
  int live_map_ = 0;
  int live_gear_ = 0;
  std::vector<std::int32_t> pending_;
};

}  // namespace app
