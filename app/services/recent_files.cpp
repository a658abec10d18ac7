/*
 * Holds the recent map list in memory and mirrors it into the settings root through the key
 * TSWSettings opens. Load rebuilds the list from the stored count and the indexed values. Save
 * clears all five slots, writes the current entries and the count, then flushes.
 */
#include "app/services/recent_files.h"

#include <QSettings>

#include <algorithm>

#include "app/services/sw_settings.h"

namespace app {
namespace {

const QString kCount = QStringLiteral("Num Recent Files");

}  // namespace

TRecentFilesList::TRecentFilesList(TSWSettings& settings) : settings_(settings) { Load(); }

QString TRecentFilesList::ValueName(int index) { return QStringLiteral("Recent File %1").arg(index); }

void TRecentFilesList::Load() {
  files_.clear();
  const auto key = settings_.OpenKey();
  if (!key->contains(kCount)) return;
  bool ok = false;
  const int count = key->value(kCount).toInt(&ok);
  // A count that is not an integer leaves the list empty.
  if (!ok) return;
  // A stored count above five reads only the first five slots; zero or a negative count reads
  // none.
  for (int i = 0; i < std::min(count, kMaxFiles); ++i) {
    // A missing entry is skipped, and so is one that names no file (empty,
    // or a list a hand edit left behind).
    const QVariant value = key->value(ValueName(i));
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) files_.push_back(value.toString());
  }
}

void TRecentFilesList::Save() {
  const auto key = settings_.OpenKey();
  // All five slots are removed first, so entries beyond a shorter new count do not remain in the
  // file.
  for (int i = 0; i < kMaxFiles; ++i) key->remove(ValueName(i));
  const int count = std::min(Count(), kMaxFiles);
  for (int i = 0; i < count; ++i) key->setValue(ValueName(i), files_[i]);
  key->setValue(kCount, count);
  settings_.CloseWrittenKey(*key);
}

void TRecentFilesList::AddFile(const QString& path) {
  const int index = IndexOfFile(path);
  if (index > 0) {
    files_.move(index, 0);
    return;
  }
  // A path that is already first changes nothing and is not saved again.
  if (index == 0) return;
  // A full list of five drops its oldest entry before the insert, so it never exceeds five.
  if (files_.size() > kMaxFiles - 1) files_.removeLast();
  files_.insert(0, path);
  Save();
}

void TRecentFilesList::ClearAll() {
  files_.clear();
  Save();
}

int TRecentFilesList::IndexOfFile(const QString& path) const {
  return static_cast<int>(files_.indexOf(path));
}

}  // namespace app
