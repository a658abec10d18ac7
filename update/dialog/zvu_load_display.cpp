/*
 * Turns the loader's callbacks into output: each event writes a status line, a numbered and timed
 * log line and often a bar value. It repaints at once, because the whole update runs inside the
 * dialog's click handler; erase and write progress also process pending events. Controls are held
 * through QPointer and checked each time, so a missing or destroyed control is skipped. Log
 * numbering and the stopwatch restart with Reset, and last_status_ changes only through
 * ShowStatus.
 */
#include "update/dialog/zvu_load_display.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

#include "controls/lmd_label.h"
#include "platform/main_thread.h"
#include "platform/sleep.h"
#include "update/zvu_file_loader.h"

namespace update {

TZVULoadDisplay::TZVULoadDisplay() { stopwatch_.Start(); }

void TZVULoadDisplay::SetLoader(TZVUFileLoader* loader) {
  if (loader == loader_) return;
  loader_ = loader;
  if (loader == nullptr) return;
  // Each lambda captures this display, so the loader must not fire events after the display is
  // gone; handlers already held by the loader are replaced.
  loader->OnRequestBoot = [this](TZVUFileLoader&) { LoaderRequestBoot(); };
  loader->OnBootFound = [this](TZVUFileLoader&) { LoaderBootFound(); };
  loader->OnRequestMain = [this](TZVUFileLoader&) { LoaderRequestMain(); };
  loader->OnMainFound = [this](TZVUFileLoader&) { LoaderMainFound(); };
  loader->OnEraseProgress = [this](TZVUFileLoader&) { LoaderEraseProgress(); };
  loader->OnWriteProgress = [this](TZVUFileLoader&) { LoaderWriteProgress(); };
  loader->OnSectionStart = [this](TZVUFileLoader&) { LoaderSectionStart(); };
  loader->OnConfigProgress = [this](TZVUFileLoader&) { LoaderConfigProgress(); };
  loader->OnInvalidVersion = [this](TZVUFileLoader&) { LoaderInvalidVersion(); };
  loader->OnComplete = [this](TZVUFileLoader&) { LoaderComplete(); };
  loader->OnNotice = [this](TZVUFileLoader&) { LoaderNotice(); };
}

void TZVULoadDisplay::SetControls(controls::TLMDLabel* status, QProgressBar* bar, QPlainTextEdit* log) {
  status_ = status;
  bar_ = bar;
  log_ = log;
}

void TZVULoadDisplay::Reset() {
  SetStatusLine(QString());
  if (bar_) bar_->setValue(0);
  if (log_) log_->clear();
  lines_ = 0;
  stopwatch_.Start();
}

void TZVULoadDisplay::SetStatusLine(const QString& text) {
  if (!status_) return;
  status_->SetCaption(text);
  status_->repaint();
}

void TZVULoadDisplay::AddLogLine(const QString& text) {
  if (!log_) return;
  ++lines_;
  log_->appendPlainText(QString::number(lines_) + QStringLiteral(":\t") +
                        QString::fromStdString(stopwatch_.GetElapsedText()) + QStringLiteral("  ") + text);
  // The caret goes to the start of the last line: the log shows its last
  // line from the left, however long the line is.
  log_->moveCursor(QTextCursor::End);
  log_->moveCursor(QTextCursor::StartOfBlock);
  log_->ensureCursorVisible();
  log_->repaint();
}

void TZVULoadDisplay::ShowProgress(const QString& text, double percent) {
  SetStatusLine(text);
  AddLogLine(text);
  if (bar_) {
    // Truncated toward zero, as the bar takes whole percents.
    bar_->setValue(std::clamp(static_cast<int>(std::trunc(percent)), 0, 100));
    bar_->repaint();
  }
}

void TZVULoadDisplay::ShowText(const QString& text) {
  SetStatusLine(text);
  AddLogLine(text);
}

void TZVULoadDisplay::ShowStatus(const QString& text) {
  ShowText(text);
  last_status_ = text;
}

// Rounds half away from zero and drops the fraction: 49.5 gives '50', 12.4 gives '12'.
QString TZVULoadDisplay::Percent(double percent) { return QString::number(static_cast<long long>(std::round(percent))); }

// --- the sequence's events -----------------------------------------------------

void TZVULoadDisplay::LoaderRequestBoot() { ShowProgress(QStringLiteral("Requesting Device Boot Application..."), 0); }

void TZVULoadDisplay::LoaderBootFound() {
  ShowProgress(QStringLiteral("Device Boot Application Found"), 100);
  // The main thread sleeps here, 500 ms by default, so the 'Found' status stays shown before the
  // next step replaces it.
  platform::Sleep(found_pause_ms_);
}

void TZVULoadDisplay::LoaderRequestMain() { ShowProgress(QStringLiteral("Requesting Device Main Application..."), 0); }

void TZVULoadDisplay::LoaderMainFound() {
  ShowProgress(QStringLiteral("Device Main Application Found"), 100);
  platform::Sleep(found_pause_ms_);
}

void TZVULoadDisplay::LoaderEraseProgress() {
  const double p = loader_->GetProgress();
  ShowProgress(QStringLiteral("Erasing Memory... [") + Percent(p) + QStringLiteral("%]"), p);
  // Lets pending events run between progress steps, since the sequence does not return to the
  // event loop until it ends.
  platform::ProcessMessages();
}

void TZVULoadDisplay::LoaderWriteProgress() {
  const double p = loader_->GetProgress();
  ShowProgress(QStringLiteral("Writing Memory... [") + Percent(p) + QStringLiteral("%]"), p);
  platform::ProcessMessages();
}

void TZVULoadDisplay::LoaderSectionStart() {
  const std::int32_t done = loader_->GetSectionsDone();
  const std::int32_t count = loader_->GetSectionCount();
  // The bar shows sections done: 2 of 4 gives 50%, and a count of 0 gives 0 rather than a division
  // by zero.
  ShowProgress(QStringLiteral("Processing Configuration Update [") + QString::number(done) + QStringLiteral(" of ") +
                   QString::number(count) + QStringLiteral("]"),
               count == 0 ? 0 : static_cast<double>(done) / count * 100);
}

void TZVULoadDisplay::LoaderConfigProgress() {
  const double p = loader_->GetProgress();
  ShowProgress(QStringLiteral("Finalizing Configuration Update [") + Percent(p) + QStringLiteral("%]"), p);
}

void TZVULoadDisplay::LoaderInvalidVersion() { ShowProgress(QStringLiteral("Invalid Firmware Version"), 0); }

void TZVULoadDisplay::LoaderComplete() {
  // Success fills the bar; a failure writes only the text and leaves the bar at its last value.
  if (loader_->GetResult() == 0) {
    ShowProgress(QStringLiteral("File Load Completed Successfully"), 100);
  } else {
    ShowText(QStringLiteral("Error Loading File"));
  }
}

void TZVULoadDisplay::LoaderNotice() {
  // A notice always goes to the log; the bar is never touched and the status line changes only for
  // a failure.
  const QString text = QString::fromStdString(loader_->GetNotice());
  AddLogLine(text);
  // Why the run failed, or what it left undone, is also the status.
  if (loader_->NoticeIsFailure()) SetStatusLine(text);
}

}  // namespace update
