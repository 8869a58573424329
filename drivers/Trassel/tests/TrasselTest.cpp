// The Trassel driver end to end: over a pseudo-terminal against the
// simulated instrument, with the operator's prompts answered by the script,
// the faults of the line, and the emulation.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui_backend.h>
#include <plat/ui_script.h>

#include "AngleCalibrationRows.h"
#include "LoadedDriver.h"
#include "TrasselModel.h"
#include "exports/DriverCodes.h"
#include "res/CorePanelIds.h"

using hubrix::sim::AngleModel;
using hubrix::sim::TrasselModel;
using hubrix::test::LoadedDriver;

namespace {

constexpr const char kPort[] = "COM3";
// The first character says calibrated and the second black calibrated; the driver's check
// operations read just these two.
constexpr char kCalibrated[] = "1101000000000000";

// Zeroed at the start, so str() is empty when the driver writes nothing.
struct Text {
  char text[64] = {};
  std::string str() const { return text; }
};

// The tests fill their buffers with -1, which no converted value can equal, as those are positive.
// `from` skips the part a single-angle measurement may fill.
bool Untouched(const std::vector<double>& data, std::size_t from = 0) {
  return std::all_of(data.begin() + static_cast<long>(from), data.end(), [](double v) { return v == -1.0; });
}

// Loads the driver as a module and drives it through its exports and INI settings, with the model
// at the other end of the line. Most checks compare three things: the result code, the commands
// the model received and which elements of the caller's buffer changed.
class Trassel : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2500 ms quiet times become 125 ms: room for a loaded machine's
    // scheduling delays between the model's reply and the driver's reading.
    plat::SetTimeScale(0.05);
    ASSERT_TRUE(model_.Create(kPort));
    model_.SetStatusLine("0001000000000000");  // not calibrated, specular excluded
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // The port and emulation settings are added to the test's own before the module is loaded, so
  // its start already sees them. The load check is not a fatal one because those can only be used
  // in functions returning void.
  std::unique_ptr<LoadedDriver> Load(std::vector<LoadedDriver::Setting> main = {}, bool emulation = false) {
    main.push_back({"PORT", kPort});
    main.push_back({"EMULATION_MODE", emulation ? "1" : "0"});
    auto d = std::make_unique<LoadedDriver>(TRASSEL_MODULE, main);
    EXPECT_TRUE(d->Loaded());
    return d;
  }
  // White comes before zero, the order in which the driver asks.
  void AnswerCalibration() {
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    ui_->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  }
  // Connects to the uncalibrated instrument and calibrates when asked.
  void Connect(const LoadedDriver& d) {
    // The answers have to be in place before the call below, which raises the prompts while it
    // runs.
    ui_->AnswerMessageBox("not calibrated for the current position", IDYES);
    AnswerCalibration();
    // A fatal failure returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    ASSERT_TRUE(ui_->WaitIdle());
    // Tests that connect this way see only their own commands in the log.
    model_.ClearLog();
  }
  // Three blocks with a few values that round to 0.00.
  static std::vector<AngleModel::Block> TestBlocks() {
    std::vector<AngleModel::Block> blocks(3);
    for (int a = 0; a < 3; ++a)
      for (int s = 0; s < 40; ++s) blocks[a][s] = std::fmod(3.17 * (a * 40 + s) + 1.5, 95.0);
    // The edges of the range: an exact zero, a value too small for two decimals, and a full 100
    // percent in the last place of the last block.
    blocks[0][0] = 0.0;
    blocks[1][1] = 0.004;
    blocks[2][39] = 100.0;
    return blocks;
  }
  // The driver turns percent into a fraction and raises anything below 0.001 percent to that
  // floor: 0 becomes 0.00001 and 100 becomes 1.
  static double Fraction(double percent) { return std::max(percent, 0.001) * 0.01; }

  TrasselModel model_;
  // A prompt without a scripted answer fails the test at once.
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};
};

TEST_F(Trassel, ConnectCalibrateAndMeasure) {
  auto d = Load();
  ui_->AnswerMessageBox("not calibrated for the current position", IDYES);
  AnswerCalibration();
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  ASSERT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(t.str(), "T417");
  const auto commands = model_.Commands();
  // Guards the begin() + 3 below, which would run past a shorter list.
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 3),
            (std::vector<std::string>{"v", "R", "S"}));
  EXPECT_EQ(model_.WhiteCalibrations(), 1);
  EXPECT_EQ(model_.BlackCalibrations(), 1);
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "DREILL");
  EXPECT_EQ(d->Call("Calibrated"), 1);

  AnswerCalibration();
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_OK);
  EXPECT_EQ(d->Text("GetCalibrationStatus"), "DREILL");
  EXPECT_EQ(model_.WhiteCalibrations(), 2);

  model_.ClearLog();
  model_.SetMeasurement(TestBlocks());
  // Room for four angles of 40 values, though the instrument sends only three blocks.
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  EXPECT_EQ(model_.Commands(), std::vector<std::string>{"1\r"});  // no version probe, no poll
  const auto sent = model_.LastMeasurement();
  ASSERT_EQ(sent.size(), 3u);
  // The expected values come from what the model sent, not from TestBlocks: 0.004 travels as 0.00
  // and so arrives as the floor value. Element 85, for example, is step 5 of block 2.
  for (int i = 0; i < 120; ++i) EXPECT_DOUBLE_EQ(data[i], Fraction(sent[i / 40][i % 40])) << i;
  // The fourth angle has no block of its own and repeats the third.
  for (int i = 120; i < 160; ++i) EXPECT_EQ(data[i], data[i - 40]) << i;
  EXPECT_DOUBLE_EQ(data[0], 0.00001);
  EXPECT_TRUE(ui_->Errors().empty());
}

TEST_F(Trassel, AngleLabels) {
  auto d = Load();
  struct Case {
    int index;
    int result;
    const char* label;
  };
  // Indexes count from 0, so 3 is the last valid one; a refused index leaves the text empty.
  const Case cases[] = {{0, RESULT_OK, "25"}, {3, RESULT_OK, "110"}, {4, RESULT_UNSUPPORTED, ""},
                        {-1, RESULT_UNSUPPORTED, ""}};
  for (const Case& c : cases) {
    Text t;
    int index = c.index;
    EXPECT_EQ(d->ReadHead(COMM_ANGLELABEL, nullptr, &index, t.text), c.result) << c.index;
    EXPECT_EQ(t.str(), c.label) << c.index;
  }
  Text t;
  EXPECT_EQ(d->ReadHead(COMM_ANGLELABEL, nullptr, nullptr, t.text), RESULT_UNSUPPORTED);
  int index = 1;
  // A null text is accepted; the result then only says whether the index exists.
  EXPECT_EQ(d->ReadHead(COMM_ANGLELABEL, nullptr, &index, nullptr), RESULT_OK);
  EXPECT_TRUE(model_.Commands().empty());
}

// The status page is the dialog's own: captioned "Trassel", its angle list
// "15°" first whatever the angle labels (whose first is "25"), and set up
// by the driver's start however its files order their globals.
TEST_F(Trassel, StatusPageListsTheDialogsAngles) {
  auto d = Load();
  // No result the dialog gives should look like this, so a call that never finished cannot pass
  // for a cancel.
  int result = -100;
  // ControlPanel does not return while its dialog is open, so it runs on a thread of its own and
  // leaves this one free to inspect the page.
  std::thread runner([&] { result = d->Call("ControlPanel"); });
  ASSERT_TRUE(ui_->WaitForDialog(IDD_STATUS_PAGE));
  ASSERT_TRUE(ui_->WaitIdle());
  std::vector<std::string> items;
  std::vector<std::string> captions;
  for (const auto& top : plat::ui::TopLevelWindows()) {
    // Other top-level windows and hidden sheets are skipped; the comparison of captions below then
    // also proves that just one sheet was showing.
    if (top.kind != plat::ui::WindowKind::Sheet || !top.visible) continue;
    auto* page = static_cast<plat::ui::PropertySheet*>(top.window)->GetActivePage();
    ASSERT_NE(page, nullptr);
    captions.push_back(page->GetWindowText());
    auto* list = page->GetDlgItem(IDC_STATUS_ANGLE_LIST);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < list->GetCount(); ++i) items.push_back(list->GetItemText(i));
  }
  // B0 is the degree sign in the single-byte Western code page.
  EXPECT_EQ(items, (std::vector<std::string>{"15\xB0", "45\xB0", "75\xB0", "110\xB0"}));
  EXPECT_EQ(captions, std::vector<std::string>{"Trassel"});
  // The cancel must come before the join, which waits for the dialog to end; `result` is read only
  // after the join, when the other thread can no longer write it.
  ui_->Cancel(IDD_STATUS_PAGE);
  runner.join();
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(Trassel, SingleAngleGivesTheSelectedBlock) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  // Changed after the connection, so the measurement has to take the mode and angle from the INI
  // when it runs.
  d->SetIni("Main", "OperationMode", "1");
  // Counted from 0: angle 2 is the third block.
  d->SetIni("Main", "SelectedAngle", "2");
  model_.SetMeasurement(TestBlocks());
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  const auto sent = model_.LastMeasurement();
  for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(data[i], Fraction(sent[2][i])) << i;
  EXPECT_TRUE(Untouched(data, 40));
}

TEST_F(Trassel, StartedSingleAngleStaysWithinOneAngle) {
  auto d = Load({{"OperationMode", "1"}, {"SelectedAngle", "1"}});
  // A caller that was told one angle may have allocated just 40 values.
  EXPECT_EQ(d->Call("GetAngleCount"), 1);
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  // The file now asks for all angles, but the driver must keep to the count it gave at its start,
  // or it would write 160 values into a buffer meant for 40.
  d->SetIni("Main", "OperationMode", "0");  // the INI switches back behind the caller's back
  model_.SetMeasurement(TestBlocks());
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  const auto sent = model_.LastMeasurement();
  for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(data[i], Fraction(sent[1][i])) << i;
  EXPECT_TRUE(Untouched(data, 40));
}

TEST_F(Trassel, SelectedAngleOutOfRangeIsRefusedBeforeTraffic) {
  auto d = Load({{"OperationMode", "1"}, {"SelectedAngle", "1"}});
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  // One past the last index and one before the first.
  for (const char* angle : {"4", "-1"}) {
    d->SetIni("Main", "SelectedAngle", angle);
    std::vector<double> data(160, -1.0);
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_MEASURE, data.data(), nullptr, t.text), RESULT_UNSUPPORTED) << angle;
    EXPECT_EQ(d->ReadHead(COMM_TRIGGER, data.data(), nullptr, t.text), RESULT_UNSUPPORTED) << angle;
    EXPECT_TRUE(Untouched(data));
  }
  // Connect emptied the log, so an empty one here shows that the angle was checked before anything
  // was sent.
  EXPECT_TRUE(model_.Commands().empty());
}

TEST_F(Trassel, RemoteMeasurementPollsFirst) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  model_.SetMeasurement(TestBlocks());
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Get<int (*)(double*)>("PerformRemoteMeasurement")(data.data()), RESULT_OK);
  // Unlike the direct measurement, the remote one asks for the status before it sends its own
  // command.
  EXPECT_EQ(model_.Commands(), (std::vector<std::string>{"S", "P"}));
  const auto sent = model_.LastMeasurement();
  for (int i = 0; i < 120; ++i) EXPECT_DOUBLE_EQ(data[i], Fraction(sent[i / 40][i % 40])) << i;
  for (int i = 120; i < 160; ++i) EXPECT_EQ(data[i], data[i - 40]) << i;
}

TEST_F(Trassel, MeasurementReplyFaults) {
  const std::string shortReply = [] {
    std::string r = std::string(kCalibrated) + "\n";
    // With the status line this makes 27 lines, the full count for a measurement, so the reply is
    // refused for its missing values and not for its length.
    for (int i = 0; i < 26; ++i) r += "#\n";
    return r;
  }();
  auto shortOfValues = [] {
    std::string r;
    for (int a = 0; a < 3; ++a) r += AngleModel::BlockText(kCalibrated, TestBlocks()[a]);
    // The third block loses its last value line; the reply keeps its 27 lines.
    const auto cut = r.rfind("\n", r.rfind("\n#") - 1);
    // The cut drops the last value line together with the closing #. Two lines go and two # lines
    // are added, so the count stays at 27 while the last four values are missing.
    return r.substr(0, cut + 1) + "#\n#\n";
  };
  struct Case {
    const char* name;
    std::string status;                // the status line the measurement reply carries
    std::optional<std::string> reply;  // the whole reply instead
    int result;
  };
  const Case cases[] = {
      {"not black calibrated", "1001000000000000", std::nullopt, RESULT_NOT_BLACK_CALIBRATED},
      {"not calibrated", "0101000000000000", std::nullopt, RESULT_NOT_CALIBRATED},
      {"flash voltage", std::string("110100000000") + "\t000", std::nullopt, RESULT_FLASH_VOLTAGE_LOW},
      {"short reply", kCalibrated, shortReply, RESULT_REQUEST_FAILED},
      {"short of values", kCalibrated, shortOfValues(), RESULT_REQUEST_FAILED},
  };
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a canned reply the model builds its own, which carries the status line set next.
    model_.SetReply("1\r", c.reply);
    model_.SetStatusLine(c.status);
    std::vector<double> data(160, -1.0);
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_MEASURE, data.data(), nullptr, t.text), c.result);
    // A refused reply must not leave a partly filled buffer.
    EXPECT_TRUE(Untouched(data));
    // The text carries the reply's status line even when the measurement is refused.
    EXPECT_EQ(t.str(), c.status.substr(0, 16));
  }
  model_.SetReply("1\r", std::nullopt);
  model_.SetStatusLine(kCalibrated);
  std::vector<double> data(160, -1.0);
  // After the five faults a plain measurement works again on the same connection, so nothing from
  // the bad replies was left in the way.
  EXPECT_EQ(d->Measure(data.data()), RESULT_OK);
}

TEST_F(Trassel, InitializeOnAFaultyLine) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to a plain function pointer.
    void (*fault)(TrasselModel&);
    int result;
    // A wake-up that keeps failing is tried four times, and the serial number is then not asked
    // for.
    int versionRequests;  // "v" received
    int serialRequests;   // "R" received
  };
  const Case cases[] = {
      {"echo", [](TrasselModel& m) { m.SetEcho(true); }, RESULT_NO_INSTRUMENT, 4, 0},
      {"version N", [](TrasselModel& m) { m.SetVersion("N0.0.33"); }, RESULT_REQUEST_FAILED, 4, 0},
      {"version u", [](TrasselModel& m) { m.SetVersion("u"); }, RESULT_REQUEST_FAILED, 4, 0},
      {"version ?X", [](TrasselModel& m) { m.SetVersion("MX1"); }, RESULT_REQUEST_FAILED, 4, 0},
      {"busy once", [](TrasselModel& m) { m.SetBusyReplies(1); }, RESULT_OK, 1, 2},
      {"six-character serial", [](TrasselModel& m) { m.SetSerialNumber("T41700"); }, RESULT_BAD_SERIAL, 1, 1},
      {"status too short", [](TrasselModel& m) { m.SetStatusLine("110100000000"); }, RESULT_NO_STATUS, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own model on a second port, so a fault cannot leak into the next case.
    TrasselModel model;
    ASSERT_TRUE(model.Create("COM7"));
    // Already calibrated, so a case that connects raises no calibration question; the status fault
    // replaces this line afterwards.
    model.SetStatusLine(kCalibrated);
    c.fault(model);
    auto d = std::make_unique<LoadedDriver>(
        TRASSEL_MODULE, std::vector<LoadedDriver::Setting>{{"PORT", "COM7"}, {"EMULATION_MODE", "0"}});
    Text t;
    EXPECT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), c.result);
    EXPECT_EQ(model.Count("v"), c.versionRequests);
    EXPECT_EQ(model.Count("R"), c.serialRequests);
    // The driver marks the line as communicating between the serial number and the status, so a
    // bad status still counts as connected while a bad serial number does not.
    const bool connected = c.result == RESULT_OK || c.result == RESULT_NO_STATUS;  // the serial number came
    EXPECT_EQ(d->Call("GetCommunications"), connected ? 1 : 0);
  }
}

TEST_F(Trassel, SilentLineWaitsItsQuietTimes) {
  // One try waits 2 x 15000 + 3 x 2500 = 37500 ms and four wait 150000 ms, which at this scale
  // pass in 300 ms.
  plat::SetTimeScale(0.002);
  model_.SetSilent(true);
  auto d = Load();
  Text t;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_RETRY);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Four tries of five attempts: two with 15000 ms, three with 2500 ms.
  EXPECT_GE(elapsed, std::chrono::microseconds(static_cast<long>(4 * (2 * 15000 + 3 * 2500) * 0.002 * 1000)));
  // Only wake-ups went out (each write first purges the line, so a loaded
  // machine may not let the peer see all twenty).
  const std::string received = model_.Peer().Received();
  EXPECT_NE(received.find('v'), std::string::npos);
  // The serial number is asked for only after a wake-up was answered.
  EXPECT_EQ(received.find('R'), std::string::npos);
}

TEST_F(Trassel, StatusQueries) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  // The fifth character is the one COMM_UVCHECK reads.
  model_.SetStatusLine("1101100000000000");
  Text t;
  EXPECT_EQ(d->ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, t.text), RESULT_OK);
  EXPECT_EQ(t.str(), "1101100000000000");
  model_.ClearLog();
  EXPECT_EQ(d->ReadHead(COMM_UVCHECK, nullptr, nullptr, nullptr), 1);  // from the last status line
  EXPECT_TRUE(model_.Commands().empty());
  // A poll after a refresh reads a whole reply each: nothing is left over.
  ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  EXPECT_EQ(d->ReadHead(COMM_WHITECAL, nullptr, nullptr, t.text), RESULT_OK);
  // One status poll before the calibration and one status read after it. Leftover lines of the
  // three-line status reply would upset this exchange.
  EXPECT_EQ(model_.Commands(), (std::vector<std::string>{"S", "C", "S"}));
}

TEST_F(Trassel, CloseStoresThePlainBaudRateAndReleasesThePort) {
  auto d = Load({{"BAUDRATE", "9600w"}});
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  Text t;
  EXPECT_EQ(d->ReadHead(COMM_CLOSE, nullptr, nullptr, t.text), RESULT_OK);
  // The trailing letter of the setting is gone: what is stored is the plain rate.
  EXPECT_EQ(d->Ini("MAIN", "BAUDRATE"), "9600");
  EXPECT_EQ(d->Call("GetCommunications"), 0);
  plat::serial::Port port;
  EXPECT_TRUE(port.Open(kPort));  // the driver no longer holds it
}

TEST_F(Trassel, TransmissionCalibrationIsRefused) {
  auto d = Load();
  Text t;
  // Selecting transmission succeeds; it is the calibration that is turned down.
  EXPECT_EQ(d->ReadHead(COMM_TRANSMIT, nullptr, nullptr, t.text), RESULT_OK);
  ui_->AnswerMessageBox("Only reflectance mode", IDOK);
  EXPECT_EQ(d->ReadHead(COMM_CALIBRATE, nullptr, nullptr, t.text), RESULT_FAILED);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(model_.Commands().empty());
}

// The refused calibration is not reported as made: a calibrated driver keeps
// its calibration period as it was.
TEST_F(Trassel, RefusedTransmissionCalibrationKeepsThePeriod) {
  auto d = Load();
  ASSERT_NO_FATAL_FAILURE(Connect(*d));
  ASSERT_EQ(d->Call("Calibrated"), 1);
  // Puts a running period in place before the section is copied, so the comparison has something
  // that could change.
  d->SeedRunningCalibration();
  const std::string before = d->IniSection("CALIBRATION");
  Text t;
  EXPECT_EQ(d->ReadHead(COMM_TRANSMIT, nullptr, nullptr, t.text), RESULT_OK);
  ui_->AnswerMessageBox("Only reflectance mode", IDOK);
  // Goes through the export rather than ReadHead, since this is the call that would record a
  // calibration as made.
  EXPECT_EQ(d->Call("PerformCalibration"), RESULT_FAILED);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_EQ(d->IniSection("CALIBRATION"), before);
  EXPECT_EQ(model_.Count("C"), 0);
}

// A calibration that does not succeed (the instrument silent at "C", or the
// operator declining) is reported as failed and keeps the period, on every
// road into it.
TEST_F(Trassel, FailedCalibrationKeepsThePeriod) {
  // The loader is passed as a callable so that the shared checks can start drivers themselves; the
  // last argument is the line of an uncalibrated instrument.
  hubrix::test::ExpectAngleCalibrationFailures(model_, [this] { return Load(); }, ui_.script(), "0001000000000000");
}

TEST_F(Trassel, Emulation) {
  auto d = Load({}, true);
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  // The emulation has no case for the serial number request, so its general answer appears as the
  // serial number.
  EXPECT_EQ(t.str(), "G000");
  std::vector<std::vector<double>> m;
  // One more than the twelve canned measurements, so the last must repeat the first.
  for (int i = 0; i < 13; ++i) {
    std::vector<double> data(160, -1.0);
    ASSERT_EQ(d->Measure(data.data()), RESULT_OK) << i;
    m.push_back(data);
  }
  // Canned values are percentages: 88.23 becomes 0.8823.
  EXPECT_DOUBLE_EQ(m[0][0], 0.8823);
  EXPECT_DOUBLE_EQ(m[0][40], 0.7621);  // B
  EXPECT_DOUBLE_EQ(m[1][40], 0.6881);  // D
  EXPECT_DOUBLE_EQ(m[1][80], 0.7211);  // C
  EXPECT_NE(m[0], m[1]);
  // Measurements 1 and 2 take blocks 3 to 5 and 6 to 8, which have the same shapes.
  EXPECT_EQ(m[1], m[2]);  // A D C both
  // Measurement 11 takes blocks 33 to 35 and then (33 + 3) % 36 = 0, an A block. The driver reads
  // three blocks and repeats the third, so A never shows, and 0.10 percent gives 0.001 throughout.
  for (double v : m[11]) EXPECT_DOUBLE_EQ(v, 0.001);  // Z Z Z, the fourth block wrapping to 0
  EXPECT_EQ(m[12], m[0]);
  for (int i = 120; i < 160; ++i) EXPECT_EQ(m[0][i], m[0][i - 40]);
  EXPECT_TRUE(model_.Commands().empty());
}

TEST_F(Trassel, EmulatedSingleAngle) {
  auto d = Load({{"OperationMode", "1"}, {"SelectedAngle", "2"}}, true);
  char name[64] = {};
  d->CallText("GetEmulationName", name);
  EXPECT_STREQ(name, "Kelwyn");
  Text t;
  ASSERT_EQ(d->ReadHead(COMM_INIT, nullptr, nullptr, t.text), RESULT_OK);
  std::vector<double> data(160, -1.0);
  ASSERT_EQ(d->Measure(data.data()), RESULT_OK);
  // The first reply holds A, B, C, and index 2 picks C, whose first value is 72.11 percent.
  EXPECT_DOUBLE_EQ(data[0], 0.7211);  // the third block of the first reply: C
  EXPECT_TRUE(Untouched(data, 40));
}

}  // namespace
