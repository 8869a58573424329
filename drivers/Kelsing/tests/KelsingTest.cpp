// The Kelsing module, loaded as an application loads it, against the
// instrument model over a pseudo-terminal, with a scripted operator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/profile.h>
#include <plat/registry.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "Gen3ExportNames.h"
#include "KelsingInstrument.h"
#include "LoadedDriver.h"
#include "ProfilerSetup.h"
#include "curve/ReflectanceCurve.h"

// Exercises the loaded Kelsing module from outside, through its exports and its ReadHead
// operations, and checks result codes, data, messages and the bytes sent. The fixture joins three
// parts: the instrument model answers on COM3, the scripted session answers message boxes and
// dialogs, and LoadedDriver holds the module. A test sets the model's state, loads the driver,
// queues the operator's answers and only then makes the call that needs them, because a modal box
// blocks until it is answered. Messages without a scripted answer collect in `unexpected`, which
// the tests examine at the end.
void SetDriverDefaults() {}
// Empty in the test program itself; the module under test is loaded separately from
// KELSING_MODULE.
void ExchangeInstrumentSettings(bool) {}

namespace {

using hubrix::sim::KelsingInstrument;
using hubrix::test::LoadedDriver;

// Operation numbers for the first argument of ReadHead. The loop-back test uses 3, 4 and 5 as bare
// numbers besides these.
constexpr int kInit = 0, kReset = 1, kStatus = 2, kCalibrate = 6, kMeasure = 8, kInterval = 38, kOp51 = 51,
              kOp52 = 52, kInstrStatus = 89, kOpenPort = 91;

// Joins without separators, which suits the tests: they compare the result with "" to show that no
// command went out.
std::string Joined(const std::vector<std::string>& keys) {
  std::string s;
  for (const auto& k : keys) s += k;
  return s;
}

class Kelsing : public ::testing::Test {
 protected:
  // The time scale is set before the model opens its port and put back to 0 in TearDown, so that
  // one test does not pass it to the next.
  void SetUp() override {
    plat::SetTimeScale(0.01);
    ASSERT_TRUE(model.Create("COM3"));
    model.Line().SetBaud(0);
    ui->SetPatience(300);
  }
  void TearDown() override { plat::SetTimeScale(0); }
  // PORT goes in front of the test's own settings. The check is an EXPECT because a fatal
  // assertion cannot be used in a function that returns a value, so a failed load is reported and
  // the driver object is still returned.
  std::unique_ptr<LoadedDriver> Load(std::vector<LoadedDriver::Setting> main = {}) {
    main.insert(main.begin(), {"PORT", "COM3"});
    auto driver = std::make_unique<LoadedDriver>(KELSING_MODULE, main);
    EXPECT_TRUE(driver->Loaded()) << plat::LastModuleError();
    return driver;
  }
  // The buffer starts zeroed, so `text` comes back empty when the operation writes no status.
  // Omitted pointers reach the driver as null, which the tests for missing arguments rely on.
  int Op(LoadedDriver& d, int operation, std::string* text = nullptr, double* data = nullptr,
         int* argument = nullptr) {
    char buffer[2048] = {};
    const int result = d.ReadHead(operation, data, argument, buffer);
    if (text != nullptr) *text = buffer;
    return result;
  }
  std::string Commands() { return Joined(model.Line().Commands()); }

  // Declared before `ui`, whose callback appends to it, so it exists first and is destroyed after
  // the session.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui{[this](const std::string& m) { unexpected.push_back(m); }};
  KelsingInstrument model;
};

// The model starts uncalibrated, so connecting raises two boxes in a row: the question, answered
// Yes, and the tile prompt. The explicit calibration later raises only the tile prompt.
TEST_F(Kelsing, ThroughTheExports) {
  model.SetSerial("204711");
  auto d = Load();
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDYES);
  ui->AnswerMessageBox("Place the WHITE Calibration Tile in the Viewport.", IDOK);
  ASSERT_EQ(d->Call("InitializeDriver"), 0);
  EXPECT_EQ(d->Text("GetSerialNumber"), "204711");
  EXPECT_EQ(model.Status()[0], 'C');

  ui->AnswerMessageBox("Place the WHITE Calibration Tile in the Viewport.", IDOK);
  EXPECT_EQ(d->Call("PerformCalibration"), 0);

  KelsingInstrument::Values v = KelsingInstrument::DefaultValues();
  v[3] = 0.0;  // floored to 0.001 %
  model.SetValues(v);
  double data[40] = {};
  EXPECT_EQ(d->Measure(data), 0);
  for (int i = 0; i < 20; ++i) {
    // The driver returns fractions of the model's percentages. Two decimals in the reply allow a
    // rounding error of 0.005 %, which is 0.00005 as a fraction and just inside the tolerance.
    EXPECT_NEAR(data[i], std::max(v[static_cast<std::size_t>(i)], 0.001) / 100.0, 0.00006) << i;
  }
  // 0.0 is raised to 0.001 % and divided by 100, giving exactly 0.00001.
  EXPECT_DOUBLE_EQ(data[3], 0.00001);
  EXPECT_TRUE(unexpected.empty());
}

// Connected to a calibrated instrument, the log cleared.
class KelsingConnected : public Kelsing {
 protected:
  void SetUp() override {
    Kelsing::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so without this test the set-up
    // would go on with no port.
    if (HasFatalFailure()) return;
    // Must come before the connect, which would otherwise ask about calibrating.
    model.SetCalibrated(true);
    driver = Load(settings);
    ASSERT_EQ(Op(*driver, kInit), 0);
    // Drops the exchanges of the connect, so that Commands() holds only what the test itself
    // caused.
    model.Line().ClearLog();
  }
  std::vector<LoadedDriver::Setting> settings;
  std::unique_ptr<LoadedDriver> driver;
};

// Interval 10 turns the 20 measured values into 40. The filter position shows up as the fourth
// letter of the status, the 'O' in "CRIOL".
TEST_F(KelsingConnected, TenNanometreGridWithTheFilterInPlace) {
  int interval = 10;
  EXPECT_EQ(Op(*driver, kInterval, nullptr, nullptr, &interval), 0);
  model.SetFilter('O');
  const KelsingInstrument::Values v = KelsingInstrument::DefaultValues();
  double data[40];
  // -1.0 cannot come from a measurement here, so an element the driver failed to write would stand
  // out.
  std::fill(std::begin(data), std::end(data), -1.0);
  std::string text;
  ASSERT_EQ(Op(*driver, kMeasure, &text, data), 0);
  EXPECT_EQ(text, "CRIOL");
  double sent[20], expected[40];
  for (int i = 0; i < 20; ++i) sent[i] = v[static_cast<std::size_t>(i)] / 100.0;
  // The expected curve is interpolated from the model's exact values, while the driver works from
  // the rounded reply; hence a tolerance instead of equality.
  ASSERT_EQ(Interpolate20To10nm(sent, 20, expected, 40), 0);
  // The first four of the 40 points hold the floor of 0.001 %, so the comparison with the
  // interpolated curve starts at index 4.
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(data[i], 0.00001) << i;
  for (int i = 4; i < 40; ++i) EXPECT_NEAR(data[i], expected[i], 0.0001) << i;
  // Other intervals change nothing.
  for (int other : {0, 15, 30}) {
    interval = other;
    EXPECT_EQ(Op(*driver, kInterval, nullptr, nullptr, &interval), 0);
    // The count stays at 40 after 0, 15 and 30: these are accepted with result 0, yet the 10 nm
    // grid remains.
    EXPECT_EQ(driver->Call("GetWavelengthCount"), 40);
  }
  EXPECT_EQ(Op(*driver, kInterval), 0);  // no argument
}

TEST_F(KelsingConnected, Conversions) {
  struct Case {
    int operation;
    double in[3];
    int result;
    double out;
  };
  // The finite kOp52 rows fit a factor of 18 cut off toward zero: 0.7 gives 12.6 and then 12, and
  // -0.7 gives -12. The first kOp51 row works out as (6.3 - 3 + 5.2) * 14.5 - 2.6 = 120.65. Rows
  // with result 1 leave the first value as it was, among them the one with 0.0 in the middle.
  const Case cases[] = {
      {kOp52, {0.5}, 0, 9.0},
      {kOp52, {0.7}, 0, 12.0},
      {kOp52, {0.0}, 0, 0.0},
      {kOp52, {-0.7}, 0, -12.0},
      {kOp52, {INFINITY}, 1, INFINITY},
      {kOp52, {NAN}, 1, NAN},
      {kOp51, {2.0, 1.0, 3.0}, 0, (2.0 * 3.15 - 3.0 + 5.2) * 14.5 - 2.6},
      {kOp51, {2.0, 0.0, 3.0}, 1, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in[0]);
    double data[3] = {c.in[0], c.in[1], c.in[2]};
    EXPECT_EQ(Op(*driver, c.operation, nullptr, data), c.result);
    // NaN never compares equal, not even to itself, so it needs its own check.
    if (std::isnan(c.out)) {
      EXPECT_TRUE(std::isnan(data[0]));
    } else {
      EXPECT_DOUBLE_EQ(data[0], c.out);
    }
  }
  // With no data array each of these operations gives 1. The empty command log below covers the
  // conversions as well: none of them talks to the instrument.
  for (int op : {kOp51, kOp52, kOpenPort, kMeasure}) EXPECT_EQ(Op(*driver, op), 1) << op;
  EXPECT_EQ(Commands(), "");
}

// A measurement reply of 147 characters in the instrument's layout, its
// values written with `format` (six characters) and `lineEnd` after the
// fifth, tenth and fifteenth.
std::string MeasurementReply(const char* format, char lineEnd) {
  // The prefix has 7 characters and each of the 20 values takes 6 plus one separator, so 7 + 20 *
  // 7 = 147. The closing "\r>" is not part of that count.
  std::string text = "CRIIL,,";
  for (int i = 0; i < 20; ++i) {
    char field[32];
    plat::FormatDecimal(field, sizeof field, format, 12.0 + i);
    text += field;
    // The twentieth value ends in a comma too, although it completes a group of five.
    text += (i % 5 == 4 && i < 19) ? lineEnd : ',';
  }
  return text + "\r>";
}

// Each case replaces one reply of the model, expects its own result code, and then checks that
// neither the caller's data nor the stored serial number changed.
TEST_F(KelsingConnected, BadRepliesLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    const char* key;
    std::string reply;
    int operation;
    int result;
  };
  // The echoed replies have the right length: "sRIIL" has 5 characters, "r20471" has 6 and the
  // measurement 147. Only the first letter gives them away, so 110 must be decided by that letter
  // and not by the length.
  const Case cases[] = {
      {"status echoed", "s", "sRIIL\r>", kInstrStatus, 110},
      {"status of four letters", "s", "CRII\r>", kInstrStatus, 102},
      {"serial of five characters", "r", "20471\r>", kReset, 112},
      {"serial echoed", "r", "r20471\r>", kReset, 110},
      {"measurement of 146 characters", "m", std::string(146, '1').append("\r>"), kMeasure, 111},
      {"measurement echoed", "m", std::string("m").append(146, '1').append("\r>"), kMeasure, 110},
      // 147 characters and 20 numbers, not the instrument's shape.
      {"values with three decimals", "m", MeasurementReply("%6.3f", '\n'), kMeasure, 1},
      {"commas where lines end", "m", MeasurementReply("%6.2f", ','), kMeasure, 1},
      {"the form it has, for contrast", "m", MeasurementReply("%6.2f", '\n'), kMeasure, 0},
  };
  const std::string serial = driver->Text("GetSerialNumber");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.Line().SetReply(c.key, c.reply);
    double data[40];
    // 5.0 marks untouched elements; after a refused reply all 40 must still hold it.
    std::fill(std::begin(data), std::end(data), 5.0);
    EXPECT_EQ(Op(*driver, c.operation, nullptr, data), c.result);
    if (c.result != 0) {
      EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
    }
    EXPECT_EQ(driver->Text("GetSerialNumber"), serial);
    // Restores the model's own answer and waits for the line to settle, so that nothing left of
    // this reply reaches the next case.
    model.Line().SetReply(c.key, std::nullopt);
    ASSERT_TRUE(model.Line().WaitIdle());
  }
  std::string text;
  // After all the bad replies an ordinary status request still works and gives the model's real
  // letters.
  EXPECT_EQ(Op(*driver, kStatus, &text), 0);
  EXPECT_EQ(text, "CRIIL");
  EXPECT_TRUE(unexpected.empty());
}

// Answering No to the emulation question keeps the driver on the real line, so the 2 for silence
// is what the caller sees.
TEST_F(Kelsing, SilentLineIs2AndNotConnected) {
  model.Line().SetSilent(true);
  auto d = Load();
  ui->AnswerMessageBox("enable emulation mode", IDNO);
  std::string text = "x";
  EXPECT_EQ(Op(*d, kInit, &text), 2);
  // Only the identity was asked, three exchanges of three attempts; nothing
  // after it failed.
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "r\r";
  // Compares the raw bytes received, carriage returns included, so a repeated or additional
  // command would show.
  EXPECT_EQ(model.Line().Peer().Received(), nine);
  EXPECT_TRUE(unexpected.empty());
}

// A looped-back line answers each command with the command itself: every
// request gives 110, whatever length its reply should have had.
TEST_F(Kelsing, LoopedBackLineIs110ForEveryRequest) {
  // The echo returns each command while the model's own answers are silenced, so the driver has
  // nothing to read but what it sent.
  const auto loopBack = [this](bool on) {
    model.Line().SetEcho(on);
    model.Line().SetSilent(on);
  };
  {
    loopBack(true);
    // Lives in its own block so that this module is unloaded before the second one is loaded on
    // the same port.
    auto d = Load();
    ui->AnswerMessageBox("enable emulation mode", IDNO);
    EXPECT_EQ(Op(*d, kInit), 110);  // the identity "r"
    EXPECT_TRUE(ui->WaitIdle());
    loopBack(false);
  }
  model.SetCalibrated(true);
  auto d = Load();
  // The connect needs a working line, which is why the loop-back goes on again only after it.
  ASSERT_EQ(Op(*d, kInit), 0);
  struct Case {
    const char* name;
    int operation;
    const char* command;  // what the driver sends first
  } const cases[] = {
      {"identity", kReset, "r\r"},     {"status", kStatus, "s\r"},
      {"version", 3, "v\r"},           {"transmission", 4, "t\r"},
      {"calibration", kCalibrate, "s\r"}, {"measurement", kMeasure, "m\r"},
      {"instrument status", kInstrStatus, "s\r"},
  };
  loopBack(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Received() is compared from its start, so the bytes of the previous case have to go first.
    model.Line().ClearLog();
    double data[40];
    std::fill(std::begin(data), std::end(data), 5.0);
    EXPECT_EQ(Op(*d, c.operation, nullptr, data), 110);
    // Only the first two bytes count, because attempts after the first may follow. Calibration is
    // expected to begin with "s": it asks for the status before it calibrates.
    EXPECT_EQ(model.Line().Peer().Received().substr(0, 2), c.command);
    EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
  }
  // Reflectance ("o") from transmission.
  loopBack(false);
  ASSERT_EQ(Op(*d, 4), 0);
  loopBack(true);
  EXPECT_EQ(Op(*d, 5), 110);
  EXPECT_TRUE(unexpected.empty());
}

// Declining the calibration at connect leaves the session uncalibrated. The measurement then shows
// its message and returns 101 without sending anything, and the data keep their 5.0.
TEST_F(Kelsing, MeasurementWhileUncalibratedIs101) {
  auto d = Load();
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ASSERT_EQ(Op(*d, kInit), 0);
  ui->AnswerMessageBox("Instrument is not calibrated.", IDOK);
  model.Line().ClearLog();
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  EXPECT_EQ(Op(*d, kMeasure, nullptr, data), 101);
  EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);
  EXPECT_EQ(Commands(), "");
  EXPECT_TRUE(unexpected.empty());
}

// Each row puts one position wrong for its mode, so the message shown tells which check refused
// it. The driver is loaded afresh for each row because MODE is passed as a setting at load.
TEST_F(Kelsing, CalibrationPositionsAndCancel) {
  struct Case {
    const char* name;
    int mode;
    char specular, filter, lens;
    const char* text;  // the blocking message
  };
  const Case cases[] = {
      {"reflectance, filter in place", 0, 'I', 'O', 'L', "E-116 Illegal Position"},
      {"transmission, specular excluded", 1, 'E', 'I', 'L', "E-115 Illegal Position"},
      {"transmission, small lens", 1, 'I', 'I', 'S', "E-117 Illegal Position - SAV must be OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.SetSpecular(c.specular);
    model.SetFilter(c.filter);
    model.SetLens(c.lens);
    model.SetCalibrated(true);
    auto d = Load({{"MODE", std::to_string(c.mode)}});
    ASSERT_EQ(Op(*d, kInit), 0);
    ui->AnswerMessageBox(c.text, IDOK);
    std::string text;
    EXPECT_EQ(Op(*d, kCalibrate, &text), 1);
    EXPECT_TRUE(ui->WaitIdle());
  }
  // Cancel at the tile: not calibrated, the calibration status kept.
  model.SetSpecular('I');
  model.SetFilter('I');
  model.SetLens('L');
  model.SetCalibrated(true);
  auto d = Load({{"MODE", "0"}});
  ASSERT_EQ(Op(*d, kInit), 0);
  // The model loses its calibration only after the connect, so connecting raises no question and
  // the driver still holds its earlier state.
  model.SetCalibrated(false);
  // Taken from the driver rather than written as a number, since the point is that cancelling
  // changes nothing.
  const int calibratedBefore = d->Call("Calibrated");
  ui->AnswerMessageBox("Place the WHITE Calibration Tile", IDCANCEL);
  EXPECT_EQ(Op(*d, kCalibrate), 1);
  EXPECT_EQ(d->Call("Calibrated"), calibratedBefore);
  EXPECT_TRUE(unexpected.empty());
}

// The model takes the calibration command but stays uncalibrated. No to the E-101 box ends the
// attempt with 1, and the driver must not report itself calibrated just because the command was
// sent.
TEST_F(Kelsing, RefusedCalibrationIsNotMarkedCalibrated) {
  model.SetRefuseCalibration(true);
  auto d = Load();
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ASSERT_EQ(Op(*d, kInit), 0);
  ui->AnswerMessageBox("Place the WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("E-101 Instrument is not calibrated!", IDNO);
  EXPECT_EQ(Op(*d, kCalibrate), 1);
  EXPECT_EQ(d->Call("Calibrated"), 0);
  EXPECT_TRUE(unexpected.empty());
}

// A closed and an open port reading and a sample, 20 values each.
struct OpenPortValues {
  KelsingInstrument::Values closed{}, open{}, sample{};
};
// Closed runs from 80 to 89.5, open from 2 to 3.9 and the sample from 40 to 59. Closed stays far
// above open, so the correction never divides by a difference near zero.
OpenPortValues MakeOpenPortValues() {
  OpenPortValues v;
  for (std::size_t i = 0; i < 20; ++i) {
    v.closed[i] = 80.0 + 0.5 * static_cast<double>(i);
    v.open[i] = 2.0 + 0.1 * static_cast<double>(i);
    v.sample[i] = 40.0 + static_cast<double>(i);
  }
  return v;
}

TEST_F(Kelsing, VerySmallAreaViewCorrectsWithTheOpenPort) {
  model.SetLens('S');
  model.SetCalibrated(true);
  auto d = Load({{"VSAV", "1"}});
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDNO);
  ASSERT_EQ(Op(*d, kInit), 0);
  // The setting is 1, but the mode is reported as 2.
  EXPECT_EQ(d->Call("GetVSAVMode"), 2);
  // No open-port pair yet: not calibrated for the view, data untouched.
  double data[40];
  std::fill(std::begin(data), std::end(data), 5.0);
  EXPECT_EQ(Op(*d, kMeasure, nullptr, data), 101);
  EXPECT_EQ(std::count(std::begin(data), std::end(data), 5.0), 40);

  const OpenPortValues v = MakeOpenPortValues();
  const auto& [closed, open, sample] = v;
  // The calibration takes its two readings in this order, closed port first and open port second,
  // so the queue has to match.
  model.QueueValues(closed);
  model.QueueValues(open);
  ui->AnswerMessageBox("Very Small Area View calibration", IDOK);
  ui->AnswerMessageBox("Please hold sample holder OPEN.", IDOK);
  EXPECT_EQ(Op(*d, kCalibrate), 0);
  double openBack[40] = {};
  // Reads back the stored open-port values as fractions, which shows that the second reading was
  // kept as the open one.
  EXPECT_EQ(Op(*d, kOpenPort, nullptr, openBack), 0);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_NEAR(openBack[i], open[i] / 100.0, 1e-9) << i;

  model.SetValues(sample);
  ASSERT_EQ(Op(*d, kMeasure, nullptr, data), 0);
  for (std::size_t i = 0; i < 20; ++i) {
    // For index 0, c = 0.8 and o = 0.02 give k = 0.02 / 0.78 + 1 = 1.02564, and a sample of 0.4
    // becomes 0.38 * 1.02564 = 0.38974. The formula sends the open reading to 0 and leaves the
    // closed one at c.
    const double c = closed[i] / 100.0, o = open[i] / 100.0, k = o / (c - o) + 1.0;
    EXPECT_NEAR(data[i], (sample[i] / 100.0 - o) * k, 1e-9) << i;
  }
  EXPECT_TRUE(unexpected.empty());
}

// Real, emulated and real again in one load: the open-port pair an emulated
// calibration took never corrects the real instrument's measurements.
TEST_F(Kelsing, RealAgainAfterAnEmulationUsesItsOwnOpenPortPair) {
  model.SetLens('S');
  model.SetCalibrated(true);
  auto d = Load({{"VSAV", "1"}});
  ASSERT_EQ(Op(*d, kInit), 0);
  const OpenPortValues v = MakeOpenPortValues();
  const auto& [closed, open, sample] = v;
  model.QueueValues(closed);
  model.QueueValues(open);
  ui->AnswerMessageBox("Very Small Area View calibration", IDOK);
  ui->AnswerMessageBox("Please hold sample holder OPEN.", IDOK);
  ASSERT_EQ(Op(*d, kCalibrate), 0);
  model.SetValues(sample);
  // All 40 elements start at -1.0, so the comparison of whole vectors at the end also covers those
  // the driver does not write.
  std::vector<double> first(40, -1.0);
  ASSERT_EQ(Op(*d, kMeasure, nullptr, first.data()), 0);

  // The emulated lens is the large one: the view goes off in emulation.
  d->Call("SetEmulationMode", 1);
  ui->AnswerMessageBox("Disabling the Very Small Area View", IDOK);
  ui->AnswerMessageBox("WHITE\nCalibration Tile", IDOK);
  ASSERT_EQ(Op(*d, kCalibrate), 0);
  std::vector<double> emulated(40, -1.0);
  ASSERT_EQ(Op(*d, kMeasure, nullptr, emulated.data()), 0);
  EXPECT_TRUE(ui->WaitIdle()) << (ui->Pending() ? ui->PendingDescriptions()[0] : "");

  // No calibration follows, so this measurement has to use the pair taken before the emulation.
  d->Call("SetEmulationMode", 0);
  std::vector<double> last(40, -1.0);
  ASSERT_EQ(Op(*d, kMeasure, nullptr, last.data()), 0);
  // Exact equality is right here: the same sample and the same pair go through the same
  // arithmetic.
  EXPECT_EQ(last, first);
  EXPECT_TRUE(unexpected.empty()) << (unexpected.empty() ? "" : unexpected[0]);
}

// The second measurement differs from the first and the twelfth repeats it, which fits a cycle of
// eleven. The empty command log shows that emulation never uses the line.
TEST_F(Kelsing, EmulationCyclesItsMeasurements) {
  auto d = Load({{"EMULATION_MODE", "1"}});
  std::string text;
  EXPECT_EQ(Op(*d, kInit, &text), 0);
  EXPECT_EQ(text, "H12345");
  std::vector<double> first;
  for (int i = 0; i < 12; ++i) {
    double data[40] = {};
    ASSERT_EQ(Op(*d, kMeasure, &text, data), 0) << i;
    if (i == 0) first.assign(data, data + 20);
    if (i == 1) {
      EXPECT_NE(first[0], data[0]);
    }
    if (i == 11) {
      EXPECT_TRUE(std::equal(first.begin(), first.end(), data));
    }
  }
  EXPECT_EQ(Commands(), "");
  EXPECT_TRUE(unexpected.empty());
}

// The control panel: Cancel still takes over the Calvento switch; a large-area lens
// disables the view radios; an expiry of 721 hours is refused on the page.
TEST_F(Kelsing, ControlPanel) {
  ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
  hubrix::sim::ProfileFileContents profile;
  profile.serial = "204711";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile("C:\\profiles\\204711.pro", profile));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("204711", "C:\\profiles\\204711.pro"));
  model.SetCalibrated(true);
  std::string ini;
  {
  // The settings are saved at unload, so the driver lives in this block and the file is read after
  // it; the path has to be fetched while the driver is loaded.
  auto d = Load({{"CALVENTO_STATE", "1"}, {"MODE", "0"}});
  ini = d->IniPath();
  ASSERT_EQ(Op(*d, kInit), 0);
  auto panel = d->Get<int (*)()>("ControlPanel");
  ASSERT_NE(panel, nullptr);

  // The steps are queued before panel() because the sheet is modal and does not return until one
  // of them closes it.
  ui->SelectPage(107, 1);
  ui->Check(7510, 3001, false);
  ui->Cancel(7510);
  EXPECT_EQ(panel(), IDCANCEL);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_TRUE(ui->LogContains("control 1020 text \"Large\""));
  EXPECT_TRUE(ui->LogContains("page 7510 \"Status\"")) << ui->LogText();  // its dialog's caption, once shown too
  EXPECT_TRUE(unexpected.empty());

  // The lens is at large area: the "On" radio cannot be chosen.
  ui->SelectPage(107, 1);
  ui->Check(7510, 1066, true);
  ui->Cancel(7510);
  EXPECT_EQ(panel(), IDCANCEL);
  // The refused click is the expected outcome here. It is checked and then cleared, so that the
  // final check for unexpected messages still means something.
  ASSERT_EQ(unexpected.size(), 1u);
  EXPECT_NE(unexpected[0].find("1066"), std::string::npos) << unexpected[0];
  unexpected.clear();

  // 721 hours: text 9048, the page stays open until Cancel.
  ui->Check(107, 1112, true);
  ui->SetText(107, 10240, "721");
  ui->SetText(107, 10242, "0");
  ui->AnswerMessageBox("Expiration HOURS must be in the range 0 to 720.", IDOK);
  // This OK is turned down by the range check, so the Cancel after it is needed to close the
  // sheet.
  ui->Ok(107);
  ui->Cancel(107);
  EXPECT_EQ(panel(), IDCANCEL);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_TRUE(unexpected.empty());
  }
  // Cancel took the switch off; the library saved it at unload.
  EXPECT_EQ(plat::profile::GetString("MAIN", "CALVENTO_STATE", "", ini), "0");
}

// A profiled measurement is corrected for its own kind: in transmission
// through the profile's transmission correction, in reflectance through
// the reflectance one.
// Also when the profile's text cannot be read: the profile loaded, so it
// corrects either kind, and the object's error is not shown.
TEST_F(Kelsing, ProfilingCorrectsByTheMeasurementsKind) {
  model.SetSerial("204711");
  const KelsingInstrument::Values v = KelsingInstrument::DefaultValues();
  model.SetValues(v);
  for (const int mode : {0, 1}) {
    for (const char* fail : {"", "ProfileText"}) {
      SCOPED_TRACE(std::string(fail) + " mode " + std::to_string(mode));
      hubrix::sim::ProfileFileContents profile;
      profile.serial = "204711";
      // The two gains differ clearly, so using the correction of the wrong kind would miss the
      // expected values.
      profile.gain = 90;
      profile.transmissionGain = 50;
      profile.fail = fail;
      // Installed before the driver is loaded, since connecting is what picks up the profile for
      // this serial number.
      ASSERT_TRUE(hubrix::sim::InstallProfile(profile, "C:\\profiles\\204711.pro"));
      model.SetCalibrated(true);
      auto d = Load({{"CALVENTO_STATE", "1"}, {"MODE", std::to_string(mode)}});
      ASSERT_EQ(Op(*d, kInit), 0);
      // Switching the instrument to transmission lost its calibration.
      if (mode == 1) {
        ui->AnswerMessageBox("Place the Spectralon Plaque", IDOK);
        ASSERT_EQ(d->Call("PerformCalibration"), 0);
        EXPECT_TRUE(ui->WaitIdle());
      }
      double data[40] = {};
      ASSERT_EQ(d->Measure(data), 0);
      EXPECT_EQ(d->Call("IsProfiled"), 1);
      for (int i = 0; i < 20; ++i) {
        // The expected value starts from the measurement after the 0.001 floor and in single
        // precision.
        const float measured = static_cast<float>(std::max(v[static_cast<std::size_t>(i)], 0.001));
        const double expected = hubrix::sim::ExpectedCorrection(measured, profile, true, mode == 1) * 0.01;
        EXPECT_NEAR(data[i], expected, 0.0001) << i;
      }
    }
  }
  EXPECT_TRUE(unexpected.empty());
}

// Profiling switches the calibration expiry off and reports nothing.
TEST_F(Kelsing, ConfiguredToProfileClearsTheExpiryOptions) {
  std::string ini;
  {
    auto d = Load();
    ini = d->IniPath();
    auto configured = d->Get<int (*)(int*, char*)>("IsConfiguredToProfile");
    ASSERT_NE(configured, nullptr);
    // 7 and "x" are values the function has to overwrite, so the checks for 0 and an empty text
    // prove that it wrote them.
    int out = 7;
    char text[2048] = "x";
    EXPECT_EQ(configured(&out, text), 1);
    EXPECT_EQ(out, 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(configured(nullptr, nullptr), 1);
  }
  EXPECT_EQ(plat::profile::GetString("CALIBRATION", "bTIME", "0", ini), "0");
}

TEST_F(Kelsing, RegistryKeepsCalventoIdAndProfiled) {
  const std::string name = "Software\\Tavrell\\Spectrophotometers\\Kelsing";
  plat::reg::Key key;
  // The key is created and closed before the module is loaded, then opened again for reading after
  // the module has gone.
  ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, name), plat::reg::kOk);
  key.Close();
  { auto d = Load(); }
  ASSERT_EQ(key.Open(plat::reg::Root::LocalMachine, name, plat::reg::kRead), plat::reg::kOk);
  std::string value;
  ASSERT_EQ(key.QueryString("CalventoID", value), plat::reg::kOk);
  EXPECT_EQ(value, "0");
  ASSERT_EQ(key.QueryString("Profiled", value), plat::reg::kOk);
  EXPECT_EQ(value, "0");
}

TEST_F(Kelsing, ExportsTheSetOf148) {
  const auto expected = hubrix::test::Gen3ExportNames();
  // Checks the reference list itself; the set comparison below would hide a name listed twice.
  EXPECT_EQ(expected.size(), 148u);
  // Comparing whole sets catches a surplus export as well as a missing one.
  EXPECT_EQ(hubrix::test::PlainExportedFunctions(KELSING_MODULE),
            std::set<std::string>(expected.begin(), expected.end()));
}

}  // namespace
