/*
 * Ties one gauge to a channel activation and a gauge panel. The constructor activates the channel
 * on a copied identity and creates the panel. SetDeviceId and SetChannel release the current
 * activation before taking the new one, so each entry holds exactly one, and the destructor
 * releases it. Refresh reads the current value from the channel manager on every call. The list
 * finds entries either by channel and module or by panel.
 */
#include "app/gauge_entry.h"

#include <QMenu>

#include "controls/gauge_panel.h"
#include "device/live/channel_manager.h"

namespace app {

TGaugeEntry::TGaugeEntry(device::TChanManager* channels, std::int32_t channel_id, const device::TDeviceID& identity,
                         QMenu* gauge_menu, QWidget* gauge_area)
    : channels_(channels), identity_(device::TDeviceID::CreateCopy(identity)), channel_id_(channel_id) {
  if (channels_ != nullptr) channels_->ActivateChannel(*identity_, channel_id_);
  auto* panel = new controls::TGaugePanel(gauge_area);
  panel->setObjectName(QStringLiteral("GaugePanel"));
  panel->hide();
  panel->SetPopupMenu(gauge_menu);
  panel->SetPrecision(0);
  panel->SetTitle(QString());
  panel->SetNumberBackColor(platform::TColor::FromValue(kNumberBackColor));
  controls::TFont& font = panel->GetTitleFont();
  font.SetName(QStringLiteral("Microsoft Sans Serif"));
  font.SetStyle(font.Style() | controls::fsBold);
  panel->SetColorFade(platform::TColor::FromValue(kTitleColor));
  // Held through a QPointer, so if the gauge area deletes the panel first, the later checks on
  // panel_ see null and skip it.
  panel_ = panel;
}

TGaugeEntry::~TGaugeEntry() {
  if (channels_ != nullptr) channels_->ReleaseChannel(*identity_, channel_id_);
  if (panel_) {
    panel_->hide();
    panel_->SetPopupMenu(nullptr);
    panel_->deleteLater();
  }
}

void TGaugeEntry::SetDeviceId(const device::TDeviceID* identity) {
  if (identity == nullptr) return;
  // The old activation is released with the old identity before that identity is replaced.
  if (channels_ != nullptr) channels_->ReleaseChannel(*identity_, channel_id_);
  identity_ = device::TDeviceID::CreateCopy(*identity);
  if (channels_ != nullptr) channels_->ActivateChannel(*identity_, channel_id_);
}

void TGaugeEntry::SetChannel(std::int32_t channel_id) {
  // An unchanged id returns early, so the activation is not released and taken again for nothing.
  if (channel_id == channel_id_) return;
  if (channels_ != nullptr) channels_->ReleaseChannel(*identity_, channel_id_);
  channel_id_ = channel_id;
  if (channels_ != nullptr) channels_->ActivateChannel(*identity_, channel_id_);
}

void TGaugeEntry::SetTitle(const QString& title) {
  // Unchanged titles and precisions return here and never reach the panel.
  if (title == title_) return;
  title_ = title;
  if (panel_) panel_->SetTitle(title);
}

void TGaugeEntry::SetPrecision(int precision) {
  if (precision == precision_) return;
  precision_ = precision;
  if (panel_) panel_->SetPrecision(precision);
}

void TGaugeEntry::Refresh() {
  if (!panel_) return;
  // With no channel manager, the gauge always shows the offline text.
  if (channels_ != nullptr && channels_->IsDeviceOnline(*identity_)) {
    panel_->SetDisplayValue(channels_->GetChannelValue(*identity_, channel_id_));
  } else {
    panel_->SetDisplayString(QByteArray(kOfflineText));
  }
}

TGaugeEntry* TGaugeEntryList::Find(const device::TDeviceID& identity, std::int32_t channel_id) const {
  return FindIf([&](const TGaugeEntry& item) {
    return item.ChannelId() == channel_id && item.Identity().SameDevice(&identity);
  });
}

TGaugeEntry* TGaugeEntryList::FindPanel(const QObject* panel) const {
  if (panel == nullptr) return nullptr;
  // A null panel returns null before the search, so entries whose panel has already gone are never
  // matched by a null query.
  return FindIf([&](const TGaugeEntry& item) { return item.Panel() == panel; });
}

}  // namespace app
