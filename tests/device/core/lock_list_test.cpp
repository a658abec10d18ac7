#include "device/core/lock_list.h"

#include <gtest/gtest.h>

#include "device/core/integer_list.h"

namespace {

TEST(LockListTest, AddUniqueRemoveAndWalk) {
  device::TLockList<int> list;
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(list.AddUnique(&a), 0);
  EXPECT_EQ(list.AddUnique(&b), 1);
  EXPECT_EQ(list.AddUnique(&a), 0);
  EXPECT_EQ(list.Count(), 2);

  list.Remove(&c);  // absent: nothing changes
  EXPECT_EQ(list.Count(), 2);
  list.Remove(&a);
  EXPECT_EQ(list.IndexOf(&a), -1);
  EXPECT_EQ(list.Get(0), &b);

  list.Put(0, &c);
  // A walk holds the lock; the operations inside take it again.
  list.Lock();
  EXPECT_EQ(list.Get(0), &c);
  EXPECT_EQ(list.Get(5), nullptr);
  list.Unlock();
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(IntegerListTest, AddUniqueAndIndexOf) {
  device::TIntegerList list;
  EXPECT_EQ(list.AddUnique(7), 0);
  EXPECT_EQ(list.AddUnique(-3), 1);
  EXPECT_EQ(list.AddUnique(7), 0);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf(-3), 1);
  EXPECT_EQ(list.IndexOf(4), -1);
  EXPECT_EQ(list.Get(1), -3);
}

}  // namespace
