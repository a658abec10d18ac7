/*
 * Compares module identities loosely and exactly, names kinds, and provides a locked list of
 * identities with copying, searching, case-blind sorting and comparison. The list's operations
 * hold its recursive lock for their whole walk, so Count and Get stay consistent across it.
 */
#include "device/discovery/device_id.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace device {

bool TDeviceID::SameDevice(const TDeviceID* other) const {
  // A kind mismatch rules out a match before the interfaces are looked at.
  if (other == nullptr || other->kind_ != kind_) return false;
  const auto loose = [](TDeviceInterface i) { return i == TDeviceInterface::kAny || i == TDeviceInterface::kUSB; };
  // On CAN at the address the other names, whatever the other's link: the
  // gauge and channel managers find CAN modules through identities of link 0.
  const bool comparable = loose(interface_) || loose(other->interface_) ||
                          (interface_ == TDeviceInterface::kCAN && number_ == other->number_);
  // Comparable links are not enough: the identity blocks must also be equal byte for byte.
  return comparable && block_ == other->block_;
}

bool TDeviceID::Equals(const TDeviceID* other) const {
  if (other == nullptr) return false;
  if (kind_ != other->kind_ || interface_ != other->interface_ || number_ != other->number_ ||
      block_ != other->block_) {
    return false;
  }
  // One parent present and the other absent means the identities differ.
  if (parent_ == nullptr || other->parent_ == nullptr) return parent_ == nullptr && other->parent_ == nullptr;
  // Parents are compared loosely, so a parent identity reached through "any" matches a USB one.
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
  // kNone, and any value outside the enum, falls through to this name.
  return "??? ";
}

std::unique_ptr<TDeviceIDList> TDeviceIDList::CreateCopy(const TDeviceIDList& list) {
  auto copy = std::make_unique<TDeviceIDList>();
  // The source's lock is held for the whole copy, so no entry can change between Count and Get.
  platform::RecursiveLock lock(list.Mutex());
  for (std::int32_t i = 0; i < list.Count(); ++i) copy->Add(TDeviceID::CreateCopy(*list.Get(i)));
  return copy;
}

const TDeviceID* TDeviceIDList::FindExact(const TDeviceID& identity) const {
  return FindIf([&](const TDeviceID& item) { return item.Equals(&identity); });
}

const TDeviceID* TDeviceIDList::FindKind(TDeviceKind kind) const {
  return FindIf([&](const TDeviceID& item) { return item.Kind() == kind; });
}

void TDeviceIDList::Sort() {
  const auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The sort is stable, so two entries with the same name, such as two of kind 1, keep their
  // relative order.
  StableSortBy([&](const TDeviceID& a, const TDeviceID& b) { return lower(a.GetName()) < lower(b.GetName()); });
}

bool TDeviceIDList::SameAs(const TDeviceIDList& other) const {
  // Both locks are taken together so that a.SameAs(b) and b.SameAs(a) running at once cannot
  // deadlock.
  std::scoped_lock lock(Mutex(), other.Mutex());  // either order, without deadlock
  if (Count() != other.Count()) return false;
  for (std::int32_t i = 0; i < Count(); ++i) {
    // The counts are equal, so other.Get(i) is never null here.
    if (!Get(i)->Equals(other.Get(i))) return false;
  }
  return true;
}

}  // namespace device
