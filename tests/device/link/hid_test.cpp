/*
 * Exercises THID against a simulated HID transport: listing interfaces by vendor and product,
 * opening only while exactly one interface matches, splitting writes into zero-padded reports, and
 * delivering input reports from a read thread to the report handler. Later tests cover unplug,
 * replug, replacement of the open interface, closing from inside the handler, two concurrent
 * closes, and the notice shown when listing fails. HidTest takes its transport_ from
 * SimHidFixture. The standalone tests install their own CountingBackend through SetHidBackend and
 * set it back to nullptr at the end, so later tests do not inherit it.
 */
#include "device/link/hid.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/device/support/link_test_support.h"
#include "platform/main_thread.h"
#include "platform/notifier.h"

namespace {

using device::THID;
using link_test::Eventually;
using link_test::kPrimary;
using link_test::kSecondary;
using link_test::kVendor;

// Uses SimFixture's transport_ unchanged; no extra state.
class HidTest : public link_test::SimHidFixture {};

TEST_F(HidTest, ListsByVendorAndProduct) {
  transport_->AddDevice(kVendor, kPrimary, "p");
  transport_->AddDevice(kVendor, kSecondary, "s");
  // A device with a different vendor, so that the vendor filter has something to exclude.
  transport_->AddDevice(0x046D, 0xC077, "mouse");

  THID hid;
  // Zero acts as a wildcard for vendor and product; paths come back in the order the devices were
  // added.
  EXPECT_EQ(hid.ListPaths(0, 0), (std::vector<std::string>{"p", "s", "mouse"}));
  EXPECT_EQ(hid.ListPaths(kVendor, 0), (std::vector<std::string>{"p", "s"}));
  EXPECT_EQ(hid.ListPaths(kVendor, kSecondary), (std::vector<std::string>{"s"}));
  EXPECT_TRUE(hid.ListPaths(kVendor, 0x503).empty());
  EXPECT_EQ(hid.GetDeviceIDs(), (std::vector<device::THIDDeviceIDs>{
                                    {kVendor, kPrimary}, {kVendor, kSecondary}, {0x046D, 0xC077}}));
  // Listing opens each interface only for a moment.
  EXPECT_EQ(transport_->OpenHandleCount(), 0);
}

// Open must succeed on exactly one match and must fail, closing any open device, on zero or two
// matches.
TEST_F(HidTest, OpensOnlyWhileExactlyOneInterfaceMatches) {
  THID hid;
  EXPECT_FALSE(hid.Open(kVendor, kPrimary));  // none
  // Report size reads -1 whenever no device is open.
  EXPECT_EQ(hid.GetReportDataSize(), -1);

  auto first = transport_->AddDevice(kVendor, kPrimary, "first");
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  // 64 data bytes per report; byte 0 of each written report is the report id.
  EXPECT_EQ(hid.GetReportDataSize(), 64);
  // Kept to show that later Open calls on the same device reuse this handle rather than reopening.
  const std::vector<int> handles = first->OpenHandles();
  ASSERT_EQ(handles.size(), 1u);

  // Repeated passes keep the same handle and read thread.
  EXPECT_TRUE(hid.Open(kVendor, kPrimary));
  EXPECT_TRUE(hid.Open(kVendor, kPrimary));
  EXPECT_EQ(first->OpenHandles(), handles);

  // A twin interface closes the open device.
  auto twin = transport_->AddDevice(kVendor, kPrimary, "twin");
  // Two interfaces now match, so Open fails and also closes the device it had open; no handle
  // stays open.
  EXPECT_FALSE(hid.Open(kVendor, kPrimary));
  EXPECT_FALSE(hid.IsOpen());
  EXPECT_EQ(hid.GetReportDataSize(), -1);
  EXPECT_EQ(transport_->OpenHandleCount(), 0);

  transport_->RemoveDevice(twin);
  // With the twin gone, the single match is "first" again and Open succeeds.
  EXPECT_TRUE(hid.Open(kVendor, kPrimary));
  EXPECT_EQ(hid.OpenPathName(), "first");
}

TEST_F(HidTest, WriteSplitsDataIntoZeroPaddedReports) {
  transport_->AddDevice(kVendor, kPrimary);
  THID hid;
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));

  struct Case {
    int bytes;
    std::vector<int> chunks;
  };
  // Writes split into 64-byte chunks: 10 bytes give one report, 64 give exactly one, and 130 give
  // 64, 64 and 2.
  for (const Case& c : {Case{10, {10}}, Case{64, {64}}, Case{130, {64, 64, 2}}}) {
    SCOPED_TRACE(c.bytes);
    transport_->ClearWireLog();
    const std::vector<std::uint8_t> data = link_test::Pattern(static_cast<std::size_t>(c.bytes));
    // Write returns the number of data bytes sent, here all of them.
    EXPECT_EQ(hid.Write(data.data(), c.bytes), c.bytes);
    const auto reports = link_test::WrittenReports(*transport_);
    ASSERT_EQ(reports.size(), c.chunks.size());
    std::size_t offset = 0;
    for (std::size_t r = 0; r < reports.size(); ++r) {
      EXPECT_EQ(reports[r][0], 0);  // report id
      const auto chunk = static_cast<std::size_t>(c.chunks[r]);
      for (std::size_t i = 0; i < 64; ++i) {
        // Bytes past the chunk's length must be zero, such as bytes 2 to 63 of the third report
        // for 130 bytes.
        const std::uint8_t expected = i < chunk ? data[offset + i] : 0;
        ASSERT_EQ(reports[r][1 + i], expected) << "report " << r << " byte " << i;
      }
      offset += chunk;
    }
  }
}

TEST_F(HidTest, FailedReportEndsTheWrite) {
  auto device = transport_->AddDevice(kVendor, kPrimary);
  THID hid;
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  std::atomic<int> written{0};
  // The first report goes through, every later one fails.
  device->SetOutputHandler([&](int, const platform::HidReport&) {
    // Runs once per report that reaches the device; the first call turns on failure, so the second
    // report fails.
    if (written.fetch_add(1) == 0) device->SetWriteFailure(true);
  });
  const std::vector<std::uint8_t> data = link_test::Pattern(130);
  // Write stops at the first failed report and returns only the 64 bytes that went through;
  // written staying 1 shows no third report was tried.
  EXPECT_EQ(hid.Write(data.data(), 130), 64);
  EXPECT_EQ(written.load(), 1);
  device->SetOutputHandler(nullptr);

  hid.Close();
  // Write on a closed device sends nothing and returns 0.
  EXPECT_EQ(hid.Write(data.data(), 10), 0);  // closed
}

TEST_F(HidTest, ReadThreadHandsEveryInputReportToTheHandler) {
  auto device = transport_->AddDevice(kVendor, kPrimary);
  THID hid;
  std::mutex mutex;
  std::vector<platform::HidReport> seen;
  // Runs on the read thread, so seen is guarded by the mutex the test thread also takes while
  // polling.
  hid.SetReportHandler([&](THID* from, const std::uint8_t* report, std::int32_t length) {
    EXPECT_EQ(from, &hid);
    // The handler always gets a full kHidReportSize buffer.
    ASSERT_EQ(length, platform::kHidReportSize);
    platform::HidReport copy;
    std::copy(report, report + length, copy.begin());
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(copy);
  });
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  for (std::uint8_t i = 1; i <= 3; ++i) {
    platform::HidReport report{};
    report[1] = i;
    // Marks byte 64, the last of the 64 data bytes after the id, to show the whole report is
    // passed on.
    report[64] = static_cast<std::uint8_t>(0xF0 + i);
    device->SendInput(report);
  }
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size() == 3;
  }));
  // seen is read below without the lock once all three reports have been counted under it.
  hid.Close();
  for (std::uint8_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(seen[i - 1][1], i);
    EXPECT_EQ(seen[i - 1][64], 0xF0 + i);
  }
}

TEST(HidShortReportTest, ShortInputReportsAreZeroPadded) {
  auto transport = std::make_shared<platform::SimHidTransport>();
  auto backend = std::make_shared<link_test::CountingBackend>(transport);
  // Each input read from the backend yields only 9 bytes.
  backend->input_length = 9;  // report id, tag, code and length only
  platform::SetHidBackend(backend);
  auto device = transport->AddDevice(kVendor, kPrimary);

  THID hid;
  std::atomic<bool> got{false};
  platform::HidReport seen{};
  hid.SetReportHandler([&](THID*, const std::uint8_t* report, std::int32_t length) {
    std::copy(report, report + length, seen.begin());
    got.store(true);
  });
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  platform::HidReport report;
  // The 0xEE fill stands for bytes the device leaves unset. With a 9-byte read, bytes 1 to 8
  // arrive as sent and THID must zero the rest.
  report.fill(0xEE);  // what the device does not fill is left over from before
  report[0] = 0;
  device->SendInput(report);
  ASSERT_TRUE(Eventually([&] { return got.load(); }));
  hid.Close();
  for (int i = 1; i < 9; ++i) EXPECT_EQ(seen[i], 0xEE) << i;
  for (int i = 9; i < platform::kHidReportSize; ++i) ASSERT_EQ(seen[i], 0) << i;
  // Restores the default backend for later tests.
  platform::SetHidBackend(nullptr);
}

TEST(HidUnplugTest, UnplugEndsReadingWithoutCallbacksOrSpinning) {
  auto transport = std::make_shared<platform::SimHidTransport>();
  auto backend = std::make_shared<link_test::CountingBackend>(transport);
  platform::SetHidBackend(backend);
  auto device = transport->AddDevice(kVendor, kPrimary);

  THID hid;
  std::atomic<int> callbacks{0};
  hid.SetReportHandler([&](THID*, const std::uint8_t*, std::int32_t) { callbacks.fetch_add(1); });
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  // Waiting until the backend has counted a read ensures the thread is inside a read when the
  // device is unplugged.
  ASSERT_TRUE(Eventually([&] { return backend->reads.load() > 0; }));  // the thread waits in a read

  transport->Unplug(device);
  ASSERT_TRUE(Eventually([&] { return hid.IsBroken(); }));
  // Snapshot after the unplug; an unchanged count 200 ms later shows the thread is not retrying
  // reads in a loop.
  const int reads = backend->reads.load();
  // The thread sleeps until it is stopped: no further reads come however
  // long we look.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(backend->reads.load(), reads);
  EXPECT_EQ(callbacks.load(), 0);
  // A broken device stays open until the next Open pass or Close.
  EXPECT_TRUE(hid.IsOpen());  // until the next pass

  hid.Close();  // ends the sleeping thread
  EXPECT_FALSE(hid.IsOpen());
  // Close clears the broken mark as well as closing.
  EXPECT_FALSE(hid.IsBroken());
  EXPECT_EQ(callbacks.load(), 0);
  platform::SetHidBackend(nullptr);
}

TEST_F(HidTest, ReplugBetweenPassesReopensTheDevice) {
  auto device = transport_->AddDevice(kVendor, kPrimary, "usb-1");
  THID hid;
  std::atomic<int> reports{0};
  hid.SetReportHandler([&](THID*, const std::uint8_t*, std::int32_t) { reports.fetch_add(1); });
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  const std::vector<int> before = device->OpenHandles();

  // Out and back in before the next discovery pass: same path, dead handle.
  transport_->Unplug(device);
  // The path stays "usb-1" but the old handle is dead. Open must see IsBroken and reopen, which
  // gives a different handle vector.
  transport_->Plug(device);
  ASSERT_TRUE(Eventually([&] { return hid.IsBroken(); }));
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  EXPECT_FALSE(hid.IsBroken());
  const std::vector<int> after = device->OpenHandles();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after, before);

  // Input and output both go through the new handle.
  device->SendInput(platform::HidReport{});
  EXPECT_TRUE(Eventually([&] { return reports.load() == 1; }));
  const std::uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(hid.Write(data, 4), 4);
}

TEST_F(HidTest, AnotherInterfaceInPlaceOfTheOpenOneIsOpened) {
  auto old_device = transport_->AddDevice(kVendor, kPrimary, "usb-1");
  THID hid;
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  // Replaced within one pass, before the read thread has seen anything.
  transport_->RemoveDevice(old_device);
  auto new_device = transport_->AddDevice(kVendor, kPrimary, "usb-2");
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  EXPECT_EQ(hid.OpenPathName(), "usb-2");
  EXPECT_EQ(new_device->OpenHandles().size(), 1u);
  EXPECT_EQ(transport_->OpenHandleCount(), 1);
}

TEST_F(HidTest, CloseFromWithinTheReportHandlerDoesNotHang) {
  auto device = transport_->AddDevice(kVendor, kPrimary);
  THID hid;
  std::atomic<bool> called{false};
  // The handler runs on the read thread. Close here only stops that thread, which then marks the
  // device broken so the next Open reopens it.
  hid.SetReportHandler([&](THID* from, const std::uint8_t*, std::int32_t) {
    from->Close();  // only asks the thread to stop
    called.store(true);
  });
  ASSERT_TRUE(hid.Open(kVendor, kPrimary));
  device->SendInput(platform::HidReport{});
  ASSERT_TRUE(Eventually([&] { return called.load(); }));
  // The next pass finds the device marked and opens it afresh.
  ASSERT_TRUE(Eventually([&] { return hid.IsBroken(); }));
  EXPECT_TRUE(hid.Open(kVendor, kPrimary));
  EXPECT_EQ(device->OpenHandles().size(), 1u);
}

// Two closes at once: neither frees the handle while the read thread still
// reads from it (the sanitizer builds see a use after free otherwise).
TEST_F(HidTest, TwoClosesAtOnceLeaveNoReaderOnAFreedHandle) {
  auto device = transport_->AddDevice(kVendor, kPrimary);
  THID hid;
  std::atomic<int> reports{0};
  hid.SetReportHandler([&](THID*, const std::uint8_t*, std::int32_t) { reports.fetch_add(1); });
  std::atomic<bool> feeding{true};
  // Keeps input flowing so the read thread is busy with reports while the closes run.
  std::thread feeder([&] {
    while (feeding.load()) device->SendInput(platform::HidReport{});
  });
  for (int round = 0; round < 20; ++round) {
    const int before = reports.load();
    ASSERT_TRUE(hid.Open(kVendor, kPrimary));
    // The read thread is busy with reports when the closes come.
    ASSERT_TRUE(Eventually([&] { return reports.load() > before; }));
    std::atomic<int> ready{0};
    // Each thread counts itself ready and spins until both are, so the two Close calls overlap.
    auto close = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      hid.Close();
    };
    std::thread a(close);
    std::thread b(close);
    a.join();
    b.join();
    EXPECT_FALSE(hid.IsOpen());
    // Every round must end with no handle left open by either Close.
    EXPECT_EQ(transport_->OpenHandleCount(), 0);
  }
  feeding.store(false);
  feeder.join();
}

TEST(HidListFailureTest, OneNoticeFromAWorkerThatDoesNotWaitForIt) {
  auto transport = std::make_shared<platform::SimHidTransport>();
  auto backend = std::make_shared<link_test::CountingBackend>(transport);
  platform::SetHidBackend(backend);
  transport->AddDevice(kVendor, kPrimary);

  std::vector<std::pair<std::string, std::string>> notices;
  // Records notices instead of showing them, so the test can count them.
  platform::InstallMessageBoxHandler(
      [&](const std::string& text, const std::string& caption) { notices.emplace_back(text, caption); });
  // Work posted for the main thread waits in this queue until ProcessPending runs it.
  platform::ScopedQueueExecutor main_thread;
  THID hid;
  {
    // The first Open runs while listing still works, so a device is open when listing starts to
    // fail.
    std::thread worker([&] { EXPECT_TRUE(hid.Open(kVendor, kPrimary)); });
    worker.join();
  }
  backend->available_ = false;  // the HID library cannot list devices any more
  std::thread worker([&] {
    // Several passes while it lasts; the worker never waits for the notice.
    for (int pass = 0; pass < 3; ++pass) EXPECT_FALSE(hid.Open(kVendor, kPrimary));
    EXPECT_TRUE(hid.GetDeviceIDs().empty());
  });
  worker.join();
  EXPECT_FALSE(hid.IsOpen());
  // The notice is queued for the main thread; the worker neither shows it nor waits for it.
  EXPECT_TRUE(notices.empty());  // not shown on the worker

  main_thread->ProcessPending();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, "SetupDiGetClassDevs: PnpHandle Failure");
  EXPECT_EQ(notices[0].second, "SetupDiGetClassDevs Failure");

  // Once listing works again, a new failure is told again.
  backend->available_ = true;
  // A successful listing resets the failure state, so the next failure queues a second notice.
  EXPECT_TRUE(hid.Open(kVendor, kPrimary));
  backend->available_ = false;
  EXPECT_FALSE(hid.Open(kVendor, kPrimary));
  main_thread->ProcessPending();
  EXPECT_EQ(notices.size(), 2u);

  hid.Close();
  platform::InstallMessageBoxHandler(nullptr);
  // Removes the handler and backend so later tests run with the defaults.
  platform::SetHidBackend(nullptr);
}

}  // namespace
