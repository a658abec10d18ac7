#pragma once

#include <array>
#include <cstdint>

namespace map {

// Output kinds of the layout block.
inline constexpr std::uint8_t kOutputFuel = 1;
inline constexpr std::uint8_t kOutputIgnition = 2;

// The module's 11-byte output layout (bytes 4 to 14 of its system record),
// kept as a byte image: byte 0 number of outputs, 1 number of cylinders,
// 2 number of gears, 3-6 the cylinder (from 0) each output serves, 7-10 the
// kind of each output (1 fuel injector, 2 ignition).
struct TKorLayoutBlock {
  static constexpr int kSize = 11;
  std::array<std::uint8_t, kSize> Bytes{};

  std::uint8_t GetNumChannels() const { return Bytes[0]; }
  std::uint8_t GetNumCylinders() const { return Bytes[1]; }
  std::uint8_t GetNumGears() const { return Bytes[2]; }
  // Cylinder served by output n (0 to 3); 0 for any other n.
  std::uint8_t GetAssocCylinder(int n) const { return n >= 0 && n < 4 ? Bytes[static_cast<std::size_t>(3 + n)] : 0; }
  // Kind of output n (0 to 3); 0 for any other n.
  std::uint8_t GetChannelType(int n) const { return n >= 0 && n < 4 ? Bytes[static_cast<std::size_t>(7 + n)] : 0; }

  void SetNumChannels(std::uint8_t v) { Bytes[0] = v; }
  void SetNumCylinders(std::uint8_t v) { Bytes[1] = v; }
  void SetNumGears(std::uint8_t v) { Bytes[2] = v; }
  void SetAssocCylinder(int n, std::uint8_t v) {
    if (n >= 0 && n < 4) Bytes[static_cast<std::size_t>(3 + n)] = v;
  }
  void SetChannelType(int n, std::uint8_t v) {
    if (n >= 0 && n < 4) Bytes[static_cast<std::size_t>(7 + n)] = v;
  }

  friend bool operator==(const TKorLayoutBlock&, const TKorLayoutBlock&) = default;
};

// The module's 15-byte O2 sensor (wideband) record as a device map keeps
// it, a byte image in the module's record layout: byte 4 number of sensors
// (0 to 2), byte 10 and byte 14 the output masks of sensor 1 and 2 (bit n
// stands for output n). The transfers copy the record's bytes in and out.
struct TKorWidebandBlock {
  static constexpr int kSize = 15;
  std::array<std::uint8_t, kSize> Bytes{};

  std::uint8_t GetNumSensors() const { return Bytes[4]; }
  void SetNumSensors(std::uint8_t v) { Bytes[4] = v; }
  // Output mask of sensor 0 or 1; 0 for any other sensor.
  std::uint8_t GetCylinderMask(int sensor) const {
    return sensor == 0 ? Bytes[10] : sensor == 1 ? Bytes[14] : 0;
  }
  void SetCylinderMask(int sensor, std::uint8_t v) {
    if (sensor == 0) Bytes[10] = v;
    if (sensor == 1) Bytes[14] = v;
  }

  friend bool operator==(const TKorWidebandBlock&, const TKorWidebandBlock&) = default;
};

}  // namespace map
