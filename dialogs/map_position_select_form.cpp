/*
 * A frameless popup offering two choices, either positions or maps, that returns 1 or 2 for the
 * button pressed and -1 otherwise. Run relabels the one title and two buttons for each use, resets
 * the result and places the popup near the requested point. The placement is clamped inside the
 * owner's client area in screen coordinates. Run then shows the popup modally and returns the
 * result the select handlers store before they accept.
 */
#include "dialogs/map_position_select_form.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/xi_panel.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {
namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

// The owner's client area in screen coordinates: below a main window's
// menu bar, the whole window otherwise.
QRect ClientRect(const QWidget& owner) {
  // rect() starts at 0,0 in the owner's own coordinates, the same frame as the menu geometry. For
  // example, a menu ending at y 20 moves the top to 21. Only then is the rectangle shifted to
  // screen coordinates.
  QRect client = owner.rect();
  if (const auto* main = qobject_cast<const QMainWindow*>(&owner)) {
    if (const QWidget* menu = main->menuWidget(); menu != nullptr && menu->isVisible()) {
      client.setTop(menu->geometry().bottom() + 1);
    }
  }
  return client.translated(owner.mapToGlobal(QPoint(0, 0)));
}

// Where a span of `size` starting at `at` goes inside [low, high).
int Inside(int at, int size, int low, int high) {
  // For example, with a range of [0, 1000) and size 100, 950 is moved to 900, -5 is moved to 0,
  // and 300 stays at 300.
  if (at >= low && at + size <= high) return at;
  if (at < low) return low;
  return high - size;
}

}  // namespace

TFormMapPositionSelect::TFormMapPositionSelect(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), owner_(owner) {
  setObjectName(QStringLiteral("FormMapPositionSelect"));
  setFixedSize(kClientWidth, kClientHeight);

  auto* outer = controls::NewXiPanel(this, QStringLiteral("PanelOuter"), platform::clBlack, platform::clBlack);
  // The inner panel is inset by 4 pixels on each side, so the outer black panel shows as a 4-pixel
  // frame around it.
  outer->setGeometry(0, 0, kClientWidth, kClientHeight);
  auto* inner = controls::NewXiPanel(outer, QStringLiteral("PanelInner"), platform::TColor::FromValue(0),
                                     platform::TColor::FromValue(255));
  inner->setGeometry(4, 4, kClientWidth - 8, kClientHeight - 8);

  label_title_ = new QLabel(inner);
  label_title_->setObjectName(QStringLiteral("LabelTitle"));
  label_title_->setGeometry(6, 6, kClientWidth - 20, 18);
  QPalette white = label_title_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  label_title_->setPalette(white);

  button_select1_ = Button(inner, "ButtonSelect1", QString(), QRect(16, 30, 113, 25));
  button_select2_ = Button(inner, "ButtonSelect2", QString(), QRect(16, 62, 113, 25));
  auto* cancel = Button(inner, "ButtonCancel", QStringLiteral("Cancel"), QRect(16, 94, 113, 25));
  connect(button_select1_, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonSelect1Click(); }); });
  connect(button_select2_, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonSelect2Click(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonCancelClick(); }); });
}

int TFormMapPositionSelect::SelectPosition(int x, int y) {
  return Run("Select a position...", "Position 1", "Position 2", x, y);
}

int TFormMapPositionSelect::SelectMap(int x, int y, const map::TKorDeviceMap*) {
  return Run("Select a map...", "Map 1", "Map 2", x, y);
}

int TFormMapPositionSelect::Run(const char* title, const char* first, const char* second, int x, int y) {
  // Cancel or any other close leaves -1, since only the select handlers overwrite this.
  result_ = -1;
  label_title_->setText(app::Translated(QString::fromLatin1(title)));
  button_select1_->setText(app::Translated(QString::fromLatin1(first)));
  button_select2_->setText(app::Translated(QString::fromLatin1(second)));
  // width() and height() are already fixed by setFixedSize, so the clamp uses the real size before
  // the popup is shown.
  PlaceAt(x, y);
  platform::Dialogs().RunModal(*this);
  return result_;
}

void TFormMapPositionSelect::PlaceAt(int x, int y) {
  // Without an owner there is no area to clamp to, so the point is used as given.
  if (owner_ == nullptr) {
    move(x, y);
    return;
  }
  const QRect client = ClientRect(*owner_);
  // For example, with a client area from y 21 to 621 and the fixed height 130, a requested y of
  // 600 becomes 621 - 130 = 491.
  const int top = Inside(y, height(), client.top(), client.top() + client.height());
  const int left = Inside(x, width(), client.left(), client.left() + client.width());
  move(left, top);
}

void TFormMapPositionSelect::ButtonSelect1Click() {
  // The result is stored before accept, so Run returns 1 once the modal run ends.
  result_ = 1;
  accept();
}

void TFormMapPositionSelect::ButtonSelect2Click() {
  result_ = 2;
  accept();
}

// reject leaves result_ at the -1 that Run set.
void TFormMapPositionSelect::ButtonCancelClick() { reject(); }

}  // namespace dialogs
