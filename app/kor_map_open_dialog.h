#pragma once

#include <QFileDialog>
#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace map {
class TKorDeviceMap;
class TKorMap;
class TKorMapImport;
class TKorMapManager;
}  // namespace map

namespace app {

// The open dialog of the map files: the widget-based file dialog with a
// preview below its own controls. A "Map Version" row shows the model
// number the selected map was made for, and a read-only box the notes of
// its position 1. The preview follows every change of the selection.
class TKorMapOpenDialog : public QFileDialog {
  Q_OBJECT

 public:
  // Height of the area below the dialog's own controls that holds the
  // preview.
  static constexpr int kPreviewHeight = 160;
  static constexpr int kVersionRowHeight = 33;

  explicit TKorMapOpenDialog(QWidget* owner);
  ~TKorMapOpenDialog() override;

  // Empties both fields and frees the preview map.
  void ClearPreview();
  // The device map's map id and the notes of its position 1.
  void ShowPreview(const map::TKorDeviceMap& deviceMap);
  // The preview of the file now selected (an empty name clears it).
  void DoSelectionChange(const QString& path);
  // The preview of the file the dialog would open now, however it was
  // selected: clicked, reached by key or typed into the name box.
  void FollowSelection();

  QWidget* VersionPanel() const { return version_panel_; }
  QLabel* VersionLabel() const { return version_label_; }
  QLineEdit* VersionEdit() const { return version_edit_; }
  QWidget* NotesPanel() const { return notes_panel_; }
  QPlainTextEdit* NotesMemo() const { return notes_memo_; }
  const map::TKorMap* PreviewMap() const { return preview_map_.get(); }
  // The bottom of the dialog's own controls, in client coordinates.
  int StaticBottom() const;
  // The margin below the notes panel: a one-line menu bar's height.
  int BottomMargin() const { return margin_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DoShow();
  void CenterVersionRow();

  QWidget* preview_area_ = nullptr;  // keeps the room in the dialog's layout
  QWidget* version_panel_ = nullptr;
  QLabel* version_label_ = nullptr;
  QLineEdit* version_edit_ = nullptr;
  QWidget* notes_panel_ = nullptr;
  QPlainTextEdit* notes_memo_ = nullptr;
  std::unique_ptr<map::TKorMap> preview_map_;
  std::unique_ptr<map::TKorMapManager> map_manager_;
  std::unique_ptr<map::TKorMapImport> importer_;
  QString followed_path_;  // the file FollowSelection last showed
  int margin_ = 10;
  bool placed_ = false;
};

// A position's name bytes as the boxes show them: Latin-1, each CR LF one
// line break.
QString NotesText(const std::string& bytes);

// True for an existing regular file (or a link to one): nothing else is
// handed to the map readers, which would wait for ever on a pipe.
bool IsRegularFile(const QString& path);

}  // namespace app
