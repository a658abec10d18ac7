/*
 * Declares the liquid-crystal display widget. Each Q_PROPERTY reads through an inline getter that
 * returns its field and writes through a virtual SET setter, and the field initializers hold the
 * defaults. Beside the properties, the class exposes read-only views of its built state: the
 * picture, the clip region, the lit and unlit polygon lists and a rebuild count. It also holds
 * std::function callbacks for mouse enter, exit, press, move and release, and for resize.
 */
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>

#include "controls/zo_indicator_colors.h"
#include "controls/zo_indicator_geometry.h"
#include "controls/zo_indicator_types.h"
#include "platform/qt/qt_color.h"

namespace controls {

using TMouseInOutEvent = std::function<void(QObject* sender)>;

// A liquid-crystal character display: a row of SignNumber cells showing
// Indicatorstring as seven segments with a decimal point, seven segments with
// colon dots, or a 5 x 7 dot matrix, framed by an outer and an inner bevel and
// turned by IndicatorAngle (tenths of a degree). The whole picture is built
// into an image whenever a property that affects it changes and painted by
// copying that image. Texts are 8-bit characters compared byte for byte.
// User-interface thread only.
class TZOeverLiquidIndicator : public QWidget {
  Q_OBJECT
  Q_PROPERTY(controls::zo::TZOColorScheme ColorScheme READ ColorScheme WRITE SETColorScheme)
  Q_PROPERTY(int SignNumber READ SignNumber WRITE SETSignNumber)
  Q_PROPERTY(int IndicatorWidth READ IndicatorWidth WRITE SETIndicatorWidth)
  Q_PROPERTY(int IndicatorHeight READ IndicatorHeight WRITE SETIndicatorHeight)
  Q_PROPERTY(int IndicatorAngle READ IndicatorAngle WRITE SETIndicatorAngle)
  Q_PROPERTY(int IndicatorGap READ IndicatorGap WRITE SETIndicatorGap)
  Q_PROPERTY(QByteArray Indicatorstring READ Indicatorstring WRITE SETIndicatorString)
  Q_PROPERTY(controls::zo::TZOIndicatorKind IndicatorKind READ IndicatorKind WRITE SETIndicatorKind)
  Q_PROPERTY(controls::zo::TZOBevelKind InnerBevel READ InnerBevel WRITE SETInnerBevel)
  Q_PROPERTY(controls::zo::TZOBevelKind OuterBevel READ OuterBevel WRITE SETOuterBevel)
  Q_PROPERTY(int InnerBevelWidth READ InnerBevelWidth WRITE SETInnerBevelWidth)
  Q_PROPERTY(int OuterBevelWidth READ OuterBevelWidth WRITE SETOuterBevelWidth)
  Q_PROPERTY(platform::TColor BevelColor READ BevelColor WRITE SETBevelColor)
  Q_PROPERTY(platform::TColor BackColor READ BackColor WRITE SETBackColor)
  Q_PROPERTY(platform::TColor NumberForeColor READ NumberForeColor WRITE SETNumberForeColor)
  Q_PROPERTY(platform::TColor NumberForeColor1 READ NumberForeColor1 WRITE SETNumberForeColor1)
  Q_PROPERTY(platform::TColor NumberBackColor READ NumberBackColor WRITE SETNumberBackColor)
  Q_PROPERTY(controls::zo::TZOIndicatorStyle IndicatorStyle READ IndicatorStyle WRITE SETIndicatorStyle)
  Q_PROPERTY(controls::zo::TZOMouseAction MouseAction READ MouseAction WRITE SETMouseAction)
  Q_PROPERTY(controls::zo::TZOTransparentMode TransparentMode READ TransparentMode WRITE SETTransparentMode)
  Q_PROPERTY(QImage BackMaterial READ BackMaterial WRITE SETBackMaterial)
  Q_PROPERTY(QImage ForeMaterial READ ForeMaterial WRITE SETForeMaterial)
  Q_PROPERTY(controls::zo::TZOMaterialShadowMode MaterialShadowMode READ MaterialShadowMode WRITE
                 SETMaterialShadowMode)
  Q_PROPERTY(controls::zo::TZOMaterialMode MaterialMode READ MaterialMode WRITE SETMaterialMode)
  Q_PROPERTY(controls::zo::TZOMaterialMode ForeMaterialMode READ ForeMaterialMode WRITE SETForeMaterialMode)

 public:
  // The display's own "rebuild later" notice, posted to itself.
  static QEvent::Type NeedRepaintEvent();

  explicit TZOeverLiquidIndicator(QWidget* parent = nullptr);
  ~TZOeverLiquidIndicator() override;

  // Each getter returns its field as stored, with no computation. QByteArray and QImage are
  // implicitly shared Qt types, so returning them by value is cheap.
  TZOColorScheme ColorScheme() const { return color_scheme_; }
  int SignNumber() const { return sign_number_; }
  int IndicatorWidth() const { return iw_; }
  int IndicatorHeight() const { return ih_; }
  int IndicatorAngle() const { return angle_; }
  int IndicatorGap() const { return gap_; }
  QByteArray Indicatorstring() const { return text_; }
  TZOIndicatorKind IndicatorKind() const { return kind_; }
  TZOBevelKind InnerBevel() const { return inner_bevel_; }
  TZOBevelKind OuterBevel() const { return outer_bevel_; }
  int InnerBevelWidth() const { return inner_bevel_width_; }
  int OuterBevelWidth() const { return outer_bevel_width_; }
  platform::TColor BevelColor() const { return bevel_color_; }
  platform::TColor BackColor() const { return back_color_; }
  platform::TColor NumberForeColor() const { return number_fore_color_; }
  platform::TColor NumberForeColor1() const { return number_fore_color1_; }
  platform::TColor NumberBackColor() const { return number_back_color_; }
  TZOIndicatorStyle IndicatorStyle() const { return indicator_style_; }
  TZOMouseAction MouseAction() const { return mouse_action_; }
  TZOTransparentMode TransparentMode() const { return transparent_mode_; }
  QImage BackMaterial() const { return back_material_; }
  QImage ForeMaterial() const { return fore_material_; }
  TZOMaterialShadowMode MaterialShadowMode() const { return material_shadow_mode_; }
  TZOMaterialMode MaterialMode() const { return material_mode_; }
  TZOMaterialMode ForeMaterialMode() const { return fore_material_mode_; }

  // The setters are virtual, so a control built on the display can override any one of them.
  virtual void SETSignNumber(int value);
  virtual void SETIndicatorWidth(int value);
  virtual void SETIndicatorHeight(int value);
  virtual void SETIndicatorAngle(int value);
  virtual void SETIndicatorGap(int value);
  virtual void SETIndicatorString(const QByteArray& value);
  virtual void SETIndicatorKind(TZOIndicatorKind value);
  virtual void SETInnerBevel(TZOBevelKind value);
  virtual void SETOuterBevel(TZOBevelKind value);
  virtual void SETInnerBevelWidth(int value);
  virtual void SETOuterBevelWidth(int value);
  virtual void SETBevelColor(platform::TColor value);
  virtual void SETBackColor(platform::TColor value);
  virtual void SETNumberForeColor(platform::TColor value);
  virtual void SETNumberForeColor1(platform::TColor value);
  virtual void SETNumberBackColor(platform::TColor value);
  virtual void SETIndicatorStyle(TZOIndicatorStyle value);
  virtual void SETMouseAction(TZOMouseAction value);
  virtual void SETTransparentMode(TZOTransparentMode value);
  virtual void SETColorScheme(TZOColorScheme value);
  virtual void SETBackMaterial(const QImage& value);
  virtual void SETForeMaterial(const QImage& value);
  virtual void SETMaterialShadowMode(TZOMaterialShadowMode value);
  virtual void SETMaterialMode(TZOMaterialMode value);
  virtual void SETForeMaterialMode(TZOMaterialMode value);

  // Called once when a form has set the streamed properties.
  virtual void Loaded();

  // The window region: the turned display rectangle, made the widget's mask
  // when it has a parent.
  void GetIndicatorRgn();
  // Rebuilds the picture and the polygon lists.
  void GetIndicatorImageRgns();

  // The window size that holds the display turned by IndicatorAngle.
  QSize BoundingSize() const;

  // State for tests and the controls built on the display.
  const QImage& Picture() const { return picture_; }
  // Read-only views of the built state. The references stay valid only as long as the widget
  // exists.
  int RebuildCount() const { return rebuild_count_; }
  bool IsLoaded() const { return loaded_; }
  bool Hovered() const { return hover_; }
  // std::optional keeps "no region" apart from an empty QRegion.
  const std::optional<QRegion>& ClipRegion() const { return clip_rgn_; }
  const TPolyList& LitPolygons() const { return lit_; }
  const TPolyList& UnlitPolygons() const { return unlit_; }

  // These are default-constructed and stay empty until a user assigns one. Calling an empty
  // std::function throws, so it must be tested before it is called.
  TMouseInOutEvent onMouseEnter;
  TMouseInOutEvent onMouseExit;
  // The class library's mouse and resize events.
  using TMouseEvent = std::function<void(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y)>;
  using TMouseMoveEvent = std::function<void(QObject* sender, Qt::KeyboardModifiers shift, int x, int y)>;
  // OnMouseDown and OnMouseUp share one signature: the button, the keyboard modifiers and the x
  // and y position. OnMouseMove takes the same arguments without a button.
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  std::function<void(QObject* sender)> OnResize;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // QWidget has no dedicated handler for custom event types, so events of the type returned by
  // NeedRepaintEvent() can only be seen here.
  bool event(QEvent* event) override;

 private:
  double Theta() const;
  // This reduces to loaded_: there is no separate design-time state to test.
  bool LoadedOrDesign() const { return loaded_; }
  // Only schedules a Qt repaint. It does not rebuild picture_, so a changed property needs
  // GetIndicatorImageRgns as well.
  void Invalidate() { update(); }
  void InvalidateParent();
  void PostNeedRepaint();
  void ResizeToBoundingBox();
  // Turns and centres polygon points laid out in the unturned IW x IH box.
  void Place(Tpoints& points) const;
  void SETLD();

  // The default layout is 10 cells in a 172 x 36 box, with a gap of 2 between cells.
  int sign_number_ = 10;
  int iw_ = 172;
  int ih_ = 36;
  // IndicatorAngle is in tenths of a degree, so 0 means the display is not turned and 900 turns it
  // a quarter turn.
  int angle_ = 0;
  int gap_ = 2;
  // The text is empty by default.
  QByteArray text_;
  TZOIndicatorKind kind_ = ik7segment;
  TZOBevelKind inner_bevel_ = bkDown;
  TZOBevelKind outer_bevel_ = bkUP;
  int inner_bevel_width_ = 2;
  int outer_bevel_width_ = 2;
  // The bevel and the background share the same default colour.
  platform::TColor bevel_color_ = platform::TColor::FromRGB(0xDDDDDD);
  platform::TColor back_color_ = platform::TColor::FromRGB(0xDDDDDD);
  platform::TColor number_fore_color_ = platform::TColor::FromRGB(0x363636);
  TZOIndicatorStyle indicator_style_ = isNormal;
  // This is the second foreground colour, red by default, kept beside number_fore_color_.
  platform::TColor number_fore_color1_ = platform::clRed;
  platform::TColor number_back_color_ = platform::TColor::FromRGB(0xD3D3D3);
  TZOMouseAction mouse_action_ = maNone;
  TZOTransparentMode transparent_mode_ = tmNone;
  TZOColorScheme color_scheme_ = csSilver;
  // Both material images start null, which means no texture is set.
  QImage back_material_;
  ZOMaterialCopies copies_;
  QImage fore_material_;
  TZOMaterialShadowMode material_shadow_mode_ = msmDark;
  TZOMaterialMode material_mode_ = mmStretch;
  TZOMaterialMode fore_material_mode_ = mmStretch;
  // Both flags start false: the pointer is not over the widget, and the display is not yet loaded.
  bool hover_ = false;
  bool loaded_ = false;
  // This stays a null image until the first rebuild.
  QImage picture_;
  std::optional<QRegion> clip_rgn_;
  TPolyList lit_;
  TPolyList unlit_;
  // Starts at zero.
  int rebuild_count_ = 0;
  bool in_resize_ = false;
};

}  // namespace controls
