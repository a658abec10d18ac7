#include "app/map_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_manager.h"
#include "map/network.h"
#include "platform/qt/shell_service.h"

namespace app {
namespace {

const QString kDayFormat = QStringLiteral("MM-dd-yyyy");
const QString kStampFormat = QStringLiteral("MM-dd-yyyy_HH-mm-ss");

bool Exists(const QString& path) {
  // A dangling link is a name in use as well.
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

// Moves the file to the name unless that name exists.
bool MoveWithoutReplacing(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the exclusive rename: a new link fails when the
  // name exists.
  if (::link(source.constData(), target.constData()) != 0) return false;
  ::unlink(source.constData());
  return true;
}

}  // namespace

TMapBackup::TMapBackup(map::TKorNetwork* network, map::TKorMapManager* manager)
    : manager_(manager), builder_(std::make_unique<map::TKorMapBuilder>()), network_(network) {}

TMapBackup::~TMapBackup() = default;

QString TMapBackup::SafeSerial(const std::string& serial) {
  QString safe;
  for (char c : serial) {
    if (c == '\0') break;
    const auto byte = static_cast<unsigned char>(c);
    safe += byte < 0x20 || byte > 0x7E || c == '/' || c == '\\' ? QLatin1Char('_') : QLatin1Char(c);
  }
  return safe;
}

bool TMapBackup::PrepareFolder() {
  // Worked out anew each time: an earlier backup's folder may be another
  // module's.
  folder_.clear();
  const QString documents = platform::Shell().DocumentsFolder();
  if (documents.isEmpty()) {
    failed_ = QStringLiteral("(the documents folder is unknown)");
    return false;
  }
  const std::string serial =
      network_ != nullptr && network_->Primary != nullptr ? network_->Primary->SerialNumber
                                                           : std::string(map::TKorNetworkDevice::kNoSerialNumber);
  const QString backups = QDir::cleanPath(documents + QStringLiteral("/Korvane 5/Maps/Backups"));
  const QString folder = QDir::cleanPath(backups + QStringLiteral("/KorV Serial Number ") + SafeSerial(serial) +
                                         QLatin1Char('/') + Now().toString(kDayFormat));
  if (!folder.startsWith(backups + QLatin1Char('/'))) {
    failed_ = folder;
    return false;
  }
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
    failed_ = folder;
    return false;
  }
  folder_ = folder;
  return true;
}

QString TMapBackup::GetFileName() const {
  const QString stem = folder_ + QStringLiteral("/Backup_") + Now().toString(kStampFormat);
  QString name = stem + QStringLiteral(".zvm");
  for (int n = 2; Exists(name); ++n) {
    if (n > kMaxNumber) return {};
    name = stem + QStringLiteral("_x") + QString::number(n) + QStringLiteral(".zvm");
  }
  return name;
}

// Made as any new file is, with the permissions the umask leaves of 0666:
// the process mask is neither read nor changed, so a file another thread
// makes meanwhile gets its usual permissions as well.
QByteArray TMapBackup::CreateTemporary() const {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    QByteArray name = QFile::encodeName(folder_ + QStringLiteral("/.backup-"));
    for (int i = 0; i < 6; ++i) {
      name += kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters) - 1)];
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

bool TMapBackup::WriteNew(map::TKorMap& copy) {
  // Written complete under a name of its own in the folder first.
  const QByteArray temporary = CreateTemporary();
  if (temporary.isEmpty()) {
    failed_ = folder_;
    return false;
  }
  const QString written = QFile::decodeName(temporary);
  if (manager_->SaveToFile(copy, temporary.toStdString()) != 0) {
    QFile::remove(written);
    failed_ = written;
    return false;
  }
  // A name taken between the check and the move takes the next number.
  for (;;) {
    const QString name = GetFileName();
    if (name.isEmpty()) {
      QFile::remove(written);
      failed_ = folder_ + QStringLiteral("/Backup_") + Now().toString(kStampFormat) + QStringLiteral("_x") +
                QString::number(kMaxNumber) + QStringLiteral(".zvm");
      return false;
    }
    if (OnNameChosen) OnNameChosen(name);
    if (MoveWithoutReplacing(written, name)) return true;
    if (errno != EEXIST) {
      QFile::remove(written);
      failed_ = name;
      return false;
    }
  }
}

int TMapBackup::Backup(const map::TKorMap* map) {
  failed_.clear();
  if (map == nullptr || map->IsEmpty()) return 0;
  if (!PrepareFolder()) return -1;
  bool all = true;
  for (const map::TKorPosition* position : map->GetPrimaryMap()->Positions.Snapshot()) {
    std::unique_ptr<map::TKorMap> copy = map::TKorMap::CreateCopy(*map);
    builder_->KeepOnlyPosition(*copy, 1);
    builder_->CopyMapPosition(*copy, *map, position->Number, 1);
    all = WriteNew(*copy) && all;
  }
  return all ? 0 : -1;
}

}  // namespace app
