/*
 * Drives PtyPeer from the far end of its line, through a serial port opened by name as a driver
 * would. The fixture creates the peer before it opens the port, since Create is what links COM3; a
 * test then installs a handler, writes a request and reads the reply. Order, timing and unanswered
 * bytes are checked in the peer's own log. The last test uses a virtual port in place of the
 * pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "PtyPeer.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "plat/serial.h"
#include "plat/vserial.h"

namespace {

using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;
using plat::serial::Port;
using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

class Peer : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(1.0);
    ASSERT_TRUE(peer.Create("COM3"));
    ASSERT_TRUE(port.Open("COM3"));
    ASSERT_TRUE(port.SetTimeouts({0, 0, 3000, 0, 3000}));
  }
  void TearDown() override { plat::SetTimeScale(0); }
  // Returns nothing because the ASSERT macros leave with a plain return; a failure ends this
  // helper, not the test that called it.
  void Write(const std::string& s) {
    plat::DWORD n = 0;
    ASSERT_TRUE(port.Write(s.data(), static_cast<plat::DWORD>(s.size()), &n));
    ASSERT_EQ(n, s.size());
  }
  // Uses EXPECT since it returns a value. The result is cut to what came before the timeout, so it
  // is empty when the peer stays silent.
  std::string Read(plat::DWORD n) {
    std::string out(n, '\0');
    plat::DWORD got = 0;
    EXPECT_TRUE(port.Read(out.data(), n, &got));
    out.resize(got);
    return out;
  }
  PtyPeer peer;
  Port port;
};

TEST_F(Peer, AnswersLinesThroughItsHandler) {
  peer.SetBaud(0);
  peer.SetHandler(PtyPeer::LineHandler('\r', [](const std::string& line) {
    return line == "ID" ? std::string("KELRODD 1.0\r\n") : std::string();
  }));
  // XX gets an empty answer, which sends nothing, so the 13 bytes read belong to ID alone: 11
  // characters and CR LF.
  Write("XX\rID\r");
  EXPECT_EQ(Read(13), "KELRODD 1.0\r\n");
  EXPECT_TRUE(peer.WaitReceived([](const std::string& r) { return r == "XX\rID\r"; }));
  EXPECT_EQ(peer.Sent(), "KELRODD 1.0\r\n");
  // The log holds both directions with times.
  auto log = peer.Log();
  ASSERT_EQ(log.size(), 6u + 13u);
  EXPECT_TRUE(log.front().received);
  EXPECT_FALSE(log.back().received);
  EXPECT_LE(log.front().at, log.back().at);
}

TEST_F(Peer, PacesAtTheBaudRateAndPausesBetweenPieces) {
  peer.SetBaud(9600);  // 1.04 ms per byte
  // A single request byte cannot arrive as two chunks, so the reply comes once: 48 bytes in about
  // 50 ms, the pause, then bb.
  peer.SetHandler(PtyPeer::FixedReply({{std::string(48, 'a'), 0}, {"bb", 100}}));
  Write("?");
  EXPECT_EQ(Read(50), std::string(48, 'a') + "bb");
  auto log = peer.Log();
  std::vector<Clock::time_point> sent;
  for (const auto& e : log)
    if (!e.received) sent.push_back(e.at);
  ASSERT_EQ(sent.size(), 50u);
  ASSERT_TRUE(log.front().received);
  // Byte k of the reply is never sent before k byte times after the request
  // came.  (A late first byte lets the rest catch up, so the time from the
  // first byte on tells nothing; a loaded machine only makes bytes later.)
  for (std::size_t k : {1u, 24u, 47u})
    EXPECT_GE(MsBetween(log.front().at, sent[k]), static_cast<double>(k) * 1.0416 - 0.01) << k;
  // The second piece follows after its pause.
  EXPECT_GE(MsBetween(sent[47], sent[48]), 100.0);
}

TEST_F(Peer, EchoSilenceAndGarbage) {
  peer.SetBaud(0);
  peer.SetHandler(PtyPeer::FixedReply({{"OK\r\n", 0}}));
  peer.SetEcho(true);
  Write("hi");
  EXPECT_EQ(Read(6), "hiOK\r\n");

  peer.SetEcho(false);
  peer.SetSilent(true);
  // The read from the silent peer has to run into its timeout, which 200 instead of 3000 keeps
  // short.
  ASSERT_TRUE(port.SetTimeouts({0, 0, 200, 0, 3000}));
  Write("x");
  EXPECT_TRUE(peer.WaitReceived([](const std::string& r) { return r == "hix"; }));
  EXPECT_EQ(Read(4), "");

  peer.SetSilent(false);
  peer.SetGarbage(true);
  ASSERT_TRUE(port.SetTimeouts({0, 0, 3000, 0, 3000}));
  Write("y");
  std::string g = Read(4);
  EXPECT_EQ(g.size(), 4u);
  EXPECT_NE(g, "OK\r\n");
}

TEST_F(Peer, HangsUpAndComesBack) {
  peer.HangUp();
  EXPECT_EQ(peer.TerminalPath(), "");
  plat::serial::CommStatus st{};
  EXPECT_FALSE(port.ClearError(nullptr, &st));
  ASSERT_TRUE(peer.Reopen());
  // The open handle still belongs to the line that hung up; a new open by name reaches the new
  // pair, and the timeouts are set again for it.
  ASSERT_TRUE(port.Close());
  ASSERT_TRUE(port.Open("COM3"));
  ASSERT_TRUE(port.SetTimeouts({0, 0, 3000, 0, 3000}));
  peer.SetHandler(PtyPeer::FixedReply({{"again", 0}}));
  Write("?");
  EXPECT_EQ(Read(5), "again");
}

TEST_F(Peer, KeepsServingWhenTheDriverReopensThePort) {
  peer.SetBaud(0);
  peer.SetHandler(PtyPeer::LineHandler('\n', [](const std::string& l) { return l + "!"; }));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(port.Close());
    ASSERT_TRUE(port.Open("COM3"));
    ASSERT_TRUE(port.SetTimeouts({0, 0, 3000, 0, 3000}));
    Write("n\n");
    EXPECT_EQ(Read(2), "n!");
  }
}

TEST(PeerAttached, DrivesAVirtualPort) {
  plat::SetTimeScale(0.1);
  plat::VspApi api;
  ASSERT_EQ(api.AddSerialPort("COM9"), plat::kVspOk);
  {
    // This block ends before DeleteSerialPort, so app and then peer have let go of COM9 by that
    // time.
    PtyPeer peer;
    ASSERT_TRUE(peer.Attach("COM9"));
    peer.SetBaud(0);
    peer.SetHandler(PtyPeer::FixedReply({{"pong", 0}}));
    Port app;
    ASSERT_TRUE(app.Open("COM9"));
    ASSERT_TRUE(app.SetTimeouts({0, 0, 3000, 0, 3000}));
    plat::DWORD n = 0;
    ASSERT_TRUE(app.Write("ping", 4, &n));
    char buf[4];
    ASSERT_TRUE(app.Read(buf, 4, &n));
    EXPECT_EQ(std::string(buf, n), "pong");
    EXPECT_FALSE(peer.Reopen());  // the pair belongs to the library
  }
  EXPECT_EQ(api.DeleteSerialPort("COM9"), plat::kVspOk);
  plat::SetTimeScale(0);
}

}  // namespace
