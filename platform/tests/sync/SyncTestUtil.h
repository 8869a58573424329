// Small helpers shared by the sync tests.
#pragma once
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "plat/sync.h"

namespace synctest {

inline double RealMsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double CpuMs(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Runs `wait`, which must time out after between `minMs` and `maxMs` of
// real time while using (almost) no CPU: it blocks, it does not spin.
inline void ExpectBlockingTimeout(const std::function<std::uint32_t()>& wait, double minMs,
                                  double maxMs = 2000.0) {
  auto t0 = std::chrono::steady_clock::now();
  double cpu0 = CpuMs();
  EXPECT_EQ(wait(), plat::kWaitTimeout);
  double real = RealMsSince(t0);
  EXPECT_GE(real, minMs);
  EXPECT_LT(real, maxMs);
  EXPECT_LT(CpuMs() - cpu0, 20.0);
}

// Restores the environment's time scale after each test.
class ScaledTest : public ::testing::Test {
 protected:
  void TearDown() override { plat::SetTimeScale(0); }
};

}  // namespace synctest
