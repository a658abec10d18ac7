#pragma once

#include <QPointer>

#include <csignal>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace platform {

// While it lives, SIGINT and SIGTERM reach the event loop through a socket
// pair, and the loop then closes the window as its own Exit/Close command
// does, so that what the window refuses or finishes on closing (a write in
// progress, saved placement) is honoured. One at a time per process.
class SignalCloser {
 public:
  explicit SignalCloser(QWidget* window);
  ~SignalCloser();
  SignalCloser(const SignalCloser&) = delete;
  SignalCloser& operator=(const SignalCloser&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace platform
