// The later drivers' exports that reach the instrument through the module's
// dispatcher ReadHead and its interface object: connection, status texts,
// optics, measurement and calibration, profiling, the embedded-profile
// operations and the routines a module may or may not carry.
#include "exports/LaterExports.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <plat/module.h>
#include <plat/resource.h>

#include "app/DriverApp.h"
#include "curve/ReflectanceCurve.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/DriverCodes.h"
#include "exports/GanzGriesser.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LightLevelTest.h"
#include "exports/MeasurementMarker.h"
#include "exports/OwnExports.h"
#include "instrument/InstrumentInterface.h"
#include "profile/LaterProfileClient.h"
#include "serial/SerialNumberCheck.h"
#include "text/TextHelpers.h"
#include "translation/TranslationManager.h"

using hubrix::later::CProfileClient;
using hubrix::later::ExportVariant;
using hubrix::later::TheExportVariant;

namespace {

// The profiling step's result when the profile object failed to correct.
constexpr int kProfileFailed = 125;

// The profiled flag of the last measurement.
int g_bProfiled = 0;

// A private text buffer handed to ReadHead.
struct PrivateText {
  char text[kReadHeadTextSize] = {};
};

int Dispatch(int operation, int* argument = nullptr) {
  PrivateText t;
  return ReadHead(operation, nullptr, argument, t.text);
}

bool DriverSettingsOpen() { return hubrix::later::g_pLaterDriverApp != nullptr; }

// The module's handle: the one StoreDriverInstance kept, else its own.
plat::HMODULE OwnModule() { return g_hDriverInstance != nullptr ? g_hDriverInstance : &plat::ThisModule(); }

std::unique_ptr<CInstrumentInterface> MakeInterface() {
  return std::unique_ptr<CInstrumentInterface>(CreateDriverInterface());
}

// The character at `index` of a private text, '\0' past its end.
char TextChar(const PrivateText& t, std::size_t index) {
  return index < sizeof t.text && std::memchr(t.text, '\0', index) == nullptr ? t.text[index] : '\0';
}

// ---- The profiling step ------------------------------------------------------

void LogText(const char* text) {
  if (auto log = TheExportVariant().logText) log(text);
}
void LogValues(const double* values, int count) {
  if (auto log = TheExportVariant().logValues) log(values, count);
}

// Corrects `count` values through the client: 40 as they are, 20 (a 20 nm
// grid) through a 40-value copy on the 10 nm grid whose 20 nm points come
// back.  Any other count is not corrected: 1.
int CorrectSpectrum(CProfileClient& client, double* values, int count, int specular, int kind) {
  if (count == CProfileClient::kValues) return client.Apply(values, specular, kind);
  if (count * 2 != CProfileClient::kValues) return 1;
  std::array<double, CProfileClient::kValues> tenNm{};
  if (Interpolate20To10nm(values, count, tenNm.data(), CProfileClient::kValues) != 0) return 1;
  const int result = client.Apply(tenNm.data(), specular, kind);
  if (result == 0) {
    for (int i = 0; i < count; ++i) values[i] = tenNm[static_cast<std::size_t>(2 * i)];
  }
  return result;
}

// The values one correction covers: the announced count, never more than
// one 40-value spectrum.
int SpectrumCount() { return std::clamp(stComm.nWavelengthCount, 0, CProfileClient::kValues); }

// ---- The measurement sequences -------------------------------------------------

int CountAndExpiry() { return TheCalibrationExpiration().IsExpired() ? RESULT_CALIBRATION_EXPIRED : RESULT_OK; }

void CountMeasurementWhenLimited() {
  CCalibrationExpiration& expiration = TheCalibrationExpiration();
  if (expiration.GetMeasurementLimitEnabled()) expiration.CountMeasurement();
}

// The module's AdjustUVChannels on `values`, or `otherwise` without one.
int AdjustUV(double* values, int otherwise) {
  AdjustUVChannelsFn adjust = FindAdjustUVChannels();
  return adjust != nullptr ? adjust(values) : otherwise;
}

// ReadHead measuring into an array of ours, marked first, so that only the
// values it wrote reach the caller.  `measured` tells whether it wrote any:
// a dispatcher that does not handle the operation answers 0 and writes
// nothing, and such a measurement is neither counted nor profiled.
int MeasureInto(int operation, double* data, int count, int* argument, char* text, bool& measured) {
  // Room beyond the announced count for a dispatcher that writes more.
  std::vector<double> values(static_cast<std::size_t>(count) + kReadHeadTextSize / sizeof(double), kNotMeasured);
  const int result = ReadHead(operation, values.data(), argument, text);
  measured = false;
  if (result != RESULT_OK) return result;
  for (int i = 0; i < count; ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    if (IsNotMeasured(v)) continue;
    if (data != nullptr) data[i] = v;
    measured = true;
  }
  return result;
}

int MeasuredValueCount() { return std::max(stComm.nAngleCount, 1) * std::max(stComm.nWavelengthCount, 0); }

// PerformMeasurement and its two siblings.
int MeasurementSequence(int operation, double* data, int* argument) {
  g_bProfiled = 0;
  if (int expired = CountAndExpiry(); expired != RESULT_OK) return expired;
  PrivateText t;
  bool measured = false;
  const int result = MeasureInto(operation, data, MeasuredValueCount(), argument, t.text, measured);
  if (result != RESULT_OK || !measured) return result;
  CountMeasurementWhenLimited();
  if (data == nullptr) return result;
  hubrix::later::ApplyCalventoProfile(data, stComm.nSpecularComponent, stComm.nMode);
  return AdjustUV(data, result);
}

// The profiling step's kind from a mode letter ('R' reflectance).
int KindFromLetter(char letter) {
  return TheExportVariant().profileWithoutKind ? 0 : (letter != 'R' ? 1 : 0);
}

// The SCI/SCE forms: 2 x nWavelengthCount values, SCI first; the status text
// holds the SCI status string at 0 and the SCE one at 8 (letter 2 the mode,
// letter 3 the specular component).  `status` (kExportTextSize bytes) is
// what the dispatcher starts from and what it leaves, or null.
int SciSceSequence(int operation, double* data, int* argument, char* status) {
  g_bProfiled = 0;
  if (int expired = CountAndExpiry(); expired != RESULT_OK) return expired;
  PrivateText t;
  if (status != nullptr) CopyBoundedText(t.text, kExportTextSize, status);
  const int n = std::clamp(stComm.nWavelengthCount, 0, CProfileClient::kValues);
  bool measured = false;
  const int result = MeasureInto(operation, data, 2 * n, argument, t.text, measured);
  t.text[sizeof t.text - 1] = '\0';
  if (status != nullptr) CopyBoundedText(status, kExportTextSize, t.text);
  if (result != RESULT_OK || !measured) return result;
  CountMeasurementWhenLimited();
  if (data == nullptr) return result;
  hubrix::later::ApplyCalventoProfile(data, TextChar(t, 2) != 'I' ? 1 : 0, KindFromLetter(TextChar(t, 1)));
  hubrix::later::ApplyCalventoProfile(data + n, TextChar(t, 10) != 'I' ? 1 : 0, KindFromLetter(TextChar(t, 9)));
  const int sci = AdjustUV(data, RESULT_OK);
  const int sce = AdjustUV(data + n, RESULT_OK);
  return sci != RESULT_OK ? sci : sce;
}

int GlossSequence(double* data, char* status, int gloss) {
  if (int expired = CountAndExpiry(); expired != RESULT_OK) return expired;
  auto object = MakeInterface();
  return object ? object->PerformGlossMeasurement(data, status, gloss) : RESULT_NOT_SUPPORTED;
}

}  // namespace

// ---- The profiling step ------------------------------------------------------

int hubrix::later::ProfiledFlag() { return g_bProfiled; }

int hubrix::later::ApplyCalventoProfile(double* values, int specular, int kind) {
  g_bProfiled = 0;
  auto object = MakeInterface();
  const int count = values != nullptr ? SpectrumCount() : 0;
  if (TheExportVariant().profileWithoutKind) kind = 0;
  // Without the interface object the values go unprofiled, logged as such.
  int result = object ? RESULT_OK : RESULT_NO_MEMORY;
  if (!object || stComm.bCalventoEnabled != 1 || stComm.bCommunications == 0 || values == nullptr) {
    LogText("Spectral Data (profiling disabled)");
    LogValues(values, count);
    return result;
  }
  if (object->IsEmbeddedCalventoEnabled() == 0) {
    CProfileClient client(TheExportVariant().profileForm);
    result = client.Load(stComm.szSerialNumber);
    if (result != RESULT_OK) {
      LogText("UNABLE TO INITIALIZE CALVENTO: Spectral Data without profiling");
    } else {
      LogText("Spectral Data BEFORE profiling");
      LogValues(values, count);
      LogText("");
      if (CorrectSpectrum(client, values, count, specular, kind) != 0) {
        LogText("PROFILING DLL FAILED TO PROFILE: Spectral Data without profiling");
        result = kProfileFailed;
      } else {
        LogText("Spectral Data AFTER profiling");
      }
    }
    LogValues(values, count);
    LogText("");
    client.Release();
    if (result == RESULT_OK) g_bProfiled = 1;
  } else {
    const char state = object->GetEmbeddedProfileState();
    if (state == '1' || state == '2') {
      g_bProfiled = 1;
      LogText("Spectral Data (EMBEDDED profiling enabled)");
    } else {
      LogText("Spectral Data (EMBEDDED profiling disabled)");
    }
    LogValues(values, count);
  }
  return result;
}

// The bodies every generation shares.
#include "exports/DispatchedExports.inc"

// ---- Connection and identity ------------------------------------------------

HUBRIX_EXPORT int InitializeDriver() {
  // A calibration the connection ran counts for the instrument it found.
  CCalibrationExpiration& expiration = TheCalibrationExpiration();
  expiration.BeginConnect();
  const int result = Dispatch(COMM_INIT);
  expiration.EndConnect(stComm.szSerialNumber);
  return result;
}

HUBRIX_EXPORT int IsValidInstrument() { return CheckInstrumentSerialNumber(OwnModule()); }

HUBRIX_EXPORT int GetCommunications() { return Dispatch(COMM_STATUS) == RESULT_OK ? 1 : 0; }

// ---- Status texts -----------------------------------------------------------

HUBRIX_EXPORT int GetInstrumentStatus(char* text, int flag) {
  if (flag == 0) Dispatch(COMM_STATUS);  // the refresh; its result is not reported
  CopyBoundedText(text, kExportTextSize, g_szInstrumentStatus);
  return RESULT_OK;
}
HUBRIX_EXPORT int GetCurrentStatus(char* buffer) { return GetInstrumentStatus(buffer, 0); }
HUBRIX_EXPORT int GetCalibrationStatus(char* buffer) {
  CopyBoundedText(buffer, kExportTextSize, g_szCalibrationStatus);
  return RESULT_OK;
}

// ---- Modes and optics -------------------------------------------------------

HUBRIX_EXPORT int GetSpecularComponent() {
  PrivateText t;
  ReadHead(COMM_STATUS, nullptr, nullptr, t.text);
  return TextChar(t, 2) != 'I' ? 1 : 0;
}
HUBRIX_EXPORT int SetLensSize(int size) {
  auto select = TheExportVariant().selectLens;
  return select != nullptr ? select(size) : RESULT_OK;
}
HUBRIX_EXPORT int SetApertureSize(int size) {
  auto select = TheExportVariant().selectAperture;
  return select != nullptr ? select(size) : RESULT_OK;
}

// ---- Measurement and calibration --------------------------------------------

HUBRIX_EXPORT int PerformMeasurement(double* data) { return MeasurementSequence(COMM_MEASURE, data, nullptr); }
HUBRIX_EXPORT int PerformRemoteMeasurement(double* data) {
  return MeasurementSequence(COMM_TRIGGER, data, nullptr);
}
HUBRIX_EXPORT int PerformTriggerMeasurement(double* data, int showMessage) {
  return MeasurementSequence(COMM_TRIGGER, data, &showMessage);
}
HUBRIX_EXPORT int PerformMeasurement_SCI_SCE(double* data, char* status) {
  return SciSceSequence(COMM_MEASURE_SCI_SCE, data, nullptr, status);
}
HUBRIX_EXPORT int PerformTriggerMeasurement_SCI_SCE(double* data, int showMessage) {
  return SciSceSequence(COMM_TRIGGER_SCI_SCE, data, &showMessage, nullptr);
}
HUBRIX_EXPORT int PerformGlossMeasurement(double* data, char* status, int gloss) {
  return GlossSequence(data, status, gloss);
}
HUBRIX_EXPORT int PerformRemoteGlossMeasurement(double* data, char* status, int gloss) {
  return GlossSequence(data, status, gloss);
}

HUBRIX_EXPORT int PerformCalibration() {
  const int result = Dispatch(COMM_CALIBRATE);
  // A failed or cancelled calibration leaves the old period running, whatever
  // the status letter still says.
  if (result == RESULT_OK && Calibrated() == 1) TheCalibrationExpiration().Restart();
  return result;
}

HUBRIX_EXPORT int SCISCESupported() { return stComm.bSCISCESupported; }
HUBRIX_EXPORT int GlossSupported() { return stComm.bGlossSupported; }
HUBRIX_EXPORT int IsProfiled() { return g_bProfiled; }

// ---- Profiling switches and the embedded profiler --------------------------------

HUBRIX_EXPORT int DisableCalvento() {
  int result = RESULT_OK;
  if (auto object = MakeInterface(); object && object->IsEmbeddedCalventoEnabled() == 1) {
    result = object->ChangeEmbeddedCalvento();
  }
  stComm.bCalventoEnabled = 0;
  return result;
}
HUBRIX_EXPORT int EnableCalvento() {
  auto object = MakeInterface();
  if (!object) return RESULT_OK;  // not enabled
  if (object->IsEmbeddedCalventoEnabled() == 1) {
    if (int result = object->ChangeEmbeddedCalvento(); result != RESULT_OK) return result;
  }
  stComm.bCalventoEnabled = 1;
  return RESULT_OK;
}

namespace {
// An interface-object operation, or `missing` when no object could be made.
template <class Op>
int WithInterface(int missing, Op op) {
  auto object = MakeInterface();
  return object ? op(*object) : missing;
}
}  // namespace

HUBRIX_EXPORT int EnableEmbeddedCalvento() {
  return WithInterface(0, [](CInstrumentInterface& o) { return o.ChangeEmbeddedCalvento(); });
}
HUBRIX_EXPORT int DisableEmbeddedCalvento() {
  return WithInterface(0, [](CInstrumentInterface& o) { return o.ChangeEmbeddedCalvento(); });
}
HUBRIX_EXPORT int ResetEmbeddedCalventoExpiration() {
  return WithInterface(0, [](CInstrumentInterface& o) { return o.ChangeEmbeddedCalvento(); });
}
HUBRIX_EXPORT int IsEmbeddedCalventoEnabled() {
  return WithInterface(0, [](CInstrumentInterface& o) { return o.IsEmbeddedCalventoEnabled(); });
}
HUBRIX_EXPORT int IsEmbeddedCalventoSupported() {
  return WithInterface(0, [](CInstrumentInterface& o) { return o.IsEmbeddedCalventoEnabled(); });
}
HUBRIX_EXPORT int IsEmbeddedProfileExpired() {
  return WithInterface(1, [](CInstrumentInterface& o) { return o.IsEmbeddedCalventoEnabled(); });
}
HUBRIX_EXPORT int SendEmbeddedProfile(char* profile, int length) {
  return WithInterface(0, [&](CInstrumentInterface& o) { return o.SendEmbeddedProfile(profile, length); });
}
HUBRIX_EXPORT int GetEmbeddedProfile(char*) {
  return WithInterface(0, [](CInstrumentInterface& o) { return o.GetEmbeddedProfile(0); });
}
HUBRIX_EXPORT int SetEmbeddedProfileDaysToExpiration(int days) {
  return WithInterface(0, [&](CInstrumentInterface& o) { return o.GetEmbeddedProfile(days); });
}

HUBRIX_EXPORT int IsConfiguredToProfile(int* out, char* text) {
  if (auto own = TheExportVariant().isConfiguredToProfile) return own(out, text);
  return WithInterface(1, [&](CInstrumentInterface& o) { return o.IsConfiguredToProfile(out, 0); });
}

HUBRIX_EXPORT int GetDigitalSignature(char* text) {
  if (stComm.bEmbeddedProfiling == 1) {
    return WithInterface(RESULT_NO_MEMORY, [&](CInstrumentInterface& o) {
      o.GetSignatureVersion(text, kSignatureTextSize);
      return RESULT_OK;
    });
  }
  CProfileClient client(TheExportVariant().profileForm);
  const int result = client.Load(stComm.szSerialNumber);
  client.GetSignature(text, kSignatureTextSize);
  client.Release();
  return result;
}

HUBRIX_EXPORT int UnsolicitedCallback(std::intptr_t value) {
  if (stComm.nTriggerMode <= 0) return RESULT_OK;
  UnsolicitedSpectrophotometerDataFn own = FindUnsolicitedSpectrophotometerData();
  return own != nullptr ? own(value) : RESULT_OK;
}

// ---- Other operations -------------------------------------------------------


HUBRIX_EXPORT int InstrumentTranslationTarget(plat::HMODULE* module, void** functions) {
  return TranslationTarget(&plat::ThisModule(), stComm.bTranslationDisabled != 0, module, functions);
}

// The module's own exports by name, through the handle StoreDriverInstance
// kept, or the module's own handle before one was stored.
void* FindOwnExport(const char* name) {
  if (name == nullptr) return nullptr;
  return plat::FindExport(OwnModule(), name);
}
