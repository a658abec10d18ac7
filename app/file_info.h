#pragma once

#include <QString>

namespace app {

// The program's version strings. The build's four-number version is
// compiled in; there is no version block in the file to read.
class TFileInfo {
 public:
  // The value of the named version string of a file: the compiled-in
  // version for the running executable and "FileVersion", empty otherwise.
  static QString GetFileInfoString(const QString& file_name, const QString& value_name);
  // The running executable's "FileVersion".
  static QString ProgramVersion();
  // The path of the running executable.
  static QString ProgramFile();
};

}  // namespace app
