// The relays without an instrument object: two virtual ports coupled both
// ways, and a virtual port coupled with a physical one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/serial.h>
#include <plat/ui_script.h>
#include <plat/vserial.h>

#include "BridgeTestSupport.h"
#include "DirectPortBridge.h"
#include "PtyPeer.h"
#include "TestHome.h"
#include "VirtualPortBridge.h"

namespace {

using hubrix::intercept::CDirectPortBridge;
using hubrix::intercept::CVirtualPortBridge;
using hubrix::sim::PtyPeer;
using bridge_test::Application;
namespace ser = plat::serial;

class Bridges : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(0.1); }
  void TearDown() override {
    for (const auto& name : added_) ports_.DeleteSerialPort(name.c_str());
    plat::SetTimeScale(0);
  }
  // A virtual port of this process for the test's time.
  int Add(const char* name) {
    added_.push_back(name);
    return ports_.AddSerialPort(name);
  }

  plat::ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};

 private:
  plat::VspApi ports_;
  std::vector<std::string> added_;
};

TEST_F(Bridges, TwoVirtualPortsAreCoupledBothWays) {
  ASSERT_EQ(Add("COM9"), plat::kVspOk);
  ASSERT_EQ(Add("COM8"), plat::kVspOk);
  testing::internal::CaptureStdout();
  {
    CVirtualPortBridge bridge;
    EXPECT_EQ(bridge.PortA(), "COM9");
    EXPECT_EQ(bridge.PortB(), "COM8");
    ASSERT_EQ(bridge.Start(), 0);
    Application a("COM9"), b("COM8");
    ASSERT_TRUE(a.Ok() && b.Ok());
    a.Write("hello\r");
    EXPECT_EQ(b.Read(6), "hello\r");
    const std::string big(2500, 'x');  // more than one chunk
    b.Write(big);
    EXPECT_EQ(a.Read(big.size()), big);
    // Every chunk shows in the bridge's own monitor.
    EXPECT_TRUE(hubrix::test::WaitFor([] {
      return bridge_test::MonitorText(hubrix::intercept::VirtualBridgeMonitor()).find("hello") != std::string::npos;
    }));
    // Both threads block in their reads: Stop ends them at once and frees
    // both ports.  Each read now waits 10 s for its first byte; a stop
    // well inside that did not wait for the reads to run out.
    plat::SetTimeScale(100.0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(bridge.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
    plat::SetTimeScale(0.1);
    EXPECT_FALSE(bridge.IsRunning());
    plat::VspApi again;
    EXPECT_EQ(again.Open("COM9"), plat::kVspOk);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Note: ThreadReadAWriteB says goodbye\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Note: ThreadReadBWriteA says goodbye\n"), std::string::npos) << out;
}

TEST_F(Bridges, AVirtualBridgeWithAMissingPortStartsNothing) {
  ASSERT_EQ(Add("COM21"), plat::kVspOk);
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
  } cases[] = {{L"COM21", L"COM22"}, {L"COM22", L"COM21"}};
  for (const Case& c : cases) {
    CVirtualPortBridge bridge;
    EXPECT_EQ(bridge.SetPorts(c.a, c.b), 0);
    EXPECT_EQ(bridge.Start(), plat::kVspErrNotFound);
    EXPECT_FALSE(bridge.IsRunning());
    plat::VspApi again;
    EXPECT_EQ(again.Open("COM21"), plat::kVspOk);  // not left open
  }
}

TEST_F(Bridges, TheDirectBridgeRelaysBothWaysUnchanged) {
  ASSERT_EQ(Add("COM12"), plat::kVspOk);
  PtyPeer instrument;
  ASSERT_TRUE(instrument.Create("COM7"));
  instrument.SetBaud(0);
  instrument.SetHandler(PtyPeer::LineHandler('\r', [](const std::string& line) { return "<" + line + ">\r\n"; }));
  CDirectPortBridge bridge("COM12", "COM7");
  ASSERT_EQ(bridge.Start(), 0);
  Application app("COM12");
  ASSERT_TRUE(app.Ok());
  app.Write("M\r");
  EXPECT_EQ(app.Read(5), "<M>\r\n");
  // The instrument's line hangs up and comes back under its name: the next
  // command goes through both ways.
  instrument.HangUp();
  ASSERT_TRUE(instrument.Reopen());
  app.Write("B\r");
  EXPECT_EQ(app.Read(5), "<B>\r\n");
  EXPECT_TRUE(bridge.IsRunning());
  // Each read now waits 10 s for its first byte (the physical line's 500 ms
  // total, 50 s): a stop well inside that did not wait for them.
  plat::SetTimeScale(100.0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bridge.Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  plat::SetTimeScale(0.1);
  ser::Port physical;
  EXPECT_TRUE(physical.Open("COM7"));
  EXPECT_EQ(session->Pending(), 0u);
}

TEST_F(Bridges, TheDirectBridgeFindsAFreeVirtualPort) {
  EXPECT_EQ(CDirectPortBridge::FindVirtualPort(), "");
  ASSERT_EQ(Add("COM40"), plat::kVspOk);
  ASSERT_EQ(Add("COM30"), plat::kVspOk);
  EXPECT_EQ(CDirectPortBridge::FindVirtualPort(), "COM30");
  plat::VspApi holder;
  ASSERT_EQ(holder.Open("COM30"), plat::kVspOk);
  EXPECT_EQ(CDirectPortBridge::FindVirtualPort(), "COM40");  // one in use is passed over
  // The search leaves the port it found closed.
  plat::VspApi again;
  EXPECT_EQ(again.Open("COM40"), plat::kVspOk);
}

TEST_F(Bridges, TheDirectBridgeRefusesAPortItCannotOpen) {
  ASSERT_EQ(Add("COM12"), plat::kVspOk);
  struct Case {
    const char* virtualPort;
    int result;
    const char* message;
  } cases[] = {
      {"COM13", plat::kVspErrNotFound, "Open () failed on Virtual Serial Port:'COM13' with code: 2"},
      {"COM12", 1, "OpenFile() COM7 failure"},  // no instrument on the physical port
  };
  for (const Case& c : cases) {
    session->AnswerMessageBox(c.message, IDOK);
    CDirectPortBridge bridge(c.virtualPort, "COM7");
    EXPECT_EQ(bridge.Start(), c.result);
    EXPECT_FALSE(bridge.IsRunning());
    EXPECT_EQ(session->Pending(), 0u);
  }
  plat::VspApi again;
  EXPECT_EQ(again.Open("COM12"), plat::kVspOk);
}

}  // namespace
