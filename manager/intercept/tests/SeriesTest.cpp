// The instrument series base (counters file, flags, progress window) and the
// port bridge's construction and direct commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "InstrumentSeries.h"
#include "NorburySeries.h"
#include "InterceptSettings.h"
#include "VirtualPortDlg.h"
#include "ManagerResourceIds.h"
#include "MonitorThread.h"
#include "PortBridge.h"
#include "PtyPeer.h"
#include "InterceptSettings.h"
#include "TestHome.h"

using hubrix::intercept::CInstrumentSeries;
using hubrix::intercept::CNorburySeries;
using hubrix::intercept::CPortBridge;
using hubrix::intercept::CVirtualPortDlg;
using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;
namespace reg = plat::reg;
namespace ui = plat::ui;

namespace {


// A model that only counts: the base's behaviour under test.
class PlainSeries : public CInstrumentSeries {
 public:
  // "Kelwyn" comes back as the folder name in the counters file's path.
  explicit PlainSeries(const char* serial) : CInstrumentSeries("Kelwyn", "QV"), serial_(serial) {}
  // The answer is the pending flag whatever the text, so a test steers it with
  // SetMeasurementPending.
  int DetectMeasurement(const char*, int) override { return IsMeasurementPending(); }
  int ProcessMeasurement(const char*, int length, char*) override { return length; }
  int GetSerialNumber(std::string& serial) override {
    serial = SerialNumber();
    return 0;
  }
  int Initialize() override {
    // An empty serial number skips the store, which would refuse it with 2, and so allows a series
    // without one. The store comes before the base's Initialize because the counters file is named
    // after the serial number.
    if (!serial_.empty() && StoreSerialNumber(serial_) != 0) return 2;
    return CInstrumentSeries::Initialize();
  }

 private:
  std::string serial_;
};

// The default "missing" tells a key that is absent from one that holds "0".
std::string CounterValue(const std::string& file, const char* key) {
  return plat::profile::GetString("MAIN", key, "missing", file);
}

TEST(Series, AFirstInitializeCreatesTheCountersFileWithZeros) {
  // The setting has to be in place before Initialize, which builds the path of the counters file
  // from it.
  hubrix::test::SetInterceptSetting("DriverPath", "C:\\Drivers");
  PlainSeries series("QV12345");
  ASSERT_EQ(series.Initialize(), 0);
  const std::string file = "C:\\Drivers\\Kelwyn\\QV12345.INI";
  EXPECT_EQ(series.CountersFile(), file);
  EXPECT_TRUE(std::filesystem::exists(plat::MapPath(file)));
  EXPECT_EQ(CounterValue(file, "MeasurementCount"), "0");
  EXPECT_EQ(CounterValue(file, "CalventoCount"), "0");
}

TEST(Series, CountsAreStoredAtTheEndAndLoadedByTheNextInitialize) {
  hubrix::test::SetInterceptSetting("DriverPath", "C:\\Drivers");
  const std::string file = "C:\\Drivers\\Kelwyn\\QV7.INI";
  {
    // The inner block matters: the counts reach the file when the series is destroyed, so the file
    // is read only after the closing brace.
    PlainSeries series("QV7");
    ASSERT_EQ(series.Initialize(), 0);
    series.CountProfiledMeasurement();
    series.CountProfiledMeasurement();
    series.CountUnprofiledMeasurement();
  }
  // The two counts are separate, not a part and a total: two profiled measurements and one
  // unprofiled give "2" and "1", not "2" and "3".
  EXPECT_EQ(CounterValue(file, "CalventoCount"), "2");
  EXPECT_EQ(CounterValue(file, "MeasurementCount"), "1");
  {
    PlainSeries series("QV7");
    ASSERT_EQ(series.Initialize(), 0);
    EXPECT_EQ(series.GetProfiledCount(), 2);
    EXPECT_EQ(series.GetUnprofiledCount(), 1);
    // The reset clears only the counts in memory; the zeros reach the file when this object ends,
    // as the checks after the block show.
    series.ResetCounters();
    // The file keeps its values until the next store.
    EXPECT_EQ(CounterValue(file, "CalventoCount"), "2");
  }
  EXPECT_EQ(CounterValue(file, "CalventoCount"), "0");
  EXPECT_EQ(CounterValue(file, "MeasurementCount"), "0");
}

TEST(Series, CountersFileNames) {
  // No serial number: "<folder>\<model>\.INI"; no driver folder: the
  // system drive's root, never the host's.
  PlainSeries unnamed("");
  hubrix::test::SetInterceptSetting("DriverPath", "C:\\Drivers");
  ASSERT_EQ(unnamed.Initialize(), 0);
  EXPECT_EQ(unnamed.CountersFile(), "C:\\Drivers\\Kelwyn\\.INI");
  EXPECT_TRUE(std::filesystem::exists(plat::MapPath("C:\\Drivers\\Kelwyn\\.INI")));
  // The folder is read again by each Initialize, so the second series sees the empty setting.
  hubrix::test::SetInterceptSetting("DriverPath", "");
  PlainSeries rooted("QV1");
  ASSERT_EQ(rooted.Initialize(), 0);
  EXPECT_EQ(rooted.CountersFile(), "C:\\Kelwyn\\QV1.INI");
  EXPECT_TRUE(std::filesystem::exists(plat::MapPath("C:\\Kelwyn\\QV1.INI")));
}

TEST(Series, OnlyPlainSerialNumbersAreKept) {
  struct Case {
    const char* serial;
    int result;
  } cases[] = {
      {"QV12345", 0}, {"a-b_C9", 0}, {"", 2}, {"..\\x", 2}, {"QV 1", 2}, {"QV/1", 2}, {"QV1\r", 2}, {"\xC9T1", 2},
  };
  PlainSeries series("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    // Storing "KEEP" before each case gives a refused number something to leave untouched, and
    // stops an earlier accepted number from hiding a change.
    ASSERT_EQ(series.StoreSerialNumber("KEEP"), 0);
    // The accepted rows hold letters, digits, a hyphen and an underscore. The number becomes a
    // file name, so a text like "..\x" would lead out of the model's folder; a space, a slash, a
    // carriage return and a byte beyond ASCII are refused as well.
    EXPECT_EQ(series.StoreSerialNumber(c.serial), c.result);
    EXPECT_EQ(series.SerialNumber(), c.result == 0 ? std::string(c.serial) : "KEEP");
  }
}

TEST(Series, FlagsTimeoutsAndCallback) {
  PlainSeries series("");
  EXPECT_EQ(series.IsCalventoEnabled(), 0);
  series.EnableCalvento();
  EXPECT_EQ(series.IsCalventoEnabled(), 1);
  series.DisableCalvento();
  EXPECT_EQ(series.IsCalventoEnabled(), 0);
  series.SetMeasurementPending(1);
  EXPECT_EQ(series.IsMeasurementPending(), 1);
  // The same text gives 0 before the flag is set and 1 after it, so here the flag decides and not
  // the text.
  EXPECT_EQ(series.DetectWhiteCalibration("W", 1), 0);
  series.SetWhiteCalibration(1);
  EXPECT_EQ(series.DetectWhiteCalibration("W", 1), 1);
  // The structure starts zeroed, so the three fields summed below read 0 whether or not the call
  // writes them.
  plat::VSP_TIMEOUTS t{};
  series.GetVirtualPortTimeouts(&t);
  EXPECT_EQ(t.ReadIntervalTimeout, 10u);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant + t.WriteTotalTimeoutMultiplier + t.WriteTotalTimeoutConstant, 0u);

  series.NotifyCounterCallback("UpdateCounters");  // none set: nothing happens
  // Being static, the list can be used by the callback without a capture. It is cleared because it
  // would otherwise keep its entries when the test is repeated in one process.
  static std::vector<std::string> calls;
  calls.clear();
  series.SetCounterCallback([](const char* name) { calls.emplace_back(name); });
  series.NotifyCounterCallback("UpdateCounters");
  EXPECT_EQ(calls, std::vector<std::string>{"UpdateCounters"});
}

TEST(Series, ProgressWindowAndControlPanel) {
  ui::ScriptedSession session{[](const std::string& m) { ADD_FAILURE() << m; }};
  PlainSeries series("");
  series.ShowProgress("Kelwyn", "Connecting");
  ASSERT_NE(series.ProgressWindow(), nullptr);
  EXPECT_EQ(series.ProgressWindow()->GetWindowText(), "Kelwyn");
  EXPECT_EQ(series.ProgressWindow()->GetDlgItemText(IDC_INTERCEPT_MESSAGE), "Connecting");
  series.ShowProgress("Other", "Reading");  // the window exists: only the text changes
  EXPECT_EQ(series.ProgressWindow()->GetWindowText(), "Kelwyn");
  series.UpdateProgress("Done");
  EXPECT_EQ(series.ProgressWindow()->GetDlgItemText(IDC_INTERCEPT_MESSAGE), "Done");
  series.CloseProgress();
  EXPECT_EQ(series.ProgressWindow(), nullptr);
  // With the window closed there is nothing to write to, and the call must simply return.
  series.UpdateProgress("ignored");

  session->AnswerMessageBox("The ControlPanel feature is not supported at this time.", IDOK);
  EXPECT_EQ(series.ControlPanel(), 0);
}

// Each test gets a peer behind COM7 and settings that name COM7 and COM12, where nothing is
// created for COM12. The bridges are locals of the test bodies, so they end before the session,
// the peer and the owner they were given.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // At this scale a wait of 500 ms on the program's clock takes 5 ms of real time. The scale
    // holds for the whole process, which is why TearDown sets it back to 0.
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(peer_.Create("COM7"));
    peer_.SetBaud(9600);
    hubrix::test::SetInterceptSetting("PhysicalSerialPort", "COM7");
    hubrix::test::SetInterceptSetting("VirtualSerialPort", "COM12");
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // What the session reports through this callback becomes a test failure, so a test must script
  // the message boxes it expects.
  ui::ScriptedSession session_{[](const std::string& m) { ADD_FAILURE() << m; }};
  PtyPeer peer_;
  PlainSeries owner_{""};
};

TEST_F(Bridge, ConstructionReadsThePortsAndStartRefusesAMissingVirtualPort) {
  CPortBridge bridge(&owner_);
  EXPECT_EQ(bridge.PhysicalPortName(), "COM7");
  EXPECT_EQ(bridge.VirtualPortName(), "COM12");
  EXPECT_EQ(bridge.GetBaudRate(), 9600);
  // Start brings up the physical-port message three times and the virtual-port error once before
  // it gives up with 31. Nothing left pending at the end proves that all four came.
  for (int i = 0; i < 3; ++i) session_->AnswerMessageBox("Failed to open virtual port COM12 as a physical port", IDOK);
  session_->AnswerMessageBox("Open () failed on Virtual Serial Port:'COM12' VSP Open Error Code: 2", IDOK);
  EXPECT_EQ(bridge.Start(), 31);
  EXPECT_FALSE(bridge.IsRunning());
  EXPECT_EQ(session_->Pending(), 0u);
  EXPECT_EQ(hubrix::intercept::InterceptMonitor().Window(), nullptr);
  // A text that fills the registry buffer counts as missing.
  hubrix::test::SetInterceptSetting("PhysicalSerialPort", std::string(128, 'C'));
  // The port names are read in the constructor, so it takes a new bridge to see the changed
  // setting.
  CPortBridge other(&owner_);
  EXPECT_EQ(other.PhysicalPortName(), "");
}

TEST_F(Bridge, MonitorSettingOpensTheWindowWhenTheBridgeIsMade) {
  // A number, not a text: "2" leaves the window closed, "01" is 1.
  hubrix::test::SetInterceptSetting("VSPMonitor", "2");
  { CPortBridge bridge(&owner_); }
  EXPECT_EQ(hubrix::intercept::InterceptMonitor().Window(), nullptr);
  hubrix::test::SetInterceptSetting("VSPMonitor", "01");
  CPortBridge bridge(&owner_);
  EXPECT_NE(hubrix::intercept::InterceptMonitor().Window(), nullptr);
}

// Every number the intercept keeps in the registry is read by one rule: the
// switches (VSPMonitor, Diagnostics: on at 1), and the bounded values read,
// held to their range and written back (WhiteCalibrationDelay 1-60, else
// 30; MaxVirtualSerialPorts 1-255, else 9).
TEST(InterceptRegistry, NumbersAreReadByOneRule) {
  // number is what the text reads as by itself, or nothing if it is no number; delay and maxPorts
  // are what remains after the range checks. "075" is decimal 75: too large for the delay, which
  // falls back to 30, but within the port limit, which stays 75. "300" is a valid number outside
  // both ranges, so it gives 30 and 9. Blanks around the digits are accepted, a plus sign is not,
  // and 99999999999 does not fit an int.
  struct Row {
    const char* text;
    std::optional<int> number;
    int delay;
    int maxPorts;
  };
  const Row rows[] = {
      {"1", 1, 1, 1},
      {"01", 1, 1, 1},
      {" 1 ", 1, 1, 1},
      {"1.0", std::nullopt, 30, 9},
      {"1e1", std::nullopt, 30, 9},
      {"+1", std::nullopt, 30, 9},
      {"60", 60, 60, 60},
      {"075", 75, 30, 75},
      {"0", 0, 30, 9},
      {"-1", -1, 30, 9},
      {"300", 300, 30, 9},
      {"", std::nullopt, 30, 9},
      {"1x", std::nullopt, 30, 9},
      {"1.5", std::nullopt, 30, 9},
      {"0x1", std::nullopt, 30, 9},
      {"one", std::nullopt, 30, 9},
      {"99999999999", std::nullopt, 30, 9},
  };
  using hubrix::test::SetInterceptSetting;
  const auto stored = [](const char* name) {
    plat::reg::Key key;
    std::string text = "<none>";
    if (key.Open(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers") == plat::reg::kOk)
      key.QueryString(name, text);
    return text;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.text + "\"");
    for (const char* name : {"VSPMonitor", "Diagnostics", "WhiteCalibrationDelay", "MaxVirtualSerialPorts"})
      SetInterceptSetting(name, r.text);
    EXPECT_EQ(hubrix::intercept::ReadInterceptNumber("VSPMonitor"), r.number);
    EXPECT_EQ(hubrix::intercept::ReadInterceptNumber("Diagnostics"), r.number);
    // This call also writes the value in effect back, so the stored text is checked after it. For
    // "1x" the registry then holds "30".
    EXPECT_EQ(CNorburySeries::WhiteCalibrationDelay(), r.delay);
    EXPECT_EQ(stored("WhiteCalibrationDelay"), std::to_string(r.delay));
    EXPECT_EQ(CVirtualPortDlg::MaxVirtualPorts(), r.maxPorts);
    EXPECT_EQ(stored("MaxVirtualSerialPorts"), std::to_string(r.maxPorts));
  }
  // A value that is missing reads as nothing.
  EXPECT_EQ(hubrix::intercept::ReadInterceptNumber("NoSuchValue"), std::nullopt);
}

TEST_F(Bridge, DirectCommandsFollowTheBridgesReplyRules) {
  // Under the separator-count rule the last field is in only when it has
  // ended: a line feed, a separator, or the line quiet for the quiet time
  // after it.  The pause inside a field (20) stays well within that time
  // (500) even on a loaded machine: this clock runs at half of real time,
  // a margin of 240 ms.
  plat::SetTimeScale(0.5);
  // Ties the cases below to the bridge's constant: if the quiet time were shortened, a pause of 20
  // inside a field could be taken for the end of the line.
  static_assert(CPortBridge::kHeldQuietMs >= 500);
  // One set of reply rules with the reply that is sent under it. A reply may come in pieces, where
  // the number after a piece is the pause before it: "12,34,5" and then "6" must be joined to
  // "12,34,56" and not end at "5".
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
      // A terminator decides alone, whatever the length.
      {"terminator", {{"0000\r\n"}}, "\r\n", 3, 0, 0, "0000\r\n"},
      {"expected length", {{"123456"}}, "", 6, 0, 0, "123456"},
      {"fields: the last one ends with the line", {{"12,34,5"}, {"6\r\n", 20}}, "", 0, 3, 0, "12,34,56\r\n"},
      {"fields: the last one ends with a separator", {{"12,34,5"}, {"6,", 20}}, "", 0, 3, 0, "12,34,56,"},
      {"fields: the last one ends when the line is quiet", {{"12,34,5"}, {"6", 20}}, "", 0, 3, 0, "12,34,56"},
      {"fields: a carriage return waits for its line feed", {{"12,34,56\r"}, {"\n", 20}}, "", 0, 3, 0,
       "12,34,56\r\n"},
      {"no rule: the time-out", {{"12"}}, "", 0, 0, 1, "12"},
  };
  // One bridge serves all cases, so each round sets every rule again; a terminator left from the
  // round before would otherwise decide the next one.
  CPortBridge bridge(&owner_);
  ASSERT_EQ(bridge.OpenPhysicalPort(), 0);
  ASSERT_EQ(bridge.ConfigurePhysicalPort(), 0);
  EXPECT_TRUE(bridge.IsPhysicalOpen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peer answers only once a carriage return has arrived. Until then it returns no reply and
    // leaves the partial command in pending; afterwards it removes the command, so that it is
    // answered once.
    peer_.SetHandler([&c](std::string& pending) {
      const std::size_t end = pending.find('\r');
      if (end == std::string::npos) return std::vector<Reply>{};
      pending.erase(0, end + 1);
      return c.reply;
    });
    bridge.SetTerminator(c.terminator);
    bridge.SetExpectedLength(c.expectedLength);
    bridge.SetSeparatorCount(c.separatorCount);
    bridge.SetSeparator(",");
    // The long time-out keeps a slow machine from turning a success into a time-out. The last case
    // has to wait its time-out out, so it gets a short one.
    bridge.SetTimeout(c.result == 0 ? 200000 : 500);
    ASSERT_EQ(bridge.WritePhysical("S\r"), 0);
    char buffer[CPortBridge::kDirectReplySize];
    // The result is 0 when a rule was met and 1 on a time-out; even then the buffer holds what had
    // arrived, "12" in the last case.
    EXPECT_EQ(bridge.ReadPhysical(buffer, sizeof buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.text);
    // Waiting for the peer keeps the rest of one reply from running into the next case.
    peer_.WaitIdle();
  }
  bridge.ClosePhysical();
  EXPECT_FALSE(bridge.IsPhysicalOpen());
}

TEST_F(Bridge, ADirectReplyStopsAtTheBufferAndAHangUpFails) {
  CPortBridge bridge(&owner_);
  ASSERT_EQ(bridge.OpenPhysicalPort(), 0);
  peer_.SetBaud(0);
  // The 300 characters hold no ">", so only the buffer can end the read: 64 bytes take 63
  // characters and the NUL, and the result is 2.
  peer_.SetHandler(PtyPeer::LineHandler('\r', [](const std::string&) { return std::string(300, 'x'); }));
  bridge.SetTerminator(">");
  bridge.SetTimeout(200000);
  ASSERT_EQ(bridge.WritePhysical("M\r"), 0);
  char buffer[64];
  EXPECT_EQ(bridge.ReadPhysical(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer), std::string(63, 'x'));

  session_->AnswerMessageBox("Communications failure!", IDOK);
  peer_.HangUp();
  // A lost line gives the same result 2 as a full buffer; the message box is what sets them apart
  // here.
  EXPECT_EQ(bridge.ReadPhysical(buffer, sizeof buffer), 2);
}

TEST_F(Bridge, APhysicalPortThatCannotOpen) {
  // This overrides the fixture's COM7 and has to come before the bridge is made. No peer stands
  // behind COM9.
  hubrix::test::SetInterceptSetting("PhysicalSerialPort", "COM9");
  CPortBridge bridge(&owner_);
  session_->AnswerMessageBox("OpenFile() COM9 failure, code:", IDOK);
  EXPECT_EQ(bridge.OpenPhysicalPort(), 1);
  EXPECT_FALSE(bridge.IsPhysicalOpen());
  char buffer[8];
  // Reading without an open port fails at once with 2 and needs no scripted answer.
  EXPECT_EQ(bridge.ReadPhysical(buffer, sizeof buffer), 2);
}

TEST_F(Bridge, ThePhysicalPortClosesWithTheBridge) {
  {
    CPortBridge bridge(&owner_);
    ASSERT_EQ(bridge.OpenPhysicalPort(), 0);
  }
  // The bridge was never told to close the port, so the probe can open it only if the destructor
  // has let it go.
  plat::serial::Port probe;
  EXPECT_TRUE(probe.Open("COM7"));
}

}  // namespace
