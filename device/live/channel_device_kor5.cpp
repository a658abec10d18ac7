/*
 * Computes the values of the fuel and ignition module channels and builds their sets. Each set
 * reads the module's System record before its table is built from it. Every channel value is
 * derived by id, then scaled and clamped in GetValue. Each set class stops its thread in its own
 * destructor, so the thread ends before that class's members go.
 */
#include "device/live/channel_device_kor5.h"

#include <cmath>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"

namespace device {

double TSWChanKor5Base::PercentChange(double a, double b) {
  if (a == 0) return 0;
  // Example: A 50 and B 55 give 5 / 50 x 100 x 100 = 1000.
  return (b - a) / a * 100.0 * 100.0;
}

double TSWChanKor5Base::AngleChange(double a, double b) {
  double d = b - a;
  // Example: A 350 and B 10 give -340, which wraps to 20 and is returned as 2000.
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d * 100.0;
}

double TSWChanKor5Base::GetValue() const {
  const TRawChannel* a = SourceA();
  const TRawChannel* b = SourceB();
  double r = 0;
  switch (Id()) {
    case 256:
    case 257:
      r = a == nullptr ? 0 : a->GetValue();
      break;
    case 258:
    case 259:
    case 262:
    case 263:
    case 266:
    case 267:
    case 270:
    case 271:
    case 278:
    case 279:
      // Ticks of 1/72 microsecond.
      r = a == nullptr ? 0 : a->GetValue() * (1.0 / 72.0);
      break;
    case 260:
    case 264:
    case 268:
    case 272:
      r = (a == nullptr || b == nullptr) ? 0 : PercentChange(a->GetValue(), b->GetValue());
      break;
    case 261:
    case 265:
    case 269:
    case 273:
      r = (a == nullptr || b == nullptr) ? 0 : AngleChange(a->GetValue(), b->GetValue());
      break;
    case 274:
    case 275:
    case 276:
      r = a == nullptr ? 0 : a->GetValue() * 100.0;
      break;
    case 277:
      r = a == nullptr ? 0 : a->GetValue() * 1000.0;
      break;
    default:
      // Device channels, and ids outside 256 to 279, use the stored value.
      r = TRawChannel::GetValue();
      break;
  }
  // Scaling comes before clamping, so minimum and maximum are in scaled units; for example,
  // exponent 2 turns 1000 into 10.
  if (ScaleExponent() != 0) r /= std::pow(10.0, ScaleExponent());
  if (Clamp()) {
    if (r < Minimum()) {
      r = Minimum();
    } else if (r > Maximum()) {
      r = Maximum();
    }
  }
  return r;
}

TChannelDeviceKor5Base::~TChannelDeviceKor5Base() { StopThread(); }
TChannelDeviceKor5::~TChannelDeviceKor5() { StopThread(); }
TChannelDeviceQuen::~TChannelDeviceQuen() { StopThread(); }

void TChannelDeviceKor5Base::ReadDeviceSetup() {
  system_record_.fill(0);
  if (Manager() == nullptr) return;
  // A null manager, or a driver that is not a TKor5, leaves the record all zeros; the read's
  // result is ignored.
  if (auto* driver = dynamic_cast<TKor5*>(Manager()->GetDriver(Identity()))) {
    (void)driver->ReadSystemConfig(system_record_.data());
  }
}

std::int32_t TChannelDeviceKor5Base::FindOutputChannel(std::uint8_t type) const {
  return device::FindOutputChannel(system_record_.data(), type);
}

void TChannelDeviceKor5Base::CreateChannels() { AddRows(Kor5BaseTable(system_record_.data())); }

void TChannelDeviceKor5::CreateChannels() { AddRows(Kor5Table(SystemRecord().data())); }

void TChannelDeviceQuen::CreateChannels() { AddRows(QuenTable(SystemRecord().data())); }

std::unique_ptr<TSWChannel> TChannelDeviceKor5Base::NewChannel(std::uint32_t id, TRawChannel* source_a,
                                                               TRawChannel* source_b, bool from_device) {
  return std::make_unique<TSWChanKor5Base>(id, source_a, source_b, from_device);
}

}  // namespace device
