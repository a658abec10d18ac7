#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/link/hid_read_thread.h"
#include "platform/hid_backend.h"
#include "platform/recursive_mutex.h"

namespace device {

// Vendor and product id of one HID interface.
struct THIDDeviceIDs {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  bool operator==(const THIDDeviceIDs&) const = default;
};

// Access to one module's HID interface through the platform's HID backend:
// lists the interfaces filtered by vendor and product id, opens the module's
// interface only while exactly one interface has its ids, writes output
// reports and runs a read thread that hands every input report to the
// report handler.
//
// A device whose read fails (it was unplugged) is marked broken; the next
// Open() closes it and opens it afresh, so a module unplugged and plugged
// back between two discovery passes does not keep a dead handle.
class THID {
 public:
  // Called on the read thread with every input report (65 bytes, report id
  // in byte 0). The buffer is reused: copy what you keep.
  using TReportHandler = std::function<void(THID* hid, const std::uint8_t* report, std::int32_t length)>;

  // The notice shown when the HID library cannot list devices.
  static constexpr const char* kListFailureText = "SetupDiGetClassDevs: PnpHandle Failure";
  static constexpr const char* kListFailureCaption = "SetupDiGetClassDevs Failure";

  THID();
  ~THID();
  THID(const THID&) = delete;
  THID& operator=(const THID&) = delete;

  // Install before the first Open(); the read thread calls it without a lock.
  void SetReportHandler(TReportHandler handler) { report_handler_ = std::move(handler); }
  // The arrival stamp (platform::NextArrivalStamp) of the report being
  // handed to the report handler; valid within the handler only.
  std::uint64_t CurrentReportArrival() const { return report_arrival_; }

  // Lists the interfaces with both ids. Exactly one: opens it unless it is
  // open already (an open device that is broken, or whose path differs, is
  // closed and opened again). None or several: closes the device. Returns
  // whether the device is open.
  bool Open(std::uint16_t vendor, std::uint16_t product);
  // As Open, with a listing of the interfaces taken once for a whole
  // discovery pass.
  bool Open(std::uint16_t vendor, std::uint16_t product, const std::vector<platform::HidDeviceInfo>& listing);
  // Opens the path when not open and the device's vendor id is the one
  // stored by Open().
  bool OpenPath(const std::string& path);
  // Stops the read thread and waits for it (without holding the lock), then
  // closes the device. Must not be called from within the report handler:
  // there it only asks the read thread to stop, and the next Open() or
  // Close() finishes the job.
  void Close();

  // Writes the data as output reports of GetReportDataSize() bytes each
  // (the last one zero-padded); returns the data bytes of the reports
  // written. A failed report ends the write; it is not retried.
  std::int32_t Write(const void* data, std::int32_t n);
  // Data bytes per output report (64 for the modules); -1 while closed.
  std::int32_t GetReportDataSize() const;

  // The ids of every HID interface, as the listing gives them (nothing is
  // opened).
  std::vector<THIDDeviceIDs> GetDeviceIDs();
  // Every HID interface, as the backend lists it.
  static std::vector<platform::HidDeviceInfo> ListInterfaces();
  // The paths of the interfaces whose listed ids match both filters (0
  // matches any id), in the order of enumeration; nothing is opened.
  std::vector<std::string> ListPaths(std::uint16_t vendor, std::uint16_t product);
  static std::vector<std::string> PathsIn(const std::vector<platform::HidDeviceInfo>& listing, std::uint16_t vendor,
                                          std::uint16_t product);

  // The notice shown once when a module's interface exists but this user
  // may not open it.
  static constexpr const char* kPermissionText =
      "A module is attached, but this user may not open it. Install the udev rule that comes with the "
      "program (udev/70-merrow-modules.rules, see README), then plug the module in again.";
  static constexpr const char* kPermissionCaption = "No permission for the module";
  // Arms the notice again (for tests).
  static void ResetPermissionNotice();
  // Opens the path and reads the ids the device reports; false when it
  // cannot be opened.
  static bool GetIDs(const std::string& path, std::uint16_t& vendor, std::uint16_t& product);
  static bool Matches(const std::string& path, std::uint16_t vendor, std::uint16_t product);

  // The read thread's callback.
  void OnReport(THIDReadThread* thread, const std::uint8_t* report, std::int32_t length);

  bool IsOpen() const;
  // True from a read error until the device is closed.
  bool IsBroken() const { return broken_.load(); }
  std::string OpenPathName() const;
  std::uint16_t VendorId() const;
  std::uint16_t ProductId() const;

 private:
  // Held for the whole of Open, OpenPath and Close, taken before mutex_:
  // two closes at once cannot free the handle while the read thread that
  // one of them is stopping still reads from it.
  platform::RecursiveMutex close_mutex_;
  // The read thread Close is stopping (guarded by mutex_), so that a close
  // from within its report handler is recognised.
  THIDReadThread* closing_thread_ = nullptr;
  mutable platform::RecursiveMutex mutex_;
  std::uint16_t vendor_id_ = 0;
  std::uint16_t product_id_ = 0;
  std::int32_t output_length_ = 0;
  std::unique_ptr<platform::HidHandle> handle_;
  std::unique_ptr<THIDReadThread> read_thread_;
  std::string path_;
  bool open_ = false;
  std::atomic<bool> broken_{false};
  TReportHandler report_handler_;
  std::uint64_t report_arrival_ = 0;  // the read thread's only
};

}  // namespace device
