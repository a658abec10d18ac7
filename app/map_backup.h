#pragma once

namespace map {
class TKorMap;
}

namespace app {

// Backup map files of the module network's map.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TMapBackup {
 public:
  TMapBackup() = default;
  // Writes no file yet.
  void Backup(const map::TKorMap&) {}
};

}  // namespace app
