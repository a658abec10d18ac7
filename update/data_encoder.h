#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/random.h"

namespace update {

// The three fixed values of the descrambler. A package is read correctly
// only with the values it was scrambled with; these are the program's. The
// owner of a descrambler passes them in, so a setting can override them.
struct TDataEncoderValues {
  std::uint8_t addend1 = 0x5A;       // added to every table entry as it is built
  std::uint8_t addend2 = 0x33;       // added to a redrawn entry
  std::uint32_t reset = 0x12345678;  // the generator's seed after a build
};

// The byte descrambler of update packages: a 256-entry table built from a
// 64-bit seed, and a running index that moves with every byte decoded, so
// the result depends only on the sequence of bytes since the last build,
// never on how they were split into calls.
//
// It draws from a generator of its own with the runtime's arithmetic, never
// from the per-thread generator that the USB link draws its tags from.
class TDataEncoder {
 public:
  static constexpr std::size_t kStateSize = 257;
  using State = std::array<std::uint8_t, kStateSize>;

  explicit TDataEncoder(TDataEncoderValues values = {}) : values_(values) {}

  // Both set the one seed: nothing for the current seed, else the seed is
  // stored and the table is built from it. A new descrambler has seed 0 and
  // must not decode before another seed is set.
  void SetSeed1(std::uint64_t seed) { SetSeed(seed); }
  void SetSeed2(std::uint64_t seed) { SetSeed(seed); }

  // Builds the table from the current seed, sets the running index and
  // reseeds the generator with the reset value.
  void BuildTable();
  // The running index becomes table entry 0.
  void InitIndex() { state_[0] = state_[1]; }

  // Decodes count bytes in place, going on from the current state.
  void Decode(std::uint8_t* buffer, std::size_t count);
  // The inverse of Decode from the same state: plain bytes in, scrambled out.
  void Encode(std::uint8_t* buffer, std::size_t count);

  std::uint64_t Seed() const { return seed_; }
  // Byte 0 the running index, bytes 1 to 256 the table.
  const State& GetState() const { return state_; }
  std::uint8_t Index() const { return state_[0]; }
  std::uint8_t Entry(std::size_t i) const { return state_[i + 1]; }
  const platform::RandomGenerator& Generator() const { return generator_; }
  const TDataEncoderValues& Values() const { return values_; }

 private:
  void SetSeed(std::uint64_t seed);

  TDataEncoderValues values_;
  std::uint64_t seed_ = 0;
  State state_{};
  platform::RandomGenerator generator_;
};

}  // namespace update
