/*
 * Builds a fixed-size dialog with two radio groups on a gradient panel: one chooses a single fuel
 * module or both, the other throttle position or pressure. The constructor's two flags decide
 * which group can be changed and which item starts selected. Execute runs the dialog modally and
 * returns result_. OK copies the selected index of each group into devices_ and style_ and sets
 * result_; Cancel clears it. Both buttons go through app::RunGuarded, and the dialog is centred
 * over its owner, the active window or the primary screen.
 */
#include "dialogs/select_auto_tune_method_form.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/lmd_panel_fill.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {
namespace {

QGroupBox* NewRadioGroup(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(QString::fromLatin1(name));
  group->setGeometry(geometry);
  return group;
}

// Empties the group and gives it these items, none selected.
void SetItems(QGroupBox* group, const QStringList& items) {
  // Only direct child buttons are removed, so each call replaces the items instead of adding to
  // them. New items are placed 22 pixels apart from y 20, so the two items sit at 20 and 42 inside
  // the 68-pixel group.
  for (QRadioButton* old : group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) delete old;
  int y = 20;
  for (const QString& text : items) {
    auto* button = new QRadioButton(text, group);
    button->setGeometry(10, y, group->width() - 20, 20);
    // Auto-exclusive buttons with the same parent uncheck each other, so at most one item per
    // group is checked, which ItemIndex relies on.
    button->setAutoExclusive(true);
    y += 22;
  }
}

// Select and ItemIndex both number the items in the order of this list.
QList<QRadioButton*> Items(const QGroupBox* group) {
  return group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
}

void Select(QGroupBox* group, int index) {
  const QList<QRadioButton*> items = Items(group);
  // An index outside the list, such as -1, leaves the current selection as it is.
  if (index >= 0 && index < items.size()) items[index]->setChecked(true);
}

}  // namespace

TFormSelectAutoTuneMethod::TFormSelectAutoTuneMethod(QWidget* owner, bool style_allowed, bool devices_allowed)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("FormSelectAutoTuneMethod"));
  setFixedSize(kClientWidth, kClientHeight);

  auto* fill = new controls::TLMDPanelFill(this);
  fill->setObjectName(QStringLiteral("LMDBackPanel"));
  fill->setGeometry(0, 0, kClientWidth, kClientHeight);
  fill->FillObject()->SetStyle(controls::TLMDFillObject::sfGradient);
  fill->FillObject()->SetColor(platform::TColor::FromValue(0));
  fill->FillObject()->SetEndColor(platform::TColor::FromValue(255));

  radio_group_ = NewRadioGroup(fill, "RadioGroup", QStringLiteral("Devices"), QRect(8, 8, 217, 68));
  radio_group1_ = NewRadioGroup(fill, "RadioGroup1", QStringLiteral("Style"), QRect(8, 84, 217, 68));
  for (QGroupBox* group : {radio_group_, radio_group1_}) {
    QPalette white = group->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    group->setPalette(white);
  }
  SetItems(radio_group1_, {QStringLiteral("Throttle Position"), QStringLiteral("Pressure")});
  Select(radio_group1_, 0);

  auto* ok = new QPushButton(QStringLiteral("OK"), fill);
  ok->setObjectName(QStringLiteral("ButtonOK"));
  ok->setGeometry(32, 164, 75, 25);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), fill);
  cancel->setObjectName(QStringLiteral("ButtonCancel"));
  cancel->setGeometry(126, 164, 75, 25);
  connect(ok, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { app::RunGuarded([this] { ButtonCancelClick(); }); });

  // 1 to 5 of the form's creation.
  setWindowTitle(app::Translated(QStringLiteral("Select Method/Style...")));
  SetItems(radio_group_, {app::Translated(QStringLiteral("Single Fuel Device")),
                          app::Translated(QStringLiteral("Both Fuel Devices"))});
  // With devices allowed, "Both Fuel Devices" (index 1) starts selected. Otherwise "Single Fuel
  // Device" is selected and the group is disabled, so OK always reports 0.
  Select(radio_group_, devices_allowed ? 1 : 0);
  radio_group_->setEnabled(devices_allowed);
  if (style_allowed) {
    radio_group1_->setEnabled(true);
  } else {
    radio_group1_->setEnabled(false);
    // A disabled style group is forced back to item 0, so OK then reports throttle position.
    Select(radio_group1_, 0);
  }
  ok->setText(app::Translated(QStringLiteral("OK")));

  // Centred on the window it is shown over.
  const QWidget* over = owner != nullptr ? owner : QApplication::activeWindow();
  QRect area;
  if (over != nullptr) {
    area = over->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // Subtracting half the client size puts the dialog's centre on the area's centre. With neither a
  // window nor a screen the rectangle stays invalid, and Qt's own placement is kept.
  if (area.isValid()) move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

int TFormSelectAutoTuneMethod::ItemIndex(const QGroupBox* group) {
  const QList<QRadioButton*> items = Items(group);
  for (int i = 0; i < items.size(); ++i) {
    if (items[i]->isChecked()) return i;
  }
  // -1 means that no item is checked.
  return -1;
}

bool TFormSelectAutoTuneMethod::Execute() {
  // Reset first, so that closing by Esc or by the frame returns false.
  result_ = false;
  platform::Dialogs().RunModal(*this);
  return result_;
}

void TFormSelectAutoTuneMethod::ButtonOKClick() {
  // Anything but index 1, including -1 for no selection, maps to 0.
  devices_ = ItemIndex(radio_group_) == 1 ? 1 : 0;
  style_ = ItemIndex(radio_group1_) == 1 ? 1 : 0;
  result_ = true;
  accept();
}

void TFormSelectAutoTuneMethod::ButtonCancelClick() {
  result_ = false;
  reject();
}

}  // namespace dialogs
