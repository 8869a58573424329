// A Halset driver module loaded as an application loads it, against the
// instrument model: its export set, its defaults and settings, the
// measurement exports with the profiling step and its log lines, and
// emulation.  Built once per model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "Gen3ExportNames.h"
#include "HalsetInstrument.h"
#include "LoadedDriver.h"
#include "ProfilerSetup.h"
#include "TestHome.h"
#include "res/CorePanelIds.h"
#include "res/CoreResourceIds.h"

using hubrix::sim::HalsetInstrument;
using hubrix::test::LoadedDriver;

namespace {

// string_view compares the characters, and does so at compile time; == between two plain literals
// would compare addresses.
constexpr bool kHalwin = std::string_view(HALSET_MODEL_NAME) == "Halwin";
// The macro is itself a literal and joins the path at compile time, so each model's build works on
// its own key.
constexpr char kModelKey[] = "Software\\Tavrell\\Spectrophotometers\\" HALSET_MODEL_NAME;

// Binary mode keeps the \r\n pairs that the log checks search for. A file that cannot be opened
// gives an empty string, so checks that a text is present fail, but checks that it is absent pass.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a new fixture object, and with it its own instrument model, scripted operator and
// list of unexpected messages. Tests queue the operator's answers first and then call the driver's
// exports.
class HalsetDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.05);
    // A fatal failure here keeps the test body from running, though TearDown still runs.
    ASSERT_TRUE(model.Create("COM3"));
    model.Line().SetBaud(0);
    ui->SetPatience(2000);
  }
  void TearDown() override {
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    // The scale is not a fixture member and would otherwise carry over into the next test.
    plat::SetTimeScale(0);
  }
  // Creates the key when it is missing. A failing ASSERT leaves only this helper: the failure is
  // recorded, but the calling test goes on.
  static void SetModelValue(const char* name, const std::string& value) {
    plat::reg::Key key;
    ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, kModelKey), plat::reg::kOk);
    ASSERT_EQ(key.SetString(name, value), plat::reg::kOk);
  }
  // A missing key gives "", which a caller cannot tell from an empty value.
  static std::string ModelValue(const char* name) {
    plat::reg::Key key;
    std::string value;
    if (key.Open(plat::reg::Root::LocalMachine, kModelKey) != plat::reg::kOk) return "";
    key.QueryString(name, value);
    return value;
  }
  // Connects the loaded driver to the model and measures once.
  void ConnectAndMeasure(const LoadedDriver& d) {
    // The port has to be set before InitializeDriver, because the driver starts out with COM1:
    // while the model answers on COM3.
    char port[] = "COM3";
    d.CallText("SetPort", port);
    EXPECT_EQ(d.Call("InitializeDriver"), 0);
    EXPECT_EQ(d.Measure(data), 0);
  }

  // Declared before ui, whose callback writes into it. Members are destroyed in reverse order, so
  // the list outlives the session.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  HalsetInstrument model{kHalwin ? HalsetInstrument::Model::kHalwin : HalsetInstrument::Model::kHalsey};
  double data[40] = {};
};

TEST_F(HalsetDriver, ExportSet) {
  LoadedDriver d(HALSET_DRIVER);
  ASSERT_TRUE(d.Loaded());
  const std::vector<std::string> set = hubrix::test::Gen3ExportNames();
  // Counted on the vector, because the set built in the next check would silently drop a name
  // listed twice.
  EXPECT_EQ(set.size(), 148u);
  EXPECT_EQ(hubrix::test::PlainExportedFunctions(HALSET_DRIVER), std::set<std::string>(set.begin(), set.end()));
  for (const std::string& absent : hubrix::test::Gen3AbsentExportNames())
    EXPECT_EQ(d.Find(absent.c_str()), nullptr) << absent;
  for (const char* present : {"ReadHead", "ControlPanel", "PerformTriggerMeasurement", "GetErrorMessage"})
    EXPECT_NE(d.Find(present), nullptr) << present;

  // Lens and aperture are fixed: nothing changes, nothing is sent.
  const int lens = d.Call("GetLensSize"), aperture = d.Call("GetApertureSize");
  EXPECT_EQ(d.Call("SetLensSize", 2), 0);
  EXPECT_EQ(d.Call("SetApertureSize", 1), 0);
  EXPECT_EQ(d.Call("GetLensSize"), lens);
  EXPECT_EQ(d.Call("GetApertureSize"), aperture);
  EXPECT_TRUE(model.Line().Peer().Received().empty());
  auto errorMessage = d.Get<int (*)(int, char*)>("GetErrorMessage");
  // The export answers -1 to success, to codes the driver itself returns (2, 101, 116, 122) and to
  // an unknown number alike.
  for (int code : {0, 2, 101, 116, 122, 9999}) {
    char text[128] = {};
    EXPECT_EQ(errorMessage(code, text), -1) << code;
  }
}

TEST_F(HalsetDriver, DefaultsAndSettings) {
  SetModelValue("DiagnosticsFileName", "");  // the key exists: the profiling id is written
  // Declared outside the block because the path is needed after the driver object is gone; the
  // file is then read as unloading left it.
  std::string ini;
  {
    LoadedDriver d(HALSET_DRIVER, {{"MODE", "1"}, {"HOLD_PORT_OPEN", "0"}});
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    EXPECT_EQ(d.Text("GetInstrumentName"), HALSET_MODEL_NAME);
    EXPECT_EQ(d.Text("GetPort"), "COM1:");
    EXPECT_EQ(d.Call("GetBaudRate"), 9600);
    EXPECT_EQ(d.Call("GetWavelengthCount"), 40);
    EXPECT_EQ(d.Call("GetStartingWavelength"), 360);
    EXPECT_EQ(d.Call("GetDriverRevision"), 8);
    EXPECT_EQ(d.Call("GetStatusLength"), 7);
    EXPECT_EQ(d.Call("GetTriggerMode"), 1);
    EXPECT_EQ(d.Call("GetMode"), 1);
    EXPECT_EQ(ModelValue("CalventoID"), kHalwin ? "8" : "14");
  }
  const std::string text = Slurp(ini);
  EXPECT_NE(text.find("MODE=1"), std::string::npos);
  EXPECT_NE(text.find("HOLD_PORT_OPEN=0"), std::string::npos);
  // This test never connects, so no serial number may turn up among the saved settings.
  EXPECT_EQ(text.find("SERIALNUMBER"), std::string::npos);
}

// The measurement export: the driver's values, then the profiling step,
// whose lines the driver's log shows.
TEST_F(HalsetDriver, MeasurementWithoutAProfileIsLoggedAndSucceeds) {
  const std::string log = hubrix::test::CurrentHome() + "/halset.log";
  SetModelValue("DiagnosticsFileName", log);
  LoadedDriver d(HALSET_DRIVER);
  ASSERT_TRUE(d.Loaded());
  ConnectAndMeasure(d);
  // Index 4 is 400 nm (360 + 4 * 10), the first wavelength the instrument measures itself; indices
  // 0 to 3 are extended from the measured ones.
  EXPECT_NEAR(data[4], 0.20, 1e-9);
  EXPECT_EQ(d.Call("IsProfiled"), 0);
  const std::string text = Slurp(log);
  // With 0 as the last position, rfind can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind(log, 0), 0u);  // the header begins with the path
  EXPECT_NE(text.find(":  COMM_MEASURE\r\n\r\n"), std::string::npos);
  const std::size_t line = text.find(":  UNABLE TO INITIALIZE CALVENTO: Spectral Data without profiling\r\n");
  ASSERT_NE(line, std::string::npos);
  // The search starts at the profiling line, so values logged earlier cannot satisfy it. The two
  // numbers are neighbouring readings, printed with four decimals.
  EXPECT_NE(text.find("0.2000, 0.2200, ", line), std::string::npos);
}

TEST_F(HalsetDriver, MeasurementIsProfiledWithTheInstrumentsProfile) {
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  hubrix::sim::ProfileFileContents contents;
  // The profile is looked up by serial number, so this must equal what the driver reads from the
  // model: the model name and six digits. With any other text the measurement would stay
  // unprofiled.
  contents.serial = HALSET_MODEL_NAME "004660";
  contents.gain = 50;
  const std::string file = hubrix::test::CurrentHome() + "/profile.prf";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, contents));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(contents.serial, file));
  const std::string log = hubrix::test::CurrentHome() + "/halset.log";
  SetModelValue("DiagnosticsFileName", log);
  LoadedDriver d(HALSET_DRIVER);
  ASSERT_TRUE(d.Loaded());
  ConnectAndMeasure(d);
  EXPECT_EQ(d.Call("IsProfiled"), 1);
  // The tolerance is wider than in the unprofiled test because the expectation starts from a
  // float: 0.20f is about 0.200000003, already 3e-9 off, more than 1e-9 would allow.
  EXPECT_NEAR(data[4], hubrix::sim::ExpectedCorrection(0.20f, contents, false), 1e-6);
  const std::string text = Slurp(log);
  const std::size_t before = text.find(":  Spectral Data BEFORE profiling\r\n");
  const std::size_t after = text.find(":  Spectral Data AFTER profiling\r\n");
  ASSERT_NE(before, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  EXPECT_LT(before, after);
}

// The control panel's calibration page keeps the instrument's own expiry
// state: its OK saves [CALIBRATION] of <serial>.INI.
TEST_F(HalsetDriver, CalibrationPageOkSaves) {
  LoadedDriver d(HALSET_DRIVER);
  ASSERT_TRUE(d.Loaded());
  // The connection has to come first, as it supplies the serial number that names the file checked
  // below.
  ConnectAndMeasure(d);
  // The sheet runs to its end inside ControlPanel, so the operator's steps are queued before that
  // call. Page 1 is the calibration page, which the sheet adds after the status page.
  ui->SelectPage(IDD_STATUS_PAGE, 1);
  ui->Check(IDD_CALIBRATION_PAGE, IDC_EXPIRY_TIME, true);
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_HOURS, "2");
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_MINUTES, "30");
  ui->Ok(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(d.Call("ControlPanel"), IDOK);
  // The file lies beside the driver's own INI file but carries the serial number, so the expiry
  // state belongs to one instrument and not to the model.
  const std::string ini = (std::filesystem::path(d.IniPath()).parent_path() / HALSET_MODEL_NAME "004660.INI").string();
  const std::string text = Slurp(ini);
  EXPECT_NE(text.find("HOURS=2"), std::string::npos) << text;
  EXPECT_NE(text.find("MINUTES=30"), std::string::npos);
  EXPECT_NE(text.find("bTIME=1"), std::string::npos);
}

TEST_F(HalsetDriver, EmulationNeverOpensThePort) {
  LoadedDriver d(HALSET_DRIVER);
  ASSERT_TRUE(d.Loaded());
  char port[] = "COM3";
  // The port is the model's own on purpose: a byte sent by mistake would arrive there and fail the
  // last check. Left at COM1:, that check would prove nothing.
  d.CallText("SetPort", port);
  // Has to precede InitializeDriver, which would otherwise connect through the port.
  EXPECT_EQ(d.Call("SetEmulationMode", 1), 0);
  EXPECT_EQ(d.Call("InitializeDriver"), 0);
  char status[64] = {};
  EXPECT_EQ(d.Get<int (*)(char*, int)>("GetInstrumentStatus")(status, 0), 0);
  EXPECT_STREQ(status, "CREILL");
  // Calibration asks the operator in emulation too, so the answer is queued before the call.
  ui->AnswerMessageBox("placed in calibration mode", IDOK);
  EXPECT_EQ(d.Call("PerformCalibration"), 0);
  // An emulated measurement is expected to fail with 116, the code for a reply that yields no
  // usable spectrum, although connecting, status and calibration all succeed.
  EXPECT_EQ(d.Measure(data), 116);
  EXPECT_TRUE(model.Line().Peer().Received().empty());
}

}  // namespace
