/*
 * Declares the trend control, the float formatter its labels use and the record in which its
 * drawing leaves each text it wrote. The class fields carry initial values that already describe a
 * complete chart: a value axis from 0 to 8 in steps of 2, a time axis from 0 to 60 in steps of 10,
 * one line, and fixed colours for every part. The Q_PROPERTY list exposes the settings under form
 * names that differ from their setter names, so a form stream reaches each setter by property
 * name. The read-only accessors near the end let tests inspect the scales, samples and labels of
 * the last drawing.
 */
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

#include "controls/canvas.h"
#include "controls/digital_disp.h"
#include "platform/color.h"
#include "platform/qt/qt_color.h"

namespace controls {

// The shortest text that reads back as the same 32-bit float ("7.8", not
// "7.80000019073486"), in the program's number format.
QString FloatToStr32(float v);

// One text of the last drawing: what was written and its top-left corner.
struct TTrendLabel {
  QString Text;
  int X = 0;
  int Y = 0;
};

// A strip chart of up to 10 lines against a time index: a value scale and a
// time scale stepped 1-2-5, a solid major and an optional dotted minor grid,
// optional value bands and marker triangle, a title, one title and one
// seven-segment readout per line under the plot, and alarm and select rings
// around it. Each time index stores one sample of every line's current
// value in a store of 2000 slots, which restarts at slot 0 when full or at
// time 0; the chart scrolls once the index passes the visible span.
// Everything is drawn into a chart image of the control's size, which
// painting copies. Values, limits and times are 32-bit floats.
class TOvTrendLite : public QWidget {
  Q_OBJECT
  Q_PROPERTY(float MaximumValue READ MaximumValue WRITE SetMaxValue)
  Q_PROPERTY(float MinimumValue READ MinimumValue WRITE SetMinValue)
  Q_PROPERTY(float MarkerValue READ MarkerValue WRITE SetMrkerVal)
  Q_PROPERTY(float SizeAlarm READ SizeAlarm WRITE SetSizeAlm)
  Q_PROPERTY(float SizeSelect READ SizeSelect WRITE SetSizeSel)
  Q_PROPERTY(float SizeMarker READ SizeMarker WRITE SetSizeMrk)
  Q_PROPERTY(float Range1 READ Range1 WRITE SetRng1)
  Q_PROPERTY(float Range2 READ Range2 WRITE SetRng2)
  Q_PROPERTY(float Range3 READ Range3 WRITE SetRng3)
  Q_PROPERTY(float TimeIndex READ TimeIndex WRITE SetTimeIndex)
  Q_PROPERTY(float Seconds READ Seconds WRITE SetSeconds)
  Q_PROPERTY(float Padding READ Padding WRITE SetPadding)
  Q_PROPERTY(int NeedleSize READ NeedleSize WRITE SetNdlSize)
  Q_PROPERTY(int NumLines READ NumLines WRITE SetNumLines)
  Q_PROPERTY(QString TitlePrimary READ TitlePrimary WRITE SetTitle1)
  Q_PROPERTY(QStringList TitleSecondary READ TitleSecondary WRITE SetTitle2)
  Q_PROPERTY(platform::TColor ColorBorder READ ColorBorder WRITE SetClrBorder)
  Q_PROPERTY(platform::TColor ColorInside READ ColorInside WRITE SetClrInside)
  Q_PROPERTY(platform::TColor Color1 READ Color1 WRITE SetClr1)
  Q_PROPERTY(platform::TColor Color2 READ Color2 WRITE SetClr2)
  Q_PROPERTY(platform::TColor Color3 READ Color3 WRITE SetClr3)
  Q_PROPERTY(platform::TColor Color4 READ Color4 WRITE SetClr4)
  Q_PROPERTY(platform::TColor ColorTickMarks READ ColorTickMarks WRITE SetClrTicks)
  Q_PROPERTY(platform::TColor ColorNeedle READ ColorNeedle WRITE SetClrNdl)
  Q_PROPERTY(platform::TColor ColorAlarmOn READ ColorAlarmOn WRITE SetClrAlmOn)
  Q_PROPERTY(platform::TColor ColorAlarmOff READ ColorAlarmOff WRITE SetClrAlmOf)
  Q_PROPERTY(platform::TColor ColorSelectOn READ ColorSelectOn WRITE SetClrSelOn)
  Q_PROPERTY(platform::TColor ColorSelectOff READ ColorSelectOff WRITE SetClrSelOf)
  Q_PROPERTY(platform::TColor MarkerColor READ MarkerColor WRITE SetClrMrker)
  Q_PROPERTY(bool ShowDigitalDisp READ ShowDigitalDisp WRITE SetShwDigital)
  Q_PROPERTY(bool ShowSelectRing READ ShowSelectRing WRITE SetSelectOn)
  Q_PROPERTY(bool ShowAlarmRing READ ShowAlarmRing WRITE SetAlarmOn)
  Q_PROPERTY(bool ShowMarker READ ShowMarker WRITE SetMrkerOn)
  Q_PROPERTY(bool ShowRanges READ ShowRanges WRITE SetShwRanges)
  Q_PROPERTY(bool ShowDashedGrid READ ShowDashedGrid WRITE SetShwDashes)
  Q_PROPERTY(int Height READ GetHeight WRITE SetHeight)
  Q_PROPERTY(int Width READ GetWidth WRITE SetWidth)
  Q_PROPERTY(int Averaging READ Averaging WRITE SetAveraging)
  Q_PROPERTY(bool UseAveraging READ UseAveraging WRITE SetUseAveraging)

 public:
  // Upper bound on the number of lines. It sizes display_value_, color_lines_, readouts_ and
  // average_, so line indexes 0 to 9 are valid for each of these arrays.
  static constexpr int kLines = 10;
  // Length of each line's sample array and of times_. Each line therefore holds 2000 × 4 = 8000
  // bytes of samples.
  static constexpr int kSlots = 2000;
  // Depth of each line's averaging history in average_. That is 10 × 20 = 200 floats, stored
  // inside the control rather than on the heap.
  static constexpr int kAveragingSlots = 20;

  explicit TOvTrendLite(QWidget* parent = nullptr);
  ~TOvTrendLite() override;

  // Line values and colours, lines 0 to 9.
  float GetCurValue(int i) const;
  void SetCurValue(int i, float v);
  TColor GetClrLines(int i) const;
  void SetClrLines(int i, TColor c);

  // The getters return the stored field as it is. The defaults of 8 and 0 equal value_axis_max_
  // and value_axis_min_, so the first axis spans exactly the value range.
  float MaximumValue() const { return maximum_value_; }
  void SetMaxValue(float v);
  float MinimumValue() const { return minimum_value_; }
  void SetMinValue(float v);
  float MarkerValue() const { return marker_value_; }
  void SetMrkerVal(float v);
  float SizeAlarm() const { return size_alarm_; }
  void SetSizeAlm(float v);
  float SizeSelect() const { return size_select_; }
  void SetSizeSel(float v);
  float SizeMarker() const { return size_marker_; }
  void SetSizeMrk(float v);
  // The three band limits come from range_, which is zero-initialised. All three read 0 until they
  // are set.
  float Range1() const { return range_[0]; }
  void SetRng1(float v);
  float Range2() const { return range_[1]; }
  void SetRng2(float v);
  float Range3() const { return range_[2]; }
  void SetRng3(float v);
  // time_index_ starts at 0. seconds_ starts at 60, the same as time_axis_end_, so the first time
  // axis covers the whole span.
  float TimeIndex() const { return time_index_; }
  void SetTimeIndex(float t);
  float Seconds() const { return seconds_; }
  void SetSeconds(float x);
  float Padding() const { return padding_; }
  void SetPadding(float v);
  int NeedleSize() const { return needle_size_; }
  void SetNdlSize(int v);
  // num_lines_ starts at 1, so only the first of the ten line slots is in use until NumLines is
  // set.
  int NumLines() const { return num_lines_; }
  void SetNumLines(int n);
  // Both font accessors return references, so a caller edits the control's own font object in
  // place, not a copy.
  TFont& LabelValueFont() { return label_value_font_; }
  TFont& TitleFont() { return title_font_; }
  QString TitlePrimary() const { return title_primary_; }
  void SetTitle1(const QString& s);
  QStringList TitleSecondary() const { return title_secondary_; }
  void SetTitle2(const QStringList& list);

  TColor ColorBorder() const { return color_border_; }
  void SetClrBorder(TColor c);
  TColor ColorInside() const { return color_inside_; }
  void SetClrInside(TColor c);
  // The four colours come from color_, whose defaults are green, yellow, red and red.
  TColor Color1() const { return color_[0]; }
  void SetClr1(TColor c);
  TColor Color2() const { return color_[1]; }
  void SetClr2(TColor c);
  TColor Color3() const { return color_[2]; }
  void SetClr3(TColor c);
  TColor Color4() const { return color_[3]; }
  void SetClr4(TColor c);
  TColor ColorTickMarks() const { return color_ticks_; }
  void SetClrTicks(TColor c);
  TColor ColorNeedle() const { return color_needle_; }
  void SetClrNdl(TColor c);
  TColor ColorAlarmOn() const { return color_alarm_on_; }
  void SetClrAlmOn(TColor c);
  TColor ColorAlarmOff() const { return color_alarm_off_; }
  void SetClrAlmOf(TColor c);
  TColor ColorSelectOn() const { return color_select_on_; }
  void SetClrSelOn(TColor c);
  TColor ColorSelectOff() const { return color_select_off_; }
  void SetClrSelOf(TColor c);
  TColor MarkerColor() const { return marker_color_; }
  void SetClrMrker(TColor c);

  bool ShowDigitalDisp() const { return show_digital_; }
  void SetShwDigital(bool v);
  bool ShowSelectRing() const { return show_select_; }
  void SetSelectOn(bool v);
  bool ShowAlarmRing() const { return show_alarm_; }
  void SetAlarmOn(bool v);
  bool ShowMarker() const { return show_marker_; }
  void SetMrkerOn(bool v);
  bool ShowRanges() const { return show_ranges_; }
  void SetShwRanges(bool v);
  bool ShowDashedGrid() const { return show_dashes_; }
  void SetShwDashes(bool v);

  // The readouts' common settings; a change is copied to every line readout.
  DigitalDisp& DigitalDisplay() { return *digital_display_; }
  // Uses at(), so an index outside 0 to 9 throws std::out_of_range instead of reading past the
  // array. The stored pointer is then dereferenced, so that slot must already hold a readout.
  DigitalDisp& Readout(int i) { return *readouts_.at(static_cast<std::size_t>(i)); }

  int GetHeight();
  int GetWidth();
  void SetHeight(int v);
  void SetWidth(int v);
  int Averaging() const { return averaging_; }
  void SetAveraging(int n);
  bool UseAveraging() const { return use_averaging_; }
  // Defined inline as a plain store: it neither redraws nor clears average_.
  void SetUseAveraging(bool v) { use_averaging_ = v; }

  // A form stream is setting properties until Loaded: nothing is drawn.
  void BeginLoading() { loading_ = true; }
  // Virtual, so a derived control can extend the work done once the form stream has set every
  // property.
  virtual void Loaded();
  void BeginUpdate();
  void EndUpdate();
  bool CanDraw() const;
  void ReInit();

  // Drawing.
  void DrawTrend();
  void DrawTitles(QRect& r);
  void DrawDigital(int i, int bottom, int x);
  void DrawScale(const QRect& r);
  void DrawRanges(int bottom, int top, int right, int left);
  // Static: the result depends only on the colour passed in, not on any control state.
  static TColor Darken(TColor c);
  void DrawLines(int bottom, int top, int right, int left);
  void DrawNeedle(int bottom, int top, int right, int tip);
  // The 1-2-5 step over (lo, hi); sets the ticks above and below zero and
  // the minor divisions.
  static float Scale_Line(float lo, float hi, int& above, int& below, int& minor);
  // Receives the readout that changed, so the handler can tell which display raised it.
  void Redraw7Seg(DigitalDisp* sender);
  void FontChanged(TFont* font);

  // State of the scales and of the last drawing, for tests.
  const QImage& Chart() const { return chart_; }
  float ValueAxisMin() const { return value_axis_min_; }
  float ValueAxisMax() const { return value_axis_max_; }
  float ValueStep() const { return value_step_; }
  float TimeAxisStart() const { return time_axis_start_; }
  float TimeAxisEnd() const { return time_axis_end_; }
  float TimeStep() const { return time_step_; }
  float WindowStart() const { return window_start_; }
  int SampleCount() const { return sample_count_; }
  // Sample and Time read stored slots by index. SampleCount, which starts at 0, tells how many
  // slots hold data.
  float Sample(int line, int slot) const;
  float Time(int slot) const;
  QRect PlotRect() const { return plot_rect_; }
  const std::vector<TTrendLabel>& ValueLabels() const { return value_labels_; }
  const std::vector<TTrendLabel>& TimeLabels() const { return time_labels_; }
  const std::vector<TTrendLabel>& TitleLabels() const { return title_labels_; }
  bool MarkerDrawn() const { return marker_drawn_; }
  float ReferenceSize() const { return reference_size_; }
  int DrawCount() const { return draw_count_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void WMSize();

 private:
  void Redraw();
  void RescaleValueAxis();
  void AttachFonts();
  void DetachFonts();
  float Size() const;

  // Zero-initialised, so every line reads 0 before its first value is set.
  std::array<float, kLines> display_value_{};
  float maximum_value_ = 8;
  float minimum_value_ = 0;
  float marker_value_ = 0;
  // The select size default, 0.06, is twice the alarm size default, 0.03.
  float size_alarm_ = 0.03f;
  float size_select_ = 0.06f;
  float readout_ratio_ = 0.1f;
  float size_marker_ = 0.05f;
  // The two font ratios are stored relative to this 320 reference. 30/320 = 0.09375 and 35/320 =
  // 0.109375, which give exactly 30 and 35 at the reference size.
  float reference_size_ = 320;
  float value_font_ratio_ = 30.0f / 320.0f;
  float title_font_ratio_ = 35.0f / 320.0f;
  // Zeroed by {}, so all three band limits start at 0.
  std::array<float, 3> range_{};
  float value_axis_min_ = 0;
  float value_axis_max_ = 8;
  float window_start_ = 0;
  float time_axis_start_ = 0;
  float time_axis_end_ = 60;
  float time_index_ = 0;
  // One fixed array of 2000 samples per line. Unlike the other per-line arrays it is a vector, so
  // it holds no rows until some are added.
  std::vector<std::array<float, kSlots>> samples_;
  // One time per slot, shared by every line, zeroed at construction.
  std::array<float, kSlots> times_{};
  float seconds_ = 60;
  float padding_ = 0;
  // Matches the default axes: 4 ticks above zero × 2 = 8 for the value axis, and 6 ticks × 10 = 60
  // for the time axis.
  float value_step_ = 2;
  float time_step_ = 10;
  TFont label_value_font_;
  TFont title_font_;
  QString title_primary_;
  TColor color_border_ = platform::clSilver;
  TColor color_inside_ = platform::clBlack;
  TColor color_ticks_ = platform::clWhite;
  TColor color_alarm_on_ = platform::clRed;
  std::array<TColor, 4> color_ = {platform::clGreen, platform::clYellow, platform::clRed, platform::clRed};
  TColor color_alarm_off_ = platform::clBlack;
  TColor color_select_on_ = platform::clWhite;
  TColor color_select_off_ = platform::clTeal;
  TColor marker_color_ = platform::clWhite;
  TColor color_needle_ = platform::clWhite;
  // One default colour per line, all ten filled.
  std::array<TColor, kLines> color_lines_ = {platform::clYellow, platform::clRed,    platform::clLime,
                                             platform::clBlue,   platform::clMaroon, platform::clOlive,
                                             platform::clFuchsia, platform::clPurple, platform::clGreen,
                                             platform::clTeal};
  bool show_digital_ = true;
  bool show_select_ = false;
  bool show_alarm_ = false;
  bool show_marker_ = false;
  bool show_ranges_ = true;
  bool updating_ = false;
  bool show_dashes_ = true;
  bool loading_ = false;
  int needle_size_ = 1;
  int num_lines_ = 1;
  int minor_ = 1;
  int sample_count_ = 0;
  int value_ticks_above_ = 4;
  int value_ticks_below_ = 0;
  int time_ticks_above_ = 6;
  int time_ticks_below_ = 0;
  int value_minor_ = 1;
  int time_minor_ = 1;
  int plot_bottom_ = 0;
  int plot_top_ = 0;
  // A null image until something creates it at the control's size.
  QImage chart_;
  std::unique_ptr<TCanvas> canvas_;  // open while DrawTrend runs
  // The control owns each readout; every readout is destroyed with the control.
  std::array<std::unique_ptr<DigitalDisp>, kLines> readouts_;
  std::unique_ptr<DigitalDisp> digital_display_;
  QStringList title_secondary_;
  int averaging_ = 1;
  bool use_averaging_ = false;
  // Zero-initialised: 20 history slots for each of the 10 lines.
  std::array<std::array<float, kAveragingSlots>, kLines> average_{};

  // A default-constructed QRect is empty until a drawing stores the plot area.
  QRect plot_rect_;
  std::vector<TTrendLabel> value_labels_;
  std::vector<TTrendLabel> time_labels_;
  std::vector<TTrendLabel> title_labels_;
  bool marker_drawn_ = false;
  // Starts at 0, so tests can count drawings from construction.
  int draw_count_ = 0;
};

}  // namespace controls
