/*
 * Implements the dialog service on Qt widgets. Message boxes translate the library's button flags
 * to QMessageBox standard buttons through kButtons, and translate the pressed button back to a
 * modal result. File dialogs are set up by PrepareFileDialog from options whose filter is
 * "name|pattern" pairs, then run with exec. The DialogService helpers reduce MessageDlg's answer
 * to yes/no/cancel or a bool. Dialogs() returns the service set with SetDialogService, or else a
 * built-in Qt one.
 */
#include "platform/qt/dialog_service.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <array>
#include <utility>

namespace platform {
namespace {

struct ButtonPair {
  TMsgDlgBtn ours;
  QMessageBox::StandardButton qt;
  TModalResult result;
};

// Buttons are added in this order. A press is answered with the result of the first entry holding
// the pressed Qt button, and mbHelp's entry gives mrNone.
constexpr std::array<ButtonPair, 11> kButtons{{
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
}};

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return QMessageBox::Warning;
    case TMsgDlgType::mtError:
      return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
      return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
      return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

DialogService* g_service = nullptr;

}  // namespace

// Used when the caller gives no caption; mtCustom takes the application's display name.
QString DefaultCaption(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning:
      return QStringLiteral("Warning");
    case TMsgDlgType::mtError:
      return QStringLiteral("Error");
    case TMsgDlgType::mtInformation:
      return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation:
      return QStringLiteral("Confirmation");
    case TMsgDlgType::mtCustom:
      break;
  }
  return QGuiApplication::applicationDisplayName();
}

QString BoxText(const QString& text) {
  QString shown = text;
  // CRLF pairs become single line feeds; lone CR or LF characters pass unchanged.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

// "Text|*.txt|All|*.*" gives "Text (*.txt)" and "All (*.*)"; a trailing name without a pattern is
// dropped.
QStringList NameFiltersFromPairs(const QString& pairs) {
  QStringList filters;
  const QStringList parts = pairs.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
  }
  return filters;
}

void PrepareFileDialog(QFileDialog& dialog, const FileDialogOptions& options) {
  // Qt's own dialog is used instead of the platform's, and overwriting an existing file is not
  // confirmed here.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (!options.title.isEmpty()) dialog.setWindowTitle(options.title);
  const QStringList filters = NameFiltersFromPairs(options.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // Set even when empty, so an empty default_ext adds no suffix.
  dialog.setDefaultSuffix(options.default_ext);
  if (!options.initial_dir.isEmpty()) dialog.setDirectory(options.initial_dir);
}

int DialogService::ConfirmYesNoCancel(const QString& text, const QString& caption, QWidget* parent) {
  const int answer = MessageDlg(text, TMsgDlgType::mtConfirmation, mbYesNoCancel, caption, parent);
  // Any other answer, including a box closed without a button, becomes mrCancel.
  return answer == mrYes || answer == mrNo ? answer : int{mrCancel};
}

QString DialogService::SaveFileDialog(QWidget* parent, const FileDialogOptions& options) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  return RunFileDialog(dialog, options);
}

bool DialogService::Confirm(const QString& text, const QString& caption, QWidget* parent) {
  return MessageDlg(text, TMsgDlgType::mtConfirmation, mbYesNo, caption, parent) == mrYes;
}

void DialogService::Warning(const QString& text, QWidget* parent) {
  MessageDlg(text, TMsgDlgType::mtWarning, mbOK, {}, parent);
}

void DialogService::Error(const QString& text, QWidget* parent) {
  MessageDlg(text, TMsgDlgType::mtError, mbOK, {}, parent);
}

void DialogService::Information(const QString& text, QWidget* parent) {
  MessageDlg(text, TMsgDlgType::mtInformation, mbOK, {}, parent);
}

int QtDialogService::MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption,
                                QWidget* parent) {
  QMessageBox box(IconOf(type), caption.isEmpty() ? DefaultCaption(type) : caption, BoxText(text),
                  QMessageBox::NoButton, parent);
  // Markup-like characters in the message are shown as typed.
  box.setTextFormat(Qt::PlainText);
  for (const ButtonPair& pair : kButtons) {
    if ((buttons & pair.ours) != 0) box.addButton(pair.qt);
  }
  if (box.buttons().isEmpty()) box.addButton(QMessageBox::Ok);
  box.exec();
  // A box closed without a pressed button maps to NoButton, which is not in the table, so the
  // result is mrCancel.
  const auto pressed = box.standardButton(box.clickedButton());
  for (const ButtonPair& pair : kButtons) {
    if (pair.qt == pressed) return pair.result;
  }
  return mrCancel;
}

void QtDialogService::SystemBox(const QString& text, const QString& caption) {
  // No parent, a critical icon and one OK button; the caption is used as given.
  QMessageBox box(QMessageBox::Critical, caption, BoxText(text), QMessageBox::Ok, nullptr);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString QtDialogService::GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtDialogService::GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtDialogService::GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString QtDialogService::RunFileDialog(QFileDialog& dialog, const FileDialogOptions& options) {
  PrepareFileDialog(dialog, options);
  if (dialog.exec() != QDialog::Accepted) return {};
  // Empty when cancelled; otherwise the first selected path.
  return dialog.selectedFiles().value(0);
}

int QtDialogService::RunModal(QDialog& dialog) { return dialog.exec(); }

// The Qt service is built on the first call; a service set with SetDialogService takes precedence.
DialogService& Dialogs() {
  static QtDialogService qt_service;
  return g_service != nullptr ? *g_service : qt_service;
}

// Returns the previous service so it can be restored; nullptr goes back to the Qt one.
DialogService* SetDialogService(DialogService* service) { return std::exchange(g_service, service); }

}  // namespace platform
