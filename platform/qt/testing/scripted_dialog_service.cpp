/*
 * Test dialog service that records each request as a RecordedBox and answers it from the front of
 * a queue the test fills with the Expect methods. Take is the common step: it records the box
 * first, then fails the test when the queue is empty or its front answer is of another kind. In
 * that case callers fall back to Cancel, an empty path or Rejected. Message dialogs are checked
 * against standing answers before the queue. Construction installs the service, and destruction
 * restores the previous one and reports any answers left unused.
 */
#include "platform/qt/testing/scripted_dialog_service.h"

#include <QDialog>
#include <QFileDialog>

#include <gtest/gtest.h>

namespace platform {
namespace {

const char* KindName(RecordedBox::Kind kind) {
  switch (kind) {
    case RecordedBox::Kind::Message:
      return "message dialog";
    case RecordedBox::Kind::System:
      return "system box";
    case RecordedBox::Kind::OpenFile:
      return "open dialog";
    case RecordedBox::Kind::SaveFile:
      return "save dialog";
    case RecordedBox::Kind::Directory:
      return "folder dialog";
    case RecordedBox::Kind::Modal:
      return "modal dialog";
  }
  // Reached only for a value outside the declared kinds, since the switch returns for each of
  // them.
  return "box";
}

}  // namespace

std::string Describe(const RecordedBox& box) {
  std::string out = KindName(box.kind);
  // For example, an error box with caption "Error" and text "No file" gives: message dialog
  // "Error": "No file".
  out += " \"" + box.caption.toStdString() + "\": \"" + box.text.toStdString() + "\"";
  if (!box.name.isEmpty()) out += " (" + box.name.toStdString() + ")";
  return out;
}

ScriptedDialogService::ScriptedDialogService() : previous_(SetDialogService(this)) {}

ScriptedDialogService::~ScriptedDialogService() {
  SetDialogService(previous_);
  // Answers still queued mean the program showed fewer boxes than the test expected.
  if (!answers_.empty()) ADD_FAILURE() << answers_.size() << " expected box(es) never shown";
}

void ScriptedDialogService::ExpectMessage(int result) { answers_.push_back({AnswerKind::Message, result, {}, {}}); }

// mrOk is stored but never read, since SystemBox returns nothing.
void ScriptedDialogService::ExpectSystemBox() { answers_.push_back({AnswerKind::System, mrOk, {}, {}}); }

void ScriptedDialogService::ExpectFile(const QString& path) { answers_.push_back({AnswerKind::File, 0, path, {}}); }

void ScriptedDialogService::ExpectModal(std::function<int(QDialog&)> answer) {
  answers_.push_back({AnswerKind::Modal, 0, {}, std::move(answer)});
}

void ScriptedDialogService::ExpectModal(int result) {
  ExpectModal([result](QDialog&) { return result; });
}

void ScriptedDialogService::AnswerAlways(const QString& text_start, int result) {
  standing_.emplace_back(text_start, result);
}

void ScriptedDialogService::Clear() {
  boxes_.clear();
  // standing_ is kept, so standing answers outlast Clear.
  answers_.clear();
}

bool ScriptedDialogService::Take(AnswerKind kind, const RecordedBox& box, Answer& answer) {
  boxes_.push_back(box);
  // Only kinds are compared, not the box's details. A single File answer serves open, save and
  // folder dialogs alike.
  if (answers_.empty() || answers_.front().kind != kind) {
    ADD_FAILURE() << "unexpected " << Describe(box);
    return false;
  }
  answer = std::move(answers_.front());
  answers_.pop_front();
  return true;
}

int ScriptedDialogService::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                      const QString& caption, QWidget* /*parent*/) {
  RecordedBox box;
  box.kind = RecordedBox::Kind::Message;
  box.type = type;
  // The caption is recorded as the box would show it: an empty caption on an mtError box records
  // DefaultCaption(mtError).
  box.caption = caption.isEmpty() ? DefaultCaption(type) : caption;
  box.text = text;
  box.buttons = buttons;
  // Standing answers are tried in the order they were added. The first whose start matches wins,
  // the box is recorded, and the queue is left untouched.
  for (const auto& [start, result] : standing_) {
    if (text.startsWith(start)) {
      boxes_.push_back(box);
      return result;
    }
  }
  Answer answer;
  return Take(AnswerKind::Message, box, answer) ? answer.result : mrCancel;
}

void ScriptedDialogService::SystemBox(const QString& text, const QString& caption) {
  RecordedBox box;
  box.kind = RecordedBox::Kind::System;
  box.caption = caption;
  box.text = text;
  box.buttons = mbOK;
  Answer answer;
  // The taken answer is not used; Take only records the box and checks that the test expected it.
  Take(AnswerKind::System, box, answer);
}

QString ScriptedDialogService::FileDialog(RecordedBox::Kind kind, const QString& caption, const QString& dir) {
  RecordedBox box;
  box.kind = kind;
  box.caption = caption;
  // In file dialogs, name holds the start folder; these three forms record no filter.
  box.name = dir;
  Answer answer;
  return Take(AnswerKind::File, box, answer) ? answer.path : QString();
}

QString ScriptedDialogService::GetOpenFileName(QWidget* /*parent*/, const QString& caption, const QString& dir,
                                               const QString& /*filter*/) {
  return FileDialog(RecordedBox::Kind::OpenFile, caption, dir);
}

QString ScriptedDialogService::GetSaveFileName(QWidget* /*parent*/, const QString& caption, const QString& dir,
                                               const QString& /*filter*/) {
  return FileDialog(RecordedBox::Kind::SaveFile, caption, dir);
}

QString ScriptedDialogService::GetExistingDirectory(QWidget* /*parent*/, const QString& caption,
                                                    const QString& dir) {
  return FileDialog(RecordedBox::Kind::Directory, caption, dir);
}

QString ScriptedDialogService::RunFileDialog(QFileDialog& dialog, const FileDialogOptions& options) {
  RecordedBox box;
  // Any accept mode other than AcceptSave is recorded as an open dialog.
  box.kind = dialog.acceptMode() == QFileDialog::AcceptSave ? RecordedBox::Kind::SaveFile : RecordedBox::Kind::OpenFile;
  box.caption = options.title.isEmpty() ? dialog.windowTitle() : options.title;
  box.name = options.initial_dir;
  box.filter = options.filter;
  box.default_ext = options.default_ext;
  Answer answer;
  return Take(AnswerKind::File, box, answer) ? answer.path : QString();
}

int ScriptedDialogService::RunModal(QDialog& dialog) {
  RecordedBox box;
  box.kind = RecordedBox::Kind::Modal;
  box.caption = dialog.windowTitle();
  box.name = dialog.objectName();
  Answer answer;
  if (!Take(AnswerKind::Modal, box, answer)) {
    // The dialog's own result is set as well, so code that reads dialog.result() afterwards sees
    // the same value.
    dialog.setResult(QDialog::Rejected);
    return QDialog::Rejected;
  }
  // An answer queued without a function rejects the dialog.
  const int result = answer.modal ? answer.modal(dialog) : QDialog::Rejected;
  dialog.setResult(result);
  return result;
}

}  // namespace platform
