#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "device/live/channel_device.h"

namespace device {

using TOxa2Block = std::array<std::uint8_t, 8>;

// The wideband module's channels: the live frame's raw fields, and RPM,
// throttle percent, lambda, air-fuel ratio and volts computed from them.
// No scale exponent or clamp applies.
class TSWChanOxa2 : public TSWChannel {
 public:
  static constexpr double kAFRPerLambda = 14.71;

  // The blocks belong to the set; both null for device channels.
  TSWChanOxa2(std::uint32_t id, TRawChannel* source, bool from_device, const TOxa2Block* calibration,
              const TOxa2Block* setup)
      : TSWChannel(id, source, nullptr, from_device), calibration_(calibration), setup_(setup) {}

  double GetValue() const override;

  // 0 for 0 ticks, 65535 or more, or no cylinder count.
  static double TicksToRPM(double ticks, const TOxa2Block* setup);
  // The throttle calibration's two points, interpolated; 0 without a block.
  static double TicksToTPS(double ticks, const TOxa2Block* calibration);
  // 0.001 per tick up to 32768, 0.01 per tick above.
  static double TicksToLambda(double ticks);
  // 0 to 1023 ticks over 0 to 5 V.
  static double TicksToVolts(double ticks);
  // Linear between (x1, y1) and (x2, y2), held at the nearer point outside.
  static double Interpolate(double t, double x1, double y1, double x2, double y2);

 private:
  const TOxa2Block* const calibration_;
  const TOxa2Block* const setup_;
};

// The dual wideband module's channels: lambda and air-fuel ratio of each
// sensor.
class TSWChanDualOxa2 : public TSWChannel {
 public:
  using TSWChannel::TSWChannel;
  double GetValue() const override;
};

// A wideband module (kind 8): 15 channels, and the module's setup (the
// engine's cylinders) and throttle calibration, read once at creation.
class TChannelDeviceOxa2 : public TChannelDevice {
 public:
  TChannelDeviceOxa2(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity)
      : TChannelDevice(manager, mode, identity) {}
  ~TChannelDeviceOxa2() override;

  // Builds the table first, then reads the blocks.
  void Build() override;
  // Zeroes both blocks, then reads the setup and the calibration from the
  // connected module; a failed read leaves zeros or what was copied.
  void ReadDeviceSetup() override;
  void CreateChannels() override;

  const TOxa2Block& Calibration() const { return calibration_; }
  const TOxa2Block& Setup() const { return setup_; }

 protected:
  std::unique_ptr<TSWChannel> NewChannel(std::uint32_t id, TRawChannel* source_a, TRawChannel* source_b,
                                         bool from_device) override;

 private:
  TOxa2Block calibration_{};
  TOxa2Block setup_{};
};

// A dual wideband module (kind 9): 20 channels; nothing is read at creation.
class TChannelDeviceDualOxa2 : public TChannelDevice {
 public:
  TChannelDeviceDualOxa2(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity)
      : TChannelDevice(manager, mode, identity) {}
  ~TChannelDeviceDualOxa2() override;

  void Build() override { CreateChannels(); }
  void CreateChannels() override;

 protected:
  std::unique_ptr<TSWChannel> NewChannel(std::uint32_t id, TRawChannel* source_a, TRawChannel* source_b,
                                         bool from_device) override;
};

}  // namespace device
