/*
 * Feeds the grid's live cell trace from the primary module's channel values and decides when the
 * grid may draw it. A timer calls Tick every kInterval ms. Tick reads the gear and map channels
 * into live state, and UpdateTraceEnabled compares that state with the table position and gear
 * recorded by TableShown. Tick then passes the two axis values to the grid. TableShown is hooked
 * to the grid manager and switches the axis channel references through Activate and Release. These
 * queue activations in pending_ until the primary has a channel set, and PrimaryConnected takes
 * them then.
 */
#include "app/cell_trace_manager.h"

#include <algorithm>
#include <cmath>

#include "app/kor_string_grid_manager.h"
#include "app/ov_string_grid.h"
#include "app/services/window_parts.h"
#include "app/string_grid_panel.h"
#include "device/live/channel_manager.h"
#include "map/axis.h"
#include "map/layout_block.h"
#include "map/network.h"
#include "map/table_data.h"

namespace app {
namespace {

constexpr int kMaxGears = 6;

// Turns a channel value into an int by dropping the fraction. NaN and infinities give 0, and
// values outside the int range are clamped first: 3.9 gives 3, -2.7 gives -2 and 1e12 gives
// 2147483647.
int Truncated(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::trunc(std::clamp(value, -2147483648.0, 2147483647.0)));
}

}  // namespace

TCellTraceManager::TCellTraceManager(device::TChanManager* channels, TStringGridPanel* panel,
                                     TKorStringGridManager* grid_manager, TMapTreeViewManager* tree_manager,
                                     map::TKorNetwork* network)
    : channels_(channels), panel_(panel), grid_manager_(grid_manager), tree_manager_(tree_manager), network_(network) {
  TOvStringGrid* grid = Grid();
  const bool trace_on = grid != nullptr && grid->GetCellTraceEnabled();
  // The timer starts running only if the grid already has its trace turned on.
  timer_ = std::make_unique<TTimer>(nullptr, QStringLiteral("TimerCellTrace"), kInterval, trace_on);
  timer_->SetOnTimer([this] { Tick(); });
  // Tells the grid how often samples arrive (50 ms).
  if (grid != nullptr) grid->SetTraceUpdateRate(timer_->interval());
  if (grid_manager_ != nullptr) {
    grid_manager_->OnTableShown = [this](TKorStringGridManager* sender, map::TKorTableData* table) {
      TableShown(sender, table);
    };
  }
  // The map channel is referenced for the manager's whole life; the destructor releases it.
  Activate(kMapChannel);
}

TCellTraceManager::~TCellTraceManager() {
  // The timer is stopped and destroyed first, so no Tick runs while the references are given back.
  timer_->SetEnabled(false);
  timer_.reset();
  if (grid_manager_ != nullptr) grid_manager_->OnTableShown = nullptr;
  Release(kMapChannel);
  if (uses_gear_) Release(kGearChannel);
  // The axis channels keep their references.
}

TOvStringGrid* TCellTraceManager::Grid() const { return panel_ != nullptr ? panel_->Grid() : nullptr; }

const device::TDeviceID& TCellTraceManager::Primary() const { return *network_->Primary->ID; }

// --- Channel references -------------------------------------------------------------

void TCellTraceManager::Activate(std::int32_t id) {
  // A negative id means no channel, as with the axis channels before any table is shown.
  if (channels_ == nullptr || network_ == nullptr || id < 0) return;
  if (channels_->FindSet(Primary()) == nullptr) {
    pending_.push_back(id);
    return;
  }
  channels_->ActivateChannel(Primary(), id);
}

void TCellTraceManager::Release(std::int32_t id) {
  if (channels_ == nullptr || network_ == nullptr || id < 0) return;
  // Only one queued copy is removed, so an id queued twice needs two releases.
  const auto waiting = std::find(pending_.begin(), pending_.end(), id);
  if (waiting != pending_.end()) {
    pending_.erase(waiting);  // never taken: nothing to give back
    return;
  }
  channels_->ReleaseChannel(Primary(), id);
}

void TCellTraceManager::PrimaryConnected() {
  if (channels_ == nullptr || network_ == nullptr || pending_.empty()) return;
  if (channels_->FindSet(Primary()) == nullptr) return;
  // Moving the list out before activating leaves pending_ free for new queueing; clear gives its
  // moved-from state a definite empty value.
  const std::vector<std::int32_t> waiting = std::move(pending_);
  pending_.clear();
  for (std::int32_t id : waiting) channels_->ActivateChannel(Primary(), id);
}

void TCellTraceManager::SetXChannel(std::int32_t id) {
  // The same id keeps its reference; otherwise the old channel is released before the new one is
  // taken.
  if (id == x_channel_) return;
  Release(x_channel_);
  x_channel_ = id;
  Activate(x_channel_);
}

void TCellTraceManager::SetYChannel(std::int32_t id) {
  if (id == y_channel_) return;
  Release(y_channel_);
  y_channel_ = id;
  Activate(y_channel_);
}

void TCellTraceManager::SetUsesChannel114(bool flag) {
  if (flag == uses_gear_) return;
  uses_gear_ = flag;
  if (flag) {
    Activate(kGearChannel);
  } else {
    Release(kGearChannel);
  }
}

// --- Settings and state -------------------------------------------------------------

void TCellTraceManager::SetEnabled(bool flag) {
  enabled_ = flag;
  timer_->SetEnabled(enabled_);
  UpdateTraceEnabled();
}

void TCellTraceManager::SetDuration(int ms) {
  duration_ = ms;
  if (TOvStringGrid* grid = Grid()) grid->SetTraceDuration(ms);
}

void TCellTraceManager::SetChannel114Value(int value) {
  if (value == live_gear_) return;
  live_gear_ = value;
  UpdateTraceEnabled();
}

void TCellTraceManager::SetCurrentMap(int value) {
  if (value == live_map_) return;
  live_map_ = value;
  UpdateTraceEnabled();
}

void TCellTraceManager::UpdateTraceEnabled() {
  TOvStringGrid* grid = Grid();
  if (grid == nullptr) return;
  bool on = enabled_;
  // Both sides are widened to 64 bits so a negative live map can never equal a large unsigned
  // position. Here -1 against 4294967295 compares unequal, while a plain int-to-unsigned
  // comparison would match.
  if (static_cast<std::int64_t>(live_map_) != static_cast<std::int64_t>(table_position_)) on = false;
  if (uses_gear_ && live_gear_ != table_gear_) on = false;
  grid->SetCellTraceEnabled(on);
}

void TCellTraceManager::TableShown(void* sender, map::TKorTableData* table) {
  if (table != nullptr) {
    if (const map::TKorAxis* x = table->GetXAxis()) SetXChannel(x->GetKind());
    if (const map::TKorAxis* y = table->GetYAxis()) SetYChannel(y->GetKind());
    table_position_ = table->Position;
    SetUsesChannel114(table->IsPerGear());
    if (uses_gear_) {
      // Until the next Tick reads the gear channel, the live gear counts as 0.
      live_gear_ = 0;
      const map::TKorLayoutBlock* layout = table->GetLayoutBlock();
      const int gears = layout != nullptr ? layout->GetNumGears() : 0;
      // The table's gear is the first set gear flag, counted from 1, among at most six gears. With
      // flags clear at 0 and 1 and set at 2, the gear is 3.
      for (int i = 0; i < gears && i < kMaxGears; ++i) {
        if (table->GetGearFlag(i) != 0) {
          table_gear_ = i + 1;
          break;
        }
      }
    } else {
      table_gear_ = 0;
    }
    UpdateTraceEnabled();
  }
  // The callback runs even when no table is shown.
  if (OnTableShown) OnTableShown(sender);
}

void TCellTraceManager::Tick() {
  if (channels_ == nullptr || network_ == nullptr) return;
  const device::TDeviceID& primary = Primary();
  // The gear and map are updated before the axis values, and the axis values go to the grid
  // whether or not drawing is on.
  if (uses_gear_) SetChannel114Value(Truncated(channels_->GetChannelValue(primary, kGearChannel)));
  SetCurrentMap(Truncated(channels_->GetChannelValue(primary, kMapChannel)));
  const double x = channels_->GetChannelValue(primary, x_channel_);
  const double y = channels_->GetChannelValue(primary, y_channel_);
  if (TOvStringGrid* grid = Grid()) grid->SetTraceValues(x, y);
}

}  // namespace app
