#pragma once

#include <cstdint>

namespace platform {

// The runtime's linear congruential generator: state = state * 22695477 + 1
// (mod 2^32); a draw returns bits 16 to 30 of the new state (0 to 32767).
// Seeding sets the state and discards one draw. Stored update packages depend
// on this exact sequence.
class RandomGenerator {
 public:
  static constexpr std::uint32_t kInitialState = 1;

  RandomGenerator() = default;
  explicit RandomGenerator(std::uint32_t state) : state_(state) {}

  int Next() {
    state_ = state_ * 22695477u + 1u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  void Seed(std::uint32_t seed) {
    state_ = seed;
    Next();
  }
  std::uint32_t State() const { return state_; }

 private:
  std::uint32_t state_ = kInitialState;
};

// The calling thread's own generator; each thread's starts at state 1.
RandomGenerator& ThreadRandom();

// Draws one value from the calling thread's generator.
inline int Random() { return ThreadRandom().Next(); }
// Seeds the calling thread's generator.
inline void RandSeed(std::uint32_t seed) { ThreadRandom().Seed(seed); }

}  // namespace platform
