#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QFileDialog;
class QWidget;

namespace platform {

// The kinds of the class library's message dialogs.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a message dialog, combined as a set.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
};
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// The answer of a modal window.
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

// The caption a message dialog of this type shows when the caller gives none.
QString DefaultCaption(TMsgDlgType type);

// A file dialog as the program describes it.
struct FileDialogOptions {
  QString title;        // empty: the dialog's own
  QString filter;       // pairs of description and pattern: "Map File (.zvm)|*.zvm|..."
  QString default_ext;  // added to a typed name without one; without the dot
  QString initial_dir;  // empty: none
};

// The Qt name filters of a pair list: each description followed by its
// pattern in parentheses ("Map File (.zvm) (*.zvm)").
QStringList NameFiltersFromPairs(const QString& pairs);
// Makes the dialog the widget-based one (a native dialog cannot hold our
// extra controls) without Qt's own overwrite question, and applies the
// options.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogOptions& options);

// Everything the program asks the user through a box or a file dialog goes
// through this service, so that headless tests answer in the user's place.
// It knows no form of the layers above: a caller hands over any dialog as a
// QDialog to be run modally.
class DialogService {
 public:
  virtual ~DialogService() = default;

  // A message dialog; returns the modal result of the button pressed
  // (mrCancel when the box is closed without one). An empty caption takes
  // the type's own ("Warning", "Error", "Information", "Confirmation").
  virtual int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption = {},
                         QWidget* parent = nullptr) = 0;

  // The plain system box: critical icon, no parent, plain text, OK only.
  // "\r\n" in the text shows as one line break.
  virtual void SystemBox(const QString& text, const QString& caption) = 0;

  // File dialogs: the chosen path, or an empty text when the user cancels.
  virtual QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) = 0;
  virtual QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                  const QString& filter) = 0;
  virtual QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;
  // Runs a file dialog the caller built (an open dialog with a preview, a
  // save dialog) with the options: the chosen path, or an empty text when
  // the user cancels.
  virtual QString RunFileDialog(QFileDialog& dialog, const FileDialogOptions& options) = 0;

  // Runs a dialog modally and returns its result (QDialog::Accepted and
  // Rejected, or a modal result the dialog sets with done()).
  virtual int RunModal(QDialog& dialog) = 0;

  // Convenience forms. Only Yes agrees to a question.
  bool Confirm(const QString& text, const QString& caption = {}, QWidget* parent = nullptr);
  // A question with Yes, No and Cancel: mrYes, mrNo or mrCancel (also when
  // the box is closed).
  int ConfirmYesNoCancel(const QString& text, const QString& caption = {}, QWidget* parent = nullptr);
  // The plain save dialog: the chosen path or empty.
  QString SaveFileDialog(QWidget* parent, const FileDialogOptions& options);
  void Warning(const QString& text, QWidget* parent = nullptr);
  void Error(const QString& text, QWidget* parent = nullptr);
  void Information(const QString& text, QWidget* parent = nullptr);
};

// The Qt message boxes and file dialogs.
class QtDialogService : public DialogService {
 public:
  int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption = {},
                 QWidget* parent = nullptr) override;
  void SystemBox(const QString& text, const QString& caption) override;
  QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                          const QString& filter) override;
  QString GetExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
  QString RunFileDialog(QFileDialog& dialog, const FileDialogOptions& options) override;
  int RunModal(QDialog& dialog) override;
};

// The service in use. Until one is installed this is a QtDialogService.
DialogService& Dialogs();
// Installs a service (not owned); nullptr restores the Qt one. Returns the
// one installed before.
DialogService* SetDialogService(DialogService* service);

// Our strings keep the "\r\n" line ends; a box shows each as one break.
QString BoxText(const QString& text);

}  // namespace platform
