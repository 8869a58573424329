/*
 * Finds an instrument's profile file through the registry, loads it into a COM object and corrects
 * spectra with it. Load creates the object, looks up the file and records two flags, available and
 * loaded, which the later calls consult; Apply leaves the values alone until a profile is loaded.
 * COM failures travel as exceptions inside the loading and correcting steps and are turned into
 * result codes before Load or Apply returns. The client's form decides whether an error is shown
 * and whether values are taken back after one.
 */
#include "LaterProfileClient.h"

#include <plat/com_client.h>
#include <plat/registry.h>
#include <plat/ui.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <utility>

#include "cvprofiler/ProfileV1.h"
#include "text/TextHelpers.h"

namespace hubrix::later {
namespace {

constexpr const char* kProfileKeys[] = {
    "Software\\Tavrell\\Calvento\\Profiles\\",
    "Software\\Tavrell\\Calvento 1.0\\Profiles\\",
};
// The LocalFile value's buffer, NUL included.
constexpr std::uint32_t kLocalFileMax = 128;

void ShowComError(const plat::ComError& error) {
  const std::string& text = error.Description().empty() ? error.ErrorMessage() : error.Description();
  plat::ui::MessageBox(text, MB_OK);
}

// The pointer is cleared before Release runs, so the member never holds an interface that has
// already been given up, and a second call does nothing.
template <class T>
void ReleaseAndClear(T*& pointer) {
  if (pointer != nullptr) std::exchange(pointer, nullptr)->Release();
}

}  // namespace

bool FindCalventoProfileFile(const std::string& serial, std::string& path) {
  if (serial.empty() || serial.find('\\') != std::string::npos || serial.find('/') != std::string::npos)
    return false;
  for (const char* base : kProfileKeys) {
    plat::reg::Key key;
    if (key.Open(plat::reg::Root::LocalMachine, std::string(base) + serial, plat::reg::kRead) != plat::reg::kOk)
      continue;
    char buffer[kLocalFileMax] = {};
    std::uint32_t size = sizeof buffer;
    std::uint32_t type = 0;
    const long rc = key.Query("LocalFile", &type, buffer, &size);
    key.Close();
    // The first key that opens decides. If it lacks a usable LocalFile the search ends here, and
    // the second key is not tried.
    if (rc != plat::reg::kOk || (type != plat::reg::kSz && type != plat::reg::kExpandSz)) return false;
    // A text that fills the buffer without its end counts as missing.
    const std::size_t length = strnlen(buffer, size);
    // 127 characters and their terminator just fit. A length of 128 means no terminator was found
    // in the buffer, so the path may be cut off.
    if (length >= kLocalFileMax) return false;
    path.assign(buffer, length);
    return true;
  }
  return false;
}

namespace {
// The form of the clients this module makes without naming one.
std::atomic<CProfileClient::Form> g_defaultForm{CProfileClient::Form::Driver};
}  // namespace

CProfileClient::Form CProfileClient::DefaultForm() { return g_defaultForm.load(); }

void CProfileClient::SetDefaultForm(Form form) { g_defaultForm.store(form); }

CProfileClient::CProfileClient(Form form) : m_form(form) {}

// The interfaces must go before COM is shut down. CoUninitialize runs only if this client's own
// CoInitialize succeeded, which keeps the two calls paired.
CProfileClient::~CProfileClient() {
  ReleaseInterfaces();
  if (m_comInitialized) plat::CoUninitialize();
}

void CProfileClient::ReleaseInterfaces() {
  ReleaseAndClear(m_pInfo);
  ReleaseAndClear(m_pTransmission);
  ReleaseAndClear(m_pProfile);
}

int CProfileClient::Load(const char* serial) {
  m_serialNumber = serial != nullptr ? serial : "";
  // Initialization happens at most once per client, however often Load is called. A failure here
  // does not stop the load, because the thread may already have COM set up in another mode.
  if (!m_comInitialized && plat::SUCCEEDED(plat::CoInitialize(nullptr))) m_comInitialized = true;
  plat::CLSID clsid{};
  bool created = false;
  if (plat::SUCCEEDED(plat::CLSIDFromProgID(cvprofiler::kProgId, &clsid))) {
    ReleaseInterfaces();
    plat::ComPtr<plat::IUnknown> unknown;
    plat::ComPtr<cvprofiler::IProfileV1> profile;
    if (plat::SUCCEEDED(plat::CoCreateInstance(clsid, nullptr,
                                               plat::CLSCTX_INPROC_SERVER | plat::CLSCTX_INPROC_HANDLER |
                                                   plat::CLSCTX_LOCAL_SERVER | plat::CLSCTX_REMOTE_SERVER,
                                               plat::IUnknown::kIid, unknown.PutVoid())) &&
        plat::SUCCEEDED(plat::OleRun(unknown.Get())) && plat::SUCCEEDED(unknown.As(profile))) {
      // Detach passes the reference to the raw member, so from here ReleaseInterfaces has to give
      // it back.
      m_pProfile = profile.Detach();
      created = true;
    }
  }
  if (!created) {
    // Without the object (not installed, or it could not be made) nothing
    // is available, whatever an earlier load found.
    m_bLoaded = 0;
    m_bAvailable = 0;
    return kNotLoaded;
  }
  m_bAvailable = 1;
  // Must be cleared before the loading, which only ever sets the flag; otherwise an earlier
  // profile would count as this one's success.
  m_bLoaded = 0;
  std::string file;
  if (FindCalventoProfileFile(m_serialNumber, file)) {
    try {
      LoadProfileFile(file);
    } catch (const plat::ComError& error) {
      // The object's error ends the loading; the measurement stays unprofiled
      // unless the profile was loaded before the error.
      if (m_form == Form::ThirdDriver) ShowComError(error);
    }
  }
  // The flag decides, not the exception: if LoadProfile answers true and reading the text then
  // fails, the result is still 0.
  if (m_bLoaded == 0) return kNotLoaded;
  if (m_bAvailable == 0) return kNotAvailable;
  return 0;
}

void LoadProfileIntoObject(cvprofiler::IProfileV1* profile, const std::string& file, int& loaded) {
  plat::Bstr path(file);
  plat::VARIANT_BOOL flag = plat::VARIANT_FALSE;
  plat::ThrowIfFailed(profile->LoadProfile(path.Get(), &flag));
  if (flag != plat::VARIANT_FALSE) loaded = 1;
  // Reset so that the first answer cannot be mistaken for the second if the call leaves the flag
  // untouched.
  flag = plat::VARIANT_FALSE;
  plat::ThrowIfFailed(profile->IsProfileReady(&flag));
  if (flag != plat::VARIANT_FALSE) loaded = 1;
  plat::Bstr text;
  // The text itself is dropped; only a failure to read it has an effect, by throwing.
  plat::ThrowIfFailed(profile->get_ProfileText(text.Put()));
}

void CProfileClient::LoadProfileFile(const std::string& file) {
  // The interfaces first: a profile that loaded before a later step of the
  // loading failed (its text read) corrects transmission as well.
  ReleaseAndClear(m_pTransmission);
  // The result is not checked: a failed query leaves the pointer null, and Apply reports that as
  // an error only when transmission is asked for.
  m_pProfile->QueryInterface(cvprofiler::IProfileTransmissionV1::kIid, reinterpret_cast<void**>(&m_pTransmission));
  if (m_form != Form::Driver) {
    ReleaseAndClear(m_pInfo);
    m_pProfile->QueryInterface(cvprofiler::IProfileInfoV1::kIid, reinterpret_cast<void**>(&m_pInfo));
  }
  LoadProfileIntoObject(m_pProfile, file, m_bLoaded);
}

int CProfileClient::Apply(double* values, int specular, int which) {
  if (m_bLoaded == 0 || m_pProfile == nullptr || values == nullptr) return 0;
  float work[kValues];
  // The object works in single-precision percent: 0.5 goes in as 50 and comes back as 0.5.
  for (int i = 0; i < kValues; ++i) work[i] = static_cast<float>(values[i] * 100.0);
  // The sense is inverted for the object: 0 from the caller becomes 1, specular included.
  const plat::LONG specularIncluded = specular == 0 ? 1 : 0;
  int result = 0;
  try {
    // Starts as true so that a kind which calls neither interface ends with result 0.
    plat::VARIANT_BOOL corrected = plat::VARIANT_TRUE;
    if (which == kReflectance) {
      plat::ThrowIfFailed(m_pProfile->CorrectSpectrum(work, specularIncluded, &corrected));
    } else if (which == kTransmission) {
      if (m_pTransmission == nullptr) throw plat::ComError(plat::E_NOINTERFACE);
      plat::ThrowIfFailed(m_pTransmission->CorrectTransmission(work, specularIncluded, &corrected));
    }
    if (corrected == plat::VARIANT_FALSE) result = 1;
  } catch (const plat::ComError& error) {
    if (m_form != Form::Driver) ShowComError(error);
    // Returning before the copy loop is what keeps the manager's values unchanged; the other forms
    // go on and take back whatever the work array holds.
    if (m_form == Form::Manager) return 1;
    result = 1;
  }
  for (int i = 0; i < kValues; ++i) {
    const double back = static_cast<double>(work[i]);
    // Dividing by 100 and multiplying by 0.01 can differ in the last bit, so merging the two
    // branches could change results.
    const double v = m_form == Form::Manager ? back / 100.0 : back * 0.01;
    values[i] = v >= 0 ? v : 0.0;  // a NaN becomes 0 as well
  }
  return result;
}

// COM stays initialized and the serial number is kept, so the same client can Load again.
int CProfileClient::Release() {
  ReleaseInterfaces();
  m_bAvailable = 0;
  m_bLoaded = 0;
  return 0;
}

int CProfileClient::GetSignature(char* out, std::size_t size) {
  std::string text = "V2";
  if (m_bLoaded != 0 && m_pProfile != nullptr) {
    plat::DATE date = 0;
    std::tm fields{};
    char formatted[64] = {};
    // If the date cannot be read or converted, the formatted text stays empty and the signature
    // has nothing between "created=" and the final CR.
    if (plat::SUCCEEDED(m_pProfile->get_ProfileDate(&date)) && plat::DateToTm(date, fields))
      std::strftime(formatted, sizeof formatted, "%d-%b-%Y %H:%M:%S", &fields);
    text += "\rcreated=";
    text += formatted;
    text += "\r";
  }
  CopyBoundedText(out, size, text.c_str());
  return 0;
}

int CProfileClient::GetStatusText(char* text, std::size_t size) {
  // Availability is tested first because it is also 0 before any Load and after Release; those
  // states give this text too.
  if (m_bAvailable == 0) {
    CopyBoundedText(text, size, "Calvento not installed");
  } else if (m_bLoaded != 0) {
    CopyBoundedText(text, size, "Profiling");
  } else {
    CopyBoundedText(text, size, ("Profile " + m_serialNumber + " not found").c_str());
  }
  return 0;
}

}  // namespace hubrix::later
