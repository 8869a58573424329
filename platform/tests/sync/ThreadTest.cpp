#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "SyncTestUtil.h"
#include "TestHome.h"
#include "plat/sync.h"

using hubrix::test::WaitFor;
using synctest::RealMsSince;

namespace {

class ThreadTest : public synctest::ScaledTest {};

// A body that waits for the stop and counts how it ended.
void WaitForStop(plat::Thread& t, std::atomic<int>& stops, const std::atomic<bool>& stop) {
  t.StopEvent().Wait(plat::kInfinite);
  if (stop) ++stops;
}

TEST_F(ThreadTest, CooperativeStop) {
  plat::Thread t;
  std::atomic<int> stops{0};
  EXPECT_FALSE(t.Running());
  EXPECT_TRUE(t.Join(0));  // nothing started
  ASSERT_TRUE(t.Start([&](const std::atomic<bool>& stop) { WaitForStop(t, stops, stop); }));
  EXPECT_TRUE(t.Running());
  EXPECT_FALSE(t.Start([](const std::atomic<bool>&) {}));  // one body at a time
  t.RequestStop();
  EXPECT_TRUE(t.Join(5000));
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(stops, 1);

  // A finished thread starts again with the stop cleared.
  ASSERT_TRUE(t.Start([&](const std::atomic<bool>& stop) { WaitForStop(t, stops, stop); }));
  EXPECT_FALSE(t.StopEvent().IsSet());
  t.RequestStop();
  EXPECT_TRUE(t.Join());
  EXPECT_EQ(stops, 2);
}

TEST_F(ThreadTest, JoinHonoursAScaledDeadline) {
  plat::SetTimeScale(0.01);
  plat::Event release;
  plat::Thread t;
  ASSERT_TRUE(t.Start([&](const std::atomic<bool>&) { release.Wait(plat::kInfinite); }));
  t.RequestStop();  // ignored by this body
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(t.Join(10000));
  double real = RealMsSince(t0);
  EXPECT_GE(real, 99.0);
  EXPECT_LT(real, 8000.0);  // unscaled: 10 s
  EXPECT_TRUE(t.Running());
  release.Set();
  EXPECT_TRUE(t.Join());
  EXPECT_FALSE(t.Running());
}

TEST_F(ThreadTest, DestructorStopsAndJoins) {
  std::atomic<int> stops{0};
  {
    plat::Thread t;
    ASSERT_TRUE(t.Start([&](const std::atomic<bool>& stop) { WaitForStop(t, stops, stop); }));
  }
  EXPECT_EQ(stops, 1);
}

TEST_F(ThreadTest, EdgeCases) {
  plat::Thread t;
  EXPECT_FALSE(t.Start(nullptr));

  // Joining from the body itself cannot succeed and must not hang.
  std::atomic<int> selfJoin{-1};
  ASSERT_TRUE(t.Start([&](const std::atomic<bool>&) { selfJoin = t.Join(plat::kInfinite); }));
  EXPECT_TRUE(t.Join());
  EXPECT_EQ(selfJoin, 0);

  // A body that throws ends the thread; the process goes on.
  ASSERT_TRUE(t.Start([](const std::atomic<bool>&) { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(t.Join());
  EXPECT_FALSE(t.Running());
}

TEST_F(ThreadTest, StopFlagIsSeenByAPollingBody) {
  plat::Thread t;
  std::atomic<bool> started{false};
  ASSERT_TRUE(t.Start([&](const std::atomic<bool>& stop) {
    started = true;
    while (!stop) t.StopEvent().Wait(10);
  }));
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  t.RequestStop();
  EXPECT_TRUE(t.Join(5000));
}

}  // namespace
