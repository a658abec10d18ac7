#pragma once

#include <algorithm>
#include <cstdint>

namespace device {

// Result codes of every driver operation (signed 32-bit).
// 0: done.
constexpr std::int32_t kDriverOk = 0;
// -1: not supported by the driver's class, no mailbox, not sent, no reply
// within the time-out, or an address of the directory chain out of range.
constexpr std::int32_t kDriverFailed = -1;
// -2: refused or malformed reply: a status byte other than 0, a reply of the
// wrong length, a missing acknowledge bit, incomplete channel replies, or the
// USB link that carries a CAN bus not open.
constexpr std::int32_t kDriverRefused = -2;
// -3: a CAN reply whose data length or echoed address differs from the request.
constexpr std::int32_t kDriverMismatch = -3;
// -254: a CAN request made of several commands lacks a reply at its time-out.
constexpr std::int32_t kDriverIncomplete = -254;

// The chunk loop of every chunked memory and flash operation: step(offset,
// n) for each piece of at most `chunk` bytes of `length`, in order. It stops
// at the first step whose result is not kDriverOk, leaving the pieces before
// it done, and returns that result (kDriverOk when all are done).
template <class Step>
std::int32_t ForEachChunk(std::int32_t length, std::int32_t chunk, Step&& step) {
  for (std::int32_t done = 0; done < length;) {
    const std::int32_t n = std::min(length - done, chunk);
    const std::int32_t result = step(done, n);
    if (result != kDriverOk) return result;
    done += n;
  }
  return kDriverOk;
}

// The root of every module driver. Open and Close are part of the interface
// but nothing in the system calls them.
class TBaseDriver {
 public:
  TBaseDriver() = default;
  virtual ~TBaseDriver();
  TBaseDriver(const TBaseDriver&) = delete;
  TBaseDriver& operator=(const TBaseDriver&) = delete;

  // Both answer -1 here.
  virtual std::int32_t Open();
  virtual std::int32_t Close();
};

}  // namespace device
