/*
 * Converts the wideband modules' raw tick channels into engineering values, and reads the single
 * module's setup and throttle calibration blocks that two of those conversions need. Each computed
 * channel holds its first source channel. For the single module it also holds pointers into its
 * owning set's two blocks. GetValue picks a conversion by channel id and feeds it the source's
 * current value. The set zeroes the blocks, then reads them from the driver and copies them in
 * under the channel list's lock, so a conversion that runs before a successful read sees zeros.
 */
#include "device/live/channel_device_oxa2.h"

#include "device/discovery/device_manager.h"
#include "device/drivers/oxa2.h"
#include "platform/le_bytes.h"

namespace device {

// Byte 6 of the setup block is the cylinder count. Example: 3750 ticks with 4 cylinders give (2 /
// 4) * (187500 / 3750 * 60) = 0.5 * 3000 = 1500.
double TSWChanOxa2::TicksToRPM(double ticks, const TOxa2Block* setup) {
  if (ticks == 0 || ticks >= 65535 || setup == nullptr) return 0;
  const double cylinders = (*setup)[6];
  if (cylinders == 0) return 0;
  return (2.0 / cylinders) * (187500.0 / ticks * 60.0);
}

double TSWChanOxa2::Interpolate(double t, double x1, double y1, double x2, double y2) {
  // Handles either order of the x points. Example: points (100, 0) and (900, 100) at t = 500 give
  // 0 + 400 * 100 / 800 = 50, and the same points swapped take the second branch and also give 50.
  // Equal x values never divide, because t always lands on one of the first two returns.
  if (x2 >= x1) {
    if (t <= x1) return y1;
    if (t >= x2) return y2;
    return y1 + (t - x1) * (y2 - y1) / (x2 - x1);
  }
  if (t >= x1) return y1;
  if (t <= x2) return y2;
  return y2 + (t - x2) * (y1 - y2) / (x1 - x2);
}

double TSWChanOxa2::TicksToTPS(double ticks, const TOxa2Block* calibration) {
  if (calibration == nullptr) return 0;
  const std::uint8_t* c = calibration->data();
  // The block holds four 16-bit values in the order x1, y1, x2, y2, at offsets 0, 2, 4 and 6.
  return Interpolate(ticks, platform::Get16(c), platform::Get16(c + 2), platform::Get16(c + 4),
                     platform::Get16(c + 6));
}

// Example: 1000 ticks give 1.0, and 33000 ticks give (33000 - 29492) * 10 * 0.001 = 35.08.
double TSWChanOxa2::TicksToLambda(double ticks) { return (ticks > 32768 ? (ticks - 29492) * 10 : ticks) * 0.001; }

double TSWChanOxa2::TicksToVolts(double ticks) { return ticks * (1.0 / 1023.0) * 5.0; }

double TSWChanOxa2::GetValue() const {
  const TRawChannel* a = SourceA();
  switch (Id()) {
    case 5:
      return a == nullptr ? 0 : TicksToRPM(a->GetValue(), setup_);
    case 6:
      return a == nullptr ? 0 : TicksToTPS(a->GetValue(), calibration_);
    case 7:
      return a == nullptr ? 0 : TicksToLambda(a->GetValue());
    // AFR's source is the computed lambda channel 7, so it scales a lambda that has already been
    // converted: 1000 ticks give lambda 1.0 and AFR 14.71.
    case 8:
      return a == nullptr ? 0 : a->GetValue() * kAFRPerLambda;
    case 9:
      return a == nullptr ? 0 : TicksToVolts(a->GetValue());
    default:
      return TRawChannel::GetValue();
  }
}

double TSWChanDualOxa2::GetValue() const {
  const TRawChannel* a = SourceA();
  switch (Id()) {
    case 2:
    case 12:
      return a == nullptr ? 0 : TSWChanOxa2::TicksToLambda(a->GetValue());
    case 3:
    case 13:
      return a == nullptr ? 0 : a->GetValue() * TSWChanOxa2::kAFRPerLambda;
    default:
      return TRawChannel::GetValue();
  }
}

TChannelDeviceOxa2::~TChannelDeviceOxa2() { StopThread(); }
TChannelDeviceDualOxa2::~TChannelDeviceDualOxa2() { StopThread(); }

void TChannelDeviceOxa2::Build() {
  CreateChannels();
  ReadDeviceSetup();
}

void TChannelDeviceOxa2::ReadDeviceSetup() {
  // The value rules read the blocks under the channel list's lock.
  {
    platform::RecursiveLock lock(Channels().Mutex());
    calibration_.fill(0);
    setup_.fill(0);
  }
  if (Manager() == nullptr) return;
  // The blocks stay zero when there is no manager or when the identity's driver is not the
  // wideband driver.
  auto* driver = dynamic_cast<TOxa2*>(Manager()->GetDriver(Identity()));
  if (driver == nullptr) return;
  TOxa2Block setup{};
  TOxa2Block calibration{};
  (void)driver->ReadSetup(setup.data());
  (void)driver->ReadTPSCalibration(calibration.data());
  // The driver reads fill locals without the lock held, and the finished blocks are then copied in
  // together under it.
  platform::RecursiveLock lock(Channels().Mutex());
  setup_ = setup;
  calibration_ = calibration;
}

void TChannelDeviceOxa2::CreateChannels() { AddRows(Oxa2Table()); }

std::unique_ptr<TSWChannel> TChannelDeviceOxa2::NewChannel(std::uint32_t id, TRawChannel* source_a,
                                                           TRawChannel* /*source_b*/, bool from_device) {
  // Channels read from the module get no source and no blocks. Computed ones point at this set's
  // own blocks, which live as long as the set.
  if (from_device) return std::make_unique<TSWChanOxa2>(id, nullptr, true, nullptr, nullptr);
  return std::make_unique<TSWChanOxa2>(id, source_a, false, &calibration_, &setup_);
}

void TChannelDeviceDualOxa2::CreateChannels() { AddRows(DualOxa2Table()); }

std::unique_ptr<TSWChannel> TChannelDeviceDualOxa2::NewChannel(std::uint32_t id, TRawChannel* source_a,
                                                               TRawChannel* /*source_b*/, bool from_device) {
  return std::make_unique<TSWChanDualOxa2>(id, source_a, nullptr, from_device);
}

}  // namespace device

