#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Child.h"
#include "SyncTestUtil.h"
#include "TestHome.h"
#include "plat/sync.h"

using hubrix::test::BlockedOnFlock;
using hubrix::test::Child;
using hubrix::test::CurrentHome;
using hubrix::test::HelperProgram;
using hubrix::test::WaitFor;
using synctest::ExpectBlockingTimeout;

namespace {

class NamedMutexTest : public synctest::ScaledTest {};

// A helper process taking the named mutex: `plat_child lock <name> [ms]`.
struct Locker {
  Child child;
  explicit Locker(const std::string& name, std::uint32_t ms = plat::kInfinite,
                  std::vector<std::string> env = {}) {
    std::vector<std::string> args = {"plat_child", "lock", name};
    if (ms != plat::kInfinite) args.push_back(std::to_string(ms));
    EXPECT_TRUE(child.Start(HelperProgram(), args, env));
    std::string line;
    EXPECT_TRUE(child.ReadLine(line));
    EXPECT_EQ(line, "waiting");
  }
  // The wait's result code, elapsed real ms, the process's CPU ms and the
  // waiting thread's voluntary wake-ups.
  bool Result(std::uint32_t& code, double* elapsed = nullptr, double* cpu = nullptr, long* wakes = nullptr,
              int timeoutMs = 5000) {
    std::string line, word;
    if (!child.ReadLine(line, timeoutMs)) return false;
    std::istringstream in(line);
    double e = 0, c = 0;
    long w = -1;
    in >> word >> code >> word >> e >> word >> c >> word >> w;
    if (elapsed) *elapsed = e;
    if (cpu) *cpu = c;
    if (wakes) *wakes = w;
    return true;
  }
  // True when the helper got the lock cleanly.
  bool Acquired() {
    std::uint32_t code = 0xDEAD;
    return Result(code) && code == plat::kWaitObject0;
  }
  bool Release() {
    std::string line;
    return child.WriteLine("unlock") && child.ReadLine(line) && line == "unlocked 1";
  }
};

TEST_F(NamedMutexTest, RecursiveInOneThreadAndExclusiveAcrossThreads) {
  plat::NamedMutex m("Recursive");
  plat::NamedMutex same("Recursive");  // another handle on the same lock
  auto tryFromOtherThread = [&] {
    std::uint32_t r = 0xDEAD;
    std::thread([&] {
      r = same.Lock(0);
      if (r == plat::kWaitObject0) same.Unlock();
    }).join();
    return r;
  };

  EXPECT_FALSE(m.Unlock());  // not owned
  ASSERT_EQ(m.Lock(), plat::kWaitObject0);
  ASSERT_EQ(same.Lock(0), plat::kWaitObject0);  // recursion, through either handle
  EXPECT_EQ(tryFromOtherThread(), plat::kWaitTimeout);
  EXPECT_TRUE(m.Unlock());
  EXPECT_EQ(tryFromOtherThread(), plat::kWaitTimeout);  // still held once
  EXPECT_TRUE(same.Unlock());
  EXPECT_FALSE(m.Unlock());
  EXPECT_EQ(tryFromOtherThread(), plat::kWaitObject0);

  plat::NamedMutex other("Other");  // another name is another lock
  ASSERT_EQ(m.Lock(), plat::kWaitObject0);
  std::uint32_t r = 0;
  std::thread([&] {
    r = other.Lock(0);
    other.Unlock();
  }).join();
  EXPECT_EQ(r, plat::kWaitObject0);
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, UnlockByAnotherThreadFails) {
  plat::NamedMutex m("Owned");
  ASSERT_EQ(m.Lock(), plat::kWaitObject0);
  bool unlocked = true;
  std::thread([&] { unlocked = m.Unlock(); }).join();
  EXPECT_FALSE(unlocked);
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, LockFilesStayInTheLocksFolder) {
  const std::string locks = CurrentHome() + "/locks/";
  struct {
    const char* name;
    const char* file;
  } cases[] = {{"VarneoMutex", "VarneoMutex"},
               {"../escape", "%2E.%2Fescape"},
               {"Global\\Name", "Global%5CName"},
               {"a b.c", "a%20b.c"}};
  for (const auto& c : cases) {
    plat::NamedMutex m(c.name);
    EXPECT_EQ(m.path(), locks + c.file) << c.name;
    ASSERT_EQ(m.Lock(0), plat::kWaitObject0) << c.name;
    EXPECT_TRUE(std::filesystem::exists(m.path())) << c.name;
    EXPECT_TRUE(m.Unlock());
  }
  plat::NamedMutex unnamed("");
  EXPECT_EQ(unnamed.path(), "");
  EXPECT_EQ(unnamed.Lock(0), plat::kWaitObject0);
  EXPECT_TRUE(unnamed.Unlock());
}

TEST_F(NamedMutexTest, ThreadEndingWhileOwningAbandonsIt) {
  plat::NamedMutex m("Abandoned");
  std::thread([&] { ASSERT_EQ(m.Lock(), plat::kWaitObject0); }).join();
  EXPECT_EQ(m.Lock(1000), plat::kWaitAbandoned);  // owned all the same
  EXPECT_TRUE(m.Unlock());
  EXPECT_EQ(m.Lock(0), plat::kWaitObject0);
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, SecondProcessBlocksUntilTheFirstReleases) {
  plat::NamedMutex m("Shared");
  ASSERT_EQ(m.Lock(), plat::kWaitObject0);
  Locker other("Shared");
  ASSERT_TRUE(WaitFor([&] { return BlockedOnFlock(other.child.pid(), m.path()); }));
  ASSERT_TRUE(m.Unlock());
  ASSERT_TRUE(other.Acquired());
  EXPECT_EQ(m.Lock(0), plat::kWaitTimeout);  // now the other process holds it
  EXPECT_TRUE(other.Release());
  EXPECT_EQ(m.Lock(5000), plat::kWaitObject0);
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, HolderKilledReleasesIt) {
  Locker holder("Killed");
  ASSERT_TRUE(holder.Acquired());

  plat::NamedMutex m("Killed");
  std::atomic<std::uint32_t> got{0xDEAD};
  std::thread waiter([&] {
    got = m.Lock();
    if (got == plat::kWaitAbandoned) m.Unlock();
  });
  EXPECT_TRUE(WaitFor([&] { return BlockedOnFlock(getpid(), m.path()); }));
  ASSERT_TRUE(holder.child.Kill());  // kill -9 while it holds the lock
  waiter.join();
  EXPECT_EQ(got, plat::kWaitAbandoned);  // ours, with the news that the holder died

  // After a clean release the next process gets an ordinary lock.
  Locker next("Killed", 5000);
  EXPECT_TRUE(next.Acquired());
  EXPECT_TRUE(next.Release());
}

TEST_F(NamedMutexTest, TimeoutsAreScaledAndCostNoCpu) {
  plat::NamedMutex m("Timed");
  ASSERT_EQ(m.Lock(), plat::kWaitObject0);

  // Another process under a time scale of 0.01: 30000 ms last 300 ms.
  Locker other("Timed", 30000, {"HUBRIX_TIME_SCALE=0.01"});
  std::uint32_t code = 0xDEAD;
  double elapsed = 0, cpu = 0;
  long wakes = -1;
  ASSERT_TRUE(other.Result(code, &elapsed, &cpu, &wakes));
  EXPECT_EQ(code, plat::kWaitTimeout);
  EXPECT_GE(elapsed, 299.0);
  EXPECT_LT(elapsed, 15000.0);  // unscaled: 30 s
  // Blocked, not spinning or polling (see ExpectBlockingTimeout).
  EXPECT_LT(cpu, 150.0);
  EXPECT_GE(wakes, 0);
  EXPECT_LE(wakes, synctest::kBlockingWakeUps);

  // A thread of this process waits for the per-process lock.
  plat::SetTimeScale(0.01);
  std::thread([&] { ExpectBlockingTimeout([&] { return m.Lock(20000); }, 199.0); }).join();
  EXPECT_TRUE(m.Unlock());
}

TEST_F(NamedMutexTest, AWaitThatTimedOutLeavesTheLockFree) {
  Locker holder("Late");
  ASSERT_TRUE(holder.Acquired());

  plat::NamedMutex m("Late");  // waits for the other process's file lock
  ExpectBlockingTimeout([&] { return m.Lock(300); }, 299.0);

  // The file lock our wait left pending must not stay with this process
  // once the holder lets go: a third process gets it.
  EXPECT_TRUE(holder.Release());
  Locker third("Late", 5000);
  ASSERT_TRUE(third.Acquired());
  EXPECT_EQ(m.Lock(0), plat::kWaitTimeout);
  EXPECT_TRUE(third.Release());
  EXPECT_EQ(m.Lock(5000), plat::kWaitObject0);
  EXPECT_TRUE(m.Unlock());
}

}  // namespace
