// The main window and its own dialogs at their design sizes, connected to a
// simulated primary: every text they show, and every text they are given
// later (status panels, titles, notices), fits the place the control has,
// and every control lies inside its window.

#include <QFontInfo>
#include <QLabel>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/about_form.h"
#include "app/device_information_form.h"
#include "app/environment_options_form.h"
#include "app/error_information_form.h"
#include "app/file_info.h"
#include "app/gauge_entry.h"
#include "app/gauge_manager.h"
#include "app/kor_gauges.h"
#include "app/kor_map_open_dialog.h"
#include "app/services/msg_form.h"
#include "app/splash_form.h"
#include "app/status_bar.h"
#include "controls/gauge_panel.h"
#include "platform/qt/ui_fonts.h"
#include "table_window_fixture.h"
#include "tests/tools/text_fit.h"
#include "tests/platform_qt/event_wait.h"

namespace app_test {
namespace {

using ::testing::IsEmpty;

// The misfits among a window's texts; the logos are pictures, whatever
// stands in for them now.
std::vector<text_fit::TMisfit> Misfits(QWidget* window) {
  std::vector<text_fit::TMisfit> misfits;
  for (const text_fit::TMisfit& m : text_fit::Misfits(window)) {
    const auto name = m.where.substr(m.where.rfind('/') + 1);
    if (name.rfind("Image", 0) != 0) misfits.push_back(m);
  }
  return misfits;
}

class TextFitTest : public TableWindowTest {
 protected:
  // Connected, with the client area (below the menu bar) at the design size.
  app::TFormMain& StartAtDesignSize() {
    world_.AddModule(Primary());
    app::TFormMain& form = Start();
    QWidget* central = form.centralWidget();
    form.resize(997 + form.width() - central->width(), 618 + form.height() - central->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(central->size(), QSize(997, 618));
    return form;
  }
  template <typename T = QWidget>
  T* Child(const QWidget& parent, const char* name) const {
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
};

// The families the windows name resolve to installed families of their
// widths, not to whatever the system picks for an unknown name.
TEST_F(TextFitTest, TheWindowsFontsAreMappedToFontsOfTheirWidths) {
  const struct {
    const char* family;
    const char* installed;
  } cases[] = {
      {"Microsoft Sans Serif", "Liberation Sans"}, {"MS Sans Serif", "Liberation Sans"},
      {"Tahoma", "Liberation Sans"},               {"arial", "Liberation Sans"},
      {"small fonts", "Liberation Sans"},          {"MS Reference Sans Serif", "DejaVu Sans"},
      {"Times New Roman", "Liberation Serif"},     {"Courier New", "Liberation Mono"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QFontInfo(platform::UiFont(QString::fromLatin1(c.family), 8)).family(),
              QString::fromLatin1(c.installed))
        << c.family;
  }
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Liberation Sans"));
  EXPECT_EQ(QApplication::font().pixelSize(), 11);
}

TEST_F(TextFitTest, MainWindowTextsFitTheirPlaces) {
  app::TFormMain& form = StartAtDesignSize();
  // The map grid scrolls by design.
  const std::vector<text_fit::TScrolling> scrolling = {{QStringLiteral("Grid")}};
  EXPECT_THAT(Misfits(&form), IsEmpty());
  EXPECT_THAT(text_fit::LayoutFaults(&form, scrolling), IsEmpty());
  // With the notes area and its captions.
  form.SetNotesVisible(true);
  QCoreApplication::processEvents();
  EXPECT_THAT(Misfits(&form), IsEmpty());
  EXPECT_THAT(text_fit::LayoutFaults(&form, scrolling), IsEmpty());

  // The longest title a table gets.
  EXPECT_EQ(text_fit::Check(Child(form, "LabelTableTitle"),
                            QStringLiteral("SFM - Map 4 - Auto Tune - Target AFR - Cylinder 1,2,3,4 - Gear 1,2,3,4,5,6")),
            std::nullopt);
}

// Small gauges in one column and, with more of them, in two: the longest
// channel names fit their titles.
TEST_F(TextFitTest, GaugeTitlesFitTheSmallGauges) {
  app::TFormMain& form = StartAtDesignSize();
  app::TKorGauges* gauges = form.GaugeManager()->Gauges();
  const QStringList titles = {QStringLiteral("SFM Pulse Width (mS)"), QStringLiteral("% Delta Throttle"),
                              QStringLiteral("SFM Fuel Adj 4"),        QStringLiteral("HD Accel Enrich"),
                              QStringLiteral("AFR 1,2,3"),             QStringLiteral("Current Map")};
  for (const int count : {6, 16}) {
    while (gauges->Gauges().Count() < count) gauges->AddNewGauge();
    QCoreApplication::processEvents();
    const auto entries = gauges->Gauges().Snapshot();
    for (std::size_t i = app::TKorGauges::kBigGaugeCount; i < entries.size(); ++i) {
      controls::TGaugePanel* panel = entries[i]->Panel();
      auto* title = panel->findChild<QLabel*>(QStringLiteral("TitleLabel"));
      ASSERT_NE(title, nullptr);
      for (const QString& text : titles) {
        panel->SetTitle(text);
        EXPECT_EQ(text_fit::Check(title, text), std::nullopt) << count;
      }
    }
  }
}

TEST_F(TextFitTest, StatusTextsFitTheirPanels) {
  app::TFormMain& form = StartAtDesignSize();
  auto* bar = form.findChild<app::TStatusBar*>();
  ASSERT_NE(bar, nullptr);
  const struct {
    int panel;
    QStringList texts;
  } cases[] = {
      {0,
       {QStringLiteral("No Devices Connected"), QStringLiteral("1 Device Connected"),
        QStringLiteral("3 Devices Connected"), QStringLiteral("12 Devices Connected")}},
      {1,
       {QStringLiteral("Send Map Aborted - Invalid Map Type"), QStringLiteral("Receiving Table... (100%)"),
        QStringLiteral("Map File Opened Successfully"), QStringLiteral("Error Updating Device Map")}},
      {2, {QStringLiteral("Device Errors: --"), QStringLiteral("Device Errors: 255")}},
      {3, {QStringLiteral("Network Connected"), QStringLiteral("Network Disconnected")}},
  };
  const QFontMetrics metrics(bar->font());
  for (const auto& c : cases) {
    const QRect room = bar->PanelTextRect(c.panel);
    for (const QString& text : c.texts) {
      EXPECT_LE(metrics.horizontalAdvance(text), room.width()) << c.panel << " " << text.toStdString();
      EXPECT_LE(metrics.height(), room.height()) << c.panel << " " << text.toStdString();
    }
  }
}

TEST_F(TextFitTest, TheMainWindowsDialogsTextsFitTheirPlaces) {
  app::TFormMain& form = StartAtDesignSize();

  app::TFormEnvironmentOptions options(&form, form.Settings());
  app::TFormDeviceInformation information(&form, form.Network(), form.DevManager());
  app::TFormErrorInformation errors(&form, form.Network(), form.ChanManager(), form.DevManager());
  app::TFormAbout about(&form);
  app::TFormSplash splash;
  app::TFormMsg notice(&form);
  app::TKorMapOpenDialog open(&form);
  for (QWidget* dialog :
       std::initializer_list<QWidget*>{&options, &information, &errors, &about, &splash, &notice, &open}) {
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, test_wait::kEventWaitMs));
    EXPECT_THAT(Misfits(dialog), IsEmpty()) << dialog->objectName().toStdString();
    EXPECT_THAT(text_fit::LayoutFaults(dialog), IsEmpty()) << dialog->objectName().toStdString();
    dialog->hide();
  }
  EXPECT_EQ(text_fit::Check(Child(about, "LabelAppVersion"), app::TFileInfo::ProgramVersion() + QLatin1Char(' ')),
            std::nullopt);

  for (const QString& text :
       {QStringLiteral("Updating Device Map..."), QStringLiteral("Synchronizing Network Devices..."),
        QStringLiteral("Loading Features..."), QStringLiteral("Applying Settings...")}) {
    EXPECT_EQ(text_fit::Check(notice.LabelMsg(), text), std::nullopt);
  }
}

}  // namespace
}  // namespace app_test
