// Fuzz target: the XY graph curve reader, and the writer on what it reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "controls/graph_file/xy_graph_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace controls::graph_file;
  CurveRecord curve;
  std::string error;
  std::size_t pos = 0;
  if (!ReadCurve(std::span<const std::uint8_t>(data, size), pos, curve, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (pos > size) std::abort();
  const std::vector<std::uint8_t> bytes = WriteCurve(curve);
  if (bytes.size() != pos) std::abort();  // a record is exactly as long as it says
  CurveRecord again;
  pos = 0;
  if (!ReadCurve(bytes, pos, again, error) || WriteCurve(again) != bytes) std::abort();
  return 0;
}
