#pragma once

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <functional>
#include <initializer_list>

class QMenu;
class QWidget;

namespace app {

// A command of a window: caption, hint, any number of shortcuts (the
// primary first), enabled and visible state and its handler. It adds itself
// to the window, so its shortcuts work wherever the focus is in the window.
// The handler runs guarded: an exception is shown and goes no further.
class TAction : public QAction {
  Q_OBJECT

 public:
  TAction(QWidget* window, const QString& name, const QString& caption,
          std::initializer_list<QKeySequence> shortcuts = {});

  void SetOnExecute(std::function<void()> handler) { on_execute_ = std::move(handler); }
  void SetHint(const QString& hint);
  QString Hint() const { return statusTip(); }
  // Runs the handler when the action is enabled; true when it ran.
  bool Execute();
  // The primary shortcut as a menu shows it; empty without one.
  QString ShortcutText() const;

 private:
  std::function<void()> on_execute_;
};

// A menu entry. Bound to an action it follows the action's enabled, visible
// and checked state and shows its primary shortcut (as text only, so the
// shortcut stays with the action and is never claimed twice); its caption
// follows the action's unless the entry keeps a caption of its own.
// Without an action it runs its own click handler.
class TMenuItem : public QAction {
  Q_OBJECT

 public:
  // Appends the entry to `menu`. An empty own caption follows the action.
  TMenuItem(QMenu* menu, const QString& name, TAction* action, const QString& own_caption = {});
  TMenuItem(QMenu* menu, const QString& name, const QString& caption);

  void SetOnClick(std::function<void()> handler) { on_click_ = std::move(handler); }
  TAction* BoundAction() const { return action_; }
  // The caption without the shortcut column.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  bool KeepsOwnCaption() const { return keeps_caption_; }
  // The shortcut shown for an entry whose key is handled elsewhere.
  void SetShortcutText(const QString& text);
  QString ShortcutText() const { return shortcut_text_; }

 private:
  void FollowAction();
  void ShowText();

  TAction* action_ = nullptr;
  bool keeps_caption_ = false;
  QString caption_;
  QString shortcut_text_;
  std::function<void()> on_click_;
};

// A push button bound to an action: caption, enabled and visible state
// follow the action, a click executes it.
class TBoundButton : public QPushButton {
  Q_OBJECT

 public:
  TBoundButton(QWidget* parent, const QString& name, TAction* action);
  TAction* BoundAction() const { return action_; }

 private:
  void FollowAction();
  TAction* action_;
};

// A timer of the main thread with an enabled flag and a guarded handler.
class TTimer : public QTimer {
  Q_OBJECT

 public:
  TTimer(QObject* parent, const QString& name, int interval_ms, bool enabled = true);
  void SetOnTimer(std::function<void()> handler) { on_timer_ = std::move(handler); }
  void SetEnabled(bool enabled);
  bool Enabled() const { return isActive(); }

 private:
  std::function<void()> on_timer_;
};

}  // namespace app
