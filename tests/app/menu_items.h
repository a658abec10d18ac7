#pragma once

// Finding a menu's entries by the caption the user reads.

#include <QAction>
#include <QMenu>
#include <QString>

#include "app/services/window_parts.h"

namespace app_test {

// The menu's entry with that caption (accelerators ignored), or nullptr.
inline QAction* Item(const QMenu* menu, const QString& caption) {
  if (menu == nullptr) return nullptr;
  for (QAction* action : menu->actions()) {
    QString text = action->text();
    if (const auto* item = qobject_cast<const app::TMenuItem*>(action)) text = item->Caption();
    if (text.remove(QLatin1Char('&')) == caption) return action;
  }
  return nullptr;
}

// The sub-menu under the entry with that caption, or nullptr.
inline QMenu* SubMenu(const QMenu* menu, const QString& caption) {
  QAction* item = Item(menu, caption);
  return item != nullptr ? item->menu() : nullptr;
}

}  // namespace app_test
