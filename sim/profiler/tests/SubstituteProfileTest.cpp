// The substitute profile object, used the way the profile clients use it.
#include <gtest/gtest.h>
#include <plat/com_client.h>
#include <plat/module.h>
#include <plat/registry.h>

#include <cmath>
#include <limits>

#include "ProfilerSetup.h"

using namespace plat;
using namespace cvprofiler;
using hubrix::sim::ProfileFileContents;

namespace {

// Written the system's way; WriteProfileFile maps it to a real path, and the object gets it
// unchanged.
constexpr const char* kFile = "C:\\Calvento\\Profiles\\PLMX0001.ini";

// The method at `position` after the seven IUnknown and IDispatch methods,
// called through the table as a caller that knows only positions does.
template <class Fn, class Itf>
Fn Slot(Itf* itf, int position) {
  void** table = *reinterpret_cast<void***>(itf);
  // Table entries 0 to 6 belong to IUnknown and IDispatch, so position 1 is entry 7 and position 5
  // is entry 11.
  return reinterpret_cast<Fn>(table[6 + position]);
}

// Registers the substitute for each test and checks afterwards that no object is left alive. Tests
// write a profile file, call Create and then Load; Create alone gives an object without a profile.
class SubstituteProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib_, nullptr) << LastModuleError();
    ASSERT_EQ(hubrix::sim::RegisterSubstituteProfiler(), S_OK);
  }
  void TearDown() override {
    // Must come before the unload question below, since a live object keeps the library in use.
    // Pointers local to a test are already gone by now.
    profile_.Reset();
    auto canUnload = FindExportAs<HRESULT (*)()>(lib_, "DllCanUnloadNow");
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK) << "an object was leaked";
    FreeModule(lib_);
  }

  // Creation as the profile clients do it: CLSID from the ProgID, IUnknown
  // from any server kind, run, then the profile interface.
  void Create() {
    // Found through the registry, so this works only after the registration in SetUp.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"CVProfiler.ProfileV1", &clsid), S_OK);
    EXPECT_EQ(clsid, kClsid);
    ComPtr<IUnknown> unk;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr,
                               CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                               IUnknown::kIid, unk.PutVoid()),
              S_OK);
    ASSERT_EQ(OleRun(unk.Get()), S_OK);
    ASSERT_EQ(unk.As(profile_), S_OK);
  }

  // Uses EXPECT because the ASSERT macros need a function returning void. The result is the
  // object's loaded flag; a failing status is reported as a test failure on its own.
  bool Load(const std::string& file = kFile) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Bstr path(file);
    EXPECT_EQ(profile_->LoadProfile(path.Get(), &loaded), S_OK);
    return loaded != VARIANT_FALSE;
  }

  // Gives 2, 4.25, 6.5 and so on. These are multiples of a quarter, which a float holds exactly,
  // so tests can compare untouched values with ==.
  static void Fill(float* values) {
    for (int i = 0; i < kSpectrumValues; ++i) values[i] = 2.0f + i * 2.25f;
  }

  // Loaded before SetUp runs and held through the test, so that TearDown can ask this library
  // whether it may be unloaded.
  HMODULE lib_ = LoadModule(hubrix::sim::SubstituteProfilerPath());
  ComPtr<IProfileV1> profile_;
};

// Checks the results in two ways: exactly against ExpectedCorrection, and against a formula
// written out here, so that a mistake shared by the object and the helper would still show.
TEST_F(SubstituteProfileTest, LoadsTheProfileAndCorrectsFortyValuesInPlace) {
  ProfileFileContents contents;
  contents.gain = 98.5;
  contents.offset = 0.75;
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
  Create();
  ASSERT_TRUE(Load());
  VARIANT_BOOL ready = VARIANT_FALSE;
  ASSERT_EQ(profile_->IsProfileReady(&ready), S_OK);
  EXPECT_EQ(ready, VARIANT_TRUE);
  Bstr text;
  ASSERT_EQ(profile_->get_ProfileText(text.Put()), S_OK);
  EXPECT_EQ(text.Ansi(), "Substitute profile");

  // One float more than the object may touch; the last one serves as a guard.
  float values[kSpectrumValues + 1];
  Fill(values);
  values[kSpectrumValues] = -123.0f;  // never written: the object takes 40 values
  VARIANT_BOOL corrected = VARIANT_FALSE;
  ASSERT_EQ(profile_->CorrectSpectrum(values, 0, &corrected), S_OK);
  EXPECT_EQ(corrected, VARIANT_TRUE);
  float input[kSpectrumValues];
  Fill(input);
  for (int i = 0; i < kSpectrumValues; ++i) {
    EXPECT_EQ(values[i], hubrix::sim::ExpectedCorrection(input[i], contents, false)) << i;
    // Single precision rounds differently from the object's double arithmetic, so this comparison
    // allows for a few units in the last place. The first value is 2 * 0.985 + 0.75 = 2.72.
    EXPECT_FLOAT_EQ(values[i], input[i] * 0.985f + 0.75f) << i;
  }
  EXPECT_EQ(values[kSpectrumValues], -123.0f);
}

// Calls through raw table positions, so adding, removing or moving a method in an interface breaks
// this test even if everything still compiles.
TEST_F(SubstituteProfileTest, MethodsStandAtTheirPositions) {
  ProfileFileContents contents;
  contents.gain = 50;
  // Day 17 cannot be a month, so a mix-up of the two would be noticed.
  contents.date = "12/17/2026 10:24:11";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
  Create();
  IProfileV1* p = profile_.Get();
  // 5th: in the path, out the loaded flag.
  Bstr path(kFile);
  // Reset to false before each call that should answer true, so that a stale value cannot pass for
  // an answer.
  VARIANT_BOOL flag = VARIANT_FALSE;
  // The extra parentheses keep the macro from taking the commas in the template arguments for its
  // own.
  ASSERT_EQ((Slot<HRESULT (*)(IProfileV1*, BSTR, VARIANT_BOOL*)>(p, 5)(p, path.Get(), &flag)), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // 1st: out the ready flag.
  flag = VARIANT_FALSE;
  ASSERT_EQ((Slot<HRESULT (*)(IProfileV1*, VARIANT_BOOL*)>(p, 1)(p, &flag)), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // 3rd: out the date.
  DATE date = 0;
  ASSERT_EQ((Slot<HRESULT (*)(IProfileV1*, DATE*)>(p, 3)(p, &date)), S_OK);
  std::tm tm{};
  ASSERT_TRUE(DateToTm(date, tm));
  char formatted[64];
  std::strftime(formatted, sizeof formatted, "%d-%b-%Y %H:%M:%S", &tm);
  EXPECT_STREQ(formatted, "17-Dec-2026 10:24:11");
  // 4th: out the text.
  BSTR text = nullptr;
  ASSERT_EQ((Slot<HRESULT (*)(IProfileV1*, BSTR*)>(p, 4)(p, &text)), S_OK);
  EXPECT_EQ(BstrToAnsi(text), "Substitute profile");
  // The getter handed over ownership of a plain BSTR, with no Bstr here to free it.
  SysFreeString(text);
  // 7th: the values, the 32-bit specular flag, out the corrected flag.
  float values[kSpectrumValues];
  Fill(values);
  flag = VARIANT_FALSE;
  ASSERT_EQ((Slot<HRESULT (*)(IProfileV1*, float*, LONG, VARIANT_BOOL*)>(p, 7)(p, values, 1, &flag)),
            S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // The first value is 2 and the gain 50: 2 * 50 / 100 = 1. The specular flag is 1, but
  // SpecularOffset is 0 and adds nothing.
  EXPECT_FLOAT_EQ(values[0], 1.0f);
  // The second interface's 5th method corrects the same way.
  ComPtr<IProfileTransmissionV1> trans;
  ASSERT_EQ(profile_.As(trans), S_OK);
  IProfileTransmissionV1* t = trans.Get();
  Fill(values);
  flag = VARIANT_FALSE;
  ASSERT_EQ((Slot<HRESULT (*)(IProfileTransmissionV1*, float*, LONG, VARIANT_BOOL*)>(t, 5)(
                t, values, 0, &flag)),
            S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  // No transmission gain was written, so the gain of 50 applies here too and 2 again becomes 1.
  EXPECT_FLOAT_EQ(values[0], 1.0f);
}

// Runs both corrections with and without the specular flag, to show that gain and offset are
// separate for each while the specular offset is shared.
TEST_F(SubstituteProfileTest, SpecularFlagAndTransmissionSettings) {
  ProfileFileContents contents;
  contents.offset = 1;
  contents.specularOffset = 0.5;
  contents.transmissionGain = 200;
  contents.transmissionOffset = -1;
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
  Create();
  ASSERT_TRUE(Load());
  ComPtr<IProfileTransmissionV1> trans;
  ASSERT_EQ(profile_.As(trans), S_OK);
  struct Case {
    bool transmission;
    LONG specular;
    float expected;  // for an input of 10
  };
  // Gain 100 and offset 1 make 10 into 11; gain 200 and offset -1 make it 20 - 1 = 19. The
  // specular flag adds 0.5 to either. These results are exact in a float, so == is enough.
  for (const Case& c : {Case{false, 0, 11.0f}, Case{false, 1, 11.5f}, Case{true, 0, 19.0f},
                        Case{true, 1, 19.5f}}) {
    float values[kSpectrumValues];
    std::fill(values, values + kSpectrumValues, 10.0f);
    VARIANT_BOOL corrected = VARIANT_FALSE;
    const HRESULT hr = c.transmission ? trans->CorrectTransmission(values, c.specular, &corrected)
                                      : profile_->CorrectSpectrum(values, c.specular, &corrected);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(corrected, VARIANT_TRUE);
    // Looks at the last value and the line below at the first, so that a loop ending too early is
    // caught.
    EXPECT_EQ(values[39], c.expected) << c.transmission << c.specular;
    EXPECT_EQ(values[0], hubrix::sim::ExpectedCorrection(10.0f, contents, c.specular, c.transmission));
  }
}

TEST_F(SubstituteProfileTest, ThirdInterfaceAndIdentity) {
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, {}));
  Create();
  ASSERT_TRUE(Load());
  ComPtr<IProfileInfoV1> info;
  ASSERT_EQ(profile_.As(info), S_OK);
  Bstr version, file;
  ASSERT_EQ(info->get_Version(version.Put()), S_OK);
  EXPECT_EQ(version.Ansi(), "Substitute 1.0");
  ASSERT_EQ(info->get_ProfileFile(file.Put()), S_OK);
  // The path comes back as it was given to LoadProfile, not as the mapped path on disk.
  EXPECT_EQ(file.Ansi(), kFile);
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(info.As(a), S_OK);
  ASSERT_EQ(profile_.As(b), S_OK);
  // COM requires that asking any interface of an object for IUnknown gives the same pointer;
  // callers compare objects that way.
  EXPECT_EQ(a.Get(), b.Get());
}

// Having no profile is a normal state, not an error: calls succeed, the flags are false and the
// values stay as they were.
TEST_F(SubstituteProfileTest, AnswersWithoutAProfile) {
  Create();
  float values[kSpectrumValues];
  Fill(values);
  // Starts true, so the false expected below must have been written by the object.
  VARIANT_BOOL flag = VARIANT_TRUE;
  // Before any load, and after loading a file that is not there.
  ASSERT_EQ(profile_->CorrectSpectrum(values, 0, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_FALSE(Load("C:\\Calvento\\missing.ini"));
  ASSERT_EQ(profile_->IsProfileReady(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  ASSERT_EQ(profile_->CorrectSpectrum(values, 0, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  float input[kSpectrumValues];
  Fill(input);
  // Covers both refused corrections above, since values was not refilled between them.
  EXPECT_TRUE(std::equal(values, values + kSpectrumValues, input));
  // After unloading a loaded profile.
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, {}));
  ASSERT_TRUE(Load());
  ASSERT_EQ(profile_->UnloadProfile(), S_OK);
  ASSERT_EQ(profile_->IsProfileReady(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // The pointers are checked before the profile is. In the other order this unloaded object would
  // answer S_OK.
  EXPECT_EQ(profile_->CorrectSpectrum(nullptr, 0, &flag), E_POINTER);
}

// Each row changes the default contents in one respect and lists the answers that should follow.
// Loaded, Ready and Corrected do not influence one another.
TEST_F(SubstituteProfileTest, FlagsAskedForByTheProfile) {
  struct Case {
    const char* what;
    void (*edit)(ProfileFileContents&);
    bool loaded, ready, corrected;
    float first;  // the first value afterwards, from 2
  };
  // In the "not corrected" row an offset of 5 would turn 2 into 7, so a first value of 2 shows
  // that nothing was applied. An offset of -3 gives 2 - 3 = -1 without the Negative key.
  const Case cases[] = {
      {"all true", [](ProfileFileContents&) {}, true, true, true, 2.0f},
      {"load answers false", [](ProfileFileContents& s) { s.loaded = false; }, false, true, true, 2.0f},
      {"not ready", [](ProfileFileContents& s) { s.ready = false; }, true, false, true, 2.0f},
      {"not corrected", [](ProfileFileContents& s) { s.corrected = false; s.offset = 5; }, true, true, false,
       2.0f},
      {"negative values", [](ProfileFileContents& s) { s.negative = true; }, true, true, true, -2.0f},
      {"negative by offset", [](ProfileFileContents& s) { s.offset = -3; }, true, true, true, -1.0f},
  };
  // One object serves all rows, so each load also has to replace every setting of the row before.
  Create();
  for (const Case& c : cases) {
    ProfileFileContents contents;
    c.edit(contents);
    ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents)) << c.what;
    EXPECT_EQ(Load(), c.loaded) << c.what;
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(profile_->IsProfileReady(&flag), S_OK) << c.what;
    EXPECT_EQ(flag != VARIANT_FALSE, c.ready) << c.what;
    float values[kSpectrumValues];
    Fill(values);
    ASSERT_EQ(profile_->CorrectSpectrum(values, 0, &flag), S_OK) << c.what;
    EXPECT_EQ(flag != VARIANT_FALSE, c.corrected) << c.what;
    EXPECT_EQ(values[0], c.first) << c.what;
  }
}

// Names one method at a time in the Fail key and expects that call alone to fail, with the chosen
// code and description. LoadProfile is tested separately at the end, because the rows need a load
// that works.
TEST_F(SubstituteProfileTest, EachMethodCanBeToldToFail) {
  Create();
  ComPtr<IProfileTransmissionV1> trans;
  ASSERT_EQ(profile_.As(trans), S_OK);
  ComPtr<IProfileInfoV1> info;
  ASSERT_EQ(profile_.As(info), S_OK);
  float values[kSpectrumValues];
  VARIANT_BOOL flag;
  DATE date;
  struct Case {
    const char* method;
    std::function<HRESULT()> call;
  };
  const Case cases[] = {
      {"IsProfileReady", [&] { return profile_->IsProfileReady(&flag); }},
      {"SerialNumber", [&] { Bstr s; return profile_->get_SerialNumber(s.Put()); }},
      {"ProfileDate", [&] { return profile_->get_ProfileDate(&date); }},
      {"ProfileText", [&] { Bstr s; return profile_->get_ProfileText(s.Put()); }},
      {"UnloadProfile", [&] { return profile_->UnloadProfile(); }},
      {"CorrectSpectrum", [&] { return profile_->CorrectSpectrum(values, 0, &flag); }},
      {"IsTransmissionReady", [&] { return trans->IsTransmissionReady(&flag); }},
      {"CorrectTransmission", [&] { return trans->CorrectTransmission(values, 0, &flag); }},
      {"ProfileFile", [&] { Bstr s; return info->get_ProfileFile(s.Put()); }},
  };
  for (const Case& c : cases) {
    ProfileFileContents contents;
    contents.fail = c.method;
    // Differs from the default E_FAIL, which shows that the code really comes from the file.
    contents.failCode = MakeHresult(0x80041001u);
    ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
    // Puts the row's fail list in force. In the UnloadProfile row it also shows that LoadProfile
    // is not taken for part of the longer name.
    ASSERT_TRUE(Load()) << c.method;
    Fill(values);
    EXPECT_EQ(c.call(), MakeHresult(0x80041001u)) << c.method;
    try {
      // Turns the code into an exception in order to read the error information that the failing
      // call left behind.
      ThrowIfFailed(MakeHresult(0x80041001u));
    } catch (const ComError& e) {
      EXPECT_EQ(e.Description(), std::string("Substitute profile: ") + c.method + " failed");
      EXPECT_EQ(e.Source(), "CVProfiler.ProfileV1");
    }
    // The other methods still work.
    if (std::string(c.method) != "IsProfileReady") {
      EXPECT_EQ(profile_->IsProfileReady(&flag), S_OK) << c.method;
    }
  }
  // A failing load, with the default code; the object is then without a profile.
  ProfileFileContents contents;
  // Mixed case and a blank as separator, to test how the list is normalised. Here only the
  // LoadProfile entry matters.
  contents.fail = "correctspectrum LoadProfile";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
  Bstr path(kFile);
  flag = VARIANT_TRUE;
  EXPECT_EQ(profile_->LoadProfile(path.Get(), &flag), E_FAIL);
  // The flag was set to true above; the object clears it before it fails.
  EXPECT_EQ(flag, VARIANT_FALSE);
  ASSERT_EQ(profile_->IsProfileReady(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // Drops the error information left by the last failure, so that it is not carried into a later
  // test.
  SetErrorInfo(0, nullptr);
}

// Uses an object made from the ProgID alone, as a scripting caller would; the fixture's profile_
// stays empty.
TEST_F(SubstituteProfileTest, CallableByNameThroughIDispatch) {
  ProfileFileContents contents;
  contents.serial = "PLMX4242";
  ASSERT_TRUE(hubrix::sim::WriteProfileFile(kFile, contents));
  AutoObject obj;
  ASSERT_EQ(obj.Create(kProgId), S_OK);
  Variant loaded;
  // In lower case on purpose: names are looked up without regard to case.
  ASSERT_EQ(obj.Call("loadprofile", {Variant(kFile)}, &loaded), S_OK);
  EXPECT_EQ(loaded.vt, VT_BOOL);
  EXPECT_TRUE(loaded.ToBool());
  Variant v;
  ASSERT_EQ(obj.Call("IsProfileReady", {}, &v), S_OK);
  EXPECT_TRUE(v.ToBool());
  ASSERT_EQ(obj.Get("SerialNumber", &v), S_OK);
  EXPECT_EQ(v.ToAnsi(), "PLMX4242");
  // Belongs to the second interface, yet is reached through the same object without asking for
  // another interface.
  ASSERT_EQ(obj.Get("TransmissionSerial", &v), S_OK);
  EXPECT_EQ(v.ToAnsi(), "PLMX4242");
  ASSERT_EQ(obj.Get("Version", &v), S_OK);
  EXPECT_EQ(v.ToAnsi(), "Substitute 1.0");
}

// Checks both ProgIDs and both registry keys. The files named need not exist, since
// SetProfileLocalFile only stores the text.
TEST_F(SubstituteProfileTest, RegistrationAndRegistryHelpers) {
  CLSID c{};
  ASSERT_EQ(CLSIDFromProgID("CVProfiler.ProfileV1.1", &c), S_OK);
  EXPECT_EQ(c, kClsid);
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("PLMX0001", kFile));
  ASSERT_TRUE(hubrix::sim::SetProfileLocalFile("PLMX0002", "C:\\other.ini", true));
  reg::Key key;
  std::string value;
  ASSERT_EQ(key.Open(reg::Root::LocalMachine, "Software\\Tavrell\\Calvento\\Profiles\\PLMX0001"),
            reg::kOk);
  ASSERT_EQ(key.QueryString("LocalFile", value), reg::kOk);
  EXPECT_EQ(value, kFile);
  // The entry made with fallbackKey set must be under the "Calvento 1.0" key; opening it is proof
  // enough of the place.
  ASSERT_EQ(key.Open(reg::Root::LocalMachine, "Software\\Tavrell\\Calvento 1.0\\Profiles\\PLMX0002"),
            reg::kOk);
  ASSERT_EQ(hubrix::sim::UnregisterSubstituteProfiler(), S_OK);
  // After unregistering, the ProgID must no longer be found.
  EXPECT_EQ(CLSIDFromProgID(kProgId, &c), CO_E_CLASSSTRING);
}

}  // namespace
