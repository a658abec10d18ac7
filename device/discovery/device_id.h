#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/core/owning_lock_list.h"
#include "platform/recursive_mutex.h"

namespace device {

// Module kinds. The map's device maps and the map files use the same numbers.
enum class TDeviceKind : std::uint8_t {
  kNone = 0,
  kPrimaryFuel = 1,
  kSecondaryFuel = 2,
  kIgnition = 3,
  kBootLoader = 4,
  kTester = 5,
  kQuen = 6,
  kSarp = 7,
  kOxa2 = 8,
  kDualOxa2 = 9,
  kPallo = 10,
};

// How a module is reached. kNone names no link (identities built only to
// key values, such as a gauge's); it matches nothing loosely.
enum class TDeviceInterface : std::uint8_t {
  kNone = 0,
  kAny = 1,
  kUSB = 2,
  kCAN = 3,
};

constexpr std::uint16_t kVendorId = 0x10B6;
constexpr std::int32_t kBootLoaderProductId = 0x503;

// The identity of one module.
class TDeviceID {
 public:
  using IdentityBlock = std::array<std::uint8_t, 16>;

  // parent: the USB module whose CAN bus reaches this one; shared, not owned
  // (it belongs to the device object that lives for the whole run).
  TDeviceID(const TDeviceID* parent, std::int32_t number, TDeviceInterface interface, TDeviceKind kind)
      : kind_(kind), interface_(interface), number_(number), parent_(parent) {}

  static std::unique_ptr<TDeviceID> CreateCopy(const TDeviceID& identity) {
    return std::make_unique<TDeviceID>(identity);
  }

  // The loose comparison: same kind and same identity block, and either side
  // reached through "any" or USB, or this side on CAN and both numbers equal
  // (whatever the other side's link). Not symmetric: a link-0 identity does
  // not match a CAN one from its own side.
  bool SameDevice(const TDeviceID* other) const;
  // The exact comparison: every field, and parents both absent or both
  // present and the same module.
  bool Equals(const TDeviceID* other) const;

  static std::string GetKindName(TDeviceKind kind);
  std::string GetName() const { return GetKindName(kind_); }

  TDeviceKind Kind() const { return kind_; }
  TDeviceInterface Interface() const { return interface_; }
  std::int32_t Number() const { return number_; }
  const TDeviceID* Parent() const { return parent_; }
  const IdentityBlock& Block() const { return block_; }

  // Kind 4 on USB with the boot loader's product id: the identity under
  // which a module of kinds 1, 2, 3, 5 and 6 reappears in its boot loader.
  static TDeviceID BootLoader() {
    return TDeviceID(nullptr, kBootLoaderProductId, TDeviceInterface::kUSB, TDeviceKind::kBootLoader);
  }

 private:
  TDeviceKind kind_;
  TDeviceInterface interface_;
  std::int32_t number_;
  IdentityBlock block_{};  // all zero in every identity the system creates
  const TDeviceID* parent_;
};

// A locked list of identities that owns them. Readers bracket a walk (Count,
// then Get for each index) with Lock and Unlock, and keep no identity beyond
// the next change of the list.
class TDeviceIDList : public TOwningLockList<TDeviceID> {
 public:
  static std::unique_ptr<TDeviceIDList> CreateCopy(const TDeviceIDList& list);

  const TDeviceID* FindExact(const TDeviceID& identity) const;
  const TDeviceID* FindKind(TDeviceKind kind) const;
  // Ascending by display name, ignoring case.
  void Sort();
  // True when both lists hold exactly equal identities in the same order.
  bool SameAs(const TDeviceIDList& other) const;
};

}  // namespace device
