#include "device/link/msg_notify.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using device::TCANFrame;
using device::TCANNotify;
using device::TMsgNotifyList;
using device::TUSBMessage;
using device::TUSBNotify;
using Clock = std::chrono::steady_clock;

TUSBMessage Record(std::uint8_t marker) {
  TUSBMessage record;
  record.code = 5;
  record.payload[0] = marker;
  record.payload_count = 1;
  return record;
}

TCANFrame Frame(std::uint32_t identifier, std::uint8_t marker = 0) {
  TCANFrame frame;
  frame.identifier = identifier;
  frame.length = 1;
  frame.data[0] = marker;
  return frame;
}

TEST(MsgNotifyTest, LookWithoutTimeOutKeepsAccepting) {
  TUSBNotify mailbox(5);
  TUSBMessage record;
  EXPECT_EQ(mailbox.WaitMessage(record, 0), -1);
  EXPECT_TRUE(mailbox.Accepting());
  mailbox.PutMessage(Record(7));
  ASSERT_EQ(mailbox.WaitMessage(record, 0), 0);
  EXPECT_EQ(record.payload[0], 7);
  EXPECT_TRUE(mailbox.Accepting());
}

TEST(MsgNotifyTest, TimedWaitEndsAcceptance) {
  TUSBNotify mailbox(5);
  TUSBMessage record;
  const auto start = Clock::now();
  EXPECT_EQ(mailbox.WaitMessage(record, 30), -1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_FALSE(mailbox.Accepting());
  mailbox.PutMessage(Record(1));  // a late reply
  EXPECT_EQ(mailbox.WaitMessage(record, 0), -1);

  // Also when the wait found its message.
  TUSBNotify served(5);
  served.PutMessage(Record(2));  // before the wait: taken at once
  ASSERT_EQ(served.WaitMessage(record, 1000), 0);
  EXPECT_EQ(record.payload[0], 2);
  served.PutMessage(Record(3));
  EXPECT_EQ(served.WaitMessage(record, 0), -1);
}

// A message put during the wait ends it there: the wait returns with the
// message well before its time-out (a lost wake-up would still find the
// message, but only when the time-out ran out).
TEST(MsgNotifyTest, MessagePutDuringTheWaitEndsIt) {
  constexpr int kTimeoutMs = 10000;
  TUSBNotify mailbox(5);
  std::thread dispatcher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mailbox.PutMessage(Record(9));
  });
  TUSBMessage record;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mailbox.WaitMessage(record, kTimeoutMs), 0);
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(waited, kTimeoutMs) << "the wait ran to its time-out";
  EXPECT_EQ(record.payload[0], 9);
  dispatcher.join();
}

TEST(MsgNotifyTest, SecondMessageEmptiesTheMailbox) {
  TUSBNotify mailbox(5);
  mailbox.PutMessage(Record(1));
  mailbox.PutMessage(Record(2));
  TUSBMessage record;
  const auto start = Clock::now();
  EXPECT_EQ(mailbox.WaitMessage(record, 40), -1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
}

TEST(MsgNotifyTest, FramesAreTakenWholeInArrivalOrder) {
  TCANNotify mailbox(0, 0);
  mailbox.PutFrame(Frame(1, 10));
  mailbox.PutFrame(Frame(2, 20));
  EXPECT_EQ(mailbox.HasFrames(2), 0);
  EXPECT_EQ(mailbox.HasFrames(3), -1);

  TCANFrame frames[3] = {};
  EXPECT_EQ(mailbox.WaitFrames(frames, 3, 20), -1);
  EXPECT_EQ(mailbox.HasFrames(2), 0);  // both stay queued
  EXPECT_EQ(+frames[0].identifier, 0u);
  EXPECT_FALSE(mailbox.Accepting());

  ASSERT_EQ(mailbox.WaitFrames(frames, 2, 0), 0);
  EXPECT_EQ(frames[0].data[0], 10);
  EXPECT_EQ(frames[1].data[0], 20);
  EXPECT_EQ(mailbox.HasFrames(1), -1);
}

TEST(MsgNotifyTest, FrameOverflowEmptiesTheMailbox) {
  TCANNotify mailbox(0, 0);
  for (int i = 0; i < 602; ++i) mailbox.PutFrame(Frame(static_cast<std::uint32_t>(i)));
  EXPECT_EQ(mailbox.HasFrames(602), 0);
  mailbox.PutFrame(Frame(602));
  EXPECT_EQ(mailbox.HasFrames(1), -1);
}

TEST(MsgNotifyTest, CANFilter) {
  // Replies to command 0x21 of the primary module (class 0xC0) at address 1.
  const TCANNotify reply_filter(0x1FFF07FF, (0xC0u << 20) | (1u << 16) | 0x21);
  struct Case {
    std::uint32_t identifier;
    bool taken;
  };
  const Case cases[] = {
      {0x0C010021, true},               // the reply itself
      {0x0C010021 | (1u << 30), true},  // with the program's bit
      {0x0C010021 | (1u << 12), true},  // with the acknowledge bit
      {0x0C010021 | (1u << 30) | (1u << 12), true},
      {0x0C020021, false},  // address 2
      {0x0C010022, false},  // another command
      {0x0C210021, false},  // class 0xC2
  };
  for (const Case& c : cases) EXPECT_EQ(reply_filter.Matches(c.identifier), c.taken) << std::hex << c.identifier;
  const TCANNotify everything(0, 0x12345678);
  EXPECT_TRUE(everything.Matches(0));
  EXPECT_TRUE(everything.Matches(0xFFFFFFFF));
}

TEST(MsgNotifyListTest, WaitAllFrames) {
  TCANFrame frames[4] = {};
  TMsgNotifyList empty;
  EXPECT_EQ(empty.WaitAllFrames(frames, 1000), 0);
  EXPECT_TRUE(empty.AllHaveFrames());

  // One of three stays empty: -254 at the time-out, nothing taken.
  TMsgNotifyList list;
  auto* a = new TCANNotify(0, 0);
  auto* b = new TCANNotify(0, 0);
  auto* c = new TCANNotify(0, 0);
  list.Add(a);
  list.Add(b);
  list.Add(c);
  a->PutFrame(Frame(0xA));
  c->PutFrame(Frame(0xC));
  const auto start = Clock::now();
  EXPECT_EQ(list.WaitAllFrames(frames, 40), -254);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(a->HasFrames(1), 0);

  // The missing frame arrives during the wait; an empty entry keeps its slot.
  list.Add(nullptr);
  frames[3].identifier = 0xEEEE;
  std::thread dispatcher([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    b->PutFrame(Frame(0xB));
  });
  EXPECT_EQ(list.WaitAllFrames(frames, 10000), 0);
  dispatcher.join();
  EXPECT_EQ(+frames[0].identifier, 0xAu);
  EXPECT_EQ(+frames[1].identifier, 0xBu);
  EXPECT_EQ(+frames[2].identifier, 0xCu);
  EXPECT_EQ(+frames[3].identifier, 0xEEEEu);
  // The mailboxes keep accepting after the list's wait.
  EXPECT_TRUE(a->Accepting());
  EXPECT_TRUE(b->Accepting());
  EXPECT_FALSE(list.AllHaveFrames());
}  // the list frees the mailboxes

}  // namespace
