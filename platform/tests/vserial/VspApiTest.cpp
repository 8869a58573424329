/*
 * Tests virtual serial ports from both ends: VspApi objects create a port and hold its library
 * side, while plat::serial::Port opens the same name as an application would. The fixture sets up
 * COM9 with one object for management and another for the data. The tests check naming and
 * ownership, data in both directions, reconnects, and how closing or deleting ends blocked or open
 * users. The last test joins these parts into a two-thread relay to a simulated instrument. A port
 * can be deleted only after its library side is closed, so the clean-up follows that order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "PtyPeer.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "plat/registry.h"
#include "plat/serial.h"
#include "plat/sync.h"
#include "plat/vserial.h"

namespace {

using Clock = std::chrono::steady_clock;
using plat::VspApi;

constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string Link(const char* port) { return hubrix::test::CurrentHome() + "/ports/" + port; }

// lstat looks at the link itself, so a link whose target has gone still counts as existing.
bool LinkExists(const char* port) {
  struct stat st;
  return lstat(Link(port).c_str(), &st) == 0;
}

// The two markers keep a missing key apart from a missing value when an expectation fails.
std::string RegistryValue(const char* name) {
  plat::reg::Key key;
  std::string out;
  if (key.Open(plat::reg::Root::LocalMachine, kSerialComm) != plat::reg::kOk) return "<no key>";
  if (key.QueryString(name, out) != plat::reg::kOk) return "<no value>";
  return out;
}

// Time spent asleep or blocked does not count here, which lets a test tell a waiting read from a
// spinning one.
double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Set-up uses two objects because a VspApi holds the port it opened, and the tests must be able to
// delete COM9 through one that holds nothing.
class VirtualPort : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.1);
    ASSERT_EQ(manager.AddSerialPort("COM9"), plat::kVspOk);
    ASSERT_EQ(lib.Open("COM9"), plat::kVspOk);
    plat::VSP_TIMEOUTS t{10, 100, 0, 0, 0};
    ASSERT_EQ(lib.SetTimeouts(&t), plat::kVspOk);
  }
  // The close comes first, as a port still held by lib answers busy to a delete. Results are not
  // checked because some tests have already closed or deleted the port.
  void TearDown() override {
    lib.Close();
    manager.DeleteSerialPort("COM9");
    plat::SetTimeScale(0);
  }

  // Reads from the library side until `n` bytes came or a read brings nothing.
  std::string LibRead(int n) {
    std::string out;
    // A read may bring fewer bytes than asked for, so the loop collects them. It never asks for
    // more than is still wanted, which leaves later bytes to the next call. A timeout with nothing
    // ends it, and the caller sees a short string.
    while (static_cast<int>(out.size()) < n) {
      unsigned char buf[512];
      unsigned long count = 0;
      EXPECT_EQ(lib.Read(buf, std::min<int>(sizeof buf, n - static_cast<int>(out.size())), &count), plat::kVspOk);
      if (count == 0) break;
      out.append(reinterpret_cast<char*>(buf), count);
    }
    return out;
  }
  void LibWrite(const std::string& s) {
    unsigned long count = 0;
    ASSERT_EQ(lib.Write(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()), &count),
              plat::kVspOk);
    EXPECT_EQ(count, s.size());
  }
  // Makes a single read, so the application's timeouts must let it wait for all n bytes. A failed
  // read that leaves got at 0 gives an empty string.
  std::string AppRead(plat::serial::Port& app, plat::DWORD n) {
    std::string out(n, '\0');
    plat::DWORD got = 0;
    EXPECT_TRUE(app.Read(out.data(), n, &got));
    out.resize(got);
    return out;
  }
  void AppWrite(plat::serial::Port& app, const std::string& s) {
    plat::DWORD n = 0;
    ASSERT_TRUE(app.Write(s.data(), static_cast<plat::DWORD>(s.size()), &n));
    EXPECT_EQ(n, s.size());
  }

  VspApi manager;  // adds and deletes ports
  VspApi lib;      // the relay's side of COM9
};

TEST(VspApiPlain, ManagementWithoutAnOpenPort) {
  plat::SetTimeScale(0.1);
  VspApi api;
  // 7 is neither answer, so the check for 0 shows that the call really stored a result.
  int isVirtual = 7;
  ASSERT_EQ(api.IsVirtualPort("COM9", &isVirtual), plat::kVspOk);
  EXPECT_EQ(isVirtual, 0);
  // Case and a trailing colon do not make a different port: "com9" creates it and "COM9:" is then
  // a duplicate.
  ASSERT_EQ(api.AddSerialPort("com9"), plat::kVspOk);
  EXPECT_EQ(api.AddSerialPort("COM9:"), plat::kVspErrExists);
  EXPECT_EQ(api.AddSerialPort("LPT1"), plat::kVspErrBadName);
  EXPECT_EQ(api.AddSerialPort(nullptr), plat::kVspErrInvalidParam);
  ASSERT_EQ(api.IsVirtualPort("COM9", &isVirtual), plat::kVspOk);
  EXPECT_EQ(isVirtual, 1);
  ASSERT_EQ(api.IsVirtualPort("COM8", &isVirtual), plat::kVspOk);
  EXPECT_EQ(isVirtual, 0);
  EXPECT_TRUE(LinkExists("COM9"));
  EXPECT_EQ(RegistryValue("COM9"), "COM9");

  unsigned long v = 0;
  EXPECT_EQ(api.DllVersion(&v), plat::kVspOk);
  EXPECT_EQ(v, plat::kVspDllVersion);
  EXPECT_EQ(api.DriverVersion(&v), plat::kVspOk);
  EXPECT_EQ(v, plat::kVspDriverVersion);

  unsigned char buf[4];
  // Starts at 9 to show that even a refused read sets the count to 0.
  unsigned long count = 9;
  EXPECT_EQ(api.Read(buf, 4, &count), plat::kVspErrNotOpen);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(api.Close(), plat::kVspErrNotOpen);
  EXPECT_EQ(api.Open("COM8"), plat::kVspErrNotFound);

  // One library object per port.
  VspApi a, b;
  // Busy depends on the port being held, not on who asks: it meets another object, the holder's
  // own second Open and a delete alike. Once a closes, b can take the port.
  ASSERT_EQ(a.Open("COM9"), plat::kVspOk);
  EXPECT_EQ(b.Open("COM9"), plat::kVspErrBusy);
  EXPECT_EQ(a.Open("COM9"), plat::kVspErrBusy);
  EXPECT_EQ(api.DeleteSerialPort("COM9"), plat::kVspErrBusy);
  ASSERT_EQ(a.Close(), plat::kVspOk);
  ASSERT_EQ(b.Open("COM9"), plat::kVspOk);
  ASSERT_EQ(b.Close(), plat::kVspOk);

  ASSERT_EQ(api.DeleteSerialPort("COM9"), plat::kVspOk);
  EXPECT_EQ(api.DeleteSerialPort("COM9"), plat::kVspErrNotFound);
  EXPECT_FALSE(LinkExists("COM9"));
  EXPECT_EQ(RegistryValue("COM9"), "<no value>");
  ASSERT_EQ(api.IsVirtualPort("COM9", &isVirtual), plat::kVspOk);
  EXPECT_EQ(isVirtual, 0);
  plat::SetTimeScale(0);
}

TEST_F(VirtualPort, BytesFlowBothWaysAndSurviveAReconnect) {
  // All 256 byte values, among them NUL, CR, LF and the XON and XOFF codes, which a terminal not
  // in raw mode would change or swallow.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));

  // The library side stays open across both rounds; only the application closes and opens again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    plat::serial::Port app;
    ASSERT_TRUE(app.Open("COM9")) << strerror(plat::serial::LastError());
    ASSERT_TRUE(app.SetTimeouts({0, 0, 2000, 0, 2000}));
    AppWrite(app, all);
    EXPECT_EQ(LibRead(256), all);
    LibWrite(all);
    EXPECT_EQ(AppRead(app, 256), all);
    ASSERT_TRUE(app.Close());

    // Nobody on the application side: reads time out with nothing (not an
    // error), without spinning; writes go nowhere.
    const double cpu0 = ThreadCpuMs();
    const auto start = Clock::now();
    plat::VSP_TIMEOUTS t{50, 0, 300, 0, 0};
    ASSERT_EQ(lib.SetTimeouts(&t), plat::kVspOk);
    for (int i = 0; i < 3; ++i) {
      unsigned char buf[64];
      unsigned long count = 9;
      EXPECT_EQ(lib.Read(buf, sizeof buf, &count), plat::kVspOk);
      EXPECT_EQ(count, 0u);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Each read waits 300 ms scaled by 0.1, so three take about 90 ms. One is taken off because
    // the cast cuts fractions of a millisecond.
    EXPECT_GE(ms, 3 * 30 - 1);
    EXPECT_LT(ThreadCpuMs() - cpu0, 0.25 * static_cast<double>(ms));
    // If these bytes were kept, the next round's application would read them ahead of the 256 it
    // expects.
    LibWrite("lost while closed");
    plat::VSP_TIMEOUTS back{10, 100, 0, 0, 0};
    ASSERT_EQ(lib.SetTimeouts(&back), plat::kVspOk);
  }
}

TEST_F(VirtualPort, ReadWaitingForAnApplicationGetsItsBytes) {
  // The relay reads before the application has opened the port.
  plat::VSP_TIMEOUTS t{10, 0, 5000, 0, 0};
  ASSERT_EQ(lib.SetTimeouts(&t), plat::kVspOk);
  std::string got;
  // got needs no lock: the main thread looks at it only after the join.
  std::thread relay([&] { got = LibRead(5); });
  plat::serial::Port app;
  ASSERT_TRUE(app.Open("COM9"));
  AppWrite(app, "hello");
  relay.join();
  EXPECT_EQ(got, "hello");
}

TEST_F(VirtualPort, CloseEndsABlockedRead) {
  plat::VSP_TIMEOUTS t{0, 0, 0, 0, 0};  // no limit
  ASSERT_EQ(lib.SetTimeouts(&t), plat::kVspOk);
  std::atomic<int> result{-1};
  std::thread relay([&] {
    unsigned char buf[8];
    unsigned long count = 0;
    result = lib.Read(buf, sizeof buf, &count);
  });
  // A short wait that must run out: it shows that the read is still blocked before the close is
  // tried.
  EXPECT_FALSE(hubrix::test::WaitFor([&] { return result.load() >= 0; }, 30));
  ASSERT_EQ(lib.Close(), plat::kVspOk);
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return result.load() >= 0; }));
  relay.join();
  EXPECT_EQ(result.load(), plat::kVspErrNotOpen);
}

TEST_F(VirtualPort, DeleteHangsUpTheApplication) {
  plat::serial::Port app;
  ASSERT_TRUE(app.Open("COM9"));
  // The library side must let go or the delete would answer busy. The application's own open port
  // does not prevent the delete.
  ASSERT_EQ(lib.Close(), plat::kVspOk);
  ASSERT_EQ(manager.DeleteSerialPort("COM9"), plat::kVspOk);
  EXPECT_FALSE(LinkExists("COM9"));
  EXPECT_EQ(RegistryValue("COM9"), "<no value>");
  plat::serial::CommStatus st{};
  EXPECT_FALSE(app.ClearError(nullptr, &st));
  // EIO is what a terminal reports once its other side has hung up.
  EXPECT_EQ(plat::serial::LastError(), EIO);
  EXPECT_EQ(plat::serial::ResolvePortName("COM9"), "/dev/ttyS8");  // no longer the pair
}

}  // namespace

namespace {

// A relay in the manner of the intercept's port bridge: the application on
// virtual port COM9, the instrument (a PtyPeer) on COM3; one thread copies
// application bytes to the instrument, another copies the instrument's
// replies back, reading the physical port asynchronously.  The application
// closes and reopens its port between transactions; the relay carries on.
TEST(VirtualPortRelay, SurvivesAnApplicationThatReconnects) {
  plat::SetTimeScale(0.1);
  hubrix::sim::PtyPeer instrument;
  ASSERT_TRUE(instrument.Create("COM3"));
  instrument.SetBaud(9600);
  instrument.SetHandler(hubrix::sim::PtyPeer::LineHandler('\r', [](const std::string& cmd) {
    return cmd == "M" ? std::string("DATA 1 2 3\r\n") : std::string("?\r\n");
  }));
  VspApi manager, vsp;
  ASSERT_EQ(manager.AddSerialPort("COM9"), plat::kVspOk);
  ASSERT_EQ(vsp.Open("COM9"), plat::kVspOk);
  plat::VSP_TIMEOUTS vt{10, 100, 0, 0, 0};
  ASSERT_EQ(vsp.SetTimeouts(&vt), plat::kVspOk);
  plat::serial::Port physical;
  ASSERT_TRUE(physical.Open("COM3"));
  ASSERT_TRUE(physical.SetTimeouts({20, 50, 0, 0, 500}));

  std::atomic<bool> run{true};
  // Without an application the read returns success with 0 bytes, so the loop goes on through
  // every reconnect. Only an error or run turning false ends it.
  std::thread toInstrument([&] {
    unsigned char buf[8192];
    while (run) {
      unsigned long n = 0;
      if (vsp.Read(buf, sizeof buf, &n) != plat::kVspOk) break;
      plat::DWORD written = 0;
      if (n > 0) physical.Write(buf, static_cast<plat::DWORD>(n), &written);
    }
  });
  std::thread toApplication([&] {
    plat::Event done(false, false);
    plat::serial::AsyncIo io(&done);
    // Declared outside the loop because a pending asynchronous read still writes into it after
    // ReadAsync returns.
    unsigned char buf[8192];
    while (run) {
      if (!physical.ReadAsync(buf, sizeof buf, io)) break;
      done.Wait();
      plat::DWORD n = 0;
      if (!io.GetResult(&n, true)) break;
      unsigned long taken = 0;
      if (n > 0) vsp.Write(buf, static_cast<int>(n), &taken);
    }
  });

  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    plat::serial::Port app;
    ASSERT_TRUE(app.Open("COM9"));
    ASSERT_TRUE(app.SetTimeouts({0, 0, 5000, 0, 5000}));
    plat::DWORD n = 0;
    ASSERT_TRUE(app.Write("M\r", 2, &n));
    // Exactly the 12 bytes of the reply, ten characters and CR LF. There is no terminator, so the
    // string is built with n.
    char reply[12];
    ASSERT_TRUE(app.Read(reply, sizeof reply, &n));
    EXPECT_EQ(std::string(reply, n), "DATA 1 2 3\r\n");
  }
  EXPECT_EQ(instrument.Received(), "M\rM\rM\r");

  // Stopping: closing the ports ends both blocked threads.
  run = false;
  // run is already false, so a thread that wakes does not start another round. Both ports must
  // close before the joins, since a thread blocked in a read would not look at run.
  vsp.Close();
  physical.Close();
  toInstrument.join();
  toApplication.join();
  EXPECT_EQ(manager.DeleteSerialPort("COM9"), plat::kVspOk);
  plat::SetTimeScale(0);
}

}  // namespace
