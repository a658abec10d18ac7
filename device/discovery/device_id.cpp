#include "device/discovery/device_id.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace device {

bool TDeviceID::SameDevice(const TDeviceID* other) const {
  if (other == nullptr || other->kind_ != kind_) return false;
  const auto loose = [](TDeviceInterface i) { return i == TDeviceInterface::kAny || i == TDeviceInterface::kUSB; };
  const bool comparable = loose(interface_) || loose(other->interface_) ||
                          (interface_ == TDeviceInterface::kCAN && other->interface_ == TDeviceInterface::kCAN &&
                           number_ == other->number_);
  return comparable && block_ == other->block_;
}

bool TDeviceID::Equals(const TDeviceID* other) const {
  if (other == nullptr) return false;
  if (kind_ != other->kind_ || interface_ != other->interface_ || number_ != other->number_ ||
      block_ != other->block_) {
    return false;
  }
  if (parent_ == nullptr || other->parent_ == nullptr) return parent_ == nullptr && other->parent_ == nullptr;
  return parent_->SameDevice(other->parent_);
}

std::string TDeviceID::GetKindName(TDeviceKind kind) {
  switch (kind) {
    case TDeviceKind::kPrimaryFuel: return "Kor5 ";
    case TDeviceKind::kSecondaryFuel: return "Kor5 SFM ";
    case TDeviceKind::kIgnition: return "Kor5 Ignition ";
    case TDeviceKind::kBootLoader: return "Kor5 Bootloader";
    case TDeviceKind::kTester: return "Kor5 Tester ";
    case TDeviceKind::kQuen: return "Quen ";
    case TDeviceKind::kSarp: return "Sarp ";
    case TDeviceKind::kOxa2: return "Oxa2 ";
    case TDeviceKind::kDualOxa2: return "Dual Oxa2 ";
    case TDeviceKind::kPallo: return "Pallo";
    case TDeviceKind::kNone: break;
  }
  return "??? ";
}

std::unique_ptr<TDeviceIDList> TDeviceIDList::CreateCopy(const TDeviceIDList& list) {
  auto copy = std::make_unique<TDeviceIDList>();
  platform::RecursiveLock lock(list.mutex_);
  // The new list is not shared yet: fill it without taking its lock.
  for (const auto& item : list.items_) copy->items_.push_back(TDeviceID::CreateCopy(*item));
  return copy;
}

std::int32_t TDeviceIDList::Add(std::unique_ptr<TDeviceID> identity) {
  platform::RecursiveLock lock(mutex_);
  items_.push_back(std::move(identity));
  return static_cast<std::int32_t>(items_.size()) - 1;
}

const TDeviceID* TDeviceIDList::Get(std::int32_t index) const {
  platform::RecursiveLock lock(mutex_);
  if (index < 0 || index >= static_cast<std::int32_t>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

std::int32_t TDeviceIDList::Count() const {
  platform::RecursiveLock lock(mutex_);
  return static_cast<std::int32_t>(items_.size());
}

void TDeviceIDList::Clear() {
  platform::RecursiveLock lock(mutex_);
  items_.clear();
}

const TDeviceID* TDeviceIDList::FindExact(const TDeviceID& identity) const {
  platform::RecursiveLock lock(mutex_);
  for (const auto& item : items_) {
    if (item->Equals(&identity)) return item.get();
  }
  return nullptr;
}

const TDeviceID* TDeviceIDList::FindKind(TDeviceKind kind) const {
  platform::RecursiveLock lock(mutex_);
  for (const auto& item : items_) {
    if (item->Kind() == kind) return item.get();
  }
  return nullptr;
}

void TDeviceIDList::Sort() {
  platform::RecursiveLock lock(mutex_);
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::stable_sort(items_.begin(), items_.end(), [&](const auto& a, const auto& b) {
    return lower(a->GetName()) < lower(b->GetName());
  });
}

bool TDeviceIDList::SameAs(const TDeviceIDList& other) const {
  std::scoped_lock lock(mutex_, other.mutex_);  // either order, without deadlock
  if (items_.size() != other.items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i]->Equals(other.items_[i].get())) return false;
  }
  return true;
}

}  // namespace device
