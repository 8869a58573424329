// The 6.8 serial channel against a pseudo-terminal peer.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/serial.h>

#include "CommChannel.h"
#include "PtyPeer.h"
#include "TestHome.h"

void SetDriverDefaults() {}
void ExchangeInstrumentSettings(bool) {}

namespace {

using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;
namespace ser = plat::serial;

// Scaled ms: 2 s of real time at the tests' scale, far beyond any answer.
constexpr int kLongTimeout = 200000;
// For replies that never complete.
constexpr int kShortTimeout = 3000;

// Returns 0 when a second port can open the device, else the error of that attempt; EBUSY shows
// that the channel still holds it.
int DeviceInUse(const char* name) {
  ser::Port probe;
  return probe.Open(name) ? 0 : ser::LastError();
}

// Makes n lines with exactly n separators: Lines(2) is "L0\r\nL1\r\n".
std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "L" + std::to_string(i) + "\r\n";
  return text;
}

// Gives each test a channel of its own on COM4 with a scripted peer at the other end. The peer is
// created before the channel is configured, because reading the default DCB needs a device to
// open.
class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    // At this scale a time-out of 3000 lasts 30 ms of real time.
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(peer_.Create("COM4"));
    peer_.SetBaud(0);
    ASSERT_TRUE(channel_.SetPortName("COM4"));
    channel_.SetBaudRate(9600);
    ser::DCB dcb{};
    ASSERT_EQ(channel_.GetDefaultDcb(&dcb), 0);
    channel_.SetDcb(dcb);
  }
  void TearDown() override {
    channel_.Close();
    plat::SetTimeScale(0);
  }
  // Sets every completion criterion at once, so nothing from an earlier case stays active on the
  // same channel.
  void Rule(const char* terminator, int length, const char* separator, int count, int timeout) {
    channel_.SetTerminator(terminator);
    channel_.SetExpectedLength(length);
    channel_.SetSeparator(separator);
    channel_.SetSeparatorCount(count);
    channel_.SetTimeout(timeout);
  }

  // Declared before channel_, so it is destroyed after it: the peer outlives the channel that
  // talks to it.
  PtyPeer peer_;
  CCommChannel channel_;
};

TEST_F(Channel, CompletionRules) {
  struct Case {
    const char* name;
    const char* terminator;
    int length;
    const char* separator;
    int count;
    std::vector<Reply> reply;
    int timeout;
    int result;
    std::string text;
  };
  const std::string nine = Lines(9);
  // The late pieces come after 20000 scaled ms, well inside the long time-out, so a read that ran
  // on would pick them up and the text would differ. The eight-separator case shows that a
  // timed-out transaction still hands over the partial text with its result 2.
  const Case cases[] = {
      // The late piece would be taken by a read that did not stop.
      {"terminator wins over the count", "\r\n", 0, "\r\n", 3, {{"1234\r\n"}, {"late\r\n", 20000}}, kLongTimeout, 0,
       "1234\r\n"},
      {"terminator across pieces", "\r\n", 0, "", 0, {{"12"}, {"34\r", 300}, {"\n", 300}}, kLongTimeout, 0,
       "1234\r\n"},
      {"ninth separator completes", "", 0, "\r\n", 9, {{nine}, {"late\r\n", 20000}}, kLongTimeout, 0, nine},
      {"eight separators time out", "", 0, "\r\n", 9, {{Lines(8)}}, kShortTimeout, 2, Lines(8)},
      {"exact length", "", 6, "", 0, {{"123456789"}}, kLongTimeout, 0, "123456"},
      {"silence with a rule", "\r\n", 0, "", 0, {}, kShortTimeout, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.SetHandler(PtyPeer::FixedReply(c.reply));
    peer_.ClearLog();
    Rule(c.terminator, c.length, c.separator, c.count, c.timeout);
    channel_.SetHoldPortOpen(1);  // the unread rest is purged by the next write
    std::string reply;
    EXPECT_EQ(channel_.Transact("S", reply), c.result);
    EXPECT_EQ(reply, c.text);
    // Lets the peer finish its late piece before the next case installs another handler.
    ASSERT_TRUE(peer_.WaitIdle());
  }
}

// The rule itself, on texts a byte-by-byte read never holds.
TEST(ChannelRule, IsReplyComplete) {
  struct Case {
    const char* name;
    const char* terminator;
    int length;
    int count;
    std::string text;
    bool complete;
  };
  // The criteria rank terminator, then length, then separator count, and a lower one is ignored
  // once a higher one is set. Length and count compare for equality: 7 characters against 6, or
  // ten separators against nine, are not complete. That suits a read which tests the text after
  // each added byte.
  const Case cases[] = {
      {"nothing set, empty text", "", 0, 0, "", true},
      {"terminator, shorter text", "\r\n", 0, 3, "\n", false},
      {"terminator ignores the count", "\r\n", 0, 3, "A\r\n", true},
      {"terminator ignores the length", "\r\n", 4, 0, "ABCDEF\r\n", true},
      {"length below", "", 6, 9, "12345", false},
      {"length exact, count ignored", "", 6, 9, "123456", true},
      {"length above", "", 6, 0, "1234567", false},
      {"nine separators", "", 0, 9, Lines(9), true},
      {"ten separators never", "", 0, 9, Lines(10), false},
      {"overlapping separators count once", "", 0, 2, "\r\n\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCommChannel channel;
    channel.SetTerminator(c.terminator);
    channel.SetExpectedLength(c.length);
    channel.SetSeparator("\r\n");
    channel.SetSeparatorCount(c.count);
    EXPECT_EQ(channel.IsReplyComplete(c.text.data(), static_cast<int>(c.text.size())), c.complete);
  }
}

TEST_F(Channel, NoRuleReturnsAfterOnePass) {
  peer_.SetSilent(true);
  Rule("", 0, "", 0, kLongTimeout);
  const std::uint32_t start = plat::TickCount();
  // Filled beforehand to show that Transact empties the caller's string even when nothing arrives.
  std::string reply = "stale";
  EXPECT_EQ(channel_.Transact("v", reply), 0);
  EXPECT_EQ(reply, "");
  // One pass, one write: far below the reply time-out.
  EXPECT_LT(plat::TickCount() - start, static_cast<std::uint32_t>(kLongTimeout / 2));
  // With no rule the transaction returns without waiting for the peer, so the test must wait for
  // the byte before looking at the log.
  ASSERT_TRUE(peer_.WaitReceivedCount(1));
  EXPECT_EQ(peer_.Received(), "v");
}

TEST_F(Channel, ASilentLineGetsThreeAttemptsAndThePortCloses) {
  peer_.SetSilent(true);
  Rule("\r\n", 0, "", 0, kShortTimeout);
  channel_.SetHoldPortOpen(0);
  std::string reply;
  EXPECT_EQ(channel_.Transact("S", reply), 2);
  // One "S" for each attempt: the command is written again every time, not just read for again.
  EXPECT_EQ(peer_.Received(), "SSS");
  EXPECT_FALSE(channel_.IsOpen());
  // With hold off, the port is given up even after a failed transaction, so another opener
  // succeeds.
  EXPECT_EQ(DeviceInUse("COM4"), 0);
}

TEST_F(Channel, HoldOpenKeepsThePortUntilClose) {
  peer_.SetHandler(PtyPeer::FixedReply({{"OK\r\n"}}));
  Rule("\r\n", 0, "", 0, kLongTimeout);
  channel_.SetHoldPortOpen(1);
  EXPECT_EQ(channel_.GetHoldPortOpen(), 1);
  std::string reply;
  ASSERT_EQ(channel_.Transact("R", reply), 0);
  // A successful transaction leaves the port open under hold, and only the explicit Close below
  // frees the device.
  EXPECT_EQ(DeviceInUse("COM4"), EBUSY);
  EXPECT_EQ(channel_.Close(), 0);
  EXPECT_EQ(DeviceInUse("COM4"), 0);
}

TEST_F(Channel, AReplyReaching4095CharactersEndsAtOnce) {
  // The reply has no CR LF, so the terminator rule can never complete it; reaching the size limit
  // is what ends the read, and the result is 2.
  peer_.SetHandler(PtyPeer::FixedReply({{std::string(4095, 'x')}}));
  Rule("\r\n", 0, "", 0, kLongTimeout);
  channel_.SetHoldPortOpen(1);
  const std::uint32_t start = plat::TickCount();
  std::string reply;
  EXPECT_EQ(channel_.Transact("M", reply), 2);
  // The size is that of one reply, not three, so each attempt starts with an empty text.
  EXPECT_EQ(reply.size(), 4095u);
  // Three attempts, none waiting for its time-out.
  EXPECT_LT(plat::TickCount() - start, static_cast<std::uint32_t>(kLongTimeout / 2));
}

TEST_F(Channel, DisabledChannelSendsNothing) {
  peer_.SetHandler(PtyPeer::FixedReply({{"OK\r\n"}}));
  Rule("\r\n", 0, "", 0, kLongTimeout);
  channel_.SetEnabled(0);
  std::string reply;
  // Disabled, the channel reports 0 with an empty reply. SendCommand turns that combination into
  // 119, so its callers do not take it for an answer.
  EXPECT_EQ(channel_.Transact("S", reply), 0);
  EXPECT_EQ(reply, "");
  EXPECT_FALSE(channel_.IsOpen());
  EXPECT_EQ(peer_.Received(), "");
}

TEST_F(Channel, DefaultDcbOnAClosedPortLeavesItClosed) {
  ser::DCB dcb{};
  ASSERT_FALSE(channel_.IsOpen());
  // The port is closed before the call and must be closed after it, so reading the defaults may
  // open the device only for the moment.
  ASSERT_EQ(channel_.GetDefaultDcb(&dcb), 0);
  EXPECT_FALSE(channel_.IsOpen());
  EXPECT_EQ(DeviceInUse("COM4"), 0);
  EXPECT_EQ(dcb.DCBlength, sizeof(ser::DCB));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.XoffLim, 8192);
  // The two masks do not overlap and together cover the low 15 bits: the first set must be on, the
  // second off.
  EXPECT_EQ(dcb.Flags & 0x4801u, 0x4801u);
  EXPECT_EQ(dcb.Flags & 0x37FEu, 0u);
}

TEST_F(Channel, NoPortNameOrNoDevice) {
  CCommChannel unnamed;
  ser::DCB dcb{};
  // Each method has its own failure code: 1 from GetDefaultDcb, 2 from Transact and 111 from Open.
  // COM9 has a name but no peer was created for it, and it fails with the same codes as no name at
  // all.
  EXPECT_EQ(unnamed.GetDefaultDcb(&dcb), 1);
  std::string reply;
  unnamed.SetTerminator("\r\n");
  EXPECT_EQ(unnamed.Transact("v", reply), 2);
  CCommChannel missing;
  missing.SetPortName("COM9");
  EXPECT_EQ(missing.GetDefaultDcb(&dcb), 1);
  EXPECT_EQ(missing.Transact("v", reply), 2);
  EXPECT_EQ(missing.Open("COM9", 9600), 111);
}

}  // namespace
