/*
 * Test shell service that records the files, addresses and programs the code asks to open, after
 * the same existence checks the Qt service makes. It installs itself on construction and restores
 * the previous service on destruction.
 */
#include "platform/qt/testing/scripted_shell_service.h"

#include <QFileInfo>

#include <utility>

namespace platform {

ScriptedShellService::ScriptedShellService(QString documents, QString program)
    : documents_(std::move(documents)), program_(std::move(program)), previous_(SetShellService(this)) {}

ScriptedShellService::~ScriptedShellService() { SetShellService(previous_); }

bool ScriptedShellService::OpenLocalFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) return false;
  opened_files_.push_back(info.absoluteFilePath());
  return true;
}

bool ScriptedShellService::OpenUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  opened_urls_.push_back(url);
  return true;
}

bool ScriptedShellService::StartProgram(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile() || !info.isExecutable()) return false;
  started_programs_.push_back(info.absoluteFilePath());
  // The program is recorded even if the real start then fails. With start_programs_ false the call
  // returns true and nothing is started.
  return !start_programs_ || QtShellService().StartProgram(path);
}

}  // namespace platform
