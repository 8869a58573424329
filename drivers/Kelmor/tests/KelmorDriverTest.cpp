// The Kelmor family libraries as applications load them: the family
// differences, settings, emulation and what a caller hands in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>
#include <plat/resource.h>
#include <plat/ui_script.h>

#include "LoadedDriver.h"
#include "TestHome.h"
#include "exports/DriverCodes.h"

using hubrix::test::LoadedDriver;

namespace {

// The tests here load a library with no instrument behind it: they read its plain exports and
// settings, or call SetEmulationMode before InitializeDriver so that the replies are canned ones.
class Driver : public ::testing::Test {
 protected:
  // The time scale belongs to the platform and not to the fixture, so TearDown sets it back to 0
  // before another test runs.
  void SetUp() override { plat::SetTimeScale(0.01); }
  void TearDown() override { plat::SetTimeScale(0); }
  // A message from the scripted session fails the test through ADD_FAILURE, which is nonfatal, so
  // the test body still runs to its end.
  plat::ui::ScriptedSession ui_{[](const std::string& m) { ADD_FAILURE() << m; }};

  // A file that can't be opened gives an empty string, not an error. Checks that a key is present
  // then fail, but a check that one is absent would pass.
  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // ReadHead gets one zeroed buffer for its text, and whatever stands in it is returned even when
  // the call fails, so pass result where the code matters.
  std::string Op(const LoadedDriver& d, int operation, int* result = nullptr, double* data = nullptr) {
    char text[64] = {};
    const int r = d.ReadHead(operation, data, nullptr, text);
    if (result != nullptr) *result = r;
    return text;
  }
};

TEST_F(Driver, FamilyDefaults) {
  struct Case {
    const char* module;
    const char* name;
    int revision, oj, trigger, sce, geometry, specularRequired;
    unsigned emulatingText;
  };
  // The Dunmore library reports itself as Kelmark, so module and name differ in its row.
  const Case cases[] = {
      {KELMOR_MODULE, "Kelmor", 12, 9, 2, 1, 0, 0, 119},
      {KELVANE_MODULE, "Kelvane", 9, 0, 2, 0, 1, 1, 121},
      {DUNMORE_MODULE, "Kelmark", 10, 0, 0, 1, 0, 0, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedDriver d(c.module);
    ASSERT_TRUE(d.Loaded());
    EXPECT_EQ(d.Text("GetInstrumentName"), c.name);
    EXPECT_EQ(d.Text("GetEmulationName"), c.name);
    EXPECT_EQ(d.Call("GetDriverRevision"), c.revision);
    EXPECT_EQ(d.Call("GetOJReference"), c.oj);
    EXPECT_EQ(d.Call("GetTriggerMode"), c.trigger);
    EXPECT_EQ(d.Call("SCESupported"), c.sce);
    EXPECT_EQ(d.Call("GetGeometry"), c.geometry);
    EXPECT_EQ(d.Call("GetSpecularComponentRequired"), c.specularRequired);
    EXPECT_EQ(d.Call("GetStatusLength"), 17);
    EXPECT_EQ(d.Call("GetWavelengthCount"), 40);
    EXPECT_EQ(d.Call("GetAngleCount"), 1);
    EXPECT_EQ(d.Call("GetDownloadMode"), 3);
    EXPECT_EQ(d.Call("GetUploadMode"), 1);
    // The same text has a different string ID in each library (119, 121, 120), so the lookup goes
    // through the handle of the library under test.
    EXPECT_EQ(plat::res::LoadString(d.Handle(), c.emulatingText), "Emulating Instrument");
  }
}

TEST_F(Driver, ModeKeysOfTheFamily) {
  const auto home = std::filesystem::path(hubrix::test::CurrentHome()) / "drivers";
  { LoadedDriver kelmor(KELMOR_MODULE, {{"VSAV", "1"}, {"WARNINGS", "3"}}); }
  { LoadedDriver dunmore(DUNMORE_MODULE); }
  // Both libraries were loaded in their own blocks and are gone by now; the INI files are read
  // only after that.
  const std::string kelmorIni = ReadFile(home / "Kelmor" / "Kelmor.INI");
  // WARNINGS=3 is the value handed in above. MODE and HOLD_PORT_OPEN were not handed in, yet they
  // must be in the file with these values.
  for (const char* key : {"VSAV=", "WARNINGS=3", "MODE=0", "HOLD_PORT_OPEN=1"}) {
    EXPECT_NE(kelmorIni.find(key), std::string::npos) << key;
  }
  // The folder carries the library's name, the file the instrument's.
  const std::string kelmarkIni = ReadFile(home / "Dunmore" / "Kelmark.INI");
  EXPECT_NE(kelmarkIni.find("WARNINGS=0"), std::string::npos);
  EXPECT_NE(kelmarkIni.find("PORT="), std::string::npos);
  // This absence means something only because the two checks before it have shown that the file
  // was read.
  EXPECT_EQ(kelmarkIni.find("VSAV"), std::string::npos);
}

TEST_F(Driver, EmulatedMeasurementsCycleThroughElevenCannedReplies) {
  LoadedDriver d(KELMOR_MODULE);
  ASSERT_EQ(d.Call("SetEmulationMode", 1), RESULT_OK);
  ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  EXPECT_EQ(d.Text("GetSerialNumber"), "CC0000");
  std::vector<std::vector<double>> spectra;
  for (int i = 0; i < 12; ++i) {
    std::vector<double> data(40, -1.0);
    ASSERT_EQ(d.Measure(data.data()), RESULT_OK) << i;
    // The vector starts at -1, so a value the driver left unwritten fails here.
    for (double v : data) ASSERT_GT(v, 0.0) << i;
    spectra.push_back(data);
  }
  // Eleven replies hold only six different spectra: replies 0 to 5 differ, 6 to 10 repeat 0 to 4,
  // and the cycle restarts at 11. Reply 5 therefore has no twin within a cycle.
  EXPECT_EQ(std::set<std::vector<double>>(spectra.begin(), spectra.begin() + 6).size(), 6u);
  for (int i = 6; i < 11; ++i) EXPECT_EQ(spectra[i], spectra[i - 6]) << i;
  EXPECT_EQ(spectra[11], spectra[0]);
}

TEST_F(Driver, EmulatedDownloadGivesTheCannedStandardAndTrial) {
  LoadedDriver d(KELMOR_MODULE);
  ASSERT_EQ(d.Call("SetEmulationMode", 1), RESULT_OK);
  ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  std::vector<double> data(40, -1.0);
  int result = -1;
  // Operations 39 and 41 give the number of stored standards and trials as text; 42 and 43 then
  // fetch one, with name, date and time parted by carriage returns.
  EXPECT_EQ(Op(d, 39, &result), "1");
  EXPECT_EQ(Op(d, 42, &result, data.data()), "DSTD\r03/21/97\r13:38:04");
  EXPECT_EQ(result, RESULT_OK);
  EXPECT_EQ(Op(d, 41, &result), "1");
  EXPECT_EQ(Op(d, 43, &result, data.data()), "DTRIAL\r03/21/97\r13:38:04");
  for (double v : data) EXPECT_GT(v, 0.0);
}

TEST_F(Driver, KelvaneEmulatedSpecularSettings) {
  LoadedDriver d(KELVANE_MODULE);
  ASSERT_EQ(d.Call("SetEmulationMode", 1), RESULT_OK);
  ASSERT_EQ(d.Call("InitializeDriver"), RESULT_OK);
  int result = -1;
  Op(d, COMM_SPECULAR_EXCLUDED, &result);
  EXPECT_EQ(result, RESULT_OK);
  EXPECT_EQ(d.Call("SCESupported"), 1);
  // Only the fourth status character follows the specular setting: 1101 when excluded, 1100 when
  // included. SCESupported changes with it.
  EXPECT_EQ(Op(d, COMM_INSTRSTATUS, &result).substr(0, 4), "1101");
  Op(d, COMM_SPECULAR_INCLUDED, &result);
  EXPECT_EQ(d.Call("SCESupported"), 0);
  EXPECT_EQ(Op(d, COMM_INSTRSTATUS, &result).substr(0, 4), "1100");
}

TEST_F(Driver, CallerTextsThatAreNullOrShortReadAsNoFlag) {
  for (const char* module : {KELMOR_MODULE, KELVANE_MODULE, DUNMORE_MODULE}) {
    SCOPED_TRACE(module);
    LoadedDriver d(module);
    struct Case {
      int operation;
      const char* text;
      int result;
    };
    // Kelmor answers 0 to COMM_TRANSCHECK even when the flag is set; the other two libraries
    // report it.
    const bool transCheck = std::string(module) != KELMOR_MODULE;
    // The flag is found by position: the fourth character for COMM_UVCHECK, the second for
    // COMM_TRANSCHECK. "000" ends before the fourth and so counts as not set.
    const Case cases[] = {
        {COMM_UVCHECK, nullptr, 0}, {COMM_UVCHECK, "000", 0}, {COMM_UVCHECK, "0001", 1},
        {COMM_TRANSCHECK, nullptr, 0}, {COMM_TRANSCHECK, "0", 0}, {COMM_TRANSCHECK, "01", transCheck ? 1 : 0},
    };
    for (const Case& c : cases) {
      char buffer[8] = {};
      // The text is copied because ReadHead takes a writable buffer. The longest case has four
      // characters, which leaves zeros behind it in the eight bytes.
      if (c.text != nullptr) std::snprintf(buffer, sizeof buffer, "%s", c.text);
      EXPECT_EQ(d.ReadHead(c.operation, nullptr, nullptr, c.text != nullptr ? buffer : nullptr), c.result)
          << c.operation << " " << (c.text != nullptr ? c.text : "null");
    }
    // Upload of no text.
    ASSERT_EQ(d.Call("SetEmulationMode", 1), RESULT_OK);
    EXPECT_EQ(d.ReadHead(47, nullptr, nullptr, nullptr), RESULT_REQUEST_FAILED);
  }
}

}  // namespace
