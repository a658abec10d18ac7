// Fuzz target: the XY graph file reader, and the writer on what it reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "controls/graph_file/xy_graph_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace controls::graph_file;
  GraphRecord graph;
  std::string error;
  if (!ReadGraph(std::span<const std::uint8_t>(data, size), graph, error)) {
    if (error.empty()) std::abort();  // a refusal always gives its reason
    return 0;
  }
  // What was accepted writes back to bytes that read to the same record.
  const std::vector<std::uint8_t> bytes = WriteGraph(graph);
  GraphRecord again;
  if (!ReadGraph(bytes, again, error) || WriteGraph(again) != bytes) std::abort();
  return 0;
}
