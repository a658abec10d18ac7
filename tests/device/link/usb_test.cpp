#include "device/link/usb.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/link/usb_read_thread.h"
#include "tests/device/support/link_test_support.h"

namespace {

using device::TUSB;
using device::TUSBMessage;
using device::TUSBNotify;
using link_test::Eventually;
using link_test::kPrimary;
using link_test::kVendor;
using link_test::PeerMessage;

constexpr std::uint16_t kSentinelCode = 0x7E;

TUSBMessage Message(std::uint16_t code, const std::vector<std::uint8_t>& payload) {
  TUSBMessage record;
  record.code = code;
  std::copy(payload.begin(), payload.end(), record.payload);
  record.payload_count = static_cast<std::int32_t>(payload.size());
  return record;
}

std::vector<std::uint8_t> PayloadOf(const TUSBMessage& record) {
  return {record.payload, record.payload + record.payload_count};
}

class UsbTest : public link_test::SimHidFixture {
 protected:
  void SetUp() override {
    SimHidFixture::SetUp();
    device_ = transport_->AddDevice(kVendor, kPrimary);
    peer_ = std::make_unique<link_test::ScriptedPeer>(device_);
    link_ = std::make_unique<TUSB>(kPrimary);
    ASSERT_TRUE(link_->Open());
    transport_->ClearWireLog();
  }
  void TearDown() override {
    link_.reset();
    peer_.reset();
    SimHidFixture::TearDown();
  }

  // Sends a sentinel message and waits for it: every message the peer sent
  // before it has been dispatched by then.
  void Flush() {
    TUSBNotify* sentinel = link_->Subscribe(kSentinelCode);
    peer_->Send(kSentinelCode, {});
    TUSBMessage record;
    EXPECT_EQ(sentinel->WaitMessage(record, 5000), 0);
    link_->Unsubscribe(sentinel);
  }

  // Makes the peer answer every request with its code, a status byte 0 and
  // the request's payload.
  void EchoRequests() {
    peer_->SetResponder([](link_test::ScriptedPeer& peer, const PeerMessage& request) {
      std::vector<std::uint8_t> reply(request.payload.size() + 1, 0);
      std::copy(request.payload.begin(), request.payload.end(), reply.begin() + 1);
      peer.Send(request.code, reply);
    });
  }

  std::shared_ptr<platform::SimHidDevice> device_;
  std::unique_ptr<link_test::ScriptedPeer> peer_;
  std::unique_ptr<TUSB> link_;
};

TEST_F(UsbTest, SendMessageSplitsIntoReportsOfOneTag) {
  struct Case {
    std::size_t payload;
    std::vector<std::size_t> per_report;  // payload bytes in each report
  };
  const Case cases[] = {{0, {0}}, {56, {56}}, {57, {56, 1}}, {508, {56, 60, 60, 60, 60, 60, 60, 60, 32}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    transport_->ClearWireLog();
    TUSBMessage record = Message(0x0004, link_test::Pattern(c.payload, 3));
    ASSERT_EQ(link_->SendMessage(&record), 0);
    EXPECT_EQ(record.length, c.payload + 4);

    const auto reports = link_test::WrittenReports(*transport_);
    ASSERT_EQ(reports.size(), c.per_report.size());
    const std::uint32_t tag = link_test::Get32(&reports[0][1]);
    for (const auto& report : reports) EXPECT_EQ(link_test::Get32(&report[1]), tag);
    EXPECT_EQ(link_test::Get16(&reports[0][5]), 0x0004);
    EXPECT_EQ(link_test::Get16(&reports[0][7]), c.payload + 4);

    // The payload runs on from one report to the next; what follows the
    // message in its last report is zero.
    std::vector<std::uint8_t> wire;
    for (std::size_t r = 0; r < reports.size(); ++r) {
      const std::size_t start = r == 0 ? 9 : 5;
      const std::size_t n = c.per_report[r];
      wire.insert(wire.end(), &reports[r][start], &reports[r][start] + n);
      for (std::size_t i = start + n; i < platform::kHidReportSize; ++i) ASSERT_EQ(reports[r][i], 0);
    }
    EXPECT_EQ(wire, PayloadOf(record));
  }
}

TEST_F(UsbTest, SendMessageRefusesWhatItCannotSend) {
  TUSBMessage record = Message(0x0004, {1, 2, 3});
  EXPECT_EQ(link_->SendMessage(nullptr), -1);
  // A count beyond the record's payload would send bytes from outside it.
  for (std::int32_t count : {-1, device::kUSBMaxPayload + 1, 0x7FFFFFFF}) {
    record.payload_count = count;
    EXPECT_EQ(link_->SendMessage(&record), -1) << count;
  }
  EXPECT_TRUE(link_test::WrittenReports(*transport_).empty());

  record.payload_count = device::kUSBMaxPayload;  // the largest record goes out whole
  EXPECT_EQ(link_->SendMessage(&record), 0);
  EXPECT_EQ(link_test::WrittenReports(*transport_).size(), 86u);  // 5124 bytes, 60 a report

  // A report that is not written fails the message; the rest is not sent.
  transport_->ClearWireLog();
  std::atomic<int> written{0};
  device_->SetOutputHandler([&](int, const platform::HidReport&) {
    if (written.fetch_add(1) == 1) device_->SetWriteFailure(true);
  });
  record.payload_count = 300;
  EXPECT_EQ(link_->SendMessage(&record), -1);
  EXPECT_EQ(written.load(), 2);
  device_->SetWriteFailure(false);

  // Closed link: fails at the first report.
  TUSB closed(0x505);
  EXPECT_FALSE(closed.Open());
  EXPECT_EQ(closed.SendMessage(&record), -1);
}

TEST_F(UsbTest, FirstMessageOfAFreshThreadCarriesTheFirstTwoDraws) {
  std::thread sender([&] {
    TUSBMessage record = Message(0x0001, {});
    EXPECT_EQ(link_->SendMessage(&record), 0);
    EXPECT_EQ(link_->SendMessage(&record), 0);
  });
  sender.join();
  const auto reports = link_test::WrittenReports(*transport_);
  ASSERT_EQ(reports.size(), 2u);
  // Draws 346 and 130: the tag 346 * 65536 + 130.
  EXPECT_EQ(reports[0][1], 0x82);
  EXPECT_EQ(reports[0][2], 0x00);
  EXPECT_EQ(reports[0][3], 0x5A);
  EXPECT_EQ(reports[0][4], 0x01);
  EXPECT_NE(link_test::Get32(&reports[1][1]), link_test::Get32(&reports[0][1]));
}

TEST_F(UsbTest, ReceivedMessagesAreReassembled) {
  for (std::size_t payload : {0u, 56u, 57u, 508u}) {
    SCOPED_TRACE(payload);
    TUSBNotify* mailbox = link_->Subscribe(0x0005);
    const std::vector<std::uint8_t> bytes = link_test::Pattern(payload, 9);
    const auto reports = link_test::MessageReports(0xA1B2C3D4, 0x0005, bytes);
    EXPECT_EQ(reports.size(), payload == 508 ? 9u : payload == 57 ? 2u : 1u);
    for (const auto& report : reports) peer_->SendReport(report);

    TUSBMessage record;
    ASSERT_EQ(mailbox->WaitMessage(record, 5000), 0);
    EXPECT_EQ(record.tag, 0xA1B2C3D4u);
    EXPECT_EQ(record.code, 0x0005);
    EXPECT_EQ(record.length, payload + 4);
    EXPECT_EQ(PayloadOf(record), bytes);
    link_->Unsubscribe(mailbox);
  }
}

TEST_F(UsbTest, MalformedAndInterleavedInputIsDropped) {
  // Continuation bytes that read as a length outside 4 to 512 when taken
  // for a first report.
  const std::vector<std::uint8_t> filler(120, 0xFF);
  struct Case {
    const char* name;
    std::vector<platform::HidReport> reports;
  };
  const auto a = link_test::MessageReports(0xAAAA0001, 0x0011, filler);
  const auto b = link_test::MessageReports(0xBBBB0002, 0x0012, filler);
  const Case cases[] = {
      {"length 3 drops itself and what was pending", {a[0], link_test::FirstReport(0xCC, 0x0013, 3), a[1], a[2]}},
      {"length 513 drops itself and what was pending",
       {a[0], link_test::FirstReport(0xCC, 0x0013, 513, filler), a[1], a[2]}},
      {"interleaved A1 B1 A2 B2", {a[0], b[0], a[1], b[1], a[2], b[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TUSBNotify*> mailboxes{link_->Subscribe(0x0011), link_->Subscribe(0x0012),
                                       link_->Subscribe(0x0013), link_->Subscribe(0xFFFF)};
    for (const auto& report : c.reports) peer_->SendReport(report);
    Flush();
    for (TUSBNotify* mailbox : mailboxes) {
      TUSBMessage record;
      EXPECT_EQ(mailbox->WaitMessage(record, 0), -1) << std::hex << mailbox->Code();
      link_->Unsubscribe(mailbox);
    }
  }
}

TEST_F(UsbTest, ContinuationWithAnotherTagStartsAMessageOfItsBytes) {
  // After A1 and B1 the pending message is B; A2 has another tag, so its
  // bytes 5 to 8 are read as a code and a length.
  std::vector<std::uint8_t> payload(120, 0);
  payload[56] = 0x33;  // A2 byte 5: code 0x0033
  payload[58] = 4;     // A2 byte 7: length 4, complete at once
  const auto a = link_test::MessageReports(0xAAAA0001, 0x0011, payload);
  TUSBNotify* mailbox = link_->Subscribe(0x0033);
  peer_->SendReport(a[0]);
  peer_->SendReport(link_test::MessageReports(0xBBBB0002, 0x0012, payload)[0]);
  peer_->SendReport(a[1]);
  TUSBMessage record;
  ASSERT_EQ(mailbox->WaitMessage(record, 5000), 0);
  EXPECT_EQ(record.tag, 0xAAAA0001u);
  EXPECT_EQ(record.payload_count, 0);
}

TEST_F(UsbTest, RequestAndReplyRoundTrip) {
  EchoRequests();
  TUSBNotify* mailbox = link_->Subscribe(0x0007);
  TUSBMessage request = Message(0x0007, link_test::Pattern(100));
  ASSERT_EQ(link_->SendMessage(&request), 0);
  TUSBMessage reply;
  ASSERT_EQ(mailbox->WaitMessage(reply, 1000), 0);
  EXPECT_EQ(reply.code, 0x0007);
  ASSERT_EQ(reply.payload_count, 101);
  EXPECT_EQ(reply.payload[0], 0);
  EXPECT_TRUE(std::equal(request.payload, request.payload + 100, reply.payload + 1));
  link_->Unsubscribe(mailbox);
  EXPECT_EQ(link_->GetNotifyList()->Count(), 0);
}

TEST_F(UsbTest, OneReplyReachesEveryMailboxOfItsCode) {
  TUSBNotify* first = link_->Subscribe(0x0005);
  TUSBNotify* second = link_->Subscribe(0x0005);
  TUSBNotify* other = link_->Subscribe(0x0006);
  peer_->Send(0x0005, {0, 42});
  TUSBMessage record;
  ASSERT_EQ(first->WaitMessage(record, 5000), 0);
  EXPECT_EQ(record.payload[1], 42);
  ASSERT_EQ(second->WaitMessage(record, 5000), 0);
  EXPECT_EQ(record.payload[1], 42);
  EXPECT_EQ(other->WaitMessage(record, 0), -1);
}

TEST_F(UsbTest, RepliesBeforeAndAfterTheWait) {
  using Clock = std::chrono::steady_clock;
  TUSBMessage record;

  // Two messages of the code before the waiter takes the first: the second
  // empties the mailbox, and the wait ends at its time-out.
  TUSBNotify* crowded = link_->Subscribe(0x0005);
  peer_->Send(0x0005, {1});
  peer_->Send(0x0005, {2});
  Flush();
  auto start = Clock::now();
  EXPECT_EQ(crowded->WaitMessage(record, 100), -1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));

  // A reply after the wait has ended is dropped.
  TUSBNotify* late = link_->Subscribe(0x0006);
  start = Clock::now();
  EXPECT_EQ(late->WaitMessage(record, 50), -1);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
  peer_->Send(0x0006, {3});
  Flush();
  EXPECT_EQ(late->WaitMessage(record, 0), -1);
  EXPECT_FALSE(late->Accepting());
}

TEST_F(UsbTest, FortyUndispatchedMessagesOverflowTheFIFO) {
  for (const int count : {40, 39}) {
    SCOPED_TRACE(count);
    link_ = std::make_unique<TUSB>(kPrimary);  // a FIFO that has never filled
    ASSERT_TRUE(link_->Open());
    std::vector<TUSBNotify*> mailboxes;
    for (int i = 0; i < count; ++i) mailboxes.push_back(link_->Subscribe(static_cast<std::uint16_t>(0x100 + i)));
    device::TFIFO& fifo = link_->GetMessageFIFO();

    // Hold the dispatch thread in the dispatch of a first message by holding
    // the mailbox list; that message has left the FIFO.
    device::TMsgNotifyList* list = link_->GetNotifyList();
    list->Lock();
    peer_->Send(0x0077, {});
    ASSERT_TRUE(Eventually([&] { return fifo.GetHighWaterMark() > 0 && fifo.GetCount() == 0; }));
    for (int i = 0; i < count; ++i) {
      peer_->Send(static_cast<std::uint16_t>(0x100 + i), {static_cast<std::uint8_t>(i)});
    }
    // 39 records fit; the 40th overflows the FIFO and takes them all.
    const std::int32_t queued = count == 40 ? 0 : count * device::kUSBMessageSize;
    const std::int32_t mark = count == 40 ? TUSB::kFIFOSize : queued;
    ASSERT_TRUE(Eventually([&] { return fifo.GetHighWaterMark() == mark && fifo.GetCount() == queued; }));
    list->Unlock();

    // (With 39 queued a sentinel now would overflow the FIFO itself.)
    if (count == 40) Flush();
    for (int i = 0; i < count; ++i) {
      TUSBMessage record;
      if (count == 40) {
        EXPECT_EQ(mailboxes[i]->WaitMessage(record, 0), -1) << i;
      } else {
        ASSERT_EQ(mailboxes[i]->WaitMessage(record, 5000), 0) << i;
        EXPECT_EQ(record.payload[0], i);
      }
    }
  }
}

TEST_F(UsbTest, CANBundlesGoToTheFrameHandlerOnly) {
  TUSBNotify* mailbox = link_->Subscribe(device::kUSBCodeCANBundle);
  std::mutex mutex;
  std::vector<device::TCANFrame> frames;
  link_->SetCANFrameHandler([&](const device::TCANFrame& frame, std::uint64_t) {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(frame);
  });

  // 0x2102: two frames, the second with a length nibble above 8 (no data).
  std::vector<std::uint8_t> bundle{0x02, 0x21, 0x00, 0xC1, 0x40, 0xAB, 0xCD, 0x0F, 0x00, 0x00, 0xC0, 0x00};
  peer_->Send(device::kUSBCodeCANBundle, bundle);
  // 0x2103: base 0x1000, stamps 250, 3, 7; the last frame is cut short.
  std::vector<std::uint8_t> stamped{0x00, 0x10, 0x00, 0x00};
  for (std::uint8_t stamp : {250, 3}) {
    stamped.insert(stamped.end(), {stamp, 0x01, 0x00, 0x00, 0xD0, 0x00, 0x55});
  }
  stamped.insert(stamped.end(), {7, 0x08, 0x00, 0x00, 0xD0, 0x00, 0x01, 0x02});
  peer_->Send(device::kUSBCodeCANBundleStamped, stamped);
  Flush();

  TUSBMessage record;
  EXPECT_EQ(mailbox->WaitMessage(record, 0), -1);
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(+frames[0].identifier, 0x40C10021u);
  EXPECT_EQ(+frames[0].length, 2);
  EXPECT_EQ(frames[0].data[0], 0xAB);
  EXPECT_EQ(frames[0].data[1], 0xCD);
  EXPECT_EQ(+frames[0].time_stamp, 0u);
  EXPECT_EQ(+frames[1].identifier, 0x00C00000u);
  EXPECT_EQ(+frames[1].length, 0);
  EXPECT_EQ(+frames[2].time_stamp, 0x10FAu);
  EXPECT_EQ(+frames[3].time_stamp, 0x1103u);
  EXPECT_EQ(frames[3].data[0], 0x55);

  lock.unlock();

  // Without a handler the bundles go nowhere.
  link_->SetCANFrameHandler(nullptr);
  peer_->Send(device::kUSBCodeCANBundle, bundle);
  Flush();
  EXPECT_EQ(mailbox->WaitMessage(record, 0), -1);
  lock.lock();
  EXPECT_EQ(frames.size(), 4u);
}

TEST_F(UsbTest, ReplugWithinOnePassKeepsTheLinkWorking) {
  EchoRequests();
  transport_->Unplug(device_);
  transport_->Plug(device_);
  ASSERT_TRUE(Eventually([&] { return link_->GetHID().IsBroken(); }));
  ASSERT_TRUE(link_->Open());  // the next discovery pass

  TUSBNotify* mailbox = link_->Subscribe(0x0007);
  TUSBMessage request = Message(0x0007, {9});
  ASSERT_EQ(link_->SendMessage(&request), 0);
  TUSBMessage reply;
  EXPECT_EQ(mailbox->WaitMessage(reply, 1000), 0);
  link_->Unsubscribe(mailbox);

  // Gone for good: the next pass closes the link.
  transport_->Unplug(device_);
  EXPECT_FALSE(link_->Open());
  EXPECT_FALSE(link_->IsOpen());
  EXPECT_EQ(link_->SendMessage(&request), -1);
}

TEST_F(UsbTest, RequestsFromSeveralThreadsShareTheLink) {
  // Each thread has its own code, so every reply reaches exactly one waiter.
  EchoRequests();
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto code = static_cast<std::uint16_t>(0x20 + t);
      for (int round = 0; round < kRounds; ++round) {
        TUSBNotify* mailbox = link_->Subscribe(code);
        TUSBMessage request = Message(code, link_test::Pattern(70, static_cast<std::uint8_t>(round)));
        TUSBMessage reply;
        if (link_->SendMessage(&request) == 0 && mailbox->WaitMessage(reply, 1000) == 0 &&
            reply.payload_count == 71 && std::equal(request.payload, request.payload + 70, reply.payload + 1)) {
          ok.fetch_add(1);
        }
        link_->Unsubscribe(mailbox);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), kThreads * kRounds);
}

TEST_F(UsbTest, LinkGoesWhileReportsArrive) {
  // Destroying the link stops its threads before what they use goes, even
  // while the module keeps sending.
  transport_->SetWireLogEnabled(false);
  link_->Subscribe(0x0005);
  std::atomic<int> sent{0};
  std::thread module([&] {
    for (int i = 0; i < 3000; ++i) {
      peer_->Send(0x0005, link_test::Pattern(200));
      sent.fetch_add(1);
    }
  });
  ASSERT_TRUE(Eventually([&] { return sent.load() >= 50; }));
  link_.reset();
  module.join();
  EXPECT_EQ(transport_->OpenHandleCount(), 0);
}

}  // namespace
