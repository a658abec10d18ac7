#pragma once

#include <QString>
#include <QUrl>

namespace platform {

// The program's calls on the desktop: its folders and the pages, files and
// addresses it opens. Tests install a scripted version.
class ShellService {
 public:
  virtual ~ShellService() = default;
  // The user's documents folder, without a trailing separator.
  virtual QString DocumentsFolder() = 0;
  // The folder of the running program, without a trailing separator.
  virtual QString ProgramFolder() = 0;
  // Opens a local file (a help page, a program) with the desktop's handler,
  // without waiting for it. False when the file does not exist or the desktop
  // refused; nothing is opened then.
  virtual bool OpenLocalFile(const QString& path) = 0;
  // Opens an address in the browser. False when the desktop refused.
  virtual bool OpenUrl(const QUrl& url) = 0;
  // Starts a program file with no arguments and does not wait for it; it
  // inherits the current folder and the environment. The path is run as it
  // stands, never through a shell. False when it names no regular file the
  // user may execute, or the start failed.
  virtual bool StartProgram(const QString& path) = 0;
};

class QtShellService : public ShellService {
 public:
  QString DocumentsFolder() override;
  QString ProgramFolder() override;
  bool OpenLocalFile(const QString& path) override;
  bool OpenUrl(const QUrl& url) override;
  bool StartProgram(const QString& path) override;
};

// The service in use; a QtShellService until another is installed.
ShellService& Shell();
// Installs a service (not owned); nullptr restores the Qt one. Returns the
// one installed before.
ShellService* SetShellService(ShellService* service);

}  // namespace platform
