#pragma once

// What the benchmarks of windows and controls share: the offscreen
// application they run in, and the calling thread's processor time.

#include <QApplication>
#include <QtGlobal>

#include <time.h>

namespace bench_support {

// The application, made once, offscreen unless QT_QPA_PLATFORM says
// otherwise.
inline QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "merrow_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// The calling thread's processor time, in microseconds.
inline double ThreadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace bench_support
