// A third-generation driver module loaded and unloaded as an application
// does: its application object, the connect rules, the emulation offer and
// the calibration page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <plat/module.h>
#include <plat/profile.h>
#include <plat/registry.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "TestHome.h"
#include "exports/InstrumentDescriptorEx.h"
#include "res/CoreResourceIds.h"

using hubrix::test::LoadedDriver;
namespace fs = std::filesystem;

namespace {

constexpr const char kModelKey[] = "Software\\Tavrell\\Spectrophotometers\\Gen3TestDriver";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Gen3Driver : public ::testing::Test {
 protected:
  static InstrumentDescriptorEx& State(const LoadedDriver& d) {
    return *d.Get<InstrumentDescriptorEx* (*)()>("TestStateBlock")();
  }
  static void SetLogFile(const std::string& value) {
    plat::reg::Key key;
    ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, kModelKey), plat::reg::kOk);
    ASSERT_EQ(key.SetString("DiagnosticsFileName", value), plat::reg::kOk);
  }
  std::string Home(const char* name) const { return hubrix::test::CurrentHome() + "/" + name; }
};

// The driver's own [MAIN] keys are read after the port keys and written back
// at unload; SERIALNUMBER is neither read nor written.
TEST_F(Gen3Driver, TheDriversOwnKeysAndNoSerialNumber) {
  std::string ini;
  {
    LoadedDriver d(GEN3_TEST_DRIVER, {{"MODE", "1"}, {"HOLD_PORT_OPEN", "0"}, {"SERIALNUMBER", "QV1234"}});
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    EXPECT_EQ(State(d).nMode, 1);
    EXPECT_EQ(State(d).bHoldPortOpen, 0);
    EXPECT_STREQ(State(d).szSerialNumber, "");
    EXPECT_EQ(d.Ini("MAIN", "EMULATION_MODE"), "0");  // the port keys as the later framework has them
    State(d).nMode = 0;
    State(d).bHoldPortOpen = 1;
  }
  auto get = [&](const char* key) { return plat::profile::GetString("MAIN", key, "<missing>", ini); };
  EXPECT_EQ(get("MODE"), "0");
  EXPECT_EQ(get("HOLD_PORT_OPEN"), "1");
  EXPECT_EQ(get("SERIALNUMBER"), "QV1234");
}

// A module configured to profile keeps its port keys as the file has them
// but still saves its own keys.
TEST_F(Gen3Driver, ConfiguredToProfileStillSavesTheDriversKeys) {
  std::string ini;
  {
    LoadedDriver d(GEN3_TEST_DRIVER, {{"MODE", "0"}, {"BAUDRATE", "9600"}});
    ASSERT_TRUE(d.Loaded());
    ini = d.IniPath();
    State(d).nMode = 1;
    State(d).nBaudRate = 4800;
    *d.Get<int* (*)()>("TestConfiguredToProfileFlag")() = 1;
  }
  EXPECT_EQ(plat::profile::GetString("MAIN", "MODE", "", ini), "1");
  EXPECT_EQ(plat::profile::GetString("MAIN", "BAUDRATE", "", ini), "9600");
}

// The library's load switches the stamped log on from the model's key.
TEST_F(Gen3Driver, TheLogIsSwitchedOnFromTheModelsKey) {
  {
    LoadedDriver d(GEN3_TEST_DRIVER);
    ASSERT_TRUE(d.Loaded());
  }
  EXPECT_FALSE(fs::exists(Home("gen3.log")));
  SetLogFile(Home("gen3.log"));
  {
    LoadedDriver d(GEN3_TEST_DRIVER);
    ASSERT_TRUE(d.Loaded());
  }
  const std::string text = Slurp(Home("gen3.log"));
  EXPECT_EQ(text.rfind(Home("gen3.log"), 0), 0u) << text;  // the header begins with the path
  EXPECT_EQ(text.substr(text.size() - 3), "\r\r\n");
}

// ReadHead connects first for every operation but 0 and 19, and only while
// not connected and not emulating.
TEST_F(Gen3Driver, ConnectFirstRule) {
  LoadedDriver d(GEN3_TEST_DRIVER);
  ASSERT_TRUE(d.Loaded());
  auto must = d.Get<int (*)(int)>("TestMustConnectFirst");
  struct Case {
    int connected, emulating, operation, connects;
  } cases[] = {
      {0, 0, 0, 0}, {0, 0, 19, 0}, {0, 0, 2, 1}, {0, 0, 8, 1}, {0, 0, 37, 1},
      {1, 0, 2, 0}, {0, 1, 2, 0},  {1, 1, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "connected " << c.connected << " emulating " << c.emulating << " op "
                                      << c.operation);
    *d.Get<int* (*)()>("TestConnectedFlag")() = c.connected;
    State(d).bEmulationMode = c.emulating;
    EXPECT_EQ(must(c.operation), c.connects);
  }
}

// With the instrument there, the first operation connects once; later ones
// do not.
TEST_F(Gen3Driver, TheFirstOperationConnects) {
  LoadedDriver d(GEN3_TEST_DRIVER);
  ASSERT_TRUE(d.Loaded());
  d.Get<void (*)(int)>("TestSetInstrumentPresent")(1);
  char text[8192] = {};
  EXPECT_EQ(d.ReadHead(2, nullptr, nullptr, text), 0);
  EXPECT_EQ(d.ReadHead(3, nullptr, nullptr, text), 0);
  EXPECT_EQ(d.Call("TestConnectCount"), 1);
}

// Without an instrument the operator is offered emulation: No (also the
// default, so an unattended run stays out of it) leaves it off; Yes turns
// it on for this load only.
TEST_F(Gen3Driver, EmulationOffer) {
  constexpr const char kOffer[] = "Do you want to enable emulation mode?";
  struct Case {
    const char* what;
    int answer;  // 0: nobody answers
    int emulating;
  } cases[] = {{"No", IDNO, 0}, {"nobody", 0, 0}, {"Yes", IDYES, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> unanswered;
    std::string ini;
    {
      plat::ui::ScriptedSession ui([&](const std::string& m) { unanswered.push_back(m); });
      ui->SetPatience(50);
      if (c.answer != 0) ui->AnswerMessageBox(kOffer, c.answer);
      LoadedDriver d(GEN3_TEST_DRIVER, {{"EMULATION_MODE", "0"}});
      ASSERT_TRUE(d.Loaded());
      ini = d.IniPath();
      char text[8192] = {};
      EXPECT_EQ(d.ReadHead(2, nullptr, nullptr, text), 2);
      EXPECT_TRUE(ui->LogContains(kOffer));
      EXPECT_EQ(State(d).bEmulationMode, c.emulating);
      EXPECT_EQ(unanswered.empty(), c.answer != 0);
    }
    EXPECT_EQ(plat::profile::GetString("MAIN", "EMULATION_MODE", "", ini), "0");
  }
}

// The calibration page shows the module's expiration and its OK saves
// [CALIBRATION].
TEST_F(Gen3Driver, CalibrationPageOkSaves) {
  LoadedDriver d(GEN3_TEST_DRIVER);
  ASSERT_TRUE(d.Loaded());
  d.Call("TestLoadExpiration");
  d.Call("TestRestartCalibration");
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  ui->Check(IDD_CALIBRATION_PAGE, IDC_EXPIRY_TIME, true);
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_HOURS, "0");
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_MINUTES, "0");
  ui->Ok(IDD_CALIBRATION_PAGE);
  ui->AnswerMessageBox("cannot be 0:00", IDOK);
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_HOURS, "2");
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_MINUTES, "30");
  ui->Check(IDD_CALIBRATION_PAGE, IDC_EXPIRY_MEASUREMENTS, true);
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_COUNT, "12");
  ui->Ok(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(d.Call("ControlPanel"), IDOK);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_EQ(d.Ini("CALIBRATION", "HOURS"), "2");
  EXPECT_EQ(d.Ini("CALIBRATION", "MINUTES"), "30");
  EXPECT_EQ(d.Ini("CALIBRATION", "MEASUREMENTS"), "12");
  EXPECT_EQ(d.Ini("CALIBRATION", "bTIME"), "1");
  EXPECT_EQ(d.Ini("CALIBRATION", "bMEASUREMENTS"), "1");
  EXPECT_FALSE(d.Ini("CALIBRATION", "EXPIRATION").empty());
}

// The page shows what the expiration holds (not the constructor's 8:00 and
// 250): Cancel writes nothing, OK without a change writes it back as it was.
TEST_F(Gen3Driver, CalibrationPageShowsTheExpiration) {
  LoadedDriver d(GEN3_TEST_DRIVER);
  ASSERT_TRUE(d.Loaded());
  d.SetIni("CALIBRATION", "HOURS", "5");
  d.SetIni("CALIBRATION", "MEASUREMENTS", "40");
  d.SetIni("CALIBRATION", "bMEASUREMENTS", "1");
  d.Call("TestLoadExpiration");
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_COUNT, "99");  // enabled: the flag was read
  ui->Cancel(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(d.Call("ControlPanel"), IDCANCEL);
  EXPECT_EQ(d.Ini("CALIBRATION", "MEASUREMENTS"), "40");
  ui->Ok(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(d.Call("ControlPanel"), IDOK);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_EQ(d.Ini("CALIBRATION", "HOURS"), "5");
  EXPECT_EQ(d.Ini("CALIBRATION", "MEASUREMENTS"), "40");
  EXPECT_EQ(d.Ini("CALIBRATION", "bMEASUREMENTS"), "1");
  EXPECT_EQ(d.Ini("CALIBRATION", "bTIME"), "0");
}

}  // namespace
