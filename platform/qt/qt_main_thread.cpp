#include "platform/qt/qt_main_thread.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include "platform/notifier.h"

namespace platform {

QtMainThreadExecutor::QtMainThreadExecutor() : context_(new QObject) {}

QtMainThreadExecutor::~QtMainThreadExecutor() { delete context_; }

void QtMainThreadExecutor::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

void QtMainThreadExecutor::ProcessPending() { QCoreApplication::processEvents(); }

bool QtMainThreadExecutor::IsMainThread() const { return QThread::currentThread() == context_->thread(); }

QtPlatformSession::QtPlatformSession() : previous_(CurrentMainThreadExecutor()) {
  InstallMainThreadExecutor(&executor_);
  InstallMessageBoxHandler([](const std::string& text, const std::string& caption) {
    QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
  });
}

QtPlatformSession::~QtPlatformSession() {
  InstallMessageBoxHandler({});
  InstallMainThreadExecutor(previous_);
}

}  // namespace platform
