// zvu_pack DESCRIPTION.json OUTPUT.zvu
// Writes an update package from a JSON description (see zvu_pack.h); the
// image file is found relative to the description's folder.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "update/tools/zvu_pack.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zvu_pack DESCRIPTION.json OUTPUT.zvu\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "zvu_pack: cannot open " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    const auto description =
        update::pack::ParseDescription(text.str(), std::filesystem::path(argv[1]).parent_path().string());
    update::pack::WriteFile(argv[2], update::pack::Pack(description));
  } catch (const update::pack::PackError& e) {
    std::cerr << "zvu_pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
