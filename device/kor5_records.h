#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace device {

// A record of module memory or flash as the drivers move it: a packed
// little-endian byte image of N bytes. Drivers fill or send `bytes` whole;
// fields are read and written through accessors at their byte offsets, never
// through a compiler-laid-out struct.
template <std::size_t N>
struct TKor5Record {
  static constexpr std::int32_t kSize = static_cast<std::int32_t>(N);
  std::array<std::uint8_t, N> bytes{};

  std::uint8_t* Data() { return bytes.data(); }
  const std::uint8_t* Data() const { return bytes.data(); }

  std::uint8_t U8(std::size_t offset) const { return bytes.at(offset); }
  std::uint16_t U16(std::size_t offset) const {
    return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
  }
  std::uint32_t U32(std::size_t offset) const {
    return static_cast<std::uint32_t>(bytes.at(offset)) | static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
  }
  void SetU8(std::size_t offset, std::uint8_t value) { bytes.at(offset) = value; }
  void SetU16(std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
  }
  void SetU32(std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
};

// The hardware information record (32 bytes, ReadHardwareInfo). The windows
// tell hardware groups and firmware minimums by the identifier, so its layout
// is: identifier at 0 (23 to 28 on the fuel modules, 9 on a `Quen`
// controller), hardware version at 4, boot loader version at 8, the flash
// address of the base configuration at 20; the other bytes are not read.
struct THardwareInfo : TKor5Record<32> {
  std::uint32_t HardwareIdentifier() const { return U32(0); }
  std::uint32_t HardwareVersion() const { return U32(4); }
  std::uint32_t BootLoaderVersion() const { return U32(8); }
  std::uint32_t BaseConfigAddress() const { return U32(20); }
};

// The firmware version record (8 bytes, ReadFirmwareVersion): the version
// word at 0; bytes 4 to 7 are not read.
struct TFirmwareVersion : TKor5Record<8> {
  std::uint32_t Version() const { return U32(0); }
};

}  // namespace device
