/*
 * Checks how an axis stores its values in a byte block, how axes and header records are found and
 * copied, and which cylinder and gear flags a header gives its table. RawValue reads a stored word
 * straight from the block, so each case can compare the stored integer with what GetValue returns.
 * Tables of cases drive the encoding and flag checks. Each case builds a fresh axis or device map,
 * so nothing carries over from one case to the next.
 */
#include "map/axis.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "map/device_map.h"
#include "map/header.h"
#include "map_fixture.h"

namespace {

using map::TKorAxis;
using map_test::MakeAxis;

// Reads the i-th stored value as a little-endian 16-bit word that starts after a 4-byte prefix, at
// offset 4 + 2 * i; i = 1 reads bytes 6 and 7. The word is taken as signed only for kCellInt16
// axes, so a stored -115 comes back as -115 and not as 65421.
std::int64_t RawValue(const TKorAxis& axis, int i) {
  const auto& b = axis.GetBlock().Bytes;
  const std::size_t at = static_cast<std::size_t>(4 + 2 * i);
  // Shift binds tighter than |, so b[at + 1] supplies the high byte; both bytes are promoted to
  // int before they are combined.
  const std::uint16_t word = static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
  return axis.GetCellType() == map::kCellInt16 ? static_cast<std::int16_t>(word) : word;
}

TEST(AxisEncodingTest, WritesScaleRoundAndClamp) {
  // Each row gives an axis kind, the value written, the integer expected in the block and the
  // value expected back. The rows show the scales: TPS 12.34 stores 123, pressure 1.15 stores 115,
  // and RPM 1499.9 stores 1499.
  const struct {
    int kind;
    double written;
    std::int64_t stored;
    double reads;
  } cases[] = {
      {map::kAxisTPS, 12.34, 123, 12.3},
      {map::kAxisTPS, 12.5, 125, 12.5},  // no rounding term on reading
      {map::kAxisPressure, 1.15, 115, 1.15},
      {map::kAxisRPM, 1499.9, 1499, 1499},
      // negative pressures keep their value (half a unit follows the sign)
      {map::kAxisPressure, -1.15, -115, -1.15},
      {map::kAxisPressure, -0.3, -30, -0.3},
      // beyond the range: the lowest or highest value
      {map::kAxisTPS, 7000, 65535, 6553.5},
      {map::kAxisTPS, -5, 0, 0},
      {map::kAxisPressure, 400, 32767, 327.67},
      {map::kAxisPressure, -400, -32768, -327.68},
      {map::kAxisRPM, 70000, 65535, 65535},
      {map::kAxisPressure, 1e307, 32767, 327.67},
      // Each step rounded on its own: a fused multiply-add would store 3.
      {map::kAxisTPS, 0.295, 2, 0.2},
  };
  // Each case writes index 1 of a fresh three-value axis. The fixture's default filling puts 2 at
  // index 2, which must survive the write.
  for (const auto& c : cases) {
    auto axis = MakeAxis(c.kind, 3);
    axis->SetValue(1, c.written);
    EXPECT_EQ(RawValue(*axis, 1), c.stored) << "kind " << c.kind << " value " << c.written;
    // Reading has no rounding term: a stored 125 reads 12.5, and the clamped TPS word 65535 reads
    // 6553.5.
    EXPECT_DOUBLE_EQ(axis->GetValue(1), c.reads);
    EXPECT_DOUBLE_EQ(axis->GetValue(2), 2) << "neighbour value untouched";
  }
  // With first value 1 and step 1 the axis holds 1, 2, 3. Writing NaN or infinity leaves these
  // values in place rather than storing a clamped word.
  auto axis = MakeAxis(map::kAxisTPS, 3, 1, 1);
  axis->SetValue(0, std::numeric_limits<double>::quiet_NaN());
  axis->SetValue(1, std::numeric_limits<double>::infinity());
  EXPECT_EQ(axis->GetValue(0), 1);
  EXPECT_EQ(axis->GetValue(1), 2);
}

// An index equal to the count, or a negative one, reads as 0 and a write there is dropped, as the
// raw word at index 3 shows.
TEST(AxisEncodingTest, ValueAccessStaysWithinCountAndCapacity) {
  auto axis = MakeAxis(map::kAxisRPM, 3, 100, 100);
  EXPECT_EQ(axis->GetValue(3), 0);  // the count itself
  EXPECT_EQ(axis->GetValue(-1), 0);
  axis->SetValue(3, 999);
  EXPECT_EQ(RawValue(*axis, 3), 0);

  // A damaged count byte beyond the capacity of 96 two-byte values.
  axis->SetCount(200);
  // GetCount returns the damaged byte as it is. The other three accessors cap it at capacity: 96
  // values of 2 bytes give 192 value bytes, which with the 4-byte prefix fill the 196-byte block.
  EXPECT_EQ(axis->GetCount(), 200);
  EXPECT_EQ(axis->GetMaxCount(), 96);
  EXPECT_EQ(axis->GetValidCount(), 96);
  EXPECT_EQ(axis->GetValueBytes(), 192);
  axis->SetValue(95, 7);
  axis->SetValue(96, 9);  // would lie beyond the 196-byte block
  EXPECT_EQ(axis->GetValue(95), 7);
  EXPECT_EQ(axis->GetValue(96), 0);
  EXPECT_EQ(axis->GetValue(150), 0);

  // Kind 42 has no capacity, so reads give 0, writes are dropped, and the first value byte at
  // offset 4 stays 0.
  auto unknown = MakeAxis(42, 5);
  EXPECT_EQ(unknown->GetMaxCount(), 0);
  EXPECT_EQ(unknown->GetValueBytes(), 0);
  unknown->SetValue(0, 5);
  EXPECT_EQ(unknown->GetValue(0), 0);
  EXPECT_EQ(unknown->GetBlock().Bytes[4], 0);
}

// CopyValues takes the count and values of the source but keeps the target's kind. IsEqual
// compares count and values only.
TEST(AxisTest, CopyValuesConvertsAndClampsTheCount) {
  auto tps = MakeAxis(map::kAxisTPS, 4, 0.5, 1.25);
  auto pressure = MakeAxis(map::kAxisPressure, 10);
  pressure->CopyValues(tps.get());
  EXPECT_EQ(pressure->GetKind(), map::kAxisPressure);
  ASSERT_EQ(pressure->GetCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(pressure->GetValue(i), tps->GetValue(i));
  EXPECT_TRUE(pressure->IsEqual(*tps));  // kinds not compared

  // A count of 250 is cut to the 96 values the block holds; the last copied value is 1000 + 95 ×
  // 10 = 1950.
  auto damaged = MakeAxis(map::kAxisRPM, 96, 1000, 10);
  damaged->SetCount(250);
  auto target = MakeAxis(map::kAxisRPM, 0);
  target->CopyValues(damaged.get());
  EXPECT_EQ(target->GetCount(), 96);
  EXPECT_EQ(target->GetValue(95), 1950);
  // A null source leaves the target unchanged.
  target->CopyValues(nullptr);
  EXPECT_EQ(target->GetCount(), 96);

  // IsEqual fails on a count difference and, once the counts match, on a single differing value.
  auto shorter = MakeAxis(map::kAxisTPS, 3, 0.5, 1.25);
  EXPECT_FALSE(shorter->IsEqual(*tps));
  shorter->SetCount(4);
  shorter->SetValue(3, 99);
  EXPECT_FALSE(shorter->IsEqual(*tps));
}

// Find tests only the criteria whose flag bits are set; the others are ignored. Address 0x20 alone
// gives b, the earlier of the two axes at that address.
TEST(AxisTest, ListFindMatchesTheSelectedCriteria) {
  map::TKorDeviceMap dm;
  TKorAxis* a = map_test::AddAxis(dm, 1, map::kAxisRPM, 2, 0, 1, 0x10);
  TKorAxis* b = map_test::AddAxis(dm, 1, map::kAxisRPM, 2, 0, 1, 0x20);
  TKorAxis* c = map_test::AddAxis(dm, 2, map::kAxisTPS, 2, 0, 1, 0x20);
  EXPECT_EQ(dm.Axes.Find(map::kAxisByPosition | map::kAxisByKind, 1, map::kAxisRPM, 0), a);
  EXPECT_EQ(dm.Axes.Find(map::kAxisByAddress, 0, 0, 0x20), b);
  EXPECT_EQ(dm.Axes.Find(map::kAxisByAddress | map::kAxisByKind, 0, map::kAxisTPS, 0x20), c);
  // A kind that matches at the wrong position gives null.
  EXPECT_EQ(dm.Axes.Find(map::kAxisByPosition | map::kAxisByKind, 2, map::kAxisRPM, 0), nullptr);
  EXPECT_EQ(dm.FindAxisByAddress(0x20, 1), b);

  // CreateCopy carries over address, position and the block bytes.
  auto copy = TKorAxis::CreateCopy(*b);
  EXPECT_EQ(copy->Address, 0x20u);
  EXPECT_EQ(copy->Position, 1u);
  EXPECT_EQ(copy->GetBlock(), b->GetBlock());
}

// SetPositionByte(0xC3) reads back as position number 3. The table address 0x80001234 takes the
// last four bytes of the record, low byte first.
TEST(HeaderTest, RecordFieldsAreLittleEndian) {
  map::TKorHeader header;
  auto& record = header.GetRecord();
  record.SetPositionByte(0xC3);
  record.SetTypeLetter(map::kTableTrim);
  record.SetGearMask(0x3F);
  record.SetTableCode(map::kCodeTrim + 1);
  record.SetTableAddress(0x80001234u);
  EXPECT_EQ(record.GetPositionNumber(), 3u);
  EXPECT_EQ(header.GetTypeLetter(), map::kTableTrim);
  EXPECT_EQ(header.GetGearMask(), 0x3F);
  EXPECT_EQ(header.GetTableCode(), 127);
  EXPECT_EQ((std::vector<std::uint8_t>(record.Bytes.begin() + 12, record.Bytes.end())),
            (std::vector<std::uint8_t>{0x34, 0x12, 0x00, 0x80}));
  // CreateCopy copies the record, Position and Address, but leaves Table null.
  header.Position = 3;
  header.Address = 77;
  auto copy = map::TKorHeader::CreateCopy(header);
  EXPECT_EQ(copy->GetRecord(), record);
  EXPECT_EQ(copy->Address, 77u);
  EXPECT_EQ(copy->Table, nullptr);
}

// Flags that one header gives a fresh table, in a device map whose outputs
// 0 to 3 serve cylinders 0 to 3 unless the case says otherwise.
struct FlagCase {
  const char* what;
  std::uint8_t letter;
  std::uint8_t code;
  std::uint8_t gearMask;
  std::uint8_t cylinders;
  std::uint8_t gears;
  // Expected flags of outputs 0 to 3.
  std::vector<std::uint8_t> cylinderFlags;
  // Expected flags of the six gears.
  std::vector<std::uint8_t> gearFlags;
  int assocOutput1 = 1;  // the cylinder output 1 serves
  // Cylinder mask of wideband sensor index 0; mask 3 covers outputs 0 and 1.
  std::uint8_t sensor1Mask = 0;
};

TEST(HeaderFlagsTest, HeadersSetTheirTablesFlags) {
  // Expected gear flags when the header's gear mask is 0.
  const std::vector<std::uint8_t> none6{0, 0, 0, 0, 0, 0};
  const std::vector<FlagCase> cases = {
      {"fuel output 1 serves cylinder 1", map::kTableFuel, 209, 0, 2, 0, {0, 1, 0, 0}, none6},
      {"fuel output 1 serves cylinder 2 of two", map::kTableFuel, 209, 0, 2, 0, {0, 0, 0, 0}, none6, 2},
      {"fuel with a foreign code takes cylinder 0", map::kTableFuel, 77, 0, 2, 0, {1, 0, 0, 0}, none6},
      {"ignition output 3", map::kTableIgnition, 215, 0, 4, 0, {0, 0, 0, 1}, none6},
      {"trim of sensor 1 over outputs 0 and 1", map::kTableTrim, 126, 0, 0, 0, {1, 1, 0, 0}, none6, 1, 3},
      {"target AFR of sensor 2 reads the second mask", map::kTableTargetAFR, 125, 0, 4, 0, {0, 0, 0, 0}, none6, 1, 3},
      {"O2 offset sensor 2", map::kTableO2Offset, 237, 0, 0, 0, {0, 1, 0, 0}, none6},
      {"gear mask 63 over six gears", map::kTableIgnition, 0, 63, 0, 6, {0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}},
      {"gear mask 63 over four gears", map::kTableIgnition, 0, 63, 0, 4, {0, 0, 0, 0}, {1, 1, 1, 1, 0, 0}},
      {"gear count beyond the mask and the flags", map::kTableIgnition, 0, 0xFF, 0, 200, {0, 0, 0, 0},
       {1, 1, 1, 1, 1, 1}},
  };
  // The table starts without flags, so the header is the only source of the flags checked. A gear
  // mask wider than the gear count sets only the flags of existing gears, up to the six kept.
  for (const auto& c : cases) {
    map::TKorDeviceMap dm;
    map_test::SetLayout(dm, c.cylinders, c.gears);
    dm.LayoutBlock.SetAssocCylinder(1, static_cast<std::uint8_t>(c.assocOutput1));
    dm.WidebandConfig.SetCylinderMask(0, c.sensor1Mask);
    map::TKorTableData table;
    table.SetTypeLetter(c.letter);
    map::TKorHeader header;
    header.GetRecord().SetTypeLetter(c.letter);
    header.GetRecord().SetTableCode(c.code);
    header.GetRecord().SetGearMask(c.gearMask);
    dm.ApplyHeaderFlags(&table, header);
    EXPECT_EQ(map_test::Flags(table, true), c.cylinderFlags) << c.what;
    EXPECT_EQ(map_test::Flags(table, false), c.gearFlags) << c.what;
  }
}

// Adding a second header ORs its flags into the shared table. The two fuel codes contribute
// outputs 0 and 1, and gear masks 0x01 and 0x3E together cover all six gear bits.
TEST(HeaderFlagsTest, SharedTableTakesTheUnionOfItsHeaders) {
  map::TKorDeviceMap dm;
  map_test::SetLayout(dm, 2, 6);
  TKorAxis* rpm = map_test::AddAxis(dm, 1, map::kAxisRPM, 4);
  TKorAxis* tps = map_test::AddAxis(dm, 1, map::kAxisTPS, 4);
  map::TKorTableData* table = map_test::AddTable(dm, 1, map::kTableFuel, rpm, tps);
  map_test::AddHeader(dm, table, map::kCodeFuel, 0x01);
  map_test::AddHeader(dm, table, map::kCodeFuel + 1, 0x3E);
  EXPECT_EQ(map_test::Flags(*table, true), (std::vector<std::uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(map_test::Flags(*table, false), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1}));
  // Both headers reach one table, so the layout stays basic.
  EXPECT_EQ(table->GetLayout(), map::kLayoutBasic);
}

}  // namespace
