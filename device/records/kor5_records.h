#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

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
  std::int8_t S8(std::size_t offset) const { return static_cast<std::int8_t>(U8(offset)); }
  std::int16_t S16(std::size_t offset) const { return static_cast<std::int16_t>(U16(offset)); }
  std::int32_t S32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
  void SetS8(std::size_t offset, std::int8_t value) { SetU8(offset, static_cast<std::uint8_t>(value)); }
  void SetS16(std::size_t offset, std::int16_t value) { SetU16(offset, static_cast<std::uint16_t>(value)); }
  void SetS32(std::size_t offset, std::int32_t value) { SetU32(offset, static_cast<std::uint32_t>(value)); }

  // Characters [offset, offset + count) as they stand (not terminated).
  std::string Text(std::size_t offset, std::size_t count) const {
    std::string text(count, '\0');
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>(bytes.at(offset + i));
    return text;
  }

 protected:
  // A count read from the module, as far as the record holds elements: a
  // loop over a repeated field runs to this, never to the raw count.
  static int Capped(int count, int capacity) { return count < 0 ? 0 : (count > capacity ? capacity : count); }

  // Offset of element i of a repeated field of `count` elements, `stride`
  // bytes apart from `first`; an index outside the field throws
  // std::out_of_range rather than landing on a neighbouring field.
  static std::size_t Element(std::size_t first, std::size_t stride, int i, int count) {
    if (i < 0 || i >= count) throw std::out_of_range("record field index");
    return first + stride * static_cast<std::size_t>(i);
  }
};

// Bit 31 of an address word of the directories is a flag; the address is the
// word without it.
constexpr std::uint32_t kKor5AddressFlag = 0x80000000u;
constexpr std::uint32_t Kor5Address(std::uint32_t word) { return word & ~kKor5AddressFlag; }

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

// The module memory map: the hardware information names the base
// configuration (flash 0x5000 to 0x6000), which names the map directory and
// the three table directories; the directories name the configuration
// records. Address words of memory space may carry the flag bit 31.

// The base configuration (24 bytes, flash; ReadBaseConfig).
struct TBaseConfig : TKor5Record<24> {
  std::uint32_t StoredSize() const { return U32(0); }
  // Memory space, flag bit included.
  std::uint32_t MapDirectoryWord() const { return U32(4); }
  // Memory space, flag bit included.
  std::uint32_t FramTableWord() const { return U32(12); }
  // Flash space.
  std::uint32_t RWFlashTableAddress() const { return U32(16); }
  std::uint32_t ROFlashTableAddress() const { return U32(20); }
};

// A table directory: its stored size, then address words, word n at 4 * n
// (the stored size counts as word 0).
template <std::size_t N>
struct TKor5Directory : TKor5Record<N> {
  static constexpr int kWords = static_cast<int>(N / 4) - 1;
  std::uint32_t StoredSize() const { return this->U32(0); }
  // Word n, 1 to kWords, as stored (flag bit included).
  std::uint32_t Word(int n) const { return this->U32(this->Element(4, 4, n - 1, kWords)); }
  void SetWord(int n, std::uint32_t word) { this->SetU32(this->Element(4, 4, n - 1, kWords), word); }
};

// The read-only flash directory (20 bytes, flash; table id 1): words 1 to 3
// locate the System, ADC and DAC records; word 4 is not read.
struct TROFlashTable : TKor5Directory<20> {
  std::uint32_t SystemAddress() const { return Word(1); }
  std::uint32_t ADCAddress() const { return Word(2); }
  std::uint32_t DACAddress() const { return Word(3); }
};

// The read-write flash directory (20 bytes, flash; table id 5): words 1 to 4
// locate the Device, Channel and VR records and the 8-byte block 4.
struct TRWFlashTable : TKor5Directory<20> {
  std::uint32_t DeviceAddress() const { return Word(1); }
  std::uint32_t ChannelAddress() const { return Word(2); }
  std::uint32_t VRAddress() const { return Word(3); }
  std::uint32_t Block4Address() const { return Word(4); }
};

// The Fram directory (68 bytes, memory; table id 9): words 1 to 16 (flag bit
// allowed) locate Feature, TPS, Speed/Gear, J1850, Engine Temp, Pressure,
// System Voltage, Wideband, O2, Trim Pot, Pulse Width Tuning, Network,
// Can Rx, Can Tx, Multiple Map Switch and Global Trim, in that order.
struct TFramTable : TKor5Directory<68> {};

// The identity block (16 bytes, flash 0x6100; ReadGuid): four words.
struct TGuidRecord : TKor5Record<16> {
  std::uint32_t Word(int n) const { return U32(Element(0, 4, n, 4)); }
};

// The serial number (16 characters, flash 0x6110; ReadSerialNumber), not
// terminated in the module.
struct TSerialNumber : TKor5Record<16> {
  std::string Characters() const { return Text(0, 16); }
};

// The model number record (22 bytes, flash 0x20000; ReadModelNumber).
struct TModelNumber : TKor5Record<22> {
  std::uint32_t ModelWord() const { return U32(0); }
  // 16 characters, not terminated in the module.
  std::string ModelNumber() const { return Text(4, 16); }
  std::uint16_t MapType() const { return U16(20); }
};

}  // namespace device
