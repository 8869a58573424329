// The later port object against a pseudo-terminal peer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/serial.h>

#include "PtyPeer.h"
#include "TestHome.h"
#include "serial/CommPort.h"

using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;
namespace ser = plat::serial;

namespace {

// A reply time-out that an answering peer never reaches, even on a loaded
// machine: 2 s of real time under the tests' clock.  A silent peer costs it.
constexpr int kLongTimeout = 200000;
constexpr int kShortTimeout = 2000;  // for peers that never answer

// 0 when another opener can take the device now (exclusive open), else why not.
int DeviceInUse(const char* name) {
  ser::Port probe;
  return probe.Open(name) ? 0 : ser::LastError();
}

class CommPort : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(peer_.Create("COM5"));
    peer_.SetBaud(19200);
    ASSERT_TRUE(port_.SetPortName("COM5"));
    port_.SetBaudRate(19200);
    ser::DCB dcb{};
    ASSERT_EQ(port_.GetDefaultDcb(&dcb), 0);
    dcb.BaudRate = 19200;
    port_.SetDcb(dcb);
    port_.SetTerminator("\r\n");
    port_.SetTimeout(kLongTimeout);
  }
  void TearDown() override {
    port_.Close();
    plat::SetTimeScale(0);
  }
  void AnswerLines(std::function<std::string(const std::string&)> answer) {
    peer_.SetHandler(PtyPeer::LineHandler('\r', std::move(answer)));
  }

  PtyPeer peer_;
  CCommPort port_;
};

TEST_F(CommPort, TransactReadsUntilTheReplyIsComplete) {
  struct Case {
    const char* name;
    std::vector<Reply> reply;
    const char* terminator;
    int expectedLength;
    int separatorCount;
    int result;
    std::string text;
  };
  const Case cases[] = {
      // The bytes after the terminator come well after it: a read that did
      // not stop at the terminator would take them.
      {"ends at the terminator's last byte", {{"?\r\n"}, {"late", 20000}}, "\r\n", 0, 0, 0, "?\r\n"},
      {"split with pauses", {{"*IN"}, {"R0", 500}, {"00:\r", 500}, {"\n", 500}}, ":\r\n", 0, 0, 0,
       "*INR000:\r\n"},
      {"expected length", {{"123456789"}}, "", 6, 0, 0, "123456"},
      {"separator count", {{"1,2,3,4"}}, "", 0, 2, 0, "1,2,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.SetHandler(PtyPeer::FixedReply(c.reply));
    port_.SetTerminator(c.terminator);
    port_.SetExpectedLength(c.expectedLength);
    port_.SetSeparatorCount(c.separatorCount);
    port_.SetSeparator(",");
    std::string reply;
    EXPECT_EQ(port_.Transact("S\r", reply), c.result);
    EXPECT_EQ(reply, c.text);
    peer_.WaitIdle();
  }
}

TEST_F(CommPort, SilenceGivesNoResponseAfterThreeAttempts) {
  peer_.SetSilent(true);
  port_.SetTimeout(kShortTimeout);
  std::string reply;
  EXPECT_EQ(port_.Transact("S\r", reply), 2);
  EXPECT_EQ(reply, "");
  EXPECT_TRUE(peer_.WaitReceivedCount(6));
  EXPECT_EQ(peer_.Received(), "S\rS\rS\r");
}

TEST_F(CommPort, AnEmptyCommandOnlyReads) {
  port_.SetHoldOpen(true);
  ASSERT_EQ(port_.Open("COM5", 19200), 0);
  peer_.Send("ready\r\n");
  std::string reply;
  EXPECT_EQ(port_.Transact("", reply), 0);
  EXPECT_EQ(reply, "ready\r\n");
  EXPECT_EQ(peer_.Received(), "");
}

TEST_F(CommPort, WithoutHoldOpenThePortIsOpenOnlyDuringATransfer) {
  AnswerLines([](const std::string&) { return std::string("ok\r\n"); });
  std::string reply;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(port_.Transact("S\r", reply), 0);
    EXPECT_FALSE(port_.IsOpen());
    EXPECT_EQ(DeviceInUse("COM5"), 0);
  }
  EXPECT_EQ(peer_.Received(), "S\rS\rS\r");

  port_.SetHoldOpen(true);
  ASSERT_EQ(port_.Transact("S\r", reply), 0);
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_EQ(DeviceInUse("COM5"), EBUSY);
}

TEST_F(CommPort, AHeldPortIsReleasedWithTheObject) {
  AnswerLines([](const std::string&) { return std::string("ok\r\n"); });
  {
    CCommPort held;
    held.SetPortName("COM5");
    held.SetHoldOpen(true);
    held.SetTerminator("\r\n");
    held.SetTimeout(kLongTimeout);
    std::string reply;
    ASSERT_EQ(held.Transact("S\r", reply), 0);
    ASSERT_EQ(DeviceInUse("COM5"), EBUSY);
  }
  EXPECT_EQ(DeviceInUse("COM5"), 0);
}

TEST_F(CommPort, AReplyOverfillingTheBufferEndsTheReadAndIsPurgedByTheNextWrite) {
  peer_.SetBaud(0);
  AnswerLines([](const std::string& line) {
    return line == "BIG" ? std::string(6000, 'x') : std::string("ok\r\n");
  });
  port_.SetHoldOpen(true);
  std::string reply;
  EXPECT_EQ(port_.Transact("BIG\r", reply), 2);
  EXPECT_EQ(reply.size(), CCommPort::kReplyCapacity - 1);
  EXPECT_EQ(reply.find_first_not_of('x'), std::string::npos);
  ASSERT_TRUE(peer_.WaitIdle());
  EXPECT_EQ(port_.Transact("SMALL\r", reply), 0);
  EXPECT_EQ(reply, "ok\r\n");
}

// The rate, stop bits and parity the terminal has now.
struct LineState {
  speed_t speed = 0;
  bool twoStopBits = false;
  bool parity = false;
};
LineState TerminalLine(const std::string& path) {
  LineState state;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  termios t{};
  if (fd >= 0 && tcgetattr(fd, &t) == 0) {
    state.speed = cfgetospeed(&t);
    state.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    state.parity = (t.c_cflag & PARENB) != 0;
  }
  if (fd >= 0) ::close(fd);
  return state;
}

TEST_F(CommPort, ALineThatCouldNotBeConfiguredIsNeverSpokenToAsItWas) {
  AnswerLines([](const std::string&) { return std::string("ok\r\n"); });
  CCommPort port;
  ASSERT_TRUE(port.SetPortName("COM5"));
  port.SetTerminator("\r\n");
  port.SetTimeout(kLongTimeout);
  {
    // Another program has the port while it is configured.
    ser::Port holder;
    ASSERT_TRUE(holder.Open("COM5"));
    EXPECT_EQ(port.ConfigureLine(19200, 8, ser::kNoParity, ser::kTwoStopBits), 1);
    EXPECT_TRUE(port.IsLineConfigurationOwed());
  }
  // Released: the first transaction reports the failure and sends nothing;
  // the next configures the line and talks at 19200 8N2.
  std::string reply;
  EXPECT_EQ(port.Transact("S\r", reply), 2);
  EXPECT_EQ(peer_.Received(), "");
  port.SetHoldOpen(true);
  EXPECT_EQ(port.Transact("S\r", reply), 0);
  EXPECT_EQ(reply, "ok\r\n");
  EXPECT_FALSE(port.IsLineConfigurationOwed());
  const LineState line = TerminalLine(peer_.TerminalPath());
  EXPECT_EQ(line.speed, static_cast<speed_t>(B19200));
  EXPECT_TRUE(line.twoStopBits);
  EXPECT_FALSE(line.parity);
  port.Close();
  // A line configured at once takes its settings at every open.
  CCommPort direct;
  ASSERT_TRUE(direct.SetPortName("COM5"));
  EXPECT_EQ(direct.ConfigureLine(9600, 8, ser::kNoParity, ser::kOneStopBit), 0);
  ASSERT_EQ(direct.Open("COM5", 9600), 0);
  EXPECT_EQ(TerminalLine(peer_.TerminalPath()).speed, static_cast<speed_t>(B9600));
  EXPECT_FALSE(TerminalLine(peer_.TerminalPath()).twoStopBits);
  // A port with no name cannot be configured at all.
  CCommPort unnamed;
  EXPECT_EQ(unnamed.ConfigureLine(9600, 8, ser::kNoParity, ser::kOneStopBit), 1);
}

TEST_F(CommPort, APortThatCannotBeOpened) {
  CCommPort missing;
  EXPECT_EQ(missing.Open("", 19200), 111);
  EXPECT_EQ(missing.Open(nullptr, 19200), 111);
  EXPECT_EQ(missing.Open("COM9", 19200), 111);
  EXPECT_FALSE(missing.IsOpen());
  ser::DCB dcb{};
  EXPECT_EQ(missing.GetDefaultDcb(&dcb), 1);  // no name
  missing.SetPortName("COM9");
  EXPECT_EQ(missing.GetDefaultDcb(&dcb), 1);
  missing.SetTimeout(kShortTimeout);
  std::string reply = "stale";
  EXPECT_EQ(missing.Transact("S\r", reply), 2);
  EXPECT_EQ(reply, "");
  // The device another process holds cannot be opened either.
  port_.SetHoldOpen(true);
  ASSERT_EQ(port_.Open("COM5", 19200), 0);
  CCommPort second;
  second.SetPortName("COM5");
  EXPECT_EQ(second.Transact("S\r", reply), 2);
  EXPECT_EQ(peer_.Received(), "");
}

// A port held open whose line hangs up (an adapter pulled) and comes back
// under the same name (put back): the transaction that finds it dead gives
// no response and closes it; the next one opens the device again.
TEST_F(CommPort, ALineThatHungUpIsOpenedAgainWhenItComesBack) {
  AnswerLines([](const std::string&) { return "ok\r\n"; });
  port_.SetHoldOpen(true);
  std::string reply;
  ASSERT_EQ(port_.Transact("S\r", reply), 0);
  ASSERT_TRUE(port_.IsOpen());
  peer_.HangUp();
  EXPECT_EQ(port_.Transact("S\r", reply), 2);
  EXPECT_EQ(reply, "");
  EXPECT_FALSE(port_.IsOpen());
  ASSERT_TRUE(peer_.Reopen());
  AnswerLines([](const std::string&) { return "back\r\n"; });
  EXPECT_EQ(port_.Transact("S\r", reply), 0);
  EXPECT_EQ(reply, "back\r\n");
  EXPECT_TRUE(port_.IsOpen());

  // The same for the byte-count form, and for an Open of a held line.
  peer_.HangUp();
  char bytes[8] = {};
  EXPECT_EQ(port_.TransactBytes("S\r", bytes, 4, kShortTimeout), 119);
  EXPECT_FALSE(port_.IsOpen());
  ASSERT_TRUE(peer_.Reopen());
  ASSERT_EQ(port_.Open("COM5", 19200), 0);
  peer_.HangUp();
  ASSERT_TRUE(peer_.Reopen());
  ASSERT_EQ(port_.Open("COM5", 19200), 0);  // the dead line is replaced
  AnswerLines([](const std::string&) { return "again\r\n"; });
  EXPECT_EQ(port_.Transact("S\r", reply), 0);
  EXPECT_EQ(reply, "again\r\n");
}

TEST_F(CommPort, OtherTransportModesSendNothing) {
  port_.SetMode(2);
  std::string reply;
  EXPECT_EQ(port_.Transact("S\r", reply), 0);
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_EQ(peer_.Received(), "");
}

TEST_F(CommPort, DefaultDcb) {
  ser::DCB dcb{};
  dcb.Flags = 0xFFFFFFFFu;
  ASSERT_EQ(port_.GetDefaultDcb(&dcb), 0);
  EXPECT_EQ(dcb.DCBlength, 28u);
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, ser::kNoParity);
  EXPECT_EQ(dcb.StopBits, ser::kOneStopBit);
  EXPECT_EQ(dcb.XonLim, 0);
  EXPECT_EQ(dcb.XoffLim, 8192);
  EXPECT_EQ(dcb.Flags & 0x37FEu, 0u);
  EXPECT_EQ(dcb.Flags & 0x4801u, 0x4801u);
  // The port opened for the call is closed again.
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_EQ(DeviceInUse("COM5"), 0);
}

// Any name the platform opens: a long device path (as a system names an
// adapter by its identity) serves as COM5 does.  A name that is no port at
// all is said to be one; the port never opens it.
TEST_F(CommPort, PortNames) {
  const std::string folder = hubrix::test::CurrentHome() + "/dev/serial/by-id";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/usb-Tavrell_USB_Serial_Adapter_A1B2C3D4-if00-port0";
  std::filesystem::create_symlink(peer_.TerminalPath(), path);
  ASSERT_TRUE(port_.SetPortName(path.c_str()));
  EXPECT_EQ(port_.GetPortName(), path);
  AnswerLines([](const std::string&) { return "long\r\n"; });
  std::string reply;
  EXPECT_EQ(port_.Transact("S\r", reply), 0);
  EXPECT_EQ(reply, "long\r\n");

  CCommPort other;
  EXPECT_FALSE(other.SetPortName("printer"));
  EXPECT_EQ(ser::LastError(), EINVAL);
  EXPECT_EQ(other.GetPortName(), "printer");
  ser::DCB dcb{};
  EXPECT_EQ(other.GetDefaultDcb(&dcb), 1);
  EXPECT_EQ(other.LastOpenError(), EINVAL);
  EXPECT_EQ(other.Open("printer", 9600), 111);
  EXPECT_TRUE(other.SetPortName(""));
  EXPECT_TRUE(other.SetPortName("COM9"));
  EXPECT_EQ(other.GetDefaultDcb(&dcb), 1);
  EXPECT_EQ(other.LastOpenError(), ENOENT);
}

}  // namespace
