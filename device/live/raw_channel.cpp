/*
 * Decodes the little-endian bytes a channel stores into numbers and keeps per-channel activation
 * counts. Raw channels hold the last bytes stored and their type. Software channels either count
 * references themselves, when read from the module, or pass activation on to their sources. Flag
 * channels pass activation to their one source and read a single bit of its stored word.
 */
#include "device/live/raw_channel.h"

#include <algorithm>
#include <cstring>

namespace device {

std::int32_t RawTypeSize(std::int8_t raw_type) {
  switch (raw_type) {
    case kRawTypeU8:
    case kRawTypeS8:
      return 1;
    case kRawTypeU16:
    case kRawTypeS16:
      return 2;
    case kRawTypeU32:
    case kRawTypeS32:
    case kRawTypeFloat:
      return 4;
    case kRawTypeDouble:
      return 8;
    default:
      return 0;
  }
}

namespace {

std::uint64_t LoadLE(const std::uint8_t* p, int size) {
  std::uint64_t v = 0;
  // Bytes are folded in from the highest address down, so {0x34, 0x12} gives 0x1234.
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

double DecodeRaw(std::int8_t raw_type, const std::uint8_t* value) {
  switch (raw_type) {
    case kRawTypeU8:
      return static_cast<double>(value[0]);
    case kRawTypeS8:
      return static_cast<double>(static_cast<std::int8_t>(value[0]));
    case kRawTypeU16:
      return static_cast<double>(static_cast<std::uint16_t>(LoadLE(value, 2)));
    case kRawTypeS16:
      // Narrowing to the signed type supplies the sign: the bytes FF FF read as 65535 for U16 and
      // as -1 for S16.
      return static_cast<double>(static_cast<std::int16_t>(LoadLE(value, 2)));
    case kRawTypeU32:
      return static_cast<double>(static_cast<std::uint32_t>(LoadLE(value, 4)));
    case kRawTypeS32:
      return static_cast<double>(static_cast<std::int32_t>(LoadLE(value, 4)));
    case kRawTypeFloat: {
      const auto bits = static_cast<std::uint32_t>(LoadLE(value, 4));
      float f;
      // memcpy reinterprets the assembled bits as a float without breaking aliasing rules.
      std::memcpy(&f, &bits, sizeof f);
      return static_cast<double>(f);
    }
    case kRawTypeDouble: {
      const std::uint64_t bits = LoadLE(value, 8);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    default:
      return 0;
  }
}

void TRawChannel::AddReference() {
  ++references_;
  // Only channels read from the module track active_, which turns on with the first reference.
  if (references_ > 0 && from_device_) active_ = true;
}

void TRawChannel::DropReference() {
  // A release without a matching activation does nothing, so the count never drops below zero and
  // two activations need two releases to clear active_.
  if (references_ <= 0) return;
  --references_;
  if (references_ == 0 && from_device_) active_ = false;
}

void TRawChannel::Activate() { AddReference(); }

void TRawChannel::Release() { DropReference(); }

double TRawChannel::GetValue() const {
  // A channel with nothing stored yet reads 0.
  if (!valid_) return 0;
  return DecodeRaw(raw_type_, value_.data());
}

void TRawChannel::StoreRaw(const std::uint8_t* bytes, std::int32_t size) {
  // Size is clamped to the range 0 to kValueBytes. A size of 0 or less still marks the value
  // valid, and bytes past the copied size keep their old contents.
  const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(size, 0, kValueBytes));
  if (n > 0) std::memcpy(value_.data(), bytes, n);
  valid_ = true;
}

void TRawChannel::Describe(std::int8_t raw_type, std::string name, std::int32_t scale_exponent, bool clamp,
                           double minimum, double maximum) {
  raw_type_ = raw_type;
  name_ = std::move(name);
  scale_exponent_ = scale_exponent;
  clamp_ = clamp;
  minimum_ = minimum;
  maximum_ = maximum;
}

void TSWChannel::Activate() {
  if (FromDevice()) {
    AddReference();
    return;
  }
  // Computed channels hold no count of their own: each activation and release goes to the sources,
  // so calls must stay paired.
  if (source_a_ != nullptr) source_a_->Activate();
  if (source_b_ != nullptr) source_b_->Activate();
}

void TSWChannel::Release() {
  if (FromDevice()) {
    DropReference();
    return;
  }
  if (source_a_ != nullptr) source_a_->Release();
  if (source_b_ != nullptr) source_b_->Release();
}

void TFlagChannel::Activate() {
  if (source_ != nullptr) source_->Activate();
}

void TFlagChannel::Release() {
  if (source_ != nullptr) source_->Release();
}

double TFlagChannel::GetValue() const {
  if (source_ == nullptr) return 0;
  const std::uint8_t* v = source_->Value().data();
  std::uint32_t word = 0;
  switch (source_->RawType()) {
    case kRawTypeU8:
      word = v[0];
      break;
    case kRawTypeS8:
      // Signed sources are sign-extended, so an S8 of 0x80 becomes 0xFFFFFF80 and bits 7 to 31 all
      // read 1.
      word = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v[0])));
      break;
    case kRawTypeU16:
      word = static_cast<std::uint32_t>(LoadLE(v, 2));
      break;
    case kRawTypeS16:
      word = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(LoadLE(v, 2))));
      break;
    case kRawTypeU32:
    case kRawTypeS32:
      word = static_cast<std::uint32_t>(LoadLE(v, 4));
      break;
    default:
      word = 0;
      break;
  }
  // bit_ % 32 keeps the shift below 32. Example: the U16 bytes {0x05, 0x00} at bit 2 give (5 >> 2)
  // & 1 = 1. Float and double sources read 0.
  return ((word >> (bit_ % 32)) & 1u) != 0 ? 1.0 : 0.0;
}

}  // namespace device
