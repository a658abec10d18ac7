// Writes the seed corpus of the update fuzz targets: DIR/zvu for the
// package reader, DIR/zvs for the patch reader.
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
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  if (!WriteAll(dir / "zvu", update_fuzz::PackageCorpus()) || !WriteAll(dir / "zvs", update_fuzz::PatchCorpus())) {
    std::cerr << "cannot write the corpus to " << dir << "\n";
    return 1;
  }
  return 0;
}
