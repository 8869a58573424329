// The shared command transaction: attempts and their quiet times, emulation,
// echo, holding the port open; against a simulated line on a pty.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <plat/clock.h>

#include "PtyPeer.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "serial/SerialPort.h"

using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;
using QT = CommandPolicy::QuietTimes;

namespace {

TEST(AttemptQuietTime, Table) {
  struct Case {
    QT policy;
    int attempts;
    std::vector<std::uint32_t> times;  // per attempt, caller's time 15000
  };
  const Case cases[] = {
      {QT::kFirstHalf, 5, {15000, 15000, 2500, 2500, 2500}},
      {QT::kFirstHalf, 3, {15000, 2500, 2500}},
      {QT::kFirstHalf, 1, {2500}},
      {QT::kFirstHalf, 2, {15000, 2500}},
      {QT::kFirstOnly, 3, {15000, 2500, 2500}},
      {QT::kFirstOnly, 1, {15000}},
      {QT::kAll, 3, {15000, 15000, 15000}},
  };
  for (const Case& c : cases) {
    CommandPolicy p;
    p.quietTimes = c.policy;
    for (int i = 0; i < c.attempts; ++i) {
      EXPECT_EQ(AttemptQuietTime(p, i, c.attempts, 15000), c.times[i])
          << static_cast<int>(c.policy) << " attempt " << i << " of " << c.attempts;
    }
  }
}

TEST(IsEcho, ComparesTheFirstCharacter) {
  char reply[16] = {};
  stComm.bEmulationMode = 1;  // no port: the command is only remembered
  SendCommand("v", reply, sizeof reply, 1, 0);
  stComm.bEmulationMode = 0;
  EXPECT_STREQ(g_szLastCommand, "v");
  EXPECT_TRUE(IsEcho("vM0.0.33"));
  EXPECT_FALSE(IsEcho("M0.0.33"));
  EXPECT_FALSE(IsEcho(""));
  EXPECT_FALSE(IsEcho(nullptr));
}

class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    std::memset(&stComm, 0, sizeof stComm);
    std::strcpy(stComm.szPort, "COM4");
    stComm.nBaudRate = 9600;
    stComm.byByteSize = 8;
    SetCommandPolicy(CommandPolicy{});
    g_nAttempts = 5;
    ASSERT_TRUE(peer_.Create("COM4"));
  }
  void TearDown() override {
    g_port.Close();
    SetCommandPolicy(CommandPolicy{});
    plat::SetTimeScale(0);
  }
  PtyPeer peer_;
  char reply_[256] = {};
};

TEST_F(Transaction, SilenceMakesEveryAttemptWithItsQuietTime) {
  struct Case {
    int attempts;
    std::uint32_t expectMs;  // scaled: the sum of the quiet times
  };
  const Case cases[] = {{5, 2 * 15000 + 3 * 2500}, {3, 15000 + 2 * 2500}, {1, 2500}, {0, 0}};
  // A tenth: the 12 s of scaled room below are 1.2 s of real time, which no
  // scheduler delay on a loaded machine eats up.
  plat::SetTimeScale(0.1);
  peer_.SetSilent(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attempts);
    peer_.ClearLog();
    g_nAttempts = c.attempts;
    const std::uint64_t start = plat::TickCount64();
    EXPECT_EQ(SendCommand("S", reply_, sizeof reply_, 4, 15000), RESULT_RETRY);
    const std::uint64_t elapsed = plat::TickCount64() - start;
    EXPECT_GE(elapsed, c.expectMs);
    // Well below what the caller's quiet time on a later attempt would cost.
    EXPECT_LT(elapsed, c.expectMs + 12000);
    EXPECT_TRUE(peer_.WaitReceivedCount(c.attempts));
    EXPECT_EQ(peer_.Received(), std::string(c.attempts, 'S'));
  }
}

TEST_F(Transaction, StopsAtTheFirstAnswer) {
  int calls = 0;
  peer_.SetHandler([&calls](std::string& pending) -> std::vector<Reply> {
    pending.clear();
    // The first command goes unanswered, the second gets its line.
    return ++calls == 1 ? std::vector<Reply>{} : std::vector<Reply>{{"G12345\r\n"}};
  });
  EXPECT_EQ(SendCommand("R", reply_, sizeof reply_, 1, 15000), RESULT_OK);
  EXPECT_STREQ(reply_, "G12345");
  EXPECT_EQ(peer_.Received(), "RR");
}

TEST_F(Transaction, HoldsThePortOpenOnlyWhenAsked) {
  peer_.SetHandler(PtyPeer::FixedReply({{"M0.0.33-A\r\n"}}));
  for (int hold : {1, 0}) {
    stComm.bHoldPortOpen = hold;
    EXPECT_EQ(SendCommand("v", reply_, sizeof reply_, 1, 2500), RESULT_OK);
    EXPECT_EQ(g_port.IsOpen(), hold == 1);
    EXPECT_TRUE(peer_.WaitIdle());
  }
}

TEST_F(Transaction, FinalCarriageReturnIsDroppedWhenAsked) {
  g_port.SetTrimBeforeTerminator(0);
  CommandPolicy p;
  p.dropFinalCarriageReturn = true;
  SetCommandPolicy(p);
  for (const char* line : {"G12345\r\n", "G12345\n"}) {
    SCOPED_TRACE(line);
    peer_.SetHandler(PtyPeer::FixedReply({{line}}));
    std::memset(reply_, 0, sizeof reply_);
    EXPECT_EQ(SendCommand("R", reply_, sizeof reply_, 1, 2500), RESULT_OK);
    EXPECT_STREQ(reply_, "G12345");
    EXPECT_TRUE(peer_.WaitIdle());
  }
  g_port.SetTrimBeforeTerminator(1);
}

// The emulation answers without touching the port; the emulation condition
// follows the policy.
int Emulate(const char* command, char* reply, std::size_t size) {
  std::snprintf(reply, size, "emulated %s", command);
  return RESULT_OK;
}

TEST_F(Transaction, EmulationNeverTouchesThePort) {
  CommandPolicy p;
  p.emulate = &Emulate;
  SetCommandPolicy(p);
  std::strcpy(stComm.szPort, "COM9");  // no such port
  stComm.bEmulationMode = 1;
  EXPECT_EQ(SendCommand("v", reply_, sizeof reply_, 1, 2500), RESULT_OK);
  EXPECT_STREQ(reply_, "emulated v");
  EXPECT_FALSE(g_port.IsOpen());
  EXPECT_FALSE(g_port.Failed());

  p.emulationNeedsShowStatus = true;
  SetCommandPolicy(p);
  EXPECT_FALSE(EmulationInForce());
  stComm.bShowEmulationStatus = 1;
  EXPECT_TRUE(EmulationInForce());

  p.emulate = nullptr;  // a module without canned replies: empty reply, 0
  SetCommandPolicy(p);
  std::strcpy(reply_, "old");
  EXPECT_EQ(SendCommand("S", reply_, sizeof reply_, 4, 2500), RESULT_OK);
  EXPECT_STREQ(reply_, "");
  EXPECT_EQ(peer_.Received(), "");
}

}  // namespace
