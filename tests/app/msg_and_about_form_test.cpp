/*
 * Checks two small forms on their own. The notice form shows itself and paints synchronously when
 * given a message, but not again for the same text. The about form fills its version and link
 * labels from constructor arguments. The about tests hold a scripted shell service, so link clicks
 * are recorded instead of opening anything.
 */
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/about_form.h"
#include "app/services/msg_form.h"
#include "app_test_environment.h"
#include "platform/qt/testing/scripted_shell_service.h"

namespace app {
namespace {

TEST(MsgFormTest, ShowsItselfAndPaintsOncePerNewText) {
  TFormMsg msg;
  EXPECT_FALSE(msg.isVisible());
  EXPECT_EQ(msg.size(), QSize(266, 67));
  EXPECT_TRUE(msg.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(msg.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(msg.windowTitle(), "Notice");

  msg.SetMessage(QStringLiteral("Updating Device Map..."));
  EXPECT_TRUE(msg.isVisible());
  EXPECT_EQ(msg.LabelMsg()->text(), "Updating Device Map...");
  // PaintCount rises only on a real paint, so equal counts around a repeated SetMessage show that
  // unchanged text causes no repaint.
  const int painted = msg.PaintCount();
  EXPECT_GE(painted, 1);  // painted before SetMessage returned
  msg.SetMessage(QStringLiteral("Updating Device Map..."));
  EXPECT_EQ(msg.PaintCount(), painted);
  msg.SetMessage(QStringLiteral("Synchronizing Network Devices..."));
  EXPECT_GT(msg.PaintCount(), painted);
}

class AboutFormTest : public ::testing::Test {
 protected:
  platform::ScriptedShellService shell_{QDir::tempPath(), QDir::tempPath()};
};

TEST_F(AboutFormTest, ShowsTheVersionFollowedByOneBlank) {
  const struct {
    QString version, shown;
  } cases[] = {{QStringLiteral("1.2.3.4"), QStringLiteral("1.2.3.4 ")}, {QString(), QStringLiteral(" ")}};
  for (const auto& c : cases) {
    // The version comes from the callable passed in; an empty version still yields the single
    // blank, as the second case shows.
    TFormAbout about(nullptr, QString(), [&] { return c.version; });
    EXPECT_EQ(about.size(), QSize(312, 216));
    about.show();
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("LabelAppVersion"))->text(), c.shown);
    // OK both hides the dialog and sets its result to Accepted.
    about.findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
  }
}

TEST_F(AboutFormTest, TheLinkOpensOnlyAWebAddress) {
  const struct {
    const char* address;
    bool opened;
  } cases[] = {
      {"", false},
      {"https://www.example.com/korvane", true},
      {"http://example.com", true},
      {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},
      {"ftp://example.com", false},
      {"javascript:alert(1)", false},
  };
  // Only http and https addresses reach OpenedUrls, unchanged; an empty address and every other
  // scheme or plain path are ignored, and no case opens a file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    TFormAbout about(nullptr, QString::fromLatin1(c.address));
    auto* link = about.findChild<QLabel*>(QStringLiteral("LabelURL"));
    EXPECT_EQ(link->text(), QString::fromLatin1(c.address));
    about.show();
    // Counting from the size before the click keeps the check per case, since one shell service
    // records across all iterations.
    const auto before = shell_.OpenedUrls().size();
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(shell_.OpenedUrls().size(), before + (c.opened ? 1 : 0));
    if (c.opened) {
      EXPECT_EQ(shell_.OpenedUrls().back(), QUrl(QString::fromLatin1(c.address)));
    }
    EXPECT_TRUE(shell_.OpenedFiles().empty());
  }
}

}  // namespace
}  // namespace app
