/*
 * Drives the simulated HID transport from the host side: devices are added, enumerated and opened
 * by path, and each open handle gets its own copy of every input report the device sends. Writes
 * reach the device's output handler together with the handle number, and the wire log records each
 * report going out and each copy coming in. Unplugging fails waiting and later reads and writes at
 * once and hides the device; after plugging it back, new handles open while old ones stay dead.
 */
#include "platform/sim_hid_transport.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

using platform::HidReadResult;
using platform::HidReport;
using platform::SimHidTransport;

// Tests tell reports apart by byte 1 alone; every other byte stays zero.
HidReport MakeReport(std::uint8_t first_data_byte) {
  HidReport report{};
  report[1] = first_data_byte;
  return report;
}

TEST(SimHidTransportTest, InputReachesEveryOpenHandleAndWritesReachTheDevice) {
  SimHidTransport transport;
  auto device = transport.AddDevice(0x10B6, 0x502);
  std::atomic<int> seen_handle{0};
  device->SetOutputHandler([&](int handle, const HidReport& report) {
    // Only the marked report counts, so the recorded handle is the one from the write under test;
    // it stays zero if no such write arrived.
    if (report[1] == 0x42) seen_handle = handle;
  });

  auto list = transport.Enumerate();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].vendor_id, 0x10B6);
  EXPECT_EQ(list[0].product_id, 0x502);
  auto first = transport.Open(list[0].path);
  auto second = transport.Open(list[0].path);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(device->OpenHandles().size(), 2u);

  EXPECT_TRUE(first->Write(MakeReport(0x42)));
  EXPECT_NE(seen_handle.load(), 0);

  device->SendInput(MakeReport(7));
  HidReport got{};
  EXPECT_EQ(first->Read(got, 1000), HidReadResult::kReport);
  EXPECT_EQ(got[1], 7);
  EXPECT_EQ(second->Read(got, 1000), HidReadResult::kReport);
  EXPECT_EQ(got[1], 7);
  // A time-out of 0 polls: this handle's one copy was already taken, so nothing is left.
  EXPECT_EQ(second->Read(got, 0), HidReadResult::kTimeout);

  // One report out, one in for each of the two handles.
  const auto log = transport.WireLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].direction, platform::SimWireEntry::Direction::kToDevice);
  EXPECT_EQ(log[0].report[1], 0x42);
  EXPECT_EQ(log[1].direction, platform::SimWireEntry::Direction::kFromDevice);
  EXPECT_NE(log[1].handle, log[2].handle);
}

TEST(SimHidTransportTest, UnplugEndsAWaitingReadAndKillsTheHandle) {
  SimHidTransport transport;
  auto device = transport.AddDevice(0x10B6, 0x502);
  auto handle = transport.Open(device->Path());
  ASSERT_TRUE(handle);

  HidReadResult result = HidReadResult::kTimeout;
  std::thread reader([&] {
    HidReport report{};
    result = handle->Read(report, -1);  // no time limit: only the unplug ends it
  });
  transport.Unplug(device);
  reader.join();
  EXPECT_EQ(result, HidReadResult::kError);

  HidReport report{};
  EXPECT_EQ(handle->Read(report, 1000), HidReadResult::kError);  // at once, not after the time-out
  EXPECT_FALSE(handle->Write(report));
  EXPECT_TRUE(transport.Enumerate().empty());
  EXPECT_EQ(transport.Open(device->Path()), nullptr);

  // Replugged: the old handle stays dead, a new one works.
  transport.Plug(device);
  auto fresh = transport.Open(device->Path());
  ASSERT_TRUE(fresh);
  device->SendInput(MakeReport(1));
  EXPECT_EQ(fresh->Read(report, 1000), HidReadResult::kReport);
  EXPECT_EQ(handle->Read(report, 0), HidReadResult::kError);
}

TEST(SimHidTransportTest, TwinInterfacesAndCloseEndsARead) {
  SimHidTransport transport;
  auto a = transport.AddDevice(0x10B6, 0x502);
  auto b = transport.AddDevice(0x10B6, 0x502);
  auto list = transport.Enumerate();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].path, list[1].path);

  auto ha = transport.Open(a->Path());
  auto hb = transport.Open(b->Path());
  a->SendInput(MakeReport(9));
  HidReport report{};
  EXPECT_EQ(hb->Read(report, 0), HidReadResult::kTimeout);  // the twin hears nothing
  EXPECT_EQ(ha->Read(report, 0), HidReadResult::kReport);

  // A time-out of -1 waits without limit, so only the Close below can end this read; if it did
  // not, join would hang.
  std::thread reader([&] { hb->Read(report, -1); });
  hb->Close();
  reader.join();
  EXPECT_EQ(transport.OpenHandleCount(), 1);

  // The failure is set on the device, so a handle opened after it still fails to write.
  b->SetWriteFailure(true);
  auto hb2 = transport.Open(b->Path());
  EXPECT_FALSE(hb2->Write(report));
}

}  // namespace
