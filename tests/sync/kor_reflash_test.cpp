// The flash reprogramming engine end to end: the device manager's discovery
// finds the simulated module and its boot loader, the engine's requests go
// through the real USB link, and the simulator refuses a write that would
// need an erase first.

#include "sync/kor_reflash.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "reflash_test_support.h"
#include "tests/tools/test_wait.h"

namespace {

using namespace reflash_test;
using sim::SimFault;
using sim::SimFaultKind;
using sim::SimModuleState;

// The table expects sectors 0 to 7 of 4 KiB, sector 8 of 32 KiB from 0x8000, sectors 9 to 21 of 32
// KiB ending at 0x77FFF, and sectors 22 to 26 of 4 KiB ending at 0x7CFFF; any index outside 0 to
// 26 gives -1 for both start and end.
TEST(KorReflashSectors, TableAndLookupAtTheBoundaries) {
  struct Row {
    std::int32_t index, start, end;
  };
  const Row rows[] = {{0, 0x0000, 0x0FFF},     {7, 0x7000, 0x7FFF},     {8, 0x8000, 0xFFFF},
                      {9, 0x10000, 0x17FFF},   {21, 0x70000, 0x77FFF},  {22, 0x78000, 0x78FFF},
                      {26, 0x7C000, 0x7CFFF},  {-1, -1, -1},            {27, -1, -1}};
  for (const Row& r : rows) {
    EXPECT_EQ(TKorReflash::GetSectorStart(r.index), r.start) << r.index;
    EXPECT_EQ(TKorReflash::GetSectorEnd(r.index), r.end) << r.index;
  }
  const std::pair<std::int32_t, std::int32_t> finds[] = {
      {0, 0},       {0xFFF, 0},    {0x1000, 1},   {0x7FFF, 7},  {0x8000, 8},   {0xFFFF, 8},
      {0x10000, 9}, {0x77FFF, 21}, {0x78000, 22}, {0x7CFFF, 26}, {0x7D000, -1}, {-1, -1}};
  // Every address maps to the sector that holds it; 0x7D000, one past the last sector, and any
  // negative address give -1.
  for (const auto& [address, sector] : finds) EXPECT_EQ(TKorReflash::FindSector(address), sector) << address;

  const Bytes blank(10, 0xFF);
  Bytes one = blank;
  // Only the last byte differs from 0xFF, so IsBlank must look at every byte up to the length
  // given.
  one[9] = 0xFE;
  EXPECT_TRUE(TKorReflash::IsBlank(blank.data(), 10));
  EXPECT_FALSE(TKorReflash::IsBlank(one.data(), 10));
}

class KorReflashTest : public ReflashTest {};

TEST_F(KorReflashTest, WizardJobRewritesSectorEightAndTheModuleReturns) {
  const Job job = VRJob();
  // These two checks keep the 93-byte record inside sector 8, so the span the engine works on is
  // that one sector and nothing more.
  ASSERT_GE(job.address, kSector8);
  ASSERT_LT(job.address + 93, kSector8 + kSector8Size);
  const Bytes expected = Expected(job);
  Module().ClearLog();

  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  EventLog events;
  events.Bind(engine);
  Run(engine, job, true, 2);

  EXPECT_EQ(engine.GetResult(), 0);
  EXPECT_FALSE(engine.Cancelled());
  // Both addresses end at 0x10000, one past sector 8: 0x8000 plus the 0x8000 bytes read and
  // written.
  EXPECT_EQ(engine.GetSpanLength(), 0x8000);
  EXPECT_EQ(engine.GetSectors(), std::vector<std::int32_t>{8});
  EXPECT_EQ(engine.GetReadAddress(), 0x10000);
  EXPECT_EQ(engine.GetWriteAddress(), 0x10000);
  EXPECT_EQ(events.Events(), OneSectorEvents(0x8000, 8));

  // 128 reads from 0x8000, the boot request, the erase of sector 8, a plain
  // write of each chunk that is not blank, the main-application request.
  const auto requests = Requests();
  std::size_t i = 0;
  // Read-first reads the whole span in 256-byte requests: 128 times 256 is 0x8000; all of them go
  // to the running application, not the boot loader.
  for (; i < 128 && i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].code, sim::kCodeReadFlash);
    EXPECT_EQ(requests[i].address, 0x8000 + 256 * static_cast<std::int64_t>(i));
    EXPECT_EQ(requests[i].length, 256);
    EXPECT_FALSE(requests[i].boot_loader);
  }
  std::vector<std::pair<int, std::int64_t>> rest;  // code, address or argument
  for (; i < requests.size(); ++i) {
    const auto& r = requests[i];
    // An erase request names its sector in the argument; every other request is compared by its
    // address.
    rest.emplace_back(r.code, r.code == sim::kCodeEraseFlashSector ? r.argument : r.address);
  }
  std::vector<std::pair<int, std::int64_t>> want{{sim::kCodeRequestBootApplication, -1},
                                                 {sim::kCodeEraseFlashSector, 8}};
  // Mode 2 splits the sector into eight 4096-byte chunks and sends a plain write only for a chunk
  // that is not all 0xFF.
  for (std::size_t c = 0; c < 8; ++c) {
    if (!Blank(expected, 4096 * c, 4096)) want.emplace_back(sim::kCodeWriteFlash, 0x8000 + 4096 * c);
  }
  want.emplace_back(sim::kCodeRequestMainApplication, -1);
  EXPECT_EQ(rest, want);
  // With no chunk skipped the list would have 11 entries: boot request, erase, eight writes,
  // main-application request.
  EXPECT_LT(want.size(), 11u) << "the default image should have blank chunks in sector 8";

  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), expected);
  EXPECT_EQ(Module().State(), SimModuleState::kApplication);
  EXPECT_TRUE(PrimaryConnected());
  // A run that touched the flash must not report a failure here.
  EXPECT_FALSE(engine.FlashTouched() && engine.GetResult() != 0);
}

TEST_F(KorReflashTest, RangeAcrossASectorBoundarySpansBothSectors) {
  Job job;
  // 0x7FF0 plus 32 bytes ends at 0x800F, so the range crosses from sector 7 into sector 8.
  job.address = 0x7FF0;
  job.record.assign(32, 0);
  for (std::size_t i = 0; i < 32; ++i) job.record[i] = static_cast<std::uint8_t>(0xA0 + i);
  // The span runs from the start of sector 7 to the end of sector 8: 0x1000 plus 0x8000 is 0x9000
  // bytes.
  const Bytes expected = Expected(job, 0x7000, 0x9000);
  Module().ClearLog();

  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  Run(engine, job, true, 2);

  EXPECT_EQ(engine.GetResult(), 0);
  EXPECT_EQ(engine.GetSpanStart(), 0x7000);
  EXPECT_EQ(engine.GetSpanLength(), 0x9000);
  EXPECT_EQ(engine.GetSectors(), (std::vector<std::int32_t>{7, 8}));
  // 0x9000 divided by 256 is 144 read requests.
  EXPECT_EQ(CountOf(sim::kCodeReadFlash), 0x9000u / 256);
  std::vector<int> erased;
  std::size_t writes_in_7 = 0, writes_in_8 = 0;
  for (const auto& r : Requests()) {
    if (r.code == sim::kCodeEraseFlashSector) erased.push_back(r.argument);
    // Each plain write is counted by the sector its address falls in; 0x8000 is where sector 8
    // starts.
    if (r.code == sim::kCodeWriteFlash) (r.address < 0x8000 ? writes_in_7 : writes_in_8)++;
  }
  EXPECT_EQ(erased, (std::vector<int>{7, 8}));
  EXPECT_GE(writes_in_7, 1u);
  EXPECT_GE(writes_in_8, 1u);
  EXPECT_EQ(Module().ReadFlash(0x7000, 0x9000), expected);
  ExpectApplicationBack();
}

TEST_F(KorReflashTest, ProgramModesSetTheirIdAndWriteEveryChunk) {
  // Modes 0 and 1 set the program ID to the mode and then write all eight chunks with the program
  // write, blank or not, and no plain write.
  for (std::uint8_t mode : {0, 1}) {
    SCOPED_TRACE(mode);
    const Job job = VRJob();
    const Bytes expected = Expected(job);
    Module().ClearLog();
    TKorReflash engine(manager_.get(), Primary(), QuickTiming());
    Run(engine, job, true, mode);
    EXPECT_EQ(engine.GetResult(), 0);
    EXPECT_EQ(Module().ProgramId(), mode);
    EXPECT_EQ(CountOf(sim::kCodeSetProgramID), 1u);
    EXPECT_EQ(CountOf(sim::kCodeWriteFlashProgram), 8u);
    EXPECT_EQ(CountOf(sim::kCodeWriteFlash), 0u);
    EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), expected);
    ExpectApplicationBack();
  }
}

TEST_F(KorReflashTest, BootLoaderThatNeverAppearsEndsTheRunWithNothingErased) {
  sim::SimBootBehaviour boot;
  boot.boot_loader_appears = false;
  Module().SetBootBehaviour(boot);
  const Job job = VRJob();
  const Bytes before = Module().ReadFlash(kSector8, kSector8Size);
  Module().ClearLog();

  // A 1500 ms wait for the module to come back, so the run ends soon after the boot loader fails
  // to show.
  TKorReflash engine(manager_.get(), Primary(), {1500, 20});
  EventLog events;
  events.Bind(engine);
  const auto start = std::chrono::steady_clock::now();
  Run(engine, job, true, 2);

  // -1 here means the boot loader was not found; the run sent one boot request and nothing after
  // it.
  EXPECT_EQ(engine.GetResult(), -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(CountOf(sim::kCodeRequestBootApplication), 1u);
  EXPECT_EQ(CountOf(sim::kCodeEraseFlashSector), 0u);
  EXPECT_EQ(events.Count("enter"), 1u);
  EXPECT_EQ(events.Count("entered"), 0u);
  // Without an erase the flash counts as untouched, and sector 8 still holds its old bytes.
  EXPECT_FALSE(engine.FlashTouched());
  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), before);
}

// A fault after the first erase leaves the module in its boot loader; the
// kept span, written back by an engine for the boot loader, finishes the job.
TEST_F(KorReflashTest, EraseRefusedLeavesTheBootLoaderAndTheKeptSpanRestores) {
  const Job job = VRJob();
  const Bytes expected = Expected(job);
  // RefuseAt counts from 0, so the first erase request is refused.
  Module().AddFault(SimFault::RefuseAt(sim::kCodeEraseFlashSector, 0));
  Module().ClearLog();

  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  Run(engine, job, true, 2);

  // -2 goes with a touched flash: the refused erase already counts, though no write went out and
  // the module stayed in its boot loader.
  EXPECT_EQ(engine.GetResult(), -2);
  EXPECT_TRUE(engine.FlashTouched());
  EXPECT_EQ(CountOf(sim::kCodeWriteFlash), 0u);
  EXPECT_EQ(CountOf(sim::kCodeRequestMainApplication), 0u);
  EXPECT_EQ(Module().State(), SimModuleState::kBootLoader);
  // The engine kept the span read before the erase; Restore writes it back through a boot-loader
  // engine.
  Restore(engine, expected);
}

TEST_F(KorReflashTest, WriteRefusedAtTheThirdChunkLeavesTheOffsetPastItAndTheKeptSpanRestores) {
  const Job job = VRJob();
  const Bytes expected = Expected(job);
  // Index 2 refuses the third program write of mode 1.
  Module().AddFault(SimFault::RefuseAt(sim::kCodeWriteFlashProgram, 2));
  Module().ClearLog();

  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  EventLog events;
  events.Bind(engine);
  Run(engine, job, true, 1);

  EXPECT_EQ(engine.GetResult(), -2);
  // 0x8000 plus 3 times 4096 is 0xB000, past the refused chunk; only the two accepted chunks were
  // reported, though three requests went out.
  EXPECT_EQ(engine.GetWriteAddress(), 0x8000 + 3 * 4096);
  EXPECT_EQ(events.Count("write"), 2u);
  EXPECT_EQ(CountOf(sim::kCodeWriteFlashProgram), 3u);
  EXPECT_EQ(CountOf(sim::kCodeRequestMainApplication), 0u);
  EXPECT_EQ(Module().State(), SimModuleState::kBootLoader);
  Restore(engine, expected);
}

TEST_F(KorReflashTest, PowerLossDuringTheFirstWriteAndTheKeptSpanRestores) {
  const Job job = VRJob();
  const Bytes expected = Expected(job);
  // The power loss hits a plain write and leaves 100 bytes written, as the flash check below
  // shows.
  SimFault loss = SimFault::Make(SimFaultKind::kPowerLoss, sim::kCodeWriteFlash, 1, 100);
  loss.delay_ms = 500;
  Module().AddFault(loss);
  Module().ClearLog();

  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  Run(engine, job, true, 2);

  EXPECT_EQ(engine.GetResult(), -1);  // no reply
  // The engine's wait for the reply may end before a busy module has taken
  // the write: the cut is logged as it happens, and the module is absent
  // from then until its boot loader returns.
  ASSERT_TRUE(Module().WaitForLog(
      [](const std::vector<sim::SimRequestRecord>& log) {
        return std::any_of(log.begin(), log.end(), [](const sim::SimRequestRecord& r) {
          return r.code == sim::kCodeWriteFlash && r.fault == SimFaultKind::kPowerLoss;
        });
      },
      test_tools::kExpectedWithinMs));
  EXPECT_EQ(CountOf(sim::kCodeWriteFlash), 1u);
  EXPECT_EQ(CountOf(sim::kCodeRequestMainApplication), 0u);
  // The cut left 100 bytes of the first chunk and nothing else.
  const Bytes now = Module().ReadFlash(kSector8, kSector8Size);
  // The first 100 bytes are the new ones and the rest of the sector is still erased.
  EXPECT_TRUE(std::equal(now.begin(), now.begin() + 100, expected.begin()));
  EXPECT_TRUE(Blank(now, 100, kSector8Size - 100));
  // The module comes back in its boot loader after the cut, which Restore needs before it writes
  // the span back.
  EXPECT_TRUE(Module().WaitForState(SimModuleState::kBootLoader, test_tools::kExpectedWithinMs));
  Restore(engine, expected);
}

TEST_F(KorReflashTest, JobsThatCannotBeDoneAreRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* what;
    std::int32_t address;
    std::int32_t length;
    std::uint8_t mode;
  };
  // 0x7CFF8 plus 16 ends at 0x7D007, past sector 26; 0x8100 plus 0x7FFFFFFF overflows a 32-bit
  // length; mode 3 is outside modes 0 to 2.
  const Case cases[] = {
      {"address past the sector table", 0x7D000, 16, 2},
      {"last byte past the sector table", 0x7CFF8, 16, 2},
      {"negative address", -16, 8, 2},
      {"length 0", 0x8100, 0, 2},
      {"negative length", 0x8100, -1, 2},
      {"length that overflows", 0x8100, 0x7FFFFFFF, 2},
      {"mode 3", 0x8100, 16, 3},
  };
  // Long enough for every case that gets past the checks; the overflowing
  // length must be refused before anything is copied.
  const Bytes image(64, 0x11);
  for (const Case& c : cases) {
    for (bool read_first : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (read_first ? ", read first" : ""));
      Module().ClearLog();
      TKorReflash engine(manager_.get(), Primary(), QuickTiming());
      EventLog events;
      events.Bind(engine);
      // Reflash is called on this thread: each case must return before any request is sent, so no
      // discovery pumping is needed.
      engine.Reflash(c.address, image.data(), c.length, read_first, c.mode);
      EXPECT_EQ(engine.GetResult(), -1);
      EXPECT_TRUE(Module().Log().empty());
      EXPECT_TRUE(events.Events().empty());
    }
  }

  // An engine for a boot loader cannot read back: -2, nothing sent.
  TKorReflash boot(manager_.get(), TDeviceID::BootLoader(), QuickTiming());
  // Read-first needs the application, so asking a boot-loader engine for it gives -2.
  boot.Reflash(0x8100, image.data(), 16, true, 2);
  EXPECT_EQ(boot.GetResult(), -2);
  EXPECT_TRUE(Module().Log().empty());
  EXPECT_EQ(Module().State(), SimModuleState::kApplication);
}

TEST_F(KorReflashTest, BootLoaderAlreadyConnectedRefusesTheRun) {
  sim::SimModuleConfig stuck;
  stuck.name = "stuck";
  stuck.product_id = 0x504;
  stuck.start_in_boot_loader = true;
  // This second module starts in its boot loader, so a boot loader is already listed before the
  // run begins.
  sim::SimModule& other = world_->AddModule(stuck);
  ASSERT_TRUE(Pump([this] { return BootLoaderConnected(); }, 10000));
  const Job job = VRJob();
  const Bytes before = Module().ReadFlash(kSector8, kSector8Size);
  Module().ClearLog();
  other.ClearLog();

  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  Run(engine, job, true, 2);

  // With a boot loader already listed the run is refused with -1 and neither module gets any
  // request.
  EXPECT_EQ(engine.GetResult(), -1);
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(other.Log().empty());
  EXPECT_EQ(Module().State(), SimModuleState::kApplication);
  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), before);
}

TEST_F(KorReflashTest, CancelBeforeTheBootRequestStopsAtOnce) {
  const Job job = VRJob();
  Module().ClearLog();
  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  EventLog events;
  events.Bind(engine);
  // Replacing OnReadProgress after Bind takes read reports out of the log; 10 times 256 is the
  // tenth report.
  engine.OnReadProgress = [&](void*, std::int32_t, std::int32_t done, std::int32_t) {
    if (done == 10 * 256) engine.Cancel();
  };
  Run(engine, job, true, 2);

  EXPECT_EQ(engine.GetResult(), TKorReflash::kCancelled);
  EXPECT_EQ(CountOf(sim::kCodeReadFlash), 10u);
  // The cancel takes effect before the eleventh read, and no boot request follows.
  EXPECT_EQ(Requests().size(), 10u);
  EXPECT_EQ(Module().State(), SimModuleState::kApplication);
  // Empty means no enter or leave event either.
  EXPECT_TRUE(events.Events().empty());
}

TEST_F(KorReflashTest, CancelDuringThePauseReturnsTheModuleUntouched) {
  const Job job = VRJob();
  const Bytes before = Module().ReadFlash(kSector8, kSector8Size);
  Module().ClearLog();
  // A 3000 ms pause gives the test time to cancel while the engine waits in the boot loader.
  TKorReflash engine(manager_.get(), Primary(), {5000, 3000});
  EventLog events;
  events.Bind(engine);

  std::atomic<bool> done{false};
  // A worker of its own, not Run, so this thread can cancel while it keeps discovery going.
  std::thread worker([&] {
    engine.Reflash(static_cast<std::int32_t>(job.address), job.record.data(), 93, true, 2);
    done.store(true);
  });
  // Cancelled as soon as the boot loader is listed: the engine is then in its
  // pause, or about to enter it.
  EXPECT_TRUE(Pump([this] { return BootLoaderConnected(); }, 10000));
  engine.Cancel();
  EXPECT_TRUE(Pump([&] { return done.load(); }, 10000));
  worker.join();

  EXPECT_EQ(engine.GetResult(), TKorReflash::kCancelled);
  EXPECT_FALSE(engine.FlashTouched());
  EXPECT_EQ(CountOf(sim::kCodeEraseFlashSector), 0u);
  EXPECT_EQ(CountOf(sim::kCodeRequestMainApplication), 1u);
  // No entered event after a cancel in the pause: entered is reported only once the pause is over.
  EXPECT_EQ(events.Count("entered"), 0u);
  // Leaving the boot loader is still reported, and the main-application request is sent.
  EXPECT_EQ(events.Count("leave"), 1u);
  ExpectApplicationBack();
  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), before);
}

TEST_F(KorReflashTest, CancelAtTheFirstEraseReportStillSendsNoErase) {
  // The report before the first erase is the last point at which a cancel
  // leaves the flash as it was: the module goes back to its application.
  const Job job = VRJob();
  const Bytes before = Module().ReadFlash(kSector8, kSector8Size);
  Module().ClearLog();
  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  engine.OnEraseProgress = [&](void*, std::int32_t, std::int32_t done, std::int32_t) {
    // The first erase report has done equal to 0, before any erase request.
    if (done == 0) engine.Cancel();
  };
  Run(engine, job, true, 2);

  EXPECT_EQ(engine.GetResult(), TKorReflash::kCancelled);
  EXPECT_FALSE(engine.FlashTouched());
  EXPECT_EQ(CountOf(sim::kCodeEraseFlashSector), 0u);
  EXPECT_EQ(CountOf(sim::kCodeRequestMainApplication), 1u);
  ExpectApplicationBack();
  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), before);
}

TEST_F(KorReflashTest, CancelDuringTheWriteFinishesItAndTheModuleReturns) {
  const Job job = VRJob();
  const Bytes expected = Expected(job);
  Module().ClearLog();
  TKorReflash engine(manager_.get(), Primary(), QuickTiming());
  EventLog events;
  events.Bind(engine);
  // The cancel is asked at each write report, yet all eight program writes go out and the sector
  // ends fully rewritten; only the result shows the cancel.
  engine.OnWriteProgress = [&](void*, std::int32_t, std::int32_t, std::int32_t) { engine.Cancel(); };
  Run(engine, job, true, 1);

  EXPECT_EQ(engine.GetResult(), TKorReflash::kCancelled);
  EXPECT_EQ(CountOf(sim::kCodeWriteFlashProgram), 8u);
  EXPECT_EQ(CountOf(sim::kCodeRequestMainApplication), 1u);
  ExpectApplicationBack();
  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), expected);
}

}  // namespace
