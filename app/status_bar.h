#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QPainter;

namespace app {

// The main window's status bar: six panels of fixed widths (120, 325, 120,
// 130, 125, 50), panels 0, 2 and 3 centred, panel 4 drawn by its owner.
// A panel can be repainted at once, without the event loop, for progress
// shown while a transfer holds the main thread.
class TStatusBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 6;
  static constexpr int kHeight = 20;
  static constexpr int kOwnerDrawnPanel = 4;

  using DrawPanelHandler = std::function<void(QPainter& painter, int index, const QRect& rect)>;

  explicit TStatusBar(QWidget* parent, const QString& name = QStringLiteral("StatusBar"));

  QString PanelText(int index) const;
  void SetPanelText(int index, const QString& text);
  int PanelWidth(int index) const;
  void SetPanelWidth(int index, int width);
  Qt::Alignment PanelAlignment(int index) const;
  // The panel's area in the bar; the last panel reaches the right edge.
  QRect PanelRect(int index) const;
  // Where a panel's text is drawn.
  QRect PanelTextRect(int index) const;

  // Draws panel 4. Runs guarded while the bar paints.
  void SetOnDrawPanel(DrawPanelHandler handler) { on_draw_panel_ = std::move(handler); }
  // Paints one panel now.
  void RepaintPanel(int index);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Panel {
    int width;
    Qt::Alignment alignment;
    QString text;
  };
  std::array<Panel, kPanelCount> panels_;
  DrawPanelHandler on_draw_panel_;
};

}  // namespace app
