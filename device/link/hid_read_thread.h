#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/hid_backend.h"
#include "platform/thread.h"

namespace device {

// Reads the input reports of one open HID interface and hands each to a
// callback on this thread. Each read waits a short slice, so a stop request
// is seen at once; after a read error (the device is gone) the thread
// reports it once and sleeps until it is stopped, without reading again.
class THIDReadThread : public platform::Thread {
 public:
  // Buffer and length of one input report; the buffer is reused for the
  // next read, so the callback copies what it keeps.
  using TReportCallback = std::function<void(THIDReadThread* thread, const std::uint8_t* report, std::int32_t length)>;
  using TErrorCallback = std::function<void(THIDReadThread* thread)>;

  static constexpr int kReadSliceMs = 50;

  // The handle is not owned and must outlive the thread. Created stopped:
  // the owner sets the input length and starts it.
  THIDReadThread(platform::HidHandle* handle, TReportCallback on_report, TErrorCallback on_error);
  ~THIDReadThread() override;

  // Bytes of each input report that the device fills (65 for the modules).
  // Shorter reports reach the callback zero-padded to 65 bytes.
  void SetInputLength(std::int32_t length) { input_length_ = length; }
  std::int32_t InputLength() const { return input_length_; }

  // Asks the thread to end and ends a read that is waiting.
  void Stop() { Terminate(); }
  // True when called on this thread (from within the callbacks).
  bool IsCurrent() const { return running_id_.load() == std::this_thread::get_id(); }
  // The arrival stamp of the report being handed to the callback (from
  // within the callback only).
  std::uint64_t LastArrival() const { return last_arrival_; }

 protected:
  void Execute() override;
  void WakeForTerminate() override;

 private:
  platform::HidHandle* handle_;
  TReportCallback on_report_;
  TErrorCallback on_error_;
  std::int32_t input_length_ = platform::kHidReportSize;
  std::uint64_t last_arrival_ = 0;  // this thread's only
  std::atomic<std::thread::id> running_id_{};
};

}  // namespace device
