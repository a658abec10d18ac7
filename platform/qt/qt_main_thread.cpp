/*
 * Provides the Qt main-thread executor and a session that installs it. Posted work is queued to a
 * QObject living on the creating thread. The session also sends message boxes to whichever dialog
 * service is in use, and on destruction restores the previous executor.
 */
#include "platform/qt/qt_main_thread.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include "platform/notifier.h"
#include "platform/qt/dialog_service.h"

namespace platform {

QtMainThreadExecutor::QtMainThreadExecutor() : context_(new QObject) {}

QtMainThreadExecutor::~QtMainThreadExecutor() { delete context_; }

void QtMainThreadExecutor::Post(std::function<void()> fn) {
  // With a queued connection, fn runs later from the event loop of context_'s thread, even when it
  // is posted from that thread.
  QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void QtMainThreadExecutor::ProcessPending() { QCoreApplication::processEvents(); }

void QtMainThreadExecutor::WaitAndProcessPending(int timeout_ms) {
  QTimer deadline;
  deadline.setSingleShot(true);
  // The timer has no connection; it only delivers a timer event at the deadline, which ends the
  // wait below. A negative timeout counts as 0.
  deadline.start(std::max(timeout_ms, 0));
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool QtMainThreadExecutor::IsMainThread() const { return QThread::currentThread() == context_->thread(); }

QtPlatformSession::QtPlatformSession() : previous_(CurrentMainThreadExecutor()) {
  InstallMainThreadExecutor(&executor_);
  InstallMessageBoxHandler([](const std::string& text, const std::string& caption) {
    Dialogs().SystemBox(QString::fromStdString(text), QString::fromStdString(caption));
  });
}

QtPlatformSession::~QtPlatformSession() {
  InstallMessageBoxHandler({});
  InstallMainThreadExecutor(previous_);
}

}  // namespace platform
