/*
 * Drives the loader through complete update sequences against the simulated modules. A full update
 * of the primary is checked on several levels: the order and arguments of every request, the final
 * flash and memory contents, and the sequence of progress events. Further tests cover retries of
 * configuration writes, packages of other shapes, a secondary reached through its own USB entry
 * while its CAN entry is listed, recovery of a module stuck in its boot loader, and refusals that
 * must leave the module unchanged. The expected progress events are rebuilt here with the same
 * block and sector counts, so changes to block size or sector count must be mirrored.
 */
#include "update/zvu_file_loader.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim_scenario.h"
#include "update_test_support.h"
#include "tests/tools/test_wait.h"

namespace update_test {
namespace {

// Uses default stream formatting, with 6 significant digits, so that the strings match the
// recorded events. For example, 1/14*100 prints as "7.14286".
std::string Percent(const char* what, double value) {
  std::ostringstream text;
  text << what << " " << value;
  return text.str();
}

// One event per erased firmware sector: "erase 0" and then 14 steps. The last step is "erase 100".
std::vector<std::string> EraseEvents() {
  std::vector<std::string> e{"erase 0"};
  for (int k = 1; k <= 14; ++k) e.push_back(Percent("erase", static_cast<double>(k) / 14 * 100));
  return e;
}

// Progress after each 4096-byte block. With size 10000 the offsets are 4096, 8192 and 10000,
// giving "write 40.96", "write 81.92" and "write 100".
std::vector<std::string> WriteEvents(std::size_t size) {
  std::vector<std::string> e{"write 0"};
  for (std::size_t offset = 0; offset < size;) {
    offset += std::min<std::size_t>(4096, size - offset);
    e.push_back(Percent("write", static_cast<double>(offset) / static_cast<double>(size) * 100));
  }
  return e;
}

// The events without the configuration progress in between.
std::vector<std::string> Steps(const std::vector<std::string>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.rfind("config", 0) == 0 || e.rfind("erase", 0) == 0 || e.rfind("write", 0) == 0) {
      const std::string kind = e.substr(0, e.find(' '));
      if (!out.empty() && out.back() == kind) continue;
      out.push_back(kind);
    } else {
      out.push_back(e);
    }
  }
  return out;
}

using UpdateSequenceTest = UpdateBench;

TEST_F(UpdateSequenceTest, FullUpdateOfTheDefaultPrimary) {
  StartPrimary();
  sim::SimModule& module = Module();
  const Bytes flash_before = module.ReadFlash(0, sim::kFlashSize);
  const Bytes memory_before = module.ReadMemory(0, sim::kMemorySize);
  // Record addresses and contents are taken before the update, so later changes can be compared
  // against them.
  const std::uint32_t vr_before = module.RecordAddress("VR");
  const Bytes vr_record = module.ReadFlash(vr_before, 93);
  const Bytes device_record = module.ReadFlash(module.RecordAddress("Device"), 24);
  const std::uint32_t tps = module.RecordAddress("TPS");
  const std::uint32_t rev = module.RecordAddress("Rev Limit");
  module.ClearLog();

  TZVUFileLoader& loader = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502));
  const PackDescription package = FullPackage();
  ASSERT_EQ(loader.LoadFile(Write(package)), 0);
  EXPECT_EQ(loader.GetResult(), 0) << ::testing::PrintToString(failures_);
  EXPECT_TRUE(loader.ImageWritten());
  EXPECT_FALSE(loader.InBootLoader());
  EXPECT_TRUE(failures_.empty()) << ::testing::PrintToString(failures_);
  EXPECT_EQ(loader.GetSectionCount(), 3);

  // The module's log, in order.
  const auto log = module.Log();
  std::size_t i = 0;
  // Before the boot request, every request goes to the application and none of them changes the
  // module.
  while (i < log.size() && log[i].code != sim::kCodeRequestBootApplication) {
    EXPECT_FALSE(log[i].boot_loader);
    EXPECT_FALSE(Changes(log[i].code)) << "request " << log[i].code << " before the boot request";
    ++i;
  }
  ASSERT_LT(i, log.size());
  EXPECT_EQ(Count(log, sim::kCodeRequestBootApplication), 1);
  EXPECT_EQ(Count(log, sim::kCodeRequestMainApplication), 1);
  ++i;
  std::vector<const sim::SimRequestRecord*> boot;
  // The changing requests sent while the module is in its boot loader, between the boot and main
  // requests.
  for (; i < log.size() && log[i].code != sim::kCodeRequestMainApplication; ++i) {
    if (Changes(log[i].code)) boot.push_back(&log[i]);
  }
  // The minimum is fourteen sector erases, plus the program id, plus three program blocks, plus
  // the sector 8 erase, which makes 19.
  ASSERT_GE(boot.size(), 14u + 1 + 3 + 1) << ::testing::PrintToString(events_) << ::testing::PrintToString(notices_) << ::testing::PrintToString(failures_);
  for (int s = 0; s < 14; ++s) {
    EXPECT_EQ(boot[s]->code, sim::kCodeEraseFlashSector);
    // Firmware sectors are erased in ascending order, from 12 to 25.
    EXPECT_EQ(boot[s]->argument, 12 + s);
    EXPECT_TRUE(boot[s]->boot_loader);
  }
  EXPECT_EQ(boot[14]->code, sim::kCodeSetProgramID);
  EXPECT_EQ(boot[14]->argument, 0x42);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(boot[15 + b]->code, sim::kCodeWriteFlashProgram);
    // Three full 4096-byte blocks from 0x28000, matching the 10000-byte image rounded up to whole
    // blocks.
    EXPECT_EQ(boot[15 + b]->address, 0x28000 + 4096 * b);
    EXPECT_EQ(boot[15 + b]->length, 4096);
  }
  EXPECT_EQ(boot[18]->code, sim::kCodeEraseFlashSector);
  EXPECT_EQ(boot[18]->argument, 8);
  // Everything after the sector 8 erase is a flash write inside 0x8000 to 0x10000, sent to the
  // boot loader.
  for (std::size_t k = 19; k < boot.size(); ++k) {
    EXPECT_EQ(boot[k]->code, sim::kCodeWriteFlash);
    EXPECT_TRUE(boot[k]->boot_loader);
    EXPECT_GE(boot[k]->address, 0x8000);
    EXPECT_LT(boot[k]->address, 0x10000);
  }
  EXPECT_GT(boot.size(), 19u);
  // After the main request: each Fram write followed by prepare and commit.
  std::vector<std::uint16_t> after;
  for (++i; i < log.size(); ++i) {
    EXPECT_FALSE(log[i].boot_loader);
    if (Changes(log[i].code)) after.push_back(log[i].code);
  }
  std::vector<std::uint16_t> fram;
  // Runs of Fram writes collapse to one entry. The expected shape is two rounds, each a write
  // followed by a prepare and a commit.
  for (std::size_t k = 0; k < after.size(); ++k) {
    if (after[k] == sim::kCodeWriteMemory && (fram.empty() || fram.back() != sim::kCodeWriteMemory)) {
      fram.push_back(sim::kCodeWriteMemory);
    } else if (after[k] != sim::kCodeWriteMemory) {
      fram.push_back(after[k]);
    }
  }
  EXPECT_EQ(fram, (std::vector<std::uint16_t>{sim::kCodeWriteMemory, sim::kCodePrepareCommit, sim::kCodeCommitConfig,
                                             sim::kCodeWriteMemory, sim::kCodePrepareCommit,
                                             sim::kCodeCommitConfig}));

  // Afterwards.
  EXPECT_EQ(module.State(), sim::SimModuleState::kApplication);
  EXPECT_FALSE(module.FirmwareIncomplete());
  const Bytes flash = module.ReadFlash(0, sim::kFlashSize);
  // The image is followed by 0xFF up to the end of the 0x54000-byte firmware region.
  const Bytes region(flash.begin() + 0x28000, flash.begin() + kRegionEnd);
  Bytes expected_region(0x54000, 0xFF);
  std::copy(package.image.begin(), package.image.end(), expected_region.begin());
  EXPECT_TRUE(region == expected_region);
  // Outside sector 8's range and the firmware region, no flash byte may change.
  for (std::size_t a = 0; a < flash.size(); ++a) {
    if ((a >= 0x8000 && a < 0x10000) || (a >= 0x28000 && a < kRegionEnd)) continue;
    if (flash[a] != flash_before[a]) {
      ADD_FAILURE() << "flash byte " << a << " changed";
      break;
    }
  }
  const std::uint32_t vr = module.RecordAddress("VR");
  Bytes expected_vr = vr_record;
  // Of the VR record, only byte 8 changes, to kTriggerEdge.
  expected_vr[8] = kTriggerEdge;
  EXPECT_EQ(module.ReadFlash(vr, 93), expected_vr);
  EXPECT_EQ(module.ReadFlash(module.RecordAddress("Device"), 24), device_record);

  const Bytes memory = module.ReadMemory(0, sim::kMemorySize);
  // The working memory must equal the committed copy, so nothing was left uncommitted.
  EXPECT_EQ(module.CommittedMemory(0, sim::kMemorySize), memory);
  Bytes expected_memory = memory_before;
  // The sample rate goes into the TPS record at offsets 6 and 7. The rev limit is stored low byte
  // first at offset 4.
  expected_memory[tps + 6] = kSampleRate & 0xFF;
  expected_memory[tps + 7] = 0;
  const std::int32_t rpm_offset = 4;  // the rev limit's first field
  expected_memory[rev + rpm_offset] = kRevLimit & 0xFF;
  expected_memory[rev + rpm_offset + 1] = kRevLimit >> 8;
  for (std::size_t a = 0; a < memory.size(); ++a) {
    if (memory[a] != expected_memory[a]) {
      ADD_FAILURE() << "memory byte " << a << " is " << int(memory[a]) << ", expected " << int(expected_memory[a]);
      break;
    }
  }

  // The events, in the sequence's order, with its progress values.
  EXPECT_EQ(Steps(events_), (std::vector<std::string>{"section 1", "section 2", "section 3", "request boot",
                                                       "boot found", "erase", "write", "config", "request main",
                                                       "main found", "config", "complete 0"}));
  // The image is 10000 bytes long, which gives three write steps.
  EXPECT_EQ(Events("erase"), EraseEvents());
  EXPECT_EQ(Events("write"), WriteEvents(10000));
  const auto config = Events("config");
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(config.front(), "config 0");
  EXPECT_EQ(config.back(), "config 100");
}

// Two faults on the configuration writes, each retried once the module is
// back: the whole sequence with discovery, the simulator's threads and the
// link threads (this test also runs under the thread sanitizer).
TEST_F(UpdateSequenceTest, ConfigurationWritesAreRetriedWhenTheModuleIsBack) {
  // The sector 8 erase (skip 14) is unplugged once, and one commit gets no reply. Both must be
  // retried without user help.
  StartPrimary();
  sim::SimModule& module = Module();
  sim::SimFault unplug = sim::SimFault::Make(sim::SimFaultKind::kUnplug, sim::kCodeEraseFlashSector);
  unplug.skip = 14;  // sector 8
  unplug.delay_ms = 300;
  module.AddFault(unplug);
  module.AddFault(sim::SimFault::Make(sim::SimFaultKind::kNoReply, sim::kCodeCommitConfig));
  module.ClearLog();
  TZVUFileLoader& loader = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502));
  ASSERT_EQ(loader.LoadFile(Write(FullPackage())), 0);
  EXPECT_EQ(loader.GetResult(), 0) << ::testing::PrintToString(failures_);
  const auto log = module.Log();
  // Sector 8 is erased twice: once for the unplugged attempt and once for the retry.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const sim::SimRequestRecord& r) {
                            return r.code == sim::kCodeEraseFlashSector && r.argument == 8;
                          }),
            2);
  // The retries must not add a second main request.
  EXPECT_EQ(Count(log, sim::kCodeRequestMainApplication), 1);
  EXPECT_EQ(module.State(), sim::SimModuleState::kApplication);
  const std::uint32_t tps = module.RecordAddress("TPS");
  // The sample rate reached committed memory despite the lost commit reply.
  EXPECT_EQ(module.CommittedMemory(tps + 6, 1)[0], kSampleRate);
}

// ------------------------------------------------------------ shapes

struct ShapeCase {
  const char* name;
  std::function<void(PackDescription&)> shape;
  // Passed to SetMinimumVersion.
  std::uint32_t minimum = 0;
  // Expected count of both boot requests and main requests.
  int boot_requests = 0;
  bool firmware = false;  // the firmware region erased and programmed
  bool flash_tables = false;
  bool fram = false;
  bool invalid_version = false;
  const char* refused = nullptr;  // a failure notice: what was not written
};

PackDescription WithoutImage() {
  PackDescription d = FullPackage();
  d.image.clear();
  return d;
}

TEST_F(UpdateSequenceTest, PackagesOfOtherShapes) {
  // Fields follow ShapeCase order: name, shape, minimum, boot_requests, firmware, flash_tables,
  // fram, invalid_version, refused. A minimum above the image's version skips only the image and
  // still writes the patches. The format 1 package is refused with the version shown as 0x0.
  const std::vector<ShapeCase> cases = {
      {"Fram patches only", [](PackDescription& d) { d.image.clear(), d.patches.erase(d.patches.begin()); }, 0, 0,
       false, false, true},
      {"flash patches without an image", [](PackDescription& d) { d.image.clear(), d.patches.pop_back(); }, 0, 1,
       false, true, false},
      {"an image only", [](PackDescription& d) { d.patches.clear(); }, 0, 1, true, false, false},
      {"an image below the minimum", [](PackDescription&) {}, 0x10804, 1, false, true, true, true, "0x10803"},
      {"an image at the minimum", [](PackDescription&) {}, 0x10803, 1, true, true, true},
      {"format 1 with a minimum",
       [](PackDescription& d) { d.format = 1, d.patches.clear(), d.seed1 = d.seed2 = 0; }, 0x10803, 0, false, false,
       false, true, "0x0"},
      {"an image the package filter refuses",
       [](PackDescription& d) { d.patches.clear(), d.filter.serials = {"NOT-THIS-ONE"}; }, 0, 0, false, false, false,
       false, "Firmware image not intended for this device - not written"},
      {"patches that all fail their filters",
       [](PackDescription& d) {
         d.image.clear();
         for (auto& p : d.patches) p.filter.serials = {"NOT-THIS-ONE"};
       },
       0, 0, false, false, false},
  };
  // Every case gets a fresh world. Refusals still end with result 0 and a failure notice.
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    notices_.clear();
    failures_.clear();
    StartPrimary();
    sim::SimModule& module = Module();
    module.ClearLog();
    PackDescription d = FullPackage();
    c.shape(d);
    TZVUFileLoader& loader = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502));
    loader.SetMinimumVersion(c.minimum);
    ASSERT_EQ(loader.LoadFile(Write(d)), 0);
    const auto log = module.Log();
    EXPECT_EQ(loader.GetResult(), 0) << ::testing::PrintToString(failures_);
    EXPECT_EQ(Events("complete"), std::vector<std::string>{"complete 0"});
    EXPECT_EQ(Count(log, sim::kCodeRequestBootApplication), c.boot_requests);
    // Each boot request is paired with exactly one main request.
    EXPECT_EQ(Count(log, sim::kCodeRequestMainApplication), c.boot_requests);
    EXPECT_EQ(Count(log, sim::kCodeWriteFlashProgram) > 0, c.firmware);
    EXPECT_EQ(loader.ImageWritten(), c.firmware);
    EXPECT_EQ(Count(log, sim::kCodeWriteFlash) > 0, c.flash_tables);
    EXPECT_EQ(Count(log, sim::kCodeCommitConfig) > 0, c.fram);
    EXPECT_EQ(Events("invalid version").size(), c.invalid_version ? 1u : 0u);
    if (c.refused != nullptr) {
      EXPECT_TRUE(FailureMentions(c.refused)) << ::testing::PrintToString(failures_);
    } else {
      EXPECT_TRUE(failures_.empty()) << ::testing::PrintToString(failures_);
    }
    EXPECT_EQ(module.State(), sim::SimModuleState::kApplication);
    loader_.reset();
    Shutdown();
  }
}

// ----------------------------------------------- a secondary on two links

class SecondaryUpdateTest : public UpdateBench {
 protected:
  // Makes the bench's defaults refer to the secondary module.
  TDeviceKind Kind() const override { return TDeviceKind::kSecondaryFuel; }
  std::int32_t Product() const override { return 0x504; }
};

TEST_F(SecondaryUpdateTest, IsUpdatedThroughItsUSBEntryAndWaitsForIt) {
  sim::SimModuleConfig primary;
  primary.name = "primary";
  sim::SimModuleConfig secondary;
  secondary.name = "secondary";
  secondary.product_id = 0x504;
  // The application comes back a while after the boot loader has gone:
  // meanwhile the CAN entry may still be listed.
  secondary.boot.main_appear_delay_ms = 600;
  // A CAN bus with the primary as gateway puts a second, CAN entry for the secondary in the link
  // list.
  Start({primary, secondary}, [](sim::SimWorld& world) {
    sim::SimCANNodeConfig node;
    node.name = "secondary";
    node.module_class = sim::kCANClassSecondary;
    node.address = 2;
    node.module = "secondary";
    sim::SimCANBusConfig bus;
    bus.gateways = {"primary"};
    bus.nodes = {node};
    world.AddCANBus(bus);
  });
  const TDeviceID usb = OnUSB(TDeviceKind::kSecondaryFuel, 0x504);
  // The test waits until both the USB entry and the CAN entry are listed. The list's mutex is held
  // while iterating over it.
  ASSERT_TRUE(WaitFor(
      [&] {
        if (!manager_->IsConnected(usb)) return false;
        device::TDeviceIDList& list = manager_->LinkIDs();
        platform::RecursiveLock lock(list.Mutex());
        for (std::int32_t i = 0; i < list.Count(); ++i) {
          if (list.Get(i)->Kind() == TDeviceKind::kSecondaryFuel &&
              list.Get(i)->Interface() == TDeviceInterface::kCAN) {
            return true;
          }
        }
        return false;
      },
      10000));
  sim::SimModule& module = Module("secondary");
  module.ClearLog();
  Module("primary").ClearLog();
  // Commit counts are taken relative to this point, so that commits made earlier are not counted.
  const int commits = module.CommitCount();

  TZVUFileLoader& loader = MakeLoader(usb);
  ASSERT_EQ(loader.LoadFile(Write(FullPackage())), 0);
  EXPECT_EQ(loader.GetResult(), 0) << ::testing::PrintToString(failures_);
  EXPECT_TRUE(loader.ImageWritten());
  // No notice may report a failure or an unwritten part.
  EXPECT_TRUE(notices_.end() == std::find_if(notices_.begin(), notices_.end(), [](const std::string& n) {
                return n.find("failed") != std::string::npos || n.find("not written") != std::string::npos;
              })) << ::testing::PrintToString(notices_);
  const auto log = module.Log();
  // Every commit the module took came through its own USB link.
  EXPECT_EQ(Count(log, sim::kCodeCommitConfig), module.CommitCount() - commits);
  // Two commits, one for each Fram round.
  EXPECT_EQ(module.CommitCount() - commits, 2);
  EXPECT_EQ(Count(log, sim::kCodeRequestBootApplication), 1);
  // Nothing went through the primary, so the update did not use the CAN gateway.
  EXPECT_EQ(Count(Module("primary").Log(), sim::kCodeRequestBootApplication), 0);
  EXPECT_EQ(Module("primary").CommitCount(), 0);
}

// ----------------------------------------------------------- recovery

TEST_F(UpdateSequenceTest, RecoveryProgramsAModuleStuckInItsBootLoader) {
  // The scenario for trying recovery in the program.
  Start(sim::SimScenario::FromFile(MERROW_SOURCE_DIR "/sim/scenarios/boot-loader.json").modules);
  sim::SimModule& module = Module();
  // The scenario starts with the firmware marked incomplete and the whole region erased to 0xFF.
  EXPECT_TRUE(module.FirmwareIncomplete());
  EXPECT_TRUE(module.ReadFlash(0x28000, 0x54000) == Bytes(0x54000, 0xFF));
  const TDeviceID boot = OnUSB(TDeviceKind::kBootLoader, 0x503);
  ASSERT_TRUE(WaitFor([&] { return manager_->IsConnected(boot); }, test_tools::kExpectedWithinMs));

  // A package without an image sends nothing.
  module.ClearLog();
  // Recovery with a package that has no image must fail without sending any changing request.
  TZVUFileLoader& empty = MakeLoader(boot);
  ASSERT_EQ(empty.RecoverFile(Write(WithoutImage(), "empty.zvu")), 0);
  EXPECT_NE(empty.GetResult(), 0);
  EXPECT_FALSE(failures_.empty());
  const std::vector<sim::SimRequestRecord> sent = module.Log();
  EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [](const sim::SimRequestRecord& r) { return Changes(r.code); }));

  module.ClearLog();
  events_.clear();
  TZVUFileLoader& loader = MakeLoader(boot);
  const PackDescription package = FullPackage();
  ASSERT_EQ(loader.RecoverFile(Write(package)), 0);
  EXPECT_EQ(loader.GetResult(), 0) << ::testing::PrintToString(failures_);
  EXPECT_TRUE(loader.ImageWritten());
  EXPECT_FALSE(loader.InBootLoader());
  EXPECT_EQ(module.State(), sim::SimModuleState::kApplication);
  const auto log = module.Log();
  EXPECT_EQ(Count(log, sim::kCodeRequestBootApplication), 0);
  EXPECT_EQ(Count(log, sim::kCodeRequestMainApplication), 1);
  // Recovery erases only the fourteen firmware sectors. It applies no patch and reads nothing
  // before the main request.
  EXPECT_EQ(Count(log, sim::kCodeEraseFlashSector), 14);
  EXPECT_EQ(Count(log, sim::kCodeWriteFlash), 0);  // no patch applied
  for (const auto& r : log) {
    if (r.code == sim::kCodeRequestMainApplication) break;
    EXPECT_NE(r.code, sim::kCodeReadMemory);
    EXPECT_NE(r.code, sim::kCodeReadFlash);
  }
  Bytes expected(0x54000, 0xFF);
  std::copy(package.image.begin(), package.image.end(), expected.begin());
  EXPECT_TRUE(module.ReadFlash(0x28000, 0x54000) == expected);
  EXPECT_EQ(Steps(events_), (std::vector<std::string>{"erase", "write", "request main", "main found", "complete 0"}));
  // The application's USB entry is listed again once recovery ends.
  EXPECT_TRUE(manager_->IsConnected(OnUSB(TDeviceKind::kPrimaryFuel, 0x502)));
}

// ----------------------------------------------------------- refusals

TEST_F(UpdateSequenceTest, AModuleAlreadyInItsBootLoaderStopsTheRun) {
  sim::SimModuleConfig primary;
  primary.name = "primary";
  sim::SimModuleConfig stuck;
  stuck.name = "stuck";
  stuck.product_id = 0x505;
  // A second module waiting in its boot loader must stop any normal update.
  stuck.start_in_boot_loader = true;
  Start({primary, stuck});
  ASSERT_TRUE(WaitFor(
      [this] {
        return manager_->IsConnected(OnUSB(TDeviceKind::kPrimaryFuel, 0x502)) &&
               manager_->IsConnected(OnUSB(TDeviceKind::kBootLoader, 0x503));
      },
      10000));
  Module().ClearLog();
  Module("stuck").ClearLog();
  TZVUFileLoader& loader = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502));
  ASSERT_EQ(loader.LoadFile(Write(FullPackage())), 0);
  EXPECT_NE(loader.GetResult(), 0);
  // The failure must point the user at recovering the stuck module first.
  EXPECT_TRUE(FailureMentions("recover that device first")) << ::testing::PrintToString(failures_);
  for (const char* name : {"primary", "stuck"}) {
    const auto log = Module(name).Log();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const sim::SimRequestRecord& r) { return Changes(r.code); }))
        << name;
  }
  EXPECT_EQ(Module().State(), sim::SimModuleState::kApplication);
  EXPECT_EQ(Events("complete"), std::vector<std::string>{"complete " + std::to_string(loader.GetResult())});
}

TEST_F(UpdateSequenceTest, AFailingPatchStopsTheRunBeforeTheModuleIsChanged) {
  StartPrimary();
  Module().ClearLog();
  PackDescription d = FullPackage();
  // A record with an action the loader does not know. Applying the patches fails before any
  // request is sent.
  d.patches.push_back(PackPatch{"Unknown action", {}, {PackRecord{4, 10, 1, 1, 1}}});
  d.patches.push_back(PackPatch{"After it", {}, {SetField(10, "Sample Rate", 0x33)}});
  TZVUFileLoader& loader = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502));
  ASSERT_EQ(loader.LoadFile(Write(d)), 0);
  EXPECT_NE(loader.GetResult(), 0);
  EXPECT_TRUE(FailureMentions("Unknown action")) << ::testing::PrintToString(failures_);
  // That is the full package's 3 sections plus the 2 added patches.
  EXPECT_EQ(loader.GetSectionsDone(), 5);  // every patch was still applied in memory
  const auto log = Module().Log();
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const sim::SimRequestRecord& r) { return Changes(r.code); }));
  EXPECT_EQ(Module().State(), sim::SimModuleState::kApplication);
}

TEST_F(UpdateSequenceTest, TheImageMustFitTheFirmwareRegion) {
  StartPrimary();
  PackDescription d = FullPackage();
  d.patches.clear();
  // An image of exactly 0x54000 bytes fills the region and is accepted.
  d.image = TestImage(0x54000);
  TZVUFileLoader& loader = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502));
  ASSERT_EQ(loader.LoadFile(Write(d)), 0);
  EXPECT_EQ(loader.GetResult(), 0) << ::testing::PrintToString(failures_);
  EXPECT_TRUE(Module().ReadFlash(0x28000, 0x54000) == d.image);

  // One byte more: the reader refuses the file, and a package filled in
  // another way is refused before any request.
  d.image.push_back(0);
  d.format = 1;
  // One byte over the region size makes Pack refuse to build the package.
  EXPECT_THROW(update::pack::Pack(d), update::pack::PackError);
  Bytes file = update::pack::Pack(FullPackage());
  Module().ClearLog();
  TZVUFileLoader& big = MakeLoader(OnUSB(TDeviceKind::kPrimaryFuel, 0x502));
  ASSERT_EQ(big.LoadFile(Write(FullPackage(), "ok.zvu")), 0);
  // The image size is raised after loading, so ProgramFirmware's own size check must fail before
  // any request is sent.
  big.Package().SetImageSize(0x54001);
  Module().ClearLog();
  EXPECT_EQ(big.ProgramFirmware(), -1);
  EXPECT_TRUE(Module().Log().empty());
}

}  // namespace
}  // namespace update_test
