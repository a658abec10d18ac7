#pragma once

#include <vector>

#include "device/drivers/kor5_base.h"
#include "platform/hid_backend.h"
#include "platform/thread.h"

namespace device {

class TDeviceList;
class TDevice;
struct TCANFrame;

// One discovery pass on a worker thread: the HID scan adds USB modules seen
// for the first time and checks every USB link; each USB module that carries
// a CAN bus probes it, adds CAN modules seen for the first time and counts
// the probes each known CAN module missed.
class TEnumerateThread : public platform::Thread {
 public:
  // A CAN module is disconnected at this many probes missed in a row.
  static constexpr int kMissLimit = 5;
  // How long the answers to a probe are collected.
  static constexpr int kProbeWaitMs = 100;

  // options: given to the drivers of the devices the pass creates.
  explicit TEnumerateThread(TDeviceList* registry, TKor5Options options = {});
  ~TEnumerateThread() override;

 protected:
  void Execute() override;

 private:
  void ScanUSB();
  void CheckUSB(TDevice* device);
  void Probe(TDevice* device);
  void HandleProbeFrame(TDevice* device, const TCANFrame& frame);

  TDeviceList* registry_;
  TKor5Options options_;
  std::vector<platform::HidDeviceInfo> listing_;  // the pass's listing of the HID bus
};

}  // namespace device
