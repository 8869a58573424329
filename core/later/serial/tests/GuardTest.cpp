// The transaction guard across processes, on one simulated instrument.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>

#include "Child.h"
#include "PtyPeer.h"
#include "TestHome.h"
#include "serial/CommMutex.h"
#include "serial/CommPort.h"

using hubrix::sim::PtyPeer;
using hubrix::test::BlockedOnFlock;
using hubrix::test::Child;
using hubrix::test::WaitFor;

namespace {

// The lines the peer received, without their CR.
std::vector<std::string> Lines(const std::string& received) {
  // Only a CR completes a line, so an unfinished tail is dropped: "A1\rA2" gives just "A1".
  std::vector<std::string> lines;
  std::string line;
  for (char c : received) {
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return lines;
}

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.Create("COM5"));
    peer_.SetBaud(19200);
    // The peer answers each CR-ended line with "ok\r\n", which ends in the terminator that the
    // child processes and the waiter thread set on their ports.
    peer_.SetHandler(PtyPeer::LineHandler('\r', [](const std::string&) { return std::string("ok\r\n"); }));
  }
  PtyPeer peer_;
};

TEST_F(Guard, GuardedSectionsOfTwoProcessesNeverInterleave) {
  constexpr int kSections = 15;
  Child a, b;
  ASSERT_TRUE(a.Start(GUARD_CHILD, {"later_guard_child", "run", "A", std::to_string(kSections)}));
  ASSERT_TRUE(b.Start(GUARD_CHILD, {"later_guard_child", "run", "B", std::to_string(kSections)}));
  std::string line;
  ASSERT_TRUE(a.ReadLine(line, 60000));
  EXPECT_EQ(line, "done 0");
  ASSERT_TRUE(b.ReadLine(line, 60000));
  EXPECT_EQ(line, "done 0");
  const std::vector<std::string> lines = Lines(peer_.Received());
  // Two processes times 15 sections times two lines makes 60. The check must stop the test on a
  // mismatch, because the loop below reads lines[i + 1].
  ASSERT_EQ(lines.size(), 4u * kSections);
  for (std::size_t i = 0; i < lines.size(); i += 2) {
    SCOPED_TRACE(i);
    ASSERT_EQ(lines[i].size(), 2u);
    // Which process goes first is left open; only the pairs are fixed. "B1", "B2" passes, while
    // "A1", "B1" fails because the second line should be "A2".
    EXPECT_EQ(lines[i][1], '1');
    EXPECT_EQ(lines[i + 1], lines[i].substr(0, 1) + "2");  // the same process's second
  }
}

TEST_F(Guard, AKilledHolderHandsTheGuardOn) {
  Child holder;
  ASSERT_TRUE(holder.Start(GUARD_CHILD, {"later_guard_child", "hold", "K"}));
  std::string line;
  ASSERT_TRUE(holder.ReadLine(line, 20000));
  // The child prints this after its own transaction, so "KH\r" has reached the peer before the
  // waiter starts.
  ASSERT_EQ(line, "held 1");

  bool owned = false, abandoned = false;
  int result = -1;
  std::thread waiter([&] {
    CCommMutexLock guard;
    owned = guard.Owned();
    abandoned = guard.Abandoned();
    CCommPort port;
    port.SetPortName("COM5");
    port.SetTerminator("\r\n");
    port.SetTimeout(5000);
    std::string reply;
    result = port.Transact("T1\r", reply);
  });
  // The kill has to come while the waiter is blocked on the lock file; an earlier kill would not
  // show a waiting process taking over.
  EXPECT_TRUE(WaitFor([&] { return BlockedOnFlock(getpid(), OpenCommMutex().path()); }));
  EXPECT_EQ(peer_.Received(), "KH\r");  // the waiter has sent nothing
  ASSERT_TRUE(holder.Kill());
  // The thread writes owned, abandoned and result without a lock, so they may be read only after
  // the join.
  waiter.join();
  EXPECT_TRUE(owned);
  EXPECT_TRUE(abandoned);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(peer_.Received(), "KH\rT1\r");
}

}  // namespace
