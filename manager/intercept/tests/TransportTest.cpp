// The intercept's port transport against a pseudo-terminal peer: the
// byte-count, line and idle-wait transfers and the instrument transaction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/serial.h>

#include "InstrumentComm.h"
#include "PtyPeer.h"
#include "TestHome.h"

using hubrix::intercept::CInstrumentComm;
using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;
namespace ser = plat::serial;

namespace {

// Time-outs an answering peer never reaches, even on a loaded machine
// (2 s of real time under the tests' clock); silent peers cost the short one.
constexpr int kLongTimeout = 200000;
constexpr int kShortTimeout = 3000;

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(peer_.Create("COM6"));
    peer_.SetBaud(19200);
    ASSERT_TRUE(comm_.SetPortName("COM6"));
    ser::DCB dcb{};
    ASSERT_EQ(comm_.GetDefaultDcb(&dcb), 0);
    dcb.BaudRate = 19200;
    comm_.SetDcb(dcb);
    comm_.SetTimeout(kLongTimeout);
  }
  void TearDown() override {
    comm_.Close();
    plat::SetTimeScale(0);
  }
  // Answers each command line (ending CR) with `answer`.
  void Answer(std::function<std::string(const std::string&)> answer) {
    peer_.SetHandler(PtyPeer::LineHandler('\r', std::move(answer)));
  }
  void OpenHeld() {
    comm_.SetHoldOpen(true);
    ASSERT_EQ(comm_.Open("COM6", 19200), 0);
  }

  PtyPeer peer_;
  CInstrumentComm comm_;
};

TEST_F(Transport, TransactBytesReadsExactlyTheCountAndTurnsATimeOutInto119) {
  OpenHeld();
  Answer([](const std::string& line) { return line == "S" ? std::string("0123456789") : std::string(); });
  char out[16] = {};
  EXPECT_EQ(comm_.TransactBytes("S\r", out, 6, kLongTimeout), 0);
  EXPECT_EQ(std::string(out, 6), "012345");
  // The paced peer is still sending the tail of that reply: once it has gone
  // out whole, the next transaction's purge drops it (a tail arriving after
  // the purge would complete the next count).
  ASSERT_TRUE(peer_.WaitSentCount(10));
  ASSERT_TRUE(peer_.WaitIdle());
  // Fewer bytes than asked: the time-out, as 119.
  std::fill(std::begin(out), std::end(out), 'z');
  EXPECT_EQ(comm_.TransactBytes("S\r", out, 12, kShortTimeout), 119);
  EXPECT_EQ(out[0], '\0');
  // The peer's reader may still be catching up with the second command.
  EXPECT_TRUE(peer_.WaitReceivedCount(4));
  EXPECT_EQ(peer_.Received(), "S\rS\r");
}

TEST_F(Transport, TransactLinesCountsLineEndsAndDropsOnlyTheFinalOne) {
  struct Case {
    const char* name;
    std::string reply;
    int lines;
    bool stopWhenIdle;
    int result;
    std::string text;
  };
  const Case cases[] = {
      {"CR LF lines", "12\r\n34\r\n", 2, false, 0, "12\r\n34"},
      {"LF alone keeps the last character", "12\n34\n", 2, false, 0, "12\n34"},
      {"bytes after the last line are not read", "1\r\n2\r\n3\r\n", 1, false, 0, "1"},
      {"idle stop keeps the text as it came", "12\r\n3", 5, true, 0, "12\r\n3"},
      {"too few lines", "12\r\n", 2, false, 119, "12\r\n"},
  };
  OpenHeld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer([&](const std::string&) { return c.reply; });
    char buffer[64];
    // The time-out restarts with every byte: a short one could end a reply
    // whose next byte a loaded machine delays.  Only the idle stop and the
    // missing line wait it out.
    EXPECT_EQ(comm_.TransactLines("M\r", buffer, sizeof buffer, c.lines, kLongTimeout, c.stopWhenIdle), c.result);
    EXPECT_EQ(std::string(buffer), c.text);
    // Bytes the peer was still sending when the transaction purged its
    // queue belong to this case, not the next.
    ASSERT_TRUE(peer_.WaitIdle());
    EXPECT_EQ(comm_.DrainInput(), 0);
  }
}

TEST_F(Transport, LineReadsStopAtTheBuffer) {
  OpenHeld();
  peer_.SetBaud(0);
  Answer([](const std::string&) { return std::string(100, 'x') + "\r\n"; });
  char buffer[16];
  ASSERT_EQ(comm_.WriteAll("M\r"), 0);
  EXPECT_EQ(comm_.ReadLines(buffer, sizeof buffer, 1, kLongTimeout, false), 2);
  EXPECT_EQ(std::string(buffer), std::string(15, 'x'));
}

TEST_F(Transport, WaitForDataTakesWhatSettledWithinTheBuffer) {
  OpenHeld();
  char out[64];
  EXPECT_EQ(comm_.WaitForData(out, sizeof out, kShortTimeout), 2);  // nothing came
  EXPECT_STREQ(out, "");
  // The data settles once the count holds still for one poll (about 1 ms):
  // a paced reply would come byte by byte, each at the peer thread's next
  // wake-up, which a loaded machine may put off longer than that.  So the
  // text comes in one piece, after a pause the wait has to sit out.
  peer_.SetBaud(0);
  peer_.Send("hello", 100);
  EXPECT_EQ(comm_.WaitForData(out, sizeof out, kLongTimeout), 0);
  EXPECT_STREQ(out, "hello");
  peer_.Send(std::string(40, 'y'));
  ASSERT_TRUE(peer_.WaitIdle());
  char small[8];
  EXPECT_EQ(comm_.WaitForData(small, sizeof small, kLongTimeout), 2);
  EXPECT_EQ(std::string(small), std::string(7, 'y'));
  EXPECT_EQ(comm_.DrainInput(), 0);
  EXPECT_EQ(comm_.WaitForData(out, sizeof out, kShortTimeout), 2);
}

TEST_F(Transport, InstrumentTransactionOverTheSerialPort) {
  struct Case {
    const char* name;
    const char* command;
    std::vector<Reply> reply;
    const char* terminator;
    int expectedLength;
    int timeout;
    int result;
    std::string text;
  };
  const Case cases[] = {
      {"terminator", "S\r", {{"0000\r\n"}}, "\r\n", 0, kLongTimeout, 0, "0000\r\n"},
      // Every set rule must hold: the terminator came, the length is wrong.
      // The read ends by its time-out, which must leave a loaded machine
      // time to deliver the whole reply first.
      {"right terminator, wrong length", "S\r", {{"00\r\n"}}, "\r\n", 6, kLongTimeout / 4, 2, "00\r\n"},
      {"the instrument echoes", "M1@0\r", {{"*M1@0\r\n"}}, "\r\n", 0, kLongTimeout, 110, "*M1@0\r\n"},
      {"silence", "S\r", {}, "\r\n", 0, kShortTimeout, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.SetSilent(c.reply.empty());
    peer_.SetHandler(PtyPeer::FixedReply(c.reply));
    comm_.SetTerminator(c.terminator);
    comm_.SetExpectedLength(c.expectedLength);
    comm_.SetTimeout(c.timeout);
    char reply[CInstrumentComm::kReplySize];
    peer_.ClearLog();
    EXPECT_EQ(comm_.Transact(c.command, reply, sizeof reply), c.result);
    EXPECT_EQ(std::string(reply), c.text);
    // One attempt, and the port is closed again.
    EXPECT_TRUE(peer_.WaitReceivedCount(std::string(c.command).size()));
    EXPECT_EQ(peer_.Received(), c.command);
    EXPECT_FALSE(comm_.IsOpen());
    EXPECT_FALSE(comm_.IsBusy());
    peer_.WaitIdle();
  }
}

TEST_F(Transport, AnEmptyCommandOnlyReadsAndNoRuleEndsTheReadAtOnce) {
  comm_.SetTerminator("");
  comm_.SetExpectedLength(0);
  comm_.SetSeparatorCount(0);
  char reply[CInstrumentComm::kReplySize];
  // Nothing has arrived: the first pass ends the read with it.
  EXPECT_EQ(comm_.Transact("", reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "");
  EXPECT_EQ(peer_.Received(), "");
}

TEST_F(Transport, AnOverlongReplyGives2WithinTheBuffer) {
  peer_.SetBaud(0);
  Answer([](const std::string&) { return std::string(9000, 'x'); });
  comm_.SetTerminator(">");
  char reply[64];
  EXPECT_EQ(comm_.Transact("M\r", reply, sizeof reply), 2);
  EXPECT_EQ(std::string(reply), std::string(63, 'x'));
}

TEST_F(Transport, OtherModesSendNothingAndAPortThatCannotOpenGives2) {
  char reply[32];
  comm_.SetMode(3);
  EXPECT_EQ(comm_.Transact("S\r", reply, sizeof reply), 0);
  EXPECT_EQ(peer_.Received(), "");
  comm_.SetMode(1);
  comm_.SetPortName("COM9");
  EXPECT_EQ(comm_.Transact("S\r", reply, sizeof reply), 2);
}

TEST_F(Transport, DebugFileAndProfileValues) {
  const std::string path = hubrix::test::CurrentHome() + "/debug.txt";
  ASSERT_EQ(comm_.WriteDebugFile(path.c_str(), "S", "0000"), 0);
  ASSERT_EQ(comm_.WriteDebugFile(path.c_str(), "R", "QV1"), 0);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  char text[256] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(text, n),
            "Data from previous command     \nS\n0000Data from previous command     \nR\nQV1");
  EXPECT_EQ(comm_.WriteDebugFile((hubrix::test::CurrentHome() + "/missing/d.txt").c_str(), "a", "b"), 111);

  EXPECT_EQ(comm_.GetProfileULong("MAIN", "Count", 7), 7ul);
  ASSERT_TRUE(comm_.WriteProfileULong("MAIN", "Count", 4000000000ul));
  EXPECT_EQ(comm_.GetProfileULong("MAIN", "Count", 7), 4000000000ul);
}

}  // namespace
