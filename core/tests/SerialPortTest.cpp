// The serial port object against a simulated instrument on a pty.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/serial.h>
#include <plat/ui_script.h>

#include "PtyPeer.h"
#include "TestHome.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MsgDlg.h"
#include "res/CoreResourceIds.h"
#include "serial/SerialPort.h"

using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;

namespace {

// The quiet time the tests wait for an answer: 1.5 s of real time under the
// tests' clock, room enough for a peer that a loaded machine keeps waiting.
// Only a peer that stays silent costs it.
constexpr std::uint32_t kQuiet = 150000;
// For a peer that never answers: its outcome does not depend on the machine.
constexpr std::uint32_t kShortQuiet = 15000;

class SerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    std::memset(&stComm, 0, sizeof stComm);
    std::strcpy(stComm.szPort, "COM5");
    stComm.nBaudRate = 9600;
    stComm.byByteSize = 8;
    ASSERT_TRUE(peer_.Create("COM5"));
  }
  void TearDown() override {
    port_.Close();
    plat::SetTimeScale(0);
  }
  // Answers every command with `reply`, in pieces when asked.
  void Answer(std::vector<Reply> reply) { peer_.SetHandler(PtyPeer::FixedReply(std::move(reply))); }
  int Open() { return port_.Open(stComm.szPort, stComm.nBaudRate); }

  PtyPeer peer_;
  CSerialPort port_;
};

TEST_F(SerialPort, ReplyReader) {
  struct Case {
    const char* name;
    std::vector<Reply> reply;
    int lines;
    int result;
    std::string text;
    std::uint32_t quietMs = kQuiet;
  };
  const Case cases[] = {
      {"six digits", {{"123456\r\n"}}, 1, RESULT_OK, "123456"},
      {"four lines keep three line ends", {{"S1\r\n1101000000000000\r\nS3\r\nS4\r\n"}}, 4, RESULT_OK,
       "S1\r\n1101000000000000\r\nS3\r\nS4"},
      {"split with pauses", {{"12", 0}, {"34\r", 300}, {"\n", 300}}, 1, RESULT_OK, "1234"},
      {"NUL bytes dropped", {{std::string("12\0" "34\r\n", 7)}}, 1, RESULT_OK, "1234"},
      {"reply stops arriving", {{"S1\r\nS2\r\n"}}, 4, RESULT_RETRY, "S1\r\nS2\r\n"},
      {"silence", {}, 1, RESULT_RETRY, "", kShortQuiet},
      {"no lines asked", {{"ignored\r\n"}}, 0, RESULT_OK, ""},
  };
  ASSERT_EQ(Open(), RESULT_OK);
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.reply);
    char reply[256] = {};
    EXPECT_EQ(port_.Transact("v", reply, sizeof reply, c.lines, c.quietMs), c.result);
    EXPECT_EQ(std::string(reply), c.text);
    // Every command reaches the peer, also one that wants no answer.
    ASSERT_TRUE(peer_.WaitReceivedCount(++sent));
    ASSERT_TRUE(peer_.WaitIdle());
  }
  EXPECT_EQ(peer_.Received(), std::string(std::size(cases), 'v'));
}

TEST_F(SerialPort, TerminatorVariants) {
  struct Case {
    char terminator;
    int trim;
    const char* reply;
    const char* text;
  };
  const Case cases[] = {
      {'\n', 1, "abc\r\n", "abc"},
      {'\n', 0, "abc\r\n", "abc\r"},
      {'>', 2, "text\r\n>", "text"},
      {'\r', 1, "OK\r", "O"},
  };
  ASSERT_EQ(Open(), RESULT_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    port_.SetTerminator(c.terminator);
    port_.SetTrimBeforeTerminator(c.trim);
    Answer({{c.reply}});
    char reply[64] = {};
    EXPECT_EQ(port_.Transact("I", reply, sizeof reply, 1, kQuiet), RESULT_OK);
    EXPECT_STREQ(reply, c.text);
    ASSERT_TRUE(peer_.WaitIdle());
  }
}

// A talkative peer fills the buffer: the reader stops one byte before its
// end, never writes past it, and reports a failure.
TEST_F(SerialPort, TalkativePeerNeverOverflows) {
  ASSERT_EQ(Open(), RESULT_OK);
  for (std::size_t size : {16u, 256u, 2048u}) {
    SCOPED_TRACE(size);
    Answer({{std::string(3000, 'x')}});
    std::vector<char> buffer(size + 32, '\0');
    std::memset(buffer.data() + size, '#', 32);
    EXPECT_EQ(port_.Transact("M", buffer.data(), size, 36, kQuiet), RESULT_REQUEST_FAILED);
    EXPECT_EQ(std::strlen(buffer.data()), size - 1);
    for (std::size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#');
    ASSERT_TRUE(peer_.WaitIdle());
  }
}

TEST_F(SerialPort, OpensOnceAndConfiguresTheLine) {
  stComm.nBaudRate = 4800;
  stComm.byParity = 2;
  stComm.byStopBits = 2;
  stComm.byByteSize = 7;
  port_.SetAdjustSettings([](plat::serial::DCB& dcb) { dcb.XoffLim = 512; });
  ASSERT_EQ(port_.Open(stComm.szPort, stComm.nBaudRate), RESULT_OK);
  plat::serial::Port* device = port_.Device();
  EXPECT_EQ(port_.Open(stComm.szPort, stComm.nBaudRate), RESULT_OK);
  EXPECT_EQ(port_.Device(), device);
  plat::serial::DCB dcb{};
  ASSERT_TRUE(device->GetState(dcb));
  EXPECT_EQ(dcb.BaudRate, 4800u);
  EXPECT_EQ(dcb.Parity, 2);
  EXPECT_EQ(dcb.StopBits, 2);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Flags & 0x7FFFu, 0x4801u);  // binary, NUL discarded, abort on error, nothing else
  EXPECT_EQ(dcb.XoffLim, 512);
  plat::serial::Timeouts t{};
  ASSERT_TRUE(device->GetTimeouts(t));
  EXPECT_EQ(t.ReadIntervalTimeout, 5u);
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 6u);  // 28800 / 4800
  EXPECT_EQ(port_.Close(), RESULT_OK);
  EXPECT_EQ(port_.Close(), RESULT_OK);
  EXPECT_FALSE(port_.IsOpen());
}

// A rate above 16 bits reaches the device whole.
TEST_F(SerialPort, BaudRateAboveSixteenBitsIsSetWhole) {
  stComm.nBaudRate = 115200;
  ASSERT_EQ(Open(), RESULT_OK);
  plat::serial::DCB dcb{};
  ASSERT_TRUE(port_.Device()->GetState(dcb));
  EXPECT_EQ(dcb.BaudRate, 115200u);
}

// A port that failed to open is tried again at the next open: until a
// device is there Close reports 111 and every transfer ends at once with 119;
// once the name leads to a device, the port opens and talks.
TEST_F(SerialPort, FailedOpenIsTriedAgain) {
  const std::string missing = hubrix::test::CurrentHome() + "/no-such-port";
  EXPECT_EQ(port_.Open(missing.c_str(), 9600), RESULT_REQUEST_FAILED);
  EXPECT_TRUE(port_.Failed());
  EXPECT_EQ(port_.Open(missing.c_str(), 9600), RESULT_REQUEST_FAILED);
  EXPECT_TRUE(port_.Failed());
  EXPECT_EQ(port_.Close(), RESULT_REQUEST_FAILED);
  char reply[32] = "x";
  EXPECT_EQ(port_.Transact("v", reply, sizeof reply, 1, 600000), RESULT_RETRY);
  char bytes[4] = "abc";
  EXPECT_EQ(port_.ReadBytes(bytes, 1, 600000), RESULT_REQUEST_FAILED);
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_TRUE(peer_.Received().empty());

  Answer({{"123456\r\n"}});
  ASSERT_EQ(Open(), RESULT_OK);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_FALSE(port_.Failed());
  char text[32] = {};
  EXPECT_EQ(port_.Transact("v", text, sizeof text, 1, kQuiet), RESULT_OK);
  EXPECT_STREQ(text, "123456");
}

// An open port stays open for its own name; another name closes it and
// opens that one (a failure there leaves no device open).
TEST_F(SerialPort, AnotherNameOpensAnotherDevice) {
  ASSERT_EQ(Open(), RESULT_OK);
  plat::serial::Port* first = port_.Device();
  EXPECT_EQ(Open(), RESULT_OK);
  EXPECT_EQ(port_.Device(), first);
  PtyPeer other;
  ASSERT_TRUE(other.Create("COM6"));
  other.SetHandler(PtyPeer::FixedReply({{"654321\r\n"}}));
  ASSERT_EQ(port_.Open("COM6", 9600), RESULT_OK);
  char text[32] = {};
  EXPECT_EQ(port_.Transact("v", text, sizeof text, 1, kQuiet), RESULT_OK);
  EXPECT_STREQ(text, "654321");
  EXPECT_TRUE(peer_.Received().empty());
  const std::string missing = hubrix::test::CurrentHome() + "/no-such-port";
  EXPECT_EQ(port_.Open(missing.c_str(), 9600), RESULT_REQUEST_FAILED);
  EXPECT_FALSE(port_.IsOpen());
  port_.Close();
}

// A line that hangs up (a USB adapter pulled, the pty's other side gone)
// and comes back under its name.  A transfer that finds it hung up lets go
// of the dead device; the next attempt, and a held port's next open, open
// the port again.
TEST_F(SerialPort, AHungUpLineIsOpenedAgainUnderItsName) {
  Answer({{"123456\r\n"}});
  ASSERT_EQ(Open(), RESULT_OK);
  char text[32] = {};
  ASSERT_EQ(port_.Transact("v", text, sizeof text, 1, kQuiet), RESULT_OK);

  // Found hung up by one attempt, back before the next one.
  peer_.HangUp();
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(port_.Transact("v", text, sizeof text, 1, kShortQuiet), RESULT_RETRY);
  ASSERT_TRUE(peer_.Reopen());
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(port_.Transact("v", text, sizeof text, 1, kQuiet), RESULT_OK);
  EXPECT_STREQ(text, "123456");

  // Still away at the next attempts: each fails, and the one after the
  // line is back succeeds.
  peer_.HangUp();
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(port_.Transact("v", text, sizeof text, 1, kShortQuiet), RESULT_RETRY) << attempt;
  }
  ASSERT_TRUE(peer_.Reopen());
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(port_.Transact("v", text, sizeof text, 1, kQuiet), RESULT_OK);
  EXPECT_STREQ(text, "123456");

  // Hung up and back while the port was held between transactions: the
  // open finds it and the first attempt speaks to the instrument.
  peer_.HangUp();
  ASSERT_TRUE(peer_.Reopen());
  peer_.ClearLog();
  ASSERT_EQ(Open(), RESULT_OK);
  std::memset(text, 0, sizeof text);
  EXPECT_EQ(port_.Transact("v", text, sizeof text, 1, kQuiet), RESULT_OK);
  EXPECT_STREQ(text, "123456");
  EXPECT_EQ(peer_.Received(), "v");
}

// Waiting for a silent instrument blocks in the kernel: little CPU time.
TEST_F(SerialPort, QuietWaitCostsLittleCpu) {
  ASSERT_EQ(Open(), RESULT_OK);
  peer_.SetSilent(true);
  auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  };
  const double cpu0 = cpu();
  const auto t0 = std::chrono::steady_clock::now();
  char reply[32] = {};
  EXPECT_EQ(port_.ReadLines(reply, sizeof reply, 1, 40000), RESULT_NO_RESPONSE);  // 400 ms real
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(wall, 350.0);
  EXPECT_LT(cpu() - cpu0, wall * 0.25);
}

// The waits pump window messages only while the connect dialog exists.
TEST_F(SerialPort, PumpsOnlyWhileTheConnectDialogExists) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  ASSERT_EQ(Open(), RESULT_OK);
  Answer({{"123456\r\n"}});
  bool ran = false;
  ASSERT_TRUE(plat::ui::PostToThread(plat::ui::CurrentQueue(), [&] { ran = true; }));
  char reply[32] = {};
  EXPECT_EQ(port_.Transact("v", reply, sizeof reply, 1, kQuiet), RESULT_OK);
  EXPECT_FALSE(ran);
  OpenConnectDialog("Test Model");
  std::memset(reply, 0, sizeof reply);
  EXPECT_EQ(port_.Transact("v", reply, sizeof reply, 1, kQuiet), RESULT_OK);
  EXPECT_TRUE(ran);
  EXPECT_EQ(CloseConnectDialog(), 0);
}

// Cancel in the connect dialog ends a wait within one poll.
TEST_F(SerialPort, CancelInTheConnectDialogEndsTheWait) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  ASSERT_EQ(Open(), RESULT_OK);
  peer_.SetSilent(true);
  OpenConnectDialog("Test Model");
  ASSERT_NE(g_pConnectDlg, nullptr);
  EXPECT_EQ(g_pConnectDlg->GetWindowText(), "Test Model");
  EXPECT_EQ(g_pConnectDlg->GetDlgItemText(IDC_CONNECT_MESSAGE), "Attempting To Connect To Instrument...");
  ui->Click(IDD_CONNECT, IDCANCEL);
  const auto t0 = std::chrono::steady_clock::now();
  char reply[32] = {};
  EXPECT_EQ(port_.Transact("v", reply, sizeof reply, 1, 6000000), RESULT_RETRY);  // an hour of quiet time
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(CloseConnectDialog(), 1);
  EXPECT_EQ(g_pConnectDlg, nullptr);
  EXPECT_EQ(CloseConnectDialog(), 0);
}

}  // namespace
