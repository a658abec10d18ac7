/*
 * Checks how TKorMapTransfer turns header records into a device map's headers, axes and tables,
 * reading memory through an overridden ReadBlock over an in-memory image. Each test builds a
 * TKorMap and wraps it in MemoryTransfer, which points the transfer at the primary map and sets
 * six gears before any parse. The tests then check the map's counts, links and values. Other tests
 * cover the static position-mode bit mask, the failing defaults of the base operations, and how
 * progress reports reach a manager's handlers once the manager forwards the transfer to it.
 */
#include "map/map_transfer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "map/map.h"
#include "map/map_manager.h"

namespace {

using map::TKorHeaderRecord;
using map::TKorMap;
using map::TKorMapTransfer;

// A transfer over a block of memory, as a module's memory looks to the
// block reader.
class MemoryTransfer : public TKorMapTransfer {
 public:
  // fromModule sets zeroAxisTail_, which decides whether the bytes after an axis's values are
  // zeroed (module read) or kept as they lie in memory (file read), as the first two tests show.
  MemoryTransfer(TKorMap& m, std::vector<std::uint8_t> memory, bool fromModule)
      : TKorMapTransfer(m), memory_(std::move(memory)) {
    deviceMap_ = m.GetPrimaryMap();
    deviceMap_->LayoutBlock.SetNumGears(6);
    zeroAxisTail_ = fromModule;
  }
  int ReadBlock(std::uint32_t address, std::uint8_t* buffer, std::int32_t count) override {
    ++reads;
    // A read must fit wholly inside memory. Comparing count with size minus address avoids
    // overflowing address plus count, and a negative count becomes a huge size_t and fails. For
    // example, 3 bytes at 0x3FE reach 0x401, past the 0x400 end, so the read returns -1. Failed
    // reads are counted too.
    if (address > memory_.size() || static_cast<std::size_t>(count) > memory_.size() - address) return -1;
    std::copy_n(memory_.begin() + address, count, buffer);
    return 0;
  }
  int reads = 0;

 private:
  std::vector<std::uint8_t> memory_;
};

TKorHeaderRecord Record(std::uint8_t position, std::uint32_t x, std::uint32_t y, std::uint32_t table) {
  TKorHeaderRecord r;
  r.SetPositionByte(static_cast<std::uint8_t>(0xC0 | position));
  r.SetTypeLetter(map::kTableFuel);
  // Gear mask 3 sets bits 0 and 1, which the first test sees as GetGearFlag(1) == 1.
  r.SetGearMask(3);
  r.SetTableCode(208);
  r.SetXAxisAddress(x);
  r.SetYAxisAddress(y);
  r.SetTableAddress(table);
  return r;
}

// Memory: an RPM axis of 2 values at 0x100 followed by stray bytes, a TPS
// axis of 3 values at 0x200, a 6-cell fuel table at 0x300.
std::vector<std::uint8_t> ModuleMemory() {
  std::vector<std::uint8_t> memory(0x400, 0xAB);
  // Each axis starts with its value count, and its values are 16-bit little-endian from byte 4 on.
  // The RPM axis therefore holds 1000 and 2000 in 8 bytes, with 0xAB after it. The TPS axis holds
  // 0, 500 and 1000.
  const std::uint8_t rpm[] = {2, 28, 0, 0, 0xE8, 0x03, 0xD0, 0x07};
  const std::uint8_t tps[] = {3, 197, 0, 0, 0, 0, 0xF4, 0x01, 0xE8, 0x03};
  std::copy(std::begin(rpm), std::end(rpm), memory.begin() + 0x100);
  std::copy(std::begin(tps), std::end(tps), memory.begin() + 0x200);
  // The 6 cells match 3 TPS values times 2 RPM values.
  for (int i = 0; i < 6; ++i) memory[0x300 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(100 + i);
  return memory;
}

TEST(MapTransferTest, HeadersShareWhatTheyNameWithinAPosition) {
  TKorMap m;
  MemoryTransfer transfer(m, ModuleMemory(), false);
  // Bit 31 of the words is not part of the address.
  ASSERT_EQ(transfer.ParseHeader(0x10, Record(1, 0x80000200u, 0x80000100u, 0x80000300u)), 0);
  // Once bit 31 is dropped, this has the first header's position and addresses, so it reuses that
  // header's axes and table without reading them.
  ASSERT_EQ(transfer.ParseHeader(0x20, Record(1, 0x200, 0x100, 0x300)), 0);
  ASSERT_EQ(transfer.ParseHeader(0x30, Record(2, 0x200, 0x100, 0x300)), 0);
  const map::TKorDeviceMap& dm = *m.GetPrimaryMap();
  ASSERT_EQ(dm.Headers.Count(), 3);
  EXPECT_EQ(dm.Axes.Count(), 4);  // one pair per position
  // Position 1 takes three reads (X axis, Y axis, table), position 2 three more, and the second
  // header none.
  EXPECT_EQ(transfer.reads, 6);
  const map::TKorHeader* a = dm.Headers.Get(0);
  const map::TKorHeader* b = dm.Headers.Get(1);
  const map::TKorHeader* c = dm.Headers.Get(2);
  EXPECT_EQ(a->XAxis, b->XAxis);
  EXPECT_EQ(a->Table, b->Table);
  EXPECT_NE(a->XAxis, c->XAxis);
  EXPECT_NE(a->Table, c->Table);
  EXPECT_EQ(a->Address, 0x10u);
  EXPECT_EQ(c->Position, 2u);
  EXPECT_EQ(a->XAxis->Address, 0x200u);
  EXPECT_EQ(a->XAxis->GetValue(2), 100.0);
  EXPECT_EQ(a->Table->GetValue(2, 1), 5.0);
  EXPECT_EQ(a->Table->GetGearFlag(1), 1);
  EXPECT_EQ(a->Table->GetLayoutBlock(), &dm.LayoutBlock);
  EXPECT_EQ(dm.Positions.Count(), 2);
  // Read from a map file, the stray bytes behind an axis's values are kept.
  EXPECT_EQ(a->YAxis->GetBlock().Bytes[8], 0xAB);
}

TEST(MapTransferTest, AxisFromAModuleKeepsOnlyItsValues) {
  TKorMap m;
  MemoryTransfer transfer(m, ModuleMemory(), true);
  // fromModule is true here, so the RPM block's bytes after its 8 used ones are zeroed rather than
  // left as 0xAB.
  transfer.ParseHeader(0, Record(1, 0x200, 0x100, 0x300));
  const map::TKorAxis* rpm = m.GetPrimaryMap()->Headers.Get(0)->YAxis;
  ASSERT_NE(rpm, nullptr);
  const auto& bytes = rpm->GetBlock().Bytes;
  EXPECT_EQ(bytes[7], 0x07);
  EXPECT_TRUE(std::all_of(bytes.begin() + 8, bytes.end(), [](std::uint8_t v) { return v == 0; }));
}

TEST(MapTransferTest, FailedReadsLeaveTheHeaderWithoutTheLink) {
  TKorMap m;
  std::vector<std::uint8_t> memory = ModuleMemory();
  // A count of 97 makes the RPM axis read fail, while the TPS axis still loads.
  memory[0x100] = 97;  // more values than an axis holds
  MemoryTransfer transfer(m, memory, true);
  // ParseHeader still returns 0; a failed read only leaves that link null.
  ASSERT_EQ(transfer.ParseHeader(0, Record(1, 0x200, 0x100, 0x3FE)), 0);
  const map::TKorHeader* h = m.GetPrimaryMap()->Headers.Get(0);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h->XAxis, nullptr);
  EXPECT_EQ(h->YAxis, nullptr);
  // With no Y axis the table is one row of 3 cells; at 0x3FE they run past the end.
  EXPECT_EQ(h->Table, nullptr);
  EXPECT_EQ(m.GetPrimaryMap()->Axes.Count(), 1);
  EXPECT_EQ(m.GetPrimaryMap()->GetTableCount(), 0);
}

TEST(MapTransferTest, PositionModesInTheMask) {
  map::TKorPositionModeMask mask = 0;
  // Each position owns bit N of a 64-bit mask, set for advanced and clear for basic. Position 64
  // lies outside the mask, so setting it changes nothing and reading it gives none.
  TKorMapTransfer::SetPositionMode(mask, 1, map::kPositionModeAdvanced);
  TKorMapTransfer::SetPositionMode(mask, 40, map::kPositionModeAdvanced);
  TKorMapTransfer::SetPositionMode(mask, 64, map::kPositionModeAdvanced);
  EXPECT_EQ(mask, (1ull << 1) | (1ull << 40));
  EXPECT_EQ(TKorMapTransfer::GetPositionMode(mask, 40), map::kPositionModeAdvanced);
  EXPECT_EQ(TKorMapTransfer::GetPositionMode(mask, 2), map::kPositionModeBasic);
  EXPECT_EQ(TKorMapTransfer::GetPositionMode(mask, 64), map::kPositionModeNone);
  TKorMapTransfer::SetPositionMode(mask, 40, map::kPositionModeBasic);
  EXPECT_EQ(mask, 1ull << 1);
}

TEST(MapTransferTest, OperationsNotOverriddenFail) {
  TKorMap m;
  TKorMapTransfer base(m);
  std::uint8_t byte = 0;
  // With no memory or file behind it, each base operation returns -1.
  EXPECT_EQ(base.ReadBlock(0, &byte, 1), -1);
  EXPECT_EQ(base.LoadFromFile("x"), -1);
  EXPECT_EQ(base.SaveToFile("x"), -1);
  EXPECT_EQ(base.ReceiveNetworkMap(nullptr, nullptr), -1);
}

// A transfer that reports one item of each kind, through handlers the
// manager hands it.
class ReportingTransfer : public TKorMapTransfer {
 public:
  using TKorMapTransfer::TKorMapTransfer;
  // Distinct arguments let each handler's recorded call be matched exactly.
  void Report() {
    ReportRead(1, 3, 10, 4);
    ReportWrite(2, 3, 7, 5);
  }
};

// Exposes the protected Forward so the test can link a transfer to this manager.
class ProbeManager : public map::TKorMapManager {
 public:
  using map::TKorMapManager::Forward;
};

TEST(MapTransferTest, ManagerHandlersReceiveTheTransfersReports) {
  TKorMap m;
  ReportingTransfer transfer(m);
  ProbeManager manager;
  // Handlers assigned after forwarding still receive the later reports, so they are looked up when
  // a report is made.
  manager.Forward(transfer);
  transfer.Report();  // no handler assigned: nothing is called
  std::vector<std::vector<int>> reads;
  std::vector<std::vector<int>> writes;
  manager.OnReadProgress = [&](int a, int b, int c, int d) { reads.push_back({a, b, c, d}); };
  manager.OnWriteProgress = [&](int a, int b, int c, int d) { writes.push_back({a, b, c, d}); };
  transfer.Report();
  EXPECT_EQ(reads, (std::vector<std::vector<int>>{{1, 3, 10, 4}}));
  EXPECT_EQ(writes, (std::vector<std::vector<int>>{{2, 3, 7, 5}}));
}

}  // namespace
