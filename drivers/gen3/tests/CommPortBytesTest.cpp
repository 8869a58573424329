// The port object's byte-count transaction against a pseudo-terminal peer:
// exactly the number of bytes asked for, 119 when they do not come, 111
// when the line fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/serial.h>

#include "PtyPeer.h"
#include "TestHome.h"
#include "serial/CommPort.h"

using hubrix::sim::PtyPeer;
namespace ser = plat::serial;

namespace {

// Far beyond what an answering peer needs on a loaded machine (2 s real
// time under the tests' clock); a silent peer costs the short one.
constexpr int kLongTimeout = 200000;
constexpr int kShortTimeout = 2000;

class CommPortBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(peer_.Create("COM6"));
    peer_.SetBaud(9600);
    ASSERT_TRUE(port_.SetPortName("COM6"));
    ser::DCB dcb{};
    ASSERT_EQ(port_.GetDefaultDcb(&dcb), 0);
    dcb.BaudRate = 9600;
    port_.SetDcb(dcb);
    ASSERT_EQ(port_.Open("COM6", 9600), 0);
  }
  void TearDown() override {
    port_.Close();
    plat::SetTimeScale(0);
  }

  PtyPeer peer_;
  CCommPort port_;
};

TEST_F(CommPortBytes, TheTimeOutsAreAMember) {
  const ser::Timeouts preset = CCommPort().GetCommTimeouts();
  EXPECT_EQ(preset.ReadIntervalTimeout, 5u);
  EXPECT_EQ(preset.ReadTotalTimeoutMultiplier, 5u);
  EXPECT_EQ(preset.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(preset.WriteTotalTimeoutMultiplier, 50u);
  EXPECT_EQ(preset.WriteTotalTimeoutConstant, 0u);
  EXPECT_EQ(port_.SetCommTimeouts(1, 2, 3, 4, 5), 0);
  const ser::Timeouts set = port_.GetCommTimeouts();
  EXPECT_EQ(set.ReadIntervalTimeout, 1u);
  EXPECT_EQ(set.WriteTotalTimeoutConstant, 5u);
}

TEST_F(CommPortBytes, ReadsExactlyTheCountAskedFor) {
  struct Case {
    const char* what;
    std::string answer;
    int count;
    std::string expected;
  } cases[] = {
      {"the whole answer", "ABCD", 4, "ABCD"},
      {"the first bytes of a longer answer", "ABCDEFGH", 5, "ABCDE"},
      // (The default DCB strips NUL bytes.)
      {"binary bytes", "\x01\xAA\xFF\r", 4, "\x01\xAA\xFF\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer_.ClearLog();
    peer_.SetHandler(PtyPeer::FixedReply({hubrix::sim::Reply{c.answer}}));
    char out[16];
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(port_.TransactBytes("Q\r", out, c.count, kLongTimeout), 0);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(c.count)), c.expected);
    EXPECT_EQ(out[c.count], '#');  // nothing past the count is written
    EXPECT_EQ(peer_.Received(), "Q\r");
    peer_.WaitIdle();
  }
}

TEST_F(CommPortBytes, TooFewBytesGive119) {
  struct Case {
    const char* what;
    std::string answer;  // empty: silence
  } cases[] = {{"silence", ""}, {"a short answer", "AB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.answer.empty()) {
      peer_.SetSilent(true);
    } else {
      peer_.SetSilent(false);
      peer_.SetHandler(PtyPeer::FixedReply({hubrix::sim::Reply{c.answer}}));
    }
    char out[8] = {'#'};
    const std::uint32_t start = plat::TickCount();
    EXPECT_EQ(port_.TransactBytes("Q\r", out, 4, kShortTimeout), 119);
    EXPECT_GE(plat::TickCount() - start, static_cast<std::uint32_t>(kShortTimeout));
    EXPECT_EQ(out[0], '\0');
  }
}

// The read half of the transaction (what TransactBytes returns unchanged
// but for 2): the command went out, then the line hung up.
TEST_F(CommPortBytes, ALineThatFailsGives111) {
  peer_.SetSilent(true);
  ASSERT_EQ(port_.WriteAll("Q\r"), 0);
  ASSERT_EQ(port_.WaitForTransmit(), 0);
  ASSERT_TRUE(peer_.WaitReceived([](const std::string& r) { return r == "Q\r"; }));
  peer_.HangUp();
  char out[8] = {'#'};
  EXPECT_EQ(port_.ReadBytes(out, 4, kLongTimeout), 111);
  EXPECT_EQ(out[0], '\0');
}

// A close from another thread waits until a running transfer has ended
// instead of taking the port from under it.
TEST_F(CommPortBytes, ACloseWaitsForTheRunningTransfer) {
  peer_.SetHandler(PtyPeer::FixedReply({hubrix::sim::Reply{"AB"}, hubrix::sim::Reply{"CD", 5000}}));
  char out[4] = {};
  int result = -1;
  std::thread transfer([&] { result = port_.TransactBytes("Q\r", out, 4, kLongTimeout); });
  ASSERT_TRUE(peer_.WaitReceived([](const std::string& r) { return r == "Q\r"; }));
  EXPECT_EQ(port_.Close(), 0);
  transfer.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::string(out, 4), "ABCD");
  EXPECT_FALSE(port_.IsOpen());
}

TEST_F(CommPortBytes, AClosedPortSendsNothing) {
  port_.Close();
  char out[8] = {'#'};
  EXPECT_EQ(port_.TransactBytes("Q\r", out, 4, kShortTimeout), 119);
  EXPECT_EQ(peer_.Received(), "");
}

}  // namespace
