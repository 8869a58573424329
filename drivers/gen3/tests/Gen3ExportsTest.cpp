// The export set of a third-generation driver module: its names, the lens
// and aperture exports, the error texts, and the profiling step's lines in
// the module's diagnostics log.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <plat/number.h>
#include <plat/registry.h>

#include "Gen3ExportNames.h"
#include "LoadedDriver.h"
#include "ProfilerSetup.h"
#include "TestHome.h"
#include "exports/InstrumentDescriptorEx.h"
#include "profile/LaterProfileClient.h"

using hubrix::test::LoadedDriver;

namespace {

// The log's file name is stored under this key, so it has to match the model key the test driver
// reads.
constexpr const char kModelKey[] = "Software\\Tavrell\\Spectrophotometers\\Gen3TestDriver";
// Links the state block's serial number to the profile file registered for it.
constexpr const char kSerial[] = "G3T1234";
constexpr const char kProfileFile[] = "C:\\Calvento\\Profiles\\G3T1234.ini";

// Binary mode keeps the carriage returns, which LogTexts then handles itself.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log's lines without their stamps ("<date> <time>:  " cut off).
std::vector<std::string> LogTexts(const std::string& path) {
  std::vector<std::string> texts;
  std::istringstream in(Slurp(path));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    // getline removes only the line feed, so one carriage return is cut here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first colon followed by two spaces ends the stamp, and adding 3 skips all three
    // characters. The load failure text has a colon with a single space, so it is not cut there. A
    // line without a stamp stays whole.
    const std::size_t stamp = line.find(":  ");
    texts.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
  }
  return texts;
}

// "%3.4f, " of each value.
std::string ValuesText(const double* values, int count) {
  std::string text;
  char part[32];
  for (int i = 0; i < count; ++i) {
    // 0.1 becomes "0.1000, "; the separator after the last value stays, because the expected log
    // line has it too.
    plat::FormatDecimal(part, sizeof part, "%3.4f, ", values[i]);
    text += part;
  }
  return text;
}

// The reference comes from the loaded module, so use it only while d exists.
InstrumentDescriptorEx& State(const LoadedDriver& d) {
  return *d.Get<InstrumentDescriptorEx* (*)()>("TestStateBlock")();
}

TEST(Gen3Exports, TheSetHas148AndNotTheThree) {
  const auto exported = hubrix::test::PlainExportedFunctions(GEN3_TEST_DRIVER, "Test");
  const auto expected = hubrix::test::Gen3ExportNames();
  EXPECT_EQ(expected.size(), 148u);
  // Comparing whole sets fails on an extra export as well as on a lost one.
  EXPECT_EQ(exported, std::set<std::string>(expected.begin(), expected.end()));
  LoadedDriver d(GEN3_TEST_DRIVER);
  ASSERT_TRUE(d.Loaded());
  for (const std::string& name : expected) EXPECT_NE(d.Find(name.c_str()), nullptr) << name;
  for (const std::string& name : hubrix::test::Gen3AbsentExportNames())
    EXPECT_EQ(d.Find(name.c_str()), nullptr) << name;
  // Its profile clients are of the third generation's form.
  EXPECT_EQ(d.Call("TestProfileClientForm"), static_cast<int>(hubrix::later::CProfileClient::Form::ThirdDriver));
}

TEST(Gen3Exports, LensAndApertureAreFixed) {
  LoadedDriver d(GEN3_TEST_DRIVER);
  ASSERT_TRUE(d.Loaded());
  // The starting sizes 3 and 4 differ from the requested 2 and 1, so a write to the state block
  // would show.
  State(d).nLensSize = 3;
  State(d).nApertureSize = 4;
  EXPECT_EQ(d.Call("SetLensSize", 2), 0);
  EXPECT_EQ(d.Call("SetApertureSize", 1), 0);
  EXPECT_EQ(State(d).nLensSize, 3);
  EXPECT_EQ(State(d).nApertureSize, 4);
  EXPECT_EQ(d.Call("TestConnectCount"), 0);  // nothing reached the instrument
}

TEST(Gen3Exports, NoErrorTexts) {
  LoadedDriver d(GEN3_TEST_DRIVER);
  ASSERT_TRUE(d.Loaded());
  auto get = d.Get<int (*)(int, char*)>("GetErrorMessage");
  // Code 0 gets -1 just like the failure codes.
  for (int code : {0, 2, 111, 119, 401}) {
    char text[128] = {};
    EXPECT_EQ(get(code, text), -1) << code;
  }
}

// The profiling step's lines, with the announced number of values.
class Gen3Profiling : public ::testing::Test {
 protected:
  // The file name has to be in the registry before Measure loads the module, since the log is
  // switched on during the load.
  void SetUp() override {
    log_ = hubrix::test::CurrentHome() + "/gen3.log";
    plat::reg::Key key;
    ASSERT_EQ(key.Create(plat::reg::Root::LocalMachine, kModelKey), plat::reg::kOk);
    ASSERT_EQ(key.SetString("DiagnosticsFileName", log_), plat::reg::kOk);
  }
  // Call this before Measure; without it the measurement comes back unprofiled. A failed ASSERT
  // leaves only this helper, and the calling test carries on.
  void InstallProfile() {
    ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
    contents_.gain = 50;
    contents_.offset = 1;
    ASSERT_TRUE(hubrix::sim::WriteProfileFile(kProfileFile, contents_));
    ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(kSerial, kProfileFile));
  }
  // Loads the module, connects it to its instrument and measures.
  int Measure(std::unique_ptr<LoadedDriver>& d, double* data, int count, int* profiled) {
    // The caller owns the module, so it is still loaded when the tests read the log; the lines
    // must have reached the file by then.
    d = std::make_unique<LoadedDriver>(GEN3_TEST_DRIVER);
    EXPECT_TRUE(d->Loaded());
    d->Get<void (*)(int)>("TestSetInstrumentPresent")(1);
    // The serial number is set by hand after the load and before the measurement, so that the
    // profile registered for it can be found.
    SetBoundedText(State(*d).szSerialNumber, kSerial);
    State(*d).nWavelengthCount = count;
    const int result = d->Measure(data);
    *profiled = d->Call("IsProfiled");
    return result;
  }
  // The correction works on percent in single precision: 0.10 goes in as 10, and the result is
  // scaled back by 0.01. The float step is why the tests compare with a tolerance of 1e-6.
  double Corrected(double value) const {
    return static_cast<double>(hubrix::sim::ExpectedCorrection(static_cast<float>(value * 100.0), contents_, true)) *
           0.01;
  }
  // The spectrum expected from the test instrument: index 0 gives 0.10 and index 39 gives 0.49.
  static double Measured(int i) { return 0.10 + 0.01 * i; }

  std::string log_;
  hubrix::sim::ProfileFileContents contents_;
};

TEST_F(Gen3Profiling, NoProfileLogsTheLoadFailureAndTheValues) {
  std::array<double, 40> data{};
  std::unique_ptr<LoadedDriver> d;
  int profiled = -1;
  EXPECT_EQ(Measure(d, data.data(), 40, &profiled), 0);
  EXPECT_EQ(profiled, 0);
  EXPECT_DOUBLE_EQ(data[39], Measured(39));
  const auto texts = LogTexts(log_);
  // One logged block is six entries: title, blank, values and three blanks. Without a profile data
  // is left as measured, so it can also supply the expected values line.
  const std::vector<std::string> expected = {
      "UNABLE TO INITIALIZE CALVENTO: Spectral Data without profiling", "", ValuesText(data.data(), 40), "", "", ""};
  EXPECT_EQ(texts, expected);
}

TEST_F(Gen3Profiling, AProfileLogsBeforeAndAfter) {
  InstallProfile();
  std::array<double, 40> data{};
  std::unique_ptr<LoadedDriver> d;
  int profiled = -1;
  EXPECT_EQ(Measure(d, data.data(), 40, &profiled), 0);
  EXPECT_EQ(profiled, 1);
  // Measure has already overwritten data with corrected values, so the uncorrected spectrum is
  // rebuilt for the BEFORE block.
  std::array<double, 40> measured{};
  for (int i = 0; i < 40; ++i) measured[i] = Measured(i);
  for (int i = 0; i < 40; ++i) EXPECT_NEAR(data[i], Corrected(measured[i]), 1e-6) << i;
  const std::vector<std::string> expected = {
      "Spectral Data BEFORE profiling", "", ValuesText(measured.data(), 40), "", "", "",
      "Spectral Data AFTER profiling",  "", ValuesText(data.data(), 40),     "", "", ""};
  EXPECT_EQ(LogTexts(log_), expected);
}

// A 20-value spectrum stays 20 values: logged as 20, corrected through a
// 40-value copy, nothing beyond the 20th written.
TEST_F(Gen3Profiling, TwentyValuesStayTwenty) {
  InstallProfile();
  std::array<double, 40> data;
  // -7 lies outside the measured range of 0.10 to 0.29, so any write past the 20th value is
  // visible. The array has 40 places, which keeps such a write inside memory the test checks.
  data.fill(-7.0);
  std::unique_ptr<LoadedDriver> d;
  int profiled = -1;
  EXPECT_EQ(Measure(d, data.data(), 20, &profiled), 0);
  EXPECT_EQ(profiled, 1);
  std::array<double, 20> measured{};
  for (int i = 0; i < 20; ++i) measured[i] = Measured(i);
  for (int i = 0; i < 20; ++i) EXPECT_NEAR(data[i], Corrected(measured[i]), 1e-6) << i;
  for (int i = 20; i < 40; ++i) EXPECT_EQ(data[i], -7.0) << i;
  const auto texts = LogTexts(log_);
  // Guards the indexing below, which goes up to 8. The AFTER block starts at entry 6, so its
  // values are at 6 + 2 = 8.
  ASSERT_GE(texts.size(), 9u);
  EXPECT_EQ(texts[0], "Spectral Data BEFORE profiling");
  EXPECT_EQ(texts[2], ValuesText(measured.data(), 20));
  EXPECT_EQ(texts[8], ValuesText(data.data(), 20));
}

}  // namespace
