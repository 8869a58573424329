// The profile client against the substitute profile object.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <plat/registry.h>

#include "PanelTestInstrument.h"
#include "ProfilerSetup.h"
#include "exports/InstrumentDescriptor.h"
#include "profile/ProfileClient.h"

using hubrix::sim::ProfileFileContents;

namespace {

constexpr const char* kFile = "C:\\Calvento\\Profiles\\PLMX0001.ini";

// 0.02, 0.04, ... : a measured spectrum of `count` values.
std::vector<double> Measured(int count) {
  std::vector<double> v(static_cast<std::size_t>(count));
  // Each block of 40 repeats the ramp, lifted by 0.001: index 0 gives 0.02, index 39 gives 0.41
  // and index 40 gives 0.021, so neighbouring angles differ.
  for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = 0.02 + 0.01 * (i % 40) + 0.001 * (i / 40);
  return v;
}

// Follows the conversions of CProfileClient::Apply step by step: percent in single precision,
// correction, then back to a fraction in double. Narrowing to float at another point would shift
// the result beyond what ASSERT_DOUBLE_EQ accepts.
double Corrected(double value, const ProfileFileContents& contents, bool specularIncluded) {
  const double v = static_cast<double>(
                       hubrix::sim::ExpectedCorrection(static_cast<float>(value * 100.0), contents, specularIncluded)) *
                   0.01;
  // Written as v >= 0 so that a NaN fails the test and becomes 0 as well.
  return v >= 0 ? v : 0;
}

class ProfileClientTest : public ::testing::Test {
 protected:
  void SetUp() override { paneltest::ResetDriver(); }

  // The substitute registered with a profile for the instrument's serial number.
  void Install(const ProfileFileContents& contents, bool fallbackKey = false) {
    // ASSERT macros return from the function they stand in, so this helper has to stay void.
    ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
    ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
    ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(contents.serial, kFile, fallbackKey));
  }
};

// Runs the whole path from registry lookup to corrected values, one lookup condition per row.
TEST_F(ProfileClientTest, FindsTheProfileUnderEitherKeyAndCorrectsEachAngle) {
  struct Case {
    const char* name;
    bool registered;     // the ProgID exists
    bool hasKey;         // a profile key names the instrument's serial number
    bool fallbackKey;
    const char* serial;  // of the key
    int specular;        // nSpecularComponent
    bool corrected;
  };
  // The two corrected rows use specular 0 and 1, which Apply passes on as specularIncluded 1 and
  // 0, so both sides of that inversion are checked.
  const Case cases[] = {
      {"main key", true, true, false, "PLMX0001", 0, true},
      {"fallback key", true, true, true, "PLMX0001", 1, true},
      {"another instrument's key", true, true, false, "PLMX0002", 0, false},
      {"no key", true, false, false, "PLMX0001", 0, false},
      {"no ProgID", false, true, false, "PLMX0001", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole test, so each row resets the driver itself, before it sets the
    // state block.
    paneltest::ResetDriver();
    stComm.nSpecularComponent = c.specular;
    ProfileFileContents contents;
    contents.serial = c.serial;
    contents.gain = 95;
    contents.offset = 1.5;
    contents.specularOffset = 0.25;
    if (c.registered) {
      ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
    } else {
      // The row before has already unregistered the object, so this call must also succeed when
      // nothing is registered.
      ASSERT_EQ(hubrix::sim::UnregisterSubstituteProfiler(), plat::S_OK);
    }
    ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
    if (c.hasKey) {
      ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(c.serial, kFile, c.fallbackKey));
    }

    // 160 values and one beyond the count that must stay as it is.
    std::vector<double> data = Measured(161);
    const std::vector<double> before = data;
    ApplyCalventoProfile(data.data(), 160);
    for (std::size_t i = 0; i < 160; ++i) {
      // Without a loaded profile Apply returns before its single-precision conversion, so the
      // values keep their full double precision.
      const double expected = c.corrected ? Corrected(before[i], contents, c.specular == 0) : before[i];
      ASSERT_DOUBLE_EQ(data[i], expected) << i;
    }
    EXPECT_EQ(data[160], before[160]);
    // Load asks for the serial number only once the object exists, so without the ProgID the bound
    // is 0.
    EXPECT_GE(paneltest::TheInstrument().serialRequests, c.registered ? 1 : 0);
    hubrix::sim::UnregisterSubstituteProfiler();
    // The rows share the registry: a key left for PLMX0001 by an earlier row would let the "no
    // key" row find a profile.
    plat::reg::DeleteTree(plat::reg::Root::LocalMachine, "Software\\Tavrell");
  }
}

TEST_F(ProfileClientTest, NegativeResultsBecomeZero) {
  ProfileFileContents contents;
  contents.negative = true;
  Install(contents);
  std::vector<double> data = Measured(40);
  ApplyCalventoProfile(data.data(), 40);
  for (double v : data) EXPECT_EQ(v, 0.0);
}

TEST_F(ProfileClientTest, OnlyWholeAnglesAreCorrected) {
  ProfileFileContents contents;
  contents.offset = 2;
  Install(contents);
  struct Case {
    int count;
    int corrected;  // leading values corrected
  };
  // A block counts only if it ends within the count: with 100, blocks end at 40 and 80 and the
  // next would end at 120. Counts 39 and 0 return before a client is opened. The buffer always
  // holds 120 values, so writes past the count show.
  for (const Case c : {Case{40, 40}, Case{100, 80}, Case{39, 0}, Case{0, 0}}) {
    std::vector<double> data = Measured(120);
    const std::vector<double> before = data;
    ApplyCalventoProfile(data.data(), c.count);
    for (int i = 0; i < 120; ++i) {
      const double expected = i < c.corrected ? Corrected(before[i], contents, true) : before[i];
      ASSERT_DOUBLE_EQ(data[i], expected) << c.count << " at " << i;
    }
  }
  ApplyCalventoProfile(nullptr, 40);  // nothing to correct
}

// Uses the client directly, because ApplyCalventoProfile discards the result of Apply and keeps
// its own client's flags out of sight.
TEST_F(ProfileClientTest, ClientStatesAndTheObjectsAnswers) {
  struct Case {
    const char* name;
    void (*edit)(ProfileFileContents&);
    bool available, loaded;
    int applyResult;
    // Needed beside applyResult, since Apply returns 0 both for corrected values and when no
    // profile is loaded.
    bool valuesCorrected;
  };
  // The object counts as available in each row because Load sets that flag before it tries the
  // profile file, and an error there ends only the loading.
  const Case cases[] = {
      {"profile ready", [](ProfileFileContents&) {}, true, true, 0, true},
      {"file not loaded but ready", [](ProfileFileContents& s) { s.loaded = false; }, true, true, 0, true},
      {"neither loaded nor ready", [](ProfileFileContents& s) { s.loaded = s.ready = false; }, true, false, 0, false},
      {"not corrected", [](ProfileFileContents& s) { s.corrected = false; }, true, true, 1, false},
      {"correction fails", [](ProfileFileContents& s) { s.fail = "CorrectSpectrum"; }, true, true, 1, false},
      {"loading fails", [](ProfileFileContents& s) { s.fail = "LoadProfile"; }, true, false, 0, false},
      // A failing call after the object reported the profile loaded keeps it loaded.
      {"profile text fails", [](ProfileFileContents& s) { s.fail = "ProfileText"; }, true, true, 0, true},
      {"ready query fails", [](ProfileFileContents& s) { s.fail = "IsProfileReady"; }, true, true, 0, true},
      {"ready query fails without a load",
       [](ProfileFileContents& s) {
         // With the load refused, only the ready query could still mark the profile as loaded, so
         // its failure leaves the client unloaded.
         s.loaded = false;
         s.fail = "IsProfileReady";
       },
       true, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileFileContents contents;
    contents.gain = 90;
    c.edit(contents);
    Install(contents);
    CProfileClient client;
    // Load returns 0 whatever happens; the outcome shows only in the two flags.
    EXPECT_EQ(client.Load(), 0);
    EXPECT_EQ(client.IsAvailable(), c.available);
    EXPECT_EQ(client.IsLoaded(), c.loaded);
    std::vector<double> data = Measured(40);
    const std::vector<double> before = data;
    EXPECT_EQ(client.Apply(data.data(), 0), c.applyResult);
    for (std::size_t i = 0; i < 40; ++i) {
      const double corrected = Corrected(before[i], contents, true);
      if (c.valuesCorrected) {
        EXPECT_DOUBLE_EQ(data[i], corrected) << i;
      } else {
        // Apply writes its float work array back even when it returns 1, so an exact comparison
        // would fail here.
        EXPECT_NEAR(data[i], before[i], 1e-6) << i;  // at most the single-precision trip
      }
    }
    EXPECT_EQ(client.Release(), 0);
    EXPECT_FALSE(client.IsAvailable());
    EXPECT_FALSE(client.IsLoaded());
  }
}

TEST_F(ProfileClientTest, WithoutTheProgIDNothingIsAvailable) {
  CProfileClient client;
  EXPECT_EQ(client.Load(), 0);
  EXPECT_FALSE(client.IsAvailable());
  EXPECT_FALSE(client.IsLoaded());
  std::array<double, 40> data{};
  // This value has more digits than a float holds, so a needless trip through single precision
  // would break the exact comparison below.
  data.fill(0.123456789);
  EXPECT_EQ(client.Apply(data.data(), 0), 0);
  for (double v : data) EXPECT_EQ(v, 0.123456789);
  EXPECT_EQ(paneltest::TheInstrument().serialRequests, 0);
}

TEST_F(ProfileClientTest, AProfilePathLongerThanTheValueAllowsIsNotUsed) {
  ProfileFileContents contents;
  Install(contents);
  // The path has 3 + 140 + 4 = 147 characters.
  const std::string longPath = "C:\\" + std::string(140, 'p') + ".ini";
  // The file really exists, so a missing file cannot be why the profile stays unloaded.
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(longPath, contents));
  // Replaces the short path that Install stored under the same serial number.
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(contents.serial, longPath));
  CProfileClient client;
  client.Load();
  EXPECT_TRUE(client.IsAvailable());
  EXPECT_FALSE(client.IsLoaded());
}

}  // namespace
