/*
 * Turns SIGINT and SIGTERM into a window close through a socket pair. The signal handler writes
 * one byte into one end. A QSocketNotifier on the other end wakes the event loop, drains the bytes
 * and closes the attached window.
 */
#include "platform/qt/signal_closer.h"

#include <QObject>
#include <QSocketNotifier>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

int g_signal_fds[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // The socket is non-blocking, so a full buffer makes the write fail and the byte is dropped. The
  // bytes already waiting still bring the close.
  [[maybe_unused]] const ssize_t written = ::write(g_signal_fds[0], &byte, 1);
}

}  // namespace

SignalCloser::SignalCloser() {
  // If the pair cannot be made, installed_ stays false: no handler is set, and Attach and the
  // destructor do nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signal_fds) != 0) return;
  installed_ = true;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &old_int_);
  sigaction(SIGTERM, &action, &old_term_);
}

SignalCloser::SignalCloser(QWidget* window) : SignalCloser() { Attach(window); }

void SignalCloser::Attach(QWidget* window) {
  if (!installed_ || notifier_) return;
  notifier_ = std::make_unique<QSocketNotifier>(g_signal_fds[1], QSocketNotifier::Read);
  QPointer<QWidget> target(window);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [target] {
    char bytes[16];
    // Every waiting byte is read, so several signals lead to a single close per wake.
    while (::read(g_signal_fds[1], bytes, sizeof bytes) > 0) {
    }
    // The QPointer turns null once the window is destroyed, so a late signal closes nothing.
    if (target) target->close();
  });
}

SignalCloser::~SignalCloser() {
  if (!installed_) return;
  // The old handlers go back before the descriptors are closed and reset to -1.
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
  notifier_.reset();
  ::close(g_signal_fds[0]);
  ::close(g_signal_fds[1]);
  g_signal_fds[0] = g_signal_fds[1] = -1;
}

}  // namespace platform
