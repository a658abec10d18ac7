#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

#include "controls/gauge_panel.h"
#include "device/core/owning_lock_list.h"
#include "device/discovery/device_id.h"

class QMenu;
class QWidget;

namespace device {
class TChanManager;
}

namespace app {

// One gauge of the gauge column: a channel of a module shown in a gauge
// panel. The channel stays activated in the channel manager, once per
// entry, for as long as the entry exists, on whatever identity it has.
class TGaugeEntry {
 public:
  static constexpr std::uint32_t kNumberBackColor = 987409;
  static constexpr std::uint32_t kTitleColor = 3355443;
  static constexpr const char* kOfflineText = "---------";

  // The panel is created hidden on the gauge area, with the gauge menu as
  // its popup menu.
  TGaugeEntry(device::TChanManager* channels, std::int32_t channel_id, const device::TDeviceID& identity,
              QMenu* gauge_menu, QWidget* gauge_area);
  // Releases the channel. The panel is hidden and freed once control is
  // back in the event loop: the entry may go from a handler of the panel's
  // own menu.
  ~TGaugeEntry();
  TGaugeEntry(const TGaugeEntry&) = delete;
  TGaugeEntry& operator=(const TGaugeEntry&) = delete;

  // Moves the channel's activation to a copy of the identity; nothing for
  // none.
  void SetDeviceId(const device::TDeviceID* identity);
  void SetChannel(std::int32_t channel_id);
  // Both reach the panel only when they change.
  void SetTitle(const QString& title);
  void SetPrecision(int precision);
  QString GetTitle() const { return title_; }
  int GetPrecision() const { return precision_; }

  // The value while the module is online, else the offline text.
  void Refresh();

  const device::TDeviceID& Identity() const { return *identity_; }
  std::int32_t ChannelId() const { return channel_id_; }
  controls::TGaugePanel* Panel() const { return panel_; }
  bool Big() const { return big_; }
  int BigIndex() const { return big_index_; }
  void SetBig(bool big, int index) {
    big_ = big;
    big_index_ = index;
  }
  // The place the last layout computed, before negative sizes were
  // given to the panel as 0.
  QRect LayoutRect() const { return layout_rect_; }
  void SetLayoutRect(const QRect& rect) { layout_rect_ = rect; }

 private:
  device::TChanManager* const channels_;
  std::unique_ptr<device::TDeviceID> identity_;
  std::int32_t channel_id_;
  QPointer<controls::TGaugePanel> panel_;
  QString title_;
  int precision_ = 0;
  bool big_ = false;
  int big_index_ = 0;
  QRect layout_rect_;
};

// The gauges, owned, under the list's own re-entrant lock.
class TGaugeEntryList : public device::TOwningLockList<TGaugeEntry> {
 public:
  // The first gauge of this channel whose identity is the same module
  // (asked from the gauge's identity's side).
  TGaugeEntry* Find(const device::TDeviceID& identity, std::int32_t channel_id) const;
  TGaugeEntry* FindPanel(const QObject* panel) const;
};

}  // namespace app
