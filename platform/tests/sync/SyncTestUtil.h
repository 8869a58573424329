// Small helpers shared by the sync tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "ThreadCost.h"
#include "plat/sync.h"

namespace synctest {

inline double RealMsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

inline double CpuMs() { return hubrix::test::ThreadCpuMs(); }
using hubrix::test::kBlockingWakeUps;

// Runs `wait`, which must time out after between `minMs` and `maxMs` of
// real time without spinning or polling: it blocks.  The proof does not
// rest on speed: a spinning wait uses the processor for the whole wait (a
// sanitizer makes the start of a wait dearer, never anywhere near half of
// it), and a polling one wakes far more often than a blocking one.
inline void ExpectBlockingTimeout(const std::function<std::uint32_t()>& wait, double minMs,
                                  double maxMs = 10000.0) {
  auto t0 = std::chrono::steady_clock::now();
  double cpu0 = CpuMs();
  const long wakes0 = hubrix::test::ThreadWakeUps();
  EXPECT_EQ(wait(), plat::kWaitTimeout);
  const long wakes = hubrix::test::ThreadWakeUps() - wakes0;
  double real = RealMsSince(t0);
  EXPECT_GE(real, minMs);
  EXPECT_LT(real, maxMs);
  EXPECT_LT(CpuMs() - cpu0, minMs / 2) << "processor time of a wait of " << real << " ms";
  EXPECT_LE(wakes, kBlockingWakeUps) << "wake-ups during a wait of " << real << " ms";
}

// Restores the environment's time scale after each test.
class ScaledTest : public ::testing::Test {
 protected:
  void TearDown() override { plat::SetTimeScale(0); }
};

}  // namespace synctest
