// The protocol against the instrument model over a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Gen2Model.h"
#include "Gen2Models.h"
#include "Protocol.h"
#include "SentWithRetries.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "serial/DriverPort.h"

void SetDriverDefaults() {}

namespace {

using hubrix::sim::Gen2Model;

struct White {
  int calls = 0;
  bool save = false;
  double values[40] = {};
} g_white;

bool FactoryValid() { return true; }
void TakeWhite(const double* values, bool save) {
  ++g_white.calls;
  g_white.save = save;
  std::copy(values, values + 40, g_white.values);
}

class Gen2Line : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(1.0);
    gen2::ApplyModelDefaults(*gen2::FindModel("Norbury"));
    std::strcpy(stComm.szPort, "COM3");
    for (auto& r : CalibrationRecord) std::strcpy(r, "xxxxxxx");
    std::memset(StatusRecord, 0, sizeof StatusRecord);
    std::memset(AperturePlateRecord, 0, sizeof AperturePlateRecord);
    g_white = White{};
    gen2::Hooks hooks;
    hooks.factoryTableValid = FactoryValid;
    hooks.whiteTable = TakeWhite;
    gen2::SetHooks(hooks);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    DriverCommPort().SetHoldOpen(true);
  }
  void TearDown() override {
    DriverCommPort().Close();
    plat::SetTimeScale(0);
  }
  // Port open and capabilities read, as a connection starts.
  void Start() {
    ASSERT_EQ(gen2::OpenInstrumentPort(), 0);
    ASSERT_EQ(gen2::ReadHeadCapabilities(HeadRecord), 0);
    model.ClearLog();
  }
  std::string Tx(const char* command, int* result = nullptr) {
    std::string reply;
    int r = gen2::Transact(command, reply, gen2::kOpticsTimeoutMs);
    if (result) *result = r;
    return reply;
  }

  Gen2Model model;
};

TEST_F(Gen2Line, NorwickIsNeverAskedForOptionalRecords) {
  model.SetModelLetter('x');
  ASSERT_EQ(gen2::OpenInstrumentPort(), 0);
  EXPECT_EQ(gen2::ReadHeadCapabilities(HeadRecord), 0);
  EXPECT_EQ(gen2::ReadCalibrationTable(), 0);
  EXPECT_EQ(gen2::ReadStatus(StatusRecord), 0);
  EXPECT_EQ(model.CommandsSent(), (std::vector<std::string>{"S", "HC", "S"}));
  EXPECT_STREQ(HeadRecord, gen2::kDefaultHeadRecord);
  EXPECT_FALSE(gen2::PlateDetectionActive());
  // Every exchange is woken before and after (the opening once).  A wake-up
  // answered after its 50 ms, as a loaded machine may leave it, is sent
  // again: up to the port's 3 writes.
  EXPECT_TRUE(hubrix::test::SentWithRetries(
      model.Commands(), std::vector<std::string>{"*", "*", "S", "*", "*", "HC", "*", "*", "S", "*"}, 3));
}

TEST_F(Gen2Line, NorburyReadsCapabilitiesAndPlate) {
  model.SetPlateLetter('S');
  ASSERT_EQ(gen2::OpenInstrumentPort(), 0);
  ASSERT_EQ(gen2::ReadHeadCapabilities(HeadRecord), 0);
  EXPECT_EQ(std::string(HeadRecord), model.Capabilities());
  EXPECT_EQ(gen2::ReadStatus(StatusRecord), 0);
  EXPECT_EQ(model.CommandsSent(), (std::vector<std::string>{"S", "H", "SX", "S"}));
  EXPECT_TRUE(gen2::PlateDetectionActive());
  EXPECT_EQ(AperturePlateRecord[0], 'S');
  EXPECT_STREQ(StatusRecord, "INR000x0xx1xxxxs6.01");
  EXPECT_STREQ(g_szInstrumentStatus, "XRIILS");  // lens Large, plate Small; no record yet
}

TEST_F(Gen2Line, CalibratesThenFindsTheRecordAndMeasures) {
  Start();
  ASSERT_EQ(gen2::ReadCalibrationTable(), 0);
  const int record = gen2::FindFreeCalibrationRecord();
  ASSERT_EQ(record, 0);
  int r = -1;
  EXPECT_EQ(Tx("B1R0", &r).substr(2, 1), "B");
  EXPECT_EQ(r, 0);
  Tx("W1RE", &r);
  EXPECT_EQ(r, 0);
  ASSERT_EQ(g_white.calls, 1);
  EXPECT_TRUE(g_white.save);
  const auto tile = Gen2Model::DefaultWhiteTile();
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(g_white.values[i], tile[i], 0.0005) << i;

  ASSERT_EQ(gen2::ReadCalibrationTable(), 0);
  EXPECT_STREQ(CalibrationRecord[0], "RINR000");
  EXPECT_EQ(gen2::FindCalibrationRecord(), 0);
  EXPECT_STREQ(g_szInstrumentStatus, "CRIILL");
  EXPECT_EQ(stComm.bCalibrated, 1);

  double values[40];
  std::string reply = Tx("M1@0", &r);
  ASSERT_EQ(r, 0);
  ASSERT_TRUE(gen2::ParseReplyValues(reply, values));
  const auto sent = Gen2Model::DefaultMeasurement();
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(values[i], sent[i], 0.0005) << i;

  // A failed white step ("E" at 8) does not touch the white-tile table.
  model.FailCalibration('W', 1);
  reply = Tx("W1RE", &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(reply[8], 'E');
  EXPECT_EQ(g_white.calls, 1);
  EXPECT_EQ(g_szInstrumentStatus[0], 'X');
}

TEST_F(Gen2Line, ResetAndPlateRepliesLeaveTheStatusRecord) {
  Start();
  ASSERT_EQ(gen2::ReadStatus(StatusRecord), 0);
  const std::string before = StatusRecord;
  model.SetStatusChar(0, 'E');  // would show in a status record
  Tx("SX");
  EXPECT_EQ(StatusRecord, before);
  model.SetStatusChar(0, 'E');
  Tx("R");
  EXPECT_EQ(StatusRecord, before);
}

TEST_F(Gen2Line, RestoresTheOpticsByTheirTables) {
  Start();
  struct Case {
    int specular, aperture, uv;
    int result;
    std::vector<std::string> sent;
  } cases[] = {
      {0, 0, 0, 0, {"GI", "AN", "F000"}},   // Large: code 0, command "AN"
      {1, -1, 2, 0, {"GE", "AX", "F002"}},  // Extra Large: code -1
      {0, 4, 4, 0, {"GI", "AA", "F004"}},   // Extra Ultra Small
      {0, 2, 9, 0, {"GI", "AS"}},           // no UV control: nothing to restore
      {0, 7, 0, -1, {"GI"}},                // outside the table: nothing sent
  };
  // The replies' status records show other optics than those restored.
  model.SetStatusChar(1, 'M');
  for (const auto& c : cases) {
    stComm.nSpecularComponent = c.specular;
    stComm.nApertureSize = c.aperture;
    stComm.nUVPosition = c.uv;
    model.ClearLog();
    EXPECT_EQ(gen2::RestoreInstrumentSettings(), c.result) << c.aperture;
    EXPECT_EQ(model.CommandsSent(), c.sent) << c.aperture;
  }
  // Fixed optics are left alone.
  std::memcpy(HeadRecord, "FF000F", 6);
  model.ClearLog();
  EXPECT_EQ(gen2::RestoreInstrumentSettings(), 0);
  EXPECT_TRUE(model.CommandsSent().empty());
}

TEST_F(Gen2Line, UndeterminedOpticsAreRestoredOnceAndALastingStateEnds) {
  Start();
  stComm.nApertureSize = 0;
  stComm.nUVPosition = 0;
  model.SetUndetermined(false);
  EXPECT_EQ(gen2::ReadStatus(StatusRecord), 0);
  EXPECT_EQ(model.CommandsSent(), (std::vector<std::string>{"SX", "S", "GI", "AN", "F000"}));

  model.SetUndetermined(true);
  model.ClearLog();
  EXPECT_EQ(gen2::ReadStatus(StatusRecord), 0);
  EXPECT_EQ(gen2::CheckConnection(), 0);
  // One restore per read, whatever the instrument keeps saying.
  EXPECT_EQ(model.CommandsSent(), (std::vector<std::string>{"SX", "S", "GI", "AN", "F000", "SX", "S", "GI", "AN",
                                                    "F000", "GI", "AN", "F000"}));
}

class Gen2LineFaults : public Gen2Line {
 protected:
  void SetUp() override {
    Gen2Line::SetUp();
    Start();
    plat::SetTimeScale(0.05);  // a 10 s time-out passes in 500 ms, room for a loaded machine
  }
};

TEST_F(Gen2LineFaults, SilenceAndALoopedBackLineFailAtOnce) {
  // A line that stays silent, and one that only sends back what it gets.
  for (bool echo : {false, true}) {
    DriverCommPort().Close();
    model.SetSilent(true);
    model.SetEcho(echo);
    EXPECT_EQ(gen2::OpenInstrumentPort(), 111) << echo;
    EXPECT_FALSE(DriverCommPort().IsOpen());
    int r = 0;
    Tx("S", &r);
    EXPECT_EQ(r, 111) << echo;
  }
}

// A refusal "?" is no reply the port waits for: the port writes the
// command again up to three times, and three such exchanges give 119.
TEST_F(Gen2LineFaults, RefusedThriceIs119) {
  int r = -1;
  model.RejectCommands(9);
  Tx("S", &r);
  EXPECT_EQ(r, 119);
  EXPECT_EQ(model.CommandsSent(), std::vector<std::string>(9, "S"));
  model.ClearLog();
  model.RejectCommands(2);
  EXPECT_EQ(Tx("S", &r).substr(0, 6), "INR000");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(model.CommandsSent(), std::vector<std::string>(3, "S"));
}

// A cut reply is never taken: the command goes out again and the whole
// reply counts.
TEST_F(Gen2LineFaults, CutRepliesAreAskedForAgain) {
  ASSERT_EQ(gen2::ReadStatus(StatusRecord), 0);
  model.SetStatusChar(0, 'E');
  model.ClearLog();
  int r = 0;
  model.CutNextReply(15);
  EXPECT_EQ(Tx("S", &r).substr(0, 20), model.StatusRecord());
  EXPECT_EQ(r, 0);
  EXPECT_EQ(StatusRecord, model.StatusRecord());
  EXPECT_EQ(model.CommandsSent(), (std::vector<std::string>{"S", "S"}));
}

}  // namespace
