#pragma once

#include <QStringList>

#include "platform/qt/shell_service.h"

namespace platform {

// The shell service of the tests: folders given by the test, and a record of
// what the program opened instead of opening it. Installs itself for its
// lifetime.
class ScriptedShellService : public ShellService {
 public:
  ScriptedShellService(QString documents, QString program);
  ~ScriptedShellService() override;
  ScriptedShellService(const ScriptedShellService&) = delete;
  ScriptedShellService& operator=(const ScriptedShellService&) = delete;

  QString DocumentsFolder() override { return documents_; }
  QString ProgramFolder() override { return program_; }
  // Records the file when it exists, as the real service would open it.
  bool OpenLocalFile(const QString& path) override;
  bool OpenUrl(const QUrl& url) override;
  // Records the program when it names an executable file; starts it for
  // real only when the test asked for that.
  bool StartProgram(const QString& path) override;
  void SetStartPrograms(bool start) { start_programs_ = start; }

  const QStringList& OpenedFiles() const { return opened_files_; }
  const QList<QUrl>& OpenedUrls() const { return opened_urls_; }
  const QStringList& StartedPrograms() const { return started_programs_; }

 private:
  QString documents_;
  QString program_;
  QStringList opened_files_;
  QList<QUrl> opened_urls_;
  QStringList started_programs_;
  bool start_programs_ = false;
  ShellService* previous_;
};

}  // namespace platform
