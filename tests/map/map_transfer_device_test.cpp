#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "map/map.h"
#include "map/map_manager.h"
#include "map/map_transfer_device.h"
#include "map/network.h"
#include "platform/notifier.h"
#include "tests/map/map_fixture.h"
#include "tests/map/network_fixture.h"

namespace {

using map::TKorDeviceMap;
using map::TKorMap;
using map::TKorMapManager;
using map_test::AddAxis;
using map_test::AddHeader;
using map_test::AddTable;
using network_test::CanRxRecord;
using network_test::ReadRecord;
using network_test::WriteRecord;

constexpr std::uint8_t kFuel = 64;

// One request of a module's log that matters to a map write: a memory
// write (its chunk's address) or the opening or closing of the map write.
struct Step {
  std::string what;
  std::int64_t address = -1;
  bool operator==(const Step&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Step& s) { return out << s.what << "@" << std::hex << s.address; }

// The USB module's map-write steps; the chunks of one write (each but the
// last of 256 bytes) are one step.
std::vector<Step> UsbSteps(const sim::SimModule& module) {
  std::vector<Step> steps;
  std::int64_t next = -1;
  for (const auto& r : module.Log()) {
    if (r.code == sim::kCodeBeginMapWrite) steps.push_back({"begin"});
    if (r.code == sim::kCodeEndMapWrite) steps.push_back({"end"});
    if (r.code != sim::kCodeWriteMemory) {
      if (r.code != sim::kCodeReadMemory && r.code != sim::kCodeReadFlash) next = -1;
      continue;
    }
    if (r.address != next) steps.push_back({"write", r.address});
    next = r.length == 256 ? r.address + r.length : -1;
  }
  return steps;
}

// Memory writes inside an open map write that reach the configuration area.
int WritesPastTheMapArea(const sim::SimModule& module) {
  bool open = false;
  int past = 0;
  for (const auto& r : module.Log()) {
    if (r.code == sim::kCodeBeginMapWrite) open = true;
    if (r.code == sim::kCodeEndMapWrite) open = false;
    if (open && r.code == sim::kCodeWriteMemory && r.address >= 0x6800 && r.address < 0x7800) ++past;
  }
  return past;
}
int CanWritesPastTheMapArea(const sim::SimCANNode& node) {
  bool open = false;
  int past = 0;
  for (const auto& r : node.Log()) {
    if (r.command == sim::kCANCommandBeginMapWrite) open = true;
    if (r.command == sim::kCANCommandEndMapWrite) open = false;
    if (open && r.command == sim::kCANCommandWriteData && r.address >= 0x6800 && r.address < 0x7800) ++past;
  }
  return past;
}

bool AnyMapWrite(const sim::SimModule& module) {
  for (const auto& r : module.Log()) {
    if (r.code == sim::kCodeWriteMemory || r.code == sim::kCodeBeginMapWrite) return true;
  }
  return false;
}

// What a module holds of a device map, compared between a sent map and the
// map received back.
struct DeviceMapImage {
  std::uint32_t map_id;
  std::vector<std::uint8_t> layout, wideband;
  std::vector<std::vector<std::uint8_t>> headers, axes, tables;
  std::vector<std::string> names;
  std::vector<int> modes;
  bool operator==(const DeviceMapImage&) const = default;
};

DeviceMapImage Image(const TKorDeviceMap& dm) {
  DeviceMapImage image;
  image.map_id = dm.MapID;
  image.layout.assign(dm.LayoutBlock.Bytes.begin(), dm.LayoutBlock.Bytes.end());
  image.wideband.assign(dm.WidebandConfig.Bytes.begin(), dm.WidebandConfig.Bytes.end());
  for (const auto* h : dm.Headers.Snapshot()) {
    image.headers.emplace_back(h->GetRecord().Bytes.begin(), h->GetRecord().Bytes.end());
    image.axes.emplace_back(h->XAxis->GetBlock().Bytes.begin(), h->XAxis->GetBlock().Bytes.end());
    image.axes.emplace_back(h->YAxis->GetBlock().Bytes.begin(), h->YAxis->GetBlock().Bytes.end());
    image.tables.emplace_back(h->Table->GetCells().begin(), h->Table->GetCells().end());
  }
  for (const auto* p : dm.Positions.Snapshot()) {
    image.names.push_back(p->Name);
    image.modes.push_back(p->Mode);
  }
  return image;
}

// Changes every table cell of a device map so a send is seen in memory.
void Bump(TKorDeviceMap& dm) {
  for (auto* p : dm.Positions.Snapshot()) {
    for (auto* t : p->Tables.Snapshot()) {
      for (auto& cell : t->GetCells()) cell = static_cast<std::uint8_t>(cell + 3);
    }
  }
}

class TransferTest : public network_test::NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    platform::InstallMessageBoxHandler(
        [this](const std::string& text, const std::string& caption) { boxes_.push_back(caption + ": " + text); });
  }
  void TearDown() override {
    platform::InstallMessageBoxHandler({});
    NetworkTest::TearDown();
  }

  int Receive(TKorMap& map) { return manager.ReceiveMap(map, manager_.get(), network_.get()); }
  int Send(TKorMap& map) { return manager.SendMap(map, manager_.get(), network_.get()); }

  TKorMapManager manager;
  std::vector<std::string> boxes_;
};

// A primary device map of one position: a fuel table on RPM x TPS named by
// two headers and a target AFR table on the same axes.
void OneModuleMap(TKorMap& map, const std::string& name) {
  TKorDeviceMap& dm = *map.GetPrimaryMap();
  map_test::SetLayout(dm, 2, 6);
  auto* tps = AddAxis(dm, 1, map::kAxisTPS, 8, 0, 10);
  auto* rpm = AddAxis(dm, 1, map::kAxisRPM, 10, 1000, 1000);
  auto* fuel = AddTable(dm, 1, kFuel, rpm, tps);
  auto* afr = AddTable(dm, 1, 'J', rpm, tps);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 8; ++x) {
      fuel->SetValue(x, y, x + y);
      afr->SetValue(x, y, 13.0 + 0.1 * x);
    }
  }
  AddHeader(dm, fuel, 208, 0x3F);
  AddHeader(dm, fuel, 209, 0x3F);
  AddHeader(dm, afr, 124, 0x3F);
  auto* position = dm.Positions.Find(1);
  position->Name = name;
  position->Mode = map::kPositionModeAdvanced;
}

TEST_F(TransferTest, SendingOneModuleMapWritesItsPartsInOrderInsideTheBracket) {
  sim::SimModule& primary = AddPrimary({});
  sim::SimStrictChecks strict;
  strict.map_write_bracketed = true;
  primary.SetStrict(strict);
  Start();
  Pass();

  TKorMap map;
  OneModuleMap(map, std::string(300, 'n'));
  std::vector<std::vector<int>> progress;
  manager.OnWriteProgress = [&](int module, int modules, int items, int done) {
    progress.push_back({module, modules, items, done});
  };
  primary.ClearLog();
  ASSERT_EQ(Send(map), 0);

  const std::uint32_t network = primary.RecordAddress("Network");
  // The two tables of 80 cells from 0x0000, headers 3 x 16 from 0x6008,
  // the axes behind them.
  EXPECT_EQ(UsbSteps(primary), (std::vector<Step>{{"write", network},
                                                  {"begin"},
                                                  {"write", 0x0000},
                                                  {"write", 0x0050},
                                                  {"write", 0x6000},
                                                  {"write", 0x6008},
                                                  {"write", 0x6038},
                                                  {"write", 0x7800},
                                                  {"end"}}));
  EXPECT_EQ(WritesPastTheMapArea(primary), 0);
  EXPECT_FALSE(primary.MapWriteOpen());
  EXPECT_EQ(ReadRecord(primary, "Network", 23)[4], 0x02);  // position 1 in Advanced mode

  // The memory holds the map as the module reads it.
  const auto directory = primary.ReadMemory(0x6000, 8);
  EXPECT_EQ(directory, (std::vector<std::uint8_t>{3, 0, 0, 0, 0x08, 0x60, 0, 0x80}));
  const auto header = primary.ReadMemory(0x6008, 16);
  EXPECT_EQ(header[0], 0xC1);
  EXPECT_EQ(header[3], 208);
  EXPECT_EQ(header[4] | header[5] << 8 | header[7] << 24, 0x80006038);  // X axis: TPS, first in the list
  EXPECT_EQ(primary.ReadMemory(0x6038, 2), (std::vector<std::uint8_t>{8, map::kAxisTPS}));
  EXPECT_EQ(primary.ReadMemory(0x6038 + 4 + 16, 2), (std::vector<std::uint8_t>{10, map::kAxisRPM}));
  const auto fuel = map.GetPrimaryMap()->Positions.Find(1)->Tables.Get(0);
  const auto cells = primary.ReadMemory(0, 80);
  EXPECT_TRUE(std::equal(cells.begin(), cells.end(), fuel->GetCells().begin()));
  const auto name = primary.ReadMemory(0x7800, 257);
  EXPECT_EQ(std::string(name.begin(), name.begin() + 255), std::string(255, 'n'));
  EXPECT_EQ(name[255], 0);
  EXPECT_EQ(map.Source, map::kSourceNetwork);

  // Before and after each of the two tables.
  EXPECT_EQ(progress, (std::vector<std::vector<int>>{{0, 1, 2, 0}, {0, 1, 2, 1}, {0, 1, 2, 1}, {0, 1, 2, 2}}));
}

TEST_F(TransferTest, MapsTheModuleCannotHoldAreRefusedWithNothingWritten) {
  sim::SimModule& primary = AddPrimary({});
  Start();
  Pass();

  // Headers and axes of `bytes` bytes: 100 headers on one fuel table over
  // two full axes, and a third axis of the rest.
  auto headerArea = [](TKorMap& map, int extraValues) {
    TKorDeviceMap& dm = *map.GetPrimaryMap();
    auto* rpm = AddAxis(dm, 1, map::kAxisRPM, 96, 500, 100);
    auto* tps = AddAxis(dm, 1, map::kAxisTPS, 96, 0, 1);
    AddAxis(dm, 1, map::kAxisTPS, extraValues, 0, 1);
    auto* fuel = AddTable(dm, 1, kFuel, rpm, tps);
    for (int i = 0; i < 100; ++i) AddHeader(dm, fuel, 208, 1);
    return 100 * 16 + 2 * (4 + 192) + 4 + 2 * extraValues;
  };

  struct Case {
    const char* name;
    std::function<void(TKorMap&)> build;
  };
  const std::vector<Case> refused = {
      {"2042 bytes of headers and axes", [&](TKorMap& map) { ASSERT_EQ(headerArea(map, 23), 2042); }},
      {"101 headers",
       [](TKorMap& map) {
         TKorDeviceMap& dm = *map.GetPrimaryMap();
         auto* rpm = AddAxis(dm, 1, map::kAxisRPM, 2, 1000, 1000);
         auto* fuel = AddTable(dm, 1, kFuel, rpm, rpm);
         for (int i = 0; i < 101; ++i) AddHeader(dm, fuel, 208, 1);
       }},
      {"a table ending past 0x5FFF",
       [](TKorMap& map) {
         TKorDeviceMap& dm = *map.GetPrimaryMap();
         auto* rpm = AddAxis(dm, 1, map::kAxisRPM, 96, 500, 100);
         auto* tps = AddAxis(dm, 1, map::kAxisTPS, 96, 0, 1);
         for (int i = 0; i < 3; ++i) AddHeader(dm, AddTable(dm, 1, kFuel, rpm, tps), 208, 1);  // 3 x 9216 bytes
       }},
      {"a header without its table",
       [](TKorMap& map) {
         TKorDeviceMap& dm = *map.GetPrimaryMap();
         auto* rpm = AddAxis(dm, 1, map::kAxisRPM, 2, 1000, 1000);
         AddHeader(dm, AddTable(dm, 1, kFuel, rpm, rpm), 208, 1)->Table = nullptr;
       }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    TKorMap map;
    c.build(map);
    primary.ClearLog();
    EXPECT_EQ(Send(map), -1);
    EXPECT_FALSE(AnyMapWrite(primary));
    EXPECT_NE(map.Source, map::kSourceNetwork);
  }

  // 2040 bytes end exactly at 0x67FF and go in.
  TKorMap fits;
  ASSERT_EQ(headerArea(fits, 22), 2040);
  primary.ClearLog();
  EXPECT_EQ(Send(fits), 0);
  EXPECT_EQ(WritesPastTheMapArea(primary), 0);
  TKorMap back;
  ASSERT_EQ(Receive(back), 0);
  EXPECT_EQ(back.GetPrimaryMap()->Headers.Count(), 100);
  EXPECT_EQ(back.GetPrimaryMap()->Axes.Count(), 2);  // the axis no header names is not read back
}

TEST_F(TransferTest, SendThenReceiveOverUSBGivesTheSameMap) {
  sim::SimImageSpec spec;
  spec.positions = {"Base Map", "Rain"};
  sim::SimModuleConfig config;
  config.name = "primary";
  config.image = spec;
  sim::SimModule& primary = world_->AddModule(config);
  WriteRecord(primary, "Network", network_test::NetworkRecord({}, 0x4));  // position 2 Advanced
  Start();
  Pass();

  TKorMap map;
  std::vector<int> headersRead;
  manager.OnReadProgress = [&](int, int, int items, int done) { headersRead.push_back(done - items); };
  ASSERT_EQ(Receive(map), 0);
  EXPECT_EQ(map.Source, map::kSourceNetwork);
  EXPECT_EQ(headersRead.back(), 0);
  TKorDeviceMap& dm = *map.GetPrimaryMap();
  ASSERT_EQ(dm.Positions.Count(), 2);
  EXPECT_EQ(dm.Positions.Find(1)->Name, "Base Map");
  EXPECT_EQ(dm.Positions.Find(2)->Mode, map::kPositionModeAdvanced);
  EXPECT_EQ(dm.MapID, 1u);
  EXPECT_EQ(dm.LayoutBlock.GetNumCylinders(), 2);
  EXPECT_EQ(dm.WidebandConfig.GetNumSensors(), 1);

  Bump(dm);
  dm.Positions.Find(2)->Name = "Track";
  dm.Positions.Find(1)->Mode = map::kPositionModeAdvanced;
  dm.Positions.Find(2)->Mode = map::kPositionModeBasic;
  ASSERT_EQ(Send(map), 0);
  EXPECT_EQ(WritesPastTheMapArea(primary), 0);

  TKorMap back;
  ASSERT_EQ(Receive(back), 0);
  EXPECT_EQ(Image(*back.GetPrimaryMap()), Image(dm));

  // One table at its module address.
  auto* table = dm.Positions.Find(2)->Tables.Get(0);
  table->GetCells()[5] = 77;
  const device::TDeviceID primaryId(nullptr, 0, device::TDeviceInterface::kAny, device::TDeviceKind::kPrimaryFuel);
  EXPECT_EQ(manager.SendTable(map, manager_.get(), table, primaryId), 0);
  EXPECT_EQ(primary.ReadMemory(table->Address + 5, 1)[0], 77);
  table->GetCells()[5] = 0;
  EXPECT_EQ(manager.ReceiveTable(map, manager_.get(), table, primaryId), 0);
  EXPECT_EQ(table->GetCells()[5], 77);
  // Not for a map from a file.
  map.Source = map::kSourceFile;
  primary.ClearLog();
  EXPECT_EQ(manager.SendTable(map, manager_.get(), table, primaryId), -1);
  EXPECT_EQ(manager.ReceiveTable(map, manager_.get(), table, primaryId), -1);
  EXPECT_TRUE(primary.Log().empty());
}

TEST_F(TransferTest, SendThenReceiveWithSecondaryAndIgnitionOnCAN) {
  AddPrimary({2, 3});
  AddBus(true, true);
  sim::SimModule& secondary = *world_->Find("secondary");
  WriteRecord(secondary, "Can Rx", CanRxRecord({{122, 0x01}, {126, 0x02}, {124, 0x00}}));
  Start();
  Pass();
  ASSERT_TRUE(network_->Complete);

  TKorMap map;
  ASSERT_EQ(Receive(map), 0);
  for (auto* dm : {map.GetPrimaryMap(), map.GetSecondaryMap(), map.GetIgnitionMap()}) {
    ASSERT_FALSE(dm->IsEmpty()) << dm->GetModuleName();
    Bump(*dm);
  }
  EXPECT_TRUE(map.GetIgnitionMap()->HasIgnitionOutputs());
  // The secondary gets a trim table on RPM x TPS at position 1.
  TKorDeviceMap& sdm = *map.GetSecondaryMap();
  auto* fuel = sdm.Positions.Find(1)->Tables.Get(0);
  AddHeader(sdm, AddTable(sdm, 1, 'L', fuel->GetYAxis(), fuel->GetXAxis()), 126, 0x3F);

  std::vector<int> modules;
  manager.OnWriteProgress = [&](int module, int count, int, int) {
    if (modules.empty() || modules.back() != module) modules.push_back(module);
    EXPECT_EQ(count, 3);
  };
  ASSERT_EQ(Send(map), 0);
  EXPECT_EQ(modules, (std::vector<int>{0, 1, 2}));
  for (const char* node : {"secondary", "ignition"}) {
    EXPECT_EQ(CanWritesPastTheMapArea(*world_->FindCANBus("can")->FindNode(node)), 0) << node;
  }
  // The entries of codes 122 and 126 are flagged; 124 is left alone.
  const auto canRx = ReadRecord(secondary, "Can Rx", 745);
  EXPECT_EQ(canRx[9 + 24], 0x81);
  EXPECT_EQ(canRx[9 + 46 + 24], 0x82);
  EXPECT_EQ(canRx[9 + 92 + 24], 0x00);

  TKorMap back;
  ASSERT_EQ(Receive(back), 0);
  EXPECT_EQ(Image(*back.GetPrimaryMap()), Image(*map.GetPrimaryMap()));
  EXPECT_EQ(Image(*back.GetSecondaryMap()), Image(*map.GetSecondaryMap()));
  EXPECT_EQ(Image(*back.GetIgnitionMap()), Image(*map.GetIgnitionMap()));
  EXPECT_EQ(back.GetSecondaryMap()->WidebandConfig.Bytes, back.GetPrimaryMap()->WidebandConfig.Bytes);
}

// A network record whose count claims far more members than it lists: the
// receive counts the three modules it reads, and its progress ends at 100 %.
TEST_F(TransferTest, ReceiveProgressCountsTheModulesReadNotTheRecordsClaim) {
  sim::SimModule& primary = AddPrimary({});
  auto record = network_test::NetworkRecord({2, 3});
  record[12] = 200;
  WriteRecord(primary, "Network", record);
  AddBus(true, true);
  Start();
  Pass();
  ASSERT_TRUE(network_->Complete);
  EXPECT_EQ(network_->GetModuleCount(), 3);

  double last = -1;
  manager.OnReadProgress = [&](int module, int count, int items, int done) {
    EXPECT_EQ(count, 3);
    if (items > 0) last = (module + static_cast<double>(done) / items) / count;
  };
  TKorMap map;
  ASSERT_EQ(Receive(map), 0);
  EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST_F(TransferTest, NetworkStatesThatGiveNoMap) {
  sim::SimModule& primary = AddPrimary({2});
  Start();

  // Nothing connected yet: no map was read, and that is no success.
  TKorMap map;
  EXPECT_EQ(Receive(map), -2);
  EXPECT_TRUE(boxes_.empty());
  Pass();

  // A listed secondary that is not connected: the primary's part stays.
  EXPECT_EQ(Receive(map), -1);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"Notice: Driver Error"}));
  EXPECT_FALSE(map.GetPrimaryMap()->IsEmpty());
  EXPECT_TRUE(map.GetSecondaryMap()->IsEmpty());

  // Sending a secondary part to a network without a secondary member: the
  // primary is sent, then -2.
  ASSERT_EQ(network_->RemoveMember(2), 0);
  TKorMap twoModules;
  OneModuleMap(twoModules, "Base");
  TKorDeviceMap& sdm = *twoModules.GetSecondaryMap();
  auto* rpm = AddAxis(sdm, 1, map::kAxisRPM, 2, 1000, 1000);
  AddHeader(sdm, AddTable(sdm, 1, kFuel, rpm, rpm), 208, 1);
  primary.ClearLog();
  EXPECT_EQ(Send(twoModules), -2);
  EXPECT_TRUE(AnyMapWrite(primary));

  // A map without a primary part writes nothing.
  TKorMap empty;
  primary.ClearLog();
  EXPECT_EQ(Send(empty), -1);
  EXPECT_FALSE(AnyMapWrite(primary));
}

// A module that refuses the read of a table (or is lost before it) gives no
// map: a map without that table must not pass for the module's map.
TEST_F(TransferTest, ARefusedTableReadFailsTheReceive) {
  sim::SimModule& primary = AddPrimary({});
  Start();
  Pass();
  TKorMap map;
  primary.ClearLog();
  ASSERT_EQ(Receive(map), 0);
  // The first read in the table area, counted among the memory reads.
  int k = 0;
  for (const auto& r : primary.Log()) {
    if (r.code != sim::kCodeReadMemory) continue;
    if (r.address < 0x6000) break;
    ++k;
  }
  primary.AddFault(sim::SimFault::RefuseAt(sim::kCodeReadMemory, k));
  EXPECT_NE(Receive(map), 0);
}

TEST_F(TransferTest, QuenControllerPositionsZeroAndTenShareOneNameSlot) {
  sim::SimModuleConfig config;
  config.name = "quen";
  config.product_id = 0x506;
  sim::SimModule& quen = world_->AddModule(config);
  Start();
  Pass();
  const device::TDeviceID* id =
      manager_->GetDeviceID(device::TDeviceID(nullptr, 0, device::TDeviceInterface::kAny, device::TDeviceKind::kQuen));
  ASSERT_NE(id, nullptr);

  TKorMap map;
  TKorDeviceMap& dm = *map.GetQuenMap();
  for (std::uint32_t position : {0u, 10u}) {
    auto* rpm = AddAxis(dm, position, map::kAxisRPM, 4, 1000, 1000);
    AddHeader(dm, AddTable(dm, position, kFuel, rpm, rpm), 208, 1);
    dm.Positions.Find(position)->Name = position == 0 ? "Zero" : std::string(200, 't');
  }
  quen.ClearLog();
  ASSERT_EQ(manager.SendMap(map, manager_.get(), network_.get()), -1);  // no primary part
  EXPECT_FALSE(AnyMapWrite(quen));

  map::TKorMapTransferDevice send(map);
  ASSERT_EQ(send.SendModuleMap(manager_.get(), *id), 0);
  // Position 0 first, then position 10 over it, cut to 127 characters.
  const auto steps = UsbSteps(quen);
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps[steps.size() - 3], (Step{"write", 0x7C80}));
  EXPECT_EQ(steps[steps.size() - 2], (Step{"write", 0x7C80}));
  const auto slot = quen.ReadMemory(0x7C80, 128);
  EXPECT_EQ(std::string(slot.begin(), slot.begin() + 127), std::string(127, 't'));
  EXPECT_EQ(slot[127], 0);

  TKorMap back;
  map::TKorMapTransferDevice receive(back);
  ASSERT_EQ(receive.ReceiveModuleMap(manager_.get(), *id), 0);
  TKorDeviceMap& got = *back.GetQuenMap();
  ASSERT_EQ(got.Positions.Count(), 2);
  EXPECT_EQ(got.Positions.Find(0)->Name, std::string(127, 't'));
  EXPECT_EQ(got.Positions.Find(10)->Name, std::string(127, 't'));
  EXPECT_EQ(Image(got).tables, Image(dm).tables);
}

TEST(SyncSecondaryTablesTest, CopiesFuelAndIgnitionTablesOfBasicPositions) {
  TKorMap map;
  TKorDeviceMap& p = *map.GetPrimaryMap();
  TKorDeviceMap& s = *map.GetSecondaryMap();
  auto build = [](TKorDeviceMap& dm, int value) {
    auto* rpm = AddAxis(dm, 1, map::kAxisRPM, 3, 1000, 1000);
    auto* tps = AddAxis(dm, 1, map::kAxisTPS, 2, 0, 50);
    for (std::uint8_t letter : {kFuel, std::uint8_t{'A'}, std::uint8_t{'J'}}) {
      auto* t = AddTable(dm, 1, letter, rpm, tps);
      AddHeader(dm, t, letter == kFuel ? 208 : letter == 'A' ? 212 : 124, 1);
      for (int y = 0; y < 3; ++y) t->SetValue(0, y, value + y);
    }
  };
  build(p, 10);
  build(s, 1);
  auto cells = [](TKorDeviceMap& dm, int i) {
    auto c = dm.Positions.Find(1)->Tables.Get(i)->GetCells();
    return std::vector<std::uint8_t>(c.begin(), c.end());
  };

  // Advanced positions are left alone unless all are asked for.
  p.Positions.Find(1)->Mode = map::kPositionModeAdvanced;
  EXPECT_EQ(TKorMapManager::SyncSecondaryTables(map, false), 0);
  EXPECT_NE(cells(s, 0), cells(p, 0));

  p.Positions.Find(1)->Mode = map::kPositionModeBasic;
  EXPECT_EQ(TKorMapManager::SyncSecondaryTables(map, false), 0);
  EXPECT_EQ(cells(s, 0), cells(p, 0));
  EXPECT_EQ(cells(s, 1), cells(p, 1));
  EXPECT_NE(cells(s, 2), cells(p, 2));  // target AFR is not copied

  const auto removed = s.Positions.Find(1)->Tables.Delete(1);
  EXPECT_EQ(TKorMapManager::SyncSecondaryTables(map, true), -2);
  s.Positions.Clear();
  EXPECT_EQ(TKorMapManager::SyncSecondaryTables(map, true), -1);
}

}  // namespace
