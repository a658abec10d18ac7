/*
 * Tests the record layer of the Kor5 drivers against a simulated module, first over USB and then
 * over CAN through a secondary's tunnel. kOps pairs every record kind with its member-function
 * read and write, and most tests walk that table. They compare what the driver returns with the
 * simulator's flash and memory, and the request log with the expected chain: hardware info, base
 * configuration, directory, then the record in chunks of 256. Further tests cover directory ranges
 * and zero-fill, the Feature record's size rule, the write, prepare and commit order, and field
 * offsets. Each test builds its module and driver through the fixture; Reset is called before
 * rebuilding them inside a loop.
 */
#include "device/drivers/kor5_base.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/records/kor5_config_records.h"
#include "device/records/kor5_records.h"
#include "device/drivers/kor5_usb.h"
#include "tests/device/support/can_driver_test_support.h"
#include "device/drivers/kor5_can_2nd_fuel.h"
#include "tests/device/support/driver_test_support.h"
#include "sim/sim_can_fault.h"
#include "sim/sim_fault.h"
#include "sim/sim_image.h"

namespace {

using device::TKor5;
using device::TKor5Base;
using device::TKor5RecordDirectory;
using device::TKor5RecordInfo;
using device::TKor5RecordKind;
using device::TKor5USB;
using driver_test::Bytes;
using driver_test::kPrimary;
using driver_test::ModuleConfig;
using sim::SimFault;
using sim::SimFaultKind;

using Read = std::int32_t (TKor5::*)(std::uint8_t*);
using Write = std::int32_t (TKor5::*)(const std::uint8_t*);

// Every record operation of the interface with the record it must reach.
struct RecordOp {
  // Used as an index into the descriptor table, so its integer value must be below
  // Records().size().
  TKor5RecordKind kind;
  // Called through the driver as (driver.*op.read)(buffer); the buffer must hold at least the
  // record's size.
  Read read;
  Write write;  // null: no write, or the Feature write (its own tests)
};

// Each macro expands to one brace initializer with its own trailing comma, so the list macros can
// paste entries back to back; Name is token-pasted into the Read and Write member names.
#define RECORD_READ(Name, kind) {TKor5RecordKind::kind, &TKor5::Read##Name, nullptr},
#define RECORD_PAIR(Name, kind) {TKor5RecordKind::kind, &TKor5::Read##Name##Config, &TKor5::Write##Name##Config},
#define RECORD_FEATURE(Name, kind) {TKor5RecordKind::kind, &TKor5::Read##Name##Config, nullptr},
// The flash reads come first, then the configuration operations, built from the same list macros
// that the record headers provide.
const RecordOp kOps[] = {KOR5_FLASH_RECORD_READS(RECORD_READ)
                             KOR5_CONFIG_RECORD_OPERATIONS(RECORD_PAIR, RECORD_FEATURE)};
#undef RECORD_FEATURE
#undef RECORD_PAIR
#undef RECORD_READ

// The lists name every record of the descriptor table once.
TEST(Kor5RecordListTest, EveryDescriptorHasItsOperations) {
  // One counter per descriptor, indexed by the kind's value; .at throws if a kind lies beyond the
  // table.
  std::vector<int> seen(TKor5Base::Records().size(), 0);
  for (const RecordOp& op : kOps) ++seen.at(static_cast<std::size_t>(op.kind));
  // A count of 0 means a descriptor that no operation reaches, and 2 means a record listed twice.
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], 1) << TKor5Base::Records()[k].name;
}

// Maps the driver's directory to the simulator's; kFeature falls out of the switch, so it and any
// unlisted value map to kFeature.
sim::SimDirectory SimDirectoryOf(TKor5RecordDirectory d) {
  switch (d) {
    case TKor5RecordDirectory::kROFlash:
      return sim::SimDirectory::kROFlash;
    case TKor5RecordDirectory::kRWFlash:
      return sim::SimDirectory::kRWFlash;
    case TKor5RecordDirectory::kFram:
      return sim::SimDirectory::kFram;
    case TKor5RecordDirectory::kFeature:
      break;
  }
  return sim::SimDirectory::kFeature;
}

// The simulator's record at the same directory word.
const sim::SimRecordInfo* SimRecord(const TKor5RecordInfo& info) {
  // Linear search: a driver record's entry is matched against the simulator's directory word in
  // the same directory.
  for (const auto& r : sim::ConfigRecords()) {
    if (r.directory == SimDirectoryOf(info.directory) && r.word == info.entry) return &r;
  }
  // Callers assert on nullptr, so a driver record the simulator does not place fails with the
  // record's name.
  return nullptr;
}

// Flash records are read with the flash request and compared with the simulator's flash store; all
// others use module memory.
bool InFlash(const TKor5RecordInfo& info) {
  return info.directory == TKor5RecordDirectory::kROFlash || info.directory == TKor5RecordDirectory::kRWFlash;
}

// Little-endian store with no bounds check, so b must hold at + 4 bytes; for example 0x12345678 at
// 0 gives 78 56 34 12.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes U32Bytes(std::uint32_t v) {
  Bytes b(4);
  PutU32(b, 0, v);
  return b;
}

// (code, address, chunk length) of a request the module took.
struct Req {
  // Request code as logged, one of the k-constants below.
  std::uint16_t code;
  // Start address of the chunk, or -1 for requests that carry none, such as hardware info, prepare
  // and commit.
  std::int64_t address;
  int length;
  // The defaulted comparison lets EXPECT_EQ compare whole request vectors.
  bool operator==(const Req&) const = default;
};

// Found by googletest through argument lookup, so failures print code and address in hex and the
// length in decimal.
void PrintTo(const Req& r, std::ostream* os) {
  *os << std::hex << "{0x" << r.code << ", 0x" << r.address << std::dec << ", " << r.length << "}";
}

// Keeps only code, address and length of each log entry, so expected vectors can be written as
// literals.
std::vector<Req> Requests(const sim::SimModule& module) {
  std::vector<Req> out;
  for (const auto& r : module.Log()) out.push_back({r.code, r.address, r.length});
  return out;
}

// Hardware info is logged with address and length -1, as kFramChain shows.
constexpr std::uint16_t kHw = 0x00EA;
// Memory reads, used for Fram records and the Fram directory.
constexpr std::uint16_t kMem = 0x0003;
// Memory write; a record goes out in chunks of up to 256 bytes.
constexpr std::uint16_t kWrite = 0x0004;
// Flash reads, used for the base configuration, the flash directories and flash records.
constexpr std::uint16_t kFlash = 0x0006;
// A successful write ends with prepare and then commit; the commit tests check that order.
constexpr std::uint16_t kPrepare = 0x5001;
constexpr std::uint16_t kCommit = 0x5000;

// The chain up to the Fram directory of the default image.
const std::vector<Req> kFramChain = {{kHw, -1, -1}, {kFlash, 0x5000, 24}, {kMem, 0x6800, 68}};

class Kor5BaseTest : public driver_test::DriverTest {
 protected:
  // Adds the module under the default "primary" configuration unless a test passes its own.
  sim::SimModule& Primary(sim::SimModuleConfig config = ModuleConfig("primary")) { return AddModule(config); }

  // Counts how often a request code appears in the module's log since its last ClearLog.
  static int CountOf(const sim::SimModule& module, std::uint16_t code) {
    const auto codes = Codes(module);
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
  }
};

// --- the descriptor table ---------------------------------------------------

TEST_F(Kor5BaseTest, DescriptorTableAgreesWithTheModuleLayout) {
  // kOps, the descriptor table and the simulator's table must each hold exactly one entry per
  // record.
  ASSERT_EQ(TKor5Base::Records().size(), std::size(kOps));
  ASSERT_EQ(TKor5Base::Records().size(), sim::ConfigRecords().size());
  for (const TKor5RecordInfo& info : TKor5Base::Records()) {
    const sim::SimRecordInfo* other = SimRecord(info);
    ASSERT_NE(other, nullptr) << info.name;
    EXPECT_EQ(info.size, other->size) << info.name;
    // Compares addresses: Record(kind) must return the table's own entry, not a copy.
    EXPECT_EQ(&TKor5Base::Record(info.kind), &info);
    // A table_id of 0 means the record has no table id, so it is left out of the lookup check.
    if (info.table_id != 0) {
      EXPECT_EQ(TKor5Base::FindRecordByTableId(info.table_id), &info);
    }
  }
  // The directories and unknown ids have no record.
  for (int id : {0, 1, 5, 9, 33}) EXPECT_EQ(TKor5Base::FindRecordByTableId(id), nullptr) << id;
  // Dereferenced directly because id 27 must resolve; a nullptr here would crash the test instead
  // of failing it.
  EXPECT_EQ(TKor5Base::FindRecordByTableId(27)->kind, TKor5RecordKind::kCanRx);
}

// --- reads and writes of every record ---------------------------------------

// Each named operation reads its own record whole from where the module's
// directories put it; each write sends the record whole, then prepares and
// commits.
TEST_F(Kor5BaseTest, EveryRecordReadsItsPlaceAndWritesBackCommitted) {
  sim::SimModule& module = Primary();
  TKor5USB& driver = Driver();
  for (const RecordOp& op : kOps) {
    const TKor5RecordInfo& info = TKor5Base::Record(op.kind);
    SCOPED_TRACE(std::string(info.name));
    const sim::SimRecordInfo* sim_record = SimRecord(info);
    ASSERT_NE(sim_record, nullptr);
    // A zero address means the simulator's image does not place this record.
    const std::uint32_t address = module.RecordAddress(sim_record->name);
    ASSERT_NE(address, 0u);
    const auto size = static_cast<std::size_t>(info.size);

    // Filled beyond the record: nothing past its size is touched.
    Bytes read(size + 8, 0xEE);
    // Clearing the log makes its last entry the final chunk of this read.
    module.ClearLog();
    ASSERT_EQ((driver.*op.read)(read.data()), 0);
    const Bytes stored = InFlash(info) ? module.ReadFlash(address, size) : module.ReadMemory(address, size);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(size)), stored);
    EXPECT_EQ(Bytes(read.begin() + static_cast<std::ptrdiff_t>(size), read.end()), Bytes(8, 0xEE));
    const std::uint16_t record_code = InFlash(info) ? kFlash : kMem;
    ASSERT_FALSE(module.Log().empty());
    EXPECT_EQ(module.Log().back().code, record_code);
    // The last chunk must end exactly at address + size, so the record is read to its end and no
    // further.
    EXPECT_EQ(module.Log().back().address + module.Log().back().length, static_cast<std::int64_t>(address + size));
    // The generic read gives the same.
    Bytes again(size);
    // The generic read by kind must take the same path as the named member.
    ASSERT_EQ(driver.ReadRecord(op.kind, again.data()), 0);
    EXPECT_EQ(again, stored);

    // Read-only records and the Feature record stop here; the Feature write has its own tests.
    if (op.write == nullptr) continue;
    Bytes record = stored;
    // Bytes from 4 on are changed so the write is visible, while the first word, which holds the
    // record's stored size, is kept; for example byte 4 is XORed with 0x5E.
    for (std::size_t i = 4; i < size; ++i) record[i] = static_cast<std::uint8_t>(record[i] ^ (0x5A + i));
    const int commits = module.CommitCount();
    module.ClearLog();
    ASSERT_EQ((driver.*op.write)(record.data()), 0);
    EXPECT_EQ(module.ReadMemory(address, size), record);
    // The committed copy matching shows that the commit took the newly written bytes.
    EXPECT_EQ(module.CommittedMemory(address, size), record);
    EXPECT_EQ(module.CommitCount(), commits + 1);
    // Ceiling division by the 256-byte chunk: a 745-byte record needs 3 writes and a 52-byte one
    // needs 1.
    EXPECT_EQ(CountOf(module, kWrite), static_cast<int>((size + 255) / 256));
    const auto codes = Codes(module);
    ASSERT_GE(codes.size(), 3u);
    // The write ends with its last chunk, then prepare, then commit, with nothing in between.
    EXPECT_EQ(codes[codes.size() - 3], kWrite);
    EXPECT_EQ(codes[codes.size() - 2], kPrepare);
    EXPECT_EQ(codes[codes.size() - 1], kCommit);
  }
}

TEST_F(Kor5BaseTest, CanRxReadWalksTheChainThenReadsThreeChunks) {
  sim::SimModule& module = Primary();
  TKor5USB& driver = Driver();
  const std::uint32_t at = module.RecordAddress("Can Rx");
  device::TCanRxConfig record;
  module.ClearLog();
  ASSERT_EQ(driver.ReadCanRxConfig(record.Data()), 0);
  // The Fram chain: hardware info, the 24-byte base configuration at 0x5000 in flash, and the
  // 68-byte Fram directory at 0x6800 in memory.
  std::vector<Req> expected = kFramChain;
  expected.push_back({kMem, at, 256});
  expected.push_back({kMem, at + 256, 256});
  // 256 + 256 + 233 = 745, so the third chunk takes only the remainder.
  expected.push_back({kMem, at + 512, 233});
  EXPECT_EQ(Requests(module), expected);
  // The stored size is taken from the record's first word.
  EXPECT_EQ(record.StoredSize(), 745u);
}

TEST_F(Kor5BaseTest, FlashRecordsAndDirectoriesHaveNoWrite) {
  sim::SimModule& module = Primary();
  TKor5USB& driver = Driver();
  Bytes record(128);
  // Flash records and RW flash block 4 have no write, so the generic write refuses them with -1.
  for (TKor5RecordKind kind : {TKor5RecordKind::kSystem, TKor5RecordKind::kVR, TKor5RecordKind::kRWFlashBlock4}) {
    EXPECT_EQ(driver.WriteRecord(kind, record.data()), -1);
  }
  // A null buffer is refused with -1 on reads and writes alike.
  EXPECT_EQ(driver.ReadRecord(TKor5RecordKind::kTPS, nullptr), -1);
  EXPECT_EQ(driver.WriteTPSConfig(nullptr), -1);
  EXPECT_EQ(driver.WriteFeatureConfig(nullptr), -1);
  EXPECT_EQ(driver.ReadFramTable(nullptr), -1);
  // Nothing reached the module, so these checks come before any request.
  EXPECT_TRUE(module.Log().empty());
}

// --- the directory chain ----------------------------------------------------

TEST_F(Kor5BaseTest, BaseConfigurationAddressMustLieInItsRange) {
  struct Case {
    std::uint32_t address;
    int result;
  };
  // The base configuration address must lie in 0x5000 to 0x6000 inclusive; one past either end is
  // refused.
  for (const Case c : {Case{0x5000, 0}, Case{0x6000, 0}, Case{0x6001, -1}, Case{0x4FFF, -1}}) {
    SCOPED_TRACE(c.address);
    Reset();
    auto config = ModuleConfig("primary");
    config.base_config_address = c.address;
    sim::SimModule& module = Primary(config);
    TKor5USB& driver = Driver();
    device::TBaseConfig base;
    module.ClearLog();
    EXPECT_EQ(driver.ReadBaseConfig(base.Data()), c.result);
    // An address out of range is refused after hardware info, before the base configuration is
    // read.
    std::vector<Req> expected = {{kHw, -1, -1}};
    if (c.result == 0) expected.push_back({kFlash, c.address, 24});
    EXPECT_EQ(Requests(module), expected);
    if (c.result == 0) {
      // The default image's base configuration points the read-only flash directory at 0x7000.
      EXPECT_EQ(base.ROFlashTableAddress(), 0x7000u);
    }
  }
}

// A Fram directory word is taken without its flag bit; a word outside the
// Fram area, or 0, stops the read after the directory.
TEST_F(Kor5BaseTest, FramWordsAreCheckedWithoutTheirFlag) {
  struct Case {
    std::uint32_t word;
    int result;
  };
  // The flag bit is stripped before the check, so 0x6900 with or without it passes; 0x7400 and
  // 0x67FF lie outside the Fram area, and 0 is refused.
  for (const Case c : {Case{0x6900 | device::kKor5AddressFlag, 0}, Case{0x6900, 0},
                       Case{0x7400 | device::kKor5AddressFlag, -1}, Case{0x67FF, -1}, Case{0, -1}}) {
    SCOPED_TRACE(c.word);
    Reset();
    sim::SimModule& module = Primary();
    // Entry 2 of the Fram directory: 0x6800 + 4 * 2 = 0x6808.
    module.WriteMemory(0x6800 + 4 * 2, U32Bytes(c.word));  // the TPS word
    TKor5USB& driver = Driver();
    device::TTPSConfig tps;
    module.ClearLog();
    EXPECT_EQ(driver.ReadTPSConfig(tps.Data()), c.result);
    std::vector<Req> expected = kFramChain;
    // Only a word that passes the check leads to the 52-byte TPS read at 0x6900.
    if (c.result == 0) expected.push_back({kMem, 0x6900, 52});
    EXPECT_EQ(Requests(module), expected);
  }
  // The directory's own address: 0x7400 is outside.
  Reset();
  sim::SimModule& module = Primary();
  // Offset 12 of the base configuration holds the Fram directory's address; 0x7400 fails the range
  // check, so the walk stops before the directory is read.
  module.WriteFlash(0x5000 + 12, U32Bytes(0x7400 | device::kKor5AddressFlag));
  TKor5USB& driver = Driver();
  device::TFramTable table;
  module.ClearLog();
  EXPECT_EQ(driver.ReadFramTable(table.Data()), -1);
  EXPECT_EQ(Requests(module), (std::vector<Req>{{kHw, -1, -1}, {kFlash, 0x5000, 24}}));
}

// A directory shorter than this system knows reads zero beyond its stored
// size; the records of the missing words then fail the range check.
TEST_F(Kor5BaseTest, DirectoriesAreZeroFilledBeyondTheirStoredSize) {
  sim::SimModule& module = Primary();
  TKor5USB& driver = Driver();
  // The full 20-byte read-only directory of the default image, kept for comparison.
  const Bytes full = module.ReadFlash(0x7000, 20);

  // A stored size of 12 keeps the size word and the next two entries; bytes 12 to 19 read as zero.
  module.WriteFlash(0x7000, U32Bytes(12));
  Bytes table(20, 0xEE);
  ASSERT_EQ(driver.ReadROFlashTable(table.data()), 0);
  Bytes expected = full;
  PutU32(expected, 0, 12);
  std::fill(expected.begin() + 12, expected.end(), 0);
  EXPECT_EQ(table, expected);
  device::TDACConfig dac;
  module.ClearLog();
  // DAC's entry lies beyond the stored size, reads as 0 and fails the range check, so no record
  // read follows.
  EXPECT_EQ(driver.ReadDACConfig(dac.Data()), -1);
  EXPECT_EQ(CountOf(module, kFlash), 2);  // base configuration and directory only
  device::TSystemConfig system;
  // System's entry lies within the first 12 bytes, so it still reads.
  EXPECT_EQ(driver.ReadSystemConfig(system.Data()), 0);

  // A stored size of 0 leaves nothing, the size included.
  module.WriteFlash(0x8000, U32Bytes(0));
  std::fill(table.begin(), table.end(), 0xEE);
  ASSERT_EQ(driver.ReadRWFlashTable(table.data()), 0);
  EXPECT_EQ(table, Bytes(20, 0));
  // The Fram directory shortened the same way; TPS's word becomes 0 and is refused.
  module.WriteMemory(0x6800, U32Bytes(0));
  Bytes fram(68, 0xEE);
  ASSERT_EQ(driver.ReadFramTable(fram.data()), 0);
  EXPECT_EQ(fram, Bytes(68, 0));
  device::TTPSConfig tps;
  EXPECT_EQ(driver.ReadTPSConfig(tps.Data()), -1);
}

// Every flash record whose word lies outside its directory's range gives -1
// with its buffer untouched and no record read (System, VR, Channel and the
// block 4 included).
TEST_F(Kor5BaseTest, FlashRecordOutsideItsRangeGivesMinusOne) {
  sim::SimModule& module = Primary();
  TKor5USB& driver = Driver();
  for (const RecordOp& op : kOps) {
    const TKor5RecordInfo& info = TKor5Base::Record(op.kind);
    if (!InFlash(info)) continue;
    SCOPED_TRACE(std::string(info.name));
    // The read-only directory sits at 0x7000 and the read-write directory at 0x8000 in the default
    // image.
    const bool ro = info.directory == TKor5RecordDirectory::kROFlash;
    const std::uint32_t directory = ro ? 0x7000 : 0x8000;
    const std::uint32_t word_at = directory + 4 * static_cast<std::uint32_t>(info.entry);
    const Bytes word = module.ReadFlash(word_at, 4);
    // For each directory: one below its range, the first address past it, and 0.
    for (std::uint32_t outside : {ro ? 0x6FFFu : 0x7FFFu, ro ? 0x8000u : 0x10000u, 0u}) {
      module.WriteFlash(word_at, U32Bytes(outside));
      Bytes buffer(static_cast<std::size_t>(info.size), 0xEE);
      module.ClearLog();
      EXPECT_EQ((driver.*op.read)(buffer.data()), -1) << outside;
      // The buffer is left untouched, so nothing is copied on failure.
      EXPECT_EQ(buffer, Bytes(buffer.size(), 0xEE));
      // Two flash requests: the base configuration and the directory, with no record read.
      EXPECT_EQ(CountOf(module, kFlash), 2);
    }
    // Restores the word so the next record sees the default image.
    module.WriteFlash(word_at, word);
  }
}

// A failure inside the chain is returned as it is and ends the walk there.
TEST_F(Kor5BaseTest, ChainFailuresArePassedOn) {
  struct Case {
    std::uint16_t code;
    std::vector<std::uint16_t> sent;
  };
  // Each case lists the requests sent up to and including the one that fails.
  const Case cases[] = {
      {kHw, {kHw}},
      {kFlash, {kHw, kFlash}},
      {kMem, {kHw, kFlash, kMem}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Reset();
    sim::SimModule& module = Primary();
    // A status fault on the given request code.
    module.AddFault(SimFault::Make(SimFaultKind::kStatus, c.code));
    TKor5USB& driver = Driver();
    device::TTPSConfig tps;
    module.ClearLog();
    // A failure in the chain comes back as -2 even from a write, and nothing is committed.
    EXPECT_EQ(driver.WriteTPSConfig(tps.Data()), -2);
    EXPECT_EQ(Codes(module), c.sent);
    EXPECT_EQ(module.CommitCount(), 0);
  }
}

// The synchronisation utility's drivers read 16 bytes of the read-only
// directory and leave the rest of the caller's buffer alone.
TEST_F(Kor5BaseTest, UtilityReadsTheShortReadOnlyDirectory) {
  sim::SimModule& module = Primary();
  // This option reads only the first 16 bytes of the read-only directory.
  TKor5USB& driver = Driver(kPrimary, {device::TROFlashTableRead::kFirstThree});
  Bytes table(20, 0xEE);
  module.ClearLog();
  ASSERT_EQ(driver.ReadROFlashTable(table.data()), 0);
  // The directory read is a single 16-byte flash request at 0x7000.
  EXPECT_EQ(Requests(module).back(), (Req{kFlash, 0x7000, 16}));
  Bytes expected = module.ReadFlash(0x7000, 16);
  expected.resize(20, 0xEE);
  EXPECT_EQ(table, expected);

  device::TSystemConfig system;
  ASSERT_EQ(driver.ReadSystemConfig(system.Data()), 0);
  // System's entry lies within the 16 bytes, so it still reads.
  EXPECT_EQ(system.NumGears(), 6);
  // A stored size of 8 zero-fills within the 16 bytes only.
  module.WriteFlash(0x7000, U32Bytes(8));
  std::fill(table.begin(), table.end(), 0xEE);
  ASSERT_EQ(driver.ReadROFlashTable(table.data()), 0);
  // Bytes 8 to 15 are zeroed by the stored size and bytes 16 to 19 keep 0xEE: zero-fill never goes
  // past the 16 bytes read.
  EXPECT_EQ(Bytes(table.begin() + 8, table.end()), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(Kor5BaseTest, IdentityRecordsAtTheirFlashAddresses) {
  auto config = ModuleConfig("primary");
  config.image.serial_number = "KV5-0000-1234-AB";
  config.image.model_number = "MODEL-7";
  config.image.map_type = 3;
  sim::SimModule& module = Primary(config);
  TKor5USB& driver = Driver();

  device::TSerialNumber serial;
  device::TGuidRecord guid;
  device::TModelNumber model;
  module.ClearLog();
  ASSERT_EQ(driver.ReadSerialNumber(serial.Data()), 0);
  ASSERT_EQ(driver.ReadGuid(guid.Data()), 0);
  ASSERT_EQ(driver.ReadModelNumber(model.Data()), 0);
  // No hardware info or directory requests: the identity records come from fixed flash addresses.
  EXPECT_EQ(Requests(module),
            (std::vector<Req>{{kFlash, 0x6110, 16}, {kFlash, 0x6100, 16}, {kFlash, 0x20000, 22}}));
  EXPECT_EQ(serial.Characters(), "KV5-0000-1234-AB");
  EXPECT_EQ(guid.Word(0), config.image.identity[0]);
  EXPECT_EQ(guid.Word(3), config.image.identity[3]);
  // The model number comes back padded with spaces to 16 characters.
  EXPECT_EQ(model.ModelNumber(), "MODEL-7         ");
  EXPECT_EQ(model.MapType(), 3);
}

// --- the Feature record -----------------------------------------------------

TEST_F(Kor5BaseTest, ShortFeatureRecordHidesTheFeatureWordsItLacks) {
  sim::SimModule& module = Primary();
  TKor5USB& driver = Driver();
  const std::uint32_t at = module.RecordAddress("Feature");
  // A stored size of 12 covers the size word, the flags word and feature word 2 only.
  module.WriteMemory(at, U32Bytes(12));
  module.WriteMemory(at + 4, U32Bytes(0x41));
  // 44 bytes is the full Feature record the driver knows.
  const Bytes stored = module.ReadMemory(at, 44);

  device::TFeatureConfig feature;
  feature.bytes.fill(0xEE);
  ASSERT_EQ(driver.ReadFeatureConfig(feature.Data()), 0);
  Bytes expected = stored;
  // Everything past the stored size is zeroed, whatever the module holds there.
  std::fill(expected.begin() + 12, expected.end(), 0);
  EXPECT_EQ(Bytes(feature.bytes.begin(), feature.bytes.end()), expected);
  EXPECT_EQ(feature.Flags(), 0x41u);
  device::TFeatureConfig module_record;
  std::copy(stored.begin(), stored.end(), module_record.bytes.begin());
  EXPECT_EQ(feature.Word(2), module_record.Word(2));
  // Word 2 is nonzero, so matching the module's value shows it was really copied.
  EXPECT_NE(feature.Word(2), 0u);

  device::TQuickShiftConfig quick;
  module.ClearLog();
  // The full 44-byte Feature record is read, and quick shift's word lies past the stored size, so
  // -1 follows with no further request.
  EXPECT_EQ(driver.ReadQuickShiftConfig(quick.Data()), -1);
  std::vector<Req> chain = kFramChain;
  chain.push_back({kMem, at, 44});
  EXPECT_EQ(Requests(module), chain);
  device::TMapSwitchConfig map_switch;
  EXPECT_EQ(driver.ReadMapSwitchConfig(map_switch.Data()), 0);
  // Map switch still reads, and its record reports a stored size of 9.
  EXPECT_EQ(map_switch.StoredSize(), 9u);
  // Launch control and the speed limiter sit beyond the short record too.
  device::TLaunchControlConfig launch;
  device::TSpeedLimiterConfig limiter;
  EXPECT_EQ(driver.ReadLaunchControlConfig(launch.Data()), -1);
  EXPECT_EQ(driver.ReadSpeedLimiterConfig(limiter.Data()), -1);
}

// The Feature write never goes beyond the size the module holds, and the
// caller's record takes that size. A module size below 8 is refused with
// nothing written or committed.
TEST_F(Kor5BaseTest, FeatureWriteFollowsTheModulesStoredSize) {
  struct Case {
    std::uint32_t module_size;
    int result;
    int written;
  };
  // 44 is the full size, 40 writes less, 60 is capped at 44, 8 is the smallest accepted; 7, 0 and
  // 0xFFFFFFFF are refused.
  const Case cases[] = {
      {44, 0, 44}, {40, 0, 40}, {60, 0, 44}, {8, 0, 8}, {7, -2, 0}, {0, -2, 0}, {0xFFFFFFFFu, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module_size);
    Reset();
    sim::SimModule& module = Primary();
    TKor5USB& driver = Driver();
    const std::uint32_t at = module.RecordAddress("Feature");
    module.WriteMemory(at, U32Bytes(c.module_size));
    const Bytes before = module.ReadMemory(at, 64);

    Bytes record = module.ReadMemory(at, 44);
    // The caller's size word is deliberately wrong, to show that the module's size wins.
    PutU32(record, 0, 99);  // whatever the caller holds there
    record[4] = 0x5F;
    const Bytes sent = record;
    module.ClearLog();
    EXPECT_EQ(driver.WriteFeatureConfig(record.data()), c.result);
    if (c.result != 0) {
      // On refusal the caller's buffer, module memory and commit state are all unchanged.
      EXPECT_EQ(record, sent);
      EXPECT_EQ(CountOf(module, kWrite), 0);
      EXPECT_EQ(CountOf(module, kPrepare), 0);
      EXPECT_EQ(CountOf(module, kCommit), 0);
      EXPECT_EQ(module.ReadMemory(at, 64), before);
      continue;
    }
    Bytes expected_record = sent;
    // On success the driver writes the module's size into the caller's first word.
    PutU32(expected_record, 0, c.module_size);
    EXPECT_EQ(record, expected_record);
    std::vector<Req> expected = kFramChain;
    // The driver first reads the 4-byte size word, then writes the record once, capped at that
    // size.
    expected.push_back({kMem, at, 4});
    expected.push_back({kWrite, at, c.written});
    expected.push_back({kPrepare, -1, -1});
    expected.push_back({kCommit, -1, -1});
    EXPECT_EQ(Requests(module), expected);
    Bytes memory = before;
    // Only the first written bytes change; the rest of the 64 keep their earlier contents.
    std::copy_n(expected_record.begin(), c.written, memory.begin());
    EXPECT_EQ(module.ReadMemory(at, 64), memory);
    EXPECT_EQ(module.CommittedMemory(at, 64), memory);
  }
}

// The generic write of the Feature record keeps the size rule but leaves
// the caller's record as it was.
TEST_F(Kor5BaseTest, GenericFeatureWriteLeavesTheCallersRecord) {
  sim::SimModule& module = Primary();
  TKor5USB& driver = Driver();
  const std::uint32_t at = module.RecordAddress("Feature");
  module.WriteMemory(at, U32Bytes(40));
  Bytes record = module.ReadMemory(at, 44);
  PutU32(record, 0, 99);
  const Bytes sent = record;
  ASSERT_EQ(driver.WriteRecord(TKor5RecordKind::kFeature, record.data()), 0);
  // Unlike the named write, the generic write leaves the caller's 99 in place.
  EXPECT_EQ(record, sent);
  // The module still holds 40, so the size word written is the module's, not the caller's.
  EXPECT_EQ(module.ReadMemory(at, 4), U32Bytes(40));
  EXPECT_EQ(module.CommitCount(), 1);
}

// --- commit ---------------------------------------------------------------------

TEST_F(Kor5BaseTest, WriteIsCommittedOnlyAfterItSucceeded) {
  struct Case {
    const char* what;
    SimFault fault;
    std::vector<std::uint16_t> tail;  // the requests after the chain
    int commits;
  };
  // The tail shows where each failure stops: a refused write never prepares, and a refused prepare
  // never commits.
  const Case cases[] = {
      {"prepare refused", SimFault::Make(SimFaultKind::kStatus, kPrepare), {kWrite, kPrepare}, 0},
      {"write refused", SimFault::Make(SimFaultKind::kStatus, kWrite), {kWrite}, 0},
      {"commit refused", SimFault::Make(SimFaultKind::kStatus, kCommit), {kWrite, kPrepare, kCommit}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    sim::SimModule& module = Primary();
    module.AddFault(c.fault);
    TKor5USB& driver = Driver();
    device::TTPSConfig tps;
    ASSERT_EQ(driver.ReadTPSConfig(tps.Data()), 0);
    // Changes a value so the write carries new content.
    tps.SetVolts(0, 450);
    module.ClearLog();
    EXPECT_EQ(driver.WriteTPSConfig(tps.Data()), -2);
    std::vector<std::uint16_t> expected = {kHw, kFlash, kMem};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Codes(module), expected);
    EXPECT_EQ(module.CommitCount(), c.commits);
  }
}

// A record written in several chunks that fails part-way leaves the chunks
// before the failing one in module memory, uncommitted.
TEST_F(Kor5BaseTest, FailedChunkLeavesTheEarlierChunksUncommitted) {
  sim::SimModule& module = Primary();
  // The first chunk is accepted and the second refused, as the memory checks below show.
  module.AddFault(SimFault::RefuseAt(kWrite, 1));
  TKor5USB& driver = Driver();
  const std::uint32_t at = module.RecordAddress("Can Rx");
  const Bytes committed = module.CommittedMemory(at, 745);
  Bytes record = driver_test::Pattern(745, 3);
  // The first word holds the stored size, set to the full 745.
  PutU32(record, 0, 745);
  EXPECT_EQ(driver.WriteCanRxConfig(record.data()), -2);
  const Bytes memory = module.ReadMemory(at, 745);
  EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 256), Bytes(record.begin(), record.begin() + 256));
  // From byte 256 on, the memory still holds the committed contents.
  EXPECT_EQ(Bytes(memory.begin() + 256, memory.end()), Bytes(committed.begin() + 256, committed.end()));
  EXPECT_EQ(module.CommittedMemory(at, 745), committed);
  // No prepare follows the failed chunk, so nothing is committed.
  EXPECT_EQ(CountOf(module, kPrepare), 0);
}

// --- record layouts ----------------------------------------------------------

// The accessors read what the module's own image put at each field.
TEST_F(Kor5BaseTest, RecordAccessorsReadTheModulesFields) {
  auto config = ModuleConfig("primary");
  config.image.num_channels = 3;
  config.image.num_cylinders = 2;
  config.image.num_gears = 5;
  config.image.assoc_cylinders = {0, 1, 1, 0};
  config.image.channel_types = {1, 1, 2, 0};
  config.image.wideband_sensors = 2;
  Primary(config);
  TKor5USB& driver = Driver();

  device::TSystemConfig system;
  ASSERT_EQ(driver.ReadSystemConfig(system.Data()), 0);
  // System's stored size in this image is 23.
  EXPECT_EQ(system.StoredSize(), 23u);
  EXPECT_EQ(system.NumChannels(), 3);
  EXPECT_EQ(system.NumCylinders(), 2);
  EXPECT_EQ(system.NumGears(), 5);
  EXPECT_EQ(system.AssocCylinder(2), 1);
  EXPECT_EQ(system.ChannelType(2), device::TSystemConfig::kOutputIgnition);
  // Channel, cylinder and gear counts, then four associated cylinders, then four channel types.
  EXPECT_EQ(system.LayoutBytes(), (std::array<std::uint8_t, 11>{3, 2, 5, 0, 1, 1, 0, 1, 1, 2, 0}));

  device::TWidebandConfig wideband;
  ASSERT_EQ(driver.ReadWidebandConfig(wideband.Data()), 0);
  EXPECT_EQ(wideband.NumModules(), 2);
  EXPECT_EQ(wideband.Stoich(), 1470);
  EXPECT_EQ(wideband.ExtendedID(1), 1);
  EXPECT_EQ(wideband.Timeout(1), 1000);
  EXPECT_EQ(wideband.CylinderFlags(0), 0x1);  // fuel outputs 0 and 1, one per sensor
  EXPECT_EQ(wideband.CylinderFlags(1), 0x2);

  device::TNetworkConfig network;
  ASSERT_EQ(driver.ReadNetworkConfig(network.Data()), 0);
  EXPECT_EQ(network.NumModules(), 0);  // no members: the primary is never listed

  device::TVRConfig vr;
  ASSERT_EQ(driver.ReadVRConfig(vr.Data()), 0);
  EXPECT_EQ(vr.TriggerEdge(), 1);
  EXPECT_EQ(vr.RPMMultiplier(), 1);
  EXPECT_EQ(vr.Timeout(), 500);
  EXPECT_EQ(vr.NumSections(), 1);
  EXPECT_EQ(vr.NumElements(0), 1);

  device::TO2Config o2;
  ASSERT_EQ(driver.ReadO2Config(o2.Data()), 0);
  EXPECT_EQ(o2.NumChannels(), 2);
}

// Repeated fields step by their stride from odd offsets, multi-byte values
// are little-endian, and an element number outside its field throws instead
// of landing on a neighbour.
TEST(Kor5ConfigRecordTest, FieldsSitAtTheirOffsets) {
  device::TCanRxConfig rx;
  rx.SetChannelTimeout(1, 0xBEEF);  // "Channel Timeout 1" is byte 99
  EXPECT_EQ(rx.U8(99), 0xEF);
  EXPECT_EQ(rx.U8(100), 0xBE);
  rx.SetChannelOffset(15, device::TCanRxConfig::kOffsetFlag);
  // Channel blocks start at byte 9 with a stride of 46; the offset field sits 24 bytes into block
  // 15: 9 + 690 + 24 = 723.
  EXPECT_EQ(rx.U8(9 + 46 * 15 + 24), 0x80);
  rx.SetChannelInputMinimum(0, -2);
  // Byte 37 is channel 0's minimum, 9 + 28, stored as two's complement and read back signed.
  EXPECT_EQ(rx.U32(37), 0xFFFFFFFEu);
  EXPECT_EQ(rx.ChannelInputMinimum(0), -2);

  device::TO2Config o2;
  o2.SetBaseTarget(1, 0x1234);  // byte 53
  o2.SetFactoryBaseTarget(0, 0x5678);  // byte 35
  EXPECT_EQ(o2.U16(53), 0x1234);
  EXPECT_EQ(o2.U16(35), 0x5678);

  device::TStartFuelConfig start;
  start.SetTemperatureTableTemp(9, -400);  // byte 38
  start.SetTemperatureTableTrim(9, -5);    // byte 40
  EXPECT_EQ(start.S16(38), -400);
  EXPECT_EQ(start.S8(40), -5);

  device::TNetworkConfig network;
  // The 64-bit value is stored as two little-endian words: the low word at 4 and the high word at
  // 8.
  network.SetPositionModes(0x8000000000000001ull);
  EXPECT_EQ(network.U32(4), 1u);
  EXPECT_EQ(network.U32(8), 0x80000000u);
  EXPECT_EQ(network.PositionModes(), 0x8000000000000001ull);

  device::TSpeedLimiterConfig limiter;
  limiter.SetU8(45, 0xC0);
  // Only the low six bits are replaced: 0xC0 with 0xFF gives 0xFF, and then 0x01 gives 0xC1.
  limiter.SetLimitedGears(0xFF);
  EXPECT_EQ(limiter.U8(45), 0xFF);
  limiter.SetLimitedGears(0x01);
  EXPECT_EQ(limiter.U8(45), 0xC1);
  limiter.SetGearRPM(5, 9000);  // byte 16
  EXPECT_EQ(limiter.U16(16), 9000);

  device::TLaunchControlConfig launch;
  // A 32-bit field at an odd offset.
  launch.SetArmingTime(1500);  // bytes 21 to 24
  EXPECT_EQ(launch.U32(21), 1500u);

  device::TVRConfig vr;
  vr.SetDivider(9, 7);  // byte 83
  EXPECT_EQ(vr.U16(83), 7);

  device::TFeatureConfig feature;
  feature.SetWord(10, 0x80006A00);  // the speed limiter's word at 40
  EXPECT_EQ(feature.U32(40), 0x80006A00u);

  // Channel indices run 0 to 15, so 16 is out of range.
  EXPECT_THROW(rx.ChannelTimeout(16), std::out_of_range);
  EXPECT_THROW(o2.BaseTarget(-1), std::out_of_range);
  // Words 0 and 1 are the size and flags, so Word accepts feature word indices only.
  EXPECT_THROW(feature.Word(1), std::out_of_range);
  // The 68-byte Fram directory holds 17 words, 0 to 16.
  EXPECT_THROW(device::TFramTable().Word(17), std::out_of_range);
}

// --- over the CAN bus -----------------------------------------------------------

// The same records, through the CAN driver of a secondary at address 1
// behind the primary's tunnel.
class Kor5BaseCANTest : public can_driver_test::CANDriverTest {
 protected:
  // Adds a secondary fuel node at CAN address 1 and builds the CAN driver for that address on the
  // fixture's bus.
  void SetUp() override {
    CANDriverTest::SetUp();
    node_ = &AddFuelNode("secondary", sim::kCANClassSecondary, 1);
    driver_ = std::make_unique<device::TKor5CAN2ndFuel>(can_.get(), 1);
  }
  void TearDown() override {
    // The driver was built on the raw pointer from can_, so it is released before the base
    // teardown runs.
    driver_.reset();
    CANDriverTest::TearDown();
  }

  sim::SimModule& Secondary() { return ModuleOf(*node_); }

 public:
  struct CANReq {
    std::string name;
    std::int64_t address;
    int length;
    bool operator==(const CANReq&) const = default;
  };
  // Turns the node log into comparable entries; only ReadMemory and ReadFlash keep their address
  // and length.
  std::vector<CANReq> CANRequests() const {
    std::vector<CANReq> out;
    for (const auto& r : node_->Log()) {
      // The hardware information goes as four commands at once.
      if (r.name.rfind("HardwareInfo", 0) == 0) {
        // The four HardwareInfo commands collapse into one entry unless the previous entry is
        // already HardwareInfo.
        if (out.empty() || out.back().name != "HardwareInfo") out.push_back({"HardwareInfo", -1, -1});
        continue;
      }
      const bool chunk = r.name == "ReadMemory" || r.name == "ReadFlash";
      out.push_back({r.name, chunk ? r.address : -1, chunk ? r.length : -1});
    }
    return out;
  }

 protected:
  sim::SimCANNode* node_ = nullptr;
  std::unique_ptr<device::TKor5CAN2ndFuel> driver_;
};

// googletest printer for CANReq, found through argument lookup.
void PrintTo(const Kor5BaseCANTest::CANReq& r, std::ostream* os) {
  *os << "{" << r.name << std::hex << ", 0x" << r.address << std::dec << ", " << r.length << "}";
}

TEST_F(Kor5BaseCANTest, EveryRecordRoundTripsOverCAN) {
  sim::SimModule& module = Secondary();
  device::TKor5CAN2ndFuel& driver = *driver_;
  for (const RecordOp& op : kOps) {
    const TKor5RecordInfo& info = TKor5Base::Record(op.kind);
    SCOPED_TRACE(std::string(info.name));
    // Dereferenced without a check; the USB descriptor test already asserts every record has a
    // simulator entry.
    const std::uint32_t address = module.RecordAddress(SimRecord(info)->name);
    ASSERT_NE(address, 0u);
    const auto size = static_cast<std::size_t>(info.size);
    Bytes read(size, 0xEE);
    ASSERT_EQ((driver.*op.read)(read.data()), 0);
    const Bytes stored = InFlash(info) ? module.ReadFlash(address, size) : module.ReadMemory(address, size);
    EXPECT_EQ(read, stored);
    if (op.write == nullptr) continue;
    Bytes record = stored;
    // Inverts every byte after the size word so the write is visible.
    for (std::size_t i = 4; i < size; ++i) record[i] = static_cast<std::uint8_t>(~record[i]);
    const int commits = module.CommitCount();
    ASSERT_EQ((driver.*op.write)(record.data()), 0);
    EXPECT_EQ(module.CommittedMemory(address, size), record);
    EXPECT_EQ(module.CommitCount(), commits + 1);
  }
}

TEST_F(Kor5BaseCANTest, CanRxReadAndFeatureWriteOverCAN) {
  sim::SimModule& module = Secondary();
  const std::uint32_t rx = module.RecordAddress("Can Rx");
  device::TCanRxConfig record;
  node_->ClearLog();
  ASSERT_EQ(driver_->ReadCanRxConfig(record.Data()), 0);
  // The same chain and 256-byte chunks as over USB, under CAN command names.
  EXPECT_EQ(CANRequests(), (std::vector<CANReq>{{"HardwareInfo", -1, -1},
                                                {"ReadFlash", 0x5000, 24},
                                                {"ReadMemory", 0x6800, 68},
                                                {"ReadMemory", rx, 256},
                                                {"ReadMemory", rx + 256, 256},
                                                {"ReadMemory", rx + 512, 233}}));
  EXPECT_EQ(Bytes(record.bytes.begin(), record.bytes.end()), module.ReadMemory(rx, 745));

  const std::uint32_t at = module.RecordAddress("Feature");
  // The module holds 40 while the caller sends 44, so the write is capped at 40.
  module.WriteMemory(at, U32Bytes(40));
  Bytes feature = module.ReadMemory(at, 44);
  PutU32(feature, 0, 44);
  feature[4] = 0x44;
  node_->ClearLog();
  ASSERT_EQ(driver_->WriteFeatureConfig(feature.data()), 0);
  // As over USB, the caller's size word is replaced by the module's 40.
  EXPECT_EQ(Bytes(feature.begin(), feature.begin() + 4), U32Bytes(40));
  EXPECT_EQ(module.CommittedMemory(at, 40), Bytes(feature.begin(), feature.begin() + 40));
  const auto names = CANRequests();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2].name, "PrepareCommit");
  EXPECT_EQ(names.back().name, "CommitConfig");

  // A refused prepare ends the write without the commit.
  node_->AddFault(sim::SimCANFault::Make(sim::SimCANFaultKind::kNoAck, sim::kCANCommandPrepareCommit));
  device::TTPSConfig tps;
  ASSERT_EQ(driver_->ReadTPSConfig(tps.Data()), 0);
  const int commits = module.CommitCount();
  node_->ClearLog();
  EXPECT_EQ(driver_->WriteTPSConfig(tps.Data()), -2);
  // The write stops at PrepareCommit, so no CommitConfig is sent and the commit count stays the
  // same.
  EXPECT_EQ(CANRequests().back().name, "PrepareCommit");
  EXPECT_EQ(module.CommitCount(), commits);
}

}  // namespace
