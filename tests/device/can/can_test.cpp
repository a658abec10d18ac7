/*
 * Tests the CAN layer over a simulated USB HID link: Send packs frames into bundle messages
 * written to the wire, and bundles injected by a scripted peer reach subscribed mailboxes. Each
 * test gets a fresh device, an opened link and a TCAN bound to it. Every mailbox, whether made by
 * Subscribe or inside a notify list, is counted in the shared notify list until it is unsubscribed
 * or freed.
 */
#include "device/can/can.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "device/link/usb.h"
#include "tests/device/support/link_test_support.h"

namespace {

using device::TCAN;
using device::TCANFrame;
using link_test::kPrimary;
using link_test::kVendor;
using link_test::PeerMessage;

// Data bytes are fill, fill+1 and so on, for at most eight bytes; a length above 8 still sets the
// length field, which lets a test hand Send an invalid length.
TCANFrame Frame(std::uint32_t identifier, std::uint8_t length, std::uint8_t fill = 0xA0) {
  TCANFrame frame;
  frame.identifier = identifier;
  frame.length = length;
  for (int i = 0; i < 8 && i < length; ++i) frame.data[i] = static_cast<std::uint8_t>(fill + i);
  return frame;
}

// Packs frames the way a module forwards them in a 0x2102 bundle.
std::vector<std::uint8_t> Bundle(const std::vector<TCANFrame>& frames) {
  std::vector<std::uint8_t> bytes;
  for (const TCANFrame& f : frames) {
    bytes.push_back(f.length);
    const std::uint32_t id = f.identifier;
    // The identifier goes low byte first, so 0x4C210021 becomes 21 00 21 4C, and each frame takes
    // 5 + length bytes.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(id >> (8 * b)));
    bytes.insert(bytes.end(), f.data, f.data + f.length);
  }
  return bytes;
}

class CanTest : public link_test::SimHidFixture {
 protected:
  // The wire log is cleared last so that traffic from opening the link never shows up in
  // SentBundleSizes or WrittenMessages.
  void SetUp() override {
    SimHidFixture::SetUp();
    device_ = transport_->AddDevice(kVendor, kPrimary);
    peer_ = std::make_unique<link_test::ScriptedPeer>(device_);
    link_ = std::make_unique<device::TUSB>(kPrimary);
    ASSERT_TRUE(link_->Open());
    can_ = std::make_unique<TCAN>(link_.get());
    transport_->ClearWireLog();
  }
  void TearDown() override {
    // Reset in reverse order of creation, so the CAN layer is gone before the link it sends
    // through.
    can_.reset();
    link_.reset();
    peer_.reset();
    SimHidFixture::TearDown();
  }

  // Every written message is expected to be a CAN bundle; the result has one payload size per
  // message, in write order.
  std::vector<int> SentBundleSizes() {
    std::vector<int> sizes;
    for (const PeerMessage& m : link_test::WrittenMessages(*transport_)) {
      EXPECT_EQ(m.code, device::kUSBCodeCANBundle);
      sizes.push_back(static_cast<int>(m.payload.size()));
    }
    return sizes;
  }

  std::shared_ptr<platform::SimHidDevice> device_;
  std::unique_ptr<link_test::ScriptedPeer> peer_;
  std::unique_ptr<device::TUSB> link_;
  std::unique_ptr<TCAN> can_;
};

TEST_F(CanTest, SendPacksFramesIntoBundlesOfAtMost56Bytes) {
  struct Case {
    std::vector<std::uint8_t> lengths;
    std::int32_t result;
    std::vector<int> bundles;
  };
  // A packed frame is 5 + length bytes. Four 8-byte frames make 52; a fifth would reach 65, over
  // 56, so it starts a second bundle of 13. With a leading empty frame the first bundle is 5 + 3 ×
  // 13 = 44, because a fourth 8-byte frame would make 57. A length of 9 fails with -4 before
  // anything is written.
  const Case cases[] = {
      {{8, 8, 8, 8, 8}, 0, {52, 13}},
      {{8, 8, 8, 8}, 0, {52}},
      {{0, 8, 8, 8, 8}, 0, {44, 13}},
      {{8, 8, 9}, -4, {}},
      {{}, 0, {}},
  };
  for (const Case& c : cases) {
    transport_->ClearWireLog();
    std::vector<TCANFrame> frames;
    for (std::uint8_t n : c.lengths) frames.push_back(Frame(device::CANRequestWord(0xC2, 1, 0x21), n));
    EXPECT_EQ(can_->Send(frames.data(), static_cast<std::int32_t>(frames.size())), c.result);
    EXPECT_EQ(SentBundleSizes(), c.bundles) << c.lengths.size() << " frames";
  }
  // A null frame array with a nonzero count gives -3 and writes nothing.
  EXPECT_EQ(can_->Send(nullptr, 2), -3);
  EXPECT_TRUE(SentBundleSizes().empty());
}

TEST_F(CanTest, SendOnAClosedOrMissingLink) {
  TCAN orphan(nullptr);
  TCANFrame frame = Frame(device::kCANProbeWord, 0);
  // -1 when there is no link at all, -2 when the link exists but is closed.
  EXPECT_EQ(orphan.Send(&frame, 1), -1);
  transport_->RemoveDevice(device_);
  link_->Open();  // the interface is gone: the link closes
  EXPECT_EQ(can_->Send(&frame, 1), -2);
}

TEST_F(CanTest, SentBundleCarriesLengthIdentifierAndData) {
  const TCANFrame frame = Frame(device::CANRequestWord(0xC2, 1, 0x21), 3, 0x10);
  ASSERT_EQ(can_->Send(&frame, 1), 0);
  const auto messages = link_test::WrittenMessages(*transport_);
  ASSERT_EQ(messages.size(), 1u);
  // Only the three used data bytes follow the length and identifier; the unused slots of the frame
  // are not sent.
  EXPECT_EQ(messages[0].payload, (std::vector<std::uint8_t>{3, 0x21, 0x00, 0x21, 0x4C, 0x10, 0x11, 0x12}));
}

TEST_F(CanTest, ForwardedFramesReachEveryMatchingMailbox) {
  const std::uint32_t reply = device::CANReplyID(0xC0, 1, 0x21);
  device::TCANNotify* exact = can_->Subscribe(device::kCANReplyMask, reply);
  // Mask 0 with value 0 accepts any identifier, so this mailbox gets both frames of the bundle.
  device::TCANNotify* everything = can_->Subscribe(0, 0);
  device::TCANNotify* other_address = can_->Subscribe(device::kCANReplyMask, device::CANReplyID(0xC0, 2, 0x21));

  // The acknowledge bit and bit 30 are ignored by the reply filter.
  peer_->Send(device::kUSBCodeCANBundle,
              Bundle({Frame(reply | device::kCANAckBit | device::kCANSendBit, 2), Frame(0x12345678u & 0x1FFFFFFF, 1)}));

  TCANFrame got[2];
  ASSERT_EQ(exact->WaitFrames(got, 1, 1000), 0);
  EXPECT_EQ(+got[0].identifier, reply | device::kCANAckBit | device::kCANSendBit);
  EXPECT_EQ(got[0].length, 2);
  ASSERT_EQ(everything->WaitFrames(got, 2, 1000), 0);
  EXPECT_EQ(+got[1].identifier, 0x12345678u & 0x1FFFFFFF);
  EXPECT_EQ(other_address->WaitFrames(got, 1, 50), -1);

  // An empty bundle delivers nothing; a late frame is dropped by a mailbox
  // whose timed wait has ended.
  device::TCANNotify* fresh = can_->Subscribe(device::kCANReplyMask, reply);
  peer_->Send(device::kUSBCodeCANBundle, {});
  peer_->Send(device::kUSBCodeCANBundle, Bundle({Frame(reply, 4)}));
  ASSERT_EQ(fresh->WaitFrames(got, 1, 1000), 0);
  EXPECT_EQ(got[0].length, 4);
  EXPECT_EQ(fresh->HasFrames(1), -1);
  // The 4-byte frame matched this mailbox's filter as well, yet a zero wait finds nothing queued.
  EXPECT_EQ(exact->WaitFrames(got, 1, 0), -1);
  can_->Unsubscribe(exact);
  can_->Unsubscribe(everything);
  can_->Unsubscribe(other_address);
  can_->Unsubscribe(fresh);
  EXPECT_EQ(can_->GetNotifyList()->Count(), 0);
}

TEST_F(CanTest, RequestListWaitsForOneFrameEach) {
  auto list = can_->CreateNotifyList();
  for (std::uint32_t command = 0x30; command < 0x33; ++command) {
    ASSERT_NE(can_->SubscribeInList(list.get(), device::kCANReplyMask, device::CANReplyID(0xC3, 3, command)),
              nullptr);
  }
  EXPECT_EQ(can_->SubscribeInList(nullptr, 0, 0), nullptr);
  // Mailboxes made in a private list are also counted in the shared notify list; the call with a
  // null list added nothing.
  EXPECT_EQ(can_->GetNotifyList()->Count(), 3);

  peer_->Send(device::kUSBCodeCANBundle, Bundle({Frame(device::CANReplyID(0xC3, 3, 0x32), 1, 3),
                                                 Frame(device::CANReplyID(0xC3, 3, 0x30), 1, 1),
                                                 Frame(device::CANReplyID(0xC3, 3, 0x31), 1, 2)}));
  TCANFrame frames[3];
  // Fills 1, 2 and 3 go with commands 0x30, 0x31 and 0x32, so data[0] tells which reply landed in
  // each slot.
  ASSERT_EQ(list->WaitAllFrames(frames, 1000), 0);
  // Slot i holds the reply of mailbox i, whatever the order of arrival.
  EXPECT_EQ(frames[0].data[0], 1);
  EXPECT_EQ(frames[1].data[0], 2);
  EXPECT_EQ(frames[2].data[0], 3);

  // One reply missing: -254 at the deadline.
  peer_->Send(device::kUSBCodeCANBundle, Bundle({Frame(device::CANReplyID(0xC3, 3, 0x30), 1)}));
  EXPECT_EQ(list->WaitAllFrames(frames, 100), -254);

  // Freeing the list also takes its three mailboxes out of the shared list.
  can_->FreeNotifyList(std::move(list));
  EXPECT_EQ(can_->GetNotifyList()->Count(), 0);
}

}  // namespace
