/*
 * Qt building blocks for windows. TAction joins its window so that its shortcuts fire, and it runs
 * its handler through RunGuarded. TMenuItem and TBoundButton copy an action's state each time it
 * emits changed, and they route clicks through Execute, so a disabled action never runs. TTimer
 * runs its handler, guarded, on each timeout.
 */
#include "app/services/window_parts.h"

#include <QMenu>
#include <QWidget>

#include "app/services/handler_guard.h"

namespace app {

TAction::TAction(QWidget* window, const QString& name, const QString& caption,
                 std::initializer_list<QKeySequence> shortcuts)
    : QAction(caption, window) {
  setObjectName(name);
  setShortcuts(QList<QKeySequence>(shortcuts));
  setShortcutContext(Qt::WindowShortcut);
  // With no handler set, triggering does nothing.
  connect(this, &QAction::triggered, this, [this] {
    if (on_execute_) RunGuarded(on_execute_);
  });
  // The action is in no menu, so it must join the window for its shortcuts to fire there.
  if (window != nullptr) window->addAction(this);
}

void TAction::SetHint(const QString& hint) {
  setStatusTip(hint);
  // Without a hint the tooltip shows the caption.
  setToolTip(hint.isEmpty() ? text() : hint);
}

bool TAction::Execute() {
  if (!isEnabled()) return false;
  trigger();
  return true;
}

// shortcut() is the first, primary shortcut, in the platform's own notation.
QString TAction::ShortcutText() const { return shortcut().toString(QKeySequence::NativeText); }

TMenuItem::TMenuItem(QMenu* menu, const QString& name, TAction* action, const QString& own_caption)
    : QAction(menu), action_(action), keeps_caption_(!own_caption.isEmpty()), caption_(own_caption) {
  setObjectName(name);
  if (action_ != nullptr) {
    // Checkability is copied only here; FollowAction then copies the checked state alone.
    setCheckable(action_->isCheckable());
    connect(action_, &QAction::changed, this, [this] { FollowAction(); });
    // Goes through Execute, so a click on an entry whose action is disabled runs nothing.
    connect(this, &QAction::triggered, action_, [this] { action_->Execute(); });
    // Copies the action's state once now, since changed fires only on later changes.
    FollowAction();
  }
  if (menu != nullptr) menu->addAction(this);
}

TMenuItem::TMenuItem(QMenu* menu, const QString& name, const QString& caption) : QAction(menu), caption_(caption) {
  setObjectName(name);
  connect(this, &QAction::triggered, this, [this] {
    if (on_click_) RunGuarded(on_click_);
  });
  ShowText();
  if (menu != nullptr) menu->addAction(this);
}

void TMenuItem::FollowAction() {
  // An entry with its own caption keeps it and takes only the shortcut text and the state.
  if (!keeps_caption_) caption_ = action_->text();
  shortcut_text_ = action_->ShortcutText();
  setEnabled(action_->isEnabled());
  setVisible(action_->isVisible());
  setChecked(action_->isChecked());
  setStatusTip(action_->statusTip());
  ShowText();
}

void TMenuItem::SetCaption(const QString& caption) {
  caption_ = caption;
  ShowText();
}

void TMenuItem::SetShortcutText(const QString& text) {
  shortcut_text_ = text;
  ShowText();
}

void TMenuItem::ShowText() {
  // The tab puts the shortcut into the menu's right-hand column, e.g. "Open\tCtrl+O".
  setText(shortcut_text_.isEmpty() ? caption_ : caption_ + QLatin1Char('\t') + shortcut_text_);
}

TBoundButton::TBoundButton(QWidget* parent, const QString& name, TAction* action)
    : QPushButton(parent), action_(action) {
  setObjectName(name);
  // TabFocus lets the button take focus by tabbing but not by clicking.
  setFocusPolicy(Qt::TabFocus);
  connect(action_, &QAction::changed, this, [this] { FollowAction(); });
  connect(this, &QPushButton::clicked, action_, [this] { action_->Execute(); });
  FollowAction();
}

void TBoundButton::FollowAction() {
  setText(action_->text());
  setEnabled(action_->isEnabled());
  setToolTip(action_->statusTip());
  // setVisible is called only when the button's explicit hidden state disagrees with the action's.
  if (action_->isVisible() == isHidden()) setVisible(action_->isVisible());
}

TTimer::TTimer(QObject* parent, const QString& name, int interval_ms, bool enabled) : QTimer(parent) {
  setObjectName(name);
  setInterval(interval_ms);
  connect(this, &QTimer::timeout, this, [this] {
    if (on_timer_) RunGuarded(on_timer_);
  });
  if (enabled) start();
}

void TTimer::SetEnabled(bool enabled) {
  // start() on a running timer would restart its interval, so it is called only when the timer is
  // stopped.
  if (enabled && !isActive()) {
    start();
  } else if (!enabled) {
    stop();
  }
}

}  // namespace app
