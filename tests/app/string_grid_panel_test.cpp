/*
 * Tests for the string grid panel: where the axis-title labels and the grid sit, how a rotated
 * label paints, and how key-driven edits in the grid reach the panel's callbacks. Each test uses a
 * 300 by 200 panel given a background colour and an 11-high white axis font, and shown so that its
 * children are laid out. The rotated-label test paints into an image and treats every pixel that
 * differs from the background colour as ink, so painting only the background leaves no ink.
 */
#include "app/string_grid_panel.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace app {
namespace {

using platform::TColor;

// Background shared by the panel and the rotated label; the ink scan counts any pixel not of this
// colour.
constexpr TColor kPanel = TColor::FromValue(4934475);

class StringGridPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_.SetColor(kPanel);
    controls::TFont font;
    font.SetHeight(11);
    font.SetColor(platform::clWhite);
    panel_.SetAxisFont(font);
    panel_.resize(300, 200);
    panel_.show();
  }
  QRect GridRect() const { return panel_.Grid()->geometry(); }

  TStringGridPanel panel_;
};

TEST_F(StringGridPanelTest, TheGridSitsBelowAndRightOfTheAxisTitlesEvenWhenTheyAreEmpty) {
  const int label = panel_.XLabel()->height();
  ASSERT_GT(label, 0);
  // With an X-label height h, the grid starts at (h, h) and fills the rest: if h were 15, that
  // would be QRect(15, 15, 285, 185). The Y label spans the full 200 height along the left edge.
  EXPECT_EQ(GridRect(), QRect(label, label, 300 - label, 200 - label));
  EXPECT_EQ(panel_.YLabel()->geometry(), QRect(0, 0, label, 200));
  // An empty X title must not collapse the top margin, so the grid stays below a label of
  // unchanged height.
  panel_.SetXAxisTitle(QString());
  EXPECT_EQ(GridRect().top(), label);

  controls::TFont bigger = panel_.GetAxisFont();
  bigger.SetHeight(24);
  // A taller font must grow the label, and the grid must move by the new height on both axes.
  panel_.SetAxisFont(bigger);
  const int grown = panel_.XLabel()->height();
  EXPECT_GT(grown, label);
  EXPECT_EQ(GridRect(), QRect(grown, grown, 300 - grown, 200 - grown));
}

TEST_F(StringGridPanelTest, ARotatedLabelPaintsItsBackgroundAndAnUpwardCaption) {
  TRotateLabel label;
  label.SetColor(kPanel);
  label.resize(20, 120);
  label.SetOrientation(900);
  auto render = [&] {
    QImage image(label.size(), QImage::Format_RGB32);
    // The magenta fill shows up as ink wherever painting leaves a pixel untouched, so the
    // background must cover the whole label.
    image.fill(Qt::magenta);
    controls::TCanvas canvas(&image);
    label.Paint(canvas);
    QRect ink;
    // The top byte is masked off before comparing with the panel colour, and the bounding box of
    // all differing pixels becomes the ink rect.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (TColor::FromRGB(image.pixel(x, y) & 0xFFFFFFu) != kPanel) ink = ink.united(QRect(x, y, 1, 1));
    return ink;
  };
  EXPECT_TRUE(render().isNull());  // an empty caption: background only
  controls::TFont font;
  font.SetHeight(11);
  font.SetColor(platform::clWhite);
  label.SetFont(font);
  label.SetCaption(QStringLiteral("Y AXIS"));
  const QRect ink = render();
  ASSERT_FALSE(ink.isNull());
  EXPECT_GT(ink.height(), ink.width());  // the caption reads upwards
  EXPECT_NEAR(ink.center().y(), 60, 12);  // centred along the label
}

TEST_F(StringGridPanelTest, GridEditsReachThePanelsEventWithTheGridAsSender) {
  std::vector<QObject*> senders;
  panel_.OnSetEditText = [&](QObject* sender, int, int, const QString&) { senders.push_back(sender); };
  panel_.SetEditEnable(true);
  // With no OnStepText handler, PageUp steps the selected cells itself; the test expects two edit
  // reports and cell (1, 2) to read "1".
  panel_.Grid()->SetSelection(controls::TGridRect{1, 1, 1, 2});
  QKeyEvent page_up(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
  QApplication::sendEvent(panel_.Grid(), &page_up);
  EXPECT_EQ(senders, (std::vector<QObject*>{panel_.Grid(), panel_.Grid()}));
  EXPECT_EQ(panel_.Grid()->Cells(1, 2), QStringLiteral("1"));

  // The owner gives the step's texts and hears once that the step is over.
  std::vector<QObject*> done;
  // The handler gets the cell's value and the step and returns the new text: cell (1, 2) holds 1,
  // and 1 + 10 * 1 gives "11", so delta is 1 for PageUp here.
  panel_.OnStepText = [&](QObject* sender, int, int, long long value, int delta) -> std::optional<QString> {
    senders.push_back(sender);
    return QString::number(value + 10 * delta);
  };
  panel_.OnEditDone = [&](QObject* sender) { done.push_back(sender); };
  senders.clear();
  QApplication::sendEvent(panel_.Grid(), &page_up);
  EXPECT_EQ(senders.size(), 4u);  // two steps asked, two edits reported
  EXPECT_EQ(std::count(senders.begin(), senders.end(), panel_.Grid()), 4);
  EXPECT_EQ(panel_.Grid()->Cells(1, 2), QStringLiteral("11"));
  // One key press gives one OnEditDone, even though two cells were edited.
  EXPECT_EQ(done, (std::vector<QObject*>{panel_.Grid()}));
}

}  // namespace
}  // namespace app
