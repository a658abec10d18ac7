#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

namespace app {

// Shows a failure that reached a handler: an error box with the message,
// captioned with the application's title.
void ShowHandlerException(const QString& message);

// Runs a handler so that no exception crosses the event loop: one that
// escapes is shown with ShowHandlerException. Returns false when the handler
// failed.
template <typename Handler>
bool RunGuarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& e) {
    try {
      ShowHandlerException(QString::fromUtf8(e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      ShowHandlerException(QString());
    } catch (...) {
    }
  }
  return false;
}

// The handler wrapped in RunGuarded, for connecting to a signal.
inline std::function<void()> Guarded(std::function<void()> handler) {
  return [handler = std::move(handler)] {
    if (handler) RunGuarded(handler);
  };
}

}  // namespace app
