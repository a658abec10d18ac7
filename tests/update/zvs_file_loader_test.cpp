/*
 * Tests the patch loader against a simulated fuel module by discovering the module, applying
 * patches built from package records, then writing the changed Fram or flash tables and checking
 * the module's memory, its request log and the events the loader reported. Start builds the
 * simulated world, waits for discovery, creates the loader with every callback feeding a text
 * event list and a progress list, and clears the request log so later counts see only the test's
 * own requests. ApplyPatch only reads and edits tables. WriteFramTables and WriteFlashTables then
 * write to the device, and the flash write needs the boot loader running first. Derived fixtures
 * alter the simulated image before discovery to produce a missing table, a moved directory or a
 * tight block.
 */
#include "update/zvs_file_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "package_builder.h"
#include "platform/hid_backend.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"
#include "tests/tools/test_wait.h"

namespace {

using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;
using package_test::MakeRecord;
using update::TZVSDeviceBuffer;
using update::TZVSFile;
using update::TZVSFileLoader;
using update::TZVSFileSection;
using Bytes = std::vector<std::uint8_t>;

// Record action codes. An action of 4 has no entry, and the failed-record test uses it to make a
// patch fail.
constexpr std::uint8_t kCreate = 1, kModify = 2, kDelete = 3;
// Operator codes used by the fixture tests; the operator table below also uses codes 3 to 7
// directly.
constexpr std::uint8_t kEqual = 1, kAdd = 2;

// A device query that selects by kind alone, with a null path, index 0 and any interface.
TDeviceID Query(TDeviceKind kind) { return TDeviceID(nullptr, 0, TDeviceInterface::kAny, kind); }

// Reads a little-endian 32-bit word; at() throws if the four bytes run past the end. For example,
// bytes {0x64, 0x00, 0x01, 0x00} give 0x00010064.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
         static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
// Inverse of U32: stores v low byte first at at..at+3, with the same bounds check.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// The dictionary's key of a field of a table.
std::int32_t Key(std::int32_t table, const std::string& name) {
  // A null field list, as for a directory or an unknown table, ends the loop at once and falls
  // through to the failure.
  const update::TZVSItemList* fields = TZVSFileSection::BuildDictionary().FieldList(table);
  for (std::int32_t i = 0; fields != nullptr && i < fields->Count(); ++i) {
    if (fields->Get(i)->Name() == name) return fields->Get(i)->Key();
  }
  // A non-fatal failure plus -1 lets a misspelt field name fail the test while the record is still
  // built and applied.
  ADD_FAILURE() << "no field " << name << " in table " << table;
  return -1;
}

// Builds one section per record, in the given order, so the loader sees the records in that order.
std::unique_ptr<TZVSFile> MakePatch(const std::vector<package_test::Record>& records) {
  auto patch = std::make_unique<TZVSFile>();
  for (const auto& r : records) {
    auto section = std::make_unique<TZVSFileSection>();
    section->GetRecord() = r;
    patch->Records().Add(std::move(section));
  }
  return patch;
}

// The default primary fuel module on USB, found by discovery, with an
// engine made for it and its events written down as text.
class PatchEngineTest : public ::testing::Test {
 protected:
  // The default fixture keeps the module configuration as built; derived fixtures call Start with
  // their own adjustment.
  void SetUp() override { Start({}); }

  // The world is installed as the HID backend before the manager exists, so discovery finds the
  // simulated module. The adjustment runs before AddModule because the module is made from the
  // configuration at that call.
  void Start(const std::function<void(sim::SimModuleConfig&)>& adjust) {
    world_ = std::make_unique<sim::SimWorld>();
    world_->InstallAsHidBackend();
    sim::SimModuleConfig primary;
    primary.name = "primary";
    if (adjust) adjust(primary);
    module_ = &world_->AddModule(primary);
    manager_ = std::make_unique<device::TDevManager>();
    // Pumps enumeration and the main-thread queue until the primary fuel module is connected; the
    // loader is created only after that.
    ASSERT_TRUE(Pump([this] { return manager_->IsConnected(Query(TDeviceKind::kPrimaryFuel)); }, test_tools::kExpectedWithinMs));
    engine_ = std::make_unique<TZVSFileLoader>(*manager_, Query(TDeviceKind::kPrimaryFuel));
    // A failed read is written as "read failed ...", which also starts with "read", so
    // Events("read") would list failures too.
    engine_->OnTableRead = [this](TZVSFileLoader&, bool ok, const std::string& name) {
      events_.push_back(std::string(ok ? "read " : "read failed ") + name);
    };
    engine_->OnTableWritten = [this](TZVSFileLoader&, bool ok, const std::string& name) {
      events_.push_back(std::string(ok ? "written " : "write failed ") + name);
    };
    // Each callback below writes the event word and the section's table id, for example "created
    // 20" for a create on table 20.
    auto record_event = [this](const char* what) {
      return [this, what](TZVSFileLoader&, const TZVSFileSection& r) {
        events_.push_back(std::string(what) + " " + std::to_string(r.GetTableId()));
      };
    };
    engine_->OnTableCreated = record_event("created");
    engine_->OnTableExists = record_event("exists");
    engine_->OnTableDeleted = record_event("deleted");
    engine_->OnTableAbsent = record_event("absent");
    // Stores the loader's progress value at every report, so tests can compare the whole sequence,
    // such as {0, 50, 100}.
    engine_->OnProgress = [this](TZVSFileLoader& e) { progress_.push_back(e.Progress()); };
    // Drops discovery's requests from the log so Count only sees what the test causes.
    module_->ClearLog();
  }

  // The loader is destroyed before the manager it was given by reference. Queued work then runs
  // while the world still exists, and only after that is the world removed and the backend
  // cleared.
  void TearDown() override {
    engine_.reset();
    manager_.reset();
    executor_->ProcessPending();
    world_.reset();
    platform::SetHidBackend(nullptr);
  }

  // Each round re-enumerates devices and runs queued main-thread work for up to 5 ms. Once past
  // the deadline it returns one last check of pred instead of false, so a condition met in the
  // final round still passes.
  bool Pump(const std::function<bool()>& pred, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return pred();
      manager_->Enumerate();
      executor_->WaitAndProcess(5);
    }
    return true;
  }

  // Null if the primary fuel driver is not a TKor5.
  device::TKor5* Driver() {
    return dynamic_cast<device::TKor5*>(manager_->GetDriver(Query(TDeviceKind::kPrimaryFuel)));
  }
  std::int32_t Apply(const std::vector<package_test::Record>& records) {
    return engine_->ApplyPatch(*MakePatch(records));
  }
  // Counts the module's logged requests with this code since the last ClearLog.
  int Count(std::uint16_t code) const {
    const auto log = module_->Log();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [code](const sim::SimRequestRecord& r) {
      return r.code == code;
    }));
  }
  // rfind(prefix, 0) == 0 is a prefix test: it only matches at position 0.
  int CountEvents(const std::string& prefix) const {
    return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                          [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }
  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  // Asks the running application to restart into the boot loader, then waits until a boot-loader
  // device is connected.
  void EnterBootLoader() {
    ASSERT_EQ(Driver()->RequestBootApplication(), 0);
    ASSERT_TRUE(Pump([this] { return manager_->IsConnected(Query(TDeviceKind::kBootLoader)); }, test_tools::kExpectedWithinMs));
  }

  // Declared first so it is destroyed last, after everything that may still post work to it.
  platform::ScopedQueueExecutor executor_;
  std::unique_ptr<sim::SimWorld> world_;
  std::unique_ptr<device::TDevManager> manager_;
  // Points into world_ and is not owned; it is stale once world_ is reset.
  sim::SimModule* module_ = nullptr;
  std::unique_ptr<TZVSFileLoader> engine_;
  std::vector<std::string> events_;
  std::vector<double> progress_;
};

TEST_F(PatchEngineTest, FramModifyReadsEachTableOnceAndWritesOnlyChangedTables) {
  // The TPS Sample Rate is preset to 50. The first record's operand 0x00010064 keeps only its low
  // 16 bits, 100, so TPS changes; the third record sets 100 again. Adding 0 to RPM still counts as
  // a change, as the operator table shows, so Rev Limit is written back as well.
  const std::uint32_t tps = module_->RecordAddress("TPS");
  const std::uint32_t rev = module_->RecordAddress("Rev Limit");
  ASSERT_NE(tps, 0u);
  module_->WriteMemory(tps + 6, {50, 0});  // Sample Rate

  ASSERT_EQ(Apply({MakeRecord(kModify, 10, Key(10, "Sample Rate"), kEqual, 0x00010064),
                   MakeRecord(kModify, 20, Key(20, "RPM"), kAdd, 0),
                   MakeRecord(kModify, 10, Key(10, "Sample Rate"), kEqual, 0x64)}),
            0);
  // The Fram directory, TPS, the feature directory and Rev Limit, once each.
  EXPECT_EQ(Events("read"), (std::vector<std::string>{"read " + engine_->GetTableName(9), "read TPS",
                                                     "read Feature", "read Rev Limit"}));
  // ApplyPatch itself writes nothing to the module.
  EXPECT_EQ(Count(sim::kCodeWriteMemory), 0);
  EXPECT_FALSE(engine_->FlashTablesChanged());

  const Bytes before = module_->ReadMemory(0, sim::kMemorySize);
  const Bytes rev_before = module_->ReadMemory(rev, 18);
  module_->ClearLog();
  const int commits = module_->CommitCount();
  // Only the two changed tables are written, each with one prepare-commit and one commit.
  ASSERT_EQ(engine_->WriteFramTables(), 0);
  EXPECT_EQ(Events("written"), (std::vector<std::string>{"written TPS", "written Rev Limit"}));
  EXPECT_EQ(module_->CommitCount(), commits + 2);
  EXPECT_EQ(Count(sim::kCodePrepareCommit), 2);
  // With two tables, progress is reported at the start, after the first table and at the end.
  EXPECT_EQ(progress_, (std::vector<double>{0, 50, 100}));

  // Only bytes 6 and 7 of TPS may differ: 100 stored little-endian as 0x64 0x00.
  Bytes expected = before;
  expected[tps + 6] = 0x64;
  expected[tps + 7] = 0x00;
  EXPECT_EQ(module_->ReadMemory(0, sim::kMemorySize), expected);
  EXPECT_EQ(module_->ReadMemory(rev, 18), rev_before);  // Add 0 writes the table back unchanged
}

TEST_F(PatchEngineTest, NothingIsWrittenForAnUnchangedValueOrAFilterThatFails) {
  const std::uint32_t tps = module_->RecordAddress("TPS");
  const Bytes held = module_->ReadMemory(tps + 6, 2);
  // {held[0], held[1], 0, 0} rebuilds the field's current 16-bit value as the operand, so Equal
  // leaves the field as it is.
  ASSERT_EQ(Apply({MakeRecord(kModify, 10, Key(10, "Sample Rate"), kEqual, U32({held[0], held[1], 0, 0}, 0))}), 0);

  auto other = MakePatch({MakeRecord(kModify, 10, Key(10, "Sample Rate"), kAdd, 1)});
  // The filter asks for the device type in bit 3, which this module does not have, so the patch is
  // passed over without error.
  other->Filter().active = 1;
  other->Filter().SetDeviceTypes(1u << 3);  // not a primary fuel module
  ASSERT_EQ(engine_->ApplyPatch(*other), 0);

  module_->ClearLog();
  // With nothing changed, the Fram write sends no memory write and no commit, and reports no
  // progress at all.
  EXPECT_EQ(engine_->WriteFramTables(), 0);
  EXPECT_EQ(Count(sim::kCodeWriteMemory), 0);
  EXPECT_EQ(Count(sim::kCodeCommitConfig), 0);
  EXPECT_TRUE(progress_.empty());
}

// One operator case: field type, initial field bits, operator code, operand, expected bits, and
// the buffer's expected ChangeCount after a single application.
struct OperatorCase {
  const char* name;
  update::TZVSValueType type;
  std::uint32_t initial;
  std::uint8_t op;
  std::uint32_t operand;
  std::uint32_t expected;  // the field's bits afterwards
  std::uint32_t changes;
};

TEST(PatchEngineOperators, WorkInTheFieldsWidth) {
  using VT = update::TZVSValueType;
  // Worked cases: 0xF9 as s8 is -7, and -7 / 2 truncates to -3, or 0xFD. Operand 0x0000FFFF read
  // as s16 is -1, so 10 becomes -10, or 0xFFF6. Operand 0x10000 has low 16 bits 0, so the divide
  // leaves 9 and counts nothing. 0x102 on a u8 uses 0x02, and 0x01 | 0x02 gives 0x03.
  const OperatorCase cases[] = {
      {"u16 equal takes low bits", VT::kU16, 50, 1, 0x00010064, 0x0064, 1},
      {"u16 equal same value", VT::kU16, 0x64, 1, 0x00010064, 0x64, 0},
      {"u8 add 0 counts", VT::kU8, 7, 2, 0, 7, 1},
      {"u8 add wraps", VT::kU8, 0xFF, 2, 2, 1, 1},
      {"s16 subtract wraps", VT::kS16, 0x8000, 3, 1, 0x7FFF, 1},
      {"u32 multiply low bits", VT::kU32, 0x80000001, 4, 2, 2, 1},
      {"s32 multiply negative", VT::kS32, 0xFFFFFFFE, 4, 3, 0xFFFFFFFA, 1},
      {"u8 divide unsigned", VT::kU8, 0xF0, 5, 0x10, 0x0F, 1},
      {"s8 divide truncates", VT::kS8, 0xF9, 5, 2, 0xFD, 1},  // -7 / 2 = -3
      {"s8 -128 / -1 stays", VT::kS8, 0x80, 5, 0xFFFFFFFF, 0x80, 1},
      {"s32 min / -1 stays", VT::kS32, 0x80000000, 5, 0xFFFFFFFF, 0x80000000, 1},
      {"s16 divide by -1 of operand low bits", VT::kS16, 10, 5, 0x0000FFFF, 0xFFF6, 1},
      {"divide by 0 does nothing", VT::kU16, 9, 5, 0x10000, 9, 0},
      {"or new bits", VT::kU8, 0x01, 6, 0x102, 0x03, 1},
      {"or held bits", VT::kU8, 0x03, 6, 0x01, 0x03, 0},
      {"and clearing", VT::kU32, 0xFF, 7, 0x0F, 0x0F, 1},
      {"and keeping", VT::kU32, 0x0F, 7, 0xFF, 0x0F, 0},
  };
  for (const OperatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh buffer so ChangeCount starts at zero.
    TZVSDeviceBuffer buffer(10, 16);
    // The 0xAA filler shows whether the operator touches any byte outside the field.
    std::fill(buffer.Data().begin(), buffer.Data().end(), 0xAA);
    const std::uint32_t size = update::ZVSValueSize(c.type);
    // Stores the initial value little-endian in exactly the field's width at offset 5.
    for (std::uint32_t i = 0; i < size; ++i) buffer.Data()[5 + i] = static_cast<std::uint8_t>(c.initial >> (8 * i));
    EXPECT_EQ(TZVSFileLoader::ApplyOperator(buffer, 5, static_cast<std::uint8_t>(c.type), c.op, c.operand), 0);
    std::uint32_t got = 0;
    for (std::uint32_t i = 0; i < size; ++i) got |= static_cast<std::uint32_t>(buffer.Data()[5 + i]) << (8 * i);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(buffer.ChangeCount(), c.changes);
    EXPECT_EQ(buffer.Data()[4], 0xAA);
    EXPECT_EQ(buffer.Data()[5 + size], 0xAA);  // the neighbours stay
  }
  TZVSDeviceBuffer buffer(10, 16);
  // Operator 8 is refused with -1 and value type 6 with -4, and neither refusal counts as a
  // change.
  EXPECT_EQ(TZVSFileLoader::ApplyOperator(buffer, 0, 0, 8, 1), -1);
  EXPECT_EQ(TZVSFileLoader::ApplyOperator(buffer, 0, 6, 1, 1), -4);
  EXPECT_EQ(buffer.ChangeCount(), 0u);
}

TEST_F(PatchEngineTest, FlashModifyRewritesTheWholeSectorThroughTheBootLoader) {
  // Flipping bit 0 of the VR Trigger Edge byte guarantees a real change in read-write flash. The
  // loader reads the directory and then Device, Channel and VR.
  const std::uint32_t vr = module_->RecordAddress("VR");
  const std::uint8_t edge = module_->ReadFlash(vr + 8, 1)[0];
  ASSERT_EQ(Apply({MakeRecord(kModify, 8, Key(8, "Trigger Edge"), kEqual, edge ^ 1u)}), 0);
  EXPECT_EQ(Events("read"), (std::vector<std::string>{"read " + engine_->GetTableName(5), "read Device",
                                                     "read Channel", "read VR"}));
  // The whole sector was read back while the application ran.
  std::int64_t covered = 0;
  // Adds up the lengths of every flash read inside 0x8000..0xFFFF. All of them must come from the
  // application rather than the boot loader, and together they must cover the 0x8000-byte sector.
  for (const auto& r : module_->Log()) {
    if (r.code == sim::kCodeReadFlash && r.address >= 0x8000 && r.address < 0x10000) {
      EXPECT_FALSE(r.boot_loader);
      covered += r.length;
    }
  }
  EXPECT_GE(covered, 0x8000);
  ASSERT_TRUE(engine_->FlashTablesChanged());

  // What the sector must hold: the tables packed from 0x8014 behind the
  // rebuilt directory, everything else as it was.
  const Bytes before = module_->ReadFlash(0x8000, 0x8000);
  const std::uint32_t device = module_->RecordAddress("Device");
  const std::uint32_t channel = module_->RecordAddress("Channel");
  Bytes expected = before;
  Bytes directory(20, 0);
  Put32(directory, 0, 20);
  Put32(directory, 4, 0x8014);
  Put32(directory, 8, 0x8014 + 24);
  Put32(directory, 12, 0x8014 + 24 + 104);
  Put32(directory, 16, U32(before, 16));
  // A nonzero old word at 16 makes the check that it is kept meaningful.
  ASSERT_NE(U32(before, 16), 0u);
  std::copy(directory.begin(), directory.end(), expected.begin());
  std::copy_n(before.begin() + (device - 0x8000), 24, expected.begin() + 0x14);
  std::copy_n(before.begin() + (channel - 0x8000), 104, expected.begin() + 0x14 + 24);
  std::copy_n(before.begin() + (vr - 0x8000), 93, expected.begin() + 0x14 + 24 + 104);
  expected[0x14 + 24 + 104 + 8] = static_cast<std::uint8_t>(edge ^ 1u);

  EnterBootLoader();
  module_->ClearLog();
  progress_.clear();
  ASSERT_EQ(engine_->WriteFlashTables(), 0);

  // Exactly one erase is expected, of sector 8, with only plain flash writes and never the
  // program-write request.
  int erases = 0;
  int writes = 0;
  for (const auto& r : module_->Log()) {
    if (r.code == sim::kCodeEraseFlashSector) {
      ++erases;
      EXPECT_EQ(r.argument, 8);
    }
    if (r.code == sim::kCodeWriteFlash) ++writes;
    EXPECT_NE(r.code, sim::kCodeWriteFlashProgram);
  }
  // Counts the 4096-byte chunks of the expected sector that are not all 0xFF, the value erased
  // flash holds. The 0x8000-byte sector has 8 chunks, and the loader must send at least one write
  // per counted chunk.
  int needed = 0;
  for (std::size_t at = 0; at < expected.size(); at += 4096) {
    needed += std::all_of(expected.begin() + static_cast<std::ptrdiff_t>(at),
                          expected.begin() + static_cast<std::ptrdiff_t>(at + 4096),
                          [](std::uint8_t b) { return b == 0xFF; })
                  ? 0
                  : 1;
  }
  EXPECT_EQ(erases, 1);
  EXPECT_GE(writes, needed);
  EXPECT_EQ(module_->ReadFlash(0x8000, 0x8000), expected);
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.front(), 0);
  EXPECT_EQ(progress_[1], 50);
  EXPECT_EQ(progress_.back(), 100);
  // Ten reports in all: 0, then 50, then eight more ending at 100. Eight is also the number of
  // 4096-byte chunks in the sector.
  EXPECT_EQ(progress_.size(), 2u + 8u);
}

TEST_F(PatchEngineTest, FlashWriteWithoutTheBootLoaderIsAnError) {
  const std::uint32_t vr = module_->RecordAddress("VR");
  const std::uint8_t edge = module_->ReadFlash(vr + 8, 1)[0];
  ASSERT_EQ(Apply({MakeRecord(kModify, 8, Key(8, "Trigger Edge"), kEqual, edge ^ 1u)}), 0);
  module_->ClearLog();
  // With the application still running, the flash write fails with -1 before erasing or writing
  // anything.
  EXPECT_EQ(engine_->WriteFlashTables(), -1);
  EXPECT_EQ(Count(sim::kCodeEraseFlashSector), 0);
  EXPECT_EQ(Count(sim::kCodeWriteFlash), 0);
}

class PatchEngineNoRevLimitTest : public PatchEngineTest {
 protected:
  void SetUp() override {
    // An empty adjustment keeps the default image; the Rev Limit table is removed after discovery
    // instead.
    PatchEngineTest::Start([](sim::SimModuleConfig&) {});
    const std::uint32_t feature = module_->RecordAddress("Feature");
    module_->WriteMemory(feature + 16, {0, 0, 0, 0});  // no Rev Limit
    // Drops the log of the setup write so tests count only their own requests.
    module_->ClearLog();
  }
};

TEST_F(PatchEngineNoRevLimitTest, CreateOfAMissingFramTableRewritesTheDirectoriesAndKeepsEveryRecord) {
  device::TKor5* driver = Driver();
  // Launch Control (33 bytes) and Speed Limiter (49 bytes) are kept to prove that the directory
  // rewrite moves them without losing content.
  std::vector<Bytes> launch_speed(2);
  launch_speed[0] = module_->ReadMemory(module_->RecordAddress("Launch Control"), 33);
  launch_speed[1] = module_->ReadMemory(module_->RecordAddress("Speed Limiter"), 49);
  const std::uint32_t tps = module_->RecordAddress("TPS");
  const Bytes tps_before = module_->ReadMemory(tps, 52);

  // Create 20 makes the missing Rev Limit table, and the Modify in the same patch then sets its
  // RPM to 7000.
  ASSERT_EQ(Apply({MakeRecord(kCreate, 20, 0, 0, 0), MakeRecord(kModify, 20, Key(20, "RPM"), kEqual, 7000)}), 0);
  EXPECT_EQ(CountEvents("created 20"), 1);

  events_.clear();
  ASSERT_EQ(engine_->WriteFramTables(), 0);
  const std::vector<std::string> written = Events("written");
  ASSERT_GE(written.size(), 3u);
  // The Fram directory (table 9) is written first, then the Feature table, and only after those
  // the other tables.
  EXPECT_EQ(written[0], "written " + engine_->GetTableName(9));
  EXPECT_EQ(written[1], "written Feature");
  EXPECT_EQ(CountEvents("write failed"), 0);

  // The directory packs every table from 0x6844 in the fixed order.
  const Bytes fram = module_->ReadMemory(0x6800, 68);
  EXPECT_EQ(U32(fram, 0), 68u);
  EXPECT_EQ(U32(fram, 4) & 0x7FFFFFFF, 0x6844u);  // Feature first
  EXPECT_EQ(U32(fram, 8) & 0x7FFFFFFF, 0x6844u + 44);  // TPS behind it

  // Every record reads back through the driver with its content.
  Bytes record(52, 0);
  ASSERT_EQ(driver->ReadTPSConfig(record.data()), 0);
  EXPECT_EQ(record, tps_before);
  Bytes rev(18, 0);
  ASSERT_EQ(driver->ReadRevLimitConfig(rev.data()), 0);
  // The created table's size word is 18, and RPM sits little-endian in bytes 4 and 5.
  EXPECT_EQ(U32(rev, 0), 18u);
  EXPECT_EQ(rev[4] | rev[5] << 8, 7000);
  Bytes launch(33, 0);
  Bytes speed(49, 0);
  ASSERT_EQ(driver->ReadLaunchControlConfig(launch.data()), 0);
  ASSERT_EQ(driver->ReadSpeedLimiterConfig(speed.data()), 0);
  EXPECT_EQ(launch, launch_speed[0]);
  EXPECT_EQ(speed, launch_speed[1]);
}

TEST_F(PatchEngineNoRevLimitTest, DeleteAndRecordsThatDoNothing) {
  // Records on the directories and on an unknown table are passed over.
  ASSERT_EQ(Apply({MakeRecord(kModify, 1, 2, kEqual, 1), MakeRecord(kModify, 5, 2, kEqual, 1),
                   MakeRecord(kCreate, 9, 0, 0, 0), MakeRecord(kDelete, 33, 0, 0, 0),
                   MakeRecord(kModify, 10, 9999, kEqual, 1)}),
            0);
  EXPECT_TRUE(Events("read").size() <= 2u);  // at most the Fram directory and TPS
  // Every skipped record is kept in order, so index 4 is the unknown-key record.
  EXPECT_EQ(engine_->SkippedRecords().size(), 5u);
  EXPECT_EQ(engine_->SkippedRecords()[4].key, 9999);

  // Deleting a table that is already absent only reports "absent" and leaves the Fram list
  // unchanged.
  ASSERT_EQ(Apply({MakeRecord(kDelete, 20, 0, 0, 0)}), 0);
  EXPECT_EQ(CountEvents("absent 20"), 1);
  EXPECT_FALSE(engine_->List(update::TZVSMemoryKind::kFram).HasChanges());

  ASSERT_EQ(Apply({MakeRecord(kDelete, 32, 0, 0, 0)}), 0);
  EXPECT_EQ(CountEvents("deleted 32"), 1);
  ASSERT_EQ(engine_->WriteFramTables(), 0);
  const Bytes fram = module_->ReadMemory(0x6800, 68);
  EXPECT_EQ(U32(fram, 60), 0u);  // Multiple Map Switch gone
  // After table 32 is deleted and the directory rewritten, TPS still reads back with its size word
  // of 52.
  Bytes tps(52, 0);
  EXPECT_EQ(Driver()->ReadTPSConfig(tps.data()), 0);
  EXPECT_EQ(U32(tps, 0), 52u);
}

TEST_F(PatchEngineTest, AFramTableWithoutAReplyMakesTheKindUnsafe) {
  // Find which memory read brings the TPS record, then lose its reply.
  {
    // A separate loader on the same manager counts the memory reads such a patch needs. Its scope
    // ends before the fault is set, so the fixture's loader starts cold.
    TZVSFileLoader probe(*manager_, Query(TDeviceKind::kPrimaryFuel));
    module_->ClearLog();
    ASSERT_EQ(probe.ApplyPatch(*MakePatch({MakeRecord(kModify, 10, Key(10, "Sample Rate"), kAdd, 1)})), 0);
  }
  const int reads = Count(sim::kCodeReadMemory);
  ASSERT_GT(reads, 0);
  // The fault drops the reply to the last of those reads, taken here to be the one that brings the
  // TPS record.
  module_->AddFault(sim::SimFault{sim::SimFaultKind::kNoReply, sim::kCodeReadMemory, reads - 1, 1, 1.0, 0, 0});
  module_->ClearLog();
  // A lost reply while reading a Fram table marks the whole Fram kind unsafe. Later patches on
  // Fram, including a Create, return kUnsafe, and the Fram write then returns 0 without sending
  // any memory write.
  EXPECT_EQ(Apply({MakeRecord(kModify, 10, Key(10, "Sample Rate"), kAdd, 1)}), TZVSFileLoader::kUnsafe);
  EXPECT_TRUE(engine_->Unsafe(update::TZVSMemoryKind::kFram));
  EXPECT_EQ(Apply({MakeRecord(kModify, 20, Key(20, "RPM"), kAdd, 1)}), TZVSFileLoader::kUnsafe);
  EXPECT_EQ(Apply({MakeRecord(kCreate, 20, 0, 0, 0)}), TZVSFileLoader::kUnsafe);
  EXPECT_EQ(engine_->WriteFramTables(), 0);
  EXPECT_EQ(Count(sim::kCodeWriteMemory), 0);
}

TEST_F(PatchEngineTest, AFailedRecordUndoesItsWholePatch) {
  const std::uint32_t tps = module_->RecordAddress("TPS");
  const std::uint32_t rev = module_->RecordAddress("Rev Limit");
  const Bytes tps_before = module_->ReadMemory(tps, 52);
  // The valid TPS modification is undone because the next record's action 4 fails, and the whole
  // patch returns -1.
  EXPECT_EQ(Apply({MakeRecord(kModify, 10, Key(10, "Sample Rate"), kEqual, 77), MakeRecord(4, 10, 0, 0, 0)}), -1);
  // Operator 9 fails the same way, so TPS ends unchanged. Only the third patch's Rev Limit edit
  // reaches the module.
  EXPECT_EQ(Apply({MakeRecord(kModify, 10, Key(10, "Mode"), 9, 1)}), -1);
  ASSERT_EQ(Apply({MakeRecord(kModify, 20, Key(20, "RPM"), kEqual, 4321)}), 0);
  module_->ClearLog();
  ASSERT_EQ(engine_->WriteFramTables(), 0);
  EXPECT_EQ(Events("written"), (std::vector<std::string>{"written Rev Limit"}));
  EXPECT_EQ(module_->ReadMemory(tps, 52), tps_before);
  const Bytes rpm = module_->ReadMemory(rev + 4, 2);
  EXPECT_EQ(rpm[0] | rpm[1] << 8, 4321);
}

class PatchEngineMovedDirectoryTest : public PatchEngineTest {
 protected:
  void SetUp() override {
    // Base config word 16 is changed to name 0x8100 (bytes 00 81 00 00 read little-endian) instead
    // of the usual read-write directory.
    PatchEngineTest::Start([](sim::SimModuleConfig& c) {
      sim::SimPatch base;
      base.address = sim::kBaseConfigAddress + 16;
      base.bytes = {0x00, 0x81, 0, 0};
      c.flash_patches.push_back(base);
      // A copy of the read-write directory at 0x8100, so the module works.
      const sim::SimImage image = sim::BuildImage(c.image, c.product_id);
      sim::SimPatch copy;
      copy.address = 0x8100;
      copy.bytes.assign(image.flash.begin() + 0x8000, image.flash.begin() + 0x8014);
      c.flash_patches.push_back(copy);
    });
  }
};

TEST_F(PatchEngineMovedDirectoryTest, TheReadWriteKindIsRefused) {
  // With the directory not where the loader expects it, the read-write kind is refused with
  // kUnsafe and nothing is marked changed. A later flash write succeeds but erases nothing.
  EXPECT_EQ(Apply({MakeRecord(kModify, 8, Key(8, "Trigger Edge"), kAdd, 1)}), TZVSFileLoader::kUnsafe);
  EXPECT_FALSE(engine_->FlashTablesChanged());
  EnterBootLoader();
  module_->ClearLog();
  EXPECT_EQ(engine_->WriteFlashTables(), 0);
  EXPECT_EQ(Count(sim::kCodeEraseFlashSector), 0);
}

}  // namespace

namespace {

// The read-write directory's word at 16 names a block that the packed
// tables would run into.
class PatchEngineTightBlockTest : public PatchEngineTest {
 protected:
  // Word 16 becomes 0x8050 (bytes 50 80 00 00). The packed tables would run from 0x8014 to 0x8014
  // + 24 + 104 + 93 = 0x80F1, past that block.
  void SetUp() override {
    PatchEngineTest::Start([](sim::SimModuleConfig& c) {
      sim::SimPatch word;
      word.address = 0x8000 + 16;
      word.bytes = {0x50, 0x80, 0, 0};
      c.flash_patches.push_back(word);
    });
  }
};

TEST_F(PatchEngineTightBlockTest, ARebuildThatWouldOverrunTheKeptBlockErasesNothing) {
  const std::uint32_t vr = module_->RecordAddress("VR");
  const std::uint8_t edge = module_->ReadFlash(vr + 8, 1)[0];
  ASSERT_EQ(Apply({MakeRecord(kModify, 8, Key(8, "Trigger Edge"), kEqual, edge ^ 1u)}), 0);
  const Bytes before = module_->ReadFlash(0x8000, 0x8000);
  EnterBootLoader();
  module_->ClearLog();
  // The overrun is caught before any erase: the write returns -1 and the sector is byte for byte
  // as before.
  EXPECT_EQ(engine_->WriteFlashTables(), -1);
  EXPECT_EQ(Count(sim::kCodeEraseFlashSector), 0);
  EXPECT_EQ(module_->ReadFlash(0x8000, 0x8000), before);
}

}  // namespace
