// The exports that reach the instrument through the dispatcher ReadHead, run
// the calibration-expiry checks and the profile correction, or call routines
// the driver library may or may not contain.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <plat/module.h>
#include <plat/resource.h>

#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/InstrumentStatusHook.h"
#include "exports/LightLevelTest.h"
#include "exports/MeasurementMarker.h"
#include "exports/OwnExports.h"
#include "profile/ProfileClient.h"
#include "settings/CalibrationExpiry.h"
#include "settings/DriverApp.h"

// The control panel lives in its own area of the core.  Until that area is
// part of the build, a stand-in keeps the export set whole: the panel is not
// available (-1).
#if __has_include("panel/ControlPanel.h")
#include "panel/ControlPanel.h"
#else
int RunControlPanel();
__attribute__((weak)) int RunControlPanel() { return RESULT_NOT_SUPPORTED; }
#endif

static_assert(kErrorMessageTextSize == kResultTextMax, "every result text fits GetErrorMessage's buffer");

namespace {

// A private text buffer for the operations whose text the export does not pass on.
struct PrivateText {
  char text[kReplyBufferCapacity] = {};
};

int Dispatch(int operation, int* argument = nullptr) {
  PrivateText t;
  return ReadHead(operation, nullptr, argument, t.text);
}

// The number of values a measurement writes into the caller's array.
int MeasuredValueCount() { return stComm.nAngleCount * stComm.nWavelengthCount; }

void CorrectMeasurement(double* data) {
  if (data != nullptr) ApplyCalventoProfile(data, MeasuredValueCount());
}

void CountMeasurementWhenLimited() {
  CCalibrationExpiry expiry;
  if (expiry.GetMeasurementLimitEnabled()) expiry.CountMeasurement();
}

// The common road of PerformMeasurement and PerformRemoteMeasurement.
int MeasureWith(int operation, double* data) {
  CCalibrationExpiry expiry;
  if (expiry.IsExpired()) return RESULT_CALIBRATION_EXPIRED;
  PrivateText t;
  const int result = ReadHead(operation, data, nullptr, t.text);
  if (result != RESULT_OK) return result;
  CountMeasurementWhenLimited();
  if (stComm.bCalventoEnabled && stComm.bCommunications) CorrectMeasurement(data);
  return result;
}

void UpperCase(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

bool DriverSettingsOpen() { return g_pDriverApp != nullptr; }

}  // namespace

#include "exports/DispatchedExports.inc"

// ---- Connection and identity ------------------------------------------------

HUBRIX_EXPORT int InitializeDriver() { return Dispatch(COMM_INIT); }

HUBRIX_EXPORT int IsValidInstrument() {
  if (stComm.bSerialEntryRequired && stComm.szSerialNumber[0] == '\0') {
    if (EnterSerialNumberFn enter = FindEnterSerialNumber()) enter();
  }
  // The serial-entry routine may have filled the whole field: keep it a text.
  stComm.szSerialNumber[sizeof stComm.szSerialNumber - 1] = '\0';
  if (stComm.szSerialPrefix[0] == '\0' || stComm.szSerialNumber[0] == '\0') return 0;
  UpperCase(stComm.szSerialPrefix);
  UpperCase(stComm.szSerialNumber);
  const std::size_t n = std::strlen(stComm.szSerialPrefix);
  return std::strncmp(stComm.szSerialNumber, stComm.szSerialPrefix, n) == 0 ? 1 : 0;
}

// ---- Status texts -----------------------------------------------------------

HUBRIX_EXPORT int GetCalibrationStatus(char* buffer) {
  CopyBoundedText(buffer, kExportTextSize, g_szStatusSummary);
  return RESULT_OK;
}
HUBRIX_EXPORT int GetInstrumentStatus(char* buffer) {
  if (InstrumentStatusRoutine routine = CurrentInstrumentStatusRoutine()) {
    char status[kInstrumentStatusSize] = {};
    const int result = routine(status);
    status[sizeof status - 1] = '\0';
    CopyBoundedText(buffer, kExportTextSize, status);
    return result;
  }
  Dispatch(COMM_STATUS);  // the refresh; its result is not reported
  char summary[8];
  SummarizeStatus(g_szRawStatus, summary);
  CopyBoundedText(buffer, kExportTextSize, summary);
  return RESULT_OK;
}
HUBRIX_EXPORT int GetCurrentStatus(char* buffer) { return GetInstrumentStatus(buffer); }

// ---- Modes and optics -------------------------------------------------------

HUBRIX_EXPORT int GetSpecularComponent() {
  Dispatch(COMM_STATUS);
  return stComm.nSpecularComponent;
}
HUBRIX_EXPORT int SetLensSize(int size) { return Dispatch(COMM_SET_LENS_SIZE, &size); }
HUBRIX_EXPORT int SetApertureSize(int size) { return Dispatch(COMM_SET_APERTURE_SIZE, &size); }

// ---- Measurement and calibration --------------------------------------------

HUBRIX_EXPORT int PerformMeasurement(double* data) { return MeasureWith(COMM_MEASURE, data); }
// A module whose dispatcher does not handle the trigger answers 0 without
// writing a value.  Such a measurement was not made: it is neither counted
// nor profiled, the caller's array stays as it was, and the caller is told
// that remote measurements are not supported (-1).  The dispatcher measures
// into an array of ours, filled with a marker value first, so that the core
// sees which values it wrote; only those reach the caller.
HUBRIX_EXPORT int PerformRemoteMeasurement(double* data) {
  if (CCalibrationExpiry().IsExpired()) return RESULT_CALIBRATION_EXPIRED;
  if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
  const int count = std::max(MeasuredValueCount(), 0);
  // Room beyond the announced count for a dispatcher that writes more.
  std::vector<double> values(static_cast<std::size_t>(count) + kReplyBufferCapacity, kNotMeasured);
  PrivateText t;
  const int result = ReadHead(COMM_TRIGGER, values.data(), nullptr, t.text);
  if (result != RESULT_OK) return result;
  bool measured = false;
  for (int i = 0; i < count; ++i) {
    if (IsNotMeasured(values[static_cast<std::size_t>(i)])) continue;
    data[i] = values[static_cast<std::size_t>(i)];
    measured = true;
  }
  if (!measured) return RESULT_NOT_SUPPORTED;
  CountMeasurementWhenLimited();
  if (stComm.bCalventoEnabled && stComm.bCommunications) CorrectMeasurement(data);
  return RESULT_OK;
}

HUBRIX_EXPORT int PerformMeasurement_1(int type, double* data) {
  // The profile client opens first, whatever the settings, and serves every
  // correction of the sequence; it closes on every way out (its destructor
  // lets the profile object go).  Opening it never fails a measurement:
  // without the object, or without a profile, values stay as measured.
  CProfileClient profile;
  profile.Load();
  CCalibrationExpiry expiry;
  if (expiry.IsExpired()) return RESULT_CALIBRATION_EXPIRED;
  if ((type == 2 || type == 4) && !stComm.bTransmissionSupported) return RESULT_NOT_SUPPORTED;
  if (type == 16 && !stComm.bHazeSupported) return RESULT_NOT_SUPPORTED;

  // One step of a sequence: select a mode (-1: keep it), measure, correct.
  auto step = [&](int mode, bool correct) {
    if (mode >= 0) {
      if (int r = SetMode(mode); r != RESULT_OK) return r;
    }
    PrivateText t;
    const int r = ReadHead(COMM_MEASURE, data, nullptr, t.text);
    if (r == RESULT_OK && correct && stComm.bCalventoEnabled && data != nullptr)
      ApplyCalventoProfile(profile, data, MeasuredValueCount());
    return r;
  };
  int result = RESULT_OK;
  switch (type) {
    case 1: result = step(0, true); break;
    case 2: result = step(1, true); break;
    case 4:
      result = step(0, true);
      if (result == RESULT_OK) result = step(1, true);
      break;
    case 8:
      result = step(0, true);
      if (result == RESULT_OK) result = step(-1, true);
      break;
    case 16: result = step(2, false); break;
    default: break;  // nothing is measured
  }
  if (result == RESULT_OK) CountMeasurementWhenLimited();
  return result;
}

HUBRIX_EXPORT int PerformCalibration() {
  const int result = Dispatch(COMM_CALIBRATE);
  // A failed or cancelled calibration leaves the old period running, whatever
  // the status letter still says.
  if (result == RESULT_OK && Calibrated() == 1) CCalibrationExpiry().Restart();
  return result;
}

// ---- Other operations -------------------------------------------------------

HUBRIX_EXPORT int ControlPanel() { return RunControlPanel(); }
