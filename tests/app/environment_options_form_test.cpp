/*
 * Exercises the environment options dialog over a TSWSettings kept in a temporary INI folder:
 * first-run defaults, how stored values the combo boxes do not hold are shown and stored, that
 * Default and Cancel leave the settings alone while OK writes every control back, the shadowed
 * white captions and clear ticks, and that the main window applies the options only after OK. The
 * fixture points QSettings at its folder before it builds the settings object. Form() must run
 * before the Child, Checked, Shown and Select helpers, which look controls up by object name in
 * the form it built.
 */
#include "app/environment_options_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

#include "app/gauge_manager.h"
#include "app/main_form.h"
#include "app/main_table.h"
#include "app/services/sw_settings.h"
#include "app/string_grid_panel.h"
#include "app_test_environment.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "platform/sim_hid_transport.h"

namespace app {
namespace {

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    // User-scope INI settings go to the temporary folder before TSWSettings is made, so each test
    // starts from an empty store and writes nothing outside it.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    settings_ = std::make_unique<TSWSettings>();
  }
  TFormEnvironmentOptions& Form() {
    // Each call builds a fresh form over settings_ and replaces any earlier one, so set any stored
    // values before calling it.
    form_ = std::make_unique<TFormEnvironmentOptions>(nullptr, settings_.get());
    form_->show();
    return *form_;
  }
  template <typename T>
  T* Child(const char* name) const {
    T* child = form_->findChild<T*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT: a missing name is reported, and null is still returned to the
    // caller.
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  bool Checked(const char* name) const { return Child<QCheckBox>(name)->isChecked(); }
  // What a combo box shows: its item, or its placeholder with none selected.
  QString Shown(const char* name) const {
    auto* box = Child<QComboBox>(name);
    // A placeholder is wrapped in angle brackets so it cannot be mistaken for an item's text, as
    // in "<Disabled>".
    return box->currentIndex() >= 0 ? box->currentText() : QStringLiteral("<") + box->placeholderText() + QStringLiteral(">");
  }
  void Select(const char* name, const char* text) {
    auto* box = Child<QComboBox>(name);
    // An unknown text makes findText return -1, which clears the selection and leaves the
    // placeholder shown.
    box->setCurrentIndex(box->findText(QString::fromLatin1(text)));
  }

  QTemporaryDir settings_dir_;
  std::unique_ptr<TSWSettings> settings_;
  std::unique_ptr<TFormEnvironmentOptions> form_;
};

TEST_F(OptionsTest, AFirstRunShowsTheDefaults) {
  TFormEnvironmentOptions& form = Form();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Environment Options"));
  EXPECT_EQ(form.size(), QSize(498, 362));
  EXPECT_TRUE(Checked("CheckBoxGetMap"));
  EXPECT_TRUE(Checked("CheckBoxConnectMapBackup"));
  for (const char* name : {"CheckBoxShowIgnition", "CheckBoxShowAutoTune", "CheckBoxSendMapBackup",
                           "CheckBoxCellTrace", "CheckBoxManualGauges"}) {
    EXPECT_FALSE(Checked(name)) << name;
  }
  EXPECT_FALSE(Child<QComboBox>("ComboBoxCellTraceDuration")->isEnabled());
  EXPECT_EQ(Shown("ComboBoxCellTraceDuration"), QStringLiteral("<Disabled>"));
  EXPECT_EQ(Shown("ComboBoxFontSize"), QStringLiteral("Small"));
  EXPECT_EQ(Shown("ComboBoxLang"), QStringLiteral("English"));
  // Thirteen duration items, the last carrying 20000 as item data; the item data is the
  // millisecond value OK stores, as 0.75 sec stores 750.
  EXPECT_EQ(Child<QComboBox>("ComboBoxCellTraceDuration")->count(), 13);
  EXPECT_EQ(Child<QComboBox>("ComboBoxCellTraceDuration")->itemData(12).toInt(), 20000);
  // Language items carry the id that OK stores; index 3 carries 1043.
  EXPECT_EQ(Child<QComboBox>("ComboBoxLang")->itemData(3).toInt(), 1043);
  EXPECT_EQ(Child<QCheckBox>("CheckBoxShowIgnition")->text(),
            QStringLiteral("Show ignition tables even if Korvane is not ignition capable."));
  EXPECT_EQ(Child<QPushButton>("ButtonOK")->geometry(), QRect(312, 328, 83, 25));
}

TEST_F(OptionsTest, ValuesTheListsDoNotHoldShowThePlaceholder) {
  settings_->SetCellTrace(true);
  settings_->SetLanguageId(1041);  // Japanese: not offered here
  // "Cell Trace Duration" keeps its default of 1.
  Form();
  EXPECT_TRUE(Child<QComboBox>("ComboBoxCellTraceDuration")->isEnabled());
  // Neither a stored duration of 1 nor language 1041 matches an item, so both combo boxes show
  // their placeholder with no item selected.
  EXPECT_EQ(Shown("ComboBoxCellTraceDuration"), QStringLiteral("<Select...>"));
  EXPECT_EQ(Shown("ComboBoxLang"), QStringLiteral("<Select...>"));
  Child<QPushButton>("ButtonOK")->click();
  EXPECT_TRUE(form_->Done());
  // With nothing selected, OK stores 0 for the duration but 1033 for the language.
  EXPECT_EQ(settings_->GetCellTraceDuration(), 0);
  EXPECT_EQ(settings_->GetLanguageId(), 1033);
}

TEST_F(OptionsTest, ReTickingTheCellTraceShowsTheStoredDuration) {
  settings_->SetCellTrace(true);
  settings_->SetCellTraceDuration(1500);
  Form();
  EXPECT_EQ(Shown("ComboBoxCellTraceDuration"), QStringLiteral("1.5 sec"));
  Select("ComboBoxCellTraceDuration", "4 sec");
  auto* trace = Child<QCheckBox>("CheckBoxCellTrace");
  // Unticking disables the duration box and shows its "Disabled" placeholder; ticking again brings
  // back the stored 1500 as "1.5 sec", not the 4 sec picked in between.
  trace->click();
  EXPECT_EQ(Shown("ComboBoxCellTraceDuration"), QStringLiteral("<Disabled>"));
  trace->click();
  EXPECT_EQ(Shown("ComboBoxCellTraceDuration"), QStringLiteral("1.5 sec"));
  // Unticked at OK: the stored duration stays.
  trace->click();
  Child<QPushButton>("ButtonOK")->click();
  EXPECT_FALSE(settings_->GetCellTrace());
  EXPECT_EQ(settings_->GetCellTraceDuration(), 1500);
}

TEST_F(OptionsTest, DefaultsThenCancelStoresNothing) {
  settings_->SetSendMapBackup(true);
  settings_->SetManualGauges(true);
  settings_->SetLoadMap(false);
  settings_->SetLanguageId(1031);
  Form();
  // Default resets the controls only; these stored values differ from the defaults, so the reset
  // shows.
  Child<QPushButton>("ButtonDefault")->click();
  EXPECT_TRUE(Checked("CheckBoxGetMap"));
  EXPECT_FALSE(Checked("CheckBoxSendMapBackup"));
  EXPECT_FALSE(Checked("CheckBoxManualGauges"));
  EXPECT_EQ(Shown("ComboBoxFontSize"), QStringLiteral("Medium"));
  // Default sets the font size to Medium, though a first run shows Small, and leaves the language
  // as stored: 1031 shows as German.
  EXPECT_EQ(Shown("ComboBoxLang"), QStringLiteral("German"));
  Child<QPushButton>("ButtonCancel")->click();
  EXPECT_FALSE(form_->Done());
  EXPECT_TRUE(settings_->GetSendMapBackup());
  EXPECT_TRUE(settings_->GetManualGauges());
  EXPECT_FALSE(settings_->GetLoadMap());
  // Row height 0 is what a first run's Small stores; OK with Large stores 2.
  EXPECT_EQ(settings_->GetTableRowHeight(), 0);
}

TEST_F(OptionsTest, OKStoresEveryValue) {
  Form();
  for (const char* name : {"CheckBoxGetMap", "CheckBoxShowIgnition", "CheckBoxShowAutoTune",
                           "CheckBoxConnectMapBackup", "CheckBoxSendMapBackup", "CheckBoxCellTrace",
                           "CheckBoxManualGauges"}) {
    // Each click flips a box from its first-run state, so GetMap and ConnectMapBackup end unticked
    // and the other five ticked; GetMap is read back through GetLoadMap.
    Child<QCheckBox>(name)->click();
  }
  // The cell trace is ticked by now, so OK stores this duration: 0.75 sec becomes 750.
  Select("ComboBoxCellTraceDuration", "0.75 sec");
  Select("ComboBoxFontSize", "Large");
  Select("ComboBoxLang", "French");
  Child<QPushButton>("ButtonOK")->click();
  EXPECT_FALSE(settings_->GetLoadMap());
  EXPECT_TRUE(settings_->GetShowIgnition());
  EXPECT_TRUE(settings_->GetShowAutoTune());
  EXPECT_FALSE(settings_->GetConnectMapBackup());
  EXPECT_TRUE(settings_->GetSendMapBackup());
  EXPECT_TRUE(settings_->GetCellTrace());
  EXPECT_TRUE(settings_->GetManualGauges());
  EXPECT_EQ(settings_->GetCellTraceDuration(), 750);
  EXPECT_EQ(settings_->GetTableRowHeight(), 2);
  EXPECT_EQ(settings_->GetLanguageId(), 1036);
}

TEST(ShadowCaptionTest, WhiteCaptionsWithABlackShadowOnRed) {
  // Renders the widget on red and counts near-black and near-white pixels; red counts as neither,
  // so dark pixels come only from what is drawn over the background.
  const auto dark_and_white = [](QWidget& widget) {
    widget.setAutoFillBackground(true);
    QPalette red = widget.palette();
    red.setColor(QPalette::Window, Qt::red);
    widget.setPalette(red);
    widget.resize(200, 40);
    QImage image(widget.size(), QImage::Format_RGB32);
    widget.render(&image);
    int dark = 0;
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        dark += c.red() < 40 && c.green() < 40 && c.blue() < 40;
        white += c.red() > 220 && c.green() > 220 && c.blue() > 220;
      }
    }
    return std::pair{dark, white};
  };
  TShadowCheckBox check(QStringLiteral("Enabled."));
  const auto [check_dark, check_white] = dark_and_white(check);
  EXPECT_GT(check_dark, 5);
  EXPECT_GT(check_white, 5);
  // A plain white caption has no dark pixels: they are the shadow's.
  QCheckBox plain(QStringLiteral("Enabled."));
  QPalette white = plain.palette();
  white.setColor(QPalette::WindowText, Qt::white);
  plain.setPalette(white);
  EXPECT_EQ(dark_and_white(plain).first, 0);
  TShadowGroupBox group(QStringLiteral("Map Preferences"));
  const auto [group_dark, group_white] = dark_and_white(group);
  EXPECT_GT(group_dark, 5);
  EXPECT_GT(group_white, 5);
}

// How clearly a check box shows its tick: the lightest grey inside its
// indicator (the box) less the darkest (the tick), the frame left out, as
// drawn in its window.
int TickContrast(QWidget& window, const QCheckBox& box) {
  QImage image(window.size(), QImage::Format_RGB32);
  // Filled black first, so any pixel the window leaves unpainted reads as dark.
  image.fill(Qt::black);
  window.render(&image);
  QStyleOptionButton option;
  option.initFrom(&box);
  // The indicator comes in the box's own coordinates; it is shrunk by 2 pixels a side to drop the
  // frame, then moved into window coordinates to match the rendered image.
  const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
  const QRect inside = indicator.adjusted(2, 2, -2, -2).translated(box.mapTo(&window, QPoint(0, 0)));
  // Starting at the opposite extremes, an area of one uniform grey gives a contrast of 0.
  int lightest = 0;
  int darkest = 255;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const int grey = qGray(image.pixel(x, y));
      lightest = std::max(lightest, grey);
      darkest = std::min(darkest, grey);
    }
  }
  return lightest - darkest;
}

// The options' captions are white on the dark gradient; their ticks are
// drawn as clearly as a plain check box's (the feature selection's), not
// in the faint grey of a disabled one.
TEST_F(OptionsTest, TicksShowAsClearlyAsAPlainCheckBoxes) {
  QWidget plain_window;
  plain_window.resize(120, 40);
  auto* plain = new QCheckBox(QStringLiteral("Plain"), &plain_window);
  plain->setChecked(true);
  const int clear = TickContrast(plain_window, *plain);
  plain->setEnabled(false);
  const int faint = TickContrast(plain_window, *plain);
  // Calibrates on the running style: the ticked plain box must beat its disabled self by more than
  // 60 grey levels, or the 20-level margins below would not tell the two apart.
  ASSERT_GT(clear, faint + 60);

  TFormEnvironmentOptions& form = Form();
  for (QCheckBox* box : form.findChildren<QCheckBox*>()) {
    box->setChecked(true);
    // Every form box must come within 20 levels of the plain ticked contrast, and when disabled be
    // no clearer than the plain disabled one plus 20.
    EXPECT_GE(TickContrast(form, *box), clear - 20) << box->objectName().toStdString();
    box->setEnabled(false);
    EXPECT_LE(TickContrast(form, *box), faint + 20) << box->objectName().toStdString();
    box->setEnabled(true);
    // Unticked, the box is empty.
    box->setChecked(false);
    EXPECT_LT(TickContrast(form, *box), 60) << box->objectName().toStdString();
  }
  // Seven check boxes, so the loop covered each option the form has.
  EXPECT_EQ(form.findChildren<QCheckBox*>().size(), 7);
}

// Through the window's "Environment Options".
TEST_F(OptionsTest, TheWindowAppliesTheSettingsAfterOKOnly) {
  // A simulated transport replaces the process-wide HID backend; the previous one is put back only
  // after the inner scope has destroyed the window.
  const auto previous = platform::GetHidBackend();
  platform::SetHidBackend(std::make_shared<platform::SimHidTransport>());
  platform::QtPlatformSession session;
  platform::ScriptedDialogService dialogs;
  {
    TFormMain window;
    auto* table = window.findChild<TStringGridPanel*>(QStringLiteral("Table"));
    ASSERT_NE(table, nullptr);
    const int before = table->GetDefaultRowHeight();
    // Selected by item data rather than text: data 2 is the Large size, stored as row height 2.
    const auto choose_large = [](QDialog& dialog) {
      dialog.show();
      auto* size = dialog.findChild<QComboBox*>(QStringLiteral("ComboBoxFontSize"));
      size->setCurrentIndex(size->findData(2));
      return size;
    };
    // The scripted dialog service runs this callback for the modal dialog, and its return value
    // becomes the dialog result.
    dialogs.ExpectModal([&](QDialog& dialog) {
      choose_large(dialog);
      dialog.findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->click();
      return int{QDialog::Rejected};
    });
    window.ActionEnvironmentOptionsExecute();
    // Cancel changes neither the table's row height nor the stored value.
    EXPECT_EQ(table->GetDefaultRowHeight(), before);
    EXPECT_EQ(window.Settings()->GetTableRowHeight(), 0);

    EXPECT_FALSE(window.GaugeManager()->IsManualGauges());
    dialogs.ExpectModal([&](QDialog& dialog) {
      choose_large(dialog);
      dialog.findChild<QCheckBox*>(QStringLiteral("CheckBoxManualGauges"))->click();
      dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
      return int{QDialog::Accepted};
    });
    window.ActionEnvironmentOptionsExecute();
    // After OK, Large gives the table a default row height of 35 and the ticked box turns on
    // manual gauges in the gauge manager.
    EXPECT_EQ(table->GetDefaultRowHeight(), 35);
    EXPECT_TRUE(window.GaugeManager()->IsManualGauges());
    // The dialog ran under the object name FormEnvironmentOptions.
    EXPECT_EQ(dialogs.Boxes().back().name, QStringLiteral("FormEnvironmentOptions"));
  }
  platform::SetHidBackend(previous);
}

}  // namespace
}  // namespace app
