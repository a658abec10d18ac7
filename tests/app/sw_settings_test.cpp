/*
 * Tests for the stored program settings and their recent-files list, run against an INI file under
 * a fresh temporary folder that is set as the user-scope settings path. The fixture can write raw
 * file content, read it back, and read a key through a separate QSettings, so a test sees what
 * another reader of the file sees. The tests cover defaults on first run, round trips through a
 * new TSWSettings, rejection of malformed and out-of-range values, overrides that count by
 * presence, the error box after a failed write, and the order and limits of the recent-files list.
 * A scripted dialog service records message boxes, so tests can check that none appears or that
 * exactly one does.
 */
#include "app/services/sw_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

#include "app_test_environment.h"
#include "platform/qt/testing/scripted_dialog_service.h"

namespace app {
namespace {

// Settings in a folder of the test's own.
class SWSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Pointing the user-scope INI path at the temporary folder keeps each test's file apart from
    // real settings and from other tests.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
  }
  // The path the settings object is expected to use; the first test checks that FileName() matches
  // it.
  QString FilePath() const { return dir_.path() + "/Orvell Research Inc./Kor5Moto.ini"; }
  void WriteFile(const QByteArray& content) {
    // The organisation folder does not exist until something is written, so it is created before
    // raw content goes in.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(FilePath()).path()));
    QFile file(FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  QByteArray ReadFile() const {
    QFile file(FilePath());
    // A missing file reads as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The raw value as another reader of the file sees it.
  QVariant Raw(const QString& key) const { return QSettings(FilePath(), QSettings::IniFormat).value(key); }

  QTemporaryDir dir_;
  // Records message boxes; a test scripts the reply with ExpectMessage before the action that
  // should show one.
  platform::ScriptedDialogService dialogs_;
};

TEST_F(SWSettingsTest, FirstRunGivesTheDefaultsAndCreatesNothing) {
  TSWSettings settings;
  EXPECT_EQ(settings.FileName(), FilePath());
  EXPECT_FALSE(settings.HasWindowPlacement());
  EXPECT_TRUE(settings.GetWindowPlacement().isEmpty());
  EXPECT_FALSE(settings.GetShowNotes());
  EXPECT_TRUE(settings.GetLoadMap());
  EXPECT_FALSE(settings.GetShowIgnition());
  EXPECT_FALSE(settings.GetShowAutoTune());
  EXPECT_FALSE(settings.GetCellTrace());
  EXPECT_TRUE(settings.GetConnectMapBackup());
  EXPECT_FALSE(settings.GetSendMapBackup());
  EXPECT_EQ(settings.GetCellTraceDuration(), 1);
  EXPECT_EQ(settings.GetTableRowHeight(), 0);
  EXPECT_EQ(settings.GetLanguageId(), 1033);
  EXPECT_FALSE(settings.GetManualGauges());
  EXPECT_EQ(settings.GetNumGauges(), 0);
  EXPECT_EQ(settings.GetGaugeChannelID(3), 0);
  EXPECT_FALSE(settings.GetOverrideMapType());
  EXPECT_FALSE(settings.GetOverrideShowIntegrator());
  EXPECT_FALSE(settings.GetOverrideAutoTuneAdvancedOptions());
  EXPECT_EQ(settings.ReadFloat("RPM Calc", "Tire Width"), 0.0f);
  EXPECT_EQ(settings.ReadInteger("RPM Calc", "Gear"), 0);
  EXPECT_EQ(settings.RecentFiles().Count(), 0);
  // Reading the defaults alone must not create the settings file.
  EXPECT_FALSE(QFileInfo::exists(FilePath()));
}

TEST_F(SWSettingsTest, ValuesRoundTripAsIntegersUnderTheirNames) {
  {
    TSWSettings settings;
    // The explicit length of 11 keeps the embedded zero byte, where a C-string constructor would
    // stop.
    settings.SetWindowPlacement(QByteArray("\x01\x00placement", 11));
    settings.SetShowNotes(true);
    settings.SetLoadMap(false);
    settings.SetConnectMapBackup(false);
    settings.SetCellTraceDuration(20000);
    settings.SetTableRowHeight(2);
    settings.SetLanguageId(65535);
    settings.SetManualGauges(true);
    settings.SetNumGauges(2);
    settings.SetGaugeDeviceType(1, 10);
    settings.SetGaugeDeviceID(1, 0x502);
    settings.SetGaugeChannelID(1, -1);
  }
  // The inner scope has destroyed the first instance, so this one reads only what reached the
  // file.
  TSWSettings settings;  // a later start
  EXPECT_TRUE(settings.HasWindowPlacement());
  EXPECT_EQ(settings.GetWindowPlacement(), QByteArray("\x01\x00placement", 11));
  EXPECT_TRUE(settings.GetShowNotes());
  EXPECT_FALSE(settings.GetLoadMap());
  EXPECT_FALSE(settings.GetConnectMapBackup());
  EXPECT_EQ(settings.GetCellTraceDuration(), 20000);
  EXPECT_EQ(settings.GetTableRowHeight(), 2);
  EXPECT_EQ(settings.GetLanguageId(), 65535);
  EXPECT_TRUE(settings.GetManualGauges());
  EXPECT_EQ(settings.GetNumGauges(), 2);
  EXPECT_EQ(settings.GetGaugeDeviceType(1), 10);
  EXPECT_EQ(settings.GetGaugeDeviceID(1), 0x502);
  EXPECT_EQ(settings.GetGaugeChannelID(1), -1);
  // An index never written reads as the default 0.
  EXPECT_EQ(settings.GetGaugeChannelID(0), 0);

  // An indexed key puts the index in square brackets after a space.
  EXPECT_EQ(TSWSettings::IndexedName("Gauge Channel ID", 0), QString("Gauge Channel ID [0]"));
  // Booleans are stored as 1 or 0, and gauge keys go under Manual Gauges, where 0x502 appears as
  // the decimal 1282.
  EXPECT_EQ(Raw("Show Notes").toString(), QString("1"));
  EXPECT_EQ(Raw("Load Map").toString(), QString("0"));
  EXPECT_EQ(Raw("Manual Gauges/Gauge Channel ID [1]").toString(), QString("-1"));
  EXPECT_EQ(Raw("Manual Gauges/Gauge Device ID [1]").toString(), QString("1282"));
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

TEST_F(SWSettingsTest, FloatsAreStoredAsDoublesAndNarrowedWhenRead) {
  TSWSettings settings;
  settings.WriteFloat("RPM Calc", "Ratio", 0.1f);
  EXPECT_EQ(settings.ReadFloat("RPM Calc", "Ratio"), 0.1f);
  // The file holds the float widened to double, so the stored value equals
  // static_cast<double>(0.1f) rather than 0.1, and reading narrows it back exactly.
  EXPECT_EQ(Raw("RPM Calc/Ratio").toDouble(), static_cast<double>(0.1f));
  settings.WriteInteger("RPM Calc", "Teeth", -42);
  EXPECT_EQ(settings.ReadInteger("RPM Calc", "Teeth"), -42);
}

TEST_F(SWSettingsTest, CorruptedValuesGiveTheDefaults) {
  // Spaces in the keys are percent-encoded as QSettings writes them in INI files, and each value
  // is malformed for its type.
  WriteFile(
      "[General]\nLang%20ID=abc\nShow%20Notes=yes\nLoad%20Map=\nCell%20Trace%20Duration=1.5x\nWP=not bytes\n"
      "[RPM%20Calc]\nRatio=zero\n");
  TSWSettings settings;
  EXPECT_EQ(settings.GetLanguageId(), 1033);
  EXPECT_FALSE(settings.GetShowNotes());
  EXPECT_TRUE(settings.GetLoadMap());
  EXPECT_EQ(settings.GetCellTraceDuration(), 1);
  // A WP key is present, so a placement counts as present even though its content is rejected and
  // reads empty.
  EXPECT_TRUE(settings.HasWindowPlacement());
  EXPECT_TRUE(settings.GetWindowPlacement().isEmpty());
  EXPECT_EQ(settings.ReadFloat("RPM Calc", "Ratio"), 0.0f);
}

// A hand-edited or damaged file: what the program never stores reads as the
// default; the edges of each range are kept.
TEST_F(SWSettingsTest, ValuesOutOfRangeGiveTheDefaults) {
  using Get = int (*)(const TSWSettings&);
  // Each case gives a key, its getter, values that read back unchanged, values that must read as
  // the fallback, and that fallback.
  const struct {
    const char* key;
    Get get;
    std::vector<int> kept;
    std::vector<qint64> defaulted;
    int fallback;
  } cases[] = {
      {"Cell Trace Duration", [](const TSWSettings& s) { return s.GetCellTraceDuration(); }, {0, 250, 4000, 20000},
       {-1, 249, 20001, 2147483647, 2147483648LL}, 1},
      {"Table Row Height", [](const TSWSettings& s) { return s.GetTableRowHeight(); }, {0, 2}, {-1, 3, 127}, 0},
      {"Lang ID", [](const TSWSettings& s) { return s.GetLanguageId(); }, {0, 1041, 65535}, {-1, 65536, 1033 + 65536},
       1033},
      {"Manual Gauges/Num Gauges", [](const TSWSettings& s) { return s.GetNumGauges(); }, {0, 100}, {-1, 101, 1000000},
       0},
      {"Manual Gauges/Gauge Device Type [2]", [](const TSWSettings& s) { return s.GetGaugeDeviceType(2); }, {0, 10},
       {-1, 11, 257}, 0},
      {"Manual Gauges/Gauge Device ID [2]", [](const TSWSettings& s) { return s.GetGaugeDeviceID(2); }, {0, 0xFFFF},
       {-1, 0x10000}, 0},
      {"Manual Gauges/Gauge Channel ID [2]", [](const TSWSettings& s) { return s.GetGaugeChannelID(2); },
       {-1, 0, 2147483647}, {-2, -2147483647}, 0},
  };
  // The getters must see each value that the second QSettings has synced to the same file.
  TSWSettings settings;
  QSettings file(FilePath(), QSettings::IniFormat);
  // For example, Cell Trace Duration keeps 0 and 250 to 20000 but reads 249 as 1, Lang ID reads
  // 1033 + 65536 as the default rather than cutting it down to 1033, and Gauge Channel ID keeps -1
  // but not -2.
  for (const auto& c : cases) {
    for (const int value : c.kept) {
      file.setValue(c.key, value);
      file.sync();
      EXPECT_EQ(c.get(settings), value) << c.key << " " << value;
    }
    // The values are qint64, so those past int range, such as 2147483648, reach the file as
    // written.
    for (const qint64 value : c.defaulted) {
      file.setValue(c.key, value);
      file.sync();
      EXPECT_EQ(c.get(settings), c.fallback) << c.key << " " << value;
    }
  }
  // Floats beyond single precision or not numbers at all read as absent.
  for (const QVariant& value : {QVariant(QStringLiteral("nan")), QVariant(QStringLiteral("-inf")), QVariant(1e300)}) {
    file.setValue("RPM Calc/Speed", value);
    file.sync();
    EXPECT_EQ(settings.ReadFloat("RPM Calc", "Speed"), 0.0f) << value.toString().toStdString();
  }
}

TEST_F(SWSettingsTest, OverridesCountByPresence) {
  // The first key is percent-encoded with an empty value, and the second has literal spaces and
  // the value 0; both count as set, because only presence matters.
  WriteFile("[Overrides]\nOverride%20Map%20Type=\nOverride Show Integrator=0\n");
  TSWSettings settings;
  EXPECT_TRUE(settings.GetOverrideMapType());
  EXPECT_TRUE(settings.GetOverrideShowIntegrator());  // written by hand with blanks
  EXPECT_FALSE(settings.GetOverrideAutoTuneAdvancedOptions());
}

TEST_F(SWSettingsTest, AWriteThatFailsShowsOneBoxNamingTheFile) {
  // The organisation folder cannot be made: a regular file holds its name.
  QFile blocker(dir_.path() + "/Orvell Research Inc.");
  // A regular file with the organisation folder's name means the folder cannot be made, so the
  // next write fails.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TSWSettings settings;
  // Scripts the OK reply for the one error box the failing write should show.
  dialogs_.ExpectMessage(platform::mrOk);
  settings.SetShowNotes(true);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtError);
  EXPECT_TRUE(dialogs_.Boxes()[0].text.contains(FilePath())) << dialogs_.Boxes()[0].text.toStdString();
  // After the failed write, the getter still returns the default.
  EXPECT_FALSE(settings.GetShowNotes());
}

class RecentFilesTest : public SWSettingsTest {
 protected:
  // Collects the entries from index 0, most recent first.
  static QStringList Files(const TRecentFilesList& list) {
    QStringList files;
    for (int i = 0; i < list.Count(); ++i) files << list.GetFile(i);
    return files;
  }
};

TEST_F(RecentFilesTest, AddMoveDropAndClear) {
  {
    TSWSettings settings;
    TRecentFilesList& recent = settings.RecentFiles();
    for (const char* name : {"/m/1.zvm", "/m/2.zvm", "/m/3.zvm", "/m/4.zvm", "/m/5.zvm"}) recent.AddFile(name);
    // Each add is written to the file at once, with the newest as entry 0.
    EXPECT_EQ(Raw("Recent File 0").toString(), QString("/m/5.zvm"));
    recent.AddFile("/m/6.zvm");  // the sixth drops the oldest
    EXPECT_EQ(Files(recent), QStringList({"/m/6.zvm", "/m/5.zvm", "/m/4.zvm", "/m/3.zvm", "/m/2.zvm"}));
    // The list holds at most five entries, and the sixth add rewrites both the count and every
    // entry.
    EXPECT_EQ(Raw("Num Recent Files").toInt(), 5);
    EXPECT_EQ(Raw("Recent File 0").toString(), QString("/m/6.zvm"));
    EXPECT_EQ(Raw("Recent File 4").toString(), QString("/m/2.zvm"));

    recent.AddFile("/m/4.zvm");  // entry 2 moves to the front, not saved yet
    EXPECT_EQ(Files(recent), QStringList({"/m/4.zvm", "/m/6.zvm", "/m/5.zvm", "/m/3.zvm", "/m/2.zvm"}));
    EXPECT_EQ(Raw("Recent File 0").toString(), QString("/m/6.zvm"));
    recent.AddFile("/m/4.zvm");  // already first
    EXPECT_EQ(recent.IndexOfFile("/m/4.zvm"), 0);
  }
  {
    TSWSettings settings;  // the next start shows the stored order
    EXPECT_EQ(Files(settings.RecentFiles()),
              QStringList({"/m/6.zvm", "/m/5.zvm", "/m/4.zvm", "/m/3.zvm", "/m/2.zvm"}));
    // Clearing sets the stored count to 0 and removes every Recent File key, which is checked
    // after this instance is gone.
    settings.RecentFiles().ClearAll();
    EXPECT_EQ(settings.RecentFiles().Count(), 0);
  }
  EXPECT_EQ(Raw("Num Recent Files").toString(), QString("0"));
  // ValueName gives the key for each index, the same Recent File n keys that are read above.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Raw(TRecentFilesList::ValueName(i)).isValid()) << i;
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

TEST_F(RecentFilesTest, LetterCaseNamesAnotherFile) {
  TSWSettings settings;
  TRecentFilesList& recent = settings.RecentFiles();
  recent.AddFile("/m/A.zvm");
  recent.AddFile("/m/b.zvm");
  recent.AddFile("/m/a.zvm");
  // The comparison is case-sensitive, so /m/a.zvm becomes a new entry rather than moving /m/A.zvm.
  EXPECT_EQ(Files(recent), QStringList({"/m/a.zvm", "/m/b.zvm", "/m/A.zvm"}));
  EXPECT_EQ(recent.IndexOfFile("/m/B.zvm"), -1);
  EXPECT_EQ(recent.IndexOfFile("/m/A.zvm"), 2);
}

TEST_F(RecentFilesTest, LoadKeepsTheStoredOrderWithinItsLimits) {
  const struct {
    const char* count;
    QStringList expected;
    // When a case gives no entry2, no Recent File 2 line is appended.
    const char* entry2 = "";
  } cases[] = {
      {"9", {"f0", "f1", "f3", "f4"}},  // at most five read; "Recent File 2" missing
      {"2147483647", {"f0", "f1", "f3", "f4"}},
      {"2", {"f0", "f1"}},
      {"0", {}},
      {"-1", {}},
      {"x", {}},
      // An entry that names no file is skipped as a missing one.
      {"5", {"f0", "f1", "f3", "f4"}, "Recent%20File%202=\n"},
      {"5", {"f0", "f1", "f3", "f4"}, "Recent%20File%202=a, b\n"},
      {"5", {"f0", "f1", "f2", "f3", "f4"}, "Recent%20File%202=f2\n"},
  };
  for (const auto& c : cases) {
    // A fresh folder each time: the settings reader keeps files it has read.
    QTemporaryDir dir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Orvell Research Inc."));
    QFile file(dir.path() + "/Orvell Research Inc./Kor5Moto.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Every file holds entries 0, 1, 3, 4 and 5. The count decides how many indexes are read,
    // capped at five so f5 never appears, and a missing, empty or list-valued entry 2 is skipped
    // without ending the read, since QSettings reads "a, b" as a list.
    file.write(QByteArray("[General]\nNum%20Recent%20Files=") + c.count +
              "\nRecent%20File%200=f0\nRecent%20File%201=f1\nRecent%20File%203=f3\nRecent%20File%204=f4\n"
              "Recent%20File%205=f5\n" + c.entry2);
    file.close();
    TSWSettings settings;
    EXPECT_EQ(Files(settings.RecentFiles()), c.expected) << c.count;
  }
}

}  // namespace
}  // namespace app
