// The profile client of the later-generation drivers and of the manager's
// measurement intercept: corrects one 40-value spectrum with the instrument's
// profile through the outside profile object "CVProfiler.ProfileV1".
//
// Both users build it as a local object around each use (load, apply,
// release).  The forms differ only where their callers need it:
//   - Driver: Load answers 400 when the object cannot be created; a failing
//     correction still takes the values back; GetSignature.
//   - ThirdDriver: the driver form that also holds the object's third
//     interface (never called), and shows the text of an error the object
//     raises in a message box.
//   - Manager: the object's third interface is held as well; a failing
//     correction shows the failure's text and leaves the values as they
//     were; GetStatusText.
#pragma once
#include <cstddef>
#include <string>

#include <plat/com.h>

namespace cvprofiler {
class IProfileV1;
class IProfileTransmissionV1;
class IProfileInfoV1;
}  // namespace cvprofiler

namespace hubrix::later {

// The profile file named by the registry for a serial number: LocalFile of
// HKLM Software\Tavrell\Calvento\Profiles\<serial>, else of
// Software\Tavrell\Calvento 1.0\Profiles\<serial>.  False when neither key
// opens, the value is missing or longer than 127 bytes, or the serial number
// is empty or holds a backslash (it would name another key).
bool FindCalventoProfileFile(const std::string& serial, std::string& path);

// Hands `file` to the profile object, asks whether the profile is ready and
// reads its text, in that order; `loaded` is set to 1 as soon as either of
// the first two answers says loaded (it is never cleared here).  The
// object's failures are thrown as plat::ComError, so a failure of a later
// call leaves the flag as the earlier calls set it.
void LoadProfileIntoObject(cvprofiler::IProfileV1* profile, const std::string& file, int& loaded);

class CProfileClient {
 public:
  enum class Form { Driver, ThirdDriver, Manager };
  // The number of values one correction takes.
  static constexpr int kValues = 40;
  // Load's results.
  static constexpr int kNotLoaded = 401;
  static constexpr int kNotAvailable = 400;
  // Apply's kinds (`which`).
  static constexpr int kReflectance = 0;
  static constexpr int kTransmission = 1;

  // A client made without a form takes the module's default form: Driver
  // unless the module chose another (SetDefaultForm, once while it loads).
  explicit CProfileClient(Form form = DefaultForm());
  static Form DefaultForm();
  static void SetDefaultForm(Form form);
  ~CProfileClient();
  CProfileClient(const CProfileClient&) = delete;
  CProfileClient& operator=(const CProfileClient&) = delete;

  // Creates the object and has it load the profile named for `serial`.
  // 0 when a profile was loaded, else 401 (400 in the driver form when it
  // was loaded but the object is not available, which cannot happen).
  // When the object cannot be created both flags are cleared.
  int Load(const char* serial);
  // Corrects 40 values (fractions) in place.  Nothing happens (0) without a
  // loaded profile.  `specular` 0: the specular component was included.
  // `which` 0 corrects through the main interface, 1 through the second
  // (transmission); any other kind converts through single precision only.
  // Values come back / 100, a negative result as 0.  1 when the object
  // answered "not corrected" or failed.
  int Apply(double* values, int specular, int which);
  // Releases every interface held and clears both flags.  0.
  int Release();

  bool IsLoaded() const { return m_bLoaded != 0; }
  bool IsAvailable() const { return m_bAvailable != 0; }
  const std::string& SerialNumber() const { return m_serialNumber; }

  // Driver form: "V2", CR, "created=", the profile's date ("%d-%b-%Y %H:%M:%S"),
  // CR when a profile is loaded, else "V2" alone; cut to `size`.  0.
  int GetSignature(char* out, std::size_t size);
  // Manager form: "Calvento not installed", "Profiling" or
  // "Profile <serial> not found"; cut to `size`.  0.
  int GetStatusText(char* text, std::size_t size);

 private:
  void ReleaseInterfaces();
  void LoadProfileFile(const std::string& file);

  Form m_form;
  cvprofiler::IProfileV1* m_pProfile = nullptr;
  cvprofiler::IProfileTransmissionV1* m_pTransmission = nullptr;
  cvprofiler::IProfileInfoV1* m_pInfo = nullptr;
  int m_bLoaded = 0;
  int m_bAvailable = 0;
  std::string m_serialNumber;
  bool m_comInitialized = false;
};

}  // namespace hubrix::later
