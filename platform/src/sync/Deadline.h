// Deadlines of the platform's waits: `ms` of scaled time turned into a point
// of the real monotonic clock, and condition-variable waits that honour it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "plat/clock.h"

namespace plat::detail {

struct Deadline {
  bool infinite = true;
  std::chrono::steady_clock::time_point at{};

  static Deadline After(std::uint32_t ms) {
    Deadline d;
    if (ms == kInfinite) return d;
    d.infinite = false;
    d.at = std::chrono::steady_clock::now() + std::chrono::milliseconds(RealMs(ms));
    return d;
  }
  bool Passed() const { return !infinite && std::chrono::steady_clock::now() >= at; }
};

// Waits until `ready` holds (true) or the deadline passes (false).
template <class Pred>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, const Deadline& d,
               Pred ready) {
  if (d.infinite) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_until(lock, d.at, ready);
}

}  // namespace plat::detail
