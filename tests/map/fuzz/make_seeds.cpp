// Writes the seed inputs of the map file fuzz targets into the corpus
// folders given as arguments (version 2, version 3, older files): files
// built by hand from the byte layout, and files our writer makes of them.
//   map_fuzz_seeds V2_DIR V3_DIR OVM_DIR

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "map/map.h"
#include "map/map_import.h"
#include "map/map_stream.h"
#include "map/map_transfer_file.h"
#include "map_file_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file our writer makes of what the reader makes of `file`.
Bytes Resaved(const Bytes& file) {
  map::TKorMap m;
  map::TKorMemoryStream in(file);
  if (map::TKorMapTransferFile(m).LoadFromStream(in, "seed") != 0) return {};
  map::TKorMemoryStream out;
  if (map::TKorMapTransferFile(m).SaveToStream(out) != 0) return {};
  return out.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string v2 = argv[1];
  const std::string v3 = argv[2];
  const std::string ovm = argv[3];

  const auto primary = map_test::HandMadePrimary();
  const auto secondary = map_test::HandMadeSecondary();
  Write(v2 + "/hand_made.zvm", map_test::MakeVersion2(primary));
  auto pressure = primary;
  pressure.axes.push_back({119, {10000, 20000, 30000}});
  pressure.headers.push_back({0xC1, 64, 63, 208, 2, 1, 0});
  Write(v2 + "/pressure_axis.zvm", map_test::MakeVersion2(pressure));

  Write(v3 + "/hand_made.zvm", map_test::MakeVersion3(0x2, {primary, secondary}));
  auto ignition = secondary;
  ignition.kind = 3;
  ignition.headers[0].letter = 'A';
  ignition.headers[0].code = 212;
  Write(v3 + "/three_modules.zvm", map_test::MakeVersion3(0, {secondary, ignition, primary}));
  Write(v3 + "/resaved.zvm", Resaved(map_test::MakeVersion3(0, {secondary, ignition, primary})));

  map_test::OvmTable fuel{1, {1000, 2000, 3000}, {}};
  map_test::OvmTable spark{2, {1000, 2000, 3000}, {}};
  for (int i = 0; i < 9; ++i) {
    fuel.cells.push_back(10 + i);
    spark.cells.push_back(20 - i);
  }
  const std::vector<std::int32_t> tps{0, 50, 100};
  Write(ovm + "/twin.ovm", map_test::MakeOvm(202, 5, 1, 2, 2, "Twin", tps, {fuel, spark, fuel, spark}));
  Write(ovm + "/shared.ovm", map_test::MakeOvm(202, 6, 0, 4, 2, "Four", tps, {fuel, fuel, spark}));
  return 0;
}
