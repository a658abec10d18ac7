/*
 * Tests device identities: the loose SameDevice comparison, which weighs link kinds and numbers
 * and is not symmetric; the exact Equals comparison, which also looks at parents; kind names; and
 * the order and lookups of an identity list.
 */
#include "device/discovery/device_id.h"

#include <gtest/gtest.h>

namespace {

using device::TDeviceID;
using device::TDeviceIDList;
using device::TDeviceInterface;
using device::TDeviceKind;

// Takes its arguments as kind, link, number; the constructor takes parent, number, link, kind.
TDeviceID Id(TDeviceKind kind, TDeviceInterface interface, int number, const TDeviceID* parent = nullptr) {
  return TDeviceID(parent, number, interface, kind);
}

// Every row of the loose comparison, both ways round: other absent or kinds
// different: false; either link "any" (1) or USB (2): the identity blocks
// decide; this side on CAN (3) with the other's number: the blocks decide,
// whatever the other's link (0 included); anything else: false.
TEST(DeviceIdTest, LooseComparisonTable) {
  const TDeviceInterface links[] = {TDeviceInterface::kNone, TDeviceInterface::kAny, TDeviceInterface::kUSB,
                                    TDeviceInterface::kCAN};
  const auto loose = [](TDeviceInterface i) { return i == TDeviceInterface::kAny || i == TDeviceInterface::kUSB; };
  for (TDeviceInterface la : links) {
    for (TDeviceInterface lb : links) {
      for (int nb : {5, 6}) {
        for (TDeviceKind kb : {TDeviceKind::kPrimaryFuel, TDeviceKind::kIgnition}) {
          const TDeviceID a = Id(TDeviceKind::kPrimaryFuel, la, 5);
          const TDeviceID b = Id(kb, lb, nb);
          const bool same_kind = kb == TDeviceKind::kPrimaryFuel;
          // a is kPrimaryFuel number 5, so "the other's number" in the CAN row means nb == 5.
          // a_to_b checks a's link for CAN and b_to_a checks b's, which is where the two
          // directions differ.
          const bool a_to_b = same_kind && (loose(la) || loose(lb) || (la == TDeviceInterface::kCAN && nb == 5));
          const bool b_to_a = same_kind && (loose(la) || loose(lb) || (lb == TDeviceInterface::kCAN && nb == 5));
          SCOPED_TRACE(::testing::Message() << "links " << static_cast<int>(la) << " and " << static_cast<int>(lb)
                                            << ", numbers 5 and " << nb << ", same kind " << same_kind);
          EXPECT_EQ(a.SameDevice(&b), a_to_b);
          EXPECT_EQ(b.SameDevice(&a), b_to_a);
        }
      }
    }
    // A null other gives false, whatever this side's link.
    EXPECT_FALSE(Id(TDeviceKind::kPrimaryFuel, la, 5).SameDevice(nullptr));
  }
  // The row that the gauge and channel managers rely on, spelt out: a CAN
  // module at address 5 is the module a link-0 identity with number 5 names.
  const TDeviceID can5 = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kCAN, 5);
  const TDeviceID link0_5 = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kNone, 5);
  EXPECT_TRUE(can5.SameDevice(&link0_5));
  // Reversed, this side is on link 0, and only the CAN row could match it, so the result is false.
  EXPECT_FALSE(link0_5.SameDevice(&can5));
}

TEST(DeviceIdTest, ExactComparisonLooksAtParents) {
  const TDeviceID primary_usb = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kUSB, 0x502);
  const TDeviceID secondary_usb = Id(TDeviceKind::kSecondaryFuel, TDeviceInterface::kUSB, 0x504);
  const TDeviceID a = Id(TDeviceKind::kIgnition, TDeviceInterface::kCAN, 3, &primary_usb);
  const TDeviceID b = Id(TDeviceKind::kIgnition, TDeviceInterface::kCAN, 3, &secondary_usb);
  const TDeviceID orphan = Id(TDeviceKind::kIgnition, TDeviceInterface::kCAN, 3);
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(&orphan));
  // A parent on one side only is enough to differ, either way round.
  EXPECT_FALSE(orphan.Equals(&a));
  EXPECT_TRUE(orphan.Equals(&orphan));

  auto copy = TDeviceID::CreateCopy(a);
  // The copy keeps the same parent pointer.
  EXPECT_EQ(copy->Parent(), &primary_usb);
  EXPECT_TRUE(copy->Equals(&a));
  EXPECT_FALSE(a.Equals(nullptr));
}

TEST(DeviceIdTest, NamesAndSortOrder) {
  EXPECT_EQ(TDeviceID::GetKindName(static_cast<TDeviceKind>(0)), "??? ");
  EXPECT_EQ(TDeviceID::GetKindName(static_cast<TDeviceKind>(11)), "??? ");
  EXPECT_EQ(TDeviceID::GetKindName(TDeviceKind::kBootLoader), "Kor5 Bootloader");

  TDeviceIDList list;
  for (auto kind : {TDeviceKind::kPallo, TDeviceKind::kOxa2, TDeviceKind::kSecondaryFuel, TDeviceKind::kIgnition,
                    TDeviceKind::kPrimaryFuel}) {
    list.Add(std::make_unique<TDeviceID>(nullptr, 0, TDeviceInterface::kUSB, kind));
  }
  list.Sort();
  std::vector<int> order;
  list.Lock();
  for (int i = 0; i < list.Count(); ++i) order.push_back(static_cast<int>(list.Get(i)->Kind()));
  list.Unlock();
  // Sorting does not follow the numeric kind values: 3 comes before 2.
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 8, 10}));

  auto copy = TDeviceIDList::CreateCopy(list);
  EXPECT_TRUE(copy->SameAs(list));
  EXPECT_EQ(copy->FindKind(TDeviceKind::kOxa2)->Kind(), TDeviceKind::kOxa2);
  EXPECT_EQ(copy->FindKind(TDeviceKind::kQuen), nullptr);
  const TDeviceID probe = Id(TDeviceKind::kIgnition, TDeviceInterface::kUSB, 0);
  // probe is a separate object with matching kind, link, number and null parent, so FindExact
  // matches by value, not by pointer.
  EXPECT_NE(copy->FindExact(probe), nullptr);
  copy->Clear();
  // Once cleared, the copy no longer matches the five-entry original.
  EXPECT_FALSE(copy->SameAs(list));
}

}  // namespace
