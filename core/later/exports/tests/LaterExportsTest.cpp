// The later drivers' export set, loaded as an application loads a driver:
// the test module's scripted dispatcher records what the exports ask of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <plat/com.h>
#include <plat/module.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "DriverExportNames.h"
#include "LaterTestScript.h"
#include "LoadedDriver.h"
#include "ProfilerSetup.h"
#include "exports/InstrumentDescriptorEx.h"

using hubrix::sim::ProfileFileContents;
using hubrix::test::LaterForm;
using hubrix::test::LaterTestScript;
using hubrix::test::LoadedDriver;

namespace {

constexpr const char* kProfileFile = "C:\\Calvento\\Profiles\\LT1234.ini";
// Buffers are filled with this before a call that must not write. The scripted values are all
// positive, so a single stray write shows up as something other than -7.
constexpr double kUntouched = -7.0;

// Each value differs from its neighbours, so a shifted index or a swapped half cannot pass
// unnoticed. With the defaults, 40 values run from 0.05 to 0.05 + 39 * 0.02 = 0.83.
std::vector<double> Ramp(int count, double first = 0.05, double step = 0.02) {
  std::vector<double> v;
  for (int i = 0; i < count; ++i) v.push_back(first + step * i);
  return v;
}

// Fixture around one loaded driver module. Tests steer the module through script_, which says what
// the dispatcher answers and records its calls, and through state_, the module's state block. Both
// pointers come from the module and are fetched again by each Load, so nothing obtained earlier
// may be used after a reload.
class LaterExports : public ::testing::Test {
 protected:
  // `bare` picks the build without the optional exports. Tests that call this again set their
  // script, state and measurement limit afterwards, because those belong to the module just
  // loaded. A failed ASSERT leaves only this helper, not the test that called it.
  void Load(bool bare = false) {
    driver_.reset();  // unloaded before its file is copied again
    driver_ = std::make_unique<LoadedDriver>(bare ? LATER_TEST_DRIVER_BARE : LATER_TEST_DRIVER);
    ASSERT_TRUE(driver_->Loaded());
    script_ = driver_->Get<hubrix::test::TestScriptFn>("TestScript")();
    state_ = driver_->Get<hubrix::test::TestStateBlockFn>("TestStateBlock")();
    // One spectrum of 40 values. The SCI/SCE tests replace it with 80, since those exports take
    // two spectra from one call.
    script_->values = Ramp(40);
  }
  void SetUp() override { Load(); }

  template <class Fn>
  Fn Get(const char* name) {
    auto fn = driver_->Get<Fn>(name);
    // EXPECT does not stop the test, so a missing export is reported by name before the caller
    // goes on to use the null pointer.
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  int Call(const char* name) { return Get<int (*)()>(name)(); }
  // Measurements are counted only while the limit is enabled, so a test that checks
  // MeasurementCount must switch it on first. The default of 250 is far above what the tests
  // measure, which keeps the expiry out of their way.
  void MeasurementLimit(int enabled, int measurements = 250) {
    Get<void (*)(int, int)>("TestSetMeasurementLimit")(enabled, measurements);
  }
  int MeasurementCount() { return Call("TestMeasurementCount"); }
  int Call(const char* name, int value) { return Get<int (*)(int)>(name)(value); }
  // PerformTriggerMeasurement takes a message flag as well, and a function must be called through
  // its real type, so it gets its own branch, with the flag set to 1.
  int Measure(const char* name, double* data) {
    if (std::string(name) == "PerformTriggerMeasurement") return Get<int (*)(double*, int)>(name)(data, 1);
    return Get<int (*)(double*)>(name)(data);
  }
  int MeasureSciSce(double* data, char* status) {
    return Get<int (*)(double*, char*)>("PerformMeasurement_SCI_SCE")(data, status);
  }
  // Returns the operations recorded since the last call and empties the record, arguments
  // included. A test that checks arguments therefore reads script_->calls directly, before calling
  // this.
  std::vector<int> Ops() {
    auto ops = script_->Operations();
    script_->calls.clear();
    return ops;
  }
  // Profiling on for a connected instrument with the serial number LT1234.
  void ProfilingOn() {
    // ApplyCalventoProfile corrects only when this is exactly 1, bCommunications is not 0 and
    // there is an interface object. The serial number then selects the profile that the client
    // loads.
    state_->bCalventoEnabled = 1;
    state_->bCommunications = 1;
    std::strcpy(state_->szSerialNumber, "LT1234");
  }
  // A profile is looked up by serial number, so writing the file is not enough: LT1234 must also
  // be tied to it. That is the number ProfilingOn puts into the state block.
  void InstallProfile(const ProfileFileContents& contents) {
    ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
    ASSERT_TRUE(hubrix::sim::WriteProfileFile(kProfileFile, contents));
    ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("LT1234", kProfileFile));
  }
  // A module without AdjustUVChannels, profiling on with a profile of LT1234
  // (gain and offsets in percent), log lines recorded.
  ProfileFileContents Profiling(double gain, double offset = 0, double specularOffset = 0,
                                std::optional<double> transmissionGain = std::nullopt) {
    // The reload comes first because it replaces script_ and state_, which are set up below. The
    // bare build is needed because the full one's AdjustUVChannels overwrites the first four
    // values and would hide their correction.
    Load(true);
    ProfileFileContents contents;
    contents.serial = "LT1234";
    contents.transmissionGain = transmissionGain;
    contents.gain = gain;
    contents.offset = offset;
    contents.specularOffset = specularOffset;
    InstallProfile(contents);
    ProfilingOn();
    script_->form = LaterForm::Logging;
    return contents;
  }
  // What the driver form of the profile client makes of a value.
  static double Corrected(double value, const ProfileFileContents& c, bool specularIncluded,
                          bool transmission = false) {
    // The profile works in percent and in float: 0.25 goes in as 25 and comes back times 0.01,
    // with negative results cut to 0. Going through float here matters, because near 50 percent a
    // float step is about 4e-6, or 4e-8 after scaling, which is more than the 1e-9 the tests
    // allow.
    const double back = static_cast<double>(
        hubrix::sim::ExpectedCorrection(static_cast<float>(value * 100.0), c, specularIncluded, transmission));
    return std::max(back * 0.01, 0.0);
  }

  std::unique_ptr<LoadedDriver> driver_;
  LaterTestScript* script_ = nullptr;
  InstrumentDescriptorEx* state_ = nullptr;
};

// ---- The export names ------------------------------------------------------------

TEST_F(LaterExports, TheSetIsTheFirstGenerationsLessFourPlusTheLaterAdditions) {
  std::set<std::string> set;
  for (const char* name : hubrix::test::kDriverExportNames) set.insert(name);
  for (const char* name : hubrix::test::kLaterRemovedExportNames) set.erase(name);
  for (const char* name : hubrix::test::kLaterAddedExportNames) set.insert(name);
  // Erasing a name that is not there, or inserting one that already is, changes nothing and raises
  // no error. The count is what catches such a slip in the name lists.
  ASSERT_EQ(set.size(), 148u);
  for (bool bare : {false, true}) {
    SCOPED_TRACE(bare ? "without the optional exports" : "with them");
    Load(bare);
    for (const std::string& name : set) EXPECT_NE(driver_->Find(name.c_str()), nullptr) << name;
    for (const char* name : hubrix::test::kLaterRemovedExportNames) EXPECT_EQ(driver_->Find(name), nullptr) << name;
    // The optional names must be present in the full build and absent from the bare one. Otherwise
    // the tests that load the bare build would not exercise the path without them.
    for (const char* name : hubrix::test::kLaterOptionalExportNames)
      EXPECT_EQ(driver_->Find(name) != nullptr, !bare) << name;
  }
}

// ---- Exports that become dispatcher operations ------------------------------------

TEST_F(LaterExports, ExportsAskTheDispatcherForTheirOperations) {
  struct Row {
    const char* name;
    int value;  // the argument of a one-argument export; INT32_MIN: none
    std::vector<int> ops;
    int result;
  };
  // Zero is a real argument in the table, for instance in SetMode 0, so the mark for no argument
  // has to be a value that no row passes.
  constexpr int kNone = INT32_MIN;
  // An empty operation list means that the export answers without asking the dispatcher.
  // SetUVPosition does so for 2 and 3 with different results, 1 and 0. GetCommunications turns the
  // dispatcher's 0 into 1, and the lens and aperture rows stay silent because the script's
  // starting form supplies no selection.
  const Row rows[] = {
      {"SetMode", 0, {5}, 0},          {"SetMode", 1, {4}, 0},          {"SetMode", 2, {36}, 0},
      {"SetMode", 3, {}, 0},           {"SetUVPosition", 0, {67}, 0},   {"SetUVPosition", 1, {68}, 0},
      {"SetUVPosition", 2, {}, 1},     {"SetUVPosition", 3, {}, 0},     {"SetUVIncluded", kNone, {67}, 0},
      {"SetUVExcluded", kNone, {68}, 0}, {"SetWavelengthInterval", 20, {38}, 0},
      {"PerformWhiteCalibration", kNone, {123}, 0}, {"PerformBlackCalibration", kNone, {22}, 0},
      {"InitializeDriver", kNone, {0}, 0}, {"PerformCalibration", kNone, {6}, 0},
      {"SetSpecularComponent", 1, {50}, 0}, {"GetCommunications", kNone, {2}, 1},
      {"SetLensSize", 2, {}, 0},       {"SetApertureSize", 1, {}, 0},  {"SCISCESupported", kNone, {}, 0},
      {"GlossSupported", kNone, {}, 0}, {"PerformLightLevelTest", kNone, {}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.value));
    const int result = row.value == kNone ? Call(row.name) : Call(row.name, row.value);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(Ops(), row.ops);
  }
  // The interval reaches the dispatcher as its argument.
  Call("SetWavelengthInterval", 20);
  // Index 0 is the call just made, since Ops emptied the record after the last row.
  EXPECT_EQ(script_->calls.at(0).argument, 20);
}

// These questions first refresh the status with operation 2 and then answer from the state block.
// A failed refresh makes the answer 0 even when the stored field matches: lens 2 is in place, yet
// IsLens 2 answers 0 once the refresh gives 111.
TEST_F(LaterExports, StatusRefreshDecidesTheQuestions) {
  state_->nLensSize = 2;
  state_->nApertureSize = -1;
  state_->nUVPosition = 1;
  struct Row {
    const char* name;
    int value;
    int refresh;  // the refresh's result
    int answer;
  };
  // In this table -2 stands for no argument, because -1 is a real aperture value here.
  const Row rows[] = {
      {"IsLens", 2, 0, 1},       {"IsLens", 1, 0, 0},       {"IsLens", 2, 111, 0},    {"IsAperture", -1, 0, 1},
      {"IsAperture", 0, 0, 0},   {"IsAperture", -1, 2, 0},  {"IsUVExcluded", -2, 0, 1}, {"IsUVIncluded", -2, 0, 0},
      {"IsUVPartial", -2, 0, 0}, {"IsUVExcluded", -2, 111, 0}, {"GetCommunications", -2, 111, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.value) + " " + std::to_string(row.refresh));
    script_->results[2] = row.refresh;
    EXPECT_EQ(row.value == -2 ? Call(row.name) : Call(row.name, row.value), row.answer);
    EXPECT_EQ(Ops(), std::vector<int>{2});
  }
  // The specular component is read from the refreshed status text: letter 3.
  script_->results[2] = 0;
  // Only the letter 'I' at index 2 means included, which is 0. CRIILL has it and CREILL has 'E'
  // there. An empty text gives '\0' at that index, so it counts as excluded, 1.
  for (const auto& [status, answer] : {std::pair{"CRIILL", 0}, {"CREILL", 1}, {"", 1}}) {
    script_->statusText = status;
    EXPECT_EQ(Call("GetSpecularComponent"), answer) << status;
  }
}

TEST_F(LaterExports, LensAndApertureFollowTheFrameworksChoice) {
  state_->nLensSize = 1;
  state_->nApertureSize = 0;
  // Without a selection: 0, no traffic, fields unchanged.
  EXPECT_EQ(Call("SetLensSize", 2), 0);
  EXPECT_EQ(Call("SetApertureSize", 1), 0);
  // Besides proving that there was no traffic, this empties the record, so calls[0] and calls[1]
  // below belong to the selecting form.
  EXPECT_TRUE(Ops().empty());
  EXPECT_EQ(state_->nLensSize, 1);
  EXPECT_EQ(state_->nApertureSize, 0);
  // With one: the module's selection and its result.
  script_->form = LaterForm::Selecting;
  // Only the aperture's operation is made to fail. The lens must still give 0 and the aperture
  // 116, which shows that each export returns the result of its own selection.
  script_->results[117] = 116;
  EXPECT_EQ(Call("SetLensSize", 2), 0);
  EXPECT_EQ(Call("SetApertureSize", 3), 116);
  ASSERT_EQ(script_->calls.size(), 2u);
  EXPECT_EQ(script_->calls[0].operation, 119);
  EXPECT_EQ(script_->calls[0].argument, 2);
  EXPECT_EQ(script_->calls[1].operation, 117);
  EXPECT_EQ(script_->calls[1].argument, 3);
}

TEST_F(LaterExports, StatusTextsVersionsAndStoredTexts) {
  script_->versionText = "V 2.13";
  struct Row {
    const char* name;
    std::vector<int> ops;
    const char* text;
  };
  // Only the current status and the firmware version cause traffic. The calibration and
  // measurement status are copied from stored text.
  const Row rows[] = {
      {"GetCurrentStatus", {2}, "CRIILL"},   {"GetCalibrationStatus", {}, "CRIILL"},
      {"GetMeasurementStatus", {}, "CRIILL"}, {"GetFirmwareVersion", {3}, "V 2.13"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char text[32] = {};
    EXPECT_EQ(Get<int (*)(char*)>(row.name)(text), 0);
    EXPECT_STREQ(text, row.text);
    EXPECT_EQ(Ops(), row.ops);
  }
  auto instrumentStatus = Get<int (*)(char*, int)>("GetInstrumentStatus");
  char text[32] = {};
  // Flag 0 refreshes the status before copying it; with flag 1 the stored text is copied as it is.
  // The result is 0 either way.
  for (const auto& [flag, ops] : {std::pair{0, std::vector<int>{2}}, {1, std::vector<int>{}}}) {
    EXPECT_EQ(instrumentStatus(text, flag), 0);
    EXPECT_STREQ(text, "CRIILL");
    EXPECT_EQ(Ops(), ops) << flag;
  }
  EXPECT_EQ(Get<int (*)(const char*)>("SetLanguage")("Deutsch"), 0);
  // A name of 32 characters is refused with 1, and the refusal must leave the stored language
  // alone: GetLanguage below still gives Deutsch.
  EXPECT_EQ(Get<int (*)(const char*)>("SetLanguage")(std::string(32, 'x').c_str()), 1);
  EXPECT_EQ(Get<int (*)(char*)>("GetLanguage")(text), 0);
  EXPECT_STREQ(text, "Deutsch");
  EXPECT_EQ(Call("TranslationDialog"), 1);
  // Not a sphere instrument: the nine defaults and -1.
  state_->nGeometry = 2;
  std::array<double, 9> gg{};
  using GG = int (*)(double*, double*, double*, double*, double*, double*, double*, double*, double*);
  EXPECT_EQ(Get<GG>("GetGanzGriesserParameters")(&gg[0], &gg[1], &gg[2], &gg[3], &gg[4], &gg[5], &gg[6], &gg[7],
                                                  &gg[8]),
            -1);
  // The array started as zeros, so these numbers were written by the call. The defaults are
  // delivered even though the result is -1.
  EXPECT_EQ(gg, (std::array<double, 9>{15.0, 0.0008, 1.0, -1868.322, -3695.69, 1809.441, -1001.223, 748.366, 68.261}));
}

TEST_F(LaterExports, LightLevelErrorsComeFromTheModulesOwnTexts) {
  // No light-level test has failed: the module's own text says so.
  std::vector<char> text(4096, '\0');
  EXPECT_EQ(Get<int (*)(char*)>("GetLightLevelTestErrors")(text.data()), 0);
  EXPECT_STREQ(text.data(), "No failures detected");
}

// ---- Measurement sequences --------------------------------------------------------

TEST_F(LaterExports, MeasurementSequenceCountsProfilesAndAdjusts) {
  struct Case {
    const char* name;
    bool bare;
    int adjustResult;
    int result;
  };
  // When the module has AdjustUVChannels, its result replaces that of the measurement, so 117
  // reaches the caller although the dispatcher succeeded. Without it the measurement's own 0 is
  // returned.
  const Case cases[] = {
      {"AdjustUVChannels found", false, 0, 0},
      {"its result is the export's", false, 117, 117},
      {"no AdjustUVChannels", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reloading for each case starts the measurement count again from 0, which is why every case
    // expects a count of exactly 1.
    Load(c.bare);
    script_->adjustResult = c.adjustResult;
    MeasurementLimit(1);
    std::array<double, 40> data{};
    EXPECT_EQ(Measure("PerformMeasurement", data.data()), c.result);
    EXPECT_EQ(Ops(), std::vector<int>{8});
    EXPECT_EQ(MeasurementCount(), 1);
    for (int i = 0; i < 40; ++i) {
      // The test module's AdjustUVChannels sets the first four values to 0.001. The other values,
      // and all 40 in the bare build, arrive as measured.
      const double expected = !c.bare && i < 4 ? 0.001 : script_->values[static_cast<std::size_t>(i)];
      EXPECT_DOUBLE_EQ(data[static_cast<std::size_t>(i)], expected) << i;
    }
    EXPECT_EQ(script_->adjustCalls, c.bare ? 0 : 1);
  }
}

TEST_F(LaterExports, AFailedMeasurementIsReturnedUntouchedAndUncounted) {
  // A failing dispatcher ends the sequence at once: MeasureInto copies nothing, and counting,
  // profiling and the UV adjustment are not reached.
  script_->results[8] = 116;
  MeasurementLimit(1);
  std::array<double, 40> data;
  data.fill(kUntouched);
  EXPECT_EQ(Measure("PerformMeasurement", data.data()), 116);
  EXPECT_EQ(MeasurementCount(), 0);
  EXPECT_EQ(script_->adjustCalls, 0);
  EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](double v) { return v == kUntouched; }));
}

// Operations 37, 127 and 128 that do nothing: 0, nothing touched, nothing counted.
TEST_F(LaterExports, AnOperationThatMeasuresNothingTouchesAndCountsNothing) {
  // The limit, profiling and logging are all switched on so that any step run by mistake leaves a
  // trace in the count, the log or the profiled flag.
  MeasurementLimit(1);
  ProfilingOn();
  script_->form = LaterForm::Logging;
  for (const char* name : {"PerformRemoteMeasurement", "PerformTriggerMeasurement", "PerformMeasurement_SCI_SCE",
                           "PerformTriggerMeasurement_SCI_SCE"}) {
    SCOPED_TRACE(name);
    std::array<double, 80> data;
    // The SCI/SCE forms may write 2 * 40 values, so the buffer is sized for them in all four
    // cases.
    data.fill(kUntouched);
    int result = -99;
    if (std::string(name) == "PerformMeasurement_SCI_SCE") {
      char status[32] = "CRIILL  CRIILL";
      result = MeasureSciSce(data.data(), status);
    } else if (std::string(name) == "PerformTriggerMeasurement_SCI_SCE") {
      result = Get<int (*)(double*, int)>(name)(data.data(), 0);
    } else {
      result = Measure(name, data.data());
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](double v) { return v == kUntouched; }));
  }
  // The dispatcher was asked each time and answered 0 without writing a value. MeasureInto sees
  // that all its marks are still in place, and the sequence stops there with result 0.
  EXPECT_EQ(Ops(), (std::vector<int>{37, 37, 127, 128}));
  EXPECT_EQ(MeasurementCount(), 0);
  EXPECT_EQ(script_->adjustCalls, 0);
  EXPECT_TRUE(script_->log.empty());
  EXPECT_EQ(Call("IsProfiled"), 0);
}

TEST_F(LaterExports, TriggerMeasurementsHandTheirMessageFlagToTheDispatcher) {
  // The script writes values only for the operations listed here, and both exports below measure
  // with 37.
  script_->fillingOps = {37};
  std::array<double, 40> data{};
  EXPECT_EQ(Get<int (*)(double*, int)>("PerformTriggerMeasurement")(data.data(), 1), 0);
  EXPECT_EQ(Get<int (*)(double*)>("PerformRemoteMeasurement")(data.data()), 0);
  ASSERT_EQ(script_->calls.size(), 2u);
  // Both exports send the same operation and differ only in the argument: the trigger form passes
  // a pointer to its flag, the remote form passes null, which the script records as -1.
  EXPECT_EQ(script_->calls[0].argument, 1);
  EXPECT_EQ(script_->calls[1].argument, -1);  // no argument
  EXPECT_DOUBLE_EQ(data[10], script_->values[10]);
}

TEST_F(LaterExports, SciSceCorrectsBothHalvesWithTheirOwnLetters) {
  script_->form = LaterForm::Logging;
  script_->fillingOps = {127};
  // SCI takes values 0 to 39 and SCE values 40 to 79.
  script_->values = Ramp(80);
  // Six letters and two spaces place the SCE string at index 8. Its mode letter 'T' is then at 9
  // and its specular letter 'E' at 10, where SciSceSequence reads them.
  script_->statusText = "CRIILL  CTEILL";
  std::array<double, 80> data{};
  char status[32] = "";
  EXPECT_EQ(MeasureSciSce(data.data(), status), 0);
  EXPECT_STREQ(status, "CRIILL  CTEILL");
  // Profiling off: each half logged on its own, 40 values each.
  ASSERT_EQ(script_->loggedValues.size(), 2u);
  EXPECT_EQ(script_->loggedValues[0].front(), script_->values[0]);
  EXPECT_EQ(script_->loggedValues[1].front(), script_->values[40]);
  EXPECT_EQ(script_->loggedValues[1].size(), 40u);
  // AdjustUVChannels ran on both halves.
  EXPECT_EQ(script_->adjustCalls, 2);
  // Index 40 is the first SCE value, set to 0.001 by the second AdjustUVChannels call. Index 44 is
  // the first one past the four that the call changes, so it is still as measured.
  EXPECT_DOUBLE_EQ(data[40], 0.001);
  EXPECT_DOUBLE_EQ(data[44], script_->values[44]);
}

TEST_F(LaterExports, SciSceProfilesEachHalfWithItsSpecularLetter) {
  // With the gain at 100 percent and no general offset, the specular offset of 3 is what separates
  // the two halves. Using one half's letter for the other would fail the comparison.
  const ProfileFileContents contents = Profiling(100, 0, 3);
  script_->fillingOps = {127};
  script_->values = Ramp(80, 0.2, 0.005);
  script_->statusText = "CRIILL  CREILL";  // SCI included, SCE excluded
  std::array<double, 80> data{};
  char status[32] = "";
  EXPECT_EQ(MeasureSciSce(data.data(), status), 0);
  EXPECT_EQ(Call("IsProfiled"), 1);
  // Indexes 5 and 45 are the same position in the two halves: 0.225 measured in SCI and 0.425 in
  // SCE.
  EXPECT_NEAR(data[5], Corrected(script_->values[5], contents, true), 1e-9);
  EXPECT_NEAR(data[45], Corrected(script_->values[45], contents, false), 1e-9);
}

// The mode letter chooses the correction's kind, unless the framework's
// profiling step has none.
TEST_F(LaterExports, SciSceTakesTheKindFromTheModeLetterUnlessThereIsNone) {
  for (const LaterForm form : {LaterForm::Plain, LaterForm::WithoutKind}) {
    SCOPED_TRACE(form == LaterForm::Plain ? "with a kind" : "without");
    // The transmission gain of 80 differs from the reflectance gain of 100, so the result tells
    // which kind the correction used.
    const ProfileFileContents contents = Profiling(100, 0, 0, 80.0);
    // This has to follow Profiling, which sets the logging form itself.
    script_->form = form;
    script_->fillingOps = {127};
    script_->values = Ramp(80, 0.2, 0.005);
    script_->statusText = "CTIILL  CRIILL";  // SCI in transmission, SCE in reflectance
    std::array<double, 80> data{};
    char status[32] = "";
    EXPECT_EQ(MeasureSciSce(data.data(), status), 0);
    // In the form without a kind the letter 'T' is ignored, and the SCI half is corrected as
    // reflectance like the SCE half.
    const bool transmission = form == LaterForm::Plain;
    EXPECT_NEAR(data[5], Corrected(script_->values[5], contents, true, transmission), 1e-9);
    EXPECT_NEAR(data[45], Corrected(script_->values[45], contents, true, false), 1e-9);
  }
}

TEST_F(LaterExports, ExpiryRefusesAndTheLimitCounts) {
  // Anything the session complains about becomes a test failure.
  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  // With a limit of 2 the first two measurements pass and the third attempt finds the calibration
  // expired.
  MeasurementLimit(1, 2);
  std::array<double, 80> data{};
  EXPECT_EQ(Measure("PerformMeasurement", data.data()), 0);
  EXPECT_EQ(Measure("PerformMeasurement", data.data()), 0);
  EXPECT_EQ(MeasurementCount(), 2);
  // Forgets the two good measurements, so the empty record checked below proves that the refused
  // ones never reached the dispatcher.
  script_->calls.clear();
  char status[32] = "";
  // One answer for each of the three refused exports. Pending must be 0 afterwards, so each
  // refusal has shown its message box exactly once.
  for (int i = 0; i < 3; ++i) ui->AnswerMessageBox("The calibration has expired.", IDOK);
  EXPECT_EQ(Measure("PerformMeasurement", data.data()), 123);
  EXPECT_EQ(MeasureSciSce(data.data(), status), 123);
  EXPECT_EQ(Get<int (*)(double*, char*, int)>("PerformGlossMeasurement")(data.data(), status, 0), 123);
  EXPECT_TRUE(script_->calls.empty());
  EXPECT_EQ(ui->Pending(), 0u);
  MeasurementLimit(0);
  // With the limit off, the same call gets past the expiry check and ends with -1 instead of 123.
  EXPECT_EQ(Get<int (*)(double*, char*, int)>("PerformGlossMeasurement")(data.data(), status, 0), -1);
}

// ---- The profiling step ----------------------------------------------------------

TEST_F(LaterExports, WithoutAProfileTheMeasurementSucceedsUnprofiled) {
  Load(true);
  ProfilingOn();
  script_->form = LaterForm::Logging;
  std::array<double, 40> data{};
  EXPECT_EQ(Measure("PerformMeasurement", data.data()), 0);  // 401 is not passed on
  EXPECT_EQ(Call("IsProfiled"), 0);
  EXPECT_DOUBLE_EQ(data[7], script_->values[7]);
  // There is no line for the data before profiling, because the profile failed to load and no
  // correction was tried. The values are still logged once, uncorrected.
  const std::vector<std::string> expected{"UNABLE TO INITIALIZE CALVENTO: Spectral Data without profiling",
                                          "values:40", ""};
  EXPECT_EQ(script_->log, expected);
}

TEST_F(LaterExports, AProfileCorrectsAndIsLoggedBeforeAndAfter) {
  ProfileFileContents contents = Profiling(90, 1);
  std::array<double, 40> data{};
  EXPECT_EQ(Measure("PerformMeasurement", data.data()), 0);
  EXPECT_EQ(Call("IsProfiled"), 1);
  // The first, a middle and the last value, to cover both ends of the spectrum.
  for (int i : {0, 17, 39}) {
    EXPECT_NEAR(data[static_cast<std::size_t>(i)], Corrected(script_->values[static_cast<std::size_t>(i)], contents, true),
                1e-9);
  }
  const std::vector<std::string> expected{"Spectral Data BEFORE profiling", "values:40", "",
                                          "Spectral Data AFTER profiling", "values:40", ""};
  EXPECT_EQ(script_->log, expected);
  ASSERT_EQ(script_->loggedValues.size(), 2u);
  // The first logged set is what the instrument measured, the second what the caller received. The
  // log hook is therefore called once on each side of the correction.
  EXPECT_EQ(script_->loggedValues[0][17], script_->values[17]);
  EXPECT_EQ(script_->loggedValues[1][17], data[17]);

  // The object failing to correct: 125 inside, the measurement still 0, not profiled.
  contents.fail = "CorrectSpectrum";
  // Rewriting the file is enough, since each measurement makes a new client that loads the profile
  // again.
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kProfileFile, contents));
  script_->log.clear();
  EXPECT_EQ(Measure("PerformMeasurement", data.data()), 0);
  EXPECT_EQ(Call("IsProfiled"), 0);
  // Entry 3 follows the line before profiling, its values and an empty line. It stands where a
  // successful correction logs the line after profiling.
  EXPECT_EQ(script_->log.at(3), "PROFILING DLL FAILED TO PROFILE: Spectral Data without profiling");
}

TEST_F(LaterExports, ATwentyValueSpectrumIsCorrectedThroughFortyAndStaysTwenty) {
  const ProfileFileContents contents = Profiling(95);
  // 20 values at 20 nm are spread onto 40 at 10 nm, corrected there, and every second one is
  // copied back: value 7 returns from index 14.
  state_->nWavelengthCount = 20;
  state_->nWavelengthInterval = 20;
  script_->values = Ramp(20, 0.1, 0.03);
  // The buffer is twice as long as the spectrum. If the 40-value copy leaked out, it would
  // overwrite the untouched second half.
  std::array<double, 40> data;
  data.fill(kUntouched);
  EXPECT_EQ(Measure("PerformMeasurement", data.data()), 0);
  EXPECT_EQ(Call("IsProfiled"), 1);
  for (int i = 0; i < 20; ++i) {
    EXPECT_NEAR(data[static_cast<std::size_t>(i)], Corrected(script_->values[static_cast<std::size_t>(i)], contents, true),
                1e-9)
        << i;
  }
  for (int i = 20; i < 40; ++i) EXPECT_EQ(data[static_cast<std::size_t>(i)], kUntouched) << i;
  // The log shows the caller's 20 values, not the 40-value copy used for the correction.
  EXPECT_EQ(script_->log.at(1), "values:20");
}

TEST_F(LaterExports, ProfilingSwitchedOffOrWithoutAnInterfaceObject) {
  // A working profile with a gain of 50 is installed, so unchanged data can only mean that the
  // correction was skipped.
  Profiling(50);
  std::array<double, 40> data{};
  struct Case {
    const char* name;
    int enabled, communications;
    bool noInterface;
    std::vector<std::string> log;
  };
  // Each case breaks a single condition and leaves the others met. All three give the same log and
  // still a successful measurement, because the profiling step's result, 114 without an object, is
  // not passed on.
  const Case cases[] = {
      {"disabled", 0, 1, false, {"Spectral Data (profiling disabled)", "values:40"}},
      {"not communicating", 1, 0, false, {"Spectral Data (profiling disabled)", "values:40"}},
      {"no interface object", 1, 1, true, {"Spectral Data (profiling disabled)", "values:40"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfilingOn();
    state_->bCalventoEnabled = c.enabled;
    state_->bCommunications = c.communications;
    script_->noInterface = c.noInterface;
    script_->log.clear();
    EXPECT_EQ(Measure("PerformMeasurement", data.data()), 0);
    EXPECT_EQ(Call("IsProfiled"), 0);
    EXPECT_DOUBLE_EQ(data[9], script_->values[9]);
    EXPECT_EQ(script_->log, c.log);
  }
  // The exports own the interface objects they create, so none may be left once a call has
  // returned.
  EXPECT_EQ(script_->interfacesAlive, 0);
}

// ---- The interface object's exports --------------------------------------------------

TEST_F(LaterExports, InterfaceObjectExportsAndTheirResultsWithoutAnObject) {
  struct Row {
    const char* name;
    int withObject, withoutObject;
  };
  // With an object, its own answer is passed on, here 111 or 0. Without one, each export has a
  // fixed answer: 0, except for IsEmbeddedProfileExpired, which then reports 1.
  const Row rows[] = {
      {"EnableEmbeddedCalvento", 111, 0},    {"DisableEmbeddedCalvento", 111, 0},
      {"ResetEmbeddedCalventoExpiration", 111, 0}, {"IsEmbeddedCalventoEnabled", 0, 0},
      {"IsEmbeddedCalventoSupported", 0, 0}, {"IsEmbeddedProfileExpired", 0, 1},
      {"SetEmbeddedProfileDaysToExpiration", 111, 0},
  };
  for (bool noInterface : {false, true}) {
    script_->noInterface = noInterface;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (noInterface ? " without" : " with"));
      const int result = std::string(row.name) == "SetEmbeddedProfileDaysToExpiration" ? Call(row.name, 30)
                                                                                        : Call(row.name);
      EXPECT_EQ(result, noInterface ? row.withoutObject : row.withObject);
    }
    char text[64] = {};
    EXPECT_EQ(Get<int (*)(char*)>("GetEmbeddedProfile")(text), noInterface ? 0 : 111);
    EXPECT_EQ(Get<int (*)(char*, int)>("SendEmbeddedProfile")(text, 4), noInterface ? 0 : 111);
  }
  // These exports work through the interface object alone, so the dispatcher must have recorded
  // nothing.
  EXPECT_TRUE(script_->calls.empty());
  EXPECT_EQ(script_->interfacesAlive, 0);
}

TEST_F(LaterExports, CalventoSwitches) {
  struct Case {
    bool noInterface;
    int enableResult, enabledAfter;
  };
  // Without an interface object EnableCalvento still returns 0 but leaves the switch off, so its
  // result alone does not tell whether profiling is on.
  for (const Case& c : {Case{false, 0, 1}, Case{true, 0, 0}}) {
    SCOPED_TRACE(c.noInterface);
    script_->noInterface = c.noInterface;
    state_->bCalventoEnabled = 0;
    EXPECT_EQ(Call("EnableCalvento"), c.enableResult);
    EXPECT_EQ(state_->bCalventoEnabled, c.enabledAfter);
    // Set by hand because EnableCalvento leaves it at 0 in the second case, and DisableCalvento
    // needs something to clear.
    state_->bCalventoEnabled = 1;
    EXPECT_EQ(Call("DisableCalvento"), 0);
    EXPECT_EQ(state_->bCalventoEnabled, 0);  // disabled with or without an object
  }
}

TEST_F(LaterExports, ConfiguredToProfileAndDigitalSignature) {
  auto configured = Get<int (*)(int*, char*)>("IsConfiguredToProfile");
  // Starts at 5 so that the 0 expected below must have been written by the call.
  int out = 5;
  EXPECT_EQ(configured(&out, nullptr), 1);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(Call("TestLimitsSuspended"), 1);
  // This form brings its own IsConfiguredToProfile, which takes precedence over the interface
  // object. Both answer 1 here, so the call counter is what shows which one ran.
  script_->form = LaterForm::WithoutKind;
  EXPECT_EQ(configured(nullptr, nullptr), 1);
  EXPECT_EQ(script_->ownConfigureCalls, 1);
  script_->form = LaterForm::Plain;
  script_->noInterface = true;
  EXPECT_EQ(configured(&out, nullptr), 1);

  auto signature = Get<int (*)(char*)>("GetDigitalSignature");
  char text[128] = {};
  // With this at 1 the signature comes from the interface object. At 0, further down, it comes
  // from a profile client, and the result is that of loading the profile for the serial number.
  state_->bEmbeddedProfiling = 1;
  EXPECT_EQ(signature(text), 114);  // no object
  script_->noInterface = false;
  EXPECT_EQ(signature(text), 0);
  EXPECT_STREQ(text, "V2");
  state_->bEmbeddedProfiling = 0;
  std::strcpy(state_->szSerialNumber, "LT1234");
  EXPECT_EQ(signature(text), 401);  // no profile for the serial number
  EXPECT_STREQ(text, "V2");
}

// ---- Optional routines found by name --------------------------------------------------

TEST_F(LaterExports, ErrorTextsAndUnsolicitedDataComeFromTheModulesOwnExports) {
  for (bool bare : {false, true}) {
    SCOPED_TRACE(bare ? "bare" : "full");
    Load(bare);
    // Filled beforehand to show that GetErrorMessage leaves the buffer alone when the module has
    // no DecipherErrorMessage.
    char text[80] = "unchanged";
    auto errorMessage = Get<int (*)(int, char*)>("GetErrorMessage");
    EXPECT_EQ(errorMessage(0, text), bare ? -1 : 0);
    EXPECT_STREQ(text, bare ? "unchanged" : "No errors occurred!");
    auto unsolicited = Get<int (*)(std::intptr_t)>("UnsolicitedCallback");
    // A trigger mode of 0 or less makes the callback return 0 before it looks for the module's own
    // routine, so the routine's counter stays at 0.
    state_->nTriggerMode = 0;
    EXPECT_EQ(unsolicited(42), 0);
    EXPECT_EQ(script_->unsolicitedCalls, 0);
    state_->nTriggerMode = 1;
    // 7 is the answer of the test module's own routine, handed through unchanged. Without the
    // routine the callback gives 0.
    EXPECT_EQ(unsolicited(42), bare ? 0 : 7);
    EXPECT_EQ(script_->unsolicitedValue, bare ? 0 : 42);
  }
}

TEST_F(LaterExports, SerialNumberEnteredOrReadIntoTheField) {
  struct Case {
    const char* name;
    bool bare;
    int required;
    const char* reply;  // what ReadHead 1 leaves
    const char* serial;
    int valid;
    std::vector<int> ops;
  };
  // Kept as a named object because the table stores only its character pointer, which must stay
  // valid while the rows are used.
  const std::string tooLong(60, '9');
  // When entry is required, the module's own routine supplies the number and there is no traffic.
  // Otherwise operation 1 reads it. An overlong reply is refused as a whole, not cut, so the field
  // stays empty.
  const Case cases[] = {
      {"entered", false, 1, "", "LT1234", 1, {}},
      {"nothing to enter with", true, 1, "", "", 0, {}},
      {"read", false, 0, "LT777", "LT777", 1, {1}},
      {"a reply the field cannot hold", false, 0, tooLong.c_str(), "", 0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.bare);
    std::strcpy(state_->szSerialPrefix, "LT");
    state_->bSerialEntryRequired = c.required;
    script_->serialText = c.reply;
    char serial[40] = {};
    EXPECT_EQ(Get<int (*)(char*)>("GetSerialNumber")(serial), 0);
    EXPECT_STREQ(serial, c.serial);
    EXPECT_STREQ(state_->szSerialNumber, c.serial);
    EXPECT_EQ(Ops(), c.ops);
    // Asked last because it judges the number GetSerialNumber has just stored: in each row it is
    // valid exactly when the field is not empty.
    EXPECT_EQ(Call("IsValidInstrument"), c.valid);
  }
}

// ---- Null arguments ------------------------------------------------------------------

TEST_F(LaterExports, NullBuffersAreNeverWrittenThrough) {
  script_->values = Ramp(80);
  // All four measuring operations deliver values, so the exports get as far as the point where
  // they would copy them out. With profiling on as well, the null check has to stop the sequence
  // before the correction.
  script_->fillingOps = {8, 37, 127, 128};
  ProfilingOn();
  EXPECT_EQ(Measure("PerformMeasurement", nullptr), 0);
  EXPECT_EQ(MeasureSciSce(nullptr, nullptr), 0);
  EXPECT_EQ(Get<int (*)(double*, int)>("PerformTriggerMeasurement_SCI_SCE")(nullptr, 0), 0);
  EXPECT_EQ(Get<int (*)(char*, int)>("GetInstrumentStatus")(nullptr, 0), 0);
  EXPECT_EQ(Get<int (*)(char*)>("GetSerialNumber")(nullptr), 0);
  EXPECT_EQ(Get<int (*)(char*)>("GetFirmwareVersion")(nullptr), 0);
  EXPECT_EQ(Get<int (*)(int, char*)>("GetErrorMessage")(0, nullptr), 2000);
  EXPECT_EQ(Get<int (*)(int*, char*)>("IsConfiguredToProfile")(nullptr, nullptr), 1);
  // The result is still that of loading the profile. No profile is installed for LT1234 in this
  // test, hence 401.
  EXPECT_EQ(Get<int (*)(char*)>("GetDigitalSignature")(nullptr), 401);
  using GG = int (*)(double*, double*, double*, double*, double*, double*, double*, double*, double*);
  // The expected result depends on the geometry the module starts with: 0 for a sphere instrument,
  // which is 1, and -1 for the others.
  EXPECT_EQ(Get<GG>("GetGanzGriesserParameters")(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr),
            state_->nGeometry == 1 ? 0 : -1);
  EXPECT_EQ(Get<int (*)(char*)>("GetLanguage")(nullptr), 0);
}

}  // namespace
