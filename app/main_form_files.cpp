// The main window's map files: open (with the preview dialog) and import,
// save one position, the recent files submenu, the map named on the
// command line and the copy of the old map folders.

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>

#include <filesystem>
#include <system_error>

#include "app/kor_map_open_dialog.h"
#include "app/main_form.h"
#include "app/map_backup.h"
#include "app/map_form_openers.h"
#include "app/merrow_entry.h"
#include "app/services/handler_guard.h"
#include "app/services/recent_files.h"
#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_import.h"
#include "map/map_manager.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/shell_service.h"

#ifndef MERROW_OLD_MAP_FOLDER
#define MERROW_OLD_MAP_FOLDER ""
#endif

namespace app {
namespace {

const QString kProductFolder = QStringLiteral("/Korvane 5");
const QString kOpenFilter = QStringLiteral(
    "KorV Map File (.zvm)|*.zvm|Kor3USB Map File (.ovm)|*.ovm|Brixa Marine Map File (.bxm)|*.bxm|"
    "Vantrel Map File (.vtm)|*.vtm");
const QString kImportFilter = QStringLiteral("Kor3USB Map File (.ovm)|*.ovm");
const QString kSaveFilter = QStringLiteral("KorV Map File (.zvm)|*.zvm");
const QString kMapExtension = QStringLiteral("zvm");

std::string FileSystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The class library's extension: from the last dot of the name on, with
// the dot; empty when the name has none.
QString ExtensionOf(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot);
}

// Copies the folder into the target as a folder of the same name, as the
// shell's copy does: folders and regular files, links as links, existing
// files replaced. Anything else, or any failure, ends the copy; what was
// copied stays.
bool CopyFolderInto(const QString& source, const QString& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path from(FileSystemName(QDir::cleanPath(source)));
  if (!fs::is_directory(from, error)) return false;
  const fs::path to = fs::path(FileSystemName(target)) / from.filename();
  fs::create_directories(to, error);
  if (error) return false;
  fs::copy(from, to,
           fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing,
           error);
  return !error;
}

}  // namespace

void TFormMain::SetMapManager(std::unique_ptr<map::TKorMapManager> manager) {
  map_manager_ = std::move(manager);
  // The backup writes through the same manager.
  map_backup_ = std::make_unique<TMapBackup>(network_.get(), map_manager_.get());
}

QString TFormMain::ProductFolder(const QString& below) {
  const QString documents = platform::Shell().DocumentsFolder();
  if (documents.isEmpty()) return {};
  const QString product = documents + kProductFolder;
  return QDir().mkpath(product + below) ? product : QString();
}

std::unique_ptr<map::TKorMap> TFormMain::OpenMapFile(const QString& path) {
  const QString ext = ExtensionOf(path).toLower();
  std::unique_ptr<map::TKorMap> map;
  if (ext == QLatin1String(".zvm") || ext == QLatin1String(".bxm") || ext == QLatin1String(".vtm")) {
    map = std::make_unique<map::TKorMap>();
    if (!IsRegularFile(path) || map_manager_->LoadFromFile(*map, FileSystemName(path)) != 0) {
      SetStatusText(translate_->TranslateText(QStringLiteral("Error Opening Map File")));
      return nullptr;
    }
    SetStatusText(translate_->TranslateText(QStringLiteral("Map File Opened Successfully")));
  } else if (ext == QLatin1String(".ovm")) {
    // An older file that cannot be imported is told as a map file that
    // cannot be opened; a successful import writes no text.
    map = ImportOVMFile(path);
    if (map == nullptr) SetStatusText(translate_->TranslateText(QStringLiteral("Error Opening Map File")));
  }
  if (map != nullptr) AddRecentFile(path);
  return map;
}

std::unique_ptr<map::TKorMap> TFormMain::ImportOVMFile(const QString& path) {
  if (!IsRegularFile(path)) return nullptr;
  map::TKorMapImport importer;
  return importer.Import(FileSystemName(path));
}

void TFormMain::OpenMapFileAction(bool import) {
  TKorMapOpenDialog dialog(this);
  platform::FileDialogOptions options;
  // Open makes the default map folder, Import only the product folder.
  options.initial_dir = ProductFolder(import ? QString() : QStringLiteral("/Maps"));
  options.filter = import ? kImportFilter : kOpenFilter;
  if (!import) options.default_ext = kMapExtension;
  const QString path = platform::Dialogs().RunFileDialog(dialog, options);
  if (path.isEmpty()) return;
  if (std::unique_ptr<map::TKorMap> map = OpenMapFile(path)) {
    SetDisplayedMap(*map);
    ShowMap();
  }
}

void TFormMain::ActionOpenMapExecute() { OpenMapFileAction(false); }
void TFormMain::ActionImportOVMExecute() { OpenMapFileAction(true); }

void TFormMain::ActionSaveMapExecute() {
  if (displayed_map_->GetPrimaryMap()->Positions.Count() == 0) return;
  StoreNotesInPositions();
  std::uint32_t position = 1;
  if (AskSavePosition(position) != 0) return;
  SaveMapFile(position);
}

int TFormMain::AskSavePosition(std::uint32_t& position) {
  const map::TKorDeviceMap& primary = *displayed_map_->GetPrimaryMap();
  if (primary.Positions.Count() > 1) {
    const int answer = SelectMap(this, QCursor::pos(), &primary);
    repaint();
    if (answer != 1 && answer != 2) return -1;
    position = static_cast<std::uint32_t>(answer);
    return 0;
  }
  // The only position, whatever its number.
  const map::TKorPosition* only = primary.Positions.Get(0);
  position = only != nullptr ? only->Number : 1;
  return 0;
}

int TFormMain::SaveMapFile(std::uint32_t position) {
  if (displayed_map_->GetPrimaryMap()->Positions.Count() == 0) return -1;
  // The map as it was when the command started, whatever happens to the
  // displayed map while the dialogs are open.
  const std::unique_ptr<map::TKorMap> original = map::TKorMap::CreateCopy(*displayed_map_);
  std::unique_ptr<map::TKorMap> copy = map::TKorMap::CreateCopy(*original);

  platform::FileDialogOptions options;
  options.initial_dir = ProductFolder();
  options.filter = kSaveFilter;
  options.default_ext = kMapExtension;
  QString path = platform::Dialogs().SaveFileDialog(this, options);
  if (path.isEmpty()) return -1;
  if (ExtensionOf(path).isEmpty()) path += QLatin1Char('.') + kMapExtension;

  const QFileInfo info(path);
  if (info.exists() || info.isSymLink()) {
    const QString question = translate_->TranslateText(QStringLiteral("File")) + QStringLiteral(" '") +
                             info.fileName() + QStringLiteral("' ") +
                             translate_->TranslateText(QStringLiteral("already exists.")) + QStringLiteral("\r\n") +
                             translate_->TranslateText(QStringLiteral("Do you wish to overwrite this file?"));
    if (!platform::Dialogs().Confirm(question, {}, this)) return -1;
  }

  // A file holds position 1 only: the chosen position goes in as 1.
  bool other_positions = false;
  for (const map::TKorDeviceMap* device_map : copy->DeviceMaps.Snapshot()) {
    for (const map::TKorPosition* p : device_map->Positions.Snapshot()) other_positions |= p->Number != 1;
  }
  if (other_positions) {
    map::TKorMapBuilder builder;
    builder.KeepOnlyPosition(*copy, 1);
    builder.CopyMapPosition(*copy, *original, position, 1);
  }

  if (map_manager_->SaveToFile(*copy, FileSystemName(path)) != 0) {
    SetStatusText(translate_->TranslateText(QStringLiteral("Error Saving Map File")));
    return -1;
  }
  displayed_map_->Source = map::kSourceFile;
  displayed_map_->SetFileName(path.toStdString());
  ShowMap();
  SetStatusText(translate_->TranslateText(QStringLiteral("Map File Saved Successfully")));
  AddRecentFile(path);
  return 0;
}

void TFormMain::AddRecentFile(const QString& path) {
  settings_->RecentFiles().AddFile(path);
  BuildRecentFilesMenu();
}

void TFormMain::BuildRecentFilesMenu() {
  auto* menu = findChild<QMenu*>(QStringLiteral("MenuOpenRecent"));
  if (menu == nullptr) return;
  // The items go later: this may run from one of their own clicks.
  for (QAction* item : menu->actions()) {
    menu->removeAction(item);
    if (item->parent() == menu) item->deleteLater();
  }
  const TRecentFilesList& list = settings_->RecentFiles();
  for (int i = 0; i < list.Count(); ++i) {
    const QString path = list.GetFile(i);
    // The full path unchanged: "&" shows as itself, not as a hot key.
    auto* item = new QAction(QString(path).replace(QLatin1Char('&'), QStringLiteral("&&")), menu);
    item->setData(path);
    connect(item, &QAction::triggered, this, [this, item] { RunGuarded([&] { RecentFileClick(item); }); });
    menu->addAction(item);
  }
  if (list.Count() > 0) {
    menu->addSeparator();
    auto* clear = new QAction(translate_->TranslateText(QStringLiteral("Clear All Recent Files")), menu);
    clear->setObjectName(QStringLiteral("ClearAllRecentFiles"));
    connect(clear, &QAction::triggered, this, [this] { RunGuarded([this] { ClearRecentFilesClick(); }); });
    menu->addAction(clear);
  } else {
    auto* none = new QAction(translate_->TranslateText(QStringLiteral("No Recent Files")), menu);
    none->setObjectName(QStringLiteral("NoRecentFiles"));
    none->setEnabled(false);
    menu->addAction(none);
  }
}

void TFormMain::RecentFileClick(QAction* item) {
  const QString path = item->data().toString();
  if (!IsRegularFile(path)) return;
  if (std::unique_ptr<map::TKorMap> map = OpenMapFile(path)) {
    SetDisplayedMap(*map);
    ShowMap();
  }
}

void TFormMain::ClearRecentFilesClick() {
  settings_->RecentFiles().ClearAll();
  BuildRecentFilesMenu();
}

void TFormMain::ExpandShellPath(QString& path) {
  if (path.isEmpty()) return;
  const QString expanded = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  if (!expanded.isEmpty()) path = expanded;
}

void TFormMain::ReadCommandLine() {
  const QStringList arguments = ProgramArguments();
  if (arguments.isEmpty()) return;
  QString path = arguments.last();
  ExpandShellPath(path);
  // Compared with case, as the shell hands the name over.
  const QString ext = ExtensionOf(path);
  const bool known = ext == QLatin1String(".zvm") || ext == QLatin1String(".bxm") || ext == QLatin1String(".vtm");
  if (known && IsRegularFile(path)) command_line_map_file_ = path;
}

void TFormMain::OpenCommandLineMapFile() {
  if (command_line_map_file_.isEmpty()) return;
  if (std::unique_ptr<map::TKorMap> map = OpenMapFile(command_line_map_file_)) {
    SetDisplayedMap(*map);
    ShowMap();
  }
}

void TFormMain::MigrateDefaultMapFolder() {
  const QString product = ProductFolder(QStringLiteral("/Copied Maps"));
  if (product.isEmpty()) return;
  const QString target = product + QStringLiteral("/Copied Maps");
  if (!QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) return;

  QStringList old_folders{platform::Shell().ProgramFolder() + QStringLiteral("/Maps")};
  if (const QString second = QStringLiteral(MERROW_OLD_MAP_FOLDER); !second.isEmpty()) old_folders << second;
  // Where no old folder exists the question could only end in the error.
  bool any = false;
  for (const QString& folder : old_folders) any |= QFileInfo(folder).isDir();
  if (!any) return;

  if (!platform::Dialogs().Confirm(
          QStringLiteral("Default location for maps has been changed.                         \n"
                         "Would you like to copy all existing maps to new location?"),
          {}, this)) {
    return;
  }
  for (const QString& folder : old_folders) {
    if (CopyFolderInto(folder, target)) return;
  }
  platform::Dialogs().Error(
      translate_->TranslateText(QStringLiteral("Error copying files- no maps exist in old location ")), this);
}

}  // namespace app
