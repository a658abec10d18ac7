#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "controls/canvas.h"
#include "platform/color.h"
#include "platform/qt/qt_color.h"

namespace controls {

// A transparent label: its caption in its font and font colour, placed in
// the label's rectangle by Alignment. With Align alClient it fills its
// parent and follows the parent's size. The 3-D style tdShadow draws the
// caption in ShadowColor one pixel right of and below the text first.
class TLMDLabel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(TAlign Align READ Align WRITE SetAlign)
  Q_PROPERTY(TLMDAlignment Alignment READ Alignment WRITE SetAlignment)
  Q_PROPERTY(TLMD3DStyle Font3DStyle READ Font3DStyle WRITE SetFont3DStyle)
  Q_PROPERTY(platform::TColor ShadowColor READ ShadowColor WRITE SetShadowColor)

 public:
  enum TAlign { alNone, alClient };
  Q_ENUM(TAlign)
  enum TLMDAlignment { agTopLeft, agTopCenter, agTopRight, agCenterLeft, agCenter, agCenterRight,
                       agBottomLeft, agBottomCenter, agBottomRight };
  Q_ENUM(TLMDAlignment)
  enum TLMD3DStyle { tdNone, tdShadow };
  Q_ENUM(TLMD3DStyle)

  explicit TLMDLabel(QWidget* parent = nullptr);
  ~TLMDLabel() override;

  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  TAlign Align() const { return align_; }
  void SetAlign(TAlign align);
  TLMDAlignment Alignment() const { return alignment_; }
  void SetAlignment(TLMDAlignment alignment);
  TLMD3DStyle Font3DStyle() const { return style_3d_; }
  void SetFont3DStyle(TLMD3DStyle style);
  platform::TColor ShadowColor() const { return shadow_color_; }
  void SetShadowColor(platform::TColor c);
  // Changes to the font redraw the label.
  TFont& Font() { return font_; }

  // Where the caption's text cell starts.
  TPoint TextOrigin() const;
  // The cell a caption of this text covers, as the label draws it.
  Q_INVOKABLE QRect TextRect(const QString& text) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FollowParent();
  // The caption's font as drawn: crisp, as the class library draws it.
  QFont PaintFont() const;

  QString caption_;
  TAlign align_ = alNone;
  TLMDAlignment alignment_ = agTopLeft;
  TLMD3DStyle style_3d_ = tdNone;
  platform::TColor shadow_color_ = platform::clGray;
  TFont font_;
  QPointer<QWidget> watched_;
};

}  // namespace controls
