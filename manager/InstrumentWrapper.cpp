// CInstrumentWrapper: every method finds its driver export by name at the
// moment of the call, through the one driver handle of the process.
#include "hubrix/InstrumentWrapper.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kCommClose = 19;  // ReadHead operation: close the port
constexpr std::size_t kSignatureSize = 4096;
constexpr std::size_t kStatusSize = 80;

// The driver bound for the whole process (null while none), and the calls
// in progress in each library: a library is freed only when no thread is
// inside one of its exports, so an Unload during a call puts the free off
// until the last such call returns.
struct Busy {
  plat::HMODULE module;
  int calls;
  int frees;  // frees put off
};
std::mutex g_lock;
plat::HMODULE g_hDriver = nullptr;
std::vector<Busy> g_busy;

plat::HMODULE Bound() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_hDriver;
}
void Bind(plat::HMODULE module) {
  std::lock_guard<std::mutex> g(g_lock);
  g_hDriver = module;
}

// Gives up one load of the library: at once, or when the last call in it returns.
void ReleaseLibrary(plat::HMODULE module) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    const auto it = std::find_if(g_busy.begin(), g_busy.end(),
                                 [&](const Busy& b) { return b.module == module; });
    if (it != g_busy.end()) {
      ++it->frees;
      return;
    }
  }
  plat::FreeModule(module);
}

// One call into the bound driver; the library stays loaded until it ends.
class DriverCall {
 public:
  DriverCall() {
    std::lock_guard<std::mutex> g(g_lock);
    module_ = g_hDriver;
    if (module_ == nullptr) return;
    const auto it = std::find_if(g_busy.begin(), g_busy.end(),
                                 [&](const Busy& b) { return b.module == module_; });
    if (it != g_busy.end()) {
      ++it->calls;
    } else {
      g_busy.push_back({module_, 1, 0});
    }
  }
  ~DriverCall() {
    if (module_ == nullptr) return;
    int frees = 0;
    {
      std::lock_guard<std::mutex> g(g_lock);
      const auto it = std::find_if(g_busy.begin(), g_busy.end(),
                                   [&](const Busy& b) { return b.module == module_; });
      if (it != g_busy.end() && --it->calls == 0) {
        frees = it->frees;
        g_busy.erase(it);
      }
    }
    for (; frees > 0; --frees) plat::FreeModule(module_);
  }
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;

  void* Export(const char* name) const {
    return module_ != nullptr ? plat::FindExport(module_, name) : nullptr;
  }

 private:
  plat::HMODULE module_ = nullptr;
};

// Calls the export `name` with `args` as R(A...), or answers `fallback`
// (also when the call throws: no exception leaves the wrapper).
template <class R, class... A>
R Forward(const char* name, R fallback, A... args) noexcept {
  try {
    DriverCall call;
    auto fn = reinterpret_cast<R (*)(A...)>(call.Export(name));
    return fn ? fn(args...) : fallback;
  } catch (...) {
    return fallback;
  }
}

// A text getter, the export called with the buffer first and then `extra`:
// the export's result, or -1 with the fallback text copied (nothing copied
// when there is no fallback text).  An export that throws gives the
// fallback too: what it wrote before is not left in the caller's buffer.
template <class... Extra>
int TextGetter(const char* name, char* buffer, const char* fallback, Extra... extra) noexcept {
  try {
    DriverCall call;
    auto fn = reinterpret_cast<int (*)(char*, Extra...)>(call.Export(name));
    if (fn) return fn(buffer, extra...);
  } catch (...) {
  }
  if (buffer && fallback) std::strcpy(buffer, fallback);
  return -1;
}

}  // namespace

int CInstrumentWrapper::InitInstance() { return 1; }

// ---- loading ------------------------------------------------------------------

int CInstrumentWrapper::Load(const char* path) {
  // The driver bound now.  It stored this very handle when it was bound;
  // the handle is taken from here rather than from its answer, so that a
  // driver answering nonsense is never called through it.
  plat::HMODULE previous = Bound();
  plat::HMODULE loaded = nullptr;
  try {
    loaded = plat::LoadModule(path ? path : "");
  } catch (...) {
    return 0;
  }
  if (!loaded) return 0;
  // Whether the platform already held this library: it hands out one handle
  // per library and counts the loads.  Only then is this load an extra one
  // that can be given back while the library stays.
  const bool alreadyLoaded = plat::ModuleLoadCount(loaded) > 1;
  Bind(loaded);
  if (alreadyLoaded && GetReferenceCount() > 0) {
    // Already loaded and in use: share it.  The handle is the one the
    // driver stored when it was first bound.
    ReleaseLibrary(loaded);
  } else {
    // A fresh library (one that reports users although nothing loaded it
    // before is taken as fresh too), or one without the count.
    if (previous) {
      Bind(previous);
      Unload();
    }
    Bind(loaded);
    StoreDriverInstance(loaded);
  }
  IncrementReferenceCount();
  return 1;
}

int CInstrumentWrapper::Unload() {
  int count = GetReferenceCount();
  if (count > 0) {
    DecrementReferenceCount();
    --count;
  }
  if (count != 0) return 0;
  plat::HMODULE driver = Bound();
  if (driver) {
    Forward<int>("ReadHead", 0, kCommClose, static_cast<double*>(nullptr),
                 static_cast<int*>(nullptr), static_cast<char*>(nullptr));
    // New calls find no driver; calls still inside it keep it until they return.
    Bind(nullptr);
    ReleaseLibrary(driver);
  }
  return 0;
}

// ---- bookkeeping ------------------------------------------------------------------

int CInstrumentWrapper::ReadHead(int operation, double* data, int* argument, char* text, int) {
  return Forward<int>("ReadHead", -1, operation, data, argument, text);
}
int CInstrumentWrapper::StoreDriverInstance(plat::HMODULE instance) {
  return Forward<int>("StoreDriverInstance", -1, instance);
}
plat::HMODULE CInstrumentWrapper::GetDriverInstance() {
  return Forward<plat::HMODULE>("GetDriverInstance", nullptr);
}

#define HUBRIX_FORWARD0(name, fallback) \
  int CInstrumentWrapper::name() { return Forward<int>(#name, fallback); }
#define HUBRIX_FORWARD1(name, type, fallback) \
  int CInstrumentWrapper::name(type value) { return Forward<int>(#name, fallback, value); }
#define HUBRIX_TEXT(name, fallback) \
  int CInstrumentWrapper::name(char* buffer) { return TextGetter(#name, buffer, fallback); }
#define HUBRIX_BYTE_GET(name) \
  plat::BYTE CInstrumentWrapper::name() { return Forward<plat::BYTE>(#name, 255); }

HUBRIX_FORWARD0(IncrementReferenceCount, -1)
HUBRIX_FORWARD0(DecrementReferenceCount, -1)
HUBRIX_FORWARD0(GetReferenceCount, -1)

// ---- port settings and language ------------------------------------------------------

HUBRIX_TEXT(GetPort, "")
HUBRIX_FORWARD1(SetPort, const char*, -1)
HUBRIX_TEXT(GetLanguage, "")
HUBRIX_FORWARD1(SetLanguage, const char*, -1)
HUBRIX_BYTE_GET(GetParity)
HUBRIX_FORWARD1(SetParity, plat::BYTE, -1)
HUBRIX_BYTE_GET(GetByteSize)
HUBRIX_FORWARD1(SetByteSize, plat::BYTE, -1)
HUBRIX_BYTE_GET(GetStopBits)
HUBRIX_FORWARD1(SetStopBits, plat::BYTE, -1)
HUBRIX_FORWARD0(GetBaudRate, -1)
HUBRIX_FORWARD1(SetBaudRate, int, -1)
HUBRIX_FORWARD0(GetDefaultBaudRate, -1)
HUBRIX_FORWARD0(GetEmulationMode, -1)
HUBRIX_FORWARD1(SetEmulationMode, int, -1)

// ---- identity and status texts ----------------------------------------------------------

HUBRIX_TEXT(GetEmulationName, "")
HUBRIX_TEXT(GetInstrumentName, "")
HUBRIX_TEXT(GetDriverVersion, "")
HUBRIX_TEXT(GetFirmwareVersion, "")
HUBRIX_TEXT(GetPROMNumber, "")
HUBRIX_TEXT(GetSerialNumber, "n/a")
HUBRIX_TEXT(GetMeasurementStatus, "")
HUBRIX_TEXT(GetCalibrationStatus, "")
// The later generations export GetInstrumentStatus(text, flag) and refresh
// the status first when the flag is 0, their default; the first generation's
// export takes the text alone, and the extra argument of the call is
// harmless to it.
int CInstrumentWrapper::GetInstrumentStatus(char* buffer) {
  constexpr int kRefreshFirst = 0;
  return TextGetter("GetInstrumentStatus", buffer, "", kRefreshFirst);
}
HUBRIX_TEXT(GetCurrentStatus, "")

std::string CInstrumentWrapper::GetCurrentStatus() {
  // The driver writes at most the six-letter summary; the buffer has room to spare.
  char buffer[kStatusSize + 1] = {};
  GetCurrentStatus(buffer);
  buffer[kStatusSize] = '\0';
  try {
    return buffer;
  } catch (...) {
    return std::string();
  }
}

int CInstrumentWrapper::GetAngleLabel(char* buffer, int index) {
  try {
    DriverCall call;
    auto fn = reinterpret_cast<int (*)(int, char*)>(call.Export("GetAngleLabel"));
    if (fn) return fn(index, buffer);
  } catch (...) {
  }
  if (buffer) buffer[0] = '\0';
  return -1;
}

int CInstrumentWrapper::GetDigitalSignature(char* buffer) {
  char signature[kSignatureSize] = {};
  int result = -1;
  try {
    DriverCall call;
    auto fn = reinterpret_cast<int (*)(char*)>(call.Export("GetDigitalSignature"));
    if (fn) {
      result = fn(signature);
    } else {
      std::strcpy(signature, "V1");
    }
  } catch (...) {
    std::strcpy(signature, "V1");
    result = -1;
  }
  signature[kSignatureSize - 1] = '\0';
  if (buffer) std::strcpy(buffer, signature);
  return result;
}

int CInstrumentWrapper::GetErrorMessage(int code, char* buffer) {
  return Forward<int>("GetErrorMessage", -1, code, buffer);
}

// ---- spectral geometry and capabilities -------------------------------------------------

HUBRIX_FORWARD0(GetAngleCount, -1)
HUBRIX_FORWARD0(GetWavelengthCount, -1)
HUBRIX_FORWARD0(GetStartingWavelength, -1)
HUBRIX_FORWARD0(GetEndingWavelength, -1)
HUBRIX_FORWARD0(GetWavelengthInterval, -1)
HUBRIX_FORWARD1(SetWavelengthInterval, int, -1)
HUBRIX_FORWARD0(GetStartingVisible, -1)
HUBRIX_FORWARD0(GetVisibleCount, -1)
HUBRIX_FORWARD0(GetGeometry, -1)
HUBRIX_FORWARD0(GetStatusLength, -1)
HUBRIX_FORWARD0(GetOJReference, -1)
HUBRIX_FORWARD0(OJSupported, -1)
HUBRIX_FORWARD0(HazeSupported, -1)
HUBRIX_FORWARD0(APHASupported, -1)
HUBRIX_FORWARD0(TransmissionSupported, -1)
HUBRIX_FORWARD0(ReflectanceSupported, -1)
HUBRIX_FORWARD0(WorklistSupported, -1)
HUBRIX_FORWARD0(AssessmentsSupported, -1)
HUBRIX_FORWARD0(OverLightOverDarkSupported, -1)
HUBRIX_FORWARD0(ReflectanceTransmissionSupported, -1)
HUBRIX_FORWARD0(CalibrationFailureModeSupported, -1)
HUBRIX_FORWARD0(SCISCESupported, 0)
int CInstrumentWrapper::IsSCISupported() { return Forward<int>("SCISupported", 0); }
int CInstrumentWrapper::IsSCESupported() { return Forward<int>("SCESupported", 0); }
HUBRIX_FORWARD0(GlossSupported, 0)
HUBRIX_FORWARD0(IsLightLevelTestSupported, 0)
HUBRIX_FORWARD0(IsTranslucencyCorrectionRequired, 0)
HUBRIX_FORWARD0(Calibrated, -1)

// ---- stored state -------------------------------------------------------------------------

HUBRIX_FORWARD0(GetMode, -1)
HUBRIX_FORWARD1(SetMode, int, -1)
HUBRIX_FORWARD0(GetMeasurementMode, -1)
HUBRIX_FORWARD1(SetMeasurementMode, int, -1)
HUBRIX_FORWARD0(GetDownloadMode, -1)
HUBRIX_FORWARD1(SetDownloadMode, int, -1)
HUBRIX_FORWARD0(GetUploadMode, -1)
HUBRIX_FORWARD1(SetUploadMode, int, -1)
HUBRIX_FORWARD0(GetSpecularComponent, -1)
HUBRIX_FORWARD1(SetSpecularComponent, int, -1)
HUBRIX_FORWARD0(GetSpecularComponentRequired, -1)
HUBRIX_FORWARD0(GetCommunications, -1)
HUBRIX_FORWARD1(SetCommunications, int, -1)
int CInstrumentWrapper::CommunicationsEstablished() { return Forward<int>("GetCommunications", -1); }
HUBRIX_FORWARD0(GetInitialization, -1)
HUBRIX_FORWARD1(SetInitialization, int, -1)
HUBRIX_FORWARD0(GetTriggerMode, -1)
HUBRIX_FORWARD1(SetTriggerMode, int, -1)
HUBRIX_FORWARD0(GetReady, -1)
HUBRIX_FORWARD1(SetReady, int, -1)
HUBRIX_FORWARD0(GetVSAVMode, -1)
HUBRIX_FORWARD1(SetVSAVMode, int, -1)
HUBRIX_FORWARD0(GetCalibrationRequestState, -1)
HUBRIX_FORWARD1(SetCalibrationRequestState, int, -1)
HUBRIX_FORWARD0(GetAsymmetricalTolerancesState, -1)
HUBRIX_FORWARD1(SetAsymmetricalTolerancesState, int, -1)
HUBRIX_FORWARD0(GetSpare3, -1)
HUBRIX_FORWARD1(SetSpare3, int, -1)
HUBRIX_FORWARD0(GetSpare4, -1)
HUBRIX_FORWARD1(SetSpare4, int, -1)
HUBRIX_FORWARD0(GetHalt, -1)
HUBRIX_FORWARD0(SetHalt, -1)
HUBRIX_FORWARD0(GetOverride, -1)
HUBRIX_FORWARD1(SetOverride, int, -1)

// ---- optics -----------------------------------------------------------------------------------

HUBRIX_FORWARD0(GetUVPosition, -1)
HUBRIX_FORWARD0(SetUVIncluded, 0)
HUBRIX_FORWARD0(SetUVExcluded, 0)
HUBRIX_FORWARD0(IsUVIncluded, 0)
HUBRIX_FORWARD0(IsUVExcluded, 0)
HUBRIX_FORWARD0(IsUVPartial, 0)
HUBRIX_FORWARD0(GetLensSize, -1)
HUBRIX_FORWARD1(SetLensSize, int, -1)
HUBRIX_FORWARD1(IsLens, int, 0)
int CInstrumentWrapper::SetLensExtraLarge() { return SetLensSize(0); }
int CInstrumentWrapper::SetLensLarge() { return SetLensSize(1); }
int CInstrumentWrapper::SetLensMeduim() { return SetLensSize(2); }
int CInstrumentWrapper::SetLensSmall() { return SetLensSize(3); }
int CInstrumentWrapper::SetLensVerySmall() { return SetLensSize(4); }
HUBRIX_FORWARD0(GetApertureSize, -1)
HUBRIX_FORWARD1(SetApertureSize, int, -1)
HUBRIX_FORWARD1(IsAperture, int, 0)
int CInstrumentWrapper::SetApertureExtraLarge() { return SetApertureSize(0); }
int CInstrumentWrapper::SetApertureLarge() { return SetApertureSize(1); }
int CInstrumentWrapper::SetApertureMedium() { return SetApertureSize(2); }
int CInstrumentWrapper::SetApertureSmall() { return SetApertureSize(3); }
int CInstrumentWrapper::SetApertureVerySmall() { return SetApertureSize(4); }

// ---- instrument operations ------------------------------------------------------------------

HUBRIX_FORWARD0(InitializeDriver, -1)
HUBRIX_FORWARD0(IsValidInstrument, 0)
int CInstrumentWrapper::Measure(double* data) { return Forward<int>("PerformMeasurement", -1, data); }
int CInstrumentWrapper::Measure_SCI_SCE(double* data, char* status) {
  return Forward<int>("PerformMeasurement_SCI_SCE", -1, data, status);
}
int CInstrumentWrapper::TriggerMeasurement(double* data, int showMessage) {
  return Forward<int>("PerformTriggerMeasurement", -1, data, showMessage);
}
int CInstrumentWrapper::TriggerMeasurement_SCI_SCE(double* data, int showMessage) {
  return Forward<int>("PerformTriggerMeasurement_SCI_SCE", -1, data, showMessage);
}
int CInstrumentWrapper::RemoteMeasure(double* data) {
  return Forward<int>("PerformRemoteMeasurement", -1, data);
}
int CInstrumentWrapper::RemoteMeasure_SCI_SCE(double* data, char* status) {
  return Forward<int>("PerformRemoteMeasurementEx", -1, data, status);
}
int CInstrumentWrapper::MeasureGloss(double* data, char* status, int gloss) {
  return Forward<int>("PerformGlossMeasurement", -1, data, status, gloss);
}
int CInstrumentWrapper::RemoteMeasureGloss(double* data, char* status, int gloss) {
  return Forward<int>("PerformRemoteGlossMeasurement", -1, data, status, gloss);
}
int CInstrumentWrapper::Calibrate() { return Forward<int>("PerformCalibration", -1); }
int CInstrumentWrapper::CalibrateWhite() { return Forward<int>("PerformWhiteCalibration", -1); }
int CInstrumentWrapper::CalibrateBlack() { return Forward<int>("PerformBlackCalibration", -1); }

int CInstrumentWrapper::GetGanzGriesserParameters(double* phi, double* d, double* bandwidth,
                                                  double* p, double* q, double* c, double* m,
                                                  double* n, double* k) {
  return Forward<int>("GetGanzGriesserParameters", -1, phi, d, bandwidth, p, q, c, m, n, k);
}

int CInstrumentWrapper::ControlPanel() {
  try {
    DriverCall call;
    auto fn = reinterpret_cast<int (*)()>(call.Export("ControlPanel"));
    if (!fn) return -1;
    fn();
    return 0;
  } catch (...) {
    return -1;
  }
}

int CInstrumentWrapper::EnterSerialNumber(char*, char*, char*) {
  return Forward<int>("EnterSerialNumber", -1, static_cast<char*>(nullptr),
                      static_cast<char*>(nullptr), static_cast<char*>(nullptr));
}

HUBRIX_FORWARD0(PerformLightLevelTest, -1)
HUBRIX_TEXT(GetLightLevelTestResults, nullptr)
HUBRIX_TEXT(GetLightLevelTestErrors, nullptr)

int CInstrumentWrapper::UnsolicitedCallback(std::intptr_t function) {
  try {
    DriverCall call;
    auto fn = reinterpret_cast<int (*)(std::intptr_t)>(call.Export("UnsolicitedCallback"));
    if (!fn) return 1;
    fn(function);
    return 0;
  } catch (...) {
    return 1;
  }
}

// ---- profiling ----------------------------------------------------------------------------------

HUBRIX_FORWARD0(DisableCalvento, -1)
HUBRIX_FORWARD0(EnableCalvento, -1)
HUBRIX_FORWARD0(IsProfiled, 0)
int CInstrumentWrapper::IsConfiguredToProfile(int* flag, char* text) {
  return Forward<int>("IsConfiguredToProfile", 1, flag, text);
}
HUBRIX_FORWARD0(IsEmbeddedCalventoEnabled, 0)
HUBRIX_FORWARD0(IsEmbeddedCalventoSupported, 0)
int CInstrumentWrapper::SendEmbeddedProfile(char* profile, int length) {
  return Forward<int>("SendEmbeddedProfile", 0, profile, length);
}
int CInstrumentWrapper::GetEmbeddedProfile(char* buffer) {
  return Forward<int>("GetEmbeddedProfile", 0, buffer);
}
HUBRIX_FORWARD0(IsEmbeddedProfileExpired, 0)
HUBRIX_FORWARD0(ResetEmbeddedCalventoExpiration, 1)
int CInstrumentWrapper::SetEmbeddedProfileDaysToExpiration(int) { return 0; }
int CInstrumentWrapper::EnableEmbeddedCalvento() { return 0; }
int CInstrumentWrapper::DisableEmbeddedCalvento() { return 0; }

// ---- translation -----------------------------------------------------------------------------------

int CInstrumentWrapper::InstrumentInitTranslation(void* manager) {
  Forward<int>("InstrumentInitTranslation", -1, manager);
  return -1;
}
int CInstrumentWrapper::InstrumentExitTranslation(void* manager) {
  Forward<int>("InstrumentExitTranslation", -1, manager);
  return -1;
}
int CInstrumentWrapper::InstrumentEditTranslation(void* manager) {
  const int result = Forward<int>("InstrumentEditTranslation", -1, manager);
  return (result == -1 || result == 3) ? -1 : 0;
}
int CInstrumentWrapper::InstrumentTranslationTarget(plat::HMODULE* instance, void** table) {
  Forward<int>("InstrumentTranslationTarget", -1, instance, table);
  return -1;
}
