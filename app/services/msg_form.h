#pragma once

#include <QWidget>

class QLabel;

namespace app {

// The notice window: a small borderless stay-on-top window with one line of
// text, shown while a long step holds the main thread. Its creator frees it
// when the step is over, which hides it.
class TFormMsg : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 266;
  static constexpr int kClientHeight = 67;
  static constexpr int kAlpha = 225;

  // Built hidden; placed on its owner's centre (the screen's without one).
  explicit TFormMsg(QWidget* owner = nullptr);

  // Shows the text and paints it before returning; the same text again
  // does nothing.
  void SetMessage(const QString& text);

  QLabel* LabelMsg() const { return label_msg_; }
  // Paints of the label so far.
  int PaintCount() const { return paint_count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Centre();

  QWidget* owner_;
  QLabel* label_msg_ = nullptr;
  int paint_count_ = 0;
};

}  // namespace app
