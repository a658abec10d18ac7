/*
 * Writes one line for each device map's module type, each position, each table's size and cells,
 * each axis's valid values and each header. Headers name their axes by index in the device's axis
 * list rather than by pointer, so two fingerprints match when the links match. Only the first
 * GetValidCount values of an axis appear, so unused axis slots leave the text unchanged.
 */
#pragma once

// A text that describes a map's whole structure and contents, so that two
// maps can be compared in one expectation.

#include <sstream>
#include <string>

#include "map/map.h"

namespace map_tools_test {

inline std::string Fingerprint(const map::TKorMap& map) {
  std::ostringstream out;
  for (const map::TKorDeviceMap* dm : map.DeviceMaps.Snapshot()) {
    out << "module " << int(dm->ModuleType) << "\n";
    for (const map::TKorPosition* p : dm->Positions.Snapshot()) {
      out << " position " << p->Number << " mode " << int(p->Mode) << " name " << p->Name << "\n";
      for (const map::TKorTableData* t : p->Tables.Snapshot()) {
        out << "  table " << t->GetTypeLetter() << " " << t->GetXCount() << "x" << t->GetYCount() << ":";
        for (std::uint8_t b : t->GetCells()) out << " " << int(b);
        out << "\n";
      }
    }
    for (const map::TKorAxis* a : dm->Axes.Snapshot()) {
      out << " axis " << a->Position << " kind " << a->GetKind() << ":";
      for (int i = 0; i < a->GetValidCount(); ++i) out << " " << a->GetValue(i);
      out << "\n";
    }
    for (const map::TKorHeader* h : dm->Headers.Snapshot()) {
      out << " header " << h->Position << " " << h->GetRecord().GetTypeLetter() << " code "
          << int(h->GetRecord().GetTableCode()) << " gears " << int(h->GetRecord().GetGearMask()) << " axes "
          << dm->Axes.IndexOf(h->YAxis) << "," << dm->Axes.IndexOf(h->XAxis) << "\n";
    }
  }
  return out.str();
}

}  // namespace map_tools_test
