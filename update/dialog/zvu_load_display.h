#pragma once

#include <QPointer>
#include <QString>

#include "device/core/timer_stat.h"

class QPlainTextEdit;
class QProgressBar;

namespace controls {
class TLMDLabel;
}

namespace update {

class TZVUFileLoader;

// Shows an update as it runs: the step in a status line, the progress in a
// bar and every step, numbered and timed, in a details log. Bound to the
// sequence's events; the controls belong to the dialog.
class TZVULoadDisplay {
 public:
  static constexpr int kFoundPauseMs = 500;

  TZVULoadDisplay();
  TZVULoadDisplay(const TZVULoadDisplay&) = delete;
  TZVULoadDisplay& operator=(const TZVULoadDisplay&) = delete;

  // Binds the sequence's events to this display (nothing when it is the one
  // already held).
  void SetLoader(TZVUFileLoader* loader);
  void SetControls(controls::TLMDLabel* status, QProgressBar* bar, QPlainTextEdit* log);
  // The pause after the boot loader and the application are found.
  void SetFoundPauseMs(int ms) { found_pause_ms_ = ms; }

  // Empties the status line, the bar and the log; restarts the stopwatch.
  void Reset();
  // "n:\t[s.sss]  text", n counting from 1 after Reset.
  void AddLogLine(const QString& text);
  void ShowProgress(const QString& text, double percent);
  void ShowText(const QString& text);
  void ShowStatus(const QString& text);
  const QString& LastStatus() const { return last_status_; }
  int LogLines() const { return lines_; }

  // The sequence's events.
  void LoaderRequestBoot();
  void LoaderBootFound();
  void LoaderRequestMain();
  void LoaderMainFound();
  void LoaderEraseProgress();
  void LoaderWriteProgress();
  void LoaderSectionStart();
  void LoaderConfigProgress();
  void LoaderInvalidVersion();
  void LoaderComplete();
  void LoaderNotice();

  // The progress as the pattern "0" writes it: rounded half away from zero.
  static QString Percent(double percent);

 private:
  void SetStatusLine(const QString& text);

  device::TTimerStat stopwatch_;
  QString last_status_;
  TZVUFileLoader* loader_ = nullptr;
  QPointer<controls::TLMDLabel> status_;
  QPointer<QProgressBar> bar_;
  QPointer<QPlainTextEdit> log_;
  int lines_ = 0;
  int found_pause_ms_ = kFoundPauseMs;
};

}  // namespace update
