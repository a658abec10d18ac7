#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

// Every list and every object shared between threads holds one of these.
// It is re-entrant for the owning thread: some operations lock twice.
using RecursiveMutex = std::recursive_mutex;
using RecursiveLock = std::unique_lock<std::recursive_mutex>;

// Condition variable usable with a RecursiveMutex. Waiting on it releases
// the mutex once, so wait only where the mutex is held exactly once.
using ConditionVariable = std::condition_variable_any;

}  // namespace platform
