// The Wexley driver end to end over a pseudo-terminal against the simulated
// instrument: connecting, standardising per mode, measuring, and the faults
// of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/ui.h>
#include <plat/ui_backend.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "TestHome.h"
#include "WexleyIds.h"
#include "WexleyModel.h"
#include "exports/DriverCodes.h"

using hubrix::sim::PtyPeer;
using hubrix::sim::Reply;
using hubrix::sim::WexleyModel;
using hubrix::test::LoadedDriver;
using Commands = std::vector<std::string>;

namespace {

constexpr const char kPort[] = "COM4";

class Line : public ::testing::Test {
 protected:
  // Scaled waits long enough that a loaded machine answers within them.
  void SetUp() override { plat::SetTimeScale(0.05); }
  void TearDown() override { plat::SetTimeScale(0); }

  std::unique_ptr<LoadedDriver> Load() {
    auto d = std::make_unique<LoadedDriver>(WEXLEY_MODULE,
                                            std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}});
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  int Op(const LoadedDriver& d, int operation, double* data = nullptr) {
    text_.fill('\0');
    return d.ReadHead(operation, data, nullptr, text_.data());
  }
  std::string Text() const { return text_.data(); }
  void AnswerTiles(bool gray = true) {
    ui_->AnswerMessageBox("BLACK Calibration Tile", IDOK);
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    if (gray) ui_->AnswerMessageBox("GRAY Calibration Tile", IDOK);
  }
  // Connects to an instrument whose mode 1 is not standardised, declining the offer.
  void Connect(const LoadedDriver& d) {
    ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    ASSERT_TRUE(ui_->WaitIdle());
  }
  static Commands Since(const Commands& all, std::size_t from) {
    return Commands(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  WexleyModel model_;
  std::array<char, 2048> text_{};
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Line, ConnectStandardizeAndMeasure) {
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(model_.Commands(), (Commands{"A", "E", "A", "z", "c1"}));
  EXPECT_EQ(d->Text("GetSerialNumber"), " 76330");
  EXPECT_EQ(d->Call("GetCommunications"), 1);

  AnswerTiles();
  const std::size_t from = model_.Commands().size();
  ASSERT_EQ(Op(*d, COMM_CALIBRATE), RESULT_OK);
  EXPECT_EQ(Since(model_.Commands(), from), (Commands{"a1", "T", "V", "U"}));
  EXPECT_TRUE(model_.Standardized(1));
  EXPECT_EQ(Text()[0], 'C');  // standardised, reflectance with the specular component

  const WexleyModel::Fields fields = WexleyModel::DefaultFields();
  std::vector<double> data(40, -7.0);
  ASSERT_EQ(Op(*d, COMM_MEASURE, data.data()), RESULT_OK);
  EXPECT_EQ(model_.Commands().back(), "W");
  for (int i = 2; i < 40; ++i) EXPECT_DOUBLE_EQ(data[i], fields[2 * (i - 2) + 1] / 10000.0) << i;
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(data[i] > 0 && data[i] < data[2]) << i << " " << data[i];
  EXPECT_EQ(d->Call("GetVisibleCount") + d->Call("GetStartingVisible"), 40);

  // The instrument status is asked afresh and summarised as this driver does.
  const std::size_t before = model_.Commands().size();
  const std::string status = d->Text("GetInstrumentStatus");
  ASSERT_GT(model_.Commands().size(), before);
  EXPECT_EQ(model_.Commands()[before], "E");
  EXPECT_EQ(status.size(), 6u);
  EXPECT_EQ(status[0], 'C');
  model_.SetStandardized(1, false);
  EXPECT_EQ(d->Text("GetCurrentStatus")[0], 'X');
}

// A dark sample: every field 5 (0.0005 as a fraction) stays 0.0005, also at
// the two extrapolated shortest wavelengths.
TEST_F(Line, DarkFlatSpectrumKeepsItsLevelAtTheEnds) {
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  AnswerTiles();
  ASSERT_EQ(Op(*d, COMM_CALIBRATE), RESULT_OK);
  WexleyModel::Fields fields{};
  fields.fill(5);
  model_.SetFields(fields);
  std::vector<double> data(40, -7.0);
  ASSERT_EQ(Op(*d, COMM_MEASURE, data.data()), RESULT_OK);
  for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(data[i], 0.0005) << i;
}

TEST_F(Line, StandardisationStepsFollowTheMode) {
  // Transmission codes 3 and 4 have no gray tile; Cancel at the black tile
  // stops the sequence.
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  std::size_t from = model_.Commands().size();
  ui_->AnswerMessageBox("not calibrated for the transmission mode", IDYES);
  AnswerTiles(false);
  EXPECT_EQ(Op(*d, COMM_TRANSMIT), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(Since(model_.Commands(), from), (Commands{"c4", "c4", "a4", "T", "V"}));
  EXPECT_TRUE(model_.Standardized(4));

  from = model_.Commands().size();
  ui_->AnswerMessageBox("BLACK Calibration Tile", IDCANCEL);
  EXPECT_EQ(Op(*d, COMM_CALIBRATE), RESULT_CALIBRATION_CANCELLED);
  EXPECT_EQ(Since(model_.Commands(), from), (Commands{"a4"}));
  EXPECT_EQ(Op(*d, COMM_BLACKCHECK), RESULT_NOT_BLACK_CALIBRATED);
}

TEST_F(Line, FailedTileIsRetriedOnlyWhenAsked) {
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.FailTile('V', true);
  const std::size_t from = model_.Commands().size();
  ui_->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui_->AnswerMessageBox("Failed calibration", IDOK);
  ui_->AnswerMessageBox("Failed calibration", IDCANCEL);
  EXPECT_EQ(Op(*d, COMM_CALIBRATE), 12);
  EXPECT_EQ(Since(model_.Commands(), from), (Commands{"a1", "T", "V", "V"}));
  EXPECT_EQ(Op(*d, COMM_CALCHECK), RESULT_NOT_CALIBRATED);
}

// A standardisation that does not succeed (the line silent at the tiles, a
// tile reading refused, the operator declining or cancelling) is reported as
// failed on every road into it and leaves the calibration period as it was
// and the instrument "not calibrated".
TEST_F(Line, FailedStandardisationKeepsThePeriod) {
  using Road = hubrix::test::CalibrationRoad;
  enum class Fault { kSilent, kTileRefused, kNone };
  using Answers = std::vector<std::pair<const char*, int>>;
  struct Case {
    const char* name;
    Road road;
    Fault fault;
    Answers answers;
    int result;  // for the connection: the connection's own result
  };
  const std::pair<const char*, int> yes{"not calibrated for the reflectance mode", IDYES};
  const std::pair<const char*, int> black{"BLACK Calibration Tile", IDOK};
  const std::pair<const char*, int> giveUp{"Communications Failed! Retry?", IDCANCEL};
  const std::pair<const char*, int> refused{"Failed calibration", IDCANCEL};
  const Case cases[] = {
      {"export, silent", Road::kExport, Fault::kSilent, {black, giveUp}, RESULT_RETRY},
      {"export, tile refused", Road::kExport, Fault::kTileRefused, {black, refused}, 12},
      {"export, cancelled", Road::kExport, Fault::kNone, {{"BLACK Calibration Tile", IDCANCEL}},
       RESULT_CALIBRATION_CANCELLED},
      {"pre-measure, silent", Road::kPreMeasure, Fault::kSilent, {yes, black, giveUp}, RESULT_RETRY},
      {"pre-measure, tile refused", Road::kPreMeasure, Fault::kTileRefused, {yes, black, refused}, 12},
      {"pre-measure, declined", Road::kPreMeasure, Fault::kNone,
       {{"not calibrated for the reflectance mode", IDNO}}, RESULT_FAILED},
      {"connect, tile refused", Road::kConnect, Fault::kTileRefused, {yes, black, refused}, RESULT_OK},
  };
  ASSERT_TRUE(model_.Create(kPort));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.Peer().SetSilent(false);
    model_.FailTile('T', false);
    model_.SetStandardized(1, false);
    auto d = Load();
    d->SeedRunningCalibration();
    if (c.road != Road::kConnect) {
      ASSERT_NO_FATAL_FAILURE(Connect(*d));
    }
    if (c.road == Road::kPreMeasure) {
      // The summary starts empty: a standardisation given up at once makes
      // it say "not calibrated".
      ui_->AnswerMessageBox("BLACK Calibration Tile", IDCANCEL);
      ASSERT_EQ(Op(*d, COMM_CALIBRATE), RESULT_CALIBRATION_CANCELLED);
      ASSERT_TRUE(ui_->WaitIdle());
    }
    model_.Peer().SetSilent(c.fault == Fault::kSilent);
    model_.FailTile('T', c.fault == Fault::kTileRefused);
    d->ExpectFailedCalibration({c.name, c.road, c.answers, c.result}, ui_.script());
    model_.Peer().SetSilent(false);
  }
}

// A mode selection the instrument did not answer leaves the mode not
// standardised: the calibration check says so and a measurement asks for
// the standardisation first.
TEST_F(Line, FailedModeSelectionIsNotStandardised) {
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  AnswerTiles();
  ASSERT_EQ(Op(*d, COMM_CALIBRATE), RESULT_OK);
  ASSERT_EQ(Op(*d, COMM_CALCHECK), RESULT_OK);
  model_.SetStandardized(6, true);  // what the instrument says does not matter: it says nothing
  model_.Peer().SetSilent(true);
  EXPECT_EQ(Op(*d, COMM_SET_MEASUREMENT_MODE + 3), RESULT_RETRY);
  model_.Peer().SetSilent(false);
  EXPECT_EQ(Text()[0], 'X');
  EXPECT_EQ(Op(*d, COMM_CALCHECK), RESULT_NOT_CALIBRATED);
  EXPECT_EQ(d->Call("Calibrated"), 0);
  const std::size_t from = model_.Commands().size();
  ui_->AnswerMessageBox("Calibration is required", IDOK);
  ui_->AnswerMessageBox("BLACK Calibration Tile", IDCANCEL);
  std::vector<double> data(40, -7.0);
  EXPECT_EQ(Op(*d, COMM_MEASURE, data.data()), RESULT_CALIBRATION_CANCELLED);
  EXPECT_TRUE(ui_->WaitIdle());
  for (const std::string& command : Since(model_.Commands(), from)) EXPECT_NE(command, "W");
  EXPECT_EQ(data[10], -7.0);
  // A selection the instrument answers for a standardised mode counts.
  EXPECT_EQ(Op(*d, COMM_SET_MEASUREMENT_MODE + 3), RESULT_OK);
  EXPECT_EQ(d->Call("Calibrated"), 1);
}

// A selection or standardisation that did not succeed leaves the mode in
// use not standardised: the calibration check says so and the next
// measurement asks for the standardisation before it measures.
TEST_F(Line, UnsuccessfulSelectionOrStandardisationIsNotCalibrated) {
  const std::pair<const char*, int> cancelAtBlack{"BLACK Calibration Tile", IDCANCEL};
  struct Case {
    const char* name;
    std::function<void(const LoadedDriver&)> fault;
  } cases[] = {
      {"transmission chosen on a silent line, offer declined",
       [&](const LoadedDriver& d) {
         model_.Peer().SetSilent(true);
         ui_->AnswerMessageBox("not calibrated for the transmission mode", IDNO);
         EXPECT_EQ(Op(d, COMM_TRANSMIT), RESULT_FAILED);
         model_.Peer().SetSilent(false);
       }},
      {"calibration cancelled at the black tile",
       [&](const LoadedDriver& d) {
         ui_->AnswerMessageBox(cancelAtBlack.first, cancelAtBlack.second);
         EXPECT_EQ(Op(d, COMM_CALIBRATE), RESULT_CALIBRATION_CANCELLED);
       }},
      {"black calibration cancelled",
       [&](const LoadedDriver& d) {
         ui_->AnswerMessageBox(cancelAtBlack.first, cancelAtBlack.second);
         EXPECT_EQ(Op(d, COMM_BLACKCAL), RESULT_CALIBRATION_CANCELLED);
       }},
      {"pre-measure standardisation cancelled",
       [&](const LoadedDriver& d) {
         // A summary that says "not calibrated" while the selection says
         // the mode is standardised: the check offers the standardisation.
         ui_->AnswerMessageBox(cancelAtBlack.first, cancelAtBlack.second);
         ASSERT_EQ(Op(d, COMM_CALIBRATE), RESULT_CALIBRATION_CANCELLED);
         model_.SetStandardized(1, true);
         ASSERT_EQ(Op(d, COMM_SPECULAR_INCLUDED), RESULT_OK);
         ASSERT_EQ(d.Call("Calibrated"), 1);
         ui_->AnswerMessageBox("not calibrated for the reflectance mode", IDYES);
         ui_->AnswerMessageBox(cancelAtBlack.first, cancelAtBlack.second);
         EXPECT_EQ(Op(d, COMM_PREMEASCHECK), RESULT_CALIBRATION_CANCELLED);
       }},
  };
  ASSERT_TRUE(model_.Create(kPort));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SetStandardized(1, false);
    // On the reflectance side, whatever the row before left in the INI.
    auto d = std::make_unique<LoadedDriver>(
        WEXLEY_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", kPort}, {"EMULATION_MODE", "0"}, {"MODE", "0"}});
    ASSERT_NO_FATAL_FAILURE(Connect(*d));
    AnswerTiles();
    ASSERT_EQ(Op(*d, COMM_CALIBRATE), RESULT_OK);
    ASSERT_EQ(Op(*d, COMM_CALCHECK), RESULT_OK);
    c.fault(*d);
    EXPECT_TRUE(ui_->WaitIdle());
    EXPECT_EQ(Op(*d, COMM_CALCHECK), RESULT_NOT_CALIBRATED);
    EXPECT_EQ(d->Call("Calibrated"), 0);
    // The measurement asks for the standardisation; cancelled, nothing is measured.
    const std::size_t from = model_.Commands().size();
    ui_->AnswerMessageBox("Calibration is required", IDOK);
    ui_->AnswerMessageBox(cancelAtBlack.first, cancelAtBlack.second);
    std::vector<double> data(40, -7.0);
    EXPECT_EQ(Op(*d, COMM_MEASURE, data.data()), RESULT_CALIBRATION_CANCELLED);
    EXPECT_TRUE(ui_->WaitIdle());
    for (const std::string& command : Since(model_.Commands(), from)) EXPECT_NE(command, "W");
    EXPECT_EQ(data, std::vector<double>(40, -7.0));
  }
}

TEST_F(Line, StatusResyncsTheSpecularMode) {
  // Specular component reported excluded while the driver is on code 1: the
  // status query selects mode 2 and asks for its standardisation again.
  ASSERT_TRUE(model_.Create(kPort));
  model_.SetStatusBits(0xA);
  model_.SetLowerCaseChecksums(true);
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  const std::size_t from = model_.Commands().size();
  EXPECT_EQ(Op(*d, COMM_STATUS), RESULT_OK);
  EXPECT_EQ(Since(model_.Commands(), from), (Commands{"E", "c1", "c2", "c2"}));
  EXPECT_EQ(model_.SelectedMode(), 2);
  EXPECT_EQ(d->Call("GetSpecularComponent"), 1);
}

TEST_F(Line, ClosedPortOpensAgain) {
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  EXPECT_EQ(Op(*d, COMM_CLOSE), RESULT_OK);
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  EXPECT_EQ(Op(*d, COMM_INSTRSTATUS), RESULT_OK);
  EXPECT_EQ(model_.Commands().back().substr(0, 1), "c");
}

TEST_F(Line, NoTrafficForOperationsWithoutCommand) {
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  const std::size_t before = model_.Commands().size();
  for (int op : {int{COMM_VERSION}, 58, 59, 60, 61, 62, int{COMM_ERRORREPORT}, 200}) EXPECT_EQ(Op(*d, op), RESULT_OK) << op;
  EXPECT_EQ(model_.Commands().size(), before);
}

// ---- The control dialog -----------------------------------------------------

plat::ui::Dialog* OpenPanel() {
  for (const auto& top : plat::ui::TopLevelWindows())
    if (top.templateId == IDD_WEXLEY_PANEL && top.visible) return static_cast<plat::ui::Dialog*>(top.window);
  return nullptr;
}

TEST_F(Line, PanelSendsTheChosenModeOnlyOnOk) {
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  ui_->AnswerMessageBox("not calibrated for the transmission mode", IDNO);
  EXPECT_EQ(Op(*d, COMM_TRANSMIT), RESULT_FAILED);  // the offer was declined
  // Selections of mode 6 other than the status query's own ("E" then "c<mode>").
  auto selections = [&] {
    const auto all = model_.Commands();
    int n = 0;
    for (std::size_t i = 0; i < all.size(); ++i) n += all[i] == "c6" && (i == 0 || all[i - 1] != "E");
    return n;
  };
  ui_->SetPatience(10000);
  ui_->Click(IDD_WEXLEY_PANEL, IDC_WEXLEY_HAZE);
  ui_->Cancel(IDD_WEXLEY_PANEL);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDNO);
  EXPECT_EQ(d->Call("ControlPanel"), IDCANCEL);
  EXPECT_EQ(selections(), 0);
  ui_->Click(IDD_WEXLEY_PANEL, IDC_WEXLEY_HAZE);
  ui_->Ok(IDD_WEXLEY_PANEL);
  ui_->AnswerMessageBox("E-101 Instrument is not calibrated", IDNO);
  EXPECT_EQ(d->Call("ControlPanel"), IDOK);
  EXPECT_EQ(selections(), 1);
  ASSERT_TRUE(ui_->WaitIdle());
}

TEST_F(Line, PanelShowsTheStateAndAFailedQuery) {
  ASSERT_TRUE(model_.Create(kPort));
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.Peer().SetSilent(true);
  ui_->SetPatience(10000);
  std::atomic<int> result{-100};
  std::thread runner([&] { result = d->Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(IDD_WEXLEY_PANEL));
  plat::ui::Dialog* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  auto field = [&](int id) { return panel->GetDlgItemText(id); };
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return field(IDC_WEXLEY_SYSTEM) == "Communication Failure"; }));
  EXPECT_EQ(field(IDC_WEXLEY_MODE), "Reflectance");
  EXPECT_EQ(field(IDC_WEXLEY_CALIBRATION), "Uncalibrated");
  EXPECT_EQ(field(IDC_WEXLEY_UV), "ERROR");
  EXPECT_EQ(field(IDC_WEXLEY_LENS), "ERROR");
  EXPECT_FALSE(panel->GetDlgItem(IDC_WEXLEY_HAZE)->IsWindowEnabled());
  ui_->Cancel(IDD_WEXLEY_PANEL);
  runner.join();
  EXPECT_EQ(result, IDCANCEL);
}

// An instrument that answers each command letter with the given raw bytes
// (none: an acknowledgement frame).
PtyPeer::Handler ScriptedInstrument(std::function<std::string(char letter)> answer) {
  return [answer](std::string& pending) {
    std::vector<Reply> replies;
    for (;;) {
      const std::size_t soh = pending.find('\x01');
      if (soh == std::string::npos || pending.size() < soh + 6) break;
      const std::size_t length = std::stoul(pending.substr(soh + 1, 3), nullptr, 16);
      if (pending.size() < soh + 9 + length) break;
      const char letter = pending[soh + 5];
      pending.erase(0, soh + 9 + length);
      std::string bytes = answer(letter);
      replies.push_back({bytes.empty() ? WexleyModel::Frame("", false, 5) : bytes});
    }
    return replies;
  };
}

TEST_F(Line, BadRepliesGiveClearResults) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Create(kPort));
  const std::string oversize = "\x01" "FFF0" + std::string(600, 'x');
  struct Case {
    const char* name;
    std::function<std::string(char)> answer;
    int operation;
    int result;
  } cases[] = {
      {"status digit no hex", [](char c) { return c == 'E' ? WexleyModel::Frame("EG") : ""; }, COMM_STATUS,
       RESULT_INVALID_RESPONSE},
      {"oversize frame", [&](char c) { return c == 'E' ? oversize : ""; }, COMM_STATUS, RESULT_RETRY},
      {"bad start byte", [](char c) { return c == 'E' ? "XE0107" : ""; }, COMM_STATUS, RESULT_RETRY},
      {"bad checksum", [](char c) { return c == 'E' ? "\x01" "0010EE0000" : ""; }, COMM_STATUS, RESULT_RETRY},
      {"identity of 4", [](char c) { return c == 'z' ? WexleyModel::Frame("z1234") : ""; }, COMM_RESET,
       RESULT_BAD_SERIAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.SetHandler(ScriptedInstrument(c.answer));
    auto d = Load();
    const std::string summary = d->Text("GetMeasurementStatus");
    EXPECT_EQ(Op(*d, c.operation), c.result);
    EXPECT_EQ(d->Text("GetMeasurementStatus"), summary);
  }
}

TEST_F(Line, MeasurementWithBadFieldLeavesDataAlone) {
  PtyPeer peer;
  ASSERT_TRUE(peer.Create(kPort));
  std::string fields = "W";
  for (int i = 0; i < 76; ++i) fields += i == 40 ? "12G4" : "1234";
  peer.SetHandler(ScriptedInstrument([&](char c) {
    if (c == 'W') return WexleyModel::Frame(fields);
    if (c == 'T' || c == 'V' || c == 'U') return WexleyModel::Frame(std::string(1, c) + "1");
    return std::string();
  }));
  auto d = Load();
  ui_->AnswerMessageBox("Calibration is required", IDOK);
  AnswerTiles();
  ui_->AnswerMessageBox("Ready to measure", IDOK);
  std::vector<double> data(40, -7.0);
  EXPECT_EQ(Op(*d, COMM_MEASURE, data.data()), RESULT_REQUEST_FAILED);
  EXPECT_EQ(data, std::vector<double>(40, -7.0));
}

TEST_F(Line, EmulationAnswersWithoutAPort) {
  // No peer behind the port: every answer comes from the canned replies,
  // and the measurements cycle through different spectra.
  auto d = std::make_unique<LoadedDriver>(WEXLEY_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", kPort}});
  ASSERT_EQ(d->Call("SetEmulationMode", 1), RESULT_OK);
  ASSERT_EQ(d->Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d->Text("GetSerialNumber"), " 7633 ");
  AnswerTiles();
  EXPECT_EQ(Op(*d, COMM_CALIBRATE), RESULT_OK);
  std::vector<double> first(40), second(40);
  ASSERT_EQ(Op(*d, COMM_MEASURE, first.data()), RESULT_OK);
  ASSERT_EQ(Op(*d, COMM_MEASURE, second.data()), RESULT_OK);
  EXPECT_NE(first, second);
  for (double v : first) EXPECT_TRUE(v > 0 && v < 1.5) << v;
}

TEST_F(Line, EchoAndSilenceFailTheConnection) {
  ASSERT_TRUE(model_.Create(kPort));
  model_.Peer().SetSilent(true);
  {
    auto d = Load();
    EXPECT_EQ(d->Call("InitializeDriver"), RESULT_REQUEST_FAILED);
    // Only wake frames, at most 4 tries of 5 attempts (a frame the line
    // still held when the next attempt purged it may never arrive).
    EXPECT_TRUE(model_.Peer().WaitReceivedCount(10));
    const std::string received = model_.Peer().Received();
    std::string wakes;
    while (wakes.size() < received.size() && wakes.size() < 20 * 10) wakes += "\x01" "0010A0103";
    EXPECT_EQ(received, wakes);
  }
  model_.Peer().SetEcho(true);
  auto d = Load();
  EXPECT_EQ(d->Call("InitializeDriver"), RESULT_REQUEST_FAILED);
}

}  // namespace
