// The device error window against simulated modules: one tab per fuel and
// ignition module, and each module's log read whenever its tab is selected.

#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/error_information_form.h"
#include "app_test_environment.h"
#include "device/discovery/device_id.h"
#include "device/records/kor5_error_code.h"
#include "info_forms_test_support.h"
#include "sim/sim_fault.h"
#include "sim/sim_module.h"

namespace app {
namespace {

using app_test::CanNode;
using app_test::UsbModule;

// Severity flags in the top two bits of an entry's code; an entry with neither bit set shows as
// Low, as code 7 does.
constexpr std::uint32_t kMedium = 0x40000000u;
constexpr std::uint32_t kHigh = 0x80000000u;
constexpr std::uint32_t kFatal = 0xC0000000u;

// Copies each top-level row's column texts, in list order, so whole tables can be compared.
std::vector<QStringList> Rows(const QTreeWidget* list) {
  std::vector<QStringList> rows;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    QStringList row;
    for (int column = 0; column < list->columnCount(); ++column) row << item->text(column);
    rows.push_back(row);
  }
  return rows;
}

class ErrorInformationFormTest : public app_test::InfoFormTest {
 protected:
  // The primary sits on USB with product id 0x502, and its error log is set before the module is
  // added.
  sim::SimModule& Primary(std::vector<sim::SimErrorEntry> log) {
    sim::SimModuleConfig config = UsbModule("primary", 0x502);
    config.error_log = std::move(log);
    return world_.AddModule(config);
  }
  // Only the device manager is passed; the other three arguments are null.
  std::unique_ptr<TFormErrorInformation> Form() {
    return std::make_unique<TFormErrorInformation>(nullptr, nullptr, nullptr, manager_.get());
  }
};

TEST_F(ErrorInformationFormTest, OneTabPerModuleTheFirstSelectedAndFilled) {
  // Entries as the module logs them, first to last; the list shows them from
  // the last to the first.
  Primary({{kFatal | 2303, 5}, {kHigh | 3, 12345}, {kMedium | 0x0800007D, 20}});
  Bus({CanNode("secondary", sim::kCANClassSecondary, 1), CanNode("wideband", sim::kCANClassOxa2, 4)});
  world_.AddModule(UsbModule("quen", 0x506));
  Pass();
  world_.Find("secondary")->SetErrorLog({{7, 1500}});

  auto form = Form();
  form->show();
  QTabBar* tabs = form->TabControl();
  // Two tabs, for the primary and the secondary only; the wideband and quen modules get none.
  ASSERT_EQ(tabs->count(), 2);
  QStringList captions;
  for (int i = 0; i < tabs->count(); ++i) captions << tabs->tabText(i);
  // Tab order is not fixed, so the captions are sorted before comparing, and below the primary's
  // index is found from the first caption.
  captions.sort();
  EXPECT_EQ(captions, (QStringList{"Primary Module", "Secondary Module"}));
  EXPECT_EQ(tabs->currentIndex(), 0);
  ASSERT_NE(form->TabIdentity(0), nullptr);
  EXPECT_NE(form->TabIdentity(0), manager_->ModuleIDs().Get(0));  // a copy of its own

  const int primary_tab = tabs->tabText(0) == "Primary Module" ? 0 : 1;
  const int secondary_tab = 1 - primary_tab;
  // Newest first; kMedium | 0x0800007D with time 20 shows code 125, time 0.020 and Medium, the
  // time being the stored count over 1000 with three decimals, as 12345 gives 12.345.
  const std::vector<QStringList> primary_rows = {
      {"125", "Wideband Configuration - Invalid Number Of Modules", "0.020", "Medium"},
      {"3", "System Configuration - Invalid Address", "12.345", "High"},
      {"2303", "VR Module - Signal Unsync'd", "0.005", "Fatal"},
  };
  const std::vector<QStringList> secondary_rows = {{"7", QString::fromStdString(device::TKor5ErrorCode(7, 0).GetMessage()),
                                                    "1.500", "Low"}};
  EXPECT_EQ(Rows(form->ListView()), primary_tab == 0 ? primary_rows : secondary_rows);

  tabs->setCurrentIndex(1);
  EXPECT_EQ(Rows(form->ListView()), primary_tab == 1 ? primary_rows : secondary_rows);

  // Selected again, the log is read again.
  world_.Find("primary")->SetErrorLog({{kFatal | 2303, 5}, {kHigh | 3, 12345}, {kMedium | 0x0800007D, 20}, {10, 1},
                                       {11, 99999}});
  // Selecting away and back reads the new five-entry log, whose last entry, 11 at 99999, now heads
  // the list.
  tabs->setCurrentIndex(primary_tab);
  tabs->setCurrentIndex(secondary_tab);
  tabs->setCurrentIndex(primary_tab);
  const auto rows = Rows(form->ListView());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (QStringList{"11", QString::fromStdString(device::TKor5ErrorCode(11, 0).GetMessage()), "99.999",
                                  "Low"}));
  // No message box was raised along the way.
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

TEST_F(ErrorInformationFormTest, LayoutAndColumns) {
  Primary({});
  Pass();
  auto form = Form();
  form->show();
  EXPECT_EQ(form->size(), QSize(631, 242));
  EXPECT_EQ(form->windowTitle(), "Device Error Information");
  // Placed by the resize rule once shown.
  EXPECT_EQ(form->findChild<QPushButton*>("ButtonOK")->pos(), QPoint(631 - 95, 242 - 40));
  const QWidget* area = form->TabControl()->parentWidget();
  // An 8-pixel margin at top and left, 110 pixels kept at the right and 15 below: 631 by 242
  // leaves 521 by 227.
  EXPECT_EQ(area->geometry(), QRect(8, 8, 631 - 110, 242 - 15));
  EXPECT_EQ(form->ListView()->geometry().bottom(), area->height() - 1);
  const QTreeWidget* list = form->ListView();
  ASSERT_EQ(list->columnCount(), 4);
  const char* titles[] = {"Error Code", "Description", "Time", "Severity"};
  const int widths[] = {75, 275, 75, 75};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(list->headerItem()->text(column), titles[column]);
    EXPECT_EQ(list->columnWidth(column), widths[column]);
  }
  EXPECT_EQ(list->headerItem()->textAlignment(2) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(list->topLevelItemCount(), 0);  // an empty log
  // Black at the left shading to red at the right, below the button.
  const QImage picture = form->grab().toImage();
  // Row 238 near each edge samples the gradient below the button.
  EXPECT_LT(picture.pixelColor(2, 238).red(), 5);
  EXPECT_GT(picture.pixelColor(628, 238).red(), 245);
  EXPECT_EQ(picture.pixelColor(628, 238).green(), 0);
}

TEST_F(ErrorInformationFormTest, NoModuleOfTheFamilyNoTab) {
  world_.AddModule(UsbModule("quen", 0x506));
  Pass();
  ASSERT_EQ(manager_->ModuleIDs().Count(), 1);
  auto form = Form();
  form->show();
  EXPECT_EQ(form->TabControl()->count(), 0);
  EXPECT_FALSE(form->TabControl()->isVisible());
  EXPECT_EQ(form->ListView()->topLevelItemCount(), 0);
  EXPECT_EQ(form->ListView()->y(), 0);  // the list takes the whole area
}

TEST_F(ErrorInformationFormTest, FailedReadAndGoneModuleLeaveAnEmptyList) {
  sim::SimModule& primary = Primary({{3, 20}, {4, 30}, {5, 40}});
  Bus({CanNode("secondary", sim::kCANClassSecondary, 1)});
  Pass();
  // With this fault the primary's error log read gets a short reply.
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kShortReply, sim::kCodeReadErrorLog, -1));
  auto form = Form();
  ASSERT_EQ(form->TabControl()->count(), 2);
  const int primary_tab = form->TabControl()->tabText(0) == "Primary Module" ? 0 : 1;
  // Moving to the primary's tab, away and back, makes a read happen with the fault in place; the
  // failed read leaves the list empty.
  form->TabControl()->setCurrentIndex(primary_tab);
  form->TabControl()->setCurrentIndex(1 - primary_tab);
  form->TabControl()->setCurrentIndex(primary_tab);
  EXPECT_EQ(form->ListView()->topLevelItemCount(), 0);
  // With the fault cleared, the later read returns all three entries.
  primary.ClearFaults();

  // The secondary goes while the window is open: its tab stays, empty.
  world_.FindCANBus("can")->FindNode("secondary")->SetPresent(false);
  form->TabControl()->setCurrentIndex(1 - primary_tab);
  EXPECT_EQ(form->TabControl()->count(), 2);
  EXPECT_EQ(form->ListView()->topLevelItemCount(), 0);
  // The primary's log reads again.
  form->TabControl()->setCurrentIndex(primary_tab);
  EXPECT_EQ(form->ListView()->topLevelItemCount(), 3);
  EXPECT_TRUE(dialogs_.Boxes().empty());
}

}  // namespace
}  // namespace app
