#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

#include "app/gauge_channel.h"
#include "app/gauge_entry.h"
#include "platform/recursive_mutex.h"

class QAction;
class QMenu;
class QTimer;
class QWidget;

namespace device {
class TChanManager;
class TDevManager;
class TDeviceID;
struct TSystemConfig;
}
namespace map {
class TKorNetwork;
}

namespace app {

class TSWSettings;

// The gauge column: the logo panel at the top and one gauge per watched
// live channel below it, refreshed every 20 ms. The first two gauges are
// big (engine speed and throttle); the others are small, sorted by title,
// and are added, switched and deleted from the gauge menu, which lists the
// channels on offer. What is on offer and which gauges appear by
// themselves is decided by the gauge manager through the operations here.
//
// Everything runs on the main thread. The lock is re-entrant: the gauge
// manager holds it around a batch of changes that lock again.
class TKorGauges : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBigGaugeCount = 2;
  static constexpr double kBigShare = 0.35;
  static constexpr int kMaxMenuGauges = 34;
  static constexpr int kRefreshMs = 20;
  static constexpr int kLogoHeight = 45;
  static constexpr int kLampStripHeight = 25;
  static constexpr const char* kAddNewGauge = "Add New Gauge";
  static constexpr const char* kDeleteGauge = "Delete Gauge";

  // Creates the menus, the lists, the lock and the refresh timer; no gauge.
  TKorGauges(map::TKorNetwork* network, QWidget* logo_panel, QWidget* gauge_area, device::TChanManager* channels);
  ~TKorGauges() override;
  TKorGauges(const TKorGauges&) = delete;
  TKorGauges& operator=(const TKorGauges&) = delete;

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }

  // One gauge, unless one of that module and channel exists.
  void AddGauge(const device::TDeviceID& identity, std::int32_t channel_id);
  // Every gauge of that module and channel.
  void RemoveGauge(const device::TDeviceID& identity, std::int32_t channel_id);
  // Put on offer and withdraw; the menu changes with the next Rebuild.
  void AddChannel(const device::TDeviceID& identity, std::int32_t channel_id);
  void RemoveChannel(const device::TDeviceID& identity, std::int32_t channel_id);

  // Between these, additions and removals leave the titles, the menu and
  // the layout alone; the last EndUpdate rebuilds, sorts and lays out once.
  void BeginUpdate() { ++updating_; }
  void EndUpdate();

  // Titles, decimals and the gauge menu.
  void Rebuild();
  void SortAndLayout();
  void LayoutGauges();
  // Keeps the two big gauges only.
  void ResetGauges();
  // "Num Gauges" and, per gauge, its module kind, product id or CAN
  // address and channel, in "Manual Gauges".
  void SaveGauges(TSWSettings& settings);
  // The gauges of that module kind take the identity of the network's slot
  // of that kind.
  void FollowSlot(std::uint8_t kind);
  void SetManualMode(bool manual);
  bool ManualMode() const { return manual_; }

  QString GetChannelName(const device::TDeviceID& identity, std::int32_t channel_id) const;
  static int GetChannelPrecision(std::int32_t channel_id);
  static std::int32_t GetDutyChannel(int output);
  static std::int32_t GetAdjustChannel(int output);
  static std::int32_t GetPulseWidthChannel(int output);
  // The first output (0 to 3) of this type driving this cylinder; -1 when none.
  static int FindOutput(const device::TSystemConfig& record, int cylinder, std::uint8_t type);

  // The handlers of the menus.
  void OnGaugeMenuPopup();
  void OnGaugeMenuClick(QAction* item);
  void AddNewGauge();
  // One refresh round of every gauge (the timer's handler).
  void RefreshGauges();

  // The ASCII comparison ignoring case of titles and captions: a to z fold
  // to A to Z, every other character compares by its code.
  static int CompareText(const QString& a, const QString& b);

  // For the window and tests.
  TGaugeEntryList& Gauges() { return gauges_; }
  TGaugeChannelList& Channels() { return channels_on_offer_; }
  QMenu* GaugeMenu() const { return gauge_menu_; }
  QMenu* AreaMenu() const { return area_menu_; }
  QTimer* Timer() const { return timer_; }
  QWidget* GaugeArea() const { return area_; }
  // The panel whose menu was asked for last.
  QWidget* PopupComponent() const { return popup_component_; }
  void SetPopupComponent(QWidget* panel) { popup_component_ = panel; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Places n gauges from list index `first` one below the other; the top
  // where the column ends.
  int LayoutColumn(int first, int n, int x, int y, int w, int total, int digits, double division);
  void SortGauges();
  // The USB product id or CAN address of the module a gauge shows.
  std::int32_t ModuleNumber(const device::TDeviceID& identity) const;

  map::TKorNetwork* const network_;
  // The network's device manager, kept apart: it outlives the network,
  // which the window frees before the gauges are stored.
  device::TDevManager* const devices_;
  device::TChanManager* const channels_;
  QPointer<QWidget> area_;
  QPointer<QWidget> logo_;
  TGaugeEntryList gauges_;
  TGaugeChannelList channels_on_offer_;
  QMenu* gauge_menu_ = nullptr;
  QMenu* area_menu_ = nullptr;
  QTimer* timer_ = nullptr;
  QPointer<QWidget> popup_component_;
  bool manual_ = false;
  int updating_ = 0;
  platform::RecursiveMutex lock_;
};

}  // namespace app
