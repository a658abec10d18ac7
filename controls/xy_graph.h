#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class QIODevice;

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "controls/canvas.h"
#include "controls/graph_file/xy_graph_file.h"
#include "controls/panel.h"
#include "platform/color.h"

namespace controls {

// Titles, curve names and text labels: at most 32 Latin-1 characters.
using Str32 = QString;
inline constexpr int kStr32Length = 32;
// Cuts to 32 characters; a character outside Latin-1 becomes "?".
Str32 ToStr32(const QString& text);

// Mouse mode of the graph.
enum TMode : std::uint8_t { gmNone = 0, gmMove = 1, gmInsert = 2, gmDelete = 3, gmCursor = 4 };
enum TMarkType : std::uint8_t { mtBox = 0, mtCircle = 1, mtCross = 2 };
// Half-size of a mark in pixels, 2 to 8.
using TMarkSize = std::int8_t;

// Change handler of the graph's sub-objects; the argument is the sender.
using TSubObjectChange = std::function<void(const void* sender)>;

// One axis: its range, ticks, grid flags and the derived pixel scale.
class TAxis {
 public:
  TAxis();

  const Str32& Title() const { return title_; }
  std::int32_t Length() const { return length_; }
  double Min() const { return min_; }
  double Max() const { return max_; }
  double OrgMin() const { return org_min_; }
  double OrgMax() const { return org_max_; }
  double Zoom() const { return zoom_; }
  std::uint8_t MainTicks() const { return main_ticks_; }
  std::uint8_t SubTicks() const { return sub_ticks_; }
  std::uint8_t MainTickLen() const { return main_tick_len_; }
  std::uint8_t SubTickLen() const { return sub_tick_len_; }
  std::uint8_t Decimals() const { return decimals_; }
  bool ShowMainGrid() const { return show_main_grid_; }
  bool ShowSubGrid() const { return show_sub_grid_; }
  double PixelsPerUnit() const { return pixels_per_unit_; }
  double MainStep() const { return main_step_; }
  double UnitsPerPixel() const { return units_per_pixel_; }
  std::int32_t SubTickCount() const { return sub_tick_count_; }
  double PixelsPerSubTick() const { return pixels_per_sub_tick_; }
  std::int32_t Origin() const { return origin_; }
  std::int32_t SubTickShift() const { return sub_tick_shift_; }

  void CalcAxis();
  // Value at pixel distance p from the start of the axis.
  double Value(double p) const;
  // Pixel distance of value v from the start of the axis; saturates at the
  // 32-bit range.
  std::int32_t Pixel(double v) const;

  void SetZoom(double z);
  void SetCenter(double c);
  double GetCenter() const;
  void SetLeftBottom(double v);
  void SetRightTop(double v);
  void SetMinMax(double a_min, double a_max);
  void SetTitle(const QString& s);
  void SetLength(std::int32_t l);
  // Index 0: Min, 1: Max.
  void SetFloat(int index, double v);
  // Index 0: MainTicks, 1: SubTicks, 2: MainTickLen, 3: SubTickLen, 4: Decimals.
  void SetByte(int index, std::uint8_t v);
  // Index 0: ShowMainGrid, 1: ShowSubGrid.
  void SetBoolean(int index, bool v);

  // Panning and the graph's reset; neither fires OnChange.
  void SetOrigin(std::int32_t origin) { origin_ = origin; }
  void SetSubTickShift(std::int32_t shift) { sub_tick_shift_ = shift; }
  void ResetToOriginal();
  // Fixes the original range from the current one (after streaming).
  void TakeOriginalRange();
  // Every field as a graph file stores it; taking a record sets the fields
  // directly, without checks or OnChange (the reader has checked them).
  graph_file::AxisRecord Record() const;
  void TakeRecord(const graph_file::AxisRecord& record);

  TSubObjectChange OnChange;

 private:
  void Changed();

  Str32 title_ = QStringLiteral("Axis-Title");
  std::int32_t length_ = 200;
  double min_ = 0;
  double max_ = 10;
  double org_min_ = 0;
  double org_max_ = 10;
  double zoom_ = 1.0;
  std::uint8_t main_ticks_ = 5;
  std::uint8_t sub_ticks_ = 5;
  std::uint8_t main_tick_len_ = 10;
  std::uint8_t sub_tick_len_ = 5;
  std::uint8_t decimals_ = 2;
  bool show_main_grid_ = true;
  bool show_sub_grid_ = false;
  double pixels_per_unit_ = 0;
  double main_step_ = 0;
  double units_per_pixel_ = 0;
  std::int32_t sub_tick_count_ = 0;
  double pixels_per_sub_tick_ = 0;
  std::int32_t origin_ = 0;
  std::int32_t sub_tick_shift_ = 0;
};

struct TCurvePoint {
  double X = 0;
  double Y = 0;
};

struct TCurveText {
  std::int32_t Point = 0;
  Str32 Text;
  TColor Color;
  std::int32_t DX = 0;
  std::int32_t DY = 0;
};

struct TCurveMark {
  std::int32_t Point = 0;
  TMarkType Type = mtBox;
  TColor Color;
};

// One curve: stored points, shown with the offsets added, and the text and
// mark records attached to its points.
class TCurve {
 public:
  TCurve();

  std::vector<TCurvePoint> Points;
  std::vector<TCurveText> Texts;
  std::vector<TCurveMark> Marks;
  TFont Font;
  Str32 Name;
  bool Enabled = true;
  TColor Color = platform::clWhite;
  std::uint8_t Width = 1;
  TPenStyle PenStyle = psSolid;
  double XOfs = 0;
  double YOfs = 0;
  TMarkSize MarkSize = 4;

  // The shown coordinates of point i, or false when it does not exist.
  bool ShownPoint(std::int32_t i, double& x, double& y) const;
};

// The graph's colours, indexes 0 to 4.
class TColors {
 public:
  enum : int { kAxisBkGnd, kTickColor, kGraphBkGnd, kMainGridColor, kSubGridColor, kCount };
  TColor AxisBkGnd() const { return colors_[kAxisBkGnd]; }
  TColor TickColor() const { return colors_[kTickColor]; }
  TColor GraphBkGnd() const { return colors_[kGraphBkGnd]; }
  TColor MainGridColor() const { return colors_[kMainGridColor]; }
  TColor SubGridColor() const { return colors_[kSubGridColor]; }
  TColor Color(int index) const;
  // Stores and fires OnChange, also when the value is the same.
  void SetColor(int index, TColor color);
  // Stores without OnChange.
  void TakeColor(int index, TColor color);
  TSubObjectChange OnChange;

 private:
  std::array<TColor, kCount> colors_ = {platform::clSilver, platform::clBlack, platform::clBlack,
                                        platform::clGray, platform::clGray};
};

// The graph's fonts, indexes 0 to 2. A change to any of them fires OnChange.
class TFonts {
 public:
  enum : int { kAxisScale, kAxisTitle, kGraphTitle, kCount };
  TFonts();
  TFonts(const TFonts&) = delete;
  TFonts& operator=(const TFonts&) = delete;
  TFont& AxisScale() { return fonts_[kAxisScale]; }
  TFont& AxisTitle() { return fonts_[kAxisTitle]; }
  TFont& GraphTitle() { return fonts_[kGraphTitle]; }
  TFont& Font(int index) { return fonts_[static_cast<size_t>(index)]; }
  // Copies the given font's attributes and fires OnChange.
  void SetFont(int index, const TFont& font);
  TSubObjectChange OnChange;

 private:
  std::array<TFont, kCount> fonts_;
};

// The graph's margins and title positions, indexes 0 to 7.
class TPositions {
 public:
  enum : int {
    kXAxisLeft, kXAxisRight, kYAxisTop, kYAxisBottom, kTitleTop, kTitleLeft, kXAxisTitle, kYAxisTitle, kCount
  };
  std::int32_t XAxisLeft() const { return values_[kXAxisLeft]; }
  std::int32_t XAxisRight() const { return values_[kXAxisRight]; }
  std::int32_t YAxisTop() const { return values_[kYAxisTop]; }
  std::int32_t YAxisBottom() const { return values_[kYAxisBottom]; }
  std::int32_t TitleTop() const { return values_[kTitleTop]; }
  std::int32_t TitleLeft() const { return values_[kTitleLeft]; }
  std::int32_t XAxisTitle() const { return values_[kXAxisTitle]; }
  std::int32_t YAxisTitle() const { return values_[kYAxisTitle]; }
  std::int32_t Value(int index) const;
  // Stores and fires OnChange, also when the value is the same.
  void SetInteger(int index, std::int32_t value);
  // Stores without OnChange.
  void TakeInteger(int index, std::int32_t value);
  TSubObjectChange OnChange;

 private:
  std::array<std::int32_t, kCount> values_ = {60, 15, 30, 50, 5, 0, 20, 5};
};

class TXYGraph;
class TDXFOut;

// A small movable text panel inside the graph: up to ten lines of 14 pixels.
// Lines is the store for the owner's text.
class THintPanel : public TPanel {
  Q_OBJECT

 public:
  explicit THintPanel(TXYGraph* graph);
  const QStringList& Lines() const { return lines_; }
  void SetLines(const QStringList& lines);
  void ClearLines() { SetLines({}); }
  void NewBounds();
  void Loaded() override;
  // After a drag the panel keeps its distance to the graph's top and right.
  bool AnchoredTopRight() const { return anchored_top_right_; }

 protected:
  void Paint(TCanvas& canvas) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static int NonEmptyLines(const QStringList& lines);
  TXYGraph* graph_;
  QStringList lines_;
  QPoint drag_start_;
  bool anchored_top_right_ = false;
};

// Outside controls bound to the graph: readout outputs, coordinate edits,
// buttons, mode radio buttons, option check boxes and the two curve lists.
// Bindings are guarded, so a control that is deleted drops out by itself.
class TControls {
 public:
  enum TOutput : int { XOut, YOut, Mode, Curve, Item, Color, Angle, kOutputs };
  enum TEditIndex : int { XIn, YIn, kEdits };
  enum TButtonIndex : int { Clear, OpenView, OpenPan, Reset, kButtons };
  enum TRadioIndex : int { ModeNone, ModeMove, ModeInsert, ModeDelete, ModeCursor, kRadios };
  enum TCheckIndex : int { AspectRatio, MainGrid, SubGrid, HintPanel, kChecks };
  enum TListIndex : int { ViewListBox, PanListBox, kLists };

  explicit TControls(TXYGraph* graph) : graph_(graph) {}

  QWidget* Control(int index) const;
  QLineEdit* Edit(int index) const;
  QAbstractButton* Button(int index) const;
  QRadioButton* RadioButton(int index) const;
  QCheckBox* CheckBox(int index) const;
  QListWidget* ListBox(int index) const;

  // Binding a control installs the graph's handler on it (dropping the
  // graph's handler of that binding from the control bound before); binding
  // nothing only forgets the control. Bad indexes do nothing.
  void SetControl(int index, QWidget* control);
  void SetEdit(int index, QLineEdit* edit);
  void SetButton(int index, QAbstractButton* button);
  void SetRadioButton(int index, QRadioButton* button);
  void SetCheckBox(int index, QCheckBox* box);
  void SetListBox(int index, QListWidget* box);

 private:
  TXYGraph* graph_;
  std::array<QPointer<QWidget>, kOutputs> outputs_;
  std::array<QPointer<QLineEdit>, kEdits> edits_;
  std::array<QPointer<QAbstractButton>, kButtons> buttons_;
  std::array<QPointer<QRadioButton>, kRadios> radios_;
  std::array<QPointer<QCheckBox>, kChecks> checks_;
  std::array<QPointer<QListWidget>, kLists> lists_;
  std::array<QMetaObject::Connection, kButtons> button_links_;
  std::array<QMetaObject::Connection, kRadios> radio_links_;
  std::array<QMetaObject::Connection, kChecks> check_links_;
  std::array<QMetaObject::Connection, kLists> list_links_;
};

// Text to a number: at most 32 characters, the first comma read as the
// decimal point, whatever the locale.
bool AtoF(const QString& text, double& value);

// One tick drawn by the last paint: its pixel along the screen (x for the X
// axis, y for the Y axis), whether it is a main tick, and a main tick's label
// with the rectangle the label was drawn in.
struct TTickLayout {
  int Pixel = 0;
  bool Main = false;
  QString Label;
  QRect LabelRect;
};

// A panel that plots curves on two linear axes.
class TXYGraph : public TPanel {
  Q_OBJECT

 public:
  explicit TXYGraph(QWidget* parent = nullptr);
  ~TXYGraph() override;

  TAxis& XAxis() { return x_axis_; }
  TAxis& YAxis() { return y_axis_; }
  TColors& Colors() { return colors_; }
  TFonts& Fonts() { return fonts_; }
  TPositions& Positions() { return positions_; }
  TControls& Controls() { return *controls_; }
  THintPanel* HintPanel() { return hint_panel_; }
  void ShowHintPanel(bool visible);
  const Str32& GraphTitle() const { return graph_title_; }
  void SetGraphTitle(const QString& s);
  double MaxZoom() const { return max_zoom_; }
  void SetMaxZoom(double z) { max_zoom_ = z; }
  double Zoom() const { return zoom_; }
  TMode Mode() const { return mode_; }
  bool IsLoaded() const { return loaded_; }

  void Loaded() override;
  void OnChangePaint(const void* sender);
  void SetMode(TMode m);
  void SetZoom(double z);
  void Reset();
  void DblClicked() { Reset(); }
  std::int32_t XAxisPixel(double x) const;
  std::int32_t YAxisPixel(double y) const;

  // Curves.
  std::int32_t CurveCount() const { return static_cast<std::int32_t>(curves_.size()); }
  TCurve* Curve(std::int32_t index);
  std::int32_t MakeCurve(const QString& name, TColor color, std::uint8_t width, TPenStyle pen_style, bool enabled);
  void DeleteCurve(std::int32_t index);
  bool GetCurveHandle(const QString& name, std::int32_t& index) const;
  QString GetCurveName(std::int32_t index) const;
  void AddPoint(std::int32_t curve, double x, double y);
  void InsertPoint(std::int32_t curve, std::int32_t point, double x, double y);
  void DeletePoint(std::int32_t curve, std::int32_t point);
  void ChangePoint(std::int32_t curve, std::int32_t point, double x, double y);
  void GetPoint(std::int32_t curve, std::int32_t point, double& x, double& y) const;
  void AddMark(std::int32_t curve, std::int32_t point, TMarkType type, TColor color);
  void AddText(std::int32_t curve, std::int32_t point, std::int32_t dx, std::int32_t dy, const QString& text,
               TColor color);
  void SetMarkSize(std::int32_t curve, TMarkSize size);
  void SetCurveFont(std::int32_t curve, const QString& name, int size, TFontStyles style);
  void SetCurveEnabled(std::int32_t curve, bool enabled);
  void SetXOfs(std::int32_t curve, double v);
  void SetYOfs(std::int32_t curve, double v);
  double GetXOfs(std::int32_t curve) const;
  double GetYOfs(std::int32_t curve) const;
  std::int32_t GetMaxPoints() const;

  // Curve and graph files. A load reads and checks a whole curve (or the
  // whole graph file) before it changes the graph; a save writes a temporary
  // file beside the target and replaces the target only when everything was
  // written. Failures return false with the reason in FileError(); a stream
  // that cannot be read or written also shows one message.
  bool SaveCurveToStream(QIODevice* stream, std::int32_t curve);
  bool LoadCurveFromStream(QIODevice* stream);
  bool SaveCurveToFile(const QString& file_name, std::int32_t curve);
  bool LoadCurveFromFile(const QString& file_name);
  bool SaveGraphToFile(const QString& file_name);
  bool LoadGraphFromFile(const QString& file_name);
  const QString& FileError() const { return file_error_; }
  // The curve at an index as a file stores it (false when there is none).
  bool CurveRecord(std::int32_t curve, graph_file::CurveRecord& record) const;
  // Appends a curve read from a file, without repainting; returns its index.
  std::int32_t AppendCurve(const graph_file::CurveRecord& record);

  // DXF drawing of the axes, labels, titles and enabled curves.
  bool MakeDXF(const QString& file_name, double x_min, double y_min, double x_max, double y_max, double dx_min,
               double dy_min, double dx_max, double dy_max, double text_height, std::uint8_t decimals);
  void DXFAxis(TDXFOut& dxf);
  void DXFCurves(TDXFOut& dxf);

  // Painting: renders the whole picture into the back buffer, then updates
  // the widget, which copies it and draws the marker over it.
  void Paint();
  const QImage& BackBuffer() const { return back_buffer_; }
  const std::vector<TTickLayout>& XTickLayout() const { return x_ticks_; }
  const std::vector<TTickLayout>& YTickLayout() const { return y_ticks_; }

  static void TextOutRotate(TCanvas& canvas, int x, int y, int angle, const QString& text);
  static void DrawMark(TCanvas& canvas, TMarkType type, TColor color, int size, int x, int y);
  // The point marker at the cursor position, drawn on the widget over the
  // back buffer.
  void DrawMarkBox();
  void ClearMarkBox();
  bool MarkerShown() const { return marker_shown_; }
  QRect MarkerRect() const { return marker_rect_; }

  // Hit state of the mouse modes.
  bool Hit() const { return hit_; }
  void ClearHit() { hit_ = false; }
  std::int32_t HitCurve() const { return hit_curve_; }
  std::int32_t HitPoint() const { return hit_point_; }
  bool Aspect() const { return aspect_; }
  void SetAspect(bool aspect) { aspect_ = aspect; }
  bool CurvePan() const { return curve_pan_; }

  // Mouse interaction; X and Y are client pixels, PX and PY pixels from the
  // plot's left edge and upwards from the X axis line.
  void DoPan(int dx, int dy);
  void DoZoom(int dx, int dy);
  void DoMouse(int x, int y);
  void SetMeasureCursor(int x, int y);
  void DoMeasureCursor(int x, int y);
  void DoMove(int dx, int dy);
  void DoCheckCP(int x, int y);
  void CheckCurvePoints(int px, int py);
  // Degrees of the segment's slope, negated for a segment drawn leftwards; 0
  // for a vertical one.
  static double Angle(double x1, double y1, double x2, double y2);
  // The values under client pixel (x, y).
  double ValueX(int x) const;
  double ValueY(int y) const;

  // Writers to the outside controls; they do nothing while none is bound.
  void OutMode(const QString& text);
  void OutCurve(const QString& name);
  void OutItem(std::int32_t index);
  void OutColor(TColor color);
  void OutXY(double x, double y);
  void OutAngle(double angle);
  void SetEditEnable(bool enabled);
  void ChangeCurveOfs(double dx, double dy, bool relative);
  void ChangeCPx(double x);
  void ChangeCPy(double y);

  // Handlers installed on the bound controls; sender is the bound control.
  void DoXEditExit(QObject* sender);
  void DoYEditExit(QObject* sender);
  void DoButtonClick(QObject* sender);
  void DoRadioButtonClick(QObject* sender);
  void DoCheckBoxClick(QObject* sender);
  void DoListBoxClickCheck(QObject* sender);
  bool eventFilter(QObject* watched, QEvent* event) override;
  double CursorX() const { return cursor_x_; }
  double CursorY() const { return cursor_y_; }
  void SetCursorPoint(double x, double y) { cursor_x_ = x; cursor_y_ = y; }

 protected:
  using TPanel::Paint;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void DrawXAxis(TCanvas& canvas);
  void DrawYAxis(TCanvas& canvas);
  QString TickLabel(const TAxis& axis, double value) const;
  void TakeAxisLengths();

  TAxis x_axis_;
  TAxis y_axis_;
  TColors colors_;
  TPositions positions_;
  TFonts fonts_;
  std::vector<std::unique_ptr<TCurve>> curves_;
  THintPanel* hint_panel_ = nullptr;
  std::unique_ptr<TControls> controls_;
  TMode mode_ = gmNone;
  Str32 graph_title_ = QStringLiteral("Graph-Title");
  double zoom_ = 1.0;
  double max_zoom_ = 5.0;
  QImage back_buffer_;
  std::vector<TTickLayout> x_ticks_;
  std::vector<TTickLayout> y_ticks_;
  bool marker_shown_ = false;
  bool marker_cross_ = false;
  QRect marker_rect_;
  bool hit_ = false;
  std::int32_t hit_curve_ = -1;
  std::int32_t hit_point_ = -1;
  std::int32_t prev_curve_ = -1;
  std::int32_t prev_point_ = -1;
  QPoint last_mouse_;
  bool shift_ = false;
  bool aspect_ = true;
  bool curve_pan_ = false;
  double cursor_x_ = 0;
  double cursor_y_ = 0;
  bool loaded_ = false;
  bool resized_ = true;
  bool painting_ = false;
  QSize last_paint_size_;
  double saved_zoom_ = 1.0;
  QString file_error_;
  bool applying_file_ = false;
};

}  // namespace controls
