/*
 * Checks plat::Event alone and through WaitForEvents: which waits succeed, what they return and
 * which events they leave set. Zero timeouts probe the state without blocking. The threaded tests
 * set events from the test thread and watch atomics that the waiting threads write, polling them
 * with WaitFor. A successful wait uses up an auto-reset event but leaves a manual-reset one set,
 * and most expectations follow from that difference.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SyncTestUtil.h"
#include "TestHome.h"
#include "plat/sync.h"

using hubrix::test::WaitFor;
using synctest::ExpectBlockingTimeout;

namespace {

class EventTest : public synctest::ScaledTest {};

TEST_F(EventTest, ManualAndAutoReset) {
  plat::Event manual(true, true);
  EXPECT_EQ(manual.Wait(0), plat::kWaitObject0);
  EXPECT_EQ(manual.Wait(0), plat::kWaitObject0);  // stays set
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());
  EXPECT_EQ(manual.Wait(0), plat::kWaitTimeout);

  plat::Event autoReset(false, false);
  EXPECT_EQ(autoReset.Wait(0), plat::kWaitTimeout);
  autoReset.Set();
  EXPECT_TRUE(autoReset.IsSet());
  EXPECT_EQ(autoReset.Wait(0), plat::kWaitObject0);
  EXPECT_EQ(autoReset.Wait(0), plat::kWaitTimeout);  // taken by the first wait
}

TEST_F(EventTest, ScaledWaitTakesAHundredthWithoutSpinning) {
  // With this scale a wait of 20000 ms lasts 200 ms of real time; the lower bound of 199.0 leaves
  // one ms of slack.
  plat::SetTimeScale(0.01);
  plat::Event never, a, b;
  plat::Event* both[] = {&a, &b};
  ExpectBlockingTimeout([&] { return never.Wait(20000); }, 199.0);
  ExpectBlockingTimeout([&] { return plat::WaitForEvents(both, 2, false, 20000); }, 199.0);
  ExpectBlockingTimeout([&] { return plat::WaitForEvents(both, 2, true, 20000); }, 199.0);
}

// Starts `n` threads that each wait once on `e` and count their release.
struct Waiters {
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  Waiters(plat::Event& e, int n) {
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&] {
        if (e.Wait(plat::kInfinite) == plat::kWaitObject0) ++released;
      });
    }
  }
  // The threads wait without a time limit, so the join returns only once each has been released:
  // three waiters on an auto-reset event need three Sets. The event must be declared before the
  // Waiters, so that it outlives the threads using it.
  ~Waiters() {
    for (auto& t : threads) t.join();
  }
};

TEST_F(EventTest, AutoResetReleasesOneWaiterPerSet) {
  plat::Event e(false, false);
  Waiters w(e, 3);
  e.Set();
  // The release is awaited before the next Set because an auto-reset event holds a single signal:
  // a second Set on an event still set would add nothing, and one waiter would never wake.
  ASSERT_TRUE(WaitFor([&] { return w.released == 1; }));
  // Here the expected outcome is the timeout: for 100 ms no second thread may get through on the
  // same Set.
  EXPECT_FALSE(WaitFor([&] { return w.released > 1; }, 100));
  EXPECT_FALSE(e.IsSet());
  e.Set();
  ASSERT_TRUE(WaitFor([&] { return w.released == 2; }));
  e.Set();
  ASSERT_TRUE(WaitFor([&] { return w.released == 3; }));
}

TEST_F(EventTest, ManualResetReleasesEveryWaiter) {
  plat::Event e(true, false);
  Waiters w(e, 3);
  // One Set serves all three: the event stays set, so a thread that reaches its Wait only after
  // this line passes too.
  e.Set();
  ASSERT_TRUE(WaitFor([&] { return w.released == 3; }));
  EXPECT_TRUE(e.IsSet());
}

TEST_F(EventTest, WaitForEventsTable) {
  // Three events; `set` says which are signalled before the wait, `manual`
  // which are manual-reset; `after` which are still signalled afterwards.
  struct Case {
    const char* what;
    bool manual[3];
    bool set[3];
    bool waitAll;
    // For "any" this is kWaitObject0 plus the index of the event taken: with events 1 and 2 set it
    // is + 1, and event 2 keeps its signal. A satisfied "all" gives plain kWaitObject0.
    std::uint32_t result;
    bool after[3];
  } cases[] = {
      {"any, none set", {false, false, false}, {false, false, false}, false, plat::kWaitTimeout,
       {false, false, false}},
      {"any takes the lowest", {false, false, false}, {false, true, true}, false,
       plat::kWaitObject0 + 1, {false, false, true}},
      {"any, manual stays set", {true, true, true}, {false, false, true}, false,
       plat::kWaitObject0 + 2, {false, false, true}},
      {"all, one missing takes nothing", {false, false, false}, {true, true, false}, true,
       plat::kWaitTimeout, {true, true, false}},
      {"all, autos taken together", {false, true, false}, {true, true, true}, true,
       plat::kWaitObject0, {false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::Event e0(c.manual[0], c.set[0]), e1(c.manual[1], c.set[1]), e2(c.manual[2], c.set[2]);
    plat::Event* list[] = {&e0, &e1, &e2};
    EXPECT_EQ(plat::WaitForEvents(list, 3, c.waitAll, 0), c.result);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list[i]->IsSet(), c.after[i]) << i;
  }
}

TEST_F(EventTest, WaitForEventsRefusesBadLists) {
  plat::Event a(true, true), b;
  plat::Event* dup[] = {&a, &a};
  plat::Event* withNull[] = {&a, nullptr};
  // One entry over the limit. The same event repeated is allowed for "any", so only the length can
  // cause the refusal.
  std::vector<plat::Event*> tooMany(plat::kMaxWaitEvents + 1, &b);
  EXPECT_EQ(plat::WaitForEvents(dup, 2, true, 0), plat::kWaitFailed);
  EXPECT_EQ(plat::WaitForEvents(dup, 2, false, 0), plat::kWaitObject0);  // fine for "any"
  EXPECT_EQ(plat::WaitForEvents(withNull, 2, false, 0), plat::kWaitFailed);
  EXPECT_EQ(plat::WaitForEvents(dup, 0, false, 0), plat::kWaitFailed);
  EXPECT_EQ(plat::WaitForEvents(nullptr, 1, false, 0), plat::kWaitFailed);
  EXPECT_EQ(plat::WaitForEvents(tooMany.data(), tooMany.size(), false, 0), plat::kWaitFailed);
}

TEST_F(EventTest, WaitForAnyWakesOnTheEventSet) {
  plat::Event a(false, false), b(false, false);
  plat::Event* list[] = {&a, &b};
  std::atomic<std::uint32_t> result{0xDEAD};
  std::thread waiter([&] { result = plat::WaitForEvents(list, 2, false, plat::kInfinite); });
  // This may run before the waiter has started waiting; the event holds its signal until then, so
  // either order gives the same result.
  b.Set();
  waiter.join();
  EXPECT_EQ(result, plat::kWaitObject0 + 1);
  EXPECT_FALSE(b.IsSet());
}

TEST_F(EventTest, WaitForAllWaitsForTheLastOne) {
  plat::Event a(false, false), b(false, false);
  plat::Event* list[] = {&a, &b};
  std::atomic<std::uint32_t> result{0xDEAD};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    result = plat::WaitForEvents(list, 2, true, plat::kInfinite);
    done = true;
  });
  a.Set();
  // Only one of the two events is set, so the waiter must still be blocked after 100 ms.
  EXPECT_FALSE(WaitFor([&] { return done.load(); }, 100));
  EXPECT_TRUE(a.IsSet());  // not taken while b is missing
  b.Set();
  waiter.join();
  EXPECT_EQ(result, plat::kWaitObject0);
  EXPECT_FALSE(a.IsSet());
  EXPECT_FALSE(b.IsSet());
}

}  // namespace
