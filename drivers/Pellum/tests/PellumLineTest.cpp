// The Pellum driver end to end over a pseudo-terminal against the simulated
// instrument: connecting, calibrating, measuring, the status summary, and the
// faults of the line and of the instrument's replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "TestHome.h"
#include "PellumModel.h"
#include "exports/DriverCodes.h"

using hubrix::sim::PellumModel;
using hubrix::test::LoadedDriver;

namespace {

constexpr const char kPort[] = "COM6";
const std::string kNoComms = "Unable to establish communications";

// The configuration reply with WS, WE and WI replaced, and extra values.
std::string ConfigReply(const char* ws, const char* we, const char* wi, const std::string& extra = "") {
  return std::string("DF=0\rIL=1\rOB=1\rPR=1\rPT=0\rAV=1\rCR=1\rSC=1\rPF=0\rRF=1\rWS=") + ws + "\rWE=" + we +
         "\rWI=" + wi + "\rCHIGH=0\rCLOW=1\r" + extra;
}

class Line : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(0.05);
    ASSERT_TRUE(model_.Create(kPort));
    model_.Peer().SetBaud(0);  // each reply arrives whole
  }
  void TearDown() override { plat::SetTimeScale(0); }

  std::unique_ptr<LoadedDriver> Load() {
    auto d = std::make_unique<LoadedDriver>(
        PELLUM_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}});
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  int Op(const LoadedDriver& d, int operation, double* data = nullptr) {
    text_.fill('\0');
    return d.ReadHead(operation, data, nullptr, text_.data());
  }
  std::string Text() const { return text_.data(); }
  // Connects to a calibrated instrument.
  void Connect(const LoadedDriver& d) {
    model_.SetCalibrated(true);
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  }

  PellumModel model_;
  std::array<char, 2048> text_{};
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Line, ConnectCalibrateAndMeasure) {
  auto d = Load();
  // Not calibrated yet: the driver asks, and calibrates on Yes.
  ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDYES);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(model_.Calibrations(), 1);
  // The white-tile values went to the INI ("%3.3f").
  EXPECT_EQ(d->Ini("WhiteTileData", "SCE_400"), "76.310");
  EXPECT_EQ(d->Ini("WhiteTileData", "SCE_700"), "87.800");
  // Every setting went out, the specular component included.
  EXPECT_EQ(model_.Setting("SC"), 1);
  EXPECT_EQ(model_.Setting("WI"), 10);

  std::vector<double> data(40, -7.0);
  ASSERT_EQ(Op(*d, COMM_MEASURE, data.data()), RESULT_OK);
  for (int i = 0; i < 40; ++i) {
    double expected = 0.0;
    if (i >= 4 && i <= 34) {  // as the model wrote it, two decimals
      char sent[32];
      plat::FormatDecimal(sent, sizeof sent, "%.2f", PellumModel::ScanValue(360 + 10 * i));
      expected = plat::ReadDecimal(sent).value_or(0.0) * 0.01;
    }
    EXPECT_NEAR(data[i], expected, 1e-12) << i;
  }
  EXPECT_EQ(Text(), "CRIOLL");
}

TEST_F(Line, StatusSummaries) {
  struct Case {
    const char* status;
    std::string config;
    const char* summary;
  } cases[] = {
      {"2312\r", ConfigReply("400.0", "700.0", "10.0"), "DREOSS"},
      {"320\r", ConfigReply("400.0", "700.0", "10.0"), "CRIOLL"},
      {"0\r", ConfigReply("400.0", "700.0", "10.0"), "XREOLL"},
      {"256\r", ConfigReply("380.0", "700.0", "10.0"), "DREILL"},
  };
  auto d = Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    model_.SetReply("STATUS", c.status);
    model_.SetReply("CF", c.config);
    EXPECT_EQ(Op(*d, COMM_STATUS), RESULT_OK);
    EXPECT_EQ(Text(), c.summary);
  }
}

TEST_F(Line, BadRepliesKeepTheRecordAndSummary) {
  auto d = Load();
  model_.SetReply("STATUS", "320\r");
  ASSERT_EQ(Op(*d, COMM_STATUS), RESULT_OK);
  ASSERT_EQ(Text(), "CRIOLL");
  struct Case {
    const char* name;
    std::string config, status;
    int result;
  } cases[] = {
      {"WI 0", ConfigReply("400.0", "700.0", "0.0"), "320\r", RESULT_INVALID_RESPONSE},
      {"WS below 360", ConfigReply("250.0", "700.0", "10.0"), "320\r", RESULT_INVALID_RESPONSE},
      {"WE above 750", ConfigReply("400.0", "800.0", "10.0"), "320\r", RESULT_INVALID_RESPONSE},
      {"WS above WE", ConfigReply("700.0", "400.0", "10.0"), "320\r", RESULT_INVALID_RESPONSE},
      {"14 values", "DF=0\rIL=1\rOB=1\r", "320\r", RESULT_INVALID_RESPONSE},
      {"status no number", ConfigReply("400.0", "700.0", "10.0"), "READY\r", RESULT_INVALID_RESPONSE},
      {"4000 bytes", std::string(4000, 'x') + "\r", "320\r", RESULT_REQUEST_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetReply("CF", c.config);
    model_.SetReply("STATUS", c.status);
    ui_->AnswerMessageBox(kNoComms, IDOK);
    EXPECT_EQ(Op(*d, COMM_STATUS), c.result);
    EXPECT_EQ(d->Text("GetMeasurementStatus"), "CRIOLL");
  }
  // Sixteen values: the extra one is ignored.
  model_.SetReply("CF", ConfigReply("400.0", "700.0", "10.0", "XX=5\r"));
  model_.SetReply("STATUS", "2312\r");
  EXPECT_EQ(Op(*d, COMM_STATUS), RESULT_OK);
  EXPECT_EQ(Text(), "DREOSS");
}

TEST_F(Line, IntervalOtherThanTenResetsTheInstrument) {
  auto d = Load();
  model_.SetReply("CF", ConfigReply("400.0", "700.0", "20.0"));
  model_.Peer().ClearLog();
  EXPECT_EQ(Op(*d, COMM_STATUS), RESULT_OK);
  // After the reset, the fifteen settings go out again.  They get no answer,
  // so the model may still be reading them when the operation returns.
  std::vector<std::string> lines;
  EXPECT_TRUE(hubrix::test::WaitFor([&] {
    lines = model_.Lines();
    const auto dc2 = std::find(lines.begin(), lines.end(), "\x12");
    return dc2 != lines.end() && lines.end() - dc2 > 15;  // DC2 and the fifteen
  }));
  const auto dc2 = std::find(lines.begin(), lines.end(), "\x12");
  ASSERT_GT(lines.end() - dc2, 15);
  EXPECT_EQ(std::vector<std::string>(dc2 + 1, dc2 + 3), (std::vector<std::string>{"DF=0", "IL=1"}));
  EXPECT_EQ(model_.Setting("WI"), 10);
}

TEST_F(Line, ExistingTileDataThatDiffersIsReported) {
  auto d = Load();
  for (int nm = 400; nm <= 700; nm += 10) d->SetIni("WhiteTileData", ("SCE_" + std::to_string(nm)).c_str(), "50.000");
  ui_->AnswerMessageBox("does not match the White Tile Data", IDOK);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(d->Ini("WhiteTileData", "SCE_400"), "50.000");
}

TEST_F(Line, SpecularChoiceSurvivesTheNextOperation) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(Op(*d, COMM_SPECULAR_EXCLUDED), RESULT_OK);
  EXPECT_TRUE(model_.Peer().WaitReceived([](const std::string& in) { return in.find("SC=0\r") != std::string::npos; }));
  EXPECT_EQ(Op(*d, COMM_STATUS), RESULT_OK);
  EXPECT_EQ(model_.Setting("SC"), 0);
  EXPECT_EQ(Text()[2], 'E');
}

// An operation the dispatcher does not carry out still writes the
// configuration, as every call does, and answers 0 without a message, also
// when the port cannot be opened; the version and closing touch no line.
TEST_F(Line, OperationsOutsideTheTableOnlyWriteTheConfiguration) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  for (int op : {4, 5, 37, 53, 200}) {
    SCOPED_TRACE(op);
    model_.Peer().ClearLog();
    EXPECT_EQ(Op(*d, op), RESULT_OK);
    EXPECT_TRUE(hubrix::test::WaitFor([&] { return model_.Peer().Received().find("CLOW=1\r") != std::string::npos; }));
    EXPECT_EQ(model_.Peer().Received().substr(0, 5), "DF=0\r");
  }
  // The version touches no line; closing writes the configuration first.
  model_.Peer().ClearLog();
  EXPECT_EQ(Op(*d, COMM_VERSION), RESULT_OK);
  EXPECT_EQ(model_.Peer().Received(), "");
  EXPECT_EQ(Op(*d, COMM_CLOSE), RESULT_OK);
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return model_.Peer().Received().find("CLOW=1\r") != std::string::npos; }));
  EXPECT_EQ(model_.Peer().Received().substr(0, 5), "DF=0\r");
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  // The port is gone: still 0 and no message.
  model_.Peer().HangUp();
  EXPECT_EQ(Op(*d, 53), RESULT_OK);
  EXPECT_TRUE(ui_->WaitIdle());
}

// What the operator cancels is reported by the result alone: no
// communications message follows it.  A declined calibration question and a
// calibration that fails on the line are followed by it.
TEST_F(Line, CancelAndUncalibratedAreReported) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  // Cancel at the tile prompt: 1, nothing sent.
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDCANCEL);
  EXPECT_EQ(Op(*d, COMM_CALIBRATE), RESULT_FAILED);
  EXPECT_EQ(model_.Count("CA"), 0);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDCANCEL);
  EXPECT_EQ(Op(*d, COMM_WHITECAL), RESULT_FAILED);
  EXPECT_TRUE(ui_->WaitIdle());
  // Still not calibrated after the prompt: 101, data untouched.
  model_.SetCalibrated(false);
  ui_->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDCANCEL);
  std::vector<double> data(40, -7.0);
  EXPECT_EQ(Op(*d, COMM_MEASURE, data.data()), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(data, std::vector<double>(40, -7.0));
  EXPECT_EQ(model_.Count("ST"), 0);
  EXPECT_TRUE(ui_->WaitIdle());
  // No to the calibration question before a measurement: 1, and the
  // communications message as for any other failure.
  ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ui_->AnswerMessageBox(kNoComms, IDOK);
  EXPECT_EQ(Op(*d, COMM_PREMEASCHECK), RESULT_FAILED);
  EXPECT_TRUE(ui_->WaitIdle());
  // The instrument does not answer the calibration: the retry declined,
  // the failure is the line's.
  model_.Peer().SetSilent(true);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("failed to calibrate", IDCANCEL);
  ui_->AnswerMessageBox(kNoComms, IDOK);
  EXPECT_EQ(Op(*d, COMM_WHITECAL), RESULT_RETRY);
  EXPECT_TRUE(ui_->WaitIdle());
}

// A white-tile read-back after the calibration that is refused, cut short
// or garbled leaves the INI's tile values as they were and fails the call.
TEST_F(Line, TileReadBackThatIsNotWholeKeepsTheStoredValues) {
  std::string full;
  for (int nm = 400; nm <= 700; nm += 10) full += std::to_string(nm) + ".0  60.00\r";
  struct Case {
    const char* name;
    std::string reply;
    int result;
  } cases[] = {
      {"refused", "COMMAND NOT FOUND\r", RESULT_FAILED},
      {"400 nm only", "400.0  76.31\r", RESULT_INVALID_RESPONSE},
      {"a value no number", "400.0  7x.31\r" + full.substr(full.find('\r') + 1), RESULT_INVALID_RESPONSE},
      {"a wavelength off the grid", full + "405.0  60.00\r", RESULT_INVALID_RESPONSE},
      {"last value cut", full.substr(0, full.rfind("60.00")), RESULT_INVALID_RESPONSE},
  };
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  const std::string before = d->IniSection("WhiteTileData");
  ASSERT_NE(before.find("SCE_400=76.310"), std::string::npos) << before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetReply("NL=EX", c.reply);
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    ui_->AnswerMessageBox(kNoComms, IDOK);
    EXPECT_EQ(Op(*d, COMM_WHITECAL), c.result);
    EXPECT_TRUE(ui_->WaitIdle());
    EXPECT_EQ(d->IniSection("WhiteTileData"), before);
  }
  // A whole reply is stored.
  model_.SetReply("NL=EX", full);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(Op(*d, COMM_WHITECAL), RESULT_OK);
  EXPECT_EQ(d->Ini("WhiteTileData", "SCE_700"), "60.000");
}

// A calibration the instrument refuses, or after which it still reports
// itself uncalibrated, fails and keeps the calibration period.
TEST_F(Line, CalibrationTheInstrumentDidNotTakeFails) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  d->SeedRunningCalibration();
  model_.SetCalibrated(false);
  using Road = hubrix::test::CalibrationRoad;
  const std::pair<const char*, int> tile{"WHITE Calibration Tile", IDOK}, message{kNoComms.c_str(), IDOK};
  struct Case {
    hubrix::test::FailedCalibration row;
    std::vector<std::pair<const char*, const char*>> replies;  // command, reply
  } cases[] = {
      {{"CA refused", Road::kExport, {tile, {"failed to calibrate", IDCANCEL}, message}, RESULT_FAILED},
       {{"CA", "COMMAND NOT FOUND\r"}}},
      {{"still uncalibrated", Road::kExport, {tile, message}, RESULT_NOT_CALIBRATED},
       {{"CA", "OK\r"}, {"STATUS", "0\r"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.name);
    for (const auto& [command, reply] : c.replies) model_.SetReply(command, reply);
    const std::string before = d->IniSection("CALIBRATION");
    for (const auto& [text, button] : c.row.answers) ui_->AnswerMessageBox(text, button);
    EXPECT_EQ(d->Calibrate(c.row.road), c.row.result);
    EXPECT_TRUE(ui_->WaitIdle());
    ui_->AnswerMessageBox(kNoComms, IDOK);  // after the calibration check's 101
    d->ExpectCalibrationKept(before);
    EXPECT_TRUE(ui_->WaitIdle());
  }
}

// A scan reply that does not hold the whole range is no measurement.
TEST_F(Line, CutScanIsRefused) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetReply("ST", "400.0   5.32\r410.0   5.57\r");
  ui_->AnswerMessageBox(kNoComms, IDOK);
  std::vector<double> data(40, -7.0);
  EXPECT_EQ(Op(*d, COMM_MEASURE, data.data()), RESULT_INVALID_RESPONSE);
  EXPECT_EQ(data, std::vector<double>(40, -7.0));
}

// A calibration cancelled at the tile prompt changes no status text, also
// when the caller's buffer holds other text.
TEST_F(Line, CancelledCalibrationKeepsTheStatusTexts) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  ASSERT_EQ(d->Text("GetMeasurementStatus"), "CRIOLL");
  ASSERT_EQ(d->Text("GetInstrumentStatus"), "CRIOLL");
  struct Case {
    const char* name;
    std::function<int()> call;
  } cases[] = {
      {"PerformWhiteCalibration", [&] { return d->Call("PerformWhiteCalibration"); }},
      {"PerformCalibration", [&] { return d->Call("PerformCalibration"); }},
      {"ReadHead 123 with text", [&] {
         char text[32] = "HELLO WORLD";
         const int result = d->ReadHead(COMM_WHITECAL, nullptr, nullptr, text);
         EXPECT_STREQ(text, "HELLO WORLD");
         return result;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDCANCEL);
    EXPECT_EQ(c.call(), RESULT_FAILED);
    EXPECT_TRUE(ui_->WaitIdle());
    EXPECT_EQ(d->Text("GetMeasurementStatus"), "CRIOLL");
    EXPECT_EQ(d->Text("GetInstrumentStatus"), "CRIOLL");
    EXPECT_EQ(d->Text("GetCalibrationStatus"), "CRIOLL");
  }
  EXPECT_EQ(model_.Count("CA"), 0);
}

TEST_F(Line, SilentLineFailsTheConnection) {
  model_.Peer().SetSilent(true);
  auto d = Load();
  ui_->AnswerMessageBox(kNoComms, IDOK);
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_RETRY);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
}

TEST_F(Line, SerialNumberFromTheIniNeedsThePrefix) {
  struct Case {
    const char* stored;
    const char* serial;
  } cases[] = {{"PLMX1234", "PLMX1234"}, {"QV1234", ""}, {"PLMX", ""}, {"PLMX12-4", ""}, {"plmx1234", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    auto d = std::make_unique<LoadedDriver>(PELLUM_MODULE, std::vector<LoadedDriver::Setting>{{"SERIALNUMBER", c.stored}});
    EXPECT_EQ(d->Text("GetSerialNumber"), c.serial);
    EXPECT_EQ(d->Ini("Main", "SERIALNUMBER"), c.stored);
  }
}

}  // namespace
