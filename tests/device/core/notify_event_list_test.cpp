#include "device/core/notify_event_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using device::TNotifyEvent;
using device::TNotifyEventList;

// A subscriber that logs its calls and may change the list while called.
struct Subscriber {
  std::string name;
  std::vector<std::string>* log = nullptr;
  std::function<void()> during;

  void Changed(void* sender) {
    EXPECT_NE(sender, nullptr);
    log->push_back(name);
    if (during) during();
  }
  TNotifyEvent Event() { return TNotifyEvent::Bind<&Subscriber::Changed>(this); }
};

class NotifyEventListTest : public ::testing::Test {
 protected:
  Subscriber Make(const std::string& name) { return Subscriber{name, &log_, nullptr}; }
  void Notify() {
    log_.clear();
    list_.Notify(&sender_);
  }

  TNotifyEventList list_;
  std::vector<std::string> log_;
  int sender_ = 0;
};

TEST_F(NotifyEventListTest, SameHandlerTwiceIsCalledTwice) {
  Subscriber a = Make("a");
  Subscriber b = Make("b");
  list_.Add(a.Event());
  list_.Add(b.Event());
  list_.Add(a.Event());
  EXPECT_EQ(list_.IndexOf(a.Event()), 0);
  EXPECT_EQ(list_.IndexOf(TNotifyEvent::Bind<&Subscriber::Changed>(&b)), 1);
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "a"}));

  list_.Remove(a.Event());  // the first entry only
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(list_.Get(1), a.Event());
  EXPECT_FALSE(list_.Get(5).Assigned());

  list_.Add(TNotifyEvent{});  // unassigned entries are skipped
  Notify();
  EXPECT_EQ(log_.size(), 2u);
  list_.Clear();
  EXPECT_EQ(list_.Count(), 0);
}

TEST_F(NotifyEventListTest, HandlersThatChangeTheListDuringTheWalk) {
  Subscriber a = Make("a");
  Subscriber b = Make("b");
  Subscriber c = Make("c");
  Subscriber d = Make("d");
  Subscriber late = Make("late");
  // a unsubscribes itself and subscribes a newcomer; b removes c, which has
  // not been called yet; d stays.
  a.during = [&] {
    list_.Remove(a.Event());
    list_.Add(late.Event());
  };
  b.during = [&] { list_.Remove(c.Event()); };
  for (Subscriber* s : {&a, &b, &c, &d}) list_.Add(s->Event());

  Notify();
  // Nobody skipped or called twice, c not called once removed, the newcomer
  // waits for the next notification.
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "d"}));
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"b", "d", "late"}));
}

TEST_F(NotifyEventListTest, HandlerThatClearsTheList) {
  Subscriber a = Make("a");
  Subscriber b = Make("b");
  a.during = [&] { list_.Clear(); };
  list_.Add(a.Event());
  list_.Add(b.Event());
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"a"}));
  EXPECT_EQ(list_.Count(), 0);
}

}  // namespace
