/*
 * Checks how the map open dialog previews a file's version and notes. Map files of several
 * formats, a cut-short file, a FIFO and a folder are written into a temporary folder. The preview
 * is driven either by calling DoSelectionChange or through the dialog's own list and file-name
 * edit, which are found by object name. Each check reads the version edit, the notes memo and
 * whether PreviewMap holds a map. A last test checks that the version row and the notes panel sit
 * below the dialog's own controls and follow resizes.
 */
#include "app/kor_map_open_dialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <vector>

#include <gtest/gtest.h>

#include "../map/map_file_fixture.h"
#include "app_test_environment.h"
#include "platform/qt/dialog_service.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MapOpenDialogTest : public ::testing::Test {
 protected:
  // Every test writes its files into this folder, so a folder that could not be made stops the
  // test.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.path() + QLatin1Char('/') + name; }
  // The bytes are written raw, and the QFile closes when it goes out of scope, before the dialog
  // reads the file.
  void Write(const QString& name, const Bytes& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  QString Version() const { return dialog_.VersionEdit()->text(); }
  QString Notes() const { return dialog_.NotesMemo()->toPlainText(); }

  QTemporaryDir dir_;
  TKorMapOpenDialog dialog_{nullptr};
};

// The map id becomes the previewed version and the module name becomes the notes; MakeVersion2
// turns the module into file bytes.
Bytes Primary(std::int32_t mapId, const std::string& notes) {
  map_test::FileModule m = map_test::HandMadePrimary();
  m.mapId = static_cast<std::uint32_t>(mapId);
  m.name = notes;
  return map_test::MakeVersion2(m);
}

TEST_F(MapOpenDialogTest, PreviewByExtension) {
  Write(QStringLiteral("a.zvm"), Primary(-5, "Street\r\nsecond line"));
  Write(QStringLiteral("B.ZVM"), Primary(1234, "Caps"));
  Write(QStringLiteral("c.bxm"), Primary(1, "Marine"));
  Write(QStringLiteral("d.vtm"), Primary(2, "Other"));
  Bytes cut = Primary(3, "Cut");
  // Only the first 60 bytes are kept, so the file ends partway through and is expected to preview
  // nothing.
  cut.resize(60);
  Write(QStringLiteral("e.zvm"), cut);
  map_test::FileModule quen = map_test::HandMadeSecondary();
  // Kind 6 with id 606 and name "Quen": the .qvm case expects these in the preview, not the
  // primary's values.
  quen.kind = 6;
  quen.mapId = 606;
  quen.name = "Quen";
  map_test::FileModule primary = map_test::HandMadePrimary();
  Write(QStringLiteral("f.qvm"), map_test::MakeVersion3(0, {primary, quen}));
  map_test::OvmTable t;
  t.rpm = {1000, 2000};
  t.cells = {1, 2, 3, 4, 5, 6};
  Write(QStringLiteral("g.ovm"), map_test::MakeOvm(202, 99, 0, 1, 0, "Older", {0, 50, 100}, {t}));
  // A FIFO named like a map file; the test expects it to preview as nothing.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QStringLiteral("p.zvm"))).constData(), 0600), 0);

  // Extensions match in any case; the .bxm and .vtm files preview nothing despite valid contents;
  // "\r\n" in notes comes back as "\n"; the .qvm and .ovm files show their own ids and names; "."
  // names the folder itself.
  const struct {
    QString name;
    QString version;
    QString notes;
  } cases[] = {
      {QStringLiteral("a.zvm"), QStringLiteral("-5"), QStringLiteral("Street\nsecond line")},
      {QStringLiteral("B.ZVM"), QStringLiteral("1234"), QStringLiteral("Caps")},
      {QStringLiteral("c.bxm"), {}, {}},
      {QStringLiteral("d.vtm"), {}, {}},
      {QStringLiteral("e.zvm"), {}, {}},
      {QStringLiteral("f.qvm"), QStringLiteral("606"), QStringLiteral("Quen")},
      {QStringLiteral("g.ovm"), QStringLiteral("99"), QStringLiteral("Older")},
      {QStringLiteral("p.zvm"), {}, {}},
      {QStringLiteral("."), {}, {}},
  };
  for (const auto& c : cases) {
    // Each case starts from a filled preview.
    dialog_.DoSelectionChange(Path(QStringLiteral("a.zvm")));
    ASSERT_FALSE(Version().isEmpty());
    // Since each case starts from a filled preview, an empty expectation proves the fields were
    // cleared rather than never filled.
    dialog_.DoSelectionChange(Path(c.name));
    EXPECT_EQ(Version(), c.version) << c.name.toStdString();
    EXPECT_EQ(Notes(), c.notes) << c.name.toStdString();
    // A map object is kept exactly when a version is shown.
    EXPECT_EQ(dialog_.PreviewMap() != nullptr, !c.version.isEmpty()) << c.name.toStdString();
  }
  // An empty path clears the version, the notes and the map.
  dialog_.DoSelectionChange(QString());
  EXPECT_EQ(Version(), QString());
  EXPECT_EQ(Notes(), QString());
  EXPECT_EQ(dialog_.PreviewMap(), nullptr);
}

TEST_F(MapOpenDialogTest, TheSelectionDrivesThePreviewAndFiltersIgnoreCase) {
  Write(QStringLiteral("A.ZVM"), Primary(42, "Shown"));
  Write(QStringLiteral("b.txt"), {1});
  platform::FileDialogOptions options;
  // Filters come as "caption|pattern" pairs, and PrepareFileDialog turns each pair into Qt's
  // "caption (pattern)" form.
  options.filter = QStringLiteral("KorV Map File (.zvm)|*.zvm|Kor3USB Map File (.ovm)|*.ovm");
  options.default_ext = QStringLiteral("zvm");
  options.initial_dir = dir_.path();
  platform::PrepareFileDialog(dialog_, options);
  EXPECT_EQ(dialog_.nameFilters(),
            (QStringList{QStringLiteral("KorV Map File (.zvm) (*.zvm)"), QStringLiteral("Kor3USB Map File (.ovm) (*.ovm)")}));
  EXPECT_EQ(dialog_.windowTitle(), QStringLiteral("Open Map File"));
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_, test_wait::kEventWaitMs));
  auto* list = dialog_.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  ASSERT_NE(list, nullptr);
  // The folder is read on a thread of the file system model.
  const auto listed = [&] {
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
      names << list->model()->index(row, 0, root).data().toString();
    }
    return names;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return !listed().isEmpty(); }, test_wait::kEventWaitMs));
  // b.txt is filtered out, while "A.ZVM" matches "*.zvm" despite its capitals.
  EXPECT_EQ(listed(), QStringList{QStringLiteral("A.ZVM")});

  // The user clicks the file.
  const QModelIndex root = list->rootIndex();
  ASSERT_EQ(list->model()->rowCount(root), 1);
  const QRect item = list->visualRect(list->model()->index(0, 0, root));
  // A real click, so the preview is reached through the dialog's own selection handling rather
  // than a direct call.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
  EXPECT_EQ(Version(), QStringLiteral("42"));
  EXPECT_EQ(Notes(), QStringLiteral("Shown"));
  dialog_.hide();
}

// However the dialog comes to select a file, the preview shows that file:
// a typed name selects its entry without making it current, and a click on
// the entry that is current already moves nothing.
TEST_F(MapOpenDialogTest, ThePreviewFollowsTypedNamesKeysAndClicksOnTheCurrentEntry) {
  Write(QStringLiteral("A.ZVM"), Primary(42, "First"));
  Write(QStringLiteral("B.ZVM"), Primary(7, "Second"));
  platform::FileDialogOptions options;
  options.filter = QStringLiteral("KorV Map File (.zvm)|*.zvm");
  options.initial_dir = dir_.path();
  platform::PrepareFileDialog(dialog_, options);
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_, test_wait::kEventWaitMs));
  auto* list = dialog_.findChild<QAbstractItemView*>(QStringLiteral("listView"));
  auto* name = dialog_.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(list, nullptr);
  ASSERT_NE(name, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }, test_wait::kEventWaitMs));
  const auto entry = [&](const char* file) {
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row) {
      const QModelIndex index = list->model()->index(row, 0, root);
      if (index.data().toString() == QLatin1String(file)) return index;
    }
    ADD_FAILURE() << file;
    return QModelIndex();
  };
  const auto click = [&](const char* file) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry(file)).center());
  };

  click("A.ZVM");
  EXPECT_EQ(Version(), QStringLiteral("42"));
  // A typed name over the clicked one.
  name->setFocus();
  name->selectAll();
  // Typing the name selects B.ZVM in the list while the current index stays on A.ZVM, and the
  // preview follows the selection.
  QTest::keyClicks(name, QStringLiteral("B.ZVM"));
  ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(list->selectionModel()->selectedRows().front().data().toString(), QStringLiteral("B.ZVM"));
  EXPECT_EQ(list->currentIndex(), entry("A.ZVM"));
  EXPECT_EQ(Version(), QStringLiteral("7"));
  EXPECT_EQ(Notes(), QStringLiteral("Second"));
  // A name that is no file yet.
  QTest::keyClick(name, Qt::Key_X);
  EXPECT_EQ(Version(), QString());
  EXPECT_EQ(Notes(), QString());
  QTest::keyClick(name, Qt::Key_Backspace);
  EXPECT_EQ(Version(), QStringLiteral("7"));
  // A click on the entry that is still the current one.
  click("A.ZVM");
  EXPECT_EQ(Version(), QStringLiteral("42"));
  EXPECT_EQ(Notes(), QStringLiteral("First"));
  // A key in the list.
  list->setFocus();
  // Down moves the current index to B.ZVM, and the preview follows it.
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(list->currentIndex(), entry("B.ZVM"));
  EXPECT_EQ(Version(), QStringLiteral("7"));
  dialog_.hide();
}

TEST_F(MapOpenDialogTest, PreviewLayoutBelowTheDialogsOwnControls) {
  dialog_.resize(600, 500);
  dialog_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_, test_wait::kEventWaitMs));
  // The version row starts at StaticBottom and spans the full 600 width at 33 pixels high; the
  // notes panel, inset 10 on each side, fills from there down to the bottom margin.
  const int top = dialog_.StaticBottom();
  EXPECT_EQ(dialog_.VersionPanel()->geometry(), QRect(0, top, 600, 33));
  EXPECT_EQ(dialog_.NotesPanel()->geometry(), QRect(10, top + 33, 580, 500 - dialog_.BottomMargin() - top - 33));
  EXPECT_GT(dialog_.BottomMargin(), 10);
  QLineEdit* edit = dialog_.VersionEdit();
  QLabel* label = dialog_.VersionLabel();
  // The 40-pixel edit sits 10 pixels right of the label, and both are centred in the 33-pixel row;
  // an edit 21 high, for example, would sit at y = 16 - 10 = 6.
  EXPECT_EQ(edit->width(), 40);
  EXPECT_EQ(edit->x(), label->geometry().right() + 1 + 10);
  EXPECT_EQ(edit->y(), 33 / 2 - edit->height() / 2);
  EXPECT_EQ(label->y(), 33 / 2 - label->height() / 2);
  EXPECT_TRUE(dialog_.NotesMemo()->isReadOnly());
  EXPECT_TRUE(edit->isReadOnly());

  const int notes_height = dialog_.NotesPanel()->height();
  for (const QSize& size : {QSize(700, 520), QSize(650, 600), QSize(800, 480)}) {
    dialog_.resize(size);
    // Lets the resize event run before the panels are measured.
    QCoreApplication::processEvents();
    // After a resize the test expects the notes panel to be 27 pixels and the version row 20
    // pixels narrower than the dialog, with the notes height unchanged from its first layout.
    EXPECT_EQ(dialog_.NotesPanel()->width(), size.width() - 27) << size.width();
    EXPECT_EQ(dialog_.VersionPanel()->width(), size.width() - 20) << size.width();
    EXPECT_EQ(dialog_.NotesPanel()->x(), 10);
    EXPECT_EQ(dialog_.NotesPanel()->height(), notes_height);
    // The rows stay below the dialog's own controls.
    EXPECT_EQ(dialog_.VersionPanel()->y(), dialog_.StaticBottom());
  }
  dialog_.hide();
}

}  // namespace
}  // namespace app
