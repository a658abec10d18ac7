#pragma once

// The seed corpus of the update fuzz targets: the hand-made packages of the
// tests, and their patches as inputs of the patch reader.

#include <string>
#include <utility>
#include <vector>

#include "../package_builder.h"
#include "fuzz/fuzz_targets.h"

namespace update_fuzz {

using Entry = std::pair<std::string, std::vector<std::uint8_t>>;

inline std::vector<Entry> PackageCorpus() {
  using namespace package_test;
  Package dropped = Sample(3, 0x1122334455667788ull, 0x99);
  Patch first;
  first.name = "dropped";
  first.reserved = 1;
  dropped.patches.insert(dropped.patches.begin(), first);
  Package empty_patch = Sample();
  empty_patch.patches[0].records.clear();
  return {
      {"format1-no-image", Format1(0, {})},
      {"format1-image", Format1(1, {1, 2, 3, 4, 5})},
      {"format2-sample", Build(Sample())},
      {"format3-scrambled", Build(Sample(3, 0, 0x0000000100000000ull))},
      {"format3-dropped-patch", Build(dropped)},
      {"format2-empty-patch", Build(empty_patch)},
  };
}

inline std::vector<Entry> PatchCorpus() {
  using namespace package_test;
  std::vector<Entry> out;
  Layout layout;
  const Bytes plain = Build(Sample(), &layout);
  out.emplace_back("patch-plain", PatchInput(static_cast<std::uint32_t>(layout.patches[0]), false, 0, plain));
  // A patch on its own at offset 0, scrambled from the seed.
  out.emplace_back("patch-scrambled", PatchInput(0, true, 0x5EED, BuildPatch(Sample().patches[0], 0x5EED)));
  return out;
}

}  // namespace update_fuzz
