#include "device/link/hid_read_thread.h"

#include <algorithm>

#include "platform/arrival_stamp.h"

namespace device {

THIDReadThread::THIDReadThread(platform::HidHandle* handle, TReportCallback on_report, TErrorCallback on_error)
    : handle_(handle), on_report_(std::move(on_report)), on_error_(std::move(on_error)) {}

THIDReadThread::~THIDReadThread() {
  Terminate();
  WaitFor();
}

void THIDReadThread::WakeForTerminate() {
  // Closing the handle ends a read that waits; the loop then sees the
  // stop request before it would take the failed read for an unplug.
  if (handle_ != nullptr) handle_->Close();
}

void THIDReadThread::Execute() {
  running_id_.store(std::this_thread::get_id());
  platform::HidReport report{};
  const auto filled = static_cast<std::size_t>(std::clamp<std::int32_t>(input_length_, 0, platform::kHidReportSize));
  while (!Terminated()) {
    const platform::HidReadResult result = handle_->Read(report, kReadSliceMs);
    if (result == platform::HidReadResult::kTimeout) continue;
    if (result == platform::HidReadResult::kError) {
      if (Terminated()) break;
      if (on_error_) on_error_(this);
      // Every further read would fail at once: wait for the owner instead.
      WaitTerminated(-1);
      break;
    }
    if (Terminated()) break;
    last_arrival_ = handle_->LastReadArrival();
    if (last_arrival_ == 0) last_arrival_ = platform::NextArrivalStamp();
    // A device with shorter input reports leaves the rest of the buffer
    // undefined; the report handler always reads all 65 bytes.
    std::fill(report.begin() + static_cast<std::ptrdiff_t>(filled), report.end(), std::uint8_t{0});
    if (on_report_) on_report_(this, report.data(), platform::kHidReportSize);
  }
}

}  // namespace device
