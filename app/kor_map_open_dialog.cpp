#include "app/kor_map_open_dialog.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QResizeEvent>

#include <cstdint>

#include "app/services/translate.h"
#include "map/map.h"
#include "map/map_import.h"
#include "map/map_manager.h"

namespace app {
namespace {

QString Tr(const QString& text) {
  TTranslate* translator = ProgramTranslator();
  return translator != nullptr ? translator->TranslateText(text) : text;
}

int MenuBarHeight() {
  QMenuBar bar;
  bar.addMenu(QStringLiteral("File"));
  return bar.sizeHint().height();
}

}  // namespace

QString NotesText(const std::string& bytes) {
  QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

bool IsRegularFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

TKorMapOpenDialog::TKorMapOpenDialog(QWidget* owner)
    : QFileDialog(owner),
      preview_map_(std::make_unique<map::TKorMap>()),
      map_manager_(std::make_unique<map::TKorMapManager>()),
      importer_(std::make_unique<map::TKorMapImport>()) {
  setObjectName(QStringLiteral("KorMapOpenDialog"));
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  setWindowTitle(Tr(QStringLiteral("Open Map File")));

  // The room below the dialog's own controls; the panels are placed on it
  // by hand, as the layout numbers are the dialog's.
  preview_area_ = new QWidget(this);
  preview_area_->setObjectName(QStringLiteral("PreviewArea"));
  preview_area_->setFixedHeight(kPreviewHeight);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->addWidget(preview_area_, grid->rowCount(), 0, 1, grid->columnCount());
  } else if (layout() != nullptr) {
    layout()->addWidget(preview_area_);
  }

  version_panel_ = new QWidget(this);
  version_panel_->setObjectName(QStringLiteral("VersionPanel"));
  version_panel_->resize(width(), 42);
  version_label_ = new QLabel(Tr(QStringLiteral("Map Version")), version_panel_);
  version_label_->setObjectName(QStringLiteral("VersionLabel"));
  version_label_->adjustSize();
  version_label_->move(10, 0);
  version_edit_ = new QLineEdit(version_panel_);
  version_edit_->setObjectName(QStringLiteral("VersionEdit"));
  version_edit_->setReadOnly(true);
  version_edit_->resize(40, version_edit_->sizeHint().height());

  notes_panel_ = new QWidget(this);
  notes_panel_->setObjectName(QStringLiteral("NotesPanel"));
  notes_memo_ = new QPlainTextEdit(notes_panel_);
  notes_memo_->setObjectName(QStringLiteral("NotesMemo"));
  notes_memo_->setReadOnly(true);
  notes_memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  notes_memo_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  auto* fill = new QGridLayout(notes_panel_);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(notes_memo_);

  // The dialog can be resized; the notes end a menu bar's height above
  // its bottom.
  margin_ = isSizeGripEnabled() ? MenuBarHeight() : 10;

  // The dialog selects a file in several ways: a click or a key in the
  // list moves the current entry, a typed name selects its entry without
  // moving it, a click on the entry that is already current moves nothing.
  // Each of them ends in the file the dialog would open, which the preview
  // follows.
  connect(this, &QFileDialog::currentChanged, this, [this] { FollowSelection(); });
  if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"))) {
    if (QItemSelectionModel* selection = list->selectionModel()) {
      connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { FollowSelection(); });
    }
  }
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    connect(name, &QLineEdit::textChanged, this, [this] { FollowSelection(); });
  }
  connect(this, &QFileDialog::directoryEntered, this, [this] { FollowSelection(); });
}

TKorMapOpenDialog::~TKorMapOpenDialog() = default;

int TKorMapOpenDialog::StaticBottom() const { return preview_area_->geometry().top(); }

void TKorMapOpenDialog::showEvent(QShowEvent* event) {
  DoShow();
  QFileDialog::showEvent(event);
}

void TKorMapOpenDialog::DoShow() {
  if (layout() != nullptr) layout()->activate();
  const QRect client = rect();
  const int top = StaticBottom();
  version_panel_->setGeometry(client.left(), top, client.width(), kVersionRowHeight);
  notes_panel_->setGeometry(client.left() + 10, top + kVersionRowHeight, client.width() - 20,
                            client.bottom() + 1 - margin_ - (top + kVersionRowHeight));
  CenterVersionRow();
  placed_ = true;
}

void TKorMapOpenDialog::resizeEvent(QResizeEvent* event) {
  QFileDialog::resizeEvent(event);
  if (!placed_) return;
  if (layout() != nullptr) layout()->activate();
  // Widths follow the Part of the layout that the dialog keeps on resize;
  // the rows stay below the dialog's own controls, which move with it.
  const int w = width();
  const int top = StaticBottom();
  version_panel_->setGeometry(version_panel_->x(), top, w - 20, version_panel_->height());
  notes_panel_->setGeometry(notes_panel_->x(), top + kVersionRowHeight, w - 27, notes_panel_->height());
  CenterVersionRow();
}

void TKorMapOpenDialog::CenterVersionRow() {
  const int h = version_panel_->height();
  version_label_->move(version_label_->x(), h / 2 - version_label_->height() / 2);
  version_edit_->move(version_label_->geometry().right() + 1 + 10, h / 2 - version_edit_->height() / 2);
}

void TKorMapOpenDialog::ClearPreview() {
  version_edit_->clear();
  notes_memo_->clear();
  preview_map_.reset();
}

void TKorMapOpenDialog::ShowPreview(const map::TKorDeviceMap& deviceMap) {
  version_edit_->setText(QString::number(static_cast<std::int32_t>(deviceMap.MapID)));
  if (const map::TKorPosition* position = deviceMap.Positions.Find(1)) {
    notes_memo_->setPlainText(NotesText(position->Name));
  }
}

void TKorMapOpenDialog::FollowSelection() {
  const QStringList files = selectedFiles();
  const QString path = files.size() == 1 ? files.front() : QString();
  // Several signals report one change; the file is read once, and the
  // notes keep their scroll position while the selection stays.
  if (path == followed_path_) return;
  followed_path_ = path;
  DoSelectionChange(path);
}

void TKorMapOpenDialog::DoSelectionChange(const QString& path) {
  ClearPreview();
  if (path.isEmpty() || !IsRegularFile(path)) return;
  const QString ext = QFileInfo(path).suffix().toLower();
  const std::string name = QFile::encodeName(path).toStdString();
  if (ext == QLatin1String("zvm") || ext == QLatin1String("qvm")) {
    auto loaded = std::make_unique<map::TKorMap>();
    if (map_manager_->LoadFromFile(*loaded, name) != 0) return;
    preview_map_ = std::move(loaded);
    const map::TKorDeviceMap* shown =
        ext == QLatin1String("zvm") ? preview_map_->GetPrimaryMap() : preview_map_->GetQuenMap();
    ShowPreview(*shown);
  } else if (ext == QLatin1String("ovm")) {
    preview_map_ = importer_->Import(name);
    if (preview_map_ == nullptr) return;
    ShowPreview(*preview_map_->GetPrimaryMap());
  }
}

}  // namespace app
