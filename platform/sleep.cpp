/*
 * Sleeps the calling thread for ms milliseconds; zero or a negative value returns at once.
 */
#include "platform/sleep.h"

#include <chrono>
#include <thread>

namespace platform {

void Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
