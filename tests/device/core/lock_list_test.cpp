#include "device/core/lock_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/core/integer_list.h"
#include "device/core/owning_lock_list.h"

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

// Records in a log when it is freed, so that a test sees what was freed and
// in which order.
struct Logged {
  Logged(std::string* to, char id) : log(to), name(id) {}
  ~Logged() { *log += name; }
  std::string* log;
  char name;
};

TEST(OwningLockListTest, FreesWhatLeavesTheListOnceAndLatestFirst) {
  std::string log;
  {
    device::TOwningLockList<Logged> list;
    auto a = std::make_unique<Logged>(&log, 'a');
    Logged* a_ptr = a.get();
    EXPECT_EQ(list.Add(std::move(a)), 0);
    EXPECT_EQ(list.Add(std::make_unique<Logged>(&log, 'b')), 1);
    EXPECT_EQ(list.Add(nullptr), -1);
    // The same item again keeps one entry and one owner.
    EXPECT_EQ(list.AddUnique(std::unique_ptr<Logged>(a_ptr)), 0);
    EXPECT_EQ(list.Count(), 2);

    // Extract hands the item over without freeing it.
    std::unique_ptr<Logged> taken = list.Extract(0);
    EXPECT_EQ(taken.get(), a_ptr);
    EXPECT_EQ(list.Extract(7), nullptr);
    EXPECT_EQ(log, "");
    EXPECT_EQ(list.AddUnique(std::move(taken)), 1);

    list.Add(std::make_unique<Logged>(&log, 'c'));
    list.Add(std::make_unique<Logged>(&log, 'd'));
    list.Remove(list.Get(2));  // c
    EXPECT_EQ(log, "c");
    list.Delete(9);  // out of range: nothing
    EXPECT_EQ(list.FindIf([](const Logged& item) { return item.name == 'a'; }), a_ptr);
    list.Clear();
    EXPECT_EQ(log, "cdab");
    list.Add(std::make_unique<Logged>(&log, 'e'));
  }
  EXPECT_EQ(log, "cdabe");  // the destructor frees what is left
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
