#pragma once

#include <QString>
#include <QStringList>

namespace app {

class TSWSettings;

// The most recently used map files, index 0 the most recent, at most five,
// kept in the settings as "Num Recent Files" and "Recent File 0" to 4.
class TRecentFilesList {
 public:
  static constexpr int kMaxFiles = 5;

  // Loads the stored list.
  explicit TRecentFilesList(TSWSettings& settings);

  void Load();
  void Save();
  // A new file goes in front and the list is saved; a known one other than
  // the first moves to the front, and the new order is saved with the next
  // save.
  void AddFile(const QString& path);
  void ClearAll();
  // The index of the entry equal to the path (letter case counts: on this
  // system "A.zvm" and "a.zvm" are different files), or -1.
  int IndexOfFile(const QString& path) const;

  int Count() const { return static_cast<int>(files_.size()); }
  QString GetFile(int index) const { return files_.value(index); }

  static QString ValueName(int index);

 private:
  TSWSettings& settings_;
  QStringList files_;
};

}  // namespace app
