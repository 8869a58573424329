// The later generations' and the manager's profile client against the
// substitute profile object.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <plat/com.h>
#include <plat/registry.h>
#include <plat/ui_script.h>

#include "ProfilerSetup.h"
#include "profile/LaterProfileClient.h"

using hubrix::later::CProfileClient;
using hubrix::sim::ProfileFileContents;
using Form = CProfileClient::Form;

namespace {

// Cases that share this path write the file anew before they load it, so contents from an earlier
// case don't carry over.
constexpr const char* kFile = "C:\\Calvento\\Profiles\\QV1234.ini";

// Forty fractions from 0.05 to 0.05 + 0.02 * 39 = 0.83, that is 5 % to 83 %. None is negative, so
// a negative result can come only from the correction.
std::array<double, 40> Spectrum() {
  std::array<double, 40> v{};
  for (int i = 0; i < 40; ++i) v[static_cast<std::size_t>(i)] = 0.05 + 0.02 * i;
  return v;
}

// Follows a value through the client: times 100 to a percentage, narrowed to float for the object,
// widened and scaled back. The manager's form divides by 100 while the driver forms multiply by
// 0.01, which can differ in the last bit. Anything below zero becomes 0.
double Expected(double value, const ProfileFileContents& c, bool specularIncluded, bool transmission, Form form) {
  const double back = static_cast<double>(hubrix::sim::ExpectedCorrection(static_cast<float>(value * 100.0), c,
                                                                          specularIncluded, transmission));
  const double v = form == Form::Manager ? back / 100.0 : back * 0.01;
  return v >= 0 ? v : 0;
}

// Through single precision and back, uncorrected.
double RoundTrip(double value, Form form) {
  const double back = static_cast<double>(static_cast<float>(value * 100.0));
  return form == Form::Manager ? back / 100.0 : back * 0.01;
}

class LaterProfileClient : public ::testing::Test {
 protected:
  // Registers the object, writes the profile and points the serial's key at it, so it has to run
  // before Load. An ASSERT that fails in here ends only this helper, not the test that called it.
  void Install(const ProfileFileContents& contents, const char* serial = "QV1234", bool fallback = false) {
    ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
    ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
    ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(serial, kFile, fallback));
  }
  std::string Status(CProfileClient& client) {
    char text[64] = {};
    client.GetStatusText(text, sizeof text);
    return text;
  }
};

// Both forms go through the same table. A 401 with IsAvailable true means the object could be
// created but the serial led to no profile; with IsAvailable false the object itself was missing.
TEST_F(LaterProfileClient, LoadFindsTheProfileOrAnswers401) {
  struct Case {
    const char* name;
    bool registered;
    const char* keySerial;  // null: no key
    bool fallback;
    const char* serial;     // given to Load
    int result;
    bool available, loaded;
    const char* status;
  };
  const Case cases[] = {
      {"main key", true, "QV1234", false, "QV1234", 0, true, true, "Profiling"},
      {"fallback key only", true, "QV1234", true, "QV1234", 0, true, true, "Profiling"},
      {"no key for the serial", true, "QV9999", false, "QV1234", 401, true, false, "Profile QV1234 not found"},
      {"not installed", false, "QV1234", false, "QV1234", 401, false, false, "Calvento not installed"},
      // The Profiles key itself and a key below another serial's are never read.
      {"empty serial", true, "", false, "", 401, true, false, "Profile  not found"},
      {"serial naming a subkey", true, "QV1\\QV1234", false, "QV1\\QV1234", 401, true, false,
       "Profile QV1\\QV1234 not found"},
  };
  for (const Form form : {Form::Driver, Form::Manager}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Keys outlive a row. QV1234 is set up in the first two rows, and the third expects 401 for
      // that same serial, so each row starts from an empty tree.
      plat::reg::DeleteTree(plat::reg::Root::LocalMachine, "Software\\Tavrell");
      ProfileFileContents contents;
      // The file exists in every row, so a 401 comes from the key or the registration and not from
      // a missing file.
      ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
      if (c.registered) {
        ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
      } else {
        // Registration also outlives a row, so each row sets it one way or the other. This row
        // still gets its key below, which leaves the missing class as the sole cause of its 401.
        ASSERT_EQ(hubrix::sim::UnregisterSubstituteProfiler(), plat::S_OK);
      }
      ASSERT_TRUE(hubrix::sim::SetProfileLocalFile(c.keySerial, kFile, c.fallback));

      CProfileClient client(form);
      EXPECT_EQ(client.Load(c.serial), c.result);
      EXPECT_EQ(client.IsAvailable(), c.available);
      EXPECT_EQ(client.IsLoaded(), c.loaded);
      EXPECT_EQ(Status(client), c.status);

      auto values = Spectrum();
      const auto before = values;
      // Apply answers 0 with and without a profile, so the return value alone doesn't tell whether
      // anything was corrected.
      EXPECT_EQ(client.Apply(values.data(), 0, 0), 0);
      if (!c.loaded) {
        EXPECT_EQ(values, before);  // untouched without a profile
      }
    }
  }
}

// The file exists at each length, so only the length decides: 127 characters load, 128 don't. The
// 300 case shows that a far longer path isn't cut short and used.
TEST_F(LaterProfileClient, LocalFileFillingItsBufferCountsAsMissing) {
  struct Case {
    std::size_t length;
    int result;
  };
  for (const Case c : {Case{127, 0}, Case{128, 401}, Case{300, 401}}) {
    SCOPED_TRACE(c.length);
    // Folders of at most 100 characters, then the file name.
    std::string file = "C:\\P";
    while (file.size() + 1 + 100 + 4 < c.length) file += "\\" + std::string(99, 'd');
    // The 5 is the backslash plus ".ini". For 300 the loop stops at 4 + 100 + 100 = 204
    // characters, leaving 91 for the name: 204 + 1 + 91 + 4 = 300. For 127 it stops at 104,
    // leaving 18.
    file += "\\" + std::string(c.length - file.size() - 5, 'x') + ".ini";
    ASSERT_EQ(file.size(), c.length);
    ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), plat::S_OK);
    ASSERT_TRUE(hubrix::sim::WriteProfileFile(file, ProfileFileContents{}));
    ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("QV1234", file));
    CProfileClient client;
    EXPECT_EQ(client.Load("QV1234"), c.result);
  }
}

TEST_F(LaterProfileClient, ApplyKindsAndAnswers) {
  struct Case {
    const char* name;
    void (*edit)(ProfileFileContents&);
    // 0 is specular included, 1 excluded.
    int specular;
    // 0 is reflectance, 1 transmission, 2 haze.
    int which;
    // 1 when the object answers that it did not correct; haze gives 0 although nothing is
    // corrected.
    int result;
    enum { Corrected, RoundTripped, Untouched } values;
  };
  const Case cases[] = {
      {"reflectance, specular included", [](ProfileFileContents&) {}, 0, 0, 0, Case::Corrected},
      {"reflectance, specular excluded", [](ProfileFileContents&) {}, 1, 0, 0, Case::Corrected},
      {"transmission", [](ProfileFileContents& c) { c.transmissionGain = 80; c.transmissionOffset = 3; }, 0, 1, 0,
       Case::Corrected},
      {"haze: no correction", [](ProfileFileContents&) {}, 0, 2, 0, Case::RoundTripped},
      {"negative results", [](ProfileFileContents& c) { c.negative = true; }, 0, 0, 0, Case::Corrected},
      {"answered not corrected", [](ProfileFileContents& c) { c.corrected = false; }, 0, 0, 1, Case::RoundTripped},
  };
  for (const Form form : {Form::Driver, Form::Manager}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ProfileFileContents contents;
      contents.gain = 95;
      contents.offset = 1.5;
      contents.specularOffset = 0.25;
      // Runs after the common settings so that a row can override them, and before Install, which
      // writes the contents to the file.
      c.edit(contents);
      Install(contents);
      CProfileClient client(form);
      ASSERT_EQ(client.Load("QV1234"), 0);
      auto values = Spectrum();
      const auto before = values;
      EXPECT_EQ(client.Apply(values.data(), c.specular, c.which), c.result);
      for (std::size_t i = 0; i < values.size(); ++i) {
        // Starts as the input and stays so unless the row expects a correction or a round trip.
        double expected = before[i];
        if (c.values == Case::Corrected) {
          expected = Expected(before[i], contents, c.specular == 0, c.which == 1, form);
        } else if (c.values == Case::RoundTripped) {
          expected = RoundTrip(before[i], form);
        }
        ASSERT_DOUBLE_EQ(values[i], expected) << i;
        // Expected clamps by itself, so this checks the floor of zero independently of that
        // helper.
        ASSERT_GE(values[i], 0.0);
      }
    }
  }
}

TEST_F(LaterProfileClient, NegativeInputCorrectedToANegativeComesBackZero) {
  ProfileFileContents contents;
  contents.offset = -1;  // -0.5 % becomes -1.5 %
  Install(contents);
  CProfileClient client(Form::Manager);
  ASSERT_EQ(client.Load("QV1234"), 0);
  auto values = Spectrum();
  // Replaces 0.11 as the one negative input. The corrected -1.5 % would scale back to -0.015,
  // which the client raises to 0.
  values[3] = -0.005;
  EXPECT_EQ(client.Apply(values.data(), 1, 0), 0);
  EXPECT_EQ(values[3], 0.0);
}

// Each form answers 1 when the object's correction fails, but they differ in whether they show the
// error and in what they leave in the caller's array.
TEST_F(LaterProfileClient, FailingCorrection) {
  ProfileFileContents contents;
  contents.fail = "CorrectSpectrum";
  Install(contents);
  struct Case {
    Form form;
    bool shown;       // the failure's text in a message box
    bool takenBack;   // the values come back through single precision
  } cases[] = {
      {Form::Driver, false, true},
      {Form::ThirdDriver, true, true},
      {Form::Manager, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
    // Queued before Apply, because the box comes up inside that call. The driver form gets no
    // answer scripted, as it reports the failure by its result alone.
    if (c.shown) ui->AnswerMessageBox("Substitute profile: CorrectSpectrum failed", IDOK);
    CProfileClient client(c.form);
    ASSERT_EQ(client.Load("QV1234"), 0);
    auto values = Spectrum();
    const auto before = values;
    EXPECT_EQ(client.Apply(values.data(), 0, 0), 1);
    // The driver's scaling serves for the third driver form too, since only the manager's form
    // divides by 100, and that one leaves its values as they were.
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_DOUBLE_EQ(values[i], c.takenBack ? RoundTrip(before[i], Form::Driver) : before[i]);
    EXPECT_TRUE(ui->WaitIdle());
  }
}

// The third generation's driver form holds the object's third interface
// too; an error the object raises while loading is shown, and nothing is
// loaded.
TEST_F(LaterProfileClient, ThirdDriverFormShowsALoadError) {
  ProfileFileContents contents;
  contents.fail = "LoadProfile";
  Install(contents);
  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  ui->AnswerMessageBox("Substitute profile: LoadProfile failed", IDOK);
  CProfileClient client(Form::ThirdDriver);
  EXPECT_EQ(client.Load("QV1234"), CProfileClient::kNotLoaded);
  // The object was created, so it counts as available even though its profile did not load.
  EXPECT_TRUE(client.IsAvailable());
  EXPECT_FALSE(client.IsLoaded());
  EXPECT_TRUE(ui->WaitIdle());
}

// A profile the object reported loaded stays loaded when a later call of
// the loading sequence (the ready query, the text) fails: the spectrum is
// corrected.  One that was never reported loaded is not.
TEST_F(LaterProfileClient, LoadKeepsWhatTheObjectReportedBeforeAnError) {
  struct Case {
    const char* fail;
    bool loadAnswer;  // LoadProfile's answer
    bool loaded;
  };
  const Case cases[] = {
      {"IsProfileReady", true, true},
      {"ProfileText", true, true},
      {"IsProfileReady", false, false},
  };
  for (const Form form : {Form::Driver, Form::ThirdDriver, Form::Manager}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.fail) + (c.loadAnswer ? " after a load" : " without a load") + ", form " +
                   std::to_string(static_cast<int>(form)));
      ProfileFileContents contents;
      contents.fail = c.fail;
      contents.loaded = c.loadAnswer;
      // With 2 added, the first value goes out as 5 %, becomes 7 % and returns as 0.07.
      contents.offset = 2;  // a correction shows
      Install(contents);
      plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
      // Only the third driver form shows an error from the loading sequence. The manager's form
      // stays silent here, although it does show a failed correction.
      if (form == Form::ThirdDriver) ui->AnswerMessageBox(std::string("Substitute profile: ") + c.fail + " failed", IDOK);
      CProfileClient client(form);
      EXPECT_EQ(client.Load("QV1234"), c.loaded ? 0 : CProfileClient::kNotLoaded);
      EXPECT_TRUE(client.IsAvailable());
      EXPECT_EQ(client.IsLoaded(), c.loaded);
      auto values = Spectrum();
      const auto before = values;
      EXPECT_EQ(client.Apply(values.data(), 1, 0), 0);
      for (std::size_t i = 0; i < values.size(); ++i) {
        // The two false arguments match Apply's 1 and 0: specular excluded, not transmission.
        EXPECT_DOUBLE_EQ(values[i], c.loaded ? Expected(before[i], contents, false, false, form) : before[i]) << i;
      }
      EXPECT_TRUE(ui->WaitIdle());
    }
  }
}

TEST_F(LaterProfileClient, SignatureNamesTheProfilesDate) {
  ProfileFileContents contents;
  // Day 31 settles the order: the profile's date is month first, while the signature puts the day
  // first and names the month.
  contents.date = "01/31/2026 14:05:00";
  Install(contents);
  CProfileClient client;
  char text[64] = {};
  client.GetSignature(text, sizeof text);
  // Before a load the signature is the bare version, without a carriage return.
  EXPECT_STREQ(text, "V2");
  ASSERT_EQ(client.Load("QV1234"), 0);
  client.GetSignature(text, sizeof text);
  EXPECT_STREQ(text, "V2\rcreated=31-Jan-2026 14:05:00\r");
  // Room for three characters and the NUL, so the signature is cut after its first carriage return
  // and still terminated.
  char small[4] = {};
  client.GetSignature(small, sizeof small);
  EXPECT_STREQ(small, "V2\r");
}

TEST_F(LaterProfileClient, ReleaseClearsEverythingOnce) {
  Install(ProfileFileContents{});
  for (const Form form : {Form::Driver, Form::Manager}) {
    CProfileClient client(form);
    ASSERT_EQ(client.Load("QV1234"), 0);
    auto values = Spectrum();
    EXPECT_EQ(client.Apply(values.data(), 0, 0), 0);
    EXPECT_EQ(client.Release(), 0);
    EXPECT_FALSE(client.IsAvailable());
    EXPECT_FALSE(client.IsLoaded());
    EXPECT_EQ(client.Release(), 0);  // a second release releases nothing
    // Taken after the first Apply, so it holds corrected values; a released client must not
    // correct them a second time.
    const auto before = values;
    EXPECT_EQ(client.Apply(values.data(), 0, 0), 0);
    EXPECT_EQ(values, before);
    // Load again on the same client, then let the destructor release.
    ASSERT_EQ(client.Load("QV1234"), 0);
  }
}

TEST_F(LaterProfileClient, FailedRecreationClearsAvailable) {
  Install(ProfileFileContents{});
  CProfileClient client;
  ASSERT_EQ(client.Load("QV1234"), 0);
  // The class stays registered but its server no longer loads.
  plat::reg::Key server;
  ASSERT_EQ(server.Open(plat::reg::Root::ClassesRoot,
                        "CLSID\\" + plat::GuidToString(cvprofiler::kClsid) + "\\InprocServer32", plat::reg::kAllAccess),
            plat::reg::kOk);
  // Points the class at a server file that isn't there, so creating the object fails although its
  // registration is still found.
  ASSERT_EQ(server.SetString("", "C:\\missing\\CVProfiler.so"), plat::reg::kOk);
  server.Close();
  // The same client loads again: state from the first, successful load must not survive the failed
  // creation. The status text is the one an unregistered class gives.
  EXPECT_EQ(client.Load("QV1234"), 401);
  EXPECT_FALSE(client.IsAvailable());
  EXPECT_FALSE(client.IsLoaded());
  EXPECT_EQ(Status(client), "Calvento not installed");
}

}  // namespace
