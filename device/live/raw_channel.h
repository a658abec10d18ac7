#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/core/owning_lock_list.h"

namespace device {

// Raw value types: the bytes a module sends for a channel, little-endian.
//   0 u8, 1 s8, 2 u16, 3 s16, 4 u32, 5 s32, 6 32-bit real, 7 64-bit real.
// Any other code has size 0 and reads 0. Flag channels carry kRawTypeFlag.
constexpr std::int8_t kRawTypeU8 = 0;
constexpr std::int8_t kRawTypeS8 = 1;
constexpr std::int8_t kRawTypeU16 = 2;
constexpr std::int8_t kRawTypeS16 = 3;
constexpr std::int8_t kRawTypeU32 = 4;
constexpr std::int8_t kRawTypeS32 = 5;
constexpr std::int8_t kRawTypeFloat = 6;
constexpr std::int8_t kRawTypeDouble = 7;
constexpr std::int8_t kRawTypeFlag = -1;  // 255 as a byte; never decoded

// Bytes of a raw type (0 for codes outside 0..7).
std::int32_t RawTypeSize(std::int8_t raw_type);
// The first bytes of an 8-byte little-endian value read as the raw type.
double DecodeRaw(std::int8_t raw_type, const std::uint8_t* value);

// One live channel of a channel set: the latest raw value and its flags, the
// reference count that decides whether the module is asked for it, and the
// scaling the set's value rules apply.
//
// A channel has no lock of its own: every access is made by a holder of its
// set's list lock (TRawChannelList::Lock).
class TRawChannel {
 public:
  static constexpr std::size_t kValueBytes = 8;

  TRawChannel(std::uint32_t id, bool from_device) : id_(id), from_device_(from_device) {}
  virtual ~TRawChannel() = default;
  TRawChannel(const TRawChannel&) = delete;
  TRawChannel& operator=(const TRawChannel&) = delete;

  // One more reference; a device channel with references is active.
  virtual void Activate();
  // One reference less, never below 0; a device channel without references
  // is no longer active.
  virtual void Release();
  // The stored value read by the raw type; 0 while not valid. No scaling.
  virtual double GetValue() const;

  std::int32_t GetRawSize() const { return RawTypeSize(raw_type_); }

  // Stores `size` bytes at the start of the value and marks it valid.
  void StoreRaw(const std::uint8_t* bytes, std::int32_t size);
  void Invalidate() { valid_ = false; }

  std::uint32_t Id() const { return id_; }
  bool FromDevice() const { return from_device_; }
  bool Valid() const { return valid_; }
  bool Active() const { return active_; }
  std::int32_t References() const { return references_; }
  const std::array<std::uint8_t, kValueBytes>& Value() const { return value_; }

  std::int8_t RawType() const { return raw_type_; }
  std::int32_t ScaleExponent() const { return scale_exponent_; }
  bool Clamp() const { return clamp_; }
  double Minimum() const { return minimum_; }
  double Maximum() const { return maximum_; }
  const std::string& Name() const { return name_; }

  // Filled by the set when the channel is added to it.
  void Describe(std::int8_t raw_type, std::string name, std::int32_t scale_exponent, bool clamp, double minimum,
                double maximum);

 protected:
  // The base rule of Activate and Release, for overrides that fall back to it.
  void AddReference();
  void DropReference();

 private:
  std::array<std::uint8_t, kValueBytes> value_{};
  std::int8_t raw_type_ = 0;
  const std::uint32_t id_;
  const bool from_device_;
  bool valid_ = false;
  bool active_ = false;
  std::int32_t references_ = 0;
  std::int32_t scale_exponent_ = 0;
  bool clamp_ = false;
  double minimum_ = 0;
  double maximum_ = 0;
  std::string name_;
};

// A software channel: either a device channel (from-device set, no sources)
// or a value computed from one or two channels of the same set. The sources
// are not owned. Subclasses give the value rules.
class TSWChannel : public TRawChannel {
 public:
  TSWChannel(std::uint32_t id, TRawChannel* source_a, TRawChannel* source_b, bool from_device)
      : TRawChannel(id, from_device), source_a_(source_a), source_b_(source_b) {}

  // A derived channel keeps no count of its own: it passes the call on to
  // source A, then source B, down to the device channels under it.
  void Activate() override;
  void Release() override;

  TRawChannel* SourceA() const { return source_a_; }
  TRawChannel* SourceB() const { return source_b_; }

 private:
  TRawChannel* const source_a_;
  TRawChannel* const source_b_;
};

// One bit of a source channel's stored value. The source's valid flag is not
// consulted: the flag reports the bits last stored.
class TFlagChannel : public TRawChannel {
 public:
  TFlagChannel(std::uint32_t id, TRawChannel* source, std::uint32_t bit)
      : TRawChannel(id, false), source_(source), bit_(bit) {}

  void Activate() override;
  void Release() override;
  double GetValue() const override;

  TRawChannel* Source() const { return source_; }
  std::uint32_t Bit() const { return bit_; }

 private:
  TRawChannel* const source_;
  const std::uint32_t bit_;
};

// The channels of one set, in the order they were added; owns them. Its lock
// is re-entrant and guards the channels themselves too. Uniqueness in
// AddUnique is by object, not by id.
class TRawChannelList : public TOwningLockList<TRawChannel> {
 public:
  // The first channel in list order with this id, or null.
  TRawChannel* FindByID(std::uint32_t id) const {
    return FindIf([id](const TRawChannel& c) { return c.Id() == id; });
  }
};

}  // namespace device
