#pragma once

// Small builders for map model tests: axes with given values, tables on
// them, and headers linking them inside one device map.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "map/axis.h"
#include "map/device_map.h"
#include "map/header.h"
#include "map/table_data.h"

namespace map_test {

// An axis of the kind with `count` values; the values are first, first +
// step, ... (display units).
inline std::unique_ptr<map::TKorAxis> MakeAxis(int kind, int count, double first = 0, double step = 1) {
  auto axis = std::make_unique<map::TKorAxis>();
  axis->SetKind(static_cast<std::uint8_t>(kind));
  axis->SetCount(static_cast<std::uint8_t>(count));
  for (int i = 0; i < count; ++i) axis->SetValue(i, first + i * step);
  return axis;
}

inline map::TKorAxis* AddAxis(map::TKorDeviceMap& dm, std::uint32_t position, int kind, int count,
                              double first = 0, double step = 1, std::uint32_t address = 0) {
  auto axis = MakeAxis(kind, count, first, step);
  axis->Position = position;
  axis->Address = address;
  map::TKorAxis* raw = axis.get();
  dm.Axes.Add(std::move(axis));
  return raw;
}

inline std::unique_ptr<map::TKorTableData> MakeTable(std::uint8_t letter, map::TKorAxis* y, map::TKorAxis* x) {
  auto table = std::make_unique<map::TKorTableData>();
  table->SetTypeLetter(letter);
  table->SetXAxis(x);
  table->SetYAxis(y);
  return table;
}

// A table appended to the device map's position (created when missing).
inline map::TKorTableData* AddTable(map::TKorDeviceMap& dm, std::uint32_t position, std::uint8_t letter,
                                    map::TKorAxis* y, map::TKorAxis* x, std::uint32_t address = 0) {
  auto table = MakeTable(letter, y, x);
  table->Position = position;
  table->Address = address;
  table->ModuleType = dm.ModuleType;
  table->SetLayoutBlock(&dm.LayoutBlock);
  map::TKorTableData* raw = table.get();
  dm.Positions.GetOrCreate(position)->Tables.Add(std::move(table));
  return raw;
}

// A header for the table, appended to the device map, with its flags applied.
inline map::TKorHeader* AddHeader(map::TKorDeviceMap& dm, map::TKorTableData* table, std::uint8_t code,
                                  std::uint8_t gearMask) {
  auto header = std::make_unique<map::TKorHeader>();
  header->Position = table->Position;
  header->GetRecord().SetPositionByte(static_cast<std::uint8_t>(0xC0 | (table->Position & 0x3F)));
  header->GetRecord().SetTypeLetter(table->GetTypeLetter());
  header->GetRecord().SetGearMask(gearMask);
  header->GetRecord().SetTableCode(code);
  header->XAxis = table->GetXAxis();
  header->YAxis = table->GetYAxis();
  header->Table = table;
  dm.ApplyHeaderFlags(table, *header);
  map::TKorHeader* raw = header.get();
  dm.Headers.Add(std::move(header));
  return raw;
}

// Layout block of a module with the given cylinders and gears whose outputs
// 0 to 3 serve cylinders 0 to 3 as fuel injectors.
inline void SetLayout(map::TKorDeviceMap& dm, std::uint8_t cylinders, std::uint8_t gears) {
  dm.LayoutBlock.SetNumChannels(cylinders);
  dm.LayoutBlock.SetNumCylinders(cylinders);
  dm.LayoutBlock.SetNumGears(gears);
  for (int n = 0; n < 4; ++n) {
    dm.LayoutBlock.SetAssocCylinder(n, static_cast<std::uint8_t>(n));
    dm.LayoutBlock.SetChannelType(n, n < cylinders ? map::kOutputFuel : 0);
  }
}

inline std::vector<std::uint8_t> Flags(const map::TKorTableData& table, bool cylinders) {
  std::vector<std::uint8_t> out;
  for (int n = 0; n < (cylinders ? 4 : 6); ++n) out.push_back(cylinders ? table.GetCylinderFlag(n) : table.GetGearFlag(n));
  return out;
}

}  // namespace map_test
