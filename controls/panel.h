#pragma once

#include <QFrame>
#include <QString>

#include "controls/canvas.h"
#include "platform/qt/qt_color.h"

namespace controls {

// The class library's panel: a face of one colour, an outer and an inner
// bevel (none, lowered, raised or space) of BevelWidth pixels, BorderWidth
// pixels of face between them, and a caption centred in its font. Controls
// and forms derive from it and draw over it in Paint.
class TPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(platform::TColor Color READ Color WRITE SetColor)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(TPanelBevel BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(TPanelBevel BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
  Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)

 public:
  enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
  Q_ENUM(TPanelBevel)

  explicit TPanel(QWidget* parent = nullptr);
  ~TPanel() override;

  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor color);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TPanelBevel BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TPanelBevel bevel);
  TPanelBevel BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TPanelBevel bevel);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int width);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int width);
  TFont& Font() { return font_; }

  // Called once when a form has set the streamed properties.
  virtual void Loaded();

  // The rectangle inside both bevels and the border.
  TRect InnerRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Draws bevels, face and caption; derived controls draw after calling it.
  virtual void Paint(TCanvas& canvas);

 private:
  platform::TColor color_ = platform::clBtnFace;
  QString caption_;
  TPanelBevel bevel_outer_ = bvRaised;
  TPanelBevel bevel_inner_ = bvNone;
  int bevel_width_ = 1;
  int border_width_ = 0;
  TFont font_;
};

// Draws a frame of `width` pixels inside r: the top and left sides in `top`,
// the bottom and right in `bottom`; r shrinks by the width.
void Frame3D(TCanvas& canvas, TRect& r, platform::TColor top, platform::TColor bottom, int width);

}  // namespace controls
