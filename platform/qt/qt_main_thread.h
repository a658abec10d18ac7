#pragma once

#include <QObject>

#include "platform/main_thread.h"

namespace platform {

// The main-thread executor of the Qt programs: posts through the event loop
// of the thread that created it (the GUI thread) and pumps with
// QCoreApplication::processEvents.
class QtMainThreadExecutor : public MainThreadExecutor {
 public:
  QtMainThreadExecutor();
  ~QtMainThreadExecutor() override;
  void Post(std::function<void()> fn) override;
  void ProcessPending() override;
  bool IsMainThread() const override;
  // Waits for more events, woken by a timer at the deadline.
  void WaitAndProcessPending(int timeout_ms) override;

 private:
  QObject* context_;
};

// Installs the Qt executor and shows system notices as system boxes of the
// dialog service in use (read at each notice), for the
// life of the object. Create it on the GUI thread after the application object.
class QtPlatformSession {
 public:
  QtPlatformSession();
  ~QtPlatformSession();
  QtPlatformSession(const QtPlatformSession&) = delete;
  QtPlatformSession& operator=(const QtPlatformSession&) = delete;

 private:
  QtMainThreadExecutor executor_;
  MainThreadExecutor* previous_;
};

}  // namespace platform
