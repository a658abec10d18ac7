#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/dialog_service.h"

namespace platform {

// One box or dialog the program asked for.
struct RecordedBox {
  enum class Kind { Message, System, OpenFile, SaveFile, Directory, Modal };
  Kind kind = Kind::Message;
  TMsgDlgType type = TMsgDlgType::mtCustom;  // message dialogs only
  QString caption;                           // as the box would show it
  QString text;                              // our text, "\r\n" kept
  TMsgDlgButtons buttons = 0;                // message dialogs only
  QString name;  // the dialog's object name (modal), the start folder (file dialogs)
  QString filter;       // file dialogs run with options: the pair list
  QString default_ext;  // file dialogs run with options
};

std::string Describe(const RecordedBox& box);

// The dialog service of the tests. It installs itself for its lifetime,
// records every box, answers from a queue the test fills, and fails the
// running test on a box it was not told to expect (answering it with Cancel,
// an empty path or Rejected). Answers left unused fail the test when the
// service is destroyed.
class ScriptedDialogService : public DialogService {
 public:
  ScriptedDialogService();
  ~ScriptedDialogService() override;
  ScriptedDialogService(const ScriptedDialogService&) = delete;
  ScriptedDialogService& operator=(const ScriptedDialogService&) = delete;

  // The next message dialog is answered with this modal result (mrYes...).
  void ExpectMessage(int result);
  // The next box is a system box.
  void ExpectSystemBox();
  // The next file or folder dialog returns this path (empty: cancelled).
  void ExpectFile(const QString& path);
  // The next modal dialog is handed to `answer`, which may fill it in and
  // returns its result.
  void ExpectModal(std::function<int(QDialog&)> answer);
  void ExpectModal(int result);

  // Every message dialog whose text starts with `text_start`, however often
  // it comes, is answered with this result and recorded, without taking an
  // answer from the queue: for questions a test does not count.
  void AnswerAlways(const QString& text_start, int result);

  const std::vector<RecordedBox>& Boxes() const { return boxes_; }
  std::size_t Pending() const { return answers_.size(); }
  void Clear();

  int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption = {},
                 QWidget* parent = nullptr) override;
  void SystemBox(const QString& text, const QString& caption) override;
  QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
  // Records the title (the options' or the dialog's own), filter, default
  // extension and initial folder; the dialog is not shown.
  QString RunFileDialog(QFileDialog& dialog, const FileDialogOptions& options) override;
  int RunModal(QDialog& dialog) override;

 private:
  enum class AnswerKind { Message, System, File, Modal };
  struct Answer {
    AnswerKind kind;
    int result = 0;
    QString path;
    std::function<int(QDialog&)> modal;
  };
  // The next answer when it is of this kind; otherwise fails the test.
  bool Take(AnswerKind kind, const RecordedBox& box, Answer& answer);
  QString FileDialog(RecordedBox::Kind kind, const QString& caption, const QString& dir);

  std::vector<RecordedBox> boxes_;
  std::deque<Answer> answers_;
  std::vector<std::pair<QString, int>> standing_;
  DialogService* previous_;
};

}  // namespace platform
