#include "device/discovery/device_id.h"

#include <gtest/gtest.h>

namespace {

using device::TDeviceID;
using device::TDeviceIDList;
using device::TDeviceInterface;
using device::TDeviceKind;

TDeviceID Id(TDeviceKind kind, TDeviceInterface interface, int number, const TDeviceID* parent = nullptr) {
  return TDeviceID(parent, number, interface, kind);
}

TEST(DeviceIdTest, LooseComparisonTable) {
  const TDeviceID usb = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kUSB, 0x502);
  const TDeviceID can5 = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kCAN, 5);
  const TDeviceID can6 = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kCAN, 6);
  const TDeviceID any1 = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kAny, 0);
  const TDeviceID any2 = Id(TDeviceKind::kSecondaryFuel, TDeviceInterface::kAny, 0);
  const TDeviceID none1 = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kNone, 5);

  struct Case {
    const TDeviceID* a;
    const TDeviceID* b;
    bool same;
  };
  const Case cases[] = {
      {&usb, &can5, true},   {&can5, &usb, true},   {&can5, &can6, false}, {&can5, &can5, true},
      {&any1, &usb, true},   {&any1, &can5, true},  {&any2, &usb, false},  {&any2, &can5, false},
      {&none1, &can5, false}, {&can5, &none1, false}, {&none1, &none1, false}, {&usb, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a->SameDevice(c.b), c.same) << c.a->GetName() << static_cast<int>(c.a->Interface()) << " vs "
                                            << (c.b ? static_cast<int>(c.b->Interface()) : -1);
  }
}

TEST(DeviceIdTest, ExactComparisonLooksAtParents) {
  const TDeviceID primary_usb = Id(TDeviceKind::kPrimaryFuel, TDeviceInterface::kUSB, 0x502);
  const TDeviceID secondary_usb = Id(TDeviceKind::kSecondaryFuel, TDeviceInterface::kUSB, 0x504);
  const TDeviceID a = Id(TDeviceKind::kIgnition, TDeviceInterface::kCAN, 3, &primary_usb);
  const TDeviceID b = Id(TDeviceKind::kIgnition, TDeviceInterface::kCAN, 3, &secondary_usb);
  const TDeviceID orphan = Id(TDeviceKind::kIgnition, TDeviceInterface::kCAN, 3);
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(&orphan));
  EXPECT_FALSE(orphan.Equals(&a));
  EXPECT_TRUE(orphan.Equals(&orphan));

  auto copy = TDeviceID::CreateCopy(a);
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
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 8, 10}));

  auto copy = TDeviceIDList::CreateCopy(list);
  EXPECT_TRUE(copy->SameAs(list));
  EXPECT_EQ(copy->FindKind(TDeviceKind::kOxa2)->Kind(), TDeviceKind::kOxa2);
  EXPECT_EQ(copy->FindKind(TDeviceKind::kQuen), nullptr);
  const TDeviceID probe = Id(TDeviceKind::kIgnition, TDeviceInterface::kUSB, 0);
  EXPECT_NE(copy->FindExact(probe), nullptr);
  copy->Clear();
  EXPECT_FALSE(copy->SameAs(list));
}

}  // namespace
