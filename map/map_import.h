#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_stream.h"
#include "map/ovm_map.h"

namespace map {

// Converts an older map file into a new map: one position, the RPM and
// throttle axes, one header per cylinder, fuel tables in the primary's
// device map and ignition tables in the primary's (up to three cylinders)
// or the ignition module's, and finally the throttle axis re-gridded to
// ten fixed breakpoints.
class TKorMapImport {
 public:
  // The throttle breakpoints every imported map ends up with.
  static constexpr double kThrottleBreakpoints[10] = {0, 2, 5, 10, 15, 20, 40, 60, 80, 100};

  TKorMapImport();
  virtual ~TKorMapImport();
  TKorMapImport(const TKorMapImport&) = delete;
  TKorMapImport& operator=(const TKorMapImport&) = delete;

  // A new map (source 1, named after the file, position 1 named from the
  // file), or nullptr when the file cannot be read.
  std::unique_ptr<TKorMap> Import(const std::string& fileName);
  // The same from bytes of an older map file; the map is named fileName.
  std::unique_ptr<TKorMap> ImportFromStream(TKorByteStream& stream, const std::string& fileName);

 protected:
  TKorAxis* CreateThrottleAxis(const TOVMMap& ovm, TKorDeviceMap& deviceMap) const;
  TKorAxis* CreateRPMAxis(const TOVMMap& ovm, TKorDeviceMap& deviceMap) const;
  void SetLayoutBlocks(const TOVMMap& ovm, TKorMap& map) const;
  int ImportAllTables(const TOVMMap& ovm, TKorMap& map) const;
  int ImportTables(const TOVMMap& ovm, TKorDeviceMap& deviceMap, std::uint32_t position, std::uint8_t codeBase,
                   std::uint8_t letter, std::uint8_t type) const;
  TKorHeader* CreateHeader(TKorDeviceMap& deviceMap, std::uint8_t letter, std::uint8_t code) const;
  TKorTableData* CreateTable(const TOVMTable& source, TKorDeviceMap& deviceMap, const TKorHeader& header,
                             std::uint32_t address) const;
  // Respaces the first throttle axis of every device map of the copy and
  // fills its tables from the intermediate map.
  void Regrid(TKorMap& copy, const TKorMap& intermediate) const;

 private:
  std::unique_ptr<TKorMap> Convert(const TOVMMap& ovm, const std::string& fileName);

  std::unique_ptr<TKorMapBuilder> builder_;
};

}  // namespace map
