/*
 * Gives each thread its own generator, built on first use.
 */
#include "platform/random.h"

namespace platform {

RandomGenerator& ThreadRandom() {
  thread_local RandomGenerator generator;
  return generator;
}

}  // namespace platform
