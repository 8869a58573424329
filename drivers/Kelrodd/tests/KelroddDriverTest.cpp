// The three Kelrodd family libraries as applications load them: the export
// set, the family differences, emulation, measurement types, expiry, and
// what a caller hands in that must not crash the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/resource.h>
#include <plat/ui_script.h>

#include "DriverExportNames.h"
#include "KelroddModel.h"
#include "LoadedDriver.h"
#include "exports/DriverCodes.h"
#include "translation/TranslationContext.h"
#include "translation/TranslationManager.h"

using hubrix::sim::KelroddModel;
using hubrix::test::LoadedDriver;

namespace {

// Loads the built family libraries and calls them through their exported names, comparing results,
// buffers, INI entries and the commands an instrument model received. The fixture supplies two
// ways to a calibrated driver: Connect uses the built-in emulation, ConnectReal a KelroddModel on
// a port. Dialogs are answered from a script, so an answer is queued before the driver call that
// opens its box. Buffers are filled with "unchanged" or -1.0 beforehand, which lets a test tell an
// untouched buffer from a written one. State written to the INI carries over between two loads
// within one test.
struct Member {
  const char* module;
  const char* model;
  const char* firstAngle;
  unsigned measurementTextId;
};
const Member kMembers[] = {
    {KELRUNA_MODULE, "Kelruna", "15", 143},
    {KELRODD_MODULE, "Kelrodd", "20", 143},
    {KELRISK_MODULE, "Kelrisk", "25", 142},
};

const auto& kExportNames = hubrix::test::kDriverExportNames;

// The session's callback turns a complaint from the dialog script into a non-fatal failure, so the
// test carries on with its later checks. SetUp shortens the driver's waits, and TearDown puts the
// scale back to 0 for whatever runs next in this process.
class Driver : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(0.01); }
  void TearDown() override { plat::SetTimeScale(0); }
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};

  // Answers the two calibration prompts.
  void AnswerCalibrationPrompts() {
    // Queued together ahead of the call, because one calibration asks for the white tile and then
    // for the black standard before it returns.
    ui_->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    ui_->AnswerMessageBox("ZERO Calibration Standard", IDOK);
  }
  // The driver connected to the instrument model on COM3 (which starts
  // uncalibrated) and calibrated when asked.  Quiet times at a scale a
  // loaded machine keeps.
  void ConnectReal(const LoadedDriver& d, KelroddModel& model) {
    plat::SetTimeScale(0.05);
    // A failed ASSERT leaves just this helper, not the test that called it; callers therefore wrap
    // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with an unconnected driver.
    ASSERT_TRUE(model.Create("COM3"));
    // Answering yes makes InitializeDriver run the calibration itself, so a test using this helper
    // needs no PerformCalibration call of its own.
    ui_->AnswerMessageBox("not calibrated for the current position", IDYES);
    AnswerCalibrationPrompts();
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    // Makes sure the script is used up, so that answers a test queues later are not mixed with
    // leftovers from connecting.
    ASSERT_TRUE(ui_->WaitIdle());
  }
  // The values a measurement hands back for the percent values sent.
  static std::vector<double> AsSent(const KelroddModel::Values& sent) {
    std::vector<double> data(160);
    // Percent becomes a fraction after a floor of 0.001 percent: 45.2 gives 0.452, and 0 gives
    // 0.00001. The tests compare with exact equality, so the floor and the multiplication have to
    // stay in the same order as in the driver's parser.
    for (int i = 0; i < 160; ++i) data[static_cast<std::size_t>(i)] = std::max(sent[i], 0.001) * 0.01;
    return data;
  }
  // An emulated driver, connected and calibrated.
  void Connect(const LoadedDriver& d) {
    // Has to precede InitializeDriver, which would otherwise look for an instrument on the port.
    ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
    ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
    AnswerCalibrationPrompts();
    ASSERT_EQ(d.Call("PerformCalibration"), RESULT_OK);
  }
};

TEST_F(Driver, EveryLibraryExportsTheWholeSet) {
  EXPECT_EQ(std::size(kExportNames), 132u);
  // The set drops duplicates: a name listed twice would still give 132 entries above but 131 here.
  EXPECT_EQ(std::set<std::string>(std::begin(kExportNames), std::end(kExportNames)).size(), 132u);
  for (const Member& m : kMembers) {
    LoadedDriver d(m.module);
    ASSERT_TRUE(d.Loaded());
    for (const char* name : kExportNames) EXPECT_NE(d.Find(name), nullptr) << m.model << ": " << name;
    // The family carries no optional routines.
    for (const char* name : {"DecipherErrorMessage", "EnterSerialNumber", "AdjustUVChannels"}) {
      EXPECT_EQ(d.Find(name), nullptr) << m.model << ": " << name;
    }
  }
}

TEST_F(Driver, FamilyMembersDifferInNameAngleLabelAndOneTextId) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.model);
    LoadedDriver d(m.module);
    ASSERT_TRUE(d.Loaded());
    EXPECT_EQ(d.Text("GetInstrumentName"), m.model);
    EXPECT_EQ(d.Text("GetEmulationName"), m.model);
    auto label = d.Get<int (*)(int, char*)>("GetAngleLabel");
    struct Case {
      int index;
      int result;
      std::string text;
    };
    // The valid indexes are 0 to 3, so 4 and -1 are the nearest ones outside. For these the
    // caller's buffer must keep its text.
    const Case cases[] = {{0, 0, m.firstAngle}, {1, 0, "45"}, {2, 0, "75"}, {3, 0, "110"},
                          {4, RESULT_UNSUPPORTED, "unchanged"}, {-1, RESULT_UNSUPPORTED, "unchanged"}};
    for (const Case& c : cases) {
      char buffer[32] = "unchanged";
      EXPECT_EQ(label(c.index, buffer), c.result) << c.index;
      EXPECT_EQ(std::string(buffer), c.text) << c.index;
    }
    // A library carries the text under one of the two numbers. For Kelrisk, 142 must yield the
    // text and 143 an empty string; for the other two it is the reverse.
    const unsigned other = m.measurementTextId == 142 ? 143 : 142;
    EXPECT_NE(plat::res::LoadString(d.Handle(), m.measurementTextId).find("not possible"), std::string::npos);
    EXPECT_EQ(plat::res::LoadString(d.Handle(), other), "");
  }
}

TEST_F(Driver, FreshLibraryDefaults) {
  LoadedDriver d(KELRODD_MODULE);
  ASSERT_TRUE(d.Loaded());
  struct Case {
    const char* name;
    int value;
  };
  // The wavelength entries have to agree with each other: 40 values at steps of 10 starting from
  // 360 end at 360 + 39 * 10 = 750.
  const Case cases[] = {
      {"GetAngleCount", 4},        {"GetWavelengthCount", 40},  {"GetStartingWavelength", 360},
      {"GetEndingWavelength", 750}, {"GetWavelengthInterval", 10}, {"GetVisibleCount", 31},
      {"GetStartingVisible", 4},   {"GetStatusLength", 73},     {"GetGeometry", 2},
      {"GetDriverRevision", 14},   {"IsRS232Supported", 1},     {"IsUSBSupported", 0},
      {"SCESupported", 1},         {"TransmissionSupported", 0}, {"GetBaudRate", 9600},
      {"GetReferenceCount", 0},    {"Calibrated", 0},           {"GetEmulationMode", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(d.Call(c.name), c.value) << c.name;
  for (const char* status : {"GetCalibrationStatus", "GetMeasurementStatus"}) {
    EXPECT_EQ(d.Text(status), "DREILL") << status;
  }
  EXPECT_EQ(d.Text("GetPort"), "COM1:");
  // The count is not held at zero: one decrement on a fresh library takes it to -1.
  EXPECT_EQ(d.Call("DecrementReferenceCount"), 0);
  EXPECT_EQ(d.Call("GetReferenceCount"), -1);
  int result = 0;
  EXPECT_EQ(d.Text("GetDriverVersion", &result), "Product Version: 1.0.0.14");
  EXPECT_EQ(result, 0);
  char buffer[32] = "unchanged";
  EXPECT_EQ(d.Get<int (*)(int, char*)>("GetErrorMessage")(0, buffer), RESULT_NOT_SUPPORTED);
  EXPECT_STREQ(buffer, "unchanged");
  double gg[9] = {};
  EXPECT_EQ(d.Get<int (*)(double*, double*, double*, double*, double*, double*, double*, double*, double*)>(
                "GetGanzGriesserParameters")(&gg[0], &gg[1], &gg[2], &gg[3], &gg[4], &gg[5], &gg[6], &gg[7], &gg[8]),
            RESULT_NOT_SUPPORTED);
  // The parameters are filled in although the call reports RESULT_NOT_SUPPORTED. The array started
  // as zeros, so the first and last values show that the routine wrote to both ends.
  EXPECT_DOUBLE_EQ(gg[0], 15.0);
  EXPECT_DOUBLE_EQ(gg[8], 68.261);
  EXPECT_EQ(d.Call("PerformLightLevelTest"), -1);
  EXPECT_EQ(d.Call("TranslationDialog"), 1);
}

TEST_F(Driver, SettersRefuseWhatDoesNotFitAndWriteTheIni) {
  LoadedDriver d(KELRODD_MODULE);
  ASSERT_TRUE(d.Loaded());
  auto setText = d.Get<int (*)(const char*)>("SetPort");
  EXPECT_EQ(setText("COM3"), 0);
  EXPECT_EQ(d.Ini("MAIN", "PORT"), "COM3");
  // A refused name, like a null pointer, returns 1 and must leave both the port in memory and the
  // INI entry at the last accepted value.
  EXPECT_EQ(setText("/dev/ttyS0"), 1);
  EXPECT_EQ(setText(nullptr), 1);
  EXPECT_EQ(d.Text("GetPort"), "COM3");
  EXPECT_EQ(d.Ini("MAIN", "PORT"), "COM3");
  auto setLanguage = d.Get<int (*)(const char*)>("SetLanguage");
  EXPECT_EQ(setLanguage(std::string(32, 'x').c_str()), 1);
  EXPECT_EQ(setLanguage("German"), 0);
  EXPECT_EQ(d.Text("GetLanguage"), "German");

  EXPECT_EQ(d.Call("SetBaudRate", 19200), 0);
  EXPECT_EQ(d.Ini("MAIN", "BAUDRATE"), "19200w");
  auto setByte = [&](const char* name, std::uint8_t v) { return d.Get<int (*)(std::uint8_t)>(name)(v); };
  auto getByte = [&](const char* name) { return d.Get<std::uint8_t (*)()>(name)(); };
  EXPECT_EQ(setByte("SetParity", 2), 0);
  EXPECT_EQ(d.Ini("MAIN", "PARITY"), "E");
  // A return of 0 does not mean the file changed: parity 3 is kept in memory and read back, while
  // the INI still holds the "E" written for parity 2. Byte size 6 likewise leaves "8" in the file.
  EXPECT_EQ(setByte("SetParity", 3), 0);
  EXPECT_EQ(getByte("GetParity"), 3);
  EXPECT_EQ(d.Ini("MAIN", "PARITY"), "E");
  EXPECT_EQ(setByte("SetByteSize", 6), 0);
  EXPECT_EQ(d.Ini("MAIN", "BYTESIZE"), "8");
  EXPECT_EQ(setByte("SetStopBits", 1), 0);
  EXPECT_EQ(d.Ini("MAIN", "STOPBITS"), "1.5");
  EXPECT_EQ(d.Call("SetEmulationMode", 1), 0);
  EXPECT_EQ(d.Ini("MAIN", "EMULATION_MODE"), "1");

  auto getFlash = d.Get<int (*)(int)>("GetReferenceFlashInterval");
  auto setFlash = d.Get<int (*)(int, int)>("SetReferenceFlashInterval");
  // Interval 2 is unknown to both routines: the getter answers -1 and the setter 1, while interval
  // 1 takes 500 and gives it back.
  EXPECT_EQ(getFlash(2), -1);
  EXPECT_EQ(setFlash(0, 0), 1);
  EXPECT_EQ(setFlash(1, 500), 0);
  EXPECT_EQ(getFlash(1), 500);
  EXPECT_EQ(setFlash(2, 500), 1);
}

// Baud rates above 16 bits reach the port settings and the INI whole; a rate
// no port takes is refused and leaves the state and the file as they were.
TEST_F(Driver, BaudRatesAreKeptWholeOrRefused) {
  // Compares the file as raw bytes, so a change to any other key or to the layout is noticed too,
  // which reading back the single BAUDRATE entry would miss.
  auto fileBytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  {
    LoadedDriver d(KELRODD_MODULE, {{"BAUDRATE", "115200"}});
    ASSERT_TRUE(d.Loaded());
    EXPECT_EQ(d.Call("GetBaudRate"), 115200);
    EXPECT_EQ(d.Ini("MAIN", "BAUDRATE"), "115200");
    EXPECT_EQ(d.Call("SetBaudRate", 230400), 0);
    EXPECT_EQ(d.Call("GetBaudRate"), 230400);
    EXPECT_EQ(d.Ini("MAIN", "BAUDRATE"), "230400w");
    for (int refused : {0, -9600}) {
      // Taken anew for each refused rate, after the accepted 230400 was written, so the comparison
      // covers just the refused call.
      const std::string before = fileBytes(d.IniPath());
      EXPECT_EQ(d.Call("SetBaudRate", refused), 1) << refused;
      EXPECT_EQ(d.Call("GetBaudRate"), 230400);
      EXPECT_EQ(fileBytes(d.IniPath()), before) << refused;
    }
  }
  {
    // No entries are passed this time, so the driver starts from the file the first block left.
    // The rate must survive the reload, and the entry is then back to the bare number.
    LoadedDriver d(KELRODD_MODULE);
    EXPECT_EQ(d.Call("GetBaudRate"), 230400);
    EXPECT_EQ(d.Ini("MAIN", "BAUDRATE"), "230400");
  }
  // A text that is no usable rate: the default stays and the file keeps it.
  std::string before;
  // Kept outside the block so that the file can be compared again once the driver object is gone;
  // unloading must not rewrite the entry either.
  std::string ini;
  {
    // The number is far above 2147483647, the largest a 32-bit int can hold, so it cannot be
    // stored whole and must not be cut down to some other rate.
    LoadedDriver d(KELRODD_MODULE, {{"BAUDRATE", "99999999999"}});
    EXPECT_EQ(d.Call("GetBaudRate"), 9600);
    ini = d.IniPath();
    before = fileBytes(ini);
    EXPECT_EQ(d.Ini("MAIN", "BAUDRATE"), "99999999999");
  }
  EXPECT_EQ(fileBytes(ini), before);
}

TEST_F(Driver, OperationsTheFamilyDoesNotHandleSendNothing) {
  LoadedDriver d(KELRODD_MODULE);
  ASSERT_TRUE(d.Loaded());
  // No emulation and no port: any traffic would fail.
  for (int op : {7, 21, 37, 38, 49, 67, 117, 119}) {
    char text[32] = "unchanged";
    int arg = 3;
    // An operation without a case of its own ends in the dispatcher's default branch, which
    // reports success and leaves the text alone.
    EXPECT_EQ(d.ReadHead(op, nullptr, &arg, text), RESULT_OK) << op;
    EXPECT_STREQ(text, "unchanged") << op;
  }
}

TEST_F(Driver, NullPointersFromCallersNeverCrash) {
  LoadedDriver d(KELRODD_MODULE);
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  char text[32] = "unchanged";
  // The manager hands ReadHead a null argument.
  EXPECT_EQ(d.ReadHead(COMM_ANGLELABEL, nullptr, nullptr, text), RESULT_UNSUPPORTED);
  EXPECT_STREQ(text, "unchanged");
  // A null text pointer merely drops the output: the query or the initialization still runs and
  // succeeds. A null data pointer is different, as the measurements below are refused with
  // RESULT_FAILED.
  EXPECT_EQ(d.ReadHead(COMM_VERSION, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(d.ReadHead(COMM_INIT, nullptr, nullptr, nullptr), RESULT_OK);
  EXPECT_EQ(d.ReadHead(COMM_MEASURE, nullptr, nullptr, nullptr), RESULT_FAILED);
  EXPECT_EQ(d.Measure(nullptr), RESULT_FAILED);
  for (const char* name : {"GetEmulationName", "GetPort", "GetSerialNumber", "GetFirmwareVersion",
                           "GetCalibrationStatus", "GetInstrumentStatus", "GetLightLevelTestResults"}) {
    EXPECT_EQ(d.CallText(name, nullptr), RESULT_OK) << name;
  }
  EXPECT_EQ(d.Get<int (*)(int, char*)>("GetAngleLabel")(1, nullptr), RESULT_OK);
}

TEST_F(Driver, EmulationRunsTheWholeCycleWithoutAPort) {
  LoadedDriver d(KELRODD_MODULE);
  ASSERT_TRUE(d.Loaded());
  ASSERT_NO_FATAL_FAILURE(Connect(d));
  EXPECT_EQ(d.Text("GetSerialNumber"), "G12345");
  EXPECT_EQ(d.Text("GetFirmwareVersion"), "M0.0.33-A");
  EXPECT_EQ(d.Call("Calibrated"), 1);
  EXPECT_EQ(d.Text("GetCalibrationStatus"), "DREILL");
  EXPECT_EQ(d.Text("GetInstrumentStatus"), "DREILL");
  struct Query {
    const char* name;
    int argument;  // -1: none
    int result;
  };
  const Query queries[] = {
      {"IsUVPartial", -1, 1}, {"IsUVIncluded", -1, 0}, {"IsLens", 0, 1},        {"IsAperture", 1, 0},
      {"SetMode", 0, 0},      {"SetMode", 7, 0},       {"SetUVPosition", 2, 1}, {"GetSpecularComponent", -1, 0},
  };
  for (const Query& q : queries) {
    // The negative marker selects the call without a parameter, since these exports do not share
    // one signature.
    EXPECT_EQ(q.argument < 0 ? d.Call(q.name) : d.Call(q.name, q.argument), q.result) << q.name << " " << q.argument;
  }

  std::vector<std::vector<double>> spectra;
  for (int i = 0; i < 12; ++i) {
    // -1.0 lies outside the range checked below, so a value the driver failed to write is caught
    // as well.
    std::vector<double> data(160, -1.0);
    ASSERT_EQ(d.Measure(data.data()), RESULT_OK) << i;
    for (double v : data) {
      // The limits are the emulation's lowest and highest percentages, 4.31 and 87.91, as
      // fractions. The canned curves are clamped to them before they are formatted.
      ASSERT_GE(v, 0.0431);
      ASSERT_LE(v, 0.8791);
    }
    spectra.push_back(data);
  }
  EXPECT_NE(spectra[0], spectra[1]);
  EXPECT_NE(spectra[1], spectra[2]);
  EXPECT_NE(spectra[0], spectra[10]);
  EXPECT_EQ(spectra[11], spectra[0]);  // eleven canned replies, then again from the first
  // The four angles of one reply differ by about one percent.
  EXPECT_NEAR(spectra[0][20] - spectra[0][60], 0.01, 0.002);
}

// The measurement types and what each counts against the calibration
// period, with a real instrument (an emulation's period is its own and
// never reaches the file).
TEST_F(Driver, MeasurementTypes) {
  KelroddModel model;
  LoadedDriver d(KELRODD_MODULE, {{"PORT", "COM3"}, {"EMULATION_MODE", "0"}});
  ASSERT_TRUE(d.Loaded());
  ASSERT_NO_FATAL_FAILURE(ConnectReal(d, model));
  // Switches the measurement limit on with room for 250, far more than this test uses, so that the
  // count is kept without the calibration running out.
  d.SetIni("CALIBRATION", "bMEASUREMENTS", "1");
  d.SetIni("CALIBRATION", "MEASUREMENTS", "250");
  auto measure1 = d.Get<int (*)(int, double*)>("PerformMeasurement_1");
  auto taken = [&model] {
    const auto commands = model.Commands();
    // Only measurement commands are counted; status, version and calibration traffic in the
    // model's log does not matter. The difference before and after a call gives the measurements
    // it caused.
    return static_cast<int>(std::count(commands.begin(), commands.end(), "M"));
  };
  struct Case {
    int type;
    int result;
    int taken;    // measurements the instrument took; the last one in data (0: untouched)
    int counted;  // measurements counted
  };
  // What is taken and what is counted differ: type 8 makes the instrument measure twice but counts
  // once, and type 3 counts once without measuring. A refused type does neither.
  const Case cases[] = {
      {1, RESULT_OK, 1, 1},  {2, RESULT_NOT_SUPPORTED, 0, 0}, {4, RESULT_NOT_SUPPORTED, 0, 0},
      {8, RESULT_OK, 2, 1},  {16, RESULT_NOT_SUPPORTED, 0, 0}, {3, RESULT_OK, 0, 1},
  };
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const int before = taken();
    std::vector<double> data(160, -1.0);
    EXPECT_EQ(measure1(c.type, data.data()), c.result);
    EXPECT_EQ(taken() - before, c.taken);
    if (c.taken == 0) {
      EXPECT_EQ(data, std::vector<double>(160, -1.0));
    } else {
      // With two measurements taken, as for type 8, the caller receives the values of the second.
      EXPECT_EQ(data, AsSent(model.LastMeasurement()));
    }
    count += c.counted;
    // The entry holds the running total, so over the six cases it must read 1, 1, 1, 2, 2 and 3.
    EXPECT_EQ(d.Ini("CALIBRATION", "MEASUREMENT_COUNT"), std::to_string(count));
  }
  // Type 3 measured nothing: the next measurement is the instrument's next.
  const int before = taken();
  std::vector<double> data(160);
  EXPECT_EQ(d.Measure(data.data()), RESULT_OK);
  EXPECT_EQ(taken() - before, 1);
  EXPECT_EQ(data, AsSent(model.LastMeasurement()));
}

TEST_F(Driver, ExpiredCalibrationRefusesMeasurements) {
  KelroddModel model;
  LoadedDriver d(KELRODD_MODULE, {{"PORT", "COM3"}, {"EMULATION_MODE", "0"}});
  ASSERT_TRUE(d.Loaded());
  ASSERT_NO_FATAL_FAILURE(ConnectReal(d, model));
  // Calibrated a minute and a second ago with a one-minute limit.
  const std::time_t then = plat::Now() - 61;
  // Written after ConnectReal, whose calibration starts a period of its own. With the start 61
  // seconds back and 60 seconds allowed, the expiration falls one second before now.
  d.SetIni("CALIBRATION", "bTIME", "1");
  d.SetIni("CALIBRATION", "HOURS", "0");
  d.SetIni("CALIBRATION", "MINUTES", "1");
  d.SetIni("CALIBRATION", "DATE", plat::FormatTime(then));
  d.SetIni("CALIBRATION", "EXPIRATION", plat::FormatTime(then + 60));
  auto measure1 = d.Get<int (*)(int, double*)>("PerformMeasurement_1");
  // The second round shows that a refusal does not wear off: asking again without a new
  // calibration gives the same box and the same code.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::vector<double> data(160, -1.0);
    // Each refused call opens its own box, so one answer is queued per call.
    ui_->AnswerMessageBox("calibration has expired", IDOK);
    EXPECT_EQ(d.Measure(data.data()), RESULT_CALIBRATION_EXPIRED);
    ui_->AnswerMessageBox("calibration has expired", IDOK);
    EXPECT_EQ(measure1(1, data.data()), RESULT_CALIBRATION_EXPIRED);
    EXPECT_EQ(data, std::vector<double>(160, -1.0));
    EXPECT_TRUE(ui_->WaitIdle());
  }
  EXPECT_EQ(d.Ini("CALIBRATION", "DATE"), "");
  // A new calibration starts a new period.
  AnswerCalibrationPrompts();
  ASSERT_EQ(d.Call("PerformCalibration"), RESULT_OK);
  std::vector<double> data(160);
  EXPECT_EQ(d.Measure(data.data()), RESULT_OK);
}

TEST_F(Driver, SingleAngleNeverWritesMoreThanAnnounced) {
  // Started single-angle with the third angle; the INI goes back to
  // multi-angle while the application still holds a 40-value array.
  LoadedDriver d(KELRODD_MODULE, {{"OperationMode", "1"}, {"SelectedAngle", "2"}});
  ASSERT_TRUE(d.Loaded());
  EXPECT_EQ(d.Text("GetEmulationName"), "Kelwyn");
  // The announced count settles how large an array the application provides, and it stays at 1 for
  // this load whatever the INI says later.
  EXPECT_EQ(d.Call("GetAngleCount"), 1);
  EXPECT_EQ(d.Call("GetGeometry"), 0);
  char label[32] = {};
  EXPECT_EQ(d.Get<int (*)(int, char*)>("GetAngleLabel")(0, label), 0);
  EXPECT_STREQ(label, " ");
  ASSERT_NO_FATAL_FAILURE(Connect(d));

  struct Case {
    const char* mode;
    const char* angle;
    int result;
    bool written;
  };
  // With mode 0 the driver still hands over one angle, because its announced count of 1 is below
  // 4. Angles 4 and -1 lie outside 0 to 3 and are refused with nothing written.
  const Case cases[] = {
      {"1", "2", RESULT_OK, true},           {"0", "2", RESULT_OK, true},
      {"1", "4", RESULT_UNSUPPORTED, false}, {"1", "-1", RESULT_UNSUPPORTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + "/" + c.angle);
    d.SetIni("Main", "OperationMode", c.mode);
    d.SetIni("Main", "SelectedAngle", c.angle);
    // Four times the 40 values announced, so that writing too many would land in the -1.0 area and
    // be seen instead of damaging other memory.
    std::vector<double> data(160, -1.0);
    EXPECT_EQ(d.Measure(data.data()), c.result);
    // A good measurement replaces 40 of the 160 markers and leaves 120; a refused one leaves all
    // 160.
    EXPECT_EQ(std::count(data.begin(), data.end(), -1.0), c.written ? 120 : 160);
    EXPECT_TRUE(std::all_of(data.begin() + 40, data.end(), [](double v) { return v == -1.0; }));
  }
}

TEST_F(Driver, ControlPanelShowsTheAngleStatusPage) {
  LoadedDriver d(KELRODD_MODULE);
  ASSERT_TRUE(d.Loaded());
  ASSERT_EQ(d.Call("SetEmulationMode", 1), 0);
  // Queued first because ControlPanel does not return until its dialog is closed. The log is
  // searched afterwards for the page that was shown.
  ui_->Cancel(7510);
  EXPECT_EQ(d.Call("ControlPanel"), 2);
  EXPECT_TRUE(ui_->WaitIdle());
  EXPECT_TRUE(ui_->LogContains("Multi-Angle")) << ui_->LogText();
}

TEST_F(Driver, TranslationExports) {
  LoadedDriver d(KELRODD_MODULE);
  ASSERT_TRUE(d.Loaded());
  plat::HMODULE module = nullptr;
  // Starts as null pointers, so finding all four set proves that the export filled the whole
  // array.
  void* functions[4] = {};
  EXPECT_EQ(d.Get<int (*)(plat::HMODULE*, void**)>("InstrumentTranslationTarget")(&module, functions), 0);
  EXPECT_EQ(module, d.Handle());
  for (void* f : functions) EXPECT_NE(f, nullptr);
  EXPECT_EQ(d.Get<int (*)(plat::HMODULE*, void**)>("InstrumentTranslationTarget")(nullptr, nullptr), 0);

  // The host's manager object takes the driver's module and lets it go.
  CTranslationManager manager;
  EXPECT_EQ(d.Get<int (*)(void*)>("InstrumentInitTranslation")(&manager), 0);
  // A fatal check, as the lines after it read through this pointer.
  ASSERT_NE(manager.m_pContexts, nullptr);
  ASSERT_EQ(manager.m_pContexts->size(), 1u);
  EXPECT_EQ(manager.m_pContexts->front()->Module(), d.Handle());
  EXPECT_EQ(d.Get<int (*)(void*)>("InstrumentExitTranslation")(&manager), 0);
  // Leaving removes the driver's entry but keeps the manager's list itself, which is why it can
  // still be asked whether it is empty.
  EXPECT_TRUE(manager.m_pContexts->empty());
  // Without a manager nothing happens.
  EXPECT_EQ(d.Get<int (*)(void*)>("InstrumentInitTranslation")(nullptr), 0);
  EXPECT_EQ(d.Get<int (*)(void*)>("InstrumentEditTranslation")(nullptr), 0);
}

}  // namespace
