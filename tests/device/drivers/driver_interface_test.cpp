/*
 * Checks the default answers of the driver base classes. TBaseDriver and TKor5 refuse everything
 * with -1, while the USB drivers of real modules open and close with 0 even without a link.
 * Operations are gathered as member pointers, partly from the record lists' X-macros, so each
 * listed operation is called in one loop against an untouched buffer.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "device/drivers/driver.h"

namespace {

using device::TBaseDriver;
using device::TKor5;

TEST(DriverInterfaceTest, OpenAndCloseAnswerByClass) {
  TBaseDriver base;
  TKor5 kor5;
  EXPECT_EQ(base.Open(), -1);
  EXPECT_EQ(base.Close(), -1);
  EXPECT_EQ(kor5.Open(), -1);
  EXPECT_EQ(kor5.Close(), -1);

  // The drivers of real modules answer 0, whatever their link; a driver
  // without a link still answers without touching it.
  device::TKor5USB usb(nullptr);
  device::TQuenUSB quen(nullptr);
  // Called through a base reference, so the USB driver's own Open and Close are reached by virtual
  // dispatch.
  TBaseDriver& as_base = usb;
  EXPECT_EQ(as_base.Open(), 0);
  EXPECT_EQ(as_base.Close(), 0);
  EXPECT_EQ(quen.Open(), 0);
  EXPECT_EQ(quen.Close(), 0);
}

// Every operation of the family answers -1 until a class implements it.
TEST(DriverInterfaceTest, EveryOperationOfTheFamilyAnswersMinusOne) {
  TKor5 d;
  // Filled with 0xA5 and copied, so the final comparison shows that none of the refused calls
  // wrote into it.
  std::vector<std::uint8_t> buffer(1024, 0xA5);
  const std::vector<std::uint8_t> untouched = buffer;
  std::uint8_t* b = buffer.data();

  using Plain = std::int32_t (TKor5::*)();
  using Read = std::int32_t (TKor5::*)(std::uint8_t*);
  using Write = std::int32_t (TKor5::*)(const std::uint8_t*);

  for (Plain op : {&TKor5::PrepareCommit, &TKor5::CommitConfig, &TKor5::BeginMapWrite, &TKor5::EndMapWrite,
                   &TKor5::RequestBootApplication, &TKor5::RequestMainApplication}) {
    EXPECT_EQ((d.*op)(), -1);
  }
  // Every record operation of the lists, and the other reads.
#define LISTED_READ(Name, kind) &TKor5::Read##Name,
// Each macro turns one list entry into a member pointer; the config form appends Config to the
// entry's name.
#define LISTED_PAIR_READ(Name, kind) &TKor5::Read##Name##Config,
  const Read reads[] = {&TKor5::ReadFirmwareVersion,
                        &TKor5::ReadHardwareInfo,
                        &TKor5::ReadBaseConfig,
                        &TKor5::ReadROFlashTable,
                        &TKor5::ReadRWFlashTable,
                        &TKor5::ReadFramTable,
                        KOR5_FLASH_RECORD_READS(LISTED_READ)
                            KOR5_CONFIG_RECORD_OPERATIONS(LISTED_PAIR_READ, LISTED_PAIR_READ) &TKor5::ReadErrorLog,
                        &TKor5::ReadSerialNumber,
                        &TKor5::ReadGuid,
                        &TKor5::ReadModelNumber};
  for (Read op : reads) EXPECT_EQ((d.*op)(b), -1);
#define LISTED_WRITE(Name, kind) &TKor5::Write##Name##Config,
#define NO_WRITE(Name, kind)
  // The config list's second macro is for records that have no write, and NO_WRITE leaves them
  // out.
  const Write writes[] = {KOR5_CONFIG_RECORD_OPERATIONS(LISTED_WRITE, NO_WRITE)};
#undef NO_WRITE
#undef LISTED_WRITE
#undef LISTED_PAIR_READ
#undef LISTED_READ
  // Six named reads before the lists, four after, and the 7 and 25 that the two lists give: the
  // count catches a list entry that was added or dropped without notice.
  EXPECT_EQ(std::size(reads), 6u + 7u + 25u + 4u);
  // 24 writes against the 25 config reads, so one config record has no write and is left out here.
  EXPECT_EQ(std::size(writes), 24u);
  for (Write op : writes) EXPECT_EQ((d.*op)(b), -1);
  // The Feature write puts the module's stored size into the record.
  EXPECT_EQ(d.WriteFeatureConfig(b), -1);

  EXPECT_EQ(d.ReadChannelData(3, b, 6, b), -1);
  EXPECT_EQ(d.ReadMemory(0x6000, b, 16), -1);
  EXPECT_EQ(d.WriteMemory(0x6000, b, 16), -1);
  EXPECT_EQ(d.ReadFlash(0x6100, b, 16), -1);
  EXPECT_EQ(d.WriteFlash(0x28000, b, 1, 16), -1);
  EXPECT_EQ(d.EraseFlashSector(12), -1);
  EXPECT_EQ(d.SetProgramID(7), -1);
  EXPECT_EQ(buffer, untouched);
}

TEST(DriverInterfaceTest, ReadOnlyDirectorySizeIsAConstructionOption) {
  device::TKor5USB main_program(nullptr);
  // Passing kFirstThree changes the read size of the read-only flash table from the default of 20
  // to 16.
  device::TKor5USB utility(nullptr, {device::TROFlashTableRead::kFirstThree});
  EXPECT_EQ(main_program.ROFlashTableReadSize(), 20);
  EXPECT_EQ(utility.ROFlashTableReadSize(), 16);
}

}  // namespace
