// The gauge column: channel names and decimals, layout, the gauge and area
// menus, the actions on gauges, the refresh against simulated modules and
// the stored gauge set.

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/gauge_manager.h"
#include "app/kor_gauges.h"
#include "app/main_form.h"
#include "app/merrow_entry.h"
#include "app/services/sw_settings.h"
#include "app_test_environment.h"
#include "controls/gauge_panel.h"
#include "device/live/channel_device.h"
#include "device/live/channel_manager.h"
#include "device/live/raw_channel.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "sim/sim_world.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;

// The message whose requests the module fault further down leaves unanswered, so that module's
// live data stops.
constexpr int kChannelData = 0x0005;

// Builds an identity with no device object behind it, naming only a kind and, where given, a link
// and number, so a gauge can be added for a kind without a network slot's identity.
TDeviceID Identity(TDeviceKind kind, TDeviceInterface link = TDeviceInterface::kNone, int number = 0) {
  return TDeviceID(nullptr, number, link, kind);
}

// Returns the first action whose text equals the caption exactly, or nullptr; the tests
// dereference the result directly, so each caption they ask for must be on the menu.
QAction* Item(QMenu* menu, const QString& caption) {
  for (QAction* action : menu->actions()) {
    if (action->text() == caption) return action;
  }
  return nullptr;
}

// The first gauge of the channel (identities of no link match nothing, so
// the list's own lookup cannot find their gauges).
TGaugeEntry* GaugeOf(TKorGauges& gauges, int channel) {
  // Returns the earliest matching gauge in the list's current order, or null when no gauge shows
  // that channel.
  return gauges.Gauges().FindIf([&](const TGaugeEntry& e) { return e.ChannelId() == channel; });
}

// Asks for the panel's context menu as a right click does; the menu stays
// open until closed.
void RightClick(QWidget* panel) {
  // The point (2, 2) lies inside the panel and sendEvent delivers at once, so the panel's menu
  // handler has already run and recorded the panel as the popup component when this returns;
  // callers hide the menu themselves.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), panel->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(panel, &event);
}

// --- The area on its own: a network whose slots carry chosen records ----------

class GaugeAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At 200 by 600 the column is tall enough for the big-gauge arithmetic worked through in
    // LayoutOfATallColumn.
    area_.resize(200, 600);
    logo_ = new QWidget(&area_);
    gauges_ = std::make_unique<TKorGauges>(&network_, logo_, &area_, &channels_);
    // Stopping the timer means gauges refresh only when a test calls RefreshGauges, so values
    // cannot change between a test's steps.
    gauges_->Timer()->stop();
    // Each channel is registered before its gauge so the menus offer it; 28 and 197 become the two
    // big gauges, which ResetGauges keeps.
    gauges_->AddChannel(*network_.Primary->ID, 28);
    gauges_->AddChannel(*network_.Primary->ID, 197);
    gauges_->AddGauge(*network_.Primary->ID, 28);
    gauges_->AddGauge(*network_.Primary->ID, 197);
    area_.show();
  }

  // Both helpers index the list in its current order, which later steps show is re-sorted by title
  // after the two big gauges.
  controls::TGaugePanel* Panel(int index) { return gauges_->Gauges().Get(index)->Panel(); }
  TGaugeEntry* Gauge(int index) { return gauges_->Gauges().Get(index); }
  void AddNewGauges(int n) {
    for (int i = 0; i < n; ++i) gauges_->AddNewGauge();
  }

  QWidget area_;
  QWidget* logo_ = nullptr;
  map::TKorNetwork network_{nullptr};
  device::TChanManager channels_{nullptr, device::TChannelIdentityMode::kModule};
  std::unique_ptr<TKorGauges> gauges_;
};

TEST_F(GaugeAreaTest, ChannelNamesAndDecimals) {
  // Primary: four cylinders, outputs 0 and 1 fuel, 2 and 3 ignition.
  device::TSystemConfig& primary = network_.Primary->SystemConfig;
  // Output j sits on cylinder j, so the primary's captions number its outputs j + 1.
  primary.SetNumCylinders(4);
  for (int j = 0; j < 4; ++j) {
    primary.SetAssocCylinder(j, static_cast<std::uint8_t>(j));
    // Type 1 reads as fuel and type 2 as ignition in the adjust captions: channel 46 (output 0)
    // gives "Fuel Adj 1" and channel 78 (output 2) gives "Ign Adj 3".
    primary.SetChannelType(j, j < 2 ? 1 : 2);
  }
  network_.Primary->WidebandConfig.SetU8(10, 0x0F);  // every cylinder
  network_.Primary->WidebandConfig.SetU8(14, 0x05);  // outputs 0 and 2
  // Secondary: output 0 fuel on cylinder 2, output 1 of no type.
  device::TSystemConfig& secondary = network_.Secondary->SystemConfig;
  secondary.SetNumCylinders(2);
  secondary.SetAssocCylinder(0, 1);
  secondary.SetChannelType(0, 1);
  secondary.SetAssocCylinder(1, 0);
  secondary.SetChannelType(1, 0);
  // Bit 0 only: the secondary's output 0 sits on cylinder 1, so its channel 224 caption is "AFR
  // 2".
  network_.Secondary->WidebandConfig.SetU8(10, 0x01);

  const TDeviceID p = Identity(TDeviceKind::kPrimaryFuel);
  const TDeviceID s = Identity(TDeviceKind::kSecondaryFuel);
  const TDeviceID q = Identity(TDeviceKind::kQuen);  // a kind without a slot
  const struct {
    const TDeviceID* identity;
    int channel;
    bool secondary_connected;
    const char* name;
    int decimals;
  } cases[] = {
      {&p, -1, false, "None", 0},
      {&p, 27, false, "Current Map", 0},
      {&p, 28, false, "RPM", 0},
      {&p, 29, false, "Speed", 0},
      {&p, 31, false, "Gear", 0},
      {&p, 113, false, "Engine Temp", 1},
      {&p, 119, false, "Pressure", 2},
      {&p, 197, false, "% Throttle", 0},
      {&p, 198, false, "% Delta Throttle", 1},
      {&p, 224, false, "AFR ", 2},  // the mask covers every cylinder
      {&p, 227, false, "AFR 1,3", 2},
      {&s, 224, false, "AFR 2", 2},
      {&q, 224, false, "AFR ", 2},
      {&p, 42, false, "Duty % 1", 0},
      {&p, 90, false, "Duty % 4", 0},
      {&p, 46, true, "Fuel Adj 1", 0},
      {&p, 78, false, "Ign Adj 3", 0},
      {&s, 42, false, "Duty % 2", 0},
      {&s, 42, true, "SFM Duty % 2", 0},
      {&s, 46, false, "Fuel Adj 2", 0},
      {&s, 46, true, "SFM Fuel Adj 2", 0},
      {&s, 62, false, " 1", 0},  // an output of no type
      {&q, 42, false, "Duty %", 0},
      {&q, 46, false, "", 0},
      {&p, 259, false, "Pulse Width 1", 3},
      {&p, 271, false, "Pulse Width 4", 3},
      {&s, 263, false, "Pulse Width 1", 3},
      {&q, 267, false, "Pulse Width ", 3},
      {&p, 274, true, "Duty %", 0},
      {&s, 274, false, "SFM Duty %", 0},
      {&s, 274, true, "SFM Duty %", 0},
      {&s, 275, false, "SFM Fuel Adj", 0},
      {&p, 276, false, "Ign Adj", 0},
      {&s, 277, false, "SFM Pulse Width (mS)", 0},
      {&p, 160, false, "HD RPM", 0},
      {&p, 169, false, "HD TPS %", 0},
      {&p, 176, false, "HD Knock Rear", 0},
      {&p, 177, false, "", 0},
      {&p, 30, false, "", 0},
      {&p, 500, false, "", 0},
  };
  // Worked through for 227: the primary's byte 14 of 0x05 sets bits 0 and 2, outputs 0 and 2 sit
  // on cylinders 0 and 2, and the caption lists them one-based as "AFR 1,3". Duty channels step by
  // 16 from 42 to 90, adjust channels from 46 to 78, and pulse widths by 4 from 259 to 271.
  for (const auto& c : cases) {
    // The "SFM " prefix on secondary and summary captions depends on this flag, so each case sets
    // it; a primary caption such as channel 46 stays unprefixed even when the flag is set.
    network_.Secondary->Connected = c.secondary_connected;
    EXPECT_EQ(gauges_->GetChannelName(*c.identity, c.channel), QString::fromLatin1(c.name))
        << c.channel << " kind " << static_cast<int>(c.identity->Kind()) << " sfm " << c.secondary_connected;
    // Precision is static and looks only at the channel number, so every case checks it whatever
    // the kind.
    EXPECT_EQ(TKorGauges::GetChannelPrecision(c.channel), c.decimals) << c.channel;
  }

  // A gauge takes both with the next rebuild.
  network_.Secondary->Connected = true;
  // Adding the gauge rebuilds the list, so its title is formed with the flag set just above.
  gauges_->AddGauge(s, 46);
  TGaugeEntry* sfm = GaugeOf(*gauges_, 46);
  ASSERT_NE(sfm, nullptr);
  EXPECT_EQ(sfm->Panel()->GetTitle(), "SFM Fuel Adj 2");
  gauges_->AddGauge(p, 119);
  EXPECT_EQ(GaugeOf(*gauges_, 119)->Panel()->GetPrecision(), 2);
}

TEST_F(GaugeAreaTest, OutputNumbering) {
  // Four outputs are numbered: output 0 maps to 42 and output 3 to 90, and anything outside 0 to
  // 3, such as 4 or -1, gives -1.
  EXPECT_EQ(TKorGauges::GetDutyChannel(0), 42);
  EXPECT_EQ(TKorGauges::GetDutyChannel(3), 90);
  EXPECT_EQ(TKorGauges::GetDutyChannel(4), -1);
  EXPECT_EQ(TKorGauges::GetAdjustChannel(2), 78);
  EXPECT_EQ(TKorGauges::GetAdjustChannel(-1), -1);
  // Outputs 2 and 3 both sit on cylinder 1 with type 1, so the lookup by cylinder and type returns
  // the lower index; cylinder 0 with type 2 matches nothing and gives -1.
  device::TSystemConfig record;
  record.SetAssocCylinder(0, 1);
  record.SetChannelType(0, 2);
  record.SetAssocCylinder(2, 1);
  record.SetChannelType(2, 1);
  record.SetAssocCylinder(3, 1);
  record.SetChannelType(3, 1);
  EXPECT_EQ(TKorGauges::FindOutput(record, 1, 1), 2);  // the first match
  EXPECT_EQ(TKorGauges::FindOutput(record, 1, 2), 0);
  EXPECT_EQ(TKorGauges::FindOutput(record, 0, 2), -1);
}

TEST_F(GaugeAreaTest, CaptionsCompareAsciiIgnoringCaseOnly) {
  EXPECT_EQ(TKorGauges::CompareText("speed", "SPEED"), 0);
  EXPECT_LT(TKorGauges::CompareText("", "A"), 0);
  // Once case is folded, a caption that is a prefix of another sorts first, as "Duty" does before
  // "duty %".
  EXPECT_LT(TKorGauges::CompareText("Duty", "duty %"), 0);
  EXPECT_LT(TKorGauges::CompareText("aB", "a_"), 0);  // letters fold to capitals, below '_'
  EXPECT_GT(TKorGauges::CompareText(QString::fromUtf8("\xC3\xA9"), "z"), 0);  // others by code
}

TEST_F(GaugeAreaTest, LayoutOfATallColumn) {
  EXPECT_EQ(logo_->geometry(), QRect(0, 0, 200, 45));
  // The column ends at 575, 25 above the area's foot, as 275 does for the 300-pixel area below;
  // the big gauges share trunc((575 - 45) x 0.35) = trunc(185.5) = 185, split 92 and 93 with the
  // odd pixel going to the second.
  EXPECT_EQ(Panel(0)->geometry(), QRect(0, 45, 200, 92));
  EXPECT_EQ(Panel(1)->geometry(), QRect(0, 137, 200, 93));
  EXPECT_EQ(Panel(0)->GetOrientation(), controls::gpVertical);
  EXPECT_EQ(Panel(0)->GetNumDigits(), 5);

  AddNewGauges(3);
  ASSERT_EQ(gauges_->Gauges().Count(), 5);
  for (int i = 0; i < 3; ++i) {
    controls::TGaugePanel* panel = Panel(2 + i);
    // Three small gauges at 75 each use 225 of the 345 pixels left below the big ones, so each
    // keeps that height.
    EXPECT_EQ(panel->geometry(), QRect(0, 230 + 75 * i, 200, 75)) << i;
    EXPECT_EQ(panel->GetOrientation(), controls::gpHorizontal);
    EXPECT_EQ(panel->GetNumDigits(), 5);
    EXPECT_DOUBLE_EQ(panel->GetDivision(), 0.5);
    EXPECT_TRUE(panel->isVisible());
  }
  // Five small gauges share the whole remaining height: 575 - 45 - 185.
  AddNewGauges(2);
  // With five gauges the 345 pixels are shared at 345 / 5 = 69 each, and the last gauge ends
  // exactly at 575.
  EXPECT_EQ(Panel(2)->geometry(), QRect(0, 230, 200, 69));
  EXPECT_EQ(Panel(6)->y() + Panel(6)->height(), 230 + 345);
}

TEST_F(GaugeAreaTest, LayoutOfAShortColumnAndOfATinyOne) {
  area_.resize(200, 300);
  // Seven small gauges in the 150 pixels left would get 21 each, below 32, so they are laid out in
  // two columns of 100 pixels.
  AddNewGauges(7);
  gauges_->LayoutGauges();
  // A = 275, B = trunc(230 x 0.35) = 80, R = 150: 21 per gauge is below 32.
  EXPECT_EQ(Panel(0)->geometry(), QRect(0, 45, 200, 40));
  EXPECT_EQ(Panel(1)->geometry(), QRect(0, 85, 200, 40));
  // The left column takes three gauges at 150 / 3 = 50; the right takes four, where 150 / 4 = 37.5
  // is split 37, 37, 38, 38 with the extra pixels going to the lower ones.
  const int heights_first[] = {50, 50, 50};
  const int heights_second[] = {37, 37, 38, 38};
  int y = 125;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Panel(2 + i)->geometry(), QRect(0, y, 100, heights_first[i])) << i;
    // Half-width gauges get 3 digits and a division of 0.4, where full-width ones get 5 and 0.5.
    EXPECT_EQ(Panel(2 + i)->GetNumDigits(), 3);
    EXPECT_DOUBLE_EQ(Panel(2 + i)->GetDivision(), 0.4);
    y += heights_first[i];
  }
  y = 125;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Panel(5 + i)->geometry(), QRect(100, y, 100, heights_second[i])) << i;
    y += heights_second[i];
  }

  // 40 pixels high: the arithmetic goes negative, the panels get 0.
  area_.resize(200, 40);
  gauges_->LayoutGauges();
  EXPECT_EQ(logo_->geometry(), QRect(0, 0, 200, 45));
  EXPECT_EQ(Gauge(0)->LayoutRect().height(), -5);  // trunc((15 - 45) x 0.35) / 2
  for (int i = 0; i < gauges_->Gauges().Count(); ++i) {
    // The layout rectangle keeps its negative height, but no panel is given a negative size.
    EXPECT_GE(Panel(i)->height(), 0) << i;
    EXPECT_GE(Panel(i)->width(), 0) << i;
  }
  // The panels still draw at that size.
  QImage image = area_.grab().toImage();
  EXPECT_FALSE(image.isNull());
}

TEST_F(GaugeAreaTest, GaugeMenuOfBigAndSmallGauges) {
  gauges_->AddChannel(*network_.Primary->ID, 29);
  gauges_->AddChannel(*network_.Primary->ID, 31);
  // Rebuild brings the two newly registered channels into the menu's channel items.
  gauges_->Rebuild();
  QMenu* menu = gauges_->GaugeMenu();

  // A big gauge: only "Add New Gauge".
  RightClick(Panel(0));
  // The popup handler records the clicked panel, and both the enabling below and the click handler
  // act on that panel.
  EXPECT_EQ(gauges_->PopupComponent(), Panel(0));
  for (QAction* item : menu->actions()) {
    if (item->isSeparator()) continue;
    // Separators are skipped because they are not items to enable.
    EXPECT_EQ(item->isEnabled(), item->text() == "Add New Gauge") << item->text().toStdString();
  }
  EXPECT_TRUE(Item(menu, "RPM")->isChecked());  // its own channel is ticked
  // Even when asked directly, a big gauge is neither deleted nor switched.
  gauges_->OnGaugeMenuClick(Item(menu, "Delete Gauge"));
  gauges_->OnGaugeMenuClick(Item(menu, "Gear"));
  menu->hide();
  ASSERT_EQ(gauges_->Gauges().Count(), 2);
  EXPECT_EQ(Gauge(0)->ChannelId(), 28);

  // Captions sorted: "% Throttle", "Gear", "RPM", "Speed" after the two
  // fixed items and the separator.
  QStringList captions;
  for (QAction* item : menu->actions()) captions << item->text();
  // The separator shows up as an empty caption; CompareText puts "%" before letters, so "%
  // Throttle" leads the channel items.
  EXPECT_EQ(captions, (QStringList{"Add New Gauge", "Delete Gauge", "", "% Throttle", "Gear", "RPM", "Speed"}));

  // A small gauge of 5 digits offers RPM; with 3 digits it does not.
  gauges_->AddGauge(*network_.Primary->ID, 29);
  TGaugeEntry* speed = gauges_->Gauges().Find(*network_.Primary->ID, 29);
  RightClick(speed->Panel());
  EXPECT_TRUE(Item(menu, "RPM")->isEnabled());
  EXPECT_TRUE(Item(menu, "Speed")->isChecked());
  EXPECT_FALSE(Item(menu, "Gear")->isChecked());
  EXPECT_TRUE(Item(menu, "Delete Gauge")->isEnabled());
  menu->hide();
  speed->Panel()->SetNumDigits(3);
  RightClick(speed->Panel());
  EXPECT_FALSE(Item(menu, "RPM")->isEnabled());
  EXPECT_TRUE(Item(menu, "Gear")->isEnabled());
  menu->hide();
}

TEST_F(GaugeAreaTest, DeleteAndAddFollowTheNumberOfGauges) {
  QMenu* menu = gauges_->GaugeMenu();
  // With no popup component there is nothing to delete, so Delete is disabled while Add stays
  // enabled.
  gauges_->SetPopupComponent(nullptr);
  gauges_->OnGaugeMenuPopup();
  EXPECT_FALSE(Item(menu, "Delete Gauge")->isEnabled());
  EXPECT_TRUE(Item(menu, "Add New Gauge")->isEnabled());

  // Two big gauges plus 32 new ones make 34, a count at which the gauge menu no longer enables
  // Add.
  AddNewGauges(32);
  ASSERT_EQ(gauges_->Gauges().Count(), 34);
  RightClick(Panel(33));
  EXPECT_FALSE(Item(menu, "Add New Gauge")->isEnabled());
  EXPECT_TRUE(Item(menu, "Delete Gauge")->isEnabled());
  menu->hide();
  // The area's own menu still adds one.
  QAction* area_add = Item(gauges_->AreaMenu(), "Add New Gauge");
  ASSERT_NE(area_add, nullptr);
  EXPECT_TRUE(area_add->isEnabled());
  area_add->trigger();
  EXPECT_EQ(gauges_->Gauges().Count(), 35);
}

TEST_F(GaugeAreaTest, AddSwitchAndDeleteFromTheMenu) {
  // Channel 198 is registered so that the switch further down can pick it from the menu.
  gauges_->AddChannel(*network_.Primary->ID, 198);
  gauges_->AddGauge(*network_.Primary->ID, 31);
  QMenu* menu = gauges_->GaugeMenu();

  // "Add New Gauge": a gauge of no module, titled "None", offline.
  RightClick(Panel(2));
  Item(menu, "Add New Gauge")->trigger();
  menu->hide();
  ASSERT_EQ(gauges_->Gauges().Count(), 4);
  TGaugeEntry* none = Gauge(3);  // "Gear" sorts before "None"
  EXPECT_EQ(none->Panel()->GetTitle(), "None");
  EXPECT_EQ(Gauge(2)->Panel()->GetTitle(), "Gear");
  EXPECT_EQ(none->Identity().Kind(), TDeviceKind::kNone);
  // With no module behind it, the refresh shows the offline dashes.
  gauges_->RefreshGauges();
  EXPECT_EQ(none->Panel()->GetDisplayString(), "---------");

  // Switching: re-titled at once, left in place until the next sort.
  const QRect place = none->Panel()->geometry();
  RightClick(none->Panel());
  // Choosing a channel moves the gauge onto the primary and takes that channel's single decimal.
  Item(menu, "% Delta Throttle")->trigger();
  menu->hide();
  EXPECT_EQ(Gauge(3), none);
  EXPECT_EQ(none->Panel()->GetTitle(), "% Delta Throttle");
  EXPECT_EQ(none->Panel()->GetPrecision(), 1);
  EXPECT_EQ(none->Panel()->geometry(), place);
  EXPECT_TRUE(none->Identity().SameDevice(network_.Primary->ID.get()));
  // AddNewGauge re-sorts the list: "% Delta Throttle" now comes before "Gear", and the fresh
  // "None" gauge goes after them.
  gauges_->AddNewGauge();
  EXPECT_EQ(Gauge(2), none);
  EXPECT_EQ(Gauge(3)->Panel()->GetTitle(), "Gear");

  // "Delete Gauge" on the right-clicked gauge, from inside the menu's own
  // handler: the panel goes once the event loop runs again.
  QPointer<controls::TGaugePanel> doomed = Gauge(3)->Panel();
  RightClick(doomed);
  Item(menu, "Delete Gauge")->trigger();
  menu->hide();
  // Two big gauges, "% Delta Throttle" and the newer "None" remain, four in all.
  ASSERT_EQ(gauges_->Gauges().Count(), 4);
  EXPECT_EQ(gauges_->Gauges().Find(*network_.Primary->ID, 31), nullptr);
  // The panel is only hidden and queued for deletion, so the guarded pointer stays live until
  // deferred deletes are sent.
  EXPECT_FALSE(doomed.isNull());
  EXPECT_FALSE(doomed->isVisible());
  // Sending the posted DeferredDelete events runs the queued deletion at once, after which the
  // QPointer reads null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(doomed.isNull());

  // Reset keeps the big gauges.
  gauges_->ResetGauges();
  ASSERT_EQ(gauges_->Gauges().Count(), 2);
  EXPECT_EQ(Gauge(0)->ChannelId(), 28);
  EXPECT_EQ(Gauge(1)->ChannelId(), 197);
}

TEST_F(GaugeAreaTest, SaveGaugesWritesTheIndexedValues) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Points user-scope INI files at the temporary folder, so the settings written by this test go
  // nowhere else.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
  TSWSettings settings;
  gauges_->AddNewGauge();
  // The identity's number, 0x504, is what is saved as this gauge's device ID.
  gauges_->AddGauge(Identity(TDeviceKind::kSecondaryFuel, TDeviceInterface::kNone, 0x504), 46);
  gauges_->SaveGauges(settings);
  EXPECT_EQ(settings.GetNumGauges(), 4);
  // The tables follow the order the gauges were added; since saving follows the sorted list, order
  // maps each saved index to its table row, so saved entry 2 is row 3, the secondary gauge.
  const int kinds[] = {1, 1, 0, 2};
  const int ids[] = {0, 0, 0, 0x504};
  const int channels[] = {28, 197, -1, 46};
  // The secondary's " 1" (an output of no type) sorts before "None".
  std::vector<int> order = {0, 1, 3, 2};
  for (int i = 0; i < 4; ++i) {
    const int k = order[static_cast<std::size_t>(i)];
    EXPECT_EQ(settings.GetGaugeDeviceType(i), kinds[k]) << i;
    EXPECT_EQ(settings.GetGaugeDeviceID(i), ids[k]) << i;
    EXPECT_EQ(settings.GetGaugeChannelID(i), channels[k]) << i;
  }
  QSettings file(settings.FileName(), QSettings::IniFormat);
  // The INI file itself holds the count under "Manual Gauges" and indexed keys built by
  // TSWSettings::IndexedName; here the third entry's channel is 46.
  EXPECT_EQ(file.value("Manual Gauges/Num Gauges").toInt(), 4);
  EXPECT_EQ(file.value(QStringLiteral("Manual Gauges/") + TSWSettings::IndexedName("Gauge Channel ID", 2)).toInt(), 46);
}

// --- Against simulated modules, in the running window --------------------------

sim::SimModuleConfig Module(const char* name, std::uint16_t product_id) {
  sim::SimModuleConfig config;
  config.name = name;
  config.product_id = product_id;
  // Raw values the simulated module reports: 3456 for channel 28, 123 for 197 and 57 for 198,
  // which the gauges read as "3456", "12" and "5.7".
  config.channels = {{28, 3456}, {197, 123}, {198, 57}};
  return config;
}

class GaugeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    // The backend in place before the test is kept so TearDown can put it back.
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    SetSimulatedModules(true);
  }
  void TearDown() override {
    // The window is destroyed first, while the simulated backend is still installed, and only then
    // is the earlier backend restored.
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }
  TFormMain& Show() {
    form_ = std::make_unique<TFormMain>();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
    return *form_;
  }
  // The gauge list belongs to the window's gauge manager, so these helpers can be used only after
  // Show.
  TKorGauges& Gauges() { return *form_->GaugeManager()->Gauges(); }
  QByteArray Display(int index) { return Gauges().Gauges().Get(index)->Panel()->GetDisplayString(); }
  // Returns null while the identity has no channel set, as before its module is found; otherwise
  // returns the channel with that id, or null when the set lacks it.
  device::TRawChannel* SetChannel(const TDeviceID& identity, std::uint32_t id) {
    device::TChannelDevice* set = form_->ChanManager()->FindSet(identity);
    if (set == nullptr) return nullptr;
    return set->Channels().FindIf([&](const device::TRawChannel& c) { return c.Id() == id; });
  }

  QTemporaryDir settings_dir_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(GaugeWindowTest, BigGaugesShowThePrimaryAndGoOfflineWithIt) {
  TFormMain& form = Show();
  ASSERT_EQ(Gauges().Gauges().Count(), 2);
  EXPECT_EQ(Gauges().Gauges().Get(0)->Panel()->GetTitle(), "RPM");
  EXPECT_EQ(Gauges().Gauges().Get(1)->Panel()->GetTitle(), "% Throttle");
  // With no module connected yet, the big gauges show the offline dashes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Display(0) == "---------"; }, test_wait::kEventWaitMs));
  // The window's gauge column lays the gauges out.
  EXPECT_EQ(Gauges().Gauges().Get(0)->Panel()->parentWidget()->objectName(), "PanelGauges");
  // The gauges start below the 45-pixel logo and span the whole gauge area.
  EXPECT_EQ(Gauges().Gauges().Get(0)->Panel()->y(), 45);
  EXPECT_EQ(Gauges().Gauges().Get(0)->Panel()->width(), Gauges().GaugeArea()->width());

  // The module with product 0x502 connects as the primary, and its values then reach the big
  // gauges.
  world_.AddModule(Module("primary", 0x502));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Display(0) == "3456"; }, test_wait::kEventWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Display(1) == "12"; }, test_wait::kEventWaitMs));  // 12.3 % with no decimals
  // A gauge of a channel with one decimal.
  Gauges().AddGauge(*form.Network()->Primary->ID, 198);
  TGaugeEntry* delta = Gauges().Gauges().Find(*form.Network()->Primary->ID, 198);
  ASSERT_NE(delta, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return delta->Panel()->GetDisplayString() == "5.7"; }, test_wait::kEventWaitMs));

  // Live data stop: every gauge of the module goes offline.
  world_.Module(0).AddFault(sim::SimFault::Make(sim::SimFaultKind::kNoReply, kChannelData, -1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.ChanManager()->IsDeviceOnline(*form.Network()->Primary->ID); },
                              test_wait::kEventWaitMs));
  const auto all_offline = [&] {
    for (int i = 0; i < Gauges().Gauges().Count(); ++i) {
      if (Display(i) != "---------") return false;
    }
    return true;
  };
  // The wait lets the refresh catch up, and the loop after it names any gauge that still shows a
  // value.
  EXPECT_TRUE(QTest::qWaitFor(all_offline, test_wait::kEventWaitMs));
  for (int i = 0; i < Gauges().Gauges().Count(); ++i) EXPECT_EQ(Display(i), "---------") << i;
}

TEST_F(GaugeWindowTest, DeletingAGaugeReleasesItsChannel) {
  TFormMain& form = Show();
  world_.AddModule(Module("primary", 0x502));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
  const TDeviceID& primary = *form.Network()->Primary->ID;
  // The throttle rate is on offer without a gauge of its own.
  device::TRawChannel* rate = SetChannel(primary, 198);
  ASSERT_NE(rate, nullptr);
  ASSERT_EQ(Gauges().Gauges().Find(primary, 198), nullptr);
  // The reference count rises by one with the new gauge and is back at its earlier value after the
  // delete.
  const int before = rate->References();
  const int gauges = Gauges().Gauges().Count();
  Gauges().AddGauge(primary, 198);
  EXPECT_EQ(rate->References(), before + 1);
  TGaugeEntry* entry = Gauges().Gauges().Find(primary, 198);
  ASSERT_NE(entry, nullptr);
  RightClick(entry->Panel());
  Item(Gauges().GaugeMenu(), "Delete Gauge")->trigger();
  Gauges().GaugeMenu()->hide();
  EXPECT_EQ(rate->References(), before);
  EXPECT_EQ(Gauges().Gauges().Count(), gauges);
  EXPECT_EQ(Gauges().Gauges().Find(primary, 198), nullptr);
  QTest::qWait(50);  // the freed panel and menu items go while the timer runs
}

TEST_F(GaugeWindowTest, FollowSlotMovesARestoredGaugeOntoTheSlot) {
  TFormMain& form = Show();
  // A gauge restored before its module is listed: its activation finds no
  // channel set yet.
  const TDeviceID restored = Identity(TDeviceKind::kSecondaryFuel, TDeviceInterface::kNone, 0x504);
  Gauges().AddGauge(restored, 28);
  // The restored gauge is the only small one, so it sits right after the two big gauges.
  TGaugeEntry* entry = Gauges().Gauges().Get(2);
  ASSERT_NE(entry, nullptr);
  world_.AddModule(Module("secondary", 0x504));
  // Slot 2 of the network; the wait holds until the channel manager has a set for that slot's
  // identity.
  const TDeviceID* slot = form.Network()->GetDeviceID(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.ChanManager()->FindSet(*slot) != nullptr; }, test_wait::kEventWaitMs));

  // FollowSlot re-points the gauge at the slot's identity, after which the refresh reads the
  // module's RPM into it.
  Gauges().FollowSlot(2);
  EXPECT_TRUE(entry->Identity().Equals(slot));
  EXPECT_TRUE(QTest::qWaitFor([&] { return entry->Panel()->GetDisplayString() == "3456"; }, test_wait::kEventWaitMs));
  EXPECT_EQ(entry->Panel()->GetTitle(), "RPM");
}

TEST_F(GaugeWindowTest, TranslationAndResizeReachTheGauges) {
  TFormMain& form = Show();
  Gauges().AddNewGauge();
  TGaugeEntry* small = Gauges().Gauges().Get(2);
  const int width_before = small->Panel()->width();
  form.resize(form.width() + 200, form.height());
  // The panel's width follows the window's resize once events run, and it ends up equal to the
  // gauge area's width.
  EXPECT_TRUE(QTest::qWaitFor([&] { return small->Panel()->width() != width_before; }, test_wait::kEventWaitMs));
  EXPECT_EQ(Gauges().GaugeArea()->width(), small->Panel()->width());
  EXPECT_NE(small->Panel()->width(), width_before);
  // A title that depends on the network changes with the next rebuild,
  // which a change of language runs.
  const TDeviceID secondary = Identity(TDeviceKind::kSecondaryFuel, TDeviceInterface::kNone, 0x504);
  // While the secondary is disconnected, its duty caption carries no prefix.
  Gauges().AddGauge(secondary, 42);
  TGaugeEntry* duty = GaugeOf(Gauges(), 42);
  ASSERT_NE(duty, nullptr);
  EXPECT_EQ(duty->Panel()->GetTitle(), "Duty % 1");
  form.Network()->Secondary->Connected = true;
  // TranslateCaptions runs the rebuild, so the title picks up the "SFM " prefix.
  form.TranslateCaptions();
  EXPECT_EQ(duty->Panel()->GetTitle(), "SFM Duty % 1");
  // The flag is cleared again before teardown.
  form.Network()->Secondary->Connected = false;
}

}  // namespace
}  // namespace app
