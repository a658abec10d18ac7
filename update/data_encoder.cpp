/*
 * Builds a table of 256 nonzero bytes from the seed and turns bytes in place with it: each byte is
 * shifted by the entry at the running index, and the index then moves by that entry, the plain
 * byte and a generator draw. A build reseeds the generator with the reset value, so decoding after
 * a build always starts from the same point for a given seed.
 */
#include "update/data_encoder.h"

namespace update {

void TDataEncoder::SetSeed(std::uint64_t seed) {
  // An equal seed returns without a rebuild, so the index and the generator go on from where they
  // were.
  if (seed == seed_) return;
  seed_ = seed;
  BuildTable();
}

void TDataEncoder::BuildTable() {
  generator_.Seed(static_cast<std::uint32_t>(seed_));
  for (std::size_t i = 0; i < 256; ++i) {
    const auto r1 = static_cast<std::uint64_t>(generator_.Next());
    const auto r2 = static_cast<std::uint64_t>(generator_.Next());
    auto entry = static_cast<std::uint8_t>(r1 * seed_ + r2 + values_.addend1);
    while (entry == 0) {
      entry = static_cast<std::uint8_t>(static_cast<std::uint32_t>(generator_.Next()) + values_.addend2);
    }
    state_[i + 1] = entry;
  }
  InitIndex();
  generator_.Seed(values_.reset);
}

void TDataEncoder::Decode(std::uint8_t* buffer, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint8_t k = state_[0];
    const std::uint8_t step = state_[std::size_t{k} + 1];
    const auto plain = static_cast<std::uint8_t>(buffer[n] + step);
    buffer[n] = plain;
    const auto r = static_cast<std::uint32_t>(generator_.Next());
    state_[0] = static_cast<std::uint8_t>(k + step + plain + r);
  }
}

void TDataEncoder::Encode(std::uint8_t* buffer, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint8_t k = state_[0];
    const std::uint8_t step = state_[std::size_t{k} + 1];
    const std::uint8_t plain = buffer[n];
    buffer[n] = static_cast<std::uint8_t>(plain - step);
    const auto r = static_cast<std::uint32_t>(generator_.Next());
    state_[0] = static_cast<std::uint8_t>(k + step + plain + r);
  }
}

}  // namespace update
