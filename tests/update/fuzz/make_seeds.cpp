// Writes the seed inputs of the update fuzz targets from the hand-made
// packages of the tests (run by hand when the fixtures change):
//   update_fuzz_seeds tests/update/fuzz/corpus/zvu_file tests/update/fuzz/corpus/zvs_file
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fuzz/seed_corpus.h"

namespace {

bool WriteAll(const std::filesystem::path& dir, const std::vector<update_fuzz::Entry>& entries) {
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : entries) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " PACKAGE_SEED_DIR PATCH_SEED_DIR\n";
    return 2;
  }
  if (!WriteAll(argv[1], update_fuzz::PackageCorpus()) || !WriteAll(argv[2], update_fuzz::PatchCorpus())) {
    std::cerr << "cannot write the seeds\n";
    return 1;
  }
  return 0;
}
