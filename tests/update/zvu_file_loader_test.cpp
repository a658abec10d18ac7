#include "update/zvu_file_loader.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update_test_support.h"

namespace update_test {
namespace {

std::string Percent(const char* what, double value) {
  std::ostringstream text;
  text << what << " " << value;
  return text.str();
}

std::vector<std::string> EraseEvents() {
  std::vector<std::string> e{"erase 0"};
  for (int k = 1; k <= 14; ++k) e.push_back(Percent("erase", static_cast<double>(k) / 14 * 100));
  return e;
}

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
  while (i < log.size() && log[i].code != sim::kCodeRequestBootApplication) {
    EXPECT_FALSE(log[i].boot_loader);
    EXPECT_TRUE(log[i].code == sim::kCodeReadMemory || log[i].code == sim::kCodeReadFlash ||
                log[i].code == sim::kCodeReadChannelData || log[i].code == sim::kCodeReadHardwareInfo ||
                log[i].code == sim::kCodeReadFirmwareVersion || log[i].code == sim::kCodeReadErrorLog)
        << "request " << log[i].code << " before the boot request";
    ++i;
  }
  ASSERT_LT(i, log.size());
  EXPECT_EQ(Count(log, sim::kCodeRequestBootApplication), 1);
  EXPECT_EQ(Count(log, sim::kCodeRequestMainApplication), 1);
  ++i;
  std::vector<const sim::SimRequestRecord*> boot;
  for (; i < log.size() && log[i].code != sim::kCodeRequestMainApplication; ++i) {
    if (Changes(log[i].code)) boot.push_back(&log[i]);
  }
  ASSERT_GE(boot.size(), 14u + 1 + 3 + 1) << ::testing::PrintToString(events_) << ::testing::PrintToString(notices_) << ::testing::PrintToString(failures_);
  for (int s = 0; s < 14; ++s) {
    EXPECT_EQ(boot[s]->code, sim::kCodeEraseFlashSector);
    EXPECT_EQ(boot[s]->argument, 12 + s);
    EXPECT_TRUE(boot[s]->boot_loader);
  }
  EXPECT_EQ(boot[14]->code, sim::kCodeSetProgramID);
  EXPECT_EQ(boot[14]->argument, 0x42);
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(boot[15 + b]->code, sim::kCodeWriteFlashProgram);
    EXPECT_EQ(boot[15 + b]->address, 0x28000 + 4096 * b);
    EXPECT_EQ(boot[15 + b]->length, 4096);
  }
  EXPECT_EQ(boot[18]->code, sim::kCodeEraseFlashSector);
  EXPECT_EQ(boot[18]->argument, 8);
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
  const Bytes region(flash.begin() + 0x28000, flash.begin() + kRegionEnd);
  Bytes expected_region(0x54000, 0xFF);
  std::copy(package.image.begin(), package.image.end(), expected_region.begin());
  EXPECT_TRUE(region == expected_region);
  for (std::size_t a = 0; a < flash.size(); ++a) {
    if ((a >= 0x8000 && a < 0x10000) || (a >= 0x28000 && a < kRegionEnd)) continue;
    if (flash[a] != flash_before[a]) {
      ADD_FAILURE() << "flash byte " << a << " changed";
      break;
    }
  }
  const std::uint32_t vr = module.RecordAddress("VR");
  Bytes expected_vr = vr_record;
  expected_vr[8] = kTriggerEdge;
  EXPECT_EQ(module.ReadFlash(vr, 93), expected_vr);
  EXPECT_EQ(module.ReadFlash(module.RecordAddress("Device"), 24), device_record);

  const Bytes memory = module.ReadMemory(0, sim::kMemorySize);
  EXPECT_EQ(module.CommittedMemory(0, sim::kMemorySize), memory);
  Bytes expected_memory = memory_before;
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
  EXPECT_EQ(Events("erase"), EraseEvents());
  EXPECT_EQ(Events("write"), WriteEvents(10000));
  const auto config = Events("config");
  ASSERT_FALSE(config.empty());
  EXPECT_EQ(config.front(), "config 0");
  EXPECT_EQ(config.back(), "config 100");
}

}  // namespace
}  // namespace update_test
