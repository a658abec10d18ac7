/*
 * Answers version queries from the version string compiled in as MERROW_FILE_VERSION, not from the
 * file. GetFileInfoString returns that string only for "FileVersion" and a path that resolves to
 * the running executable, and ProgramVersion asks exactly that question.
 */
#include "app/file_info.h"

#include <QFileInfo>

#ifndef MERROW_FILE_VERSION
#error "MERROW_FILE_VERSION must be defined by the build"
#endif

namespace app {

QString TFileInfo::ProgramFile() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

QString TFileInfo::GetFileInfoString(const QString& file_name, const QString& value_name) {
  if (value_name != QLatin1String("FileVersion") || file_name.isEmpty()) return {};
  const QString program = ProgramFile();
  if (program.isEmpty() || QFileInfo(file_name).canonicalFilePath() != program) return {};
  return QStringLiteral(MERROW_FILE_VERSION);
}

QString TFileInfo::ProgramVersion() { return GetFileInfoString(ProgramFile(), QStringLiteral("FileVersion")); }

}  // namespace app
