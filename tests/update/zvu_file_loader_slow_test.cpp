/*
 * Runs every entry of a fault matrix against a full update of the simulated primary module, each
 * in a fresh world. Each case first does a clean update and keeps its flash and committed memory
 * as the baseline. It then repeats the update with the case's fault injected and checks several
 * things: the result is 0 exactly when the module ends in its application with that baseline
 * state, a failure notice names the step, and the module ends in the expected state. Every run's
 * request log must also obey the rules in CheckNeverSent. Failed cases are then recovered and
 * updated again, which must restore the baseline. A second test checks the loader's default waits
 * against the simulator's clock.
 */
#include "update/zvu_file_loader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "update_test_support.h"
#include "tests/tools/test_wait.h"

namespace update_test {
namespace {

using sim::SimFault;
using sim::SimFaultKind;

// Flash and committed memory after a fault-free full update.
struct EndState {
  Bytes flash;
  Bytes committed;
};

// What the loader's retry query does: no handler is installed, the handler clears the faults or
// replugs the module before answering yes, or it answers no.
enum class Retry { kNone, kClearThenYes, kReplugThenYes, kNo };
// The module state the case must end in. kAbsent means neither the application nor the boot loader
// is present.
enum class End { kApplication, kBootLoader, kAbsent };

// One matrix entry. inject runs on the module after the pre-fault snapshot and before the loader
// is made. success is the expected outcome (result 0). notice must be named by a failure whenever
// the result is nonzero.
struct FaultCase {
  std::string name;
  std::function<void(sim::SimModule&)> inject;
  bool success = false;
  End end = End::kApplication;
  Retry retry = Retry::kNone;
  const char* notice = nullptr;  // a failure notice names the step
  // When false, a failed case is not recovered and run again.
  bool follow_up = true;
};

// Lets gtest print a parameter by its name rather than as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// skip is the number of matching requests let through before the fault strikes. A count of -1 is
// used for faults that hit every attempt. Unplug and power loss come back after 300 ms, and power
// loss also gets a fixed value.
SimFault Fault(SimFaultKind kind, int code, int skip = 0, int count = 1) {
  SimFault f = SimFault::Make(kind, code, count);
  f.skip = skip;
  if (kind == SimFaultKind::kUnplug || kind == SimFaultKind::kPowerLoss) f.delay_ms = 300;
  if (kind == SimFaultKind::kPowerLoss) f.value = 2048;
  return f;
}

// The fault is captured by value, so the injector stays valid after this call returns.
std::function<void(sim::SimModule&)> Add(SimFault f) {
  return [f](sim::SimModule& m) { m.AddFault(f); };
}

// These texts become part of case names, and the names are later stripped to alphanumerics, so
// each kind needs a distinct text.
const char* KindText(SimFaultKind kind) {
  switch (kind) {
    case SimFaultKind::kStatus: return "refused";
    case SimFaultKind::kNoReply: return "no reply";
    case SimFaultKind::kLateReply: return "late reply";
    case SimFaultKind::kUnplug: return "unplugged and back";
    case SimFaultKind::kPowerLoss: return "power loss";
    default: return "other";
  }
}

// wait_ms is the loader's wait, so a delay can be placed just beyond it.
std::vector<FaultCase> Cases(int wait_ms) {
  std::vector<FaultCase> cases;
  const auto add = [&cases](FaultCase c) { cases.push_back(std::move(c)); };
  // Patching.
  for (SimFaultKind k : {SimFaultKind::kNoReply, SimFaultKind::kStatus}) {
    // The table read comes before the boot request, so the module stays in its application and the
    // failure names the patch step.
    add({std::string("table read, ") + KindText(k), Add(Fault(k, sim::kCodeReadFlash)), false, End::kApplication,
         Retry::kNone, "patch"});
  }
  // The boot request.
  for (SimFaultKind k : {SimFaultKind::kStatus, SimFaultKind::kNoReply, SimFaultKind::kUnplug}) {
    add({std::string("boot request, ") + KindText(k), Add(Fault(k, sim::kCodeRequestBootApplication)), false,
         End::kApplication, Retry::kNone, "boot"});
  }
  // The boot request is accepted but no boot loader shows up, so the module ends absent.
  add({"boot loader never appears",
       [](sim::SimModule& m) {
         sim::SimBootBehaviour b;
         b.boot_loader_appears = false;
         m.SetBootBehaviour(b);
       },
       false, End::kAbsent, Retry::kNone, "boot loader"});
  add({"boot loader appears after the wait",
       [wait_ms](sim::SimModule& m) {
         sim::SimBootBehaviour b;
         // With the 2500 ms wait this is 3200 ms. The loader gives up first, and the boot loader
         // still appears afterwards, so the module ends there.
         b.boot_appear_delay_ms = wait_ms + 700;
         m.SetBootBehaviour(b);
       },
       false, End::kBootLoader, Retry::kNone, "boot loader"});
  // The firmware region.
  struct Stage {
    const char* name;
    int code;
    int skip;
    const char* notice;
  };
  // Erases run from sector 12 upward, so skip 6 hits sector 18 and skip 13 hits sector 25, the
  // fourteenth erase. Program blocks are 4096 bytes from 0x28000, so skip 1 hits 0x29000 and skip
  // 2 hits 0x2A000.
  const Stage stages[] = {{"erase of sector 12", sim::kCodeEraseFlashSector, 0, "sector 12"},
                          {"erase of sector 18", sim::kCodeEraseFlashSector, 6, "sector 18"},
                          {"erase of sector 25", sim::kCodeEraseFlashSector, 13, "sector 25"},
                          {"program id", sim::kCodeSetProgramID, 0, "program id"},
                          {"first block", sim::kCodeWriteFlashProgram, 0, "0x28000"},
                          {"middle block", sim::kCodeWriteFlashProgram, 1, "0x29000"},
                          {"last block", sim::kCodeWriteFlashProgram, 2, "0x2A000"}};
  for (const Stage& s : stages) {
    for (SimFaultKind k : {SimFaultKind::kStatus, SimFaultKind::kNoReply, SimFaultKind::kLateReply,
                           SimFaultKind::kUnplug, SimFaultKind::kPowerLoss}) {
      // A failure inside the firmware region leaves the module in its boot loader and fails the
      // run.
      add({std::string(s.name) + ", " + KindText(k), Add(Fault(k, s.code, s.skip)), false, End::kBootLoader,
           Retry::kNone, s.notice});
    }
  }
  // Sector 8.
  const Stage config[] = {{"erase of sector 8", sim::kCodeEraseFlashSector, 14, "sector 8"},
                          {"first write of sector 8", sim::kCodeWriteFlash, 0, "sector 8"}};
  // The sector 8 erase is the fifteenth erase (skip 14), after the fourteen firmware sectors. A
  // single fault there or on its first write is expected to be retried by the loader itself, so
  // the update still succeeds.
  for (const Stage& s : config) {
    for (SimFaultKind k :
         {SimFaultKind::kStatus, SimFaultKind::kNoReply, SimFaultKind::kUnplug, SimFaultKind::kPowerLoss}) {
      add({std::string(s.name) + ", " + KindText(k), Add(Fault(k, s.code, s.skip)), true});
    }
    // The fault never runs out. The update succeeds only because the retry query clears the faults
    // and answers yes.
    add({std::string(s.name) + ", refused on every attempt, retried", Add(Fault(SimFaultKind::kStatus, s.code, s.skip, -1)),
         true, End::kApplication, Retry::kClearThenYes});
    SimFault gone = Fault(SimFaultKind::kUnplug, s.code, s.skip);
    gone.delay_ms = 0;  // plugged back only by the test
    // Only the retry query's Replug brings the module back, so the run must both ask and succeed.
    add({std::string(s.name) + ", unplugged longer than the wait", Add(gone), true, End::kApplication,
         Retry::kReplugThenYes});
  }
  // Answering no leaves the module in its boot loader with a sector 8 failure. There is no
  // follow-up run for this case.
  add({"erase of sector 8, refused on every attempt, given up",
       Add(Fault(SimFaultKind::kStatus, sim::kCodeEraseFlashSector, 14, -1)), false, End::kBootLoader, Retry::kNo,
       "sector 8", false});
  // The main request.
  for (SimFaultKind k : {SimFaultKind::kStatus, SimFaultKind::kNoReply, SimFaultKind::kUnplug}) {
    // A single fault on the main request is expected to be overcome, ending in the application.
    add({std::string("main request, ") + KindText(k), Add(Fault(k, sim::kCodeRequestMainApplication)), true});
  }
  // The main request is accepted but the application never comes back, so the module ends absent.
  add({"application never returns",
       [](sim::SimModule& m) {
         sim::SimBootBehaviour b;
         b.main_returns = false;
         m.SetBootBehaviour(b);
       },
       false, End::kAbsent, Retry::kNone, "application"});
  // The Fram tables.
  const std::pair<const char*, int> fram[] = {
      {"Fram write", sim::kCodeWriteMemory}, {"prepare", sim::kCodePrepareCommit}, {"commit", sim::kCodeCommitConfig}};
  // Single faults on a Fram write, prepare or commit are expected to be retried to success.
  for (const auto& [what, code] : fram) {
    for (SimFaultKind k : {SimFaultKind::kStatus, SimFaultKind::kNoReply, SimFaultKind::kUnplug}) {
      add({std::string(what) + ", " + KindText(k), Add(Fault(k, code)), true});
    }
  }
  // Refusing every Fram write with no retry keeps the module in its application. The notice lists
  // the records that were left unwritten.
  add({"Fram write refused on every attempt, given up", Add(Fault(SimFaultKind::kStatus, sim::kCodeWriteMemory, 0, -1)),
       false, End::kApplication, Retry::kNo, "Not written: TPS, Rev Limit"});
  return cases;
}

class UpdateFaultTest : public UpdateBench {
 public:
  // The loader's wait in ms. It is also passed to Cases so that the late boot loader overshoots
  // it.
  static constexpr int kWait = 2500;

 protected:

  // A fresh world, the full update, and the module's end state.
  std::int32_t RunFullUpdate(const std::function<void(sim::SimModule&)>& inject, Retry retry) {
    // The before_ snapshot is taken after the log is cleared and before inject runs, so it shows
    // the state this run started from.
    StartPrimary();
    sim::SimModule& module = Module();
    module.ClearLog();
    before_ = Now();
    if (inject) inject(module);
    TZVUFileLoader& loader = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502), {kWait, 50});
    if (retry != Retry::kNone) {
      // Installed only when a retry mode is set. Each query is counted in queries_, and module is
      // held by reference for the lifetime of this world.
      loader.OnRetryQuery = [this, retry, &module](TZVUFileLoader&) {
        ++queries_;
        if (retry == Retry::kClearThenYes) module.ClearFaults();
        if (retry == Retry::kReplugThenYes) module.Replug();
        return retry != Retry::kNo;
      };
    }
    // LoadFile itself is expected to return 0 even when the update fails. The outcome is read from
    // GetResult.
    EXPECT_EQ(loader.LoadFile(Write(FullPackage())), 0);
    return loader.GetResult();
  }

  // Reads the whole flash and the whole committed memory, not just the working copy.
  EndState Now() { return {Module().ReadFlash(0, sim::kFlashSize), Module().CommittedMemory(0, sim::kMemorySize)}; }

  // A function-local static shared by every case in the process. Each case overwrites it with its
  // own clean run before reading it.
  static EndState& Baseline() {
    static EndState state;
    return state;
  }

  // Number of retry queries the loader made in the current run.
  int queries_ = 0;
  EndState before_;
};

// Requests the module must never get.
void CheckNeverSent(const std::vector<sim::SimRequestRecord>& log) {
  // firmware_failed latches once any firmware-region request fails: an erase of sectors 12 to 25,
  // the program id, or a program write that faulted or returned a nonzero status. From then on,
  // any main request is an error.
  bool firmware_failed = false;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const sim::SimRequestRecord& r = log[i];
    const bool firmware = (r.code == sim::kCodeEraseFlashSector && r.argument >= 12 && r.argument <= 25) ||
                          r.code == sim::kCodeSetProgramID || r.code == sim::kCodeWriteFlashProgram;
    if (firmware && (r.fault != SimFaultKind::kNone || r.status != 0)) firmware_failed = true;
    EXPECT_FALSE(firmware_failed && r.code == sim::kCodeRequestMainApplication)
        << "a main request after a failed firmware step";
    // A write with status 1 that was not an injected fault counts as a refused write, and it must
    // never be sent.
    EXPECT_FALSE((r.code == sim::kCodeWriteFlash || r.code == sim::kCodeWriteFlashProgram) && r.status == 1 &&
                 r.fault == SimFaultKind::kNone)
        << "a flash write the strict check refused";
    EXPECT_FALSE(r.code == sim::kCodeWriteMemory && r.boot_loader) << "a Fram write to the boot loader";
    // An accepted Fram write to the application must later see a successful prepare and, after it,
    // a successful commit. A commit before any prepare does not count.
    if (r.code == sim::kCodeWriteMemory && r.answered && r.status == 0 && !r.boot_loader) {
      bool prepared = false;
      bool committed = false;
      for (std::size_t k = i + 1; k < log.size() && !committed; ++k) {
        if (log[k].code == sim::kCodePrepareCommit && log[k].status == 0) prepared = true;
        if (log[k].code == sim::kCodeCommitConfig && log[k].status == 0 && prepared) committed = true;
      }
      EXPECT_TRUE(committed) << "an accepted Fram write without prepare and commit";
    }
  }
}

// Each case in a fresh world, so that the test runner can run them side by
// side. The thread-sanitizer pass leaves the matrix out: its faults are
// about the module's state, not about threads, and under that tool the
// waits would take far longer.
class EveryFaultTest : public UpdateFaultTest, public ::testing::WithParamInterface<FaultCase> {};

// GCC defines __SANITIZE_THREAD__, while Clang reports the sanitizer through __has_feature.
bool UnderThreadSanitizer() {
#if defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

TEST_P(EveryFaultTest, EndsWhereTheNextRunCanFinish) {
  if (UnderThreadSanitizer()) GTEST_SKIP() << "the fault matrix stays out of the thread-sanitizer pass";
  // A clean run sets the baseline. Tearing the world down and clearing the recorders makes the
  // faulty run start from a fresh world.
  ASSERT_EQ(RunFullUpdate({}, Retry::kNone), 0) << ::testing::PrintToString(failures_);
  Baseline() = Now();
  loader_.reset();
  Shutdown();
  events_.clear();
  failures_.clear();
  notices_.clear();

  const FaultCase& c = GetParam();
  SCOPED_TRACE(c.name);
  events_.clear();
  failures_.clear();
  notices_.clear();
  queries_ = 0;
  const std::int32_t result = RunFullUpdate(c.inject, c.retry);
  sim::SimModule& module = Module();
  const sim::SimModuleState state = module.State();
  // Success must coincide with the module being back in its application with exactly the baseline
  // flash and committed memory.
  const bool identical = state == sim::SimModuleState::kApplication && Now().flash == Baseline().flash &&
                         Now().committed == Baseline().committed;
  EXPECT_EQ(result == 0, identical) << "result " << result;
  EXPECT_EQ(result == 0, c.success) << ::testing::PrintToString(failures_);
  // Exactly one completion event is expected, carrying the same result.
  EXPECT_EQ(Events("complete"), std::vector<std::string>{"complete " + std::to_string(result)});
  if (result != 0) {
    // Every failing case must define a notice. Without one, the check below would have nothing to
    // look for.
    ASSERT_NE(c.notice, nullptr);
    EXPECT_TRUE(FailureMentions(c.notice)) << ::testing::PrintToString(failures_);
  }
  if (c.retry != Retry::kNone) {
    EXPECT_GE(queries_, 1);
  }
  const sim::SimModuleState expected = c.end == End::kApplication  ? sim::SimModuleState::kApplication
                                       : c.end == End::kBootLoader ? sim::SimModuleState::kBootLoader
                                                                   : sim::SimModuleState::kAbsent;
  // After a power cut the module may still be absent when checked, so the test waits for it to
  // come back in the boot loader.
  if (c.end == End::kBootLoader && state == sim::SimModuleState::kAbsent) {
    EXPECT_TRUE(module.WaitForState(expected, test_tools::kExpectedWithinMs));  // a power cut restarts it there
  } else {
    EXPECT_EQ(state, expected);
  }
  // Firmware failures outside sector 8 must not have reached the configuration. Flash from 0x7000
  // to 0x10000 and the committed memory are compared with this run's pre-fault snapshot.
  if (c.end == End::kBootLoader && c.retry == Retry::kNone && c.name.find("sector 8") == std::string::npos) {
    // Sectors 7 and 8 and the Fram tables untouched.
    const EndState now = Now();
    EXPECT_TRUE(std::equal(now.flash.begin() + 0x7000, now.flash.begin() + 0x10000, before_.flash.begin() + 0x7000));
    EXPECT_TRUE(now.committed == before_.committed);
    const auto log = module.Log();
    EXPECT_EQ(Count(log, sim::kCodeWriteFlash), 0);
    EXPECT_EQ(Count(log, sim::kCodeWriteMemory), 0);
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const sim::SimRequestRecord& r) {
      return r.code == sim::kCodeEraseFlashSector && (r.argument == 7 || r.argument == 8);
    }));
  }
  CheckNeverSent(module.Log());

  // Recovery: clear faults, restore default boot behaviour, and power an absent module back on
  // before running the package again.
  if (c.follow_up && result != 0) {
    // Bring the module back, then run the same package again.
    module.ClearFaults();
    module.SetBootBehaviour({});
    if (module.State() == sim::SimModuleState::kAbsent) module.PowerCycle(0);
    ASSERT_TRUE(WaitFor([&] { return module.State() != sim::SimModuleState::kAbsent && module.WaitForPlugged(true, 0); },
                        test_tools::kExpectedWithinMs));
    // As the user would, pick the module from a list that discovery has
    // brought up to date.
    const std::uint64_t passes = manager_->PassCount() + 2;
    ASSERT_TRUE(WaitFor([&] { return manager_->PassCount() >= passes; }, test_tools::kExpectedWithinMs));
    // A module left in its boot loader is first recovered through the boot loader's USB entry.
    // Only then is the normal update run again.
    if (module.State() == sim::SimModuleState::kBootLoader) {
      const TDeviceID boot = OnUSB(TDeviceKind::kBootLoader, 0x503);
      ASSERT_TRUE(WaitFor([&] { return manager_->IsConnected(boot); }, test_tools::kExpectedWithinMs));
      TZVUFileLoader& recovery = MakeLoader(boot, {kWait, 50});
      ASSERT_EQ(recovery.RecoverFile(Write(FullPackage(), "again.zvu")), 0);
      ASSERT_EQ(recovery.GetResult(), 0) << ::testing::PrintToString(failures_);
    }
    ASSERT_TRUE(WaitFor([&] { return manager_->IsConnected(OnUSB(TDeviceKind::kPrimaryFuel, 0x502)); }, test_tools::kExpectedWithinMs));
    TZVUFileLoader& again = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502), {kWait, 50});
    // The repeat update must succeed and restore exactly the baseline flash and committed memory.
    ASSERT_EQ(again.LoadFile(Write(FullPackage(), "again.zvu")), 0);
    EXPECT_EQ(again.GetResult(), 0) << ::testing::PrintToString(failures_);
    EXPECT_EQ(module.State(), sim::SimModuleState::kApplication);
    EXPECT_TRUE(Now().flash == Baseline().flash);
    EXPECT_TRUE(Now().committed == Baseline().committed);
  }
}

// Test names keep only alphanumerics, so "erase of sector 12, no reply" becomes
// "eraseofsector12noreply". Case names must stay distinct after this stripping.
INSTANTIATE_TEST_SUITE_P(Matrix, EveryFaultTest, ::testing::ValuesIn(Cases(UpdateFaultTest::kWait)),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           std::string name;
                           for (char ch : param.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

TEST_F(UpdateFaultTest, KeepsThePartTimings) {
  // The first erase no earlier than 3500 ms after the boot loader is seen.
  StartPrimary();
  sim::SimModule& module = Module();
  module.ClearLog();
  // Default timings, not the short matrix wait, so the real delays are measured.
  TZVUFileLoader& loader = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502), update::TZVUTimings{});
  double found_at = 0;
  // The time the boot loader was found, compared below with the simulator's logged request time.
  loader.OnBootFound = [&found_at](TZVUFileLoader&) { found_at = platform::MonotonicMs(); };
  PackDescription d = FullPackage();
  // Without patches, the run goes straight to the firmware after the boot loader is found.
  d.patches.clear();
  ASSERT_EQ(loader.LoadFile(Write(d)), 0);
  EXPECT_EQ(loader.GetResult(), 0);
  const auto log = module.Log();
  const auto erase = std::find_if(log.begin(), log.end(),
                                  [](const sim::SimRequestRecord& r) { return r.code == sim::kCodeEraseFlashSector; });
  ASSERT_NE(erase, log.end());
  // The first erase must come at least 3500 ms after the boot loader was found.
  EXPECT_GE(erase->time_ms - found_at, 3500);
  loader_.reset();
  Shutdown();

  // A boot loader that never appears fails no earlier than 20000 ms after
  // the request.
  StartPrimary([](sim::SimModuleConfig& m) { m.boot.boot_loader_appears = false; });
  // A fresh world in which the boot loader never appears. The run must fail, and only after the
  // full wait.
  TZVUFileLoader& waiting = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502), update::TZVUTimings{});
  double requested_at = 0;
  waiting.OnRequestBoot = [&requested_at](TZVUFileLoader&) { requested_at = platform::MonotonicMs(); };
  ASSERT_EQ(waiting.LoadFile(Write(d)), 0);
  EXPECT_NE(waiting.GetResult(), 0);
  // The failure must come at least 20000 ms after the boot request.
  EXPECT_GE(platform::MonotonicMs() - requested_at, 20000);
}

}  // namespace
}  // namespace update_test
