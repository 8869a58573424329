// The connection sequence against the instrument model, with a scripted
// operator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <plat/rc.h>
#include <plat/ui_script.h>

#include "Gen2Interface.h"
#include "Gen2Model.h"
#include "Gen2Models.h"
#include "Protocol.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "serial/DriverPort.h"

void SetDriverDefaults() {}

namespace {

using hubrix::sim::Gen2Model;

// The tests steer the stub callbacks through these globals and read the call counts from them.
// SetUp resets all five, so a test changes only what it needs.
bool g_instrumentTableValid = true;
int g_calibrations = 0;
bool g_factoryValid = true;
int g_factoryLoadResult = 0;
int g_factoryDialogs = 0;
bool FactoryValid() { return g_factoryValid; }
int LoadFactoryTable(const char*) { return g_factoryLoadResult; }
void FactoryTableDialog() { ++g_factoryDialogs; }
bool InstrumentTableValid() { return g_instrumentTableValid; }
int Calibrate(char*) {
  ++g_calibrations;
  return 0;
}

// Reports the port as configured without doing anything, which leaves Connect to run its sequence
// against the model.
class Interface : public gen2::CGen2Interface {
 public:
  int ConfigurePort() override { return 0; }
};

class Gen2Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(1.0);
    gen2::ApplyModelDefaults(*gen2::FindModel("Norwick"));
    std::strcpy(stComm.szPort, "COM3");
    std::strcpy(stComm.szSerialNumber, "QV1234");
    g_instrumentTableValid = true;
    g_calibrations = 0;
    g_factoryValid = true;
    g_factoryLoadResult = 0;
    g_factoryDialogs = 0;
    gen2::Hooks hooks;
    hooks.factoryTableValid = FactoryValid;
    gen2::SetHooks(hooks);
    gen2::ConnectSteps steps;
    steps.instrumentTableValid = InstrumentTableValid;
    steps.calibrate = Calibrate;
    steps.loadFactoryTable = LoadFactoryTable;
    steps.factoryTableDialog = FactoryTableDialog;
    gen2::SetConnectSteps(steps);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    model.SetModelLetter('x');
    DriverCommPort().SetHoldOpen(true);
    ui->SetPatience(300);
  }
  void TearDown() override {
    DriverCommPort().Close();
    plat::SetTimeScale(0);
  }

  // Declared before ui because the session's callback appends to it: members are destroyed in
  // reverse order, so the list outlives the session.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  Gen2Model model;
};

TEST_F(Gen2Connect, NorwickConnects) {
  Interface i;
  EXPECT_EQ(i.Connect(nullptr), 0);
  EXPECT_EQ(g_bConnected, 1);
  EXPECT_EQ(stComm.bCommunications, 1);
  EXPECT_EQ(model.CommandsSent(), (std::vector<std::string>{"S", "HC", "S"}));
  EXPECT_STREQ(g_szInstrumentStatus, "XRIILL");  // no calibration record yet
  EXPECT_STREQ(g_szCalibrationStatus, g_szInstrumentStatus);
  EXPECT_FALSE(i.HasProgress());
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Gen2Connect, AsksToCalibrateWithoutInstrumentTable) {
  g_instrumentTableValid = false;
  // Both answers must let the connection succeed. Only the Yes round may calibrate, which is why
  // the count after the loop is 1 and not 2.
  for (int answer : {IDNO, IDYES}) {
    ui->AnswerMessageBox("internal white tile data", answer);
    Interface i;
    EXPECT_EQ(i.Connect(nullptr), 0);
    DriverCommPort().Close();
  }
  EXPECT_EQ(g_calibrations, 1);
  EXPECT_TRUE(unexpected.empty());
}

TEST_F(Gen2Connect, FactoryTableDialogOnlyWithACalibrationFile) {
  struct Case {
    const char* name;
    bool valid;
    int loadResult;
    int dialogs;
  };
  // The load result decides between the two failures: with an invalid table, 0 leads to the
  // dialog, while 1 skips the dialog and becomes the result of Connect.
  const Case cases[] = {
      {"valid table", true, 0, 0},
      {"table not valid", false, 0, 1},
      {"calibration file not opened", false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_factoryValid = c.valid;
    g_factoryLoadResult = c.loadResult;
    g_factoryDialogs = 0;
    // Scripted only for the failed load, so an emulation question in either of the other cases
    // would land in unexpected and fail the test.
    if (c.loadResult != 0) ui->AnswerMessageBox("enable emulation mode", IDNO);
    Interface i;
    EXPECT_EQ(i.Connect(nullptr), c.loadResult);
    EXPECT_EQ(g_factoryDialogs, c.dialogs);
    DriverCommPort().Close();
  }
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

TEST_F(Gen2Connect, NoInstrumentOffersEmulationWhichDefaultsToNo) {
  model.SetSilent(true);
  // Shortens the waits to a hundredth, since this test sits through the time-outs of a silent
  // line.
  plat::SetTimeScale(0.01);
  {
    Interface i;
    EXPECT_EQ(i.Connect(nullptr), 111);  // nobody answers the question
  }
  EXPECT_EQ(stComm.bEmulationMode, 0);
  // Here the entry in unexpected is the wanted outcome: the question was put once and found no
  // scripted answer.
  ASSERT_EQ(unexpected.size(), 1u);
  EXPECT_NE(unexpected[0].find("enable emulation mode"), std::string::npos);
  EXPECT_EQ(g_bConnected, 0);

  ui->AnswerMessageBox("enable emulation mode", IDYES);
  Interface i;
  // Yes switches emulation on but does not rescue the running attempt: it still returns 111 and
  // leaves the driver unconnected.
  EXPECT_EQ(i.Connect(nullptr), 111);
  EXPECT_EQ(stComm.bEmulationMode, 1);
  EXPECT_EQ(g_bConnected, 0);
  // stComm is global and this fixture's TearDown leaves the flag alone, so it is cleared here for
  // the tests that follow.
  stComm.bEmulationMode = 0;
}

}  // namespace
