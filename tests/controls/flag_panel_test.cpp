/*
 * Tests how TFlagPanel sizes its lamps, shows the bits of its flags value on them, and attaches
 * hints. The panel is built inside a shown parent that never reaches the screen, and Widths
 * collects each lamp's width in order.
 */
#include "controls/flag_panel.h"

#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace controls;

class FlagPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    parent_->resize(400, 300);
    panel_ = new TFlagPanel(parent_.get());
    parent_->show();
  }
  std::vector<int> Widths() {
    std::vector<int> w;
    for (int i = 0; i < panel_->GetNumFlags(); ++i) w.push_back(panel_->Lamp(i)->width());
    return w;
  }
  std::unique_ptr<QWidget> parent_;
  TFlagPanel* panel_ = nullptr;
};

TEST_F(FlagPanelTest, LampsShareTheirWidth) {
  EXPECT_EQ(panel_->GetNumFlags(), 8);
  panel_->SetDivision(1.0);
  panel_->resize(163, 30);
  // 163 pixels over 8 lamps is 20 with 3 left over. The last three lamps take 21 pixels each, so
  // lamp 7 starts at 5 × 20 + 2 × 21 = 142.
  EXPECT_EQ(Widths(), (std::vector<int>{20, 20, 20, 20, 20, 21, 21, 21}));
  EXPECT_EQ(panel_->Lamp(7)->geometry(), QRect(142, 0, 21, 30));
  panel_->SetDivision(0.5);
  panel_->resize(200, 30);
  // A division of 0.5 gives the title strip half the width, and the lamps start right after it.
  EXPECT_EQ(panel_->TitleStrip()->geometry(), QRect(0, 0, 100, 30));
  EXPECT_EQ(panel_->Lamp(0)->x(), 100);
  EXPECT_EQ(panel_->GetTitleFont().Height(), 10);
  // Too little room: each lamp stays 10 wide and the row runs past the panel.
  panel_->resize(120, 30);
  EXPECT_EQ(Widths(), std::vector<int>(8, 10));
  // 60 pixels remain for the lamps, which is 7.5 each, so each lamp is held at 10 pixels instead.
  // Lamp 7 then starts at 60 + 7 × 10 = 130.
  EXPECT_EQ(panel_->Lamp(7)->x(), 130);
}

TEST_F(FlagPanelTest, BitsLightLamps) {
  panel_->SetFlags(0x05);
  // Lamp i is lit exactly when bit i of the flags value is set.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(panel_->Lamp(i)->LedOn(), i == 0 || i == 2) << i;
  panel_->SetFlags(0x105);  // bit 8 has no lamp
  // Bits beyond the last lamp are kept in the flags value even though no lamp shows them.
  EXPECT_EQ(panel_->GetFlags(), 0x105);
  panel_->SetLedPlasticColor(platform::clRed);
  // Counts of 0 and 33 are refused and 8 matches the current count, so the lamps stay as they are
  // and lamp 0 stays lit.
  for (int ignored : {0, 33, 8}) {
    panel_->SetNumFlags(ignored);
    EXPECT_EQ(panel_->GetNumFlags(), 8);
    EXPECT_TRUE(panel_->Lamp(0)->LedOn());
  }
  panel_->SetNumFlags(4);
  EXPECT_EQ(panel_->GetNumFlags(), 4);
  // The four new lamps are all unlit even though bit 0 of the flags value is still set. They do
  // take the plastic colour set earlier and a black border.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(panel_->Lamp(i)->LedOn()) << i;
    EXPECT_EQ(panel_->Lamp(i)->LedPlasticColor(), platform::clRed);
    EXPECT_EQ(panel_->Lamp(i)->BorderColor(), platform::clBlack);
  }
  panel_->SetFlags(0xF);
  EXPECT_TRUE(panel_->Lamp(3)->LedOn());
  panel_->SetNumFlags(32);
  // With 32 lamps, the top bit is passed as a negative int and still lights lamp 31.
  panel_->SetFlags(static_cast<int>(0x80000000u));
  EXPECT_TRUE(panel_->Lamp(31)->LedOn());
}

TEST_F(FlagPanelTest, HintsAreToolTips) {
  panel_->SetHint("Engine on", 1);
  // A hint index outside the lamps is ignored, so lamp 7 keeps an empty tool tip.
  panel_->SetHint("none", 8);
  panel_->SetHint("none", -1);
  EXPECT_EQ(panel_->Lamp(1)->toolTip(), "Engine on");
  EXPECT_TRUE(panel_->Lamp(7)->toolTip().isEmpty());
}

}  // namespace
