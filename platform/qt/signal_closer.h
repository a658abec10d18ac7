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
//
// It may be made before the window exists, so that a signal that comes
// while the program is still starting is not fatal: the signal waits in the
// socket pair and closes the window once the window is attached and the
// event loop runs.
class SignalCloser {
 public:
  SignalCloser();
  explicit SignalCloser(QWidget* window);
  ~SignalCloser();
  SignalCloser(const SignalCloser&) = delete;
  SignalCloser& operator=(const SignalCloser&) = delete;

  // The window the signals close from now on (once; later calls do nothing).
  void Attach(QWidget* window);

 private:
  bool installed_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace platform
