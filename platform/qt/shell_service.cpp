/*
 * Implements the desktop calls with Qt and keeps the replaceable service pointer. Shell returns
 * the installed service, or a function-local QtShellService when none is installed.
 * SetShellService swaps the pointer and returns the old one so that it can be restored.
 */
#include "platform/qt/shell_service.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace platform {
namespace {

ShellService* g_service = nullptr;

QString WithoutTrailingSeparator(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

}  // namespace

QString QtShellService::DocumentsFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // When Qt has no documents location, the home folder stands in.
  if (folder.isEmpty()) folder = QDir::homePath();
  return WithoutTrailingSeparator(folder);
}

QString QtShellService::ProgramFolder() { return WithoutTrailingSeparator(QCoreApplication::applicationDirPath()); }

bool QtShellService::OpenLocalFile(const QString& path) {
  const QFileInfo info(path);
  // Directories and missing paths are refused before the desktop is asked.
  if (!info.exists() || !info.isFile()) return false;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool QtShellService::OpenUrl(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }

bool QtShellService::StartProgram(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile() || !info.isExecutable()) return false;
  // The absolute path and an empty argument list go straight to startDetached.
  return QProcess::startDetached(info.absoluteFilePath(), QStringList());
}

ShellService& Shell() {
  static QtShellService qt_service;
  return g_service != nullptr ? *g_service : qt_service;
}

ShellService* SetShellService(ShellService* service) { return std::exchange(g_service, service); }

}  // namespace platform
