// The substitute profile object "CVProfiler.ProfileV1": an in-process server
// whose correction is deterministic and read from the profile file it is
// asked to load, so that tests know the values to expect.
//
// Profile file (INI), section [Profile]; every key is optional:
//   Serial=PLMX1234             the serial number (2nd method)
//   Date=01/31/2026 14:05:00    the profile's date (3rd method), %m/%d/%Y %H:%M:%S
//   Text=...                    the profile's text (4th method)
//   Gain=100  Offset=0          corrected = value * Gain / 100 + Offset (percent)
//   SpecularOffset=0            added as well when the specular flag is 1
//   TransmissionGain=, TransmissionOffset=   for the second interface (default Gain, Offset)
//   Loaded=1                    the answer of LoadProfile when the file is there
//   Ready=1                     the answer of IsProfileReady after a load
//   Corrected=1                 0: corrections answer "not corrected", values untouched
//   Negative=0                  1: every corrected value is returned negated
//   Fail=LoadProfile,CorrectSpectrum   methods that fail (by name)
//   FailCode=0x80004005         the status code they fail with
#include <plat/com_server.h>
#include <plat/number.h>
#include <plat/profile.h>
#include <plat/text.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cvprofiler/ProfileV1.h"

namespace cvprofiler {
namespace {

using namespace plat;

// One profile file as read by ReadProfile. The initial values are those of an object that has
// loaded nothing; the empty fail list there makes no method fail.
struct Profile {
  std::string file;
  std::string serial;
  std::string text;
  DATE date = 0;
  double gain = 100, offset = 0, specularOffset = 0;
  double transGain = 100, transOffset = 0;
  bool loaded = true, ready = true, corrected = true, negative = false;
  std::string fail;  // upper-case, comma-framed: ",LOADPROFILE,"
  HRESULT failCode = E_FAIL;
};

// A key that is missing, empty or not readable as a number gives def, so a mistyped number does
// not make the load fail.
double Number(const std::string& file, const char* key, double def) {
  const std::string text = profile::GetString("Profile", key, "", file);
  if (text.empty()) return def;
  return plat::ReadDecimal(text).value_or(def);
}

// Only a missing or empty key gives def. Other text goes through atoi, so "2" is true, while a
// word such as "yes" reads as 0 and is false.
bool Flag(const std::string& file, const char* key, bool def) {
  const std::string text = profile::GetString("Profile", key, "", file);
  return text.empty() ? def : std::atoi(text.c_str()) != 0;
}

// Needs at least month, day and year; time fields that are not there stay 0, so "01/31/2026" means
// midnight of that day. Text that does not match, or a date DateFromTm refuses, gives 0.
DATE ParseDate(const std::string& text) {
  std::tm tm{};
  int mon = 0, day = 0, year = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &mon, &day, &year, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) < 3)
    return 0;
  // tm counts years from 1900 and months from 0: 01/31/2026 becomes year 126, month 0, day 31.
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  DATE d = 0;
  return DateFromTm(tm, d) ? d : 0;
}

// Reads a profile file; false when it has no [Profile] section.
bool ReadProfile(const std::string& file, Profile& p) {
  bool found = false;
  for (const std::string& s : profile::SectionNames(file)) found = found || EqualNoCase(s, "Profile");
  if (!found) return false;
  // Starts from the defaults so that nothing of an earlier file stays behind in p.
  p = Profile{};
  p.file = file;
  p.serial = profile::GetString("Profile", "Serial", "", file);
  p.text = profile::GetString("Profile", "Text", "Substitute profile", file);
  p.date = ParseDate(profile::GetString("Profile", "Date", "", file));
  p.gain = Number(file, "Gain", 100);
  p.offset = Number(file, "Offset", 0);
  p.specularOffset = Number(file, "SpecularOffset", 0);
  // The defaults are the gain and offset just read, so those two have to be read first. With
  // Gain=50 and no TransmissionGain both corrections use 50.
  p.transGain = Number(file, "TransmissionGain", p.gain);
  p.transOffset = Number(file, "TransmissionOffset", p.offset);
  p.loaded = Flag(file, "Loaded", true);
  p.ready = Flag(file, "Ready", true);
  p.corrected = Flag(file, "Corrected", true);
  p.negative = Flag(file, "Negative", false);
  std::string fail = ToUpper(profile::GetString("Profile", "Fail", "", file));
  // Blanks and semicolons separate names as commas do: "correctspectrum LoadProfile" ends up as
  // ",CORRECTSPECTRUM,LOADPROFILE,".
  for (char& c : fail)
    if (c == ' ' || c == ';') c = ',';
  // The outer commas let Fails match whole names only. Without them Fail=UnloadProfile would also
  // hit LoadProfile, which is contained in it.
  p.fail = "," + fail + ",";
  const std::string code = profile::GetString("Profile", "FailCode", "", file);
  if (!code.empty()) {
    // Base 0 takes the 0x prefix as hexadecimal and plain digits as decimal.
    const auto v = static_cast<HRESULT>(std::strtoul(code.c_str(), nullptr, 0));
    // A success code would make a failing method look as if it had worked, so FailCode=0, or text
    // that is no number, becomes E_FAIL.
    p.failCode = FAILED(v) ? v : E_FAIL;
  }
  return true;
}

// Serves all three interfaces from one loaded profile. p_ holds what was read last and present_
// says whether it is in force for readiness and corrections. The text and date getters do not look
// at present_, so they go on answering from p_ after UnloadProfile, and the fail list stays in
// force too.
class CSubstituteProfile final
    : public com::DispatchObject<CSubstituteProfile, IProfileV1, IProfileTransmissionV1,
                                 IProfileInfoV1> {
 public:
  static std::span<const com::DispEntry<CSubstituteProfile>> DispatchTable() {
    using S = CSubstituteProfile;
    // The names and numbers for callers that go through IDispatch. The two correction methods,
    // which take a bare float array, have no entry and are called through their interfaces.
    static constexpr com::DispEntry<S> kTable[] = {
        com::Method<&S::IsProfileReady>("IsProfileReady", 1),
        com::PropGet<&S::get_SerialNumber>("SerialNumber", 2),
        com::PropGet<&S::get_ProfileDate>("ProfileDate", 3),
        com::PropGet<&S::get_ProfileText>("ProfileText", 4),
        com::Method<&S::LoadProfile>("LoadProfile", 5),
        com::Method<&S::UnloadProfile>("UnloadProfile", 6),
        com::Method<&S::IsTransmissionReady>("IsTransmissionReady", 101),
        com::PropGet<&S::get_TransmissionDate>("TransmissionDate", 102),
        com::PropGet<&S::get_TransmissionText>("TransmissionText", 103),
        com::PropGet<&S::get_TransmissionSerial>("TransmissionSerial", 104),
        com::PropGet<&S::get_Version>("Version", 201),
        com::PropGet<&S::get_ProfileFile>("ProfileFile", 202),
    };
    return kTable;
  }

  // IProfileV1
  HRESULT IsProfileReady(VARIANT_BOOL* ready) override {
    if (!ready) return E_POINTER;
    if (Fails("IsProfileReady")) return Failure("IsProfileReady");
    *ready = present_ && p_.ready ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_SerialNumber(BSTR* serial) override { return Text("SerialNumber", p_.serial, serial); }
  HRESULT get_ProfileDate(DATE* date) override { return Date("ProfileDate", date); }
  HRESULT get_ProfileText(BSTR* text) override { return Text("ProfileText", p_.text, text); }
  HRESULT LoadProfile(BSTR path, VARIANT_BOOL* loaded) override {
    if (!loaded) return E_POINTER;
    *loaded = VARIANT_FALSE;
    // Cleared before the file is read, so a load that fails or finds no profile also ends the use
    // of the one before.
    present_ = false;
    Profile p;
    if (!ReadProfile(BstrToAnsi(path), p)) {
      // A missing file is no error: the call succeeds with the answer false, and the object
      // forgets the old serial, text and fail list.
      p_ = Profile{};
      return S_OK;
    }
    // Has to come before the Fails check, which looks in p_: the file being loaded decides whether
    // its own load fails. After such a failure its fail list remains in force.
    p_ = p;
    if (Fails("LoadProfile")) return Failure("LoadProfile");
    // Set even when the file says Loaded=0; that key changes only the answer, and corrections work
    // afterwards all the same.
    present_ = true;
    *loaded = p_.loaded ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT UnloadProfile() override {
    if (Fails("UnloadProfile")) return Failure("UnloadProfile");
    present_ = false;
    return S_OK;
  }
  HRESULT CorrectSpectrum(float* values, LONG specularIncluded, VARIANT_BOOL* corrected) override {
    return Correct("CorrectSpectrum", p_.gain, p_.offset, values, specularIncluded, corrected);
  }

  // IProfileTransmissionV1
  HRESULT IsTransmissionReady(VARIANT_BOOL* ready) override {
    if (!ready) return E_POINTER;
    if (Fails("IsTransmissionReady")) return Failure("IsTransmissionReady");
    *ready = present_ && p_.ready ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_TransmissionDate(DATE* date) override { return Date("TransmissionDate", date); }
  HRESULT get_TransmissionText(BSTR* text) override {
    return Text("TransmissionText", p_.text, text);
  }
  HRESULT get_TransmissionSerial(BSTR* serial) override {
    return Text("TransmissionSerial", p_.serial, serial);
  }
  HRESULT CorrectTransmission(float* values, LONG specularIncluded,
                              VARIANT_BOOL* corrected) override {
    return Correct("CorrectTransmission", p_.transGain, p_.transOffset, values, specularIncluded,
                   corrected);
  }

  // IProfileInfoV1
  HRESULT get_Version(BSTR* version) override { return Text("Version", "Substitute 1.0", version); }
  HRESULT get_ProfileFile(BSTR* path) override { return Text("ProfileFile", p_.file, path); }

 private:
  // method is the name as the file's Fail key gives it, without the get_ of the property getters;
  // case does not matter.
  bool Fails(const char* method) const {
    return p_.fail.find("," + ToUpper(method) + ",") != std::string::npos;
  }
  // Leaves an error description and source for the caller to fetch and returns the file's
  // FailCode, which ReadProfile keeps to failure codes.
  HRESULT Failure(const char* method) const {
    return ReportError(kClsid, kProgId, std::string("Substitute profile: ") + method + " failed",
                       p_.failCode);
  }
  // Shared by the string getters. On success the caller owns the returned string and frees it with
  // SysFreeString.
  HRESULT Text(const char* method, const std::string& value, BSTR* out) const {
    if (!out) return E_POINTER;
    if (Fails(method)) return Failure(method);
    *out = BstrFromAnsi(value);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Date(const char* method, DATE* out) const {
    if (!out) return E_POINTER;
    if (Fails(method)) return Failure(method);
    *out = p_.date;
    return S_OK;
  }
  // Does the work of both correction methods, which differ only in name, gain and offset. The
  // array must hold kSpectrumValues floats and is changed in place.
  HRESULT Correct(const char* method, double gain, double offset, float* values,
                  LONG specularIncluded, VARIANT_BOOL* corrected) const {
    if (!values || !corrected) return E_POINTER;
    *corrected = VARIANT_FALSE;
    // The planned failure comes before the check for a loaded profile, and no value has been
    // touched when it is returned.
    if (Fails(method)) return Failure(method);
    // Nothing loaded, or Corrected=0, is still a success: the flag stays false and the values keep
    // their input.
    if (!present_ || !p_.corrected) return S_OK;
    // Any nonzero flag counts as specular included. The specular offset is the same for both
    // interfaces.
    const double add = offset + (specularIncluded ? p_.specularOffset : 0.0);
    for (int i = 0; i < kSpectrumValues; ++i) {
      // Computed in double and rounded to float once at the end. An input of 10 with gain 200 and
      // add -1 gives 19; Negative=1 turns the whole result, offset included, into -19.
      const double v = values[i] * gain / 100.0 + add;
      values[i] = static_cast<float>(p_.negative ? -v : v);
    }
    *corrected = VARIANT_TRUE;
    return S_OK;
  }

  Profile p_;
  // True from a successful load until UnloadProfile or the next LoadProfile.
  bool present_ = false;
};

// After registration both the versioned ProgID and kProgId lead to kClsid.
constexpr com::ClassEntry kClasses[] = {
    com::Class<CSubstituteProfile>(kClsid, "CVProfiler.ProfileV1.1", kProgId, "ProfileV1 Class"),
};
constexpr com::InterfaceEntry kInterfaces[] = {
    {&IProfileV1::kIid, "IProfileV1"},
    {&IProfileTransmissionV1::kIid, "IProfileTransmissionV1"},
    {&IProfileInfoV1::kIid, "IProfileInfoV1"},
};
constexpr com::TypeLibEntry kTypeLib = {&kLibid, 1, 0, 0, "CVProfiler 1.0 Type Library",
                                        kInterfaces};

}  // namespace
}  // namespace cvprofiler

HUBRIX_COM_SERVER(cvprofiler::kClasses, &cvprofiler::kTypeLib)
HUBRIX_COM_SERVER_EXPORTS()
