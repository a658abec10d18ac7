#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace map {
class TKorMap;
class TKorMapBuilder;
class TKorMapManager;
class TKorNetwork;
}  // namespace map

namespace app {

// Backups of a map as map files, one file per position of the primary's
// device map, each holding that position as position 1, in a folder per
// module serial number and day below the documents folder:
//   <documents>/Korvane 5/Maps/Backups/KorV Serial Number <serial>/<MM-dd-yyyy>/
//     Backup_<MM-dd-yyyy_HH-mm-ss>[_x<n>].zvm
// A backup never replaces a file: a name in use takes "_x" and the next
// number from 2. The program never removes a backup.
class TMapBackup {
 public:
  // After "_x9999" the backup of that position fails.
  static constexpr int kMaxNumber = 9999;

  TMapBackup(map::TKorNetwork* network, map::TKorMapManager* manager);
  ~TMapBackup();
  TMapBackup(const TMapBackup&) = delete;
  TMapBackup& operator=(const TMapBackup&) = delete;

  // Writes one file per position: 0 when every one was written (or there
  // was nothing to back up), -1 when any failed; FailedPath() then names
  // the folder or file that failed. Every position is tried.
  int Backup(const map::TKorMap* map);
  // Works out today's folder and makes sure it exists; false (with
  // FailedPath() set) when the documents folder is unknown, the folder
  // would not lie below the backups folder, or it cannot be made.
  bool PrepareFolder();
  // The next free name in the folder for the time now; empty when every
  // number is in use.
  QString GetFileName() const;

  QString Folder() const { return folder_; }
  QString FailedPath() const { return failed_; }

  // The serial number as a folder name part: up to its first zero byte,
  // any byte outside printable ASCII, "/" or "\\" becoming "_".
  static QString SafeSerial(const std::string& serial);

  // The clock, local time (tests set their own).
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
  // Called with the chosen name before the file is moved into place (tests).
  std::function<void(const QString& name)> OnNameChosen;

 private:
  // Writes the map under a free name of the folder without replacing any
  // file; false when that failed.
  bool WriteNew(map::TKorMap& copy);
  // A new empty file under a free name in the folder; empty when none could
  // be made.
  QByteArray CreateTemporary() const;

  QString folder_;
  QString failed_;
  map::TKorMapManager* manager_;
  std::unique_ptr<map::TKorMapBuilder> builder_;
  map::TKorNetwork* network_;
};

}  // namespace app
