// The Norbury-line object against the Norbury model on a pseudo-terminal:
// connection, white-tile tables, calibration, serial entry, measurements
// rebuilt with the substitute profile, the white-calibration pause.
#include <gtest/gtest.h>

#include <plat/imports.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/number.h"

#include "BridgeTestSupport.h"
#include "Child.h"
#include "LineTestSupport.h"
#include "CountdownDlg.h"
#include "ManagerResourceIds.h"
#include "NorburyModel.h"
#include "NorburySeries.h"
#include "ProcessFinder.h"
#include "TestHome.h"
#include "serial/SerialNumberIds.h"

extern char** environ;

namespace {

using hubrix::intercept::CNorburySeries;
using hubrix::intercept::NorburyValues;
using hubrix::sim::NorburyModel;
using namespace line_test;

constexpr const char* kFile = "C:\\Drivers\\Norbury\\QV12345.INI";

std::string Fixed(const char* format, double v) {
  char buf[32];
  plat::FormatDecimal(buf, sizeof buf, format, v);
  return buf;
}

void WriteFactory(double sci, double sce) {
  MakeFolders(kFile);
  for (int nm = 360; nm <= 750; nm += 10) {
    plat::profile::WriteString("FACTORY_WhiteTileData", "SCI_" + std::to_string(nm), Fixed("%3.2f", sci), kFile);
    plat::profile::WriteString("FACTORY_WhiteTileData", "SCE_" + std::to_string(nm), Fixed("%3.2f", sce), kFile);
  }
}

void WriteEprom(double value) {
  MakeFolders(kFile);
  for (int nm = 360; nm <= 750; nm += 10)
    plat::profile::WriteString("EPROM_WhiteTileData", "EPROM_" + std::to_string(nm), Fixed("%3.3f", value), kFile);
}

class NorburyLine : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    ASSERT_TRUE(model.Create("COM7"));
  }
  void EnterSerial(const char* digits) {
    session->SetText(IDD_SERIAL_NUMBER, IDC_SERIAL_NUMBER, digits);
    session->Ok(IDD_SERIAL_NUMBER);
  }
  // An object with its serial number and both tables read from the file.
  void Ready(CNorburySeries& series) {
    ASSERT_EQ(series.StoreSerialNumber("QV12345"), 0);
    ASSERT_EQ(series.LoadFactoryWhiteTileData(), 0);
    ASSERT_EQ(series.LoadEpromWhiteTileData(), 0);
  }

  NorburyModel model;
};

TEST_F(NorburyLine, InitializeWithBothTablesOnFile) {
  WriteFactory(95.5, 96.5);
  WriteEprom(88.25);
  EnterSerial("12345");
  CNorburySeries series("Norbury", "QV");
  EXPECT_EQ(series.Initialize(), kRelayStart);
  EXPECT_EQ(series.SerialNumber(), "QV12345");
  EXPECT_EQ(IniValue(kFile, "MAIN", "MeasurementCount"), "0");
  EXPECT_EQ(IniValue(kFile, "MAIN", "CalventoCount"), "0");
  EXPECT_EQ(series.FactoryTable(0)[0], 95.5);
  EXPECT_EQ(series.FactoryTable(1)[39], 96.5);
  EXPECT_EQ(series.InstrumentTable()[20], 88.25);
  EXPECT_EQ(Runs(model.Line().Commands()), std::vector<std::string>{"*"});
  EXPECT_EQ(session->Pending(), 0u);
}

TEST_F(NorburyLine, InitializeCalibratesWhenTheConstantsAreMissing) {
  WriteFactory(95.0, 95.0);
  EnterSerial("12345");
  session->AnswerMessageBox("EPROM calibration constants are missing", IDYES);
  session->AnswerMessageBox("BLACK glass tile", IDOK);
  session->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  CNorburySeries series("Norbury", "QV");
  EXPECT_EQ(series.Initialize(), kRelayStart);
  EXPECT_EQ(Runs(model.Line().Commands()), (std::vector<std::string>{"*", "B1R0", "*", "W1E0"}));
  const auto white = NorburyModel::DefaultWhite();
  EXPECT_EQ(IniValue(kFile, "EPROM_WhiteTileData", "EPROM_360"), Fixed("%3.3f", white[0]));
  EXPECT_EQ(IniValue(kFile, "EPROM_WhiteTileData", "EPROM_750"), Fixed("%3.3f", white[39]));
  EXPECT_EQ(series.InstrumentTable()[39], white[39]);
}

TEST_F(NorburyLine, AFailedCalibrationLeavesTheConstantsMissing) {
  const std::string record = "INR000xxxx1xxxxs2.10";
  NorburyModel::Values low = NorburyModel::DefaultWhite();
  low[7] = 5.0;
  const struct {
    const char* what;
    const char* command;  // whose reply is replaced ("" none)
    std::string reply;
    bool blackFails;
    std::size_t blackCommands;  // "B1R0" sent
  } cases[] = {
      {"black: 'E' at 8 of the status record", "B1R0", NorburyModel::Frame("INB000xxEx1xxxxs2.10"), true, 1},
      {"black: a record shorter than 20 characters", "B1R0", NorburyModel::Frame("INB0"), true, 1},
      // Never complete: the port's three attempts.
      {"black: the unknown-command answer", "B1R0", "?\r\n", true, 3},
      {"white: 'E' at 8", "W1E0", NorburyModel::Frame(NorburyModel::ValuesPayload("INR000xxEx1xxxxs2.10", NorburyModel::DefaultWhite())), false, 1},
      {"white: 'B' at 2", "W1E0", NorburyModel::Frame(NorburyModel::ValuesPayload("INB000xxxx1xxxxs2.10", NorburyModel::DefaultWhite())), false, 1},
      {"white: a value no white tile has", "W1E0", NorburyModel::Frame(NorburyModel::ValuesPayload(record, low)), false, 1},
      {"white: fewer than 40 values", "W1E0", NorburyModel::Frame(record + "\r\n091.000,092.000,\r\n"), false, 1},
  };
  WriteFactory(95.0, 95.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model.Line().ClearLog();
    model.Line().SetReply(c.command, c.reply);
    EnterSerial("12345");
    session->AnswerMessageBox("EPROM calibration constants are missing", IDYES);
    session->AnswerMessageBox("BLACK glass tile", IDOK);
    if (c.blackFails) {
      session->AnswerMessageBox("Black Calibration Failed!", IDNO);
    } else {
      session->AnswerMessageBox("WHITE Calibration Tile", IDOK);
      session->AnswerMessageBox("White Calibration Failed!", IDNO);
    }
    {
      CNorburySeries series("Norbury", "QV");
      EXPECT_EQ(series.Initialize(), 1);
      EXPECT_EQ(series.InstrumentTable()[0], -1.0);
    }
    EXPECT_EQ(IniValue(kFile, "EPROM_WhiteTileData", "EPROM_360"), "missing");
    const auto commands = model.Line().Commands();
    EXPECT_EQ(static_cast<std::size_t>(std::count(commands.begin(), commands.end(), "B1R0")), c.blackCommands);
    EXPECT_EQ(Runs(commands).back(), c.blackFails ? "*" : "W1E0");
    EXPECT_EQ(session->Pending(), 0u);
    model.Line().SetReply(c.command, std::nullopt);
  }
}

TEST_F(NorburyLine, ARetriedBlackCalibration) {
  WriteFactory(95.0, 95.0);
  EnterSerial("12345");
  model.SetCalibrationFails(true);
  session->AnswerMessageBox("EPROM calibration constants are missing", IDYES);
  session->AnswerMessageBox("BLACK glass tile", IDOK);
  session->AnswerMessageBox("Black Calibration Failed!", IDYES);
  session->AnswerMessageBox("BLACK glass tile", IDOK);
  session->AnswerMessageBox("Black Calibration Failed!", IDNO);
  CNorburySeries series("Norbury", "QV");
  EXPECT_EQ(series.Initialize(), 1);
  EXPECT_EQ(model.BlackCalibrations(), 2);
  EXPECT_EQ(model.WhiteCalibrations(), 0);
}

TEST_F(NorburyLine, FactoryTableFromTheOperator) {
  WriteEprom(88.0);
  for (bool entered : {false, true}) {
    SCOPED_TRACE(entered ? "entered" : "cancelled");
    EnterSerial("12345");
    session->AnswerMessageBox("white tile calibration data file is corrupt or missing", IDOK);
    if (entered) {
      for (int row = 1; row <= 40; ++row) {
        session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 1, row, "90.5");
        session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 2, row, "91");
      }
      session->Ok(IDD_WHITE_TILE);
    } else {
      session->Cancel(IDD_WHITE_TILE);
      session->AnswerMessageBox("Valid white tile was not entered.", IDOK);
    }
    CNorburySeries series("Norbury", "QV");
    EXPECT_EQ(series.Initialize(), entered ? kRelayStart : 1);
    EXPECT_EQ(IniValue(kFile, "FACTORY_WhiteTileData", "SCI_750"), entered ? "90.50" : "missing");
    EXPECT_EQ(IniValue(kFile, "FACTORY_WhiteTileData", "SCE_360"), entered ? "91.00" : "missing");
    EXPECT_EQ(session->Pending(), 0u);
  }
}

TEST_F(NorburyLine, ControlPanelStoresOnlyAValidTable) {
  WriteFactory(95.0, 95.0);
  WriteEprom(88.0);
  CNorburySeries series("Norbury", "QV");
  Ready(series);
  session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 1, 1, "-1");  // the grid's "not known"
  session->Ok(IDD_WHITE_TILE);
  EXPECT_EQ(series.ControlPanel(), 1);
  EXPECT_EQ(series.FactoryTable(0)[0], 95.0);
  EXPECT_EQ(IniValue(kFile, "FACTORY_WhiteTileData", "SCI_360"), "95.00");

  session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 1, 1, "50");
  session->Cancel(IDD_WHITE_TILE);
  EXPECT_EQ(series.ControlPanel(), 0);
  EXPECT_EQ(series.FactoryTable(0)[0], 95.0);

  session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 2, 40, "42.25");
  session->Ok(IDD_WHITE_TILE);
  EXPECT_EQ(series.ControlPanel(), 0);
  EXPECT_EQ(series.FactoryTable(1)[39], 42.25);
  EXPECT_EQ(IniValue(kFile, "FACTORY_WhiteTileData", "SCE_750"), "42.25");
}

TEST_F(NorburyLine, NoConnectionWithoutTheUnknownCommandAnswer) {
  const struct {
    const char* what;
    bool silent, echo, garbage;
  } cases[] = {{"silence", true, false, false}, {"echo", false, true, false}, {"garbled", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The instrument may still be answering the case before (the echoed line
    // is followed by its own reply): let it finish, so the next open drops it.
    ASSERT_TRUE(model.Line().WaitIdle());
    model.Line().SetSilent(c.silent);
    model.Line().SetEcho(c.echo);
    model.Line().SetGarbage(c.garbage);
    model.Line().Peer().ClearLog();
    session->AnswerMessageBox("Unable to establish communications with the spectrophotometer.", IDOK);
    CNorburySeries series("Norbury", "QV");
    EXPECT_EQ(series.Initialize(), 1);
    EXPECT_EQ(series.GetStatus(), 1);
    EXPECT_EQ(series.SerialNumber(), "");
    EXPECT_EQ(model.Line().Peer().Received().substr(0, 4), "*:\r\n");
    EXPECT_EQ(session->Pending(), 0u);
  }
}

// Another program holds the instrument's port while the object sets it up:
// the object never talks on a line it could not configure.  Its connection
// fails with the message; once the port is free, the next connection
// configures the line and talks at 19200 8N2.
TEST_F(NorburyLine, APortBusyWhileItIsConfiguredIsConfiguredAtTheNextOpen) {
  WriteFactory(95.5, 96.5);
  WriteEprom(88.25);
  CNorburySeries series("Norbury", "QV");
  {
    plat::serial::Port holder;
    ASSERT_TRUE(holder.Open("COM7"));
    session->AnswerMessageBox("Unable to establish communications with the spectrophotometer.", IDOK);
    LogFile log;
    EXPECT_EQ(series.Initialize(), 1);
    EXPECT_NE(log.Text().find("Unable to configure port COM7"), std::string::npos) << log.Text();
  }
  // The connection's first transaction reported the failure and sent
  // nothing; with the port free, the next one configures the line.
  EXPECT_TRUE(model.Line().Commands().empty());
  EXPECT_EQ(series.CheckCommunications(), 0);
  ASSERT_EQ(model.Line().Commands(), std::vector<std::string>{"*"});
  EXPECT_EQ(model.Line().CommandLineSettings(), std::vector<std::string>{"19200 8N2"});
  // A new connection configures the line itself.
  model.Line().ClearLog();
  EnterSerial("12345");
  EXPECT_EQ(series.Initialize(), kRelayStart);
  ASSERT_FALSE(model.Line().CommandLineSettings().empty());
  EXPECT_EQ(model.Line().CommandLineSettings().front(), "19200 8N2");
  EXPECT_EQ(session->Pending(), 0u);
}

TEST_F(NorburyLine, RecognisesMeasurementCommandsAndReplies) {
  CNorburySeries series("Norbury", "QV");
  const struct {
    std::string chunk;
    int pending;
  } cases[] = {{"M1@0****:\r\n", 1}, {"xM1@0", 1}, {"MA@0", 0}, {"M", 0}, {"*:\r\n", 0}, {"*M9@9:\r\n", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(series.DetectMeasurement(c.chunk.data(), static_cast<int>(c.chunk.size())), c.pending) << c.chunk;
    EXPECT_EQ(series.IsMeasurementReply(366), c.pending) << c.chunk;
    EXPECT_EQ(series.IsMeasurementReply(365), c.pending) << c.chunk;
    EXPECT_EQ(series.IsMeasurementReply(367), 0);
  }
  EXPECT_EQ(series.IsMeasurementData("", 366), 1);
  EXPECT_EQ(series.IsMeasurementData("", 28), 0);
}

// The value fields of a frame, and its layout with every digit blanked.
std::vector<double> Fields(const std::string& frame) {
  std::vector<double> v;
  for (int i = 0; i < 40; ++i) v.push_back(plat::ReadDecimal(frame.substr(23 + 8 * i + 2 * (i / 5), 7)).value_or(0.0));
  return v;
}
std::string Layout(std::string frame) {
  for (char& c : frame)
    if (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) c = '#';
  return frame;
}

TEST_F(NorburyLine, MeasurementsRebuiltWithTheProfile) {
  WriteFactory(90.0, 95.0);
  WriteEprom(80.0);
  const NorburyModel::Values v = NorburyModel::DefaultValues();
  const struct {
    const char* record;
    double factory;  // the table the record selects
  } cases[] = {{"INR000xxxx1xxxxs2.10", 90.0}, {"ENR000xxxx1xxxxs2.10", 95.0}, {"xNR000xxxx1xxxxs2.10", 90.0}};
  const auto frameOf = [&](const char* record) { return NorburyModel::Frame(NorburyModel::ValuesPayload(record, v)); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string frame = frameOf(c.record);
    ASSERT_EQ(frame.size(), 366u);
    CNorburySeries series("Norbury", "QV");
    Ready(series);
    // Profiling off: as it came.
    EXPECT_EQ(Process(series, frame), frame);
    // On, without a profile: rebuilt in the instrument's own layout, and
    // with white tile applied and undone the very same bytes.
    series.EnableCalvento();
    EXPECT_EQ(Process(series, frame), frame);
  }
  // With a profile that halves and adds 1: the layout kept byte for byte,
  // the values and the checksum new; the record picks the factory table.
  InstallProfile("QV12345", 1.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    const std::string frame = frameOf(c.record);
    CNorburySeries series("Norbury", "QV");
    Ready(series);
    series.EnableCalvento();
    LogFile log;
    const std::string out = Process(series, frame);
    ASSERT_EQ(out.size(), 366u);
    const std::string text = log.Text();
    std::size_t at = 0;
    for (const char* title : {"RAW MEASUREMENT DATA", "WHITE TILE DATA APPLIED", "CALVENTOED DATA", "WHITE TILE DATA UNAPPLIED"}) {
      at = text.find(title, at);
      EXPECT_NE(at, std::string::npos) << title << "\n" << text;
    }
    EXPECT_EQ(Layout(out), Layout(frame));
    EXPECT_EQ(out.substr(0, 23), frame.substr(0, 23));
    EXPECT_EQ(out.substr(359), NorburyModel::Checksum(out.substr(1, 358)) + ":\r\n");
    const auto got = Fields(out);
    for (int i = 0; i < 40; ++i) {
      // (v / 80 * F * 0.5 + 1) / F * 80
      EXPECT_NEAR(got[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(i)] * 0.5 + 80.0 / c.factory, 0.0011) << i;
    }
  }
}

TEST_F(NorburyLine, AShortFrameIsRebuiltToItsOwnLength) {
  WriteFactory(90.0, 95.0);
  WriteEprom(80.0);
  CNorburySeries series("Norbury", "QV");
  Ready(series);
  series.EnableCalvento();
  const std::string frame = NorburyModel::Frame(NorburyModel::ValuesPayload("INR000xxxx1xxxxs2.1", NorburyModel::DefaultValues()));
  ASSERT_EQ(frame.size(), 365u);
  EXPECT_EQ(Process(series, frame), frame);
  // Garbage of a frame's length: a full frame of zeros, nothing read past it.
  const std::string garbage(366, '\x7f');
  const std::string out = Process(series, garbage);
  EXPECT_EQ(out.size(), 366u);
  EXPECT_EQ(Fields(out), std::vector<double>(40, 0.0));
}

// A process named ravlet.exe for as long as the object lives.
class Ravlet {
 public:
  Ravlet() {
    const std::string exe = hubrix::test::CurrentHome() + "/ravlet.exe";
    std::filesystem::copy_file("/bin/sleep", exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    char arg0[] = "ravlet.exe";
    char arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  ~Ravlet() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(NorburyLine, WhiteCalibrationSuspendsProfilingWhileRavletRuns) {
  WriteFactory(90.0, 95.0);
  WriteEprom(80.0);
  SetSetting("WhiteCalibrationDelay", "2");
  InstallProfile("QV12345", 1.0);
  const std::string frame = NorburyModel::Frame(NorburyModel::ValuesPayload("INR000xxxx1xxxxs2.10", NorburyModel::DefaultValues()));
  const std::string white = "W1E0****:\r\n";
  CNorburySeries series("Norbury", "QV");
  Ready(series);
  series.EnableCalvento();

  // Without ravlet a white calibration does not stop anything.  (Tests side
  // by side run a ravlet of their own for a while: the check is made when
  // none ran before it nor after it.)
  const auto ravletRuns = [] {
    DWORD pid = 0;
    return EnumerateProcesses(IsProcessRunning, 0, "ravlet.exe", &pid) != 0;
  };
  bool checked = false;
  for (int attempt = 0; attempt < 10 && !checked; ++attempt) {
    ASSERT_TRUE(hubrix::test::WaitFor([&] { return !ravletRuns(); }, 120000));
    const int suspended = series.DetectWhiteCalibration(white.data(), static_cast<int>(white.size()));
    if (ravletRuns()) {
      ASSERT_TRUE(hubrix::test::WaitFor([] { return !CNorburySeries::WhiteCalibrationInProgress(); }, 10000));
      continue;
    }
    EXPECT_EQ(suspended, 0);
    checked = true;
  }
  EXPECT_TRUE(checked);
  EXPECT_NE(Process(series, frame), frame);

  Ravlet ravlet;
  const std::string measure = "M1@0****:\r\n";
  EXPECT_EQ(series.DetectWhiteCalibration(measure.data(), static_cast<int>(measure.size())), 0);
  EXPECT_EQ(series.DetectWhiteCalibration(white.data(), static_cast<int>(white.size())), 1);
  EXPECT_TRUE(CNorburySeries::WhiteCalibrationInProgress());
  {
    LogFile log;
    EXPECT_EQ(Process(series, frame), frame);
    EXPECT_NE(log.Text().find("Calvento is ENABLED\r\n \r\nWhite Calibration has been detected.  Data will NOT be profiled.\r\n \r\n"),
              std::string::npos) << log.Text();
  }
  EXPECT_EQ(Setting("WhiteCalibrationDelay"), "2");
  // Two seconds of (scaled) countdown, then profiling again.
  EXPECT_TRUE(hubrix::test::WaitFor([] { return !CNorburySeries::WhiteCalibrationInProgress(); }, 10000));
  EXPECT_NE(Process(series, frame), frame);

  // An object that ends during its countdown stops it.
  {
    CNorburySeries other("Norbury", "QV");
    EXPECT_EQ(other.DetectWhiteCalibration(("x" + white).data(), 3), 1);
  }
  EXPECT_FALSE(CNorburySeries::WhiteCalibrationInProgress());
}

// The colour application hosts the intercept itself: its own process is the
// ravlet.exe a white calibration looks for.  The test runs again in a copy
// of this program named ravlet; there an application on the virtual port
// starts a white calibration, and the next measurement passes unprofiled
// while the countdown runs.
TEST_F(NorburyLine, HostedInRavletAWhiteCalibrationSuspendsProfiling) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  if (std::filesystem::path(self).filename() != "ravlet") {
    const std::string dir = hubrix::test::CurrentHome() + "/host";
    std::filesystem::create_directories(dir);
    const std::string host = dir + "/ravlet";
    std::filesystem::copy_file(self, host);
    hubrix::test::Child child;
    ASSERT_TRUE(child.Start(host, {"ravlet", "--gtest_filter=NorburyLine.HostedInRavletAWhiteCalibrationSuspendsProfiling"}));
    std::string output, line;
    while (child.ReadLine(line, 120000)) output += line + "\n";
    const int status = child.Wait(120000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  WriteFactory(90.0, 95.0);
  WriteEprom(80.0);
  SetSetting("WhiteCalibrationDelay", "60");
  InstallProfile("QV12345", 1.0);
  EnterSerial("12345");
  model.Line().SetBaud(0);
  const std::string frame =
      NorburyModel::Frame(NorburyModel::ValuesPayload("INR000xxxx1xxxxs2.10", NorburyModel::DefaultValues()));
  const std::string measure = "M1@0****:\r\n";
  auto series = std::make_unique<CNorburySeries>("Norbury", "QV");
  ASSERT_EQ(series->Initialize(), kRelayStart);
  series->EnableCalvento();
  bridge_test::Application application("COM12");
  ASSERT_TRUE(application.Ok());
  // Profiled before the white calibration.
  application.Write(measure);
  const std::string before = application.ReadAll(frame.size());
  ASSERT_EQ(before.size(), frame.size());
  EXPECT_NE(before, frame);
  application.Write("W1E0****:\r\n");
  EXPECT_EQ(application.ReadAll(frame.size()).size(), frame.size());  // the white tile's values, as they came
  ASSERT_TRUE(hubrix::test::WaitFor([] { return CNorburySeries::WhiteCalibrationInProgress(); }, 20000));
  LogFile log;
  application.Write(measure);
  EXPECT_EQ(application.ReadAll(frame.size()), frame);
  EXPECT_TRUE(CNorburySeries::WhiteCalibrationInProgress());  // 60 s of (scaled) countdown
  EXPECT_NE(log.Text().find("White Calibration has been detected.  Data will NOT be profiled."), std::string::npos)
      << log.Text();
  EXPECT_TRUE(hubrix::test::WaitFor(
      [&] { return session->LogContains("Calvento has been suspended due to instrument calibration."); }, 20000))
      << session->LogText();
  EXPECT_EQ(Setting("WhiteCalibrationDelay"), "60");
  // The object's end stops its countdown.
  series.reset();
  EXPECT_FALSE(CNorburySeries::WhiteCalibrationInProgress());
}

// The countdown on both flavours of the system: on NT a window of its own,
// made and destroyed by the countdown; on Windows 95/98/Me the manager-wide
// window Initialize made, each text followed by "\nWindows 98/Me", hidden at
// the end and kept while a Norbury object lives.  (The suite also runs as a
// whole with HUBRIX_OS_FLAVOUR=9x.)
TEST_F(NorburyLine, CountdownWindowOfEitherFlavour) {
  const plat::OsFlavour original = plat::CurrentOsFlavour();
  WriteFactory(90.0, 95.0);
  WriteEprom(80.0);
  SetSetting("WhiteCalibrationDelay", "2");
  Ravlet ravlet;
  const std::string white = "W1E0****:\r\n";
  for (const plat::OsFlavour flavour : {plat::OsFlavour::Nt, plat::OsFlavour::Win9x}) {
    const bool win9x = flavour == plat::OsFlavour::Win9x;
    SCOPED_TRACE(win9x ? "9x" : "NT");
    plat::SetOsFlavour(flavour);
    session->ClearLog();
    EnterSerial("12345");
    {
      CNorburySeries series("Norbury", "QV");
      EXPECT_EQ(CNorburySeries::ManagerCountdownWindow(), nullptr);
      ASSERT_EQ(series.Initialize(), kRelayStart);
      hubrix::intercept::CCountdownDlg* kept = CNorburySeries::ManagerCountdownWindow();
      ASSERT_NE(kept, nullptr);
      EXPECT_FALSE(kept->IsWindowVisible());
      EXPECT_EQ(series.DetectWhiteCalibration(white.data(), static_cast<int>(white.size())), 1);
      EXPECT_TRUE(hubrix::test::WaitFor([&] { return session->LogContains("1 Seconds"); }, 20000)) << session->LogText();
      EXPECT_TRUE(hubrix::test::WaitFor([] { return !CNorburySeries::WhiteCalibrationInProgress(); }, 20000));
      EXPECT_TRUE(session->LogContains("2 Seconds"));
      // (The log writes a line end of a text as \n.)
      EXPECT_EQ(session->LogContains(R"(Seconds\nWindows 98/Me)"), win9x) << session->LogText();
      // The manager-wide window is the one shown on 9x, and stays, hidden.
      EXPECT_EQ(CNorburySeries::ManagerCountdownWindow(), kept);
      EXPECT_FALSE(kept->IsWindowVisible());
      EXPECT_EQ(kept->GetDlgItemText(1005).find("Windows 98/Me") != std::string::npos, win9x);
    }
    // It goes with the last object.
    EXPECT_EQ(CNorburySeries::ManagerCountdownWindow(), nullptr);
  }
  plat::SetOsFlavour(original);
}

TEST_F(NorburyLine, WhiteCalibrationDelayBounds) {
  const struct {
    const char* value;
    int seconds;
  } cases[] = {{"2", 2}, {"60", 60}, {"1", 1}, {"0", 30}, {"75", 30}, {"", 30}, {"abc", 30}, {"-5", 30}};
  for (const auto& c : cases) {
    SetSetting("WhiteCalibrationDelay", c.value);
    EXPECT_EQ(CNorburySeries::WhiteCalibrationDelay(), c.seconds) << c.value;
    EXPECT_EQ(Setting("WhiteCalibrationDelay"), std::to_string(c.seconds)) << c.value;
  }
}

// While the application measures, the operator replaces the white-tile
// table and the serial number is read and stored again; then the object
// goes with replies still coming.  Every reply is corrected with one whole
// table pair: either the first or the second, never a mixture.
TEST_F(NorburyLine, TablesReplacedAndSerialNumberReadWhileRepliesFlowThenReleased) {
  WriteFactory(90.0, 90.0);
  WriteEprom(80.0);
  InstallProfile("QV12345", 1.0);
  EnterSerial("12345");
  model.Line().SetBaud(0);
  auto series = std::make_unique<CNorburySeries>("Norbury", "QV");
  ASSERT_EQ(series->Initialize(), kRelayStart);
  series->EnableCalvento();
  bridge_test::Application application("COM12");
  ASSERT_TRUE(application.Ok());
  std::atomic<bool> stop{false};
  std::atomic<int> replies{0};
  std::atomic<int> mixed{0};
  const NorburyModel::Values v = NorburyModel::DefaultValues();
  std::thread flow([&] {
    while (!stop.load()) {
      // One command at a time, its reply read whole however late it comes
      // (a command sent again on a late reply would put every later frame
      // out of step); only the object's release leaves one unanswered.
      application.Write("M1@0****:\r\n");
      std::string reply;
      while (reply.size() < NorburyModel::kFrameLength && !stop.load())
        reply += application.Read(NorburyModel::kFrameLength - reply.size(), 200);
      if (reply.size() != NorburyModel::kFrameLength) break;
      ++replies;
      // (v / 80 * F * 0.5 + 1) / F * 80 with F 90 or 45 throughout.
      const auto got = Fields(reply);
      int with90 = 0, with45 = 0;
      for (int i = 0; i < 40; ++i) {
        const double value = got[static_cast<std::size_t>(i)], half = v[static_cast<std::size_t>(i)] * 0.5;
        if (std::abs(value - (half + 80.0 / 90.0)) < 0.0011) ++with90;
        if (std::abs(value - (half + 80.0 / 45.0)) < 0.0011) ++with45;
      }
      if (with90 != 40 && with45 != 40) ++mixed;
    }
  });
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return replies.load() >= 2; }, 60000));
  for (int round = 0; round < 6; ++round) {
    const char* value = round % 2 == 0 ? "45" : "90";
    for (int row = 1; row <= 40; ++row) {
      session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 1, row, value);
      session->SetCell(IDD_WHITE_TILE, IDC_WHITE_TILE_GRID, 2, row, value);
    }
    session->Ok(IDD_WHITE_TILE);
    EXPECT_EQ(series->ControlPanel(), 0);
    std::string serial;
    EXPECT_EQ(series->GetSerialNumber(serial), 0);
    EXPECT_EQ(serial, "QV12345");
    EXPECT_EQ(series->StoreSerialNumber(serial), 0);
  }
  const int before = replies.load();
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return replies.load() >= before + 2; }, 60000));
  series.reset();
  stop = true;
  flow.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
