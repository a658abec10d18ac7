/*
 * Drives TFormMain's file commands (open, import, save, the recent-files menu, the notes box, the
 * move of the old map folder and the command line) against temporary folders. MapFilesTest
 * redirects settings, documents and program folders to temporary folders and swaps in a simulated
 * HID backend. ScriptedDialogService answers file dialogs and message boxes from queued values and
 * records every box shown. Tests queue an answer with ExpectFile or ExpectMessage, then run the
 * command. The form is made on the first call of Form() and destroyed in TearDown before the
 * position chooser and backend are reset.
 */
#include "app/main_form.h"
#include "app/kor_notes_manager.h"
#include "app/map_form_openers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <vector>

#include <gtest/gtest.h>

#include "../map/map_file_fixture.h"
#include "app/merrow_entry.h"
#include "app/services/recent_files.h"
#include "app/services/sw_settings.h"
#include "app/status_bar.h"
#include "app_test_environment.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_manager.h"
#include "map/map_transfer_file.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "platform/sim_hid_transport.h"

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::RecordedBox;

// Pairs of caption and pattern joined by '|'. The Open dialog must be given exactly this list.
const QString kOpenFilter = QStringLiteral(
    "KorV Map File (.zvm)|*.zvm|Kor3USB Map File (.ovm)|*.ovm|Brixa Marine Map File (.bxm)|*.bxm|"
    "Vantrel Map File (.vtm)|*.vtm");

// Bytes of a version 2 file with the given map id, notes as the position name, and firstCell as
// the first cell of the first table.
Bytes PrimaryFile(std::uint32_t mapId, const std::string& notes, std::uint8_t firstCell = 100) {
  map_test::FileModule m = map_test::HandMadePrimary();
  m.mapId = mapId;
  m.name = notes;
  m.tables[0][0] = firstCell;
  return map_test::MakeVersion2(m);
}

// An older-format file holding two copies of one table with 3 rpm points and 9 cells. The cases
// below expect it to open as map id 77.
Bytes OvmFile() {
  map_test::OvmTable t;
  t.type = 1;
  t.rpm = {1000, 2000, 3000};
  for (int i = 0; i < 9; ++i) t.cells.push_back(10 + i);
  return map_test::MakeOvm(202, 77, 0, 2, 0, "Old", {0, 50, 100}, {t, t});
}

void WriteFile(const QString& path, const Bytes& bytes) {
  // Parent folders are made first, so paths like "maps/x.zvm" can be written.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // An unreadable or missing file reads as an empty array.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<map::TKorMap> Load(const QString& path) {
  auto m = std::make_unique<map::TKorMap>();
  EXPECT_EQ(map::TKorMapManager().LoadFromFile(*m, QFile::encodeName(path).toStdString()), 0);
  return m;
}

// Position numbers in the order Snapshot gives them.
std::vector<std::uint32_t> Numbers(const map::TKorDeviceMap& dm) {
  std::vector<std::uint32_t> out;
  for (const map::TKorPosition* p : dm.Positions.Snapshot()) out.push_back(p->Number);
  return out;
}

// A file writer that fails part way, after some bytes reached the disk.
class FailingTransfer : public map::TKorMapTransferFile {
 public:
  using TKorMapTransferFile::TKorMapTransferFile;
  // The first two blocks are written in full. From the third on, half the block is written and -1
  // is returned, so a partly written file is left behind.
  int WriteBlock(std::uint32_t address, const std::uint8_t* data, std::int32_t count) override {
    if (++writes_ > 2) {
      (void)TKorMapTransferFile::WriteBlock(address, data, count / 2);
      return -1;
    }
    return TKorMapTransferFile::WriteBlock(address, data, count);
  }

 private:
  int writes_ = 0;
};

class FailingMapManager : public map::TKorMapManager {
 public:
  // Saves through FailingTransfer. Installing this manager with SetMapManager makes the form's
  // save fail part way.
  int SaveToFile(map::TKorMap& m, const std::string& fileName) override {
    FailingTransfer transfer(m);
    return transfer.SaveToFile(fileName);
  }
};

class MapFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid() && program_dir_.isValid() && documents_dir_.isValid() && work_.isValid());
    // The recent-files list and other settings start empty and stay in the temporary folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    platform::SetHidBackend(std::make_shared<platform::SimHidTransport>());
  }
  void TearDown() override {
    // The form goes first: it still uses the chooser and the backend while it is destroyed.
    form_.reset();
    SetPositionChooser({});
    platform::SetHidBackend(previous_backend_);
  }

  TFormMain& Form() {
    if (!form_) form_ = std::make_unique<TFormMain>();
    return *form_;
  }
  QString Docs() const { return documents_dir_.path(); }
  QString Work(const QString& name) const { return work_.path() + QLatin1Char('/') + name; }
  // Panel 1 of the status bar holds the messages the tests check.
  QString Status() const { return form_->StatusBar()->PanelText(1); }
  QMenu* Recent() const { return form_->findChild<QMenu*>(QStringLiteral("MenuOpenRecent")); }
  QStringList RecentCaptions() const {
    QStringList out;
    for (QAction* a : Recent()->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  }
  // Opens a file through the Open command.
  void Open(const QString& path) {
    // The file dialog that ActionOpenMapExecute opens takes this queued path as the user's choice.
    dialogs_.ExpectFile(path);
    Form().ActionOpenMapExecute();
  }
  // The displayed map holds the file's position 1 as position 1 and the
  // other file's as position 2.
  void ShowTwoPositions(const QString& first, const QString& second) {
    Open(first);
    auto other = Load(second);
    // Adds the other file's position 1 to the displayed map as position 2.
    map::TKorMapBuilder().CopyMapPosition(*Form().DisplayedMap(), *other, 1, 2);
    // The notes area holds the names the map is saved with.
    Form().NotesManager()->SetMapCount(2);
    // Saving takes position names from the notes area, so the second note must hold the other
    // file's name.
    Form().NotesManager()->SetNote(1, other->GetPrimaryMap()->Positions.Find(1)->Name);
    ASSERT_EQ(Numbers(*Form().DisplayedMap()->GetPrimaryMap()), (std::vector<std::uint32_t>{1, 2}));
  }

  QTemporaryDir settings_dir_;
  QTemporaryDir program_dir_;
  QTemporaryDir documents_dir_;
  QTemporaryDir work_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  platform::ScriptedShellService shell_{documents_dir_.path(), program_dir_.path()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(MapFilesTest, EachKindOfFileBecomesTheDisplayedMapAndTopsTheRecentList) {
  WriteFile(Work("a.zvm"), PrimaryFile(11, "A"));
  WriteFile(Work("b.bxm"), PrimaryFile(12, "B"));
  WriteFile(Work("c.vtm"), PrimaryFile(13, "C"));
  WriteFile(Work("d.ovm"), OvmFile());
  WriteFile(Work("E.ZVM"), PrimaryFile(15, "E"));
  const struct {
    const char* name;
    std::uint32_t map_id;
    const char* status;
  } cases[] = {{"a.zvm", 11, "Map File Opened Successfully"},
               {"b.bxm", 12, "Map File Opened Successfully"},
               {"c.vtm", 13, "Map File Opened Successfully"},
               {"d.ovm", 77, "before"},
               {"E.ZVM", 15, "Map File Opened Successfully"}};
  for (const auto& c : cases) {
    Form().SetStatusText(QStringLiteral("before"));
    // Each open must replace the displayed map and put the path first in both the settings list
    // and the menu.
    Open(Work(QString::fromLatin1(c.name)));
    EXPECT_EQ(Form().DisplayedMap()->GetPrimaryMap()->MapID, c.map_id) << c.name;
    EXPECT_EQ(Form().DisplayedMap()->FileName, c.name);
    // The tree shows the map.
    auto* tree = form_->findChild<QTreeWidget*>(QStringLiteral("TreeView"));
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(tree->findItems(QStringLiteral("Map Position 1"), Qt::MatchRecursive).isEmpty()) << c.name;
    // The ".ovm" case loads map 77 but leaves the status text as it was. The upper-case "E.ZVM"
    // opens like the others.
    EXPECT_EQ(Status(), QString::fromLatin1(c.status)) << c.name;
    EXPECT_EQ(Form().Settings()->RecentFiles().GetFile(0), Work(QString::fromLatin1(c.name)));
    EXPECT_EQ(Recent()->actions().value(0)->data().toString(), Work(QString::fromLatin1(c.name)));
  }
  // Import takes older files as well.
  dialogs_.ExpectFile(Work("d.ovm"));
  Form().ActionImportOVMExecute();
  EXPECT_EQ(Form().DisplayedMap()->GetPrimaryMap()->MapID, 77u);

  // Five Open dialogs plus the Import dialog make six boxes.
  ASSERT_EQ(dialogs_.Boxes().size(), 6u);
  const RecordedBox& open = dialogs_.Boxes()[0];
  EXPECT_EQ(open.kind, RecordedBox::Kind::OpenFile);
  EXPECT_EQ(open.caption, QStringLiteral("Open Map File"));
  EXPECT_EQ(open.filter, kOpenFilter);
  EXPECT_EQ(open.default_ext, QStringLiteral("zvm"));
  // Both dialogs start in the product folder under the documents folder, and the "Maps" folder
  // exists afterwards.
  EXPECT_EQ(open.name, Docs() + QStringLiteral("/Korvane 5"));
  const RecordedBox& import = dialogs_.Boxes()[5];
  EXPECT_EQ(import.filter, QStringLiteral("Kor3USB Map File (.ovm)|*.ovm"));
  EXPECT_EQ(import.default_ext, QString());
  EXPECT_EQ(import.name, Docs() + QStringLiteral("/Korvane 5"));
  EXPECT_TRUE(QFileInfo(Docs() + QStringLiteral("/Korvane 5/Maps")).isDir());
}

TEST_F(MapFilesTest, ImportMakesOnlyTheProductFolder) {
  // An empty path cancels the dialog. Even so, the product folder is made, but "Maps" is not.
  dialogs_.ExpectFile(QString());
  Form().ActionImportOVMExecute();
  EXPECT_TRUE(QFileInfo(Docs() + QStringLiteral("/Korvane 5")).isDir());
  EXPECT_FALSE(QFileInfo::exists(Docs() + QStringLiteral("/Korvane 5/Maps")));
}

TEST_F(MapFilesTest, AFileThatCannotBeReadLeavesTheDisplayedMap) {
  WriteFile(Work("good.zvm"), PrimaryFile(21, "Good"));
  Bytes truncated = PrimaryFile(22, "Cut");
  // Cutting 100 bytes leaves a file the loader rejects.
  truncated.resize(truncated.size() - 100);
  WriteFile(Work("cut.zvm"), truncated);
  WriteFile(Work("notes.txt"), {1, 2, 3});
  // A pipe with a map extension; reading it would block for ever.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Work("p.zvm")).constData(), 0600), 0);
  Open(Work("good.zvm"));
  const map::TKorMap* shown = Form().DisplayedMap();

  Open(Work("cut.zvm"));
  EXPECT_EQ(Status(), QStringLiteral("Error Opening Map File"));
  // The displayed map object is the same one as before, not a copy.
  EXPECT_EQ(Form().DisplayedMap(), shown);
  EXPECT_EQ(Form().DisplayedMap()->GetPrimaryMap()->MapID, 21u);

  // A pipe is not read: it would never end.
  Form().SetStatusText(QStringLiteral("before"));
  Open(Work("p.zvm"));
  EXPECT_EQ(Status(), QStringLiteral("Error Opening Map File"));
  EXPECT_EQ(Form().DisplayedMap(), shown);

  Form().SetStatusText(QStringLiteral("before"));
  Open(Work("notes.txt"));
  // A file with an unknown extension is passed over without a message, and the status stays.
  EXPECT_EQ(Status(), QStringLiteral("before"));
  EXPECT_EQ(Form().DisplayedMap(), shown);
  // Only good.zvm entered the recent list; failed opens are not remembered.
  EXPECT_EQ(Form().Settings()->RecentFiles().Count(), 1);
}

TEST_F(MapFilesTest, AnOlderFileThatCannotBeImportedSaysSo) {
  WriteFile(Work("good.zvm"), PrimaryFile(21, "Good"));
  Bytes cut = OvmFile();
  cut.resize(cut.size() / 2);
  WriteFile(Work("cut.ovm"), cut);
  // Same size as a real file but every byte is 0xA5.
  WriteFile(Work("damaged.ovm"), Bytes(OvmFile().size(), 0xA5));
  // A new-format file under the old extension must also be refused by import.
  WriteFile(Work("zvm.ovm"), PrimaryFile(23, "Not old"));
  WriteFile(Work("empty.ovm"), {});
  Open(Work("good.zvm"));
  const map::TKorMap* shown = Form().DisplayedMap();
  for (const char* name : {"cut.ovm", "damaged.ovm", "zvm.ovm", "empty.ovm", "missing.ovm"}) {
    Form().SetStatusText(QStringLiteral("before"));
    dialogs_.ExpectFile(Work(QString::fromLatin1(name)));
    Form().ActionImportOVMExecute();
    EXPECT_EQ(Status(), QStringLiteral("Error Opening Map File")) << name;
    EXPECT_EQ(Form().DisplayedMap(), shown) << name;
    EXPECT_EQ(Form().DisplayedMap()->GetPrimaryMap()->MapID, 21u) << name;
  }
  EXPECT_EQ(Form().Settings()->RecentFiles().Count(), 1);
  // Failed imports show no message box, only the status text.
  for (const RecordedBox& box : dialogs_.Boxes()) EXPECT_EQ(box.kind, RecordedBox::Kind::OpenFile);
}

TEST_F(MapFilesTest, SavingTheSecondPositionWritesItAsTheOnlyPosition) {
  WriteFile(Work("one.zvm"), PrimaryFile(31, "First", 100));
  WriteFile(Work("two.zvm"), PrimaryFile(31, "Second", 200));
  ShowTwoPositions(Work("one.zvm"), Work("two.zvm"));
  QPoint asked_at(-1, -1);
  // Replaces the position popup. It must be asked with the form as owner and maps set, and answers
  // position 2.
  SetPositionChooser([&](QWidget* owner, const QPoint& at, bool maps) {
    EXPECT_EQ(owner, form_.get());
    EXPECT_TRUE(maps);
    asked_at = at;
    return 2;
  });
  const QString target = Docs() + QStringLiteral("/Korvane 5/saved.zvm");
  dialogs_.ExpectFile(target);
  Form().ActionSaveMapExecute();
  // The chooser was asked at some point on screen.
  EXPECT_NE(asked_at, QPoint(-1, -1));

  const RecordedBox& save = dialogs_.Boxes().back();
  EXPECT_EQ(save.kind, RecordedBox::Kind::SaveFile);
  EXPECT_EQ(save.filter, QStringLiteral("KorV Map File (.zvm)|*.zvm"));
  EXPECT_EQ(save.default_ext, QStringLiteral("zvm"));
  // The Save dialog offers only the new format, adds "zvm" when no extension is given, and starts
  // in the product folder.
  EXPECT_EQ(save.name, Docs() + QStringLiteral("/Korvane 5"));

  auto saved = Load(target);
  const map::TKorDeviceMap& primary = *saved->GetPrimaryMap();
  // Position 2 is written as the file's only position, numbered 1, with its own name and first
  // cell.
  ASSERT_EQ(Numbers(primary), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(primary.Positions.Find(1)->Name, "Second");
  EXPECT_EQ(primary.Positions.Find(1)->Tables.Get(0)->GetCells()[0], 200);
  // The displayed map keeps both positions, but its source and file name now point at the saved
  // file.
  EXPECT_EQ(Numbers(*Form().DisplayedMap()->GetPrimaryMap()), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(Form().DisplayedMap()->Source, map::kSourceFile);
  EXPECT_EQ(Form().DisplayedMap()->FileName, "saved.zvm");
  EXPECT_EQ(Status(), QStringLiteral("Map File Saved Successfully"));
  EXPECT_EQ(Form().Settings()->RecentFiles().GetFile(0), target);

  // A cancelled chooser opens no save dialog.
  SetPositionChooser([](QWidget*, const QPoint&, bool) { return -1; });
  const std::size_t boxes = dialogs_.Boxes().size();
  Form().ActionSaveMapExecute();
  EXPECT_EQ(dialogs_.Boxes().size(), boxes);
}

TEST_F(MapFilesTest, AOnePositionMapNumberedTwoIsSavedAsPositionOne) {
  WriteFile(Work("one.zvm"), PrimaryFile(41, "Only", 150));
  Open(Work("one.zvm"));
  map::TKorMap& shown = *Form().DisplayedMap();
  auto loaded = Load(Work("one.zvm"));
  map::TKorMapBuilder builder;
  builder.CopyMapPosition(shown, *loaded, 1, 2);
  builder.RemovePositionAll(shown, 1);
  ASSERT_EQ(Numbers(*shown.GetPrimaryMap()), (std::vector<std::uint32_t>{2}));
  std::uint32_t position = 0;
  // With position 2 the only one left, AskSavePosition returns 0 and reports 2.
  EXPECT_EQ(Form().AskSavePosition(position), 0);
  EXPECT_EQ(position, 2u);

  // No name extension: the default one is added.
  dialogs_.ExpectFile(Work("plain"));
  EXPECT_EQ(Form().SaveMapFile(position), 0);
  // Position 2 of the shown map reads back as position 1.
  auto saved = Load(Work("plain.zvm"));
  ASSERT_EQ(Numbers(*saved->GetPrimaryMap()), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(saved->GetPrimaryMap()->Positions.Find(1)->Name, "Only");
  EXPECT_EQ(saved->GetPrimaryMap()->Positions.Find(1)->Tables.Get(0)->GetCells()[0], 150);
}

TEST_F(MapFilesTest, SavingOverAFileAsksFirstAndAFailedSaveKeepsTheOldFile) {
  WriteFile(Work("map.zvm"), PrimaryFile(51, "Shown"));
  WriteFile(Work("old.zvm"), PrimaryFile(52, "Old"));
  const QByteArray old = ReadAll(Work("old.zvm"));
  Open(Work("map.zvm"));

  dialogs_.ExpectFile(Work("old.zvm"));
  // Answering No to the overwrite question cancels the save with -1 and leaves the file untouched.
  dialogs_.ExpectMessage(platform::mrNo);
  EXPECT_EQ(Form().SaveMapFile(1), -1);
  const RecordedBox& question = dialogs_.Boxes().back();
  EXPECT_EQ(question.type, platform::TMsgDlgType::mtConfirmation);
  EXPECT_EQ(question.buttons, platform::mbYesNo);
  // The question names only the file name, not its folder, and uses "\r\n" between the lines.
  EXPECT_EQ(question.text, QStringLiteral("File 'old.zvm' already exists.\r\nDo you wish to overwrite this file?"));
  EXPECT_EQ(ReadAll(Work("old.zvm")), old);

  // A writer that fails part way.
  Form().SetMapManager(std::make_unique<FailingMapManager>());
  dialogs_.ExpectFile(Work("old.zvm"));
  dialogs_.ExpectMessage(platform::mrYes);
  EXPECT_EQ(Form().SaveMapFile(1), -1);
  EXPECT_EQ(Status(), QStringLiteral("Error Saving Map File"));
  // A failed write leaves the old file's bytes and the displayed map's file name and source as
  // they were. Only two files remain in the work folder, so no partial file is left.
  EXPECT_EQ(ReadAll(Work("old.zvm")), old);
  EXPECT_EQ(Form().DisplayedMap()->FileName, "map.zvm");
  EXPECT_EQ(Form().DisplayedMap()->Source, map::kSourceFile);
  EXPECT_EQ(QDir(work_.path()).entryList(QDir::Files).size(), 2);

  Form().SetMapManager(std::make_unique<map::TKorMapManager>());
  dialogs_.ExpectFile(Work("old.zvm"));
  dialogs_.ExpectMessage(platform::mrYes);
  EXPECT_EQ(Form().SaveMapFile(1), 0);
  // After Yes with a working manager, the file holds the shown map (id 51) and becomes the
  // displayed map's file.
  EXPECT_EQ(Load(Work("old.zvm"))->GetPrimaryMap()->MapID, 51u);
  EXPECT_EQ(Form().DisplayedMap()->FileName, "old.zvm");
}

TEST_F(MapFilesTest, TheNotesBoxShowsTheOpenedNotesAndSavesItsEdits) {
  WriteFile(Work("n.zvm"), PrimaryFile(91, "Before\r\nsecond"));
  Open(Work("n.zvm"));
  TKorNotesManager& notes = *Form().NotesManager();
  EXPECT_EQ(notes.MapCount(), 1);
  // "\r\n" in the stored name shows as a single line break in the memo.
  EXPECT_EQ(notes.Memo(0)->toPlainText(), QStringLiteral("Before\nsecond"));
  notes.Memo(0)->moveCursor(QTextCursor::End);
  notes.Memo(0)->insertPlainText(QStringLiteral(" \u00C4"));
  dialogs_.ExpectFile(Work("edited.zvm"));
  Form().ActionSaveMapExecute();
  // The edit is saved with "\r\n" line breaks and with Ä as the single byte 0xC4, and the
  // displayed map's name is updated as well.
  EXPECT_EQ(Load(Work("edited.zvm"))->GetPrimaryMap()->Positions.Find(1)->Name, "Before\r\nsecond \xC4");
  EXPECT_EQ(Form().DisplayedMap()->GetPrimaryMap()->Positions.Find(1)->Name, "Before\r\nsecond \xC4");
}

TEST_F(MapFilesTest, RecentFilesSubmenu) {
  Form();
  EXPECT_EQ(RecentCaptions(), QStringList{QStringLiteral("No Recent Files")});
  // With no entries the menu holds one disabled placeholder.
  EXPECT_FALSE(Recent()->actions()[0]->isEnabled());

  QStringList paths;
  for (int i = 0; i < 6; ++i) {
    // Prepending keeps the newest path at index 0, so paths[0] is m5 after the loop.
    paths.prepend(Work(QStringLiteral("m%1.zvm").arg(i)));
    WriteFile(paths.front(), PrimaryFile(60 + static_cast<std::uint32_t>(i), "R"));
    ASSERT_NE(Form().OpenMapFile(paths.front()), nullptr);
  }
  // Opening one again moves it to the top, once.
  ASSERT_NE(Form().OpenMapFile(paths[2]), nullptr);
  // Reopening m3 moves it to the top without duplicating it. Only five entries are kept, so m0 is
  // gone. A separator and the clear command follow.
  QStringList expected{paths[2], paths[0], paths[1], paths[3], paths[4], QStringLiteral("-"),
                       QStringLiteral("Clear All Recent Files")};
  EXPECT_EQ(RecentCaptions(), expected);

  // A path with "&" shows as it is and opens.
  const QString ampersand = Work(QStringLiteral("R&D map.zvm"));
  WriteFile(ampersand, PrimaryFile(70, "Amp"));
  ASSERT_NE(Form().OpenMapFile(ampersand), nullptr);
  QAction* first = Recent()->actions()[0];
  // '&' is doubled in the caption so Qt does not take it as a shortcut marker, while the path in
  // the action's data keeps the single '&'.
  EXPECT_EQ(first->text(), QString(ampersand).replace(QStringLiteral("&"), QStringLiteral("&&")));
  EXPECT_EQ(first->iconText().contains(QStringLiteral("R&D map.zvm")), true);
  Form().SetStatusText(QString());
  first->trigger();
  EXPECT_EQ(Form().DisplayedMap()->GetPrimaryMap()->MapID, 70u);
  EXPECT_EQ(Status(), QStringLiteral("Map File Opened Successfully"));

  // A file that is gone keeps its entry, and its click does nothing.
  ASSERT_TRUE(QFile::remove(paths[2]));
  // Lets queued work in the form run before the menu is read.
  QCoreApplication::processEvents();
  Form().SetStatusText(QStringLiteral("before"));
  QAction* gone = nullptr;
  for (QAction* a : Recent()->actions()) {
    if (a->data().toString() == paths[2]) gone = a;
  }
  ASSERT_NE(gone, nullptr);
  gone->trigger();
  EXPECT_EQ(Status(), QStringLiteral("before"));
  EXPECT_EQ(Form().DisplayedMap()->GetPrimaryMap()->MapID, 70u);
  // The missing file's click changes neither status nor map, and its entry stays at index 1.
  EXPECT_EQ(Form().Settings()->RecentFiles().IndexOfFile(paths[2]), 1);

  Recent()->findChild<QAction*>(QStringLiteral("ClearAllRecentFiles"))->trigger();
  // Lets the queued rebuild of the menu run after clearing.
  QCoreApplication::processEvents();
  EXPECT_EQ(RecentCaptions(), QStringList{QStringLiteral("No Recent Files")});
  EXPECT_EQ(Form().Settings()->RecentFiles().Count(), 0);
}

TEST_F(MapFilesTest, ExpandShellPathMakesThePathAbsoluteAndKeepsLinks) {
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work_.path()));
  // "link" points at /tmp. Its path must come back unchanged, showing links are not resolved.
  ASSERT_TRUE(QFile::link(QStringLiteral("/tmp"), Work(QStringLiteral("link"))));
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("maps/x.zvm"), Work(QStringLiteral("maps/x.zvm"))},
      {QStringLiteral("./a/../b.zvm"), Work(QStringLiteral("b.zvm"))},
      {QStringLiteral("link/m.zvm"), Work(QStringLiteral("link/m.zvm"))},
      {QStringLiteral("/abs//y.zvm"), QStringLiteral("/abs/y.zvm")},
      {QString(), QString()},
  };
  // Relative paths are made absolute against the current folder, "." and ".." are removed, "//"
  // collapses to "/", and an empty path stays empty.
  for (const auto& c : cases) {
    QString path = c.in;
    TFormMain::ExpandShellPath(path);
    EXPECT_EQ(path, c.out) << c.in.toStdString();
  }
  QDir::setCurrent(previous);
}

// The old map folders: the program folder's "Maps" copied into the
// documents' "Copied Maps" while that is empty.
class MapFolderTest : public MapFilesTest {
 protected:
  QString OldMaps() const { return program_dir_.path() + QStringLiteral("/Maps"); }
  QString Copied() const { return Docs() + QStringLiteral("/Korvane 5/Copied Maps"); }
  // The confirmation text must match exactly, spaces included.
  static inline const QString kQuestion = QStringLiteral(
      "Default location for maps has been changed.                         \n"
      "Would you like to copy all existing maps to new location?");
};

TEST_F(MapFolderTest, TheOldMapsAreCopiedAfterYes) {
  WriteFile(OldMaps() + QStringLiteral("/a.zvm"), {1, 2, 3});
  WriteFile(OldMaps() + QStringLiteral("/sub/b.zvm"), {4, 5});
  // No: nothing copied, and the next start asks again.
  dialogs_.ExpectMessage(platform::mrNo);
  // Answering No copies nothing, so the question comes again on the next call.
  Form().MigrateDefaultMapFolder();
  EXPECT_TRUE(QDir(Copied()).isEmpty());
  EXPECT_EQ(dialogs_.Boxes().back().text, kQuestion);
  EXPECT_EQ(dialogs_.Boxes().back().type, platform::TMsgDlgType::mtConfirmation);

  dialogs_.ExpectMessage(platform::mrYes);
  Form().MigrateDefaultMapFolder();
  // Yes copies the whole "Maps" folder, subfolders included, into "Copied Maps/Maps".
  EXPECT_EQ(ReadAll(Copied() + QStringLiteral("/Maps/a.zvm")), QByteArray("\x01\x02\x03"));
  EXPECT_EQ(ReadAll(Copied() + QStringLiteral("/Maps/sub/b.zvm")), QByteArray("\x04\x05"));
  EXPECT_EQ(dialogs_.Boxes().size(), 2u);
  // Now that it holds maps, no question.
  Form().MigrateDefaultMapFolder();
  EXPECT_EQ(dialogs_.Boxes().size(), 2u);
}

TEST_F(MapFolderTest, NoQuestionWithMapsAlreadyCopiedOrNoOldFolder) {
  // With no old folder, "Copied Maps" is still made and nothing is asked.
  Form().MigrateDefaultMapFolder();  // no old folder
  EXPECT_TRUE(QFileInfo(Copied()).isDir());
  WriteFile(OldMaps() + QStringLiteral("/a.zvm"), {1});
  WriteFile(Copied() + QStringLiteral("/mine.zvm"), {2});
  // The old folder has a map, but "Copied Maps" already holds a file, so nothing is asked.
  Form().MigrateDefaultMapFolder();
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

TEST_F(MapFolderTest, ACopyThatFailsShowsTheErrorBox) {
  WriteFile(OldMaps() + QStringLiteral("/a.zvm"), {1});
  // A pipe in the old folder makes the copy fail after Yes.
  ASSERT_EQ(::mkfifo(QFile::encodeName(OldMaps() + QStringLiteral("/pipe")).constData(), 0600), 0);
  dialogs_.ExpectMessage(platform::mrYes);
  dialogs_.ExpectMessage(platform::mrOk);
  Form().MigrateDefaultMapFolder();
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[1].type, platform::TMsgDlgType::mtError);
  // The failure shows this error box as the second box.
  EXPECT_EQ(dialogs_.Boxes()[1].text, QStringLiteral("Error copying files- no maps exist in old location "));
}

// The command line, through the program's entry.
class CommandLineTest : public MapFilesTest {
 protected:
  struct Seen {
    QString status;
    std::string file_name;
  };
  // Runs the program's WinMain with a no-op wait, a simulated HID backend and a window factory.
  // The factory queues two nested zero-delay timers, records the status text and map file name,
  // then closes the window. The result is read after WinMain returns.
  Seen Run(const char* argument) {
    Seen seen;
    TStartServices services;
    services.wait = [](int) {};
    services.hid_backend = std::make_shared<platform::SimHidTransport>();
    services.hid_backend_simulated = true;
    services.create_main_window = [&seen] {
      auto window = std::make_unique<TFormMain>();
      TFormMain* raw = window.get();
      // After the first show's own queued steps.
      QTimer::singleShot(0, raw, [raw, &seen] {
        QTimer::singleShot(0, raw, [raw, &seen] {
          seen.status = raw->StatusBar()->PanelText(1);
          seen.file_name = raw->DisplayedMap()->FileName;
          raw->close();
        });
      });
      return window;
    };
    char name[] = "Merrow";
    std::string arg = argument;
    // argv ends with a null entry as a C entry point expects, and arg.data() gives the writable
    // char* that argv needs.
    char* argv[] = {name, arg.data(), nullptr};
    WinMain(2, argv, services);
    return seen;
  }
};

TEST_F(CommandLineTest, ARelativeMapFileOpensAtTheFirstShow) {
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work_.path()));
  WriteFile(Work("maps/x.zvm"), PrimaryFile(81, "Cmd"));
  WriteFile(Work("maps/y.ZVM"), PrimaryFile(82, "Caps"));

  // The relative argument is resolved against the current folder and opened at the first show.
  Seen seen = Run("maps/x.zvm");
  EXPECT_EQ(seen.status, QStringLiteral("Map File Opened Successfully"));
  EXPECT_EQ(seen.file_name, "x.zvm");

  // The extension is compared with case on the command line.
  seen = Run("maps/y.ZVM");
  // The upper-case extension is not taken as a map on the command line, unlike the Open command.
  EXPECT_EQ(seen.file_name, "");
  // A file that does not exist is not remembered.
  seen = Run("maps/none.zvm");
  EXPECT_EQ(seen.file_name, "");
  // A missing file is neither remembered nor reported as an open error.
  EXPECT_NE(seen.status, QStringLiteral("Error Opening Map File"));
  QDir::setCurrent(previous);
}

TEST_F(CommandLineTest, TheRememberedFileIsTheExpandedPath) {
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(work_.path()));
  WriteFile(Work("x.zvm"), PrimaryFile(81, "Cmd"));
  // "--ignored" is passed over, and "./x.zvm" is expanded to the absolute path that
  // CommandLineMapFile returns.
  SetProgramArguments({QStringLiteral("--ignored"), QStringLiteral("./x.zvm")});
  EXPECT_EQ(Form().CommandLineMapFile(), Work("x.zvm"));
  // Clears the arguments so later tests do not see them.
  SetProgramArguments({});
  QDir::setCurrent(previous);
}

}  // namespace
}  // namespace app
