/*
 * Keeps a column of gauge panels in an area widget, beneath a logo panel, and a separate list of
 * live channels the user may pick for them. AddGauge and RemoveGauge change the gauge list, and
 * while updating_ is above zero they defer Rebuild and SortAndLayout to the EndUpdate call that
 * brings it back to zero. Rebuild renews every gauge's title and precision and rebuilds the gauge
 * menu from the channels on offer. Right-clicking a panel makes it the popup component, and that
 * menu then reassigns or deletes it. The first kBigGaugeCount entries are big and permanent, and a
 * timer refreshes every entry each kRefreshMs.
 */
#include "app/kor_gauges.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "controls/gauge_panel.h"
#include "controls/xi_panel.h"
#include "device/discovery/device_manager.h"
#include "device/live/channel_manager.h"
#include "device/records/kor5_config_records.h"
#include "map/network.h"

namespace app {
namespace {

// Without a translator the English text is returned unchanged.
QString Tr(const char* text) {
  const QString english = QString::fromLatin1(text);
  const TTranslate* translate = ProgramTranslator();
  return translate != nullptr ? translate->TranslateText(english) : english;
}

// Every division and every product with a fraction is truncated toward zero.
int Trunc(double x) { return static_cast<int>(std::trunc(x)); }

// Indexed by channel_id - 160, so the 17 names cover channels 160 to 176 inclusive.
constexpr const char* kHDNames[] = {
    "HD RPM",      "HD Speed",   "HD Eng Temp",     "HD Air Temp",     "HD Adv Front",   "HD Adv Rear",
    "HD Battery",  "HD Idle RPM", "HD MAP",         "HD TPS %",        "HD IAC",         "HD PW Front",
    "HD PW Rear",  "HD Accel Enrich", "HD Decel Enlean", "HD Knock Front", "HD Knock Rear",
};

// The output j whose duty, adjustment or pulse width channel this is; -1
// for another channel.
int OutputOf(std::int32_t channel_id, std::int32_t first, std::int32_t step) {
  // For duty channels (first 42, step 16), channels 42, 58, 74 and 90 give outputs 0 to 3, so
  // channel 74 gives 2.
  for (int j = 0; j < 4; ++j) {
    if (channel_id == first + step * j) return j;
  }
  return -1;
}

}  // namespace

TKorGauges::TKorGauges(map::TKorNetwork* network, QWidget* logo_panel, QWidget* gauge_area,
                       device::TChanManager* channels)
    : network_(network),
      devices_(network != nullptr ? network->DevManager() : nullptr),
      channels_(channels),
      area_(gauge_area),
      logo_(logo_panel) {
  // The area's own menu offers only "add new gauge" and pops up at the clicked point mapped to
  // screen coordinates.
  area_menu_ = new QMenu();
  area_menu_->setObjectName(QStringLiteral("GaugeAreaMenu"));
  QAction* add = area_menu_->addAction(QString::fromLatin1(kAddNewGauge));
  connect(add, &QAction::triggered, this, [this] { AddNewGauge(); });
  if (area_) {
    area_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(area_.data(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
      if (area_) area_menu_->popup(area_->mapToGlobal(pos));
    });
    if (auto* panel = qobject_cast<controls::TXiPanel*>(area_.data())) panel->SetDoubleBuffered(true);
  }

  gauge_menu_ = new QMenu();
  gauge_menu_->setObjectName(QStringLiteral("GaugeMenu"));
  // The items' enabled and checked states are set just before each showing, for the panel that was
  // right-clicked.
  connect(gauge_menu_, &QMenu::aboutToShow, this, [this] { OnGaugeMenuPopup(); });

  timer_ = new QTimer(this);
  timer_->setObjectName(QStringLiteral("GaugeTimer"));
  timer_->setInterval(kRefreshMs);
  connect(timer_, &QTimer::timeout, this, [this] { RefreshGauges(); });
  timer_->start();
}

// The timer goes first so no refresh runs during teardown, and each panel's event filter is
// removed before the entries are cleared.
TKorGauges::~TKorGauges() {
  // The lock is not held here: everything runs on the main thread, and a
  // mutex must not be freed while held.
  delete timer_;
  timer_ = nullptr;
  delete gauge_menu_;
  gauge_menu_ = nullptr;
  delete area_menu_;
  area_menu_ = nullptr;
  channels_on_offer_.Clear();
  for (TGaugeEntry* entry : gauges_.Snapshot()) {
    if (entry->Panel() != nullptr) entry->Panel()->removeEventFilter(this);
  }
  gauges_.Clear();
}

// --- Gauges and channels ------------------------------------------------------

void TKorGauges::AddGauge(const device::TDeviceID& identity, std::int32_t channel_id) {
  {
    platform::RecursiveLock guard = gauges_.Guard();
    // A pair that already has a gauge is ignored, so AddNewGauge adds no second empty gauge while
    // one with the none identity and channel -1 is present.
    if (gauges_.Find(identity, channel_id) != nullptr) return;
    auto entry = std::make_unique<TGaugeEntry>(channels_, channel_id, identity, gauge_menu_, area_);
    controls::TGaugePanel* panel = entry->Panel();
    // The count is taken before adding: the first two entries (count 0 and 1) get the vertical big
    // style, and later ones get 3 digits.
    const int count = gauges_.Count();
    if (count > 1) {
      panel->SetNumDigits(3);
    } else {
      panel->SetDivision(0.8);
      panel->SetOrientation(controls::gpVertical);
    }
    if (count < kBigGaugeCount) entry->SetBig(true, count);
    // The filter lets a right-click record this panel as the popup component.
    panel->installEventFilter(this);
    gauges_.Add(std::move(entry));
  }
  if (updating_ > 0) return;
  Rebuild();
  SortAndLayout();
}

void TKorGauges::EndUpdate() {
  // Calling this when updating_ is already zero does nothing. Otherwise only the call that reaches
  // zero rebuilds: at 2 it returns at 1, and at 1 it rebuilds at 0.
  if (updating_ == 0 || --updating_ > 0) return;
  Rebuild();
  SortAndLayout();
}

void TKorGauges::RemoveGauge(const device::TDeviceID& identity, std::int32_t channel_id) {
  {
    platform::RecursiveLock guard = gauges_.Guard();
    while (TGaugeEntry* entry = gauges_.Find(identity, channel_id)) gauges_.Remove(entry);
  }
  if (updating_ > 0) return;
  Rebuild();
  SortAndLayout();
}

void TKorGauges::AddChannel(const device::TDeviceID& identity, std::int32_t channel_id) {
  platform::RecursiveLock guard = channels_on_offer_.Guard();
  // Only the list changes; the menu shows the channel after the next Rebuild.
  if (channels_on_offer_.Find(identity, channel_id) != nullptr) return;
  channels_on_offer_.Add(std::make_unique<TGaugeChannel>(identity, channel_id));
}

void TKorGauges::RemoveChannel(const device::TDeviceID& identity, std::int32_t channel_id) {
  platform::RecursiveLock guard = channels_on_offer_.Guard();
  if (TGaugeChannel* channel = channels_on_offer_.Find(identity, channel_id)) channels_on_offer_.Remove(channel);
}

// --- Menus ---------------------------------------------------------------------

int TKorGauges::CompareText(const QString& a, const QString& b) {
  // Only ASCII a to z are folded to upper case; every other character compares by its UTF-16 code
  // unit.
  const auto fold = [](QChar c) {
    const char16_t u = c.unicode();
    return u >= u'a' && u <= u'z' ? static_cast<char16_t>(u - (u'a' - u'A')) : u;
  };
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = fold(a[i]);
    const char16_t y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal prefix the shorter text sorts first: "rpm" sorts before "RPM 2".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void TKorGauges::Rebuild() {
  // The area lock is held for the whole rebuild; panels stay hidden from here until the menu is
  // complete.
  platform::RecursiveLock area_guard(lock_);
  {
    platform::RecursiveLock guard = gauges_.Guard();
    for (TGaugeEntry* entry : gauges_.Snapshot()) {
      entry->SetTitle(GetChannelName(entry->Identity(), entry->ChannelId()));
      entry->SetPrecision(GetChannelPrecision(entry->ChannelId()));
      if (entry->Panel() != nullptr) entry->Panel()->hide();
    }
  }
  if (area_) area_->update();

  // The menu may be rebuilt from the handler of one of its own items: the
  // old items leave the menu now and are freed later.
  for (QAction* action : gauge_menu_->actions()) {
    gauge_menu_->removeAction(action);
    action->deleteLater();
  }
  // The fixed items come first (add, delete, separator), then one item per offered channel in
  // caption order.
  QAction* add = new QAction(QString::fromLatin1(kAddNewGauge), gauge_menu_);
  connect(add, &QAction::triggered, this, [this] { AddNewGauge(); });
  gauge_menu_->addAction(add);
  QAction* remove = new QAction(QString::fromLatin1(kDeleteGauge), gauge_menu_);
  // The delete item passes itself so OnGaugeMenuClick can recognise it by its text.
  connect(remove, &QAction::triggered, this, [this, remove] { OnGaugeMenuClick(remove); });
  gauge_menu_->addAction(remove);
  gauge_menu_->addSeparator();

  {
    platform::RecursiveLock guard = channels_on_offer_.Guard();
    for (TGaugeChannel* channel : channels_on_offer_.Snapshot()) {
      channel->SetCaption(GetChannelName(channel->Identity(), channel->ChannelId()));
    }
    // The sort is stable, so channels with equal captions keep their offer order.
    channels_on_offer_.StableSortBy(
        [](const TGaugeChannel& a, const TGaugeChannel& b) { return CompareText(a.Caption(), b.Caption()) < 0; });
    for (TGaugeChannel* channel : channels_on_offer_.Snapshot()) {
      QAction* item = new QAction(channel->Caption(), gauge_menu_);
      // The item carries the channel's address, which ItemChannel resolves only while that channel
      // is still in the list.
      item->setData(QVariant::fromValue(reinterpret_cast<quintptr>(channel)));
      connect(item, &QAction::triggered, this, [this, item] { OnGaugeMenuClick(item); });
      gauge_menu_->addAction(item);
    }
  }

  {
    platform::RecursiveLock guard = gauges_.Guard();
    for (TGaugeEntry* entry : gauges_.Snapshot()) {
      if (entry->Panel() != nullptr) entry->Panel()->show();
    }
  }
}

namespace {

// The channel on offer an item stands for, while it is still on offer.
TGaugeChannel* ItemChannel(const TGaugeChannelList& channels, const QAction* item) {
  // Add, delete and separator items carry no data and give null.
  if (item == nullptr || !item->data().isValid()) return nullptr;
  const auto* channel = reinterpret_cast<const TGaugeChannel*>(item->data().value<quintptr>());
  // The address is only looked up; a channel removed since the last rebuild gives null.
  const std::int32_t index = channels.IndexOf(channel);
  return index >= 0 ? channels.Get(index) : nullptr;
}

}  // namespace

void TKorGauges::OnGaugeMenuPopup() {
  // Every item starts enabled and unchecked, then is narrowed for the panel that was
  // right-clicked.
  const QList<QAction*> items = gauge_menu_->actions();
  for (QAction* item : items) {
    item->setChecked(false);
    item->setCheckable(false);
    item->setEnabled(true);
  }
  auto* panel = qobject_cast<controls::TGaugePanel*>(popup_component_.data());
  if (panel != nullptr) {
    // Big gauges are the vertical ones; on them only "add new gauge" stays enabled.
    const bool big = panel->GetOrientation() == controls::gpVertical;
    for (QAction* item : items) {
      if (big) {
        if (item->text() != QLatin1String(kAddNewGauge)) item->setEnabled(false);
      } else if (const TGaugeChannel* channel = ItemChannel(channels_on_offer_, item)) {
        // Channel 28 is refused for panels showing fewer than 5 digits.
        if (channel->ChannelId() == 28 && panel->GetNumDigits() < 5) item->setEnabled(false);
      }
    }
    const QString title = panel->GetTitle();
    for (QAction* item : items) {
      // Only the first non-separator item whose text equals the panel's title gets the check mark.
      if (!item->isSeparator() && item->text() == title) {
        item->setCheckable(true);
        item->setChecked(true);
        break;
      }
    }
  }
  const int count = gauges_.Count();
  const auto first = [&](const char* caption) -> QAction* {
    for (QAction* item : items) {
      if (item->text() == QLatin1String(caption)) return item;
    }
    return nullptr;
  };
  // Adding is refused once there are more gauges than the big ones and at least kMaxMenuGauges in
  // all.
  if (count > kBigGaugeCount && count >= kMaxMenuGauges) {
    if (QAction* item = first(kAddNewGauge)) item->setEnabled(false);
  }
  // Deleting is refused while only the big gauges exist.
  if (count <= kBigGaugeCount) {
    if (QAction* item = first(kDeleteGauge)) item->setEnabled(false);
  }
}

void TKorGauges::OnGaugeMenuClick(QAction* item) {
  // The menu acts on the panel recorded by eventFilter; nothing happens if that panel is gone.
  QWidget* panel = popup_component_.data();
  if (panel == nullptr || item == nullptr) return;
  if (item->text() == QLatin1String(kDeleteGauge)) {
    {
      platform::RecursiveLock guard = gauges_.Guard();
      TGaugeEntry* entry = gauges_.FindPanel(panel);
      // The big gauges stay for the life of the column.
      if (entry == nullptr || entry->Big()) return;
      // The filter comes off before the entry, and so its panel, is freed.
      panel->removeEventFilter(this);
      gauges_.Remove(entry);
    }
    Rebuild();
    SortAndLayout();
    return;
  }
  // Any other item reassigns the small gauge to the offered channel's identity and id.
  TGaugeChannel* channel = ItemChannel(channels_on_offer_, item);
  if (channel == nullptr) return;
  {
    platform::RecursiveLock guard = gauges_.Guard();
    TGaugeEntry* entry = gauges_.FindPanel(panel);
    if (entry == nullptr || entry->Big()) return;
    entry->SetDeviceId(&channel->Identity());
    entry->SetChannel(channel->ChannelId());
  }
  // Only titles are renewed here; the new title takes its sorted place at the next SortAndLayout.
  Rebuild();
}

void TKorGauges::AddNewGauge() {
  // The empty gauge has the none identity and channel -1, titled "None", ready for the user to
  // pick a channel.
  const device::TDeviceID none(nullptr, 0, device::TDeviceInterface::kNone, device::TDeviceKind::kNone);
  AddGauge(none, -1);
  // This rebuilds even while updating_ is above zero, when AddGauge itself deferred it.
  Rebuild();
  SortAndLayout();
}

bool TKorGauges::eventFilter(QObject* watched, QEvent* event) {
  // The panel whose context menu is asked for is the menu's popup component.
  if (event->type() == QEvent::ContextMenu) {
    // The event is only noted, never consumed, so the panel still gets it.
    if (auto* panel = qobject_cast<controls::TGaugePanel*>(watched)) popup_component_ = panel;
  }
  return QObject::eventFilter(watched, event);
}

// --- Order and layout ----------------------------------------------------------

void TKorGauges::SortGauges() {
  // Big gauges come first in their BigIndex order, then small ones by title, compared
  // case-insensitively; equal keys keep their order.
  gauges_.StableSortBy([](const TGaugeEntry& a, const TGaugeEntry& b) {
    if (a.Big() != b.Big()) return a.Big();
    if (a.Big()) return a.BigIndex() < b.BigIndex();
    return CompareText(a.GetTitle(), b.GetTitle()) < 0;
  });
}

void TKorGauges::SortAndLayout() {
  SortGauges();
  LayoutGauges();
}

// Shares total among n gauges, each taking remaining / (n - k) and subtracting the height its
// panel really took. For total 100 and n 3 that gives 33, then 67 / 2 = 33, then 34. Returns the y
// below the last panel placed.
int TKorGauges::LayoutColumn(int first, int n, int x, int y, int w, int total, int digits, double division) {
  int remaining = total;
  for (int k = 0; k < n; ++k) {
    TGaugeEntry* entry = gauges_.Get(first + k);
    // Stops at the end of the list, and an entry without a panel takes a rect but no height.
    if (entry == nullptr) break;
    const int h = remaining / (n - k);
    entry->SetLayoutRect(QRect(x, y, w, h));
    controls::TGaugePanel* panel = entry->Panel();
    if (panel == nullptr) continue;
    panel->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
    y += panel->height();
    remaining -= panel->height();
    panel->SetNumDigits(digits);
    panel->SetDivision(division);
  }
  return y;
}

void TKorGauges::LayoutGauges() {
  if (!area_) return;
  platform::RecursiveLock guard = gauges_.Guard();
  const int w = area_->width();
  const int h = area_->height();
  int logo_height = kLogoHeight;
  if (logo_) {
    logo_->setGeometry(0, 0, w, kLogoHeight);
    // The logo's actual height is used in case its geometry was adjusted.
    logo_height = logo_->height();
  }
  const int a = h - kLampStripHeight;
  const std::vector<TGaugeEntry*> gauges = gauges_.Snapshot();
  for (TGaugeEntry* entry : gauges) {
    if (entry->Panel() != nullptr) entry->Panel()->hide();
  }
  const int count = static_cast<int>(gauges.size());
  // The big gauges share kBigShare of the height between the logo and the lamp strip.
  const int big = Trunc((a - logo_height) * kBigShare);
  int top = logo_height;
  if (count > 0) top = LayoutColumn(0, std::min(count, kBigGaugeCount), 0, logo_height, w, big, 5, 0.8);
  const int small = count - kBigGaugeCount;
  if (small > 0) {
    const int rest = a - logo_height - big;
    const int smallest = Trunc(w * 0.02 + 28);
    const int per = rest / small;
    // If an even share is below w * 0.02 + 28 (32 for w 200), small gauges split into two
    // half-width columns. For 7 gauges that puts 3 on the left and 4 on the right, and w 201 gives
    // widths 100 and 101.
    if (per < smallest) {
      const int k = Trunc(small * 0.5);
      const int w1 = Trunc(w * 0.5);
      LayoutColumn(kBigGaugeCount, k, 0, top, w1, rest, 3, 0.4);
      LayoutColumn(kBigGaugeCount + k, small - k, w1, top, w - w1, rest, 3, 0.4);
    } else {
      // With fewer than 5 small gauges each is capped at 75 pixels: rest 600 over 2 gives 150 in
      // all, not 600.
      const int total = per > 75 && small < 5 ? 75 * small : rest;
      LayoutColumn(kBigGaugeCount, small, 0, top, w, total, 5, 0.5);
    }
  }
  for (TGaugeEntry* entry : gauges) {
    if (entry->Panel() != nullptr) entry->Panel()->show();
  }
}

void TKorGauges::ResetGauges() {
  {
    platform::RecursiveLock guard = gauges_.Guard();
    // Entries past the big ones are deleted from index kBigGaugeCount, which holds only while big
    // gauges sort to the front.
    while (gauges_.Count() > kBigGaugeCount) {
      if (TGaugeEntry* entry = gauges_.Get(kBigGaugeCount); entry != nullptr && entry->Panel() != nullptr) {
        entry->Panel()->removeEventFilter(this);
      }
      gauges_.Delete(kBigGaugeCount);
    }
  }
  Rebuild();
  SortAndLayout();
}

// --- Settings, slots and refresh -----------------------------------------------

void TKorGauges::SaveGauges(TSWSettings& settings) {
  platform::RecursiveLock guard = gauges_.Guard();
  const std::vector<TGaugeEntry*> gauges = gauges_.Snapshot();
  // Entries are stored in list order as kind, module number and channel id for each index.
  settings.SetNumGauges(static_cast<int>(gauges.size()));
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    const int index = static_cast<int>(i);
    const device::TDeviceID& identity = gauges[i]->Identity();
    settings.SetGaugeDeviceType(index, static_cast<std::int8_t>(identity.Kind()));
    settings.SetGaugeDeviceID(index, ModuleNumber(identity));
    settings.SetGaugeChannelID(index, gauges[i]->ChannelId());
  }
}

std::int32_t TKorGauges::ModuleNumber(const device::TDeviceID& identity) const {
  // A slot's identity names a kind only (link "any", number 0); the module
  // it reaches is the connected one the device manager finds for it. An
  // identity of a link of its own, or one restored from the settings,
  // already carries the number.
  if (identity.Interface() == device::TDeviceInterface::kAny && devices_ != nullptr) {
    // If the device manager finds no module, the identity's own number is stored.
    if (const device::TDeviceID* module = devices_->GetDeviceID(identity)) return module->Number();
  }
  return identity.Number();
}

// Points every gauge of this kind at the slot's current identity; it does nothing without a
// network or such a slot.
void TKorGauges::FollowSlot(std::uint8_t kind) {
  if (network_ == nullptr) return;
  const map::TKorNetworkDevice* slot = network_->Devices.Find(kind);
  if (slot == nullptr) return;
  platform::RecursiveLock guard = gauges_.Guard();
  for (TGaugeEntry* entry : gauges_.Snapshot()) {
    if (static_cast<std::uint8_t>(entry->Identity().Kind()) == kind) entry->SetDeviceId(slot->ID.get());
  }
}

void TKorGauges::SetManualMode(bool manual) {
  manual_ = manual;
  // Rebuilding renews the titles and the menu.
  Rebuild();
}

void TKorGauges::RefreshGauges() {
  platform::RecursiveLock guard = gauges_.Guard();
  // Runs each kRefreshMs under the gauge lock.
  for (TGaugeEntry* entry : gauges_.Snapshot()) entry->Refresh();
}

// --- Names and numbers ---------------------------------------------------------

QString TKorGauges::GetChannelName(const device::TDeviceID& identity, std::int32_t channel_id) const {
  const std::uint8_t kind = static_cast<std::uint8_t>(identity.Kind());
  const map::TKorNetworkDevice* slot = network_ != nullptr ? network_->Devices.Find(kind) : nullptr;
  // The cylinder of an output is byte 7 + output of the system config plus one; it is empty when
  // no slot is found.
  const auto cylinder = [&](int output) {
    return slot != nullptr ? QString::number(slot->SystemConfig.U8(static_cast<std::size_t>(7 + output)) + 1)
                           : QString();
  };
  const bool secondary_connected =
      network_ != nullptr && network_->Secondary != nullptr && network_->Secondary->Connected;
  // The SFM tag goes on per-output names only for kind 2 while the secondary is connected, but on
  // the summary channels 274 to 277 for kind 2 always.
  const QString sfm = kind == 2 && secondary_connected ? QStringLiteral("SFM ") : QString();
  const QString prefix = kind == 2 ? QStringLiteral("SFM ") : QString();

  switch (channel_id) {
    case -1: return QStringLiteral("None");
    case 27: return Tr("Current Map");
    case 28: return Tr("RPM");
    case 29: return Tr("Speed");
    case 31: return Tr("Gear");
    case 113: return Tr("Engine Temp");
    case 119: return Tr("Pressure");
    case 197: return Tr("% Throttle");
    case 198: return Tr("% Delta Throttle");
    case 224:
    case 227: {
      QString list;
      if (slot != nullptr) {
        // The wideband mask is byte 10 for 224 and byte 14 for 227, with bits 0 to 3 marking
        // outputs.
        const std::uint8_t mask = slot->WidebandConfig.U8(channel_id == 224 ? 10 : 14);
        QStringList cylinders;
        int outputs = 0;
        for (int i = 0; i < 4; ++i) {
          if ((mask & (1u << i)) == 0) continue;
          ++outputs;
          cylinders << cylinder(i);
        }
        // Cylinders are listed only when the mask's output count differs from system config byte
        // 5. For mask 0b0011, cylinder bytes 0 and 1, and byte 5 of 4, the name is "AFR 1,2";
        // otherwise the list stays empty.
        if (outputs != slot->SystemConfig.U8(5)) list = cylinders.join(QLatin1Char(','));
      }
      return Tr("AFR") + QLatin1Char(' ') + list;
    }
    case 274: return prefix + Tr("Duty %");
    case 275: return prefix + Tr("Fuel Adj");
    case 276: return prefix + Tr("Ign Adj");
    case 277: return prefix + Tr("Pulse Width (mS)");
    default: break;
  }
  if (const int j = OutputOf(channel_id, 42, 16); j >= 0) {
    QString name = sfm + Tr("Duty %");
    if (slot != nullptr) name += QLatin1Char(' ') + cylinder(j);
    return name;
  }
  if (const int j = OutputOf(channel_id, 46, 16); j >= 0) {
    if (slot == nullptr) return QString();
    // The adjust channel is named by output type byte 11 + j; an unknown type leaves only the
    // cylinder number.
    const std::uint8_t type = slot->SystemConfig.U8(static_cast<std::size_t>(11 + j));
    QString name = type == device::TSystemConfig::kOutputFuel       ? Tr("Fuel Adj")
                   : type == device::TSystemConfig::kOutputIgnition ? Tr("Ign Adj")
                                                                     : QString();
    return sfm + name + QLatin1Char(' ') + cylinder(j);
  }
  // Pulse width channels 259, 263, 267 and 271 never carry the SFM tag.
  if (const int j = OutputOf(channel_id, 259, 4); j >= 0) {
    return Tr("Pulse Width") + QLatin1Char(' ') + cylinder(j);
  }
  if (channel_id >= 160 && channel_id <= 176) return QString::fromLatin1(kHDNames[channel_id - 160]);
  return QString();
}

int TKorGauges::GetChannelPrecision(std::int32_t channel_id) {
  // Gives the decimal places a gauge shows, with zero for any channel not listed.
  switch (channel_id) {
    case 259:
    case 263:
    case 267:
    case 271: return 3;
    case 119:
    case 224:
    case 227: return 2;
    case 113:
    case 198: return 1;
    default: return 0;
  }
}

// Output 2 gives duty 74, adjust 78 and pulse width 267; outputs outside 0 to 3 give -1.
std::int32_t TKorGauges::GetDutyChannel(int output) { return output >= 0 && output < 4 ? 42 + 16 * output : -1; }
std::int32_t TKorGauges::GetAdjustChannel(int output) { return output >= 0 && output < 4 ? 46 + 16 * output : -1; }
std::int32_t TKorGauges::GetPulseWidthChannel(int output) {
  return output >= 0 && output < 4 ? 259 + 4 * output : -1;
}

// Returns the first output whose type byte (11 + j) matches and whose cylinder byte (7 + j) equals
// cylinder. That byte is the raw value, one less than the number shown in channel names, and -1
// means none matches.
int TKorGauges::FindOutput(const device::TSystemConfig& record, int cylinder, std::uint8_t type) {
  for (int j = 0; j < 4; ++j) {
    if (record.U8(static_cast<std::size_t>(11 + j)) == type && record.U8(static_cast<std::size_t>(7 + j)) == cylinder) {
      return j;
    }
  }
  return -1;
}

}  // namespace app
