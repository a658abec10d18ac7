// The engine data bus dialog against a simulated primary, through the main
// window's action: the record written, and the gauges that follow it.

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>

#include "app/gauge_channel.h"
#include "app/gauge_manager.h"
#include "app/kor_gauges.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "dialogs/j1850_form.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Drives the engine data bus dialog through the main window's action against a simulated primary.
// It checks both the record the dialog writes and the bus channels the gauge manager then offers.
// The dialog maps a port flag and one check box per channel bit onto the record, and bits without
// a box go back as read. A successful OK writes the whole record, prepares and commits, and the
// gauges offer 160 plus each ticked bit while the port is on. A refused write leaves Done false
// and the gauges unchanged, and with no module connected OK is disabled.
constexpr const char* kRecord = "J1850";

class J1850FormTest : public dialog_test::DialogTest {
 protected:
  // The bus channels (160 and up) the gauge column offers.
  QList<int> OfferedBusChannels() {
    // Collects the channel ids 160 to 191 from the gauge manager's current channel list. They are
    // sorted so the comparison does not depend on the list's order.
    QList<int> ids;
    for (app::TGaugeChannel* channel : Main().GaugeManager()->Gauges()->Channels().Snapshot()) {
      if (channel->ChannelId() >= 160 && channel->ChannelId() < 192) ids << channel->ChannelId();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Runs the action: ticks the port box as given and the named channel
  // boxes, then OK.
  void RunTicking(bool port, const QStringList& boxes) {
    RunThroughAction("ActionConfigureJ1850", [&](QDialog& d) -> int {
      auto& form = static_cast<TFormJ1850&>(d);
      // The port box is set either way, so a run can turn the port off as well as on. The channel
      // boxes named are only ticked, never cleared.
      form.CheckBoxEnabled()->setChecked(port);
      for (const QString& name : boxes) Child<QCheckBox>(d, name.toLatin1().constData())->setChecked(true);
      Click(form.ButtonOK());
      return d.result();
    });
  }
  std::size_t LogSize(const sim::SimModule& m) const { return m.Log().size(); }
  static std::vector<sim::SimRequestRecord> ChangesAfter(const sim::SimModule& m, std::size_t from) {
    const auto log = m.Log();
    // The start is clamped to the log size, so a mark past the end gives an empty list.
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()});
  }
};

TEST_F(J1850FormTest, TickedChannelsAreWrittenAndTheGaugesOfferThemWhileThePortIsOn) {
  sim::SimModule& primary = AddPrimary();
  // An all-default record: port off and no channel ticked, so no bus channel is offered.
  WriteRecord(primary, kRecord, device::TJ1850Config{});
  ShowMainConnected();
  EXPECT_TRUE(OfferedBusChannels().isEmpty());

  // Captions and the state read.
  RunThroughAction("ActionConfigureJ1850", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormJ1850&>(d);
    EXPECT_EQ(d.windowTitle(), "Brenmark ECM Configuration");
    EXPECT_EQ(form.CheckBoxEnabled()->text(), "Diagnostic Port Enabled");
    EXPECT_EQ(form.ChannelBox(0)->text(), "Engine RPM");
    EXPECT_EQ(form.ChannelBox(16)->objectName(), "CheckBoxKnockRear");
    EXPECT_EQ(form.ChannelBox(16)->text(), "Knock Rear");
    EXPECT_FALSE(form.CheckBoxEnabled()->isChecked());
    EXPECT_TRUE(form.ButtonOK()->isEnabled());
    // Box 3 is ticked and then cancelled: the record must stay as it was and Done must stay false.
    form.ChannelBox(3)->setChecked(true);
    Click(form.ButtonCancel());
    EXPECT_FALSE(form.Done);
    return d.result();
  });
  EXPECT_EQ(ReadRecord<device::TJ1850Config>(primary, kRecord).bytes, device::TJ1850Config{}.bytes);

  std::size_t at = LogSize(primary);
  RunTicking(true, {"CheckBoxRPM", "CheckBoxKnockRear"});
  EXPECT_TRUE(Messages().isEmpty());
  auto written = ReadRecord<device::TJ1850Config>(primary, kRecord);
  // Byte 4 holds the port flag, and bytes 10 to 13 hold the channel bits: bit 0 (RPM) is in byte
  // 10 and bit 16 (Knock Rear) in byte 12.
  EXPECT_EQ(written.bytes[4], 0x01);
  EXPECT_EQ(written.bytes[10], 0x01);
  EXPECT_EQ(written.bytes[11], 0x00);
  EXPECT_EQ(written.bytes[12], 0x01);
  // The whole record to memory, then prepare and commit.
  auto changes = ChangesAfter(primary, at);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].code, sim::kCodeWriteMemory);
  // Length 14 is the whole record, matching its stored size.
  EXPECT_EQ(changes[0].length, 14);
  EXPECT_EQ(changes[1].code, sim::kCodePrepareCommit);
  EXPECT_EQ(changes[2].code, sim::kCodeCommitConfig);
  // Each ticked bit b is offered as channel 160 + b, here 160 and 176.
  EXPECT_EQ(OfferedBusChannels(), (QList<int>{160, 176}));

  // The port off: the channels stay ticked, nothing is offered.
  RunTicking(false, {});
  EXPECT_EQ(ReadRecord<device::TJ1850Config>(primary, kRecord).bytes[4], 0x00);
  EXPECT_EQ(ReadRecord<device::TJ1850Config>(primary, kRecord).bytes[12], 0x01);
  EXPECT_TRUE(OfferedBusChannels().isEmpty());
}

TEST_F(J1850FormTest, BitsWithoutABoxGoBackAsRead) {
  sim::SimModule& primary = AddPrimary();
  device::TJ1850Config record;
  record.SetStoredSize(14);
  record.SetFlags(0x5A5A5AFE);       // port off, the other flag bits set
  record.SetSampleRate(0x1234);
  record.SetChannels(0xA5FE0102);    // bits 1, 8 set; 16 clear; 17 to 31 mixed
  WriteRecord(primary, kRecord, record);
  ShowMainConnected();
  RunThroughAction("ActionConfigureJ1850", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormJ1850&>(d);
    EXPECT_FALSE(form.CheckBoxEnabled()->isChecked());
    // Among the boxed bits only 1 and 8 are set. Bit 17 is also set yet shows no tick, so no box
    // exists for bits 17 and up.
    for (int bit = 0; bit < TFormJ1850::kChannels; ++bit) {
      EXPECT_EQ(form.ChannelBox(bit)->isChecked(), bit == 1 || bit == 8) << bit;
    }
    form.ChannelBox(1)->setChecked(false);
    form.ChannelBox(16)->setChecked(true);
    Click(form.ButtonOK());
    return d.result();
  });
  const auto written = ReadRecord<device::TJ1850Config>(primary, kRecord);
  EXPECT_EQ(written.Flags(), 0x5A5A5AFEu);
  EXPECT_EQ(written.SampleRate(), 0x1234);
  // 0xA5FE0102 with bit 1 cleared and bit 16 set is 0xA5FF0100. The flags and sample rate come
  // back as read.
  EXPECT_EQ(written.Channels(), 0xA5FF0100u);
}

TEST_F(J1850FormTest, ARefusedWriteLeavesDoneFalseAndTheGaugesAlone) {
  sim::SimModule& primary = AddPrimary();
  WriteRecord(primary, kRecord, device::TJ1850Config{});
  ShowMainConnected();
  const std::size_t at = LogSize(primary);
  // Makes the module answer the memory write with a failure status.
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
  bool done = true;
  RunThroughAction("ActionConfigureJ1850", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormJ1850&>(d);
    form.CheckBoxEnabled()->setChecked(true);
    form.ChannelBox(0)->setChecked(true);
    dialogs_.ExpectMessage(platform::mrOk);
    Click(form.ButtonOK());
    // Read inside the callback, while the form still exists.
    done = form.Done;
    return d.result();
  });
  EXPECT_FALSE(done);
  ASSERT_EQ(Messages(), QStringList{"Error Sending Configuration"});
  EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
  // The refused memory write is followed by neither prepare nor commit.
  for (const auto& change : ChangesAfter(primary, at)) EXPECT_EQ(change.code, sim::kCodeWriteMemory);
  EXPECT_TRUE(OfferedBusChannels().isEmpty());
  EXPECT_EQ(ReadRecord<device::TJ1850Config>(primary, kRecord).bytes[4], 0x00);
}

TEST_F(J1850FormTest, WithoutAModuleOnlyCancelCloses) {
  // No module is connected.
  ShowMainIdle();
  RunThroughAction("ActionConfigureJ1850", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormJ1850&>(d);
    EXPECT_FALSE(form.ButtonOK()->isEnabled());
    Click(form.ButtonCancel());
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
}

}  // namespace
}  // namespace dialogs
