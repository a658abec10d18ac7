/*
 * Tests a slider whose painting can be handed, part by part, to an OnCustomDraw handler. The parts
 * come as tics, channel and thumb, each with a rectangle, a draw state and a default-draw flag.
 * The handler paints through Canvas(), which reads null outside painting. A part left with the
 * flag false shows only what the handler drew, and a flag set to true lets the style draw over it.
 * OnChange reports position changes after clamping.
 */
#include "controls/qr_track_bar.h"

#include <QImage>
#include <QStyle>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace controls;

// Exposes the style's rectangles of the parts.
class Bar : public TqrTrackBar {
 public:
  QRect Part(QStyle::SubControl control) {
    QStyleOptionSlider option;
    // initStyleOption fills in the slider's current range, position and geometry, so the style
    // returns the rectangles it paints.
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, control, this);
  }
};

class TrackBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // White is the control colour, so the plain-paint checks count pixels that are not white.
    bar.SetColor(platform::clWhite);
    bar.SetMin(0);
    bar.SetMax(100);
    bar.SetPosition(50);
    bar.resize(200, 40);
  }

  QImage Render() {
    QImage image(bar.size(), QImage::Format_RGB32);
    // The image starts black, so whatever the control paints shows against it.
    image.fill(Qt::black);
    bar.render(&image);
    return image;
  }

  static int Count(const QImage& image, const QRect& r, auto pred) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      // QRect's right() and bottom() are inclusive, which is why both loops run with <=.
      for (int x = r.left(); x <= r.right(); ++x) n += pred(image.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
  }

  Bar bar;
};

TEST_F(TrackBarTest, PositionStaysInRangeAndChangesAreReported) {
  int changes = 0;
  bar.OnChange = [&](QObject* sender) {
    EXPECT_EQ(sender, &bar);
    ++changes;
  };
  // 150 clamps to 100 and -3 to 0, which makes two changes. Setting 0 again changes nothing and is
  // not reported.
  bar.SetPosition(150);
  EXPECT_EQ(bar.Position(), 100);
  bar.SetPosition(-3);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetPosition(0);
  EXPECT_EQ(changes, 2);
  // GetItem maps 1 to tics and 2 to thumb, and the other tested numbers, 3 and 7, to the channel.
  EXPECT_EQ(TqrTrackBar::GetItem(1), tbiTics);
  EXPECT_EQ(TqrTrackBar::GetItem(2), tbiThumb);
  EXPECT_EQ(TqrTrackBar::GetItem(3), tbiChannel);
  EXPECT_EQ(TqrTrackBar::GetItem(7), tbiChannel);
  EXPECT_EQ(bar.Canvas(), nullptr);
}

TEST_F(TrackBarTest, WithoutHandlerPaintsAsAPlainSlider) {
  const QImage image = Render();
  auto styled = [](QColor c) { return c != QColor(Qt::white); };
  EXPECT_GT(Count(image, bar.Part(QStyle::SC_SliderHandle), styled), 20);
  EXPECT_GT(Count(image, bar.Part(QStyle::SC_SliderGroove), styled), 20);
}

TEST_F(TrackBarTest, HandlerTakesOverThePartsItLeavesWithoutDefaultDraw) {
  bar.OnCustomDraw = [](TqrTrackBar* sender, TqrTrackBarItem item, const TRect& r, TCustomDrawState, bool& dflt) {
    // The default-draw flag starts false for every part.
    EXPECT_FALSE(dflt);
    if (item != tbiChannel) return;
    sender->Canvas()->Brush().Color = platform::clRed;
    sender->Canvas()->FillRect(r);
  };
  const QImage image = Render();
  const QRect groove = bar.Part(QStyle::SC_SliderGroove);
  EXPECT_EQ(image.pixelColor(groove.left() + 2, groove.center().y()), QColor(Qt::red));
  auto plain = [](QColor c) { return c == QColor(Qt::white) || c == QColor(Qt::red); };
  const QRect handle = bar.Part(QStyle::SC_SliderHandle);
  // The handler left the thumb undrawn with the flag false, so the handle holds only white or red
  // pixels.
  EXPECT_EQ(Count(image, handle, plain), handle.width() * handle.height());  // no style pixel
}

TEST_F(TrackBarTest, DefaultDrawTrueDrawsTheStyleOverTheHandler) {
  bar.OnCustomDraw = [](TqrTrackBar* sender, TqrTrackBarItem item, const TRect& r, TCustomDrawState, bool& dflt) {
    if (item != tbiThumb) return;
    sender->Canvas()->Brush().Color = platform::clLime;
    sender->Canvas()->FillRect(r);
    dflt = true;
  };
  const QImage image = Render();
  const QRect handle = bar.Part(QStyle::SC_SliderHandle);
  auto lime = [](QColor c) { return c == QColor(Qt::green); };
  EXPECT_GT(Count(image, handle, lime), 0);                              // the handler drew
  EXPECT_NE(image.pixelColor(handle.center()), QColor(Qt::green));       // the style's handle on top
}

TEST_F(TrackBarTest, PartsComeInOrderAndADisabledBarSaysSo) {
  std::vector<TqrTrackBarItem> items;
  std::vector<TCustomDrawState> states;
  bar.OnCustomDraw = [&](TqrTrackBar* sender, TqrTrackBarItem item, const TRect&, TCustomDrawState s, bool&) {
    EXPECT_NE(sender->Canvas(), nullptr);
    items.push_back(item);
    states.push_back(s);
  };
  Render();
  EXPECT_EQ(items, (std::vector<TqrTrackBarItem>{tbiTics, tbiChannel, tbiThumb}));
  // An enabled bar sets no cdsDisabled bit. Once the bar is disabled, all three parts carry it.
  for (auto s : states) EXPECT_EQ(s & cdsDisabled, 0u);
  bar.setEnabled(false);
  states.clear();
  Render();
  ASSERT_EQ(states.size(), 3u);
  for (auto s : states) EXPECT_NE(s & cdsDisabled, 0u);
  EXPECT_EQ(bar.Canvas(), nullptr);
}

}  // namespace
