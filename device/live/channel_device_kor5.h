#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "device/live/channel_device.h"

namespace device {

// The channels of the fuel and ignition modules and the fuel controller.
// Device channels read their stored value; the derived channels 256 to 279
// compute theirs from their sources. Either is then divided by 10 to the
// scale exponent and, with the clamp flag, limited to minimum..maximum.
class TSWChanKor5Base : public TSWChannel {
 public:
  using TSWChannel::TSWChannel;

  double GetValue() const override;

  // (B - A) / A x 100 x 100, or 0 when A is 0.
  static double PercentChange(double a, double b);
  // (B - A) brought into -180..180 degrees, x 100.
  static double AngleChange(double a, double b);
};

// The common part of the fuel module sets: the System record read at
// creation, which tells which outputs the "Ch ALL" channels follow.
class TChannelDeviceKor5Base : public TChannelDevice {
 public:
  ~TChannelDeviceKor5Base() override;

  // Zeroes the record, then reads the System record from the connected
  // module (TDevManager::GetDriver, whatever the mode). A failed read leaves
  // zeros or what the driver stored.
  void ReadDeviceSetup() override;
  // The base table (144 channels).
  void CreateChannels() override;

  std::int32_t FindOutputChannel(std::uint8_t type) const;
  const std::array<std::uint8_t, kSystemRecordBuffer>& SystemRecord() const { return system_record_; }

 protected:
  TChannelDeviceKor5Base(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity)
      : TChannelDevice(manager, mode, identity) {}

  std::unique_ptr<TSWChannel> NewChannel(std::uint32_t id, TRawChannel* source_a, TRawChannel* source_b,
                                         bool from_device) override;

 private:
  std::array<std::uint8_t, kSystemRecordBuffer> system_record_{};
};

// Primary, secondary and ignition modules (206 channels).
class TChannelDeviceKor5 : public TChannelDeviceKor5Base {
 public:
  TChannelDeviceKor5(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity)
      : TChannelDeviceKor5Base(manager, mode, identity) {}
  ~TChannelDeviceKor5() override;
  void CreateChannels() override;
};

// The USB fuel controller (167 channels).
class TChannelDeviceQuen : public TChannelDeviceKor5Base {
 public:
  TChannelDeviceQuen(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity)
      : TChannelDeviceKor5Base(manager, mode, identity) {}
  ~TChannelDeviceQuen() override;
  void CreateChannels() override;
};

}  // namespace device
