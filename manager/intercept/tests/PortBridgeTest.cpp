// The port bridge's relay between an application on a virtual port and an
// instrument on a pseudo-terminal: held and rewritten measurement replies,
// the pending flag between the two threads, full buffers, stopping threads
// that block, two bridges in one process.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <set>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/serial.h>
#include <plat/vserial.h>

#include "BridgeTestSupport.h"
#include "HalsetModel.h"
#include "HalsetSeries.h"
#include "KelwynModel.h"
#include "LineReplySeries.h"
#include "LineTestSupport.h"
#include "PtyPeer.h"
#include "TestHome.h"

namespace {

using hubrix::intercept::CInstrumentSeries;
using hubrix::intercept::CPortBridge;
using hubrix::sim::PtyPeer;
using hubrix::test::WaitFor;
using namespace bridge_test;
using namespace line_test;
namespace ser = plat::serial;

std::atomic<int> g_callbacks{0};
void CountCallback(const char* name) {
  if (std::string(name) == "UpdateCounters") ++g_callbacks;
}

// An instrument object whose measurement command is any chunk starting
// with 'M' and whose reply is `replyLength` bytes; it rewrites a reply as
// "[" reply "]" and remembers the lengths it was asked about.
class RelayOwner : public CInstrumentSeries {
 public:
  RelayOwner() : CInstrumentSeries("Kelwyn", "QV") { SetCounterCallback(CountCallback); }
  int DetectMeasurement(const char* command, int length) override {
    SetPending(length > 0 && command[0] == 'M');
    return IsMeasurementPending();
  }
  int IsMeasurementReply(int length) override {
    std::lock_guard guard(m_);
    asked_.push_back(length);
    return IsMeasurementPending() && length == replyLength ? 1 : 0;
  }
  int ProcessMeasurement(const char* reply, int length, char* out) override {
    ++processed;
    const std::string made = "[" + std::string(reply, static_cast<std::size_t>(length)) + "]";
    made.copy(out, made.size());
    return static_cast<int>(made.size());
  }
  int GetSerialNumber(std::string& serial) override {
    serial = "QV1";
    return 0;
  }
  // With `waitForEver`, the relay's read from the application waits for its
  // first byte without a time limit.
  int GetVirtualPortTimeouts(plat::VSP_TIMEOUTS* timeouts) override {
    const int result = CInstrumentSeries::GetVirtualPortTimeouts(timeouts);
    if (waitForEver && timeouts != nullptr) *timeouts = plat::VSP_TIMEOUTS{10, 0, 0, 0, 0};
    return result;
  }
  bool Asked(int length) const {
    std::lock_guard guard(m_);
    for (int n : asked_)
      if (n == length) return true;
    return false;
  }

  std::atomic<int> replyLength{20};
  bool waitForEver = false;
  std::atomic<int> processed{0};

 private:
  mutable std::mutex m_;
  std::vector<int> asked_;
};

// The process's threads by id.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') ids.insert(e->d_name);
    closedir(dir);
  }
  return ids;
}

// Whether the thread sleeps in the kernel (a blocking read waits so).
bool Sleeping(const std::string& id) {
  std::ifstream in("/proc/self/task/" + id + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t name = stat.rfind(')');
  return name != std::string::npos && stat.size() > name + 2 && stat[name + 2] == 'S';
}

std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::set<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
  return out;
}

const std::string kReply = "0123456789ABCDEFGHIJ";  // 20 bytes

// The lengths of the relay's logged receptions from the instrument, in order.
std::vector<int> ReceivedLengths(const std::string& log) {
  static const std::string kReceived = "Spectrophotometer - # of bytes received: ";
  std::vector<int> lengths;
  for (std::size_t at = log.find(kReceived); at != std::string::npos; at = log.find(kReceived, at + 1))
    lengths.push_back(std::atoi(log.c_str() + at + kReceived.size()));
  return lengths;
}

class Relay : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    g_callbacks = 0;
    ASSERT_TRUE(instrument.Create("COM7"));
    instrument.SetBaud(0);
    instrument.SetSilent(true);  // the tests send the instrument's bytes
  }
  void TearDown() override {
    app.reset();
    bridge.reset();
    LineTest::TearDown();
  }
  // A running bridge with the application on its virtual port.
  void StartBridge() {
    bridge = std::make_unique<CPortBridge>(&owner);
    ASSERT_EQ(bridge->Start(), 0);
    ASSERT_TRUE(bridge->IsRunning());
    app = std::make_unique<Application>("COM12");
    ASSERT_TRUE(app->Ok());
  }
  // The application's command, once the instrument has it.
  void Command(const std::string& bytes) {
    const std::size_t before = instrument.Received().size();
    app->Write(bytes);
    ASSERT_TRUE(instrument.WaitReceivedCount(before + bytes.size()));
  }

  LogFile log;
  PtyPeer instrument;
  RelayOwner owner;
  std::unique_ptr<CPortBridge> bridge;
  std::unique_ptr<Application> app;
};

TEST_F(Relay, AReplyInChunksIsHeldAndWrittenAsOneRewrittenBlock) {
  // Each piece must come within the relay's quiet time after the one
  // before: 5 s of real time here, beyond any scheduler delay.
  plat::SetTimeScale(10);
  StartBridge();
  owner.EnableCalvento();
  Command("M\r");
  EXPECT_EQ(owner.IsMeasurementPending(), 1);
  // The reply in three pieces, each seen by the bridge before the next.
  instrument.Send(kReply.substr(0, 5));
  ASSERT_TRUE(WaitFor([&] { return owner.Asked(5); }));
  instrument.Send(kReply.substr(5, 7));
  ASSERT_TRUE(WaitFor([&] { return owner.Asked(12); }));
  instrument.Send(kReply.substr(12));
  // The length the object reports goes out, not the reply's.
  EXPECT_EQ(app->Read(22), "[" + kReply + "]");
  EXPECT_EQ(app->Rest(), "");
  // Counted after the block went out.
  EXPECT_TRUE(WaitFor([] { return g_callbacks.load() == 1; }));
  EXPECT_EQ(owner.processed, 1);
  EXPECT_EQ(owner.IsMeasurementPending(), 0);
  EXPECT_EQ(owner.GetProfiledCount(), 1);
  EXPECT_EQ(owner.GetUnprofiledCount(), 0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Application - # of bytes sent: 2\r\nM<cr>\r\n\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Measurement Detected"), std::string::npos);
  EXPECT_NE(text.find("# of measurements profiled: 1\r\n# of measurements UNProfiled: 0"), std::string::npos);
  EXPECT_NE(text.find("Spectrophotometer - # of bytes received: 20\r\n" + kReply + " \r\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Spectrophotometer - # of bytes received: 5"), std::string::npos);
}

TEST_F(Relay, TheCommandInTwoChunksStillCounts) {
  StartBridge();
  Command("M");
  Command("\r");  // only a line end: the state stays
  EXPECT_EQ(owner.IsMeasurementPending(), 1);
  instrument.Send(kReply);
  EXPECT_EQ(app->Read(22), "[" + kReply + "]");
  EXPECT_TRUE(WaitFor([&] { return owner.GetUnprofiledCount() == 1; }));
}

TEST_F(Relay, BytesThatAreNoMeasurementReplyPassUnchanged) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;  // sent before the instrument's bytes
    std::string bytes;                  // from the instrument
    int pendingAfter;
  };
  const Case cases[] = {
      {"no measurement pending", {"S\r"}, kReply, 0},
      // One byte while a measurement is pending passes and keeps it pending.
      {"one byte while pending", {"M\r"}, "X", 1},
      // A command between the measurement and its reply: the reply is not
      // the measurement's any more.
      {"a command between", {"M\r", "S\r"}, kReply, 0},
      // More than the relay holds: nothing is lost or held for ever.
      {"9000 bytes while pending", {"M\r"}, std::string(9000, 'z'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner.replyLength = c.bytes.size() == 9000 ? 9000 : 20;
    StartBridge();
    for (const auto& command : c.commands) Command(command);
    instrument.Send(c.bytes);
    EXPECT_EQ(app->Read(c.bytes.size()), c.bytes);
    EXPECT_EQ(app->Rest(), "");
    EXPECT_EQ(owner.IsMeasurementPending(), c.pendingAfter);
    EXPECT_EQ(owner.processed, 0);
    bridge.reset();
    app.reset();
    owner.SetMeasurementPending(0);
  }
}

TEST_F(Relay, AReplyThatStopsShortPassesUnchangedOnceTheLineIsQuiet) {
  struct Case {
    const char* name;
    std::string alone;  // passed on by itself first (empty: nothing)
    std::string rest;   // then held until the line has been quiet
  };
  const Case cases[] = {
      // The read ended after the reply's first byte: that byte passes on
      // its own and the rest can never make up the reply's length.
      {"first byte alone", kReply.substr(0, 1), kReply.substr(1)},
      {"reply cut short", "", kReply.substr(0, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBridge();
    owner.EnableCalvento();
    Command("M\r");
    if (!c.alone.empty()) {
      instrument.Send(c.alone);
      EXPECT_EQ(app->Read(c.alone.size()), c.alone);
      EXPECT_EQ(owner.IsMeasurementPending(), 1);
    }
    const std::uint32_t start = plat::TickCount();
    instrument.Send(c.rest);
    EXPECT_EQ(app->Read(c.rest.size()), c.rest);
    // Held for the quiet time, not for a read's whole time (the relay's
    // full chunk, over 400 s): the bound leaves seconds for any scheduler
    // delay.
    const std::uint32_t held = plat::TickCount() - start;
    EXPECT_GE(held, CPortBridge::kHeldQuietMs);
    EXPECT_LT(held, 100 * CPortBridge::kHeldQuietMs);
    EXPECT_EQ(app->Rest(), "");
    EXPECT_EQ(owner.IsMeasurementPending(), 0);
    EXPECT_EQ(owner.processed, 0);
    // The relay logs the bytes after it wrote them on.
    EXPECT_TRUE(WaitFor([&] {
      return log.Text().find("Spectrophotometer - # of bytes received: " + std::to_string(c.rest.size()) + "\r\n" +
                             c.rest + " \r\n") != std::string::npos;
    })) << log.Text();
    // The next measurement is held and rewritten as usual.
    Command("M\r");
    instrument.Send(kReply);
    EXPECT_EQ(app->Read(22), "[" + kReply + "]");
    EXPECT_TRUE(WaitFor([&] { return owner.GetProfiledCount() == 1; }));
    EXPECT_EQ(owner.processed, 1);
    EXPECT_EQ(owner.GetUnprofiledCount(), 0);
    bridge.reset();
    app.reset();
    owner.processed = 0;
    owner.ResetCounters();
  }
}

TEST_F(Relay, BackToBackMeasurementsAreAllProfiled) {
  // The line's model answers each measurement at once, unpaced; its object
  // rewrites every reply with the substitute profile.
  instrument.HangUp();
  using hubrix::sim::KelwynModel;
  KelwynModel model(KelwynModel::Form::Kelwyn);
  ASSERT_TRUE(model.Create("COM7"));
  model.Line().SetBaud(0);
  InstallProfile("CB0417", 1.0);
  hubrix::intercept::CKelwynSeries series;
  ASSERT_EQ(series.Initialize(), 0);
  series.EnableCalvento();
  const int counted = series.GetProfiledCount();
  const std::string unprofiled =
      KelwynModel::MeasurementReply(KelwynModel::Form::Kelwyn, "1100000000000000", KelwynModel::DefaultValues());
  Application application("COM12");
  ASSERT_TRUE(application.Ok());
  for (int i = 0; i < 100; ++i) {
    application.Write("M");
    const std::string reply = application.Read(unprofiled.size());
    ASSERT_EQ(reply.size(), unprofiled.size()) << "measurement " << i;
    ASSERT_NE(reply, unprofiled) << "measurement " << i;
  }
  EXPECT_TRUE(WaitFor([&] { return series.GetProfiledCount() == counted + 100; }));
  EXPECT_EQ(series.GetUnprofiledCount(), 0);
  EXPECT_EQ(model.Measurements(), 100);
}

TEST_F(Relay, TheReceivedBytesLogNamesEveryByte) {
  StartBridge();
  instrument.Send(std::string("A B\r\n\x01\xff", 7) + std::string(1, '\0'));
  EXPECT_EQ(app->Read(8).size(), 8u);
  ASSERT_TRUE(WaitFor([&] { return log.Text().find(" ms\r\n") != std::string::npos; }));
  EXPECT_NE(log.Text().find("Spectrophotometer - # of bytes received: 8\r\nA32B<cr><lf>1255<null> \r\n"),
            std::string::npos)
      << log.Text();
}

TEST_F(Relay, AFailedWriteToTheInstrumentIsLogged) {
  StartBridge();
  instrument.HangUp();
  app->Write("S\r");
  EXPECT_TRUE(WaitFor([&] { return log.Text().find("relay write to the instrument failed") != std::string::npos; }))
      << log.Text();
}

// The instrument's line hangs up and comes back under its name before the
// application's next command: that command reaches the instrument and its
// reply the application, whether the relay noticed the hang-up first or
// the command finds it.
TEST_F(Relay, ALineThatHangsUpAndComesBackIsRelayedAgain) {
  struct Case {
    const char* name;
    bool relayNoticesFirst;
  };
  const Case cases[] = {{"noticed by the relay", true}, {"found by the next command", false}};
  StartBridge();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command("S\r");
    instrument.Send("ok\r");
    ASSERT_EQ(app->Read(3), "ok\r");
    instrument.HangUp();
    if (c.relayNoticesFirst) {
      ASSERT_TRUE(WaitFor([&] { return log.Text().find("relay read from the instrument failed") != std::string::npos; }))
          << log.Text();
    }
    ASSERT_TRUE(instrument.Reopen());
    instrument.ClearLog();
    app->Write("V\r");
    ASSERT_TRUE(instrument.WaitReceived([](const std::string& bytes) { return bytes == "V\r"; }))
        << instrument.Received();
    instrument.Send("back\r");
    EXPECT_EQ(app->Read(5), "back\r");
    EXPECT_TRUE(bridge->IsRunning());
  }
  // A measurement on the line that came back is held and rewritten as ever.
  Command("M\r");
  instrument.Send(kReply);
  EXPECT_EQ(app->Read(22), "[" + kReply + "]");
}

TEST_F(Relay, StopWhileBothThreadsBlockEndsThemAtOnceAndFreesBothPorts) {
  // Reads that would block far longer than any stop may take: the
  // application's without a time limit, the instrument's for the relay's
  // full-chunk time (over 40 s of real time under the tests' clock).
  owner.waitForEver = true;
  const auto instrumentRead = std::chrono::milliseconds(
      plat::RealMs(CPortBridge::kReadTotalMultiplier * static_cast<std::uint32_t>(CPortBridge::kRelayChunkSize)));
  ASSERT_GE(instrumentRead, std::chrono::seconds(40));
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "stopped");
    const std::set<std::string> before = Threads();
    StartBridge();
    const std::set<std::string> started = Minus(Threads(), before);
    EXPECT_GE(started.size(), 2u);
    // Every relay thread waits in its read.
    EXPECT_TRUE(WaitFor([&] {
      return std::all_of(started.begin(), started.end(), [](const std::string& id) { return Sleeping(id); });
    }));
    const auto start = std::chrono::steady_clock::now();
    if (destroy)
      bridge.reset();
    else
      EXPECT_EQ(bridge->Stop(), 0);
    // A stop that waited for either read to end would take its whole time;
    // one that ends them returns at once (how fast is the benchmark's to
    // show).  The bound leaves room for any scheduler delay.
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, instrumentRead / 4);
    const std::set<std::string> left = Minus(started, Minus(started, Threads()));
    EXPECT_TRUE(left.empty()) << left.size() << " threads left";
    if (!destroy) {
      EXPECT_FALSE(bridge->IsRunning());
    }
    plat::VspApi other;
    EXPECT_EQ(other.Open("COM12"), plat::kVspOk);
    ser::Port physical;
    EXPECT_TRUE(physical.Open("COM7"));
    EXPECT_NE(log.Text().find("Virtual Serial Port COM12 closed successfully"), std::string::npos);
    bridge.reset();
    app.reset();
  }
}

TEST_F(Relay, EachBridgeKeepsItsOwnPortsAndOwner) {
  PtyPeer second;
  ASSERT_TRUE(second.Create("COM6"));
  second.SetBaud(0);
  second.SetSilent(true);
  ASSERT_EQ(vsp.AddSerialPort("COM13"), plat::kVspOk);
  StartBridge();
  struct Case {
    const char* name;
    const char* virtualPort;
    const char* physicalPort;
    int start;
    const char* message;
  };
  const Case cases[] = {
      {"virtual port in use", "COM12", "COM6", 31, "Open () failed on Virtual Serial Port:'COM12'"},
      {"physical port in use", "COM13", "COM7", 1, "OpenFile() COM7 failure"},
      {"ports of its own", "COM13", "COM6", 0, nullptr},
  };
  RelayOwner other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSetting("VirtualSerialPort", c.virtualPort);
    SetSetting("PhysicalSerialPort", c.physicalPort);
    if (c.message != nullptr) session->AnswerMessageBox(c.message, IDOK);
    CPortBridge bridge2(&other);
    EXPECT_EQ(bridge2.Start(), c.start);
    EXPECT_EQ(session->Pending(), 0u);
    if (c.start != 0) continue;
    // Both relay, each for its own object.
    Application app2("COM13");
    ASSERT_TRUE(app2.Ok());
    app2.Write("M\r");
    ASSERT_TRUE(second.WaitReceivedCount(2));
    Command("S\r");
    EXPECT_EQ(other.IsMeasurementPending(), 1);
    EXPECT_EQ(owner.IsMeasurementPending(), 0);
    second.Send(kReply);
    EXPECT_EQ(app2.Read(22), "[" + kReply + "]");
    EXPECT_EQ(other.processed, 1);
    instrument.Send(kReply);
    EXPECT_EQ(app->Read(20), kReply);
    EXPECT_EQ(owner.processed, 0);
  }
  // The first bridge still runs after the others went.
  EXPECT_TRUE(bridge->IsRunning());
  bridge.reset();
  vsp.DeleteSerialPort("COM13");
}

TEST_F(Relay, InitializeTwiceStopsTheFirstBridgeBeforeTheSecondOpensItsPorts) {
  // The relay tells a reply's pieces by the quiet between bytes: the model
  // sends each reply at once, so a late wake-up of its thread cannot split
  // one (a lone first byte would pass on its own).
  instrument.HangUp();  // the line's model takes the port
  hubrix::sim::KelwynModel model(hubrix::sim::KelwynModel::Form::Kelwyn);
  ASSERT_TRUE(model.Create("COM7"));
  model.Line().SetBaud(0);
  model.SetSerialNumber("QV1234");
  hubrix::intercept::CKelwynSeries series;
  ASSERT_EQ(series.Initialize(), 0);
  ASSERT_EQ(series.Initialize(), 0);
  EXPECT_EQ(session->Pending(), 0u);
  // The second bridge relays, and its measurement counts.
  Application application("COM12");
  ASSERT_TRUE(application.Ok());
  const std::size_t length = hubrix::sim::KelwynModel::ReplyLength(hubrix::sim::KelwynModel::Form::Kelwyn);
  // The model writes each reply at once, but the kernel may still hand the
  // relay its first byte alone when the machine is loaded; the relay then
  // passes that reply on unchanged and uncounted (see
  // AReplyThatStopsShortPassesUnchangedOnceTheLineIsQuiet).  A reply the
  // relay received whole must count: measure until one came whole.
  bool whole = false;
  for (int attempt = 0; attempt < 5 && !whole; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::size_t seen = ReceivedLengths(log.Text()).size();
    application.Write("M");
    const std::string reply = application.ReadAll(length);
    ASSERT_EQ(reply.size(), length);
    // The relay logs what it received after writing it on.
    std::vector<int> received;
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<int> all = ReceivedLengths(log.Text());
      received.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
      int sum = 0;
      for (int n : received) sum += n;
      return sum == static_cast<int>(length);
    })) << log.Text();
    whole = received.size() == 1;
    EXPECT_EQ(series.GetUnprofiledCount(), whole ? 1 : 0);
  }
  EXPECT_TRUE(whole);
  EXPECT_EQ(series.GetProfiledCount(), 0);
}

TEST_F(Relay, TheMonitorShowsBothDirections) {
  SetSetting("VSPMonitor", "1");
  StartBridge();
  Command("M\r");
  instrument.Send(kReply);
  EXPECT_EQ(app->Read(22), "[" + kReply + "]");
  for (const std::string& shown : {std::string("To Spectro: M"), "From Spectro: " + kReply})
    EXPECT_TRUE(WaitFor([&] {
      return MonitorText(hubrix::intercept::InterceptMonitor()).find(shown) != std::string::npos;
    })) << MonitorText(hubrix::intercept::InterceptMonitor());
}

// The Halset object's own log, opened when the relay runs and the setting
// asks for it, takes the relay's lines.
TEST_F(LineTest, HalsetDiagnosticsLogTheRelay) {
  // Replies sent at once (see above); the object's waits at a quarter.
  plat::SetTimeScale(0.25);
  const std::string file = "C:\\Halset Velk.TXT";
  for (const char* setting : {"1", "0"}) {
    SCOPED_TRACE(setting);
    std::filesystem::remove(plat::MapPath(file));
    SetSetting("Diagnostics", setting);
    hubrix::sim::HalsetModel model;
    ASSERT_TRUE(model.Create("COM7"));
    model.Line().SetBaud(0);
    {
      hubrix::intercept::CHalsetSeries series("Halwin");
      ASSERT_EQ(series.Initialize(), 0);
      const int counted = series.GetUnprofiledCount();  // kept in the instrument's counters file
      Application application("COM12");
      ASSERT_TRUE(application.Ok());
      application.Write(hubrix::sim::HalsetModel::CommandFrame("56754gzq"));
      EXPECT_EQ(application.Read(hubrix::sim::HalsetModel::kFrameLength).size(),
                hubrix::sim::HalsetModel::kFrameLength);
      EXPECT_TRUE(WaitFor([&] { return series.GetUnprofiledCount() == counted + 1; }));
    }
    std::ifstream in(plat::MapPath(file), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (std::string(setting) == "1") {
      EXPECT_NE(text.str().find("Application - # of bytes sent: 12"), std::string::npos) << text.str();
      EXPECT_NE(text.str().find("Spectrophotometer - # of bytes received: 72"), std::string::npos) << text.str();
      EXPECT_NE(text.str().find("Virtual Serial Port COM12 closed successfully"), std::string::npos);
    } else {
      EXPECT_EQ(text.str(), "");
    }
    hubrix::intercept::InterceptLog().Open("");
  }
}

}  // namespace
