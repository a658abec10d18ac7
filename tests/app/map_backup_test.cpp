/*
 * Tests TMapBackup, which writes each position of a map to its own file under the documents folder
 * in "Korvane 5/Maps/Backups/KorV Serial Number
 * <serial>/<MM-dd-yyyy>/Backup_<MM-dd-yyyy>_<HH-mm-ss>[_xN].zvm". The fixture points the documents
 * folder at a temporary folder through ScriptedShellService and pins the clock by routing the Now
 * hook to now_. Tests move time by assigning now_. A replacement umask counts mask changes while
 * g_watch_umask is set. Failures come back as -1, and FailedPath names the folder or file that
 * could not be made.
 */
#include "app/map_backup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <ios>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../map/map_file_fixture.h"
#include "app/main_form.h"
#include "app_test_environment.h"
#include "device/discovery/device_manager.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_manager.h"
#include "map/map_transfer_file.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "platform/sim_hid_transport.h"

// Changes of the process's file mode mask while a test watches. The calls of
// umask in this program reach this definition before the C library's.
namespace {
// Gate for counting: only calls made while a test has set this are counted.
std::atomic<bool> g_watch_umask{false};
// Number of umask calls, while watched, that set a mask different from the one in force.
std::atomic<int> g_umask_changes{0};
}  // namespace

// Calls the kernel through syscall rather than the library umask, so it does not call itself. It
// returns the old mask as umask does. A call that sets the mask already in force is not counted,
// so a read-and-restore of the same value passes.
extern "C" mode_t umask(mode_t mask) noexcept {
  const auto previous = static_cast<mode_t>(::syscall(SYS_umask, mask));
  if (g_watch_umask && mask != previous) ++g_umask_changes;
  return previous;
}

namespace app {
namespace {

using platform::RecordedBox;

// Builds a version 2 file image in memory from the hand-made primary fixture, with notes as the
// position's name and firstCell as the first cell of its first table. It then loads that image as
// a map, and the load must return 0.
std::unique_ptr<map::TKorMap> MapFile(const std::string& notes, std::uint8_t firstCell) {
  map_test::FileModule m = map_test::HandMadePrimary();
  m.name = notes;
  m.tables[0][0] = firstCell;
  map::TKorMemoryStream stream(map_test::MakeVersion2(m));
  auto loaded = std::make_unique<map::TKorMap>();
  map::TKorMapTransferFile transfer(*loaded);
  EXPECT_EQ(transfer.LoadFromStream(stream, "m.zvm"), 0);
  return loaded;
}

// Positions 1 and 2, told apart by their notes and first fuel cell.
std::unique_ptr<map::TKorMap> TwoPositions() {
  auto both = MapFile("One", 101);
  auto second = MapFile("Two", 202);
  // Copies position 1 of second into both as position 2. both then holds "One"/101 at position 1
  // and "Two"/202 at position 2.
  map::TKorMapBuilder().CopyMapPosition(*both, *second, 1, 2);
  return both;
}

// Reads a saved file back through the map manager, with the path encoded for the file system by
// QFile::encodeName.
std::unique_ptr<map::TKorMap> Load(const QString& path) {
  auto m = std::make_unique<map::TKorMap>();
  EXPECT_EQ(map::TKorMapManager().LoadFromFile(*m, QFile::encodeName(path).toStdString()), 0) << path.toStdString();
  return m;
}

class MapBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(docs_.isValid());
    // Folder and file names follow now_, so a test changes the time by assigning now_ before
    // calling Backup.
    backup_.Now = [this] { return now_; };
  }
  QString Backups() const { return docs_.path() + QStringLiteral("/Korvane 5/Maps/Backups"); }
  // backup_ has no network. Its files land under the sixteen-dash serial folder, as the tests
  // below expect.
  QString Serial(const QString& serial = QStringLiteral("----------------")) const {
    return Backups() + QStringLiteral("/KorV Serial Number ") + serial;
  }
  // Every file below the documents folder, relative to it.
  QStringList AllFiles() const {
    QStringList files;
    // QDir::Hidden makes dot-files, such as a leftover temporary file, count too.
    QDirIterator it(docs_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(docs_.path()).relativeFilePath(it.next());
    files.sort();
    return files;
  }

  // Declared before shell_ because shell_'s initializer reads its path; members are built in
  // declaration order.
  QTemporaryDir docs_;
  platform::ScriptedShellService shell_{docs_.path(), QDir::tempPath()};
  map::TKorMapManager manager_;
  TMapBackup backup_{nullptr, &manager_};
  QDateTime now_{QDate(2026, 3, 4), QTime(10, 11, 12)};
};

TEST_F(MapBackupTest, OneFilePerPositionEachAsPositionOne) {
  auto m = TwoPositions();
  // Backs up a two-position map. The second file is written in the same second, so it gets the
  // "_x2" suffix.
  ASSERT_EQ(backup_.Backup(m.get()), 0);
  const QString day = Serial() + QStringLiteral("/03-04-2026");
  EXPECT_EQ(backup_.Folder(), day);
  const QStringList files = QDir(day).entryList(QDir::Files | QDir::Hidden);
  ASSERT_EQ(files, (QStringList{QStringLiteral("Backup_03-04-2026_10-11-12.zvm"),
                                QStringLiteral("Backup_03-04-2026_10-11-12_x2.zvm")}));
  const struct {
    QString file;
    std::string notes;
    std::uint8_t cell;
  } expected[] = {{files[0], "One", 101}, {files[1], "Two", 202}};
  for (const auto& e : expected) {
    auto saved = Load(day + QLatin1Char('/') + e.file);
    const map::TKorDeviceMap& primary = *saved->GetPrimaryMap();
    // Each file holds one position, renumbered to 1, whichever position it came from.
    ASSERT_EQ(primary.Positions.Count(), 1);
    ASSERT_NE(primary.Positions.Find(1), nullptr);
    EXPECT_EQ(primary.Positions.Find(1)->Name, e.notes);
    EXPECT_EQ(primary.Positions.Find(1)->Tables.Get(0)->GetCells()[0], e.cell);
  }
  // An empty map writes nothing and is no failure.
  map::TKorMap empty;
  // An empty map and a null map both return 0. The file count staying at 2 shows they wrote
  // nothing.
  EXPECT_EQ(backup_.Backup(&empty), 0);
  EXPECT_EQ(backup_.Backup(nullptr), 0);
  EXPECT_EQ(AllFiles().size(), 2);
}

TEST_F(MapBackupTest, NamesWithinOneSecondAndAcrossMidnight) {
  auto m = MapFile("Only", 1);
  // Three backups within the same second give the plain name, then "_x2", then "_x3".
  for (int i = 0; i < 3; ++i) ASSERT_EQ(backup_.Backup(m.get()), 0);
  now_ = QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59));
  ASSERT_EQ(backup_.Backup(m.get()), 0);
  // After midnight the date part changes, so a new day folder is started. The sorted list below
  // shows both folders.
  now_ = QDateTime(QDate(2026, 3, 5), QTime(0, 0, 0));
  ASSERT_EQ(backup_.Backup(m.get()), 0);
  const QString serial = QStringLiteral("Korvane 5/Maps/Backups/KorV Serial Number ----------------/");
  EXPECT_EQ(AllFiles(), (QStringList{serial + QStringLiteral("03-04-2026/Backup_03-04-2026_10-11-12.zvm"),
                                     serial + QStringLiteral("03-04-2026/Backup_03-04-2026_10-11-12_x2.zvm"),
                                     serial + QStringLiteral("03-04-2026/Backup_03-04-2026_10-11-12_x3.zvm"),
                                     serial + QStringLiteral("03-04-2026/Backup_03-04-2026_23-59-59.zvm"),
                                     serial + QStringLiteral("03-05-2026/Backup_03-05-2026_00-00-00.zvm")}));
}

// SafeSerial turns '/' and '\\' into '_', and does the same to control and non-ASCII bytes; a
// space stays. It stops at a NUL byte, so "AB\0/.." gives "AB". ".." is kept because it only ever
// follows the "KorV Serial Number " prefix and never stands as a folder name of its own.
TEST_F(MapBackupTest, TheSerialNumberCannotLeaveTheBackupsFolder) {
  const struct {
    std::string serial;
    QString folder;
  } cases[] = {
      {"x/../../../../..", QStringLiteral("x_.._.._.._.._..")},
      {"..", QStringLiteral("..")},
      {std::string("AB\0/..", 5), QStringLiteral("AB")},
      {"a\\b\x7f\xff\x01 z", QStringLiteral("a_b___ z")},
  };
  for (const auto& c : cases) EXPECT_EQ(TMapBackup::SafeSerial(c.serial), c.folder) << c.serial;

  // A real network over a simulated HID backend, so the serial comes from network.Primary. The
  // previous backend is put back at the end.
  const auto previous = platform::GetHidBackend();
  platform::SetHidBackend(std::make_shared<platform::SimHidTransport>());
  device::TDevManager devices;
  map::TKorNetwork network(&devices);
  TMapBackup backup(&network, &manager_);
  backup.Now = [this] { return now_; };
  auto m = MapFile("Only", 1);
  for (const auto& c : cases) {
    network.Primary->SerialNumber = c.serial;
    ASSERT_EQ(backup.Backup(m.get()), 0);
    EXPECT_TRUE(backup.Folder().startsWith(Backups() + QStringLiteral("/KorV Serial Number ")));
  }
  for (const QString& file : AllFiles()) EXPECT_TRUE(file.startsWith(QStringLiteral("Korvane 5/Maps/Backups/KorV Serial Number "))) << file.toStdString();
  // The four serials give four different folders, and the map has one position, so each case
  // writes exactly one file.
  EXPECT_EQ(AllFiles().size(), 4);
  platform::SetHidBackend(previous);
}

TEST_F(MapBackupTest, AFileThatAppearsUnderTheChosenNameIsNotReplaced) {
  auto m = MapFile("Mine", 7);
  int chosen = 0;
  // Called with the chosen path before the write. The first call creates that file as another
  // writer would. Later calls return at once so the retry under "_x2" can go ahead.
  backup_.OnNameChosen = [&](const QString& name) {
    if (chosen++ > 0) return;
    QFile other(name);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's");
  };
  ASSERT_EQ(backup_.Backup(m.get()), 0);
  const QString day = Serial() + QStringLiteral("/03-04-2026/");
  QFile other(day + QStringLiteral("Backup_03-04-2026_10-11-12.zvm"));
  ASSERT_TRUE(other.open(QIODevice::ReadOnly));
  // The other writer's file keeps its bytes, and the backup moves on to the next number.
  EXPECT_EQ(other.readAll(), QByteArray("someone else's"));
  EXPECT_EQ(Load(day + QStringLiteral("Backup_03-04-2026_10-11-12_x2.zvm"))->GetPrimaryMap()->Positions.Find(1)->Name,
            "Mine");
  // No temporary file is left behind.
  EXPECT_EQ(AllFiles().size(), 2);
}

// A backup gets the permissions of any new file, and the process's mask
// stays as it is throughout: a file another thread makes meanwhile is not
// made open to everyone.
TEST_F(MapBackupTest, TheFileTakesTheUsualPermissionsAndTheMaskIsNeverChanged) {
  auto m = MapFile("Only", 1);
  // Each pass moves now_ on one second, so every backup gets a fresh name without an "_x" suffix,
  // the name that the path built below expects.
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    // The mask is set before watching starts, so this change is not counted.
    const mode_t before = ::umask(mask);
    g_umask_changes = 0;
    g_watch_umask = true;
    now_ = now_.addSecs(1);
    const int result = backup_.Backup(m.get());
    g_watch_umask = false;
    // Restoring returns the mask in force, which proves Backup left it as set.
    EXPECT_EQ(::umask(before), mask);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(g_umask_changes, 0) << std::oct << mask;
    struct stat info {};
    const QString file = backup_.Folder() + QStringLiteral("/Backup_") + now_.toString("MM-dd-yyyy_HH-mm-ss") + ".zvm";
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0) << file.toStdString();
    // For example, mask 027 gives 0666 & ~027 = 0640.
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask) << std::oct << mask;
  }
  EXPECT_EQ(AllFiles().size(), 3);  // no temporary file left behind
}

TEST_F(MapBackupTest, FailuresAreReportedWithWhatFailed) {
  auto m = MapFile("Only", 1);
  // A regular file where a parent folder should be.
  ASSERT_TRUE(QDir().mkpath(docs_.path() + QStringLiteral("/Korvane 5/Maps")));
  // A regular file at the Backups path makes the day folder impossible to create. FailedPath names
  // the day folder.
  QFile blocker(Backups());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  EXPECT_EQ(backup_.Backup(m.get()), -1);
  EXPECT_EQ(backup_.FailedPath(), Serial() + QStringLiteral("/03-04-2026"));
  ASSERT_TRUE(QFile::remove(Backups()));

  // Every number in use up to the last one.
  const QString day = Serial() + QStringLiteral("/03-04-2026/Backup_03-04-2026_10-11-12");
  ASSERT_TRUE(QDir().mkpath(Serial() + QStringLiteral("/03-04-2026")));
  // The temporary QFile objects create empty files and close them as they go out of scope.
  QFile(day + QStringLiteral(".zvm")).open(QIODevice::WriteOnly);
  for (int n = 2; n <= TMapBackup::kMaxNumber; ++n) {
    QFile(day + QStringLiteral("_x%1.zvm").arg(n)).open(QIODevice::WriteOnly);
  }
  EXPECT_EQ(backup_.Backup(m.get()), -1);
  // With the plain name and "_x2" through "_x<kMaxNumber>" all taken, the last name tried is
  // reported. That file plus 9998 numbered ones gives the 9999 entries checked below.
  EXPECT_EQ(backup_.FailedPath(), day + QStringLiteral("_x9999.zvm"));
  EXPECT_EQ(QDir(Serial() + QStringLiteral("/03-04-2026")).entryList(QDir::Files | QDir::Hidden).size(), 9999);
}

TEST_F(MapBackupTest, UnknownDocumentsFolderFails) {
  // With a shell service that reports no documents folder, Backup fails, names something in
  // FailedPath and writes nothing.
  platform::ScriptedShellService no_documents{QString(), QDir::tempPath()};
  auto m = MapFile("Only", 1);
  EXPECT_EQ(backup_.Backup(m.get()), -1);
  EXPECT_FALSE(backup_.FailedPath().isEmpty());
  EXPECT_TRUE(AllFiles().isEmpty());
}

// The window shows a failed backup in one error box and goes on.
TEST_F(MapBackupTest, TheWindowShowsOneErrorBoxNamingWhatFailed) {
  QTemporaryDir settings;
  // Form settings go to a temporary folder so the test starts from empty settings.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  const auto previous = platform::GetHidBackend();
  platform::SetHidBackend(std::make_shared<platform::SimHidTransport>());
  platform::QtPlatformSession session;
  platform::ScriptedDialogService dialogs;
  {
    // The scope ends the form's life before the HID backend is put back.
    TFormMain form;
    auto m = MapFile("Only", 1);
    EXPECT_EQ(form.BackupMap(*m), 0);
    EXPECT_EQ(AllFiles().size(), 1);
    ASSERT_TRUE(QDir(Backups()).removeRecursively());
    QFile blocker(Backups());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Queues the OK answer for the error box that the failed backup shows.
    dialogs.ExpectMessage(platform::mrOk);
    EXPECT_EQ(form.BackupMap(*m), -1);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].type, platform::TMsgDlgType::mtError);
    // The message begins with a fixed line ending in "\r\n", and the failing path containing the
    // serial folder follows it.
    EXPECT_TRUE(dialogs.Boxes()[0].text.startsWith(QStringLiteral("The map backup could not be written:\r\n")));
    EXPECT_TRUE(dialogs.Boxes()[0].text.contains(QStringLiteral("KorV Serial Number ----------------")));
  }
  platform::SetHidBackend(previous);
}

}  // namespace
}  // namespace app
