// A later driver module reduced to what the framework's tests look at: its
// port object and its guard, and a scripted dispatcher, interface object and
// variant behind the framework's export set (LaterTestScript.h).  Built
// twice: with the four optional exports, and without them
// (LATER_TEST_BARE).
#include <plat/export.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "LaterTestScript.h"
#include "app/DriverApp.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "instrument/InstrumentInterface.h"
#include "serial/CommMutex.h"
#include "serial/DriverPort.h"
#include "text/TextHelpers.h"

#ifndef LATER_TEST_MODEL
// A build may define another name; the application object and the defaults below both take theirs
// from here, so the two cannot differ.
#define LATER_TEST_MODEL "LaterTestDriver"
#endif

using hubrix::test::LaterForm;
using hubrix::test::LaterTestScript;

HUBRIX_LATER_DRIVER_APP(LATER_TEST_MODEL);

void SetDriverDefaults() { SetLaterDefaults(LATER_TEST_MODEL); }

namespace {

// The one script of the loaded module, made at its first use, so it exists however early an export
// is called. Counts and recorded calls add up until a test resets them.
LaterTestScript& Script() {
  static LaterTestScript script;
  return script;
}

// Does nothing but count itself: after two are made and one is deleted, interfacesMade is 2 and
// interfacesAlive 1, which shows a test whether the framework gave its objects back.
class CTestInterface : public CInstrumentInterface {
 public:
  CTestInterface() {
    ++Script().interfacesMade;
    ++Script().interfacesAlive;
  }
  ~CTestInterface() override { --Script().interfacesAlive; }
  int ConfigurePort() override { return 0; }
  int Connect(char*) override { return 0; }
};

// Goes through ReadHead so that a selection is recorded and answered like any other operation:
// SelectLens(8) leaves a call with the lens operation, argument 8 and neither data nor text. The
// size is passed as the address of a local copy.
int SelectByDispatch(int operation, int size) { return ReadHead(operation, nullptr, &size, nullptr); }
int SelectLens(int size) { return SelectByDispatch(COMM_SET_LENS_SIZE, size); }
int SelectAperture(int size) { return SelectByDispatch(COMM_SET_APERTURE_SIZE, size); }

// A null text is recorded as a marker, because a std::string must not be built from a null
// pointer.
void LogText(const char* text) { Script().log.push_back(text != nullptr ? text : "<null>"); }
void LogValues(const double* values, int count) {
  // The count goes into the common log to keep its place among the texts, while the numbers are
  // kept apart: 31 values add "values:31" here and one vector of 31 there.
  Script().log.push_back("values:" + std::to_string(count));
  Script().loggedValues.emplace_back(values, values + count);
}

// The 1 returned differs from the 0 written through `out`, so a test can tell which of the two
// reached it.
int OwnConfigureToProfile(int* out, char*) {
  ++Script().ownConfigureCalls;
  if (out != nullptr) *out = 0;
  return 1;
}

}  // namespace

// ---- What the module supplies to the export set --------------------------------

HUBRIX_EXPORT int ReadHead(int operation, double* data, int* argument, char* text) {
  LaterTestScript& s = Script();
  // Recorded before the result is looked up, so refused operations appear in the list too. An
  // argument that really is -1 looks the same as none.
  s.calls.push_back({operation, argument != nullptr ? *argument : -1, data != nullptr, text != nullptr});
  // A result named for the operation wins over the general one: with result 0 and results {8: 5},
  // operation 8 returns 5 and the others 0.
  const auto named = s.results.find(operation);
  const int result = named != s.results.end() ? named->second : s.result;
  // A refused operation leaves data and text untouched.
  if (result != RESULT_OK) return result;
  // The whole of `values` is copied without a bound, so a test must not script more values than
  // the caller's array holds.
  if (data != nullptr && std::find(s.fillingOps.begin(), s.fillingOps.end(), operation) != s.fillingOps.end()) {
    std::copy(s.values.begin(), s.values.end(), data);
  }
  // Text buffers are taken to be kReadHeadTextSize bytes long, whichever operation fills them.
  if (text != nullptr && (operation == COMM_STATUS || operation == COMM_MEASURE_SCI_SCE)) {
    CopyBoundedText(text, kReadHeadTextSize, s.statusText.c_str());
  }
  if (text != nullptr && operation == COMM_VERSION) CopyBoundedText(text, kReadHeadTextSize, s.versionText.c_str());
  if (text != nullptr && operation == COMM_RESET) CopyBoundedText(text, kReadHeadTextSize, s.serialText.c_str());
  return result;
}

HUBRIX_EXPORT int ControlPanel() { return RESULT_NOT_SUPPORTED; }

// The caller owns the object; interfacesAlive falls again only when it is deleted.
CInstrumentInterface* CreateDriverInterface() { return Script().noInterface ? nullptr : new CTestInterface; }

// The form is looked up at each call, so a test can switch it on a loaded module. The variants are
// static because callers get a reference, and each names only the hooks in which it differs from
// the plain one.
const hubrix::later::ExportVariant& hubrix::later::TheExportVariant() {
  static const ExportVariant plain{};
  static const ExportVariant selecting{.selectLens = &SelectLens, .selectAperture = &SelectAperture};
  static const ExportVariant logging{.logText = &LogText, .logValues = &LogValues};
  static const ExportVariant withoutKind{.profileWithoutKind = true, .isConfiguredToProfile = &OwnConfigureToProfile};
  switch (Script().form) {
    case LaterForm::Selecting: return selecting;
    case LaterForm::Logging: return logging;
    case LaterForm::WithoutKind: return withoutKind;
    default: return plain;
  }
}

// ---- The optional exports --------------------------------------------------------

#ifndef LATER_TEST_BARE
HUBRIX_EXPORT int AdjustUVChannels(double* data) {
  // Writes four values whatever adjustResult says, so a failing result still comes with changed
  // data.
  ++Script().adjustCalls;
  if (data != nullptr) std::fill(data, data + 4, 0.001);
  return Script().adjustResult;
}

HUBRIX_EXPORT int DecipherErrorMessage(int code, char* buffer) {
  // Only code 0 has a text, which takes 20 bytes with its null; for other codes the buffer is not
  // written.
  if (code != 0) return RESULT_UNSUPPORTED;
  std::strcpy(buffer, "No errors occurred!");
  return RESULT_OK;
}

// The two input texts are ignored; `out` needs 7 bytes.
HUBRIX_EXPORT int EnterSerialNumber(char* out, const char*, const char*) {
  if (out == nullptr) return 1;
  std::strcpy(out, "LT1234");
  return 0;
}

HUBRIX_EXPORT int UnsolicitedSpectrophotometerData(std::intptr_t value) {
  ++Script().unsolicitedCalls;
  Script().unsolicitedValue = value;
  return 7;
}
#endif

// ---- What the tests reach ----------------------------------------------------------

HUBRIX_EXPORT LaterTestScript* TestScript() { return &Script(); }
// Gives the block itself, not a copy: what a test writes there the module sees, and the pointer
// ends with the module.
HUBRIX_EXPORT InstrumentDescriptorEx* TestStateBlock() { return &stComm; }
// The measurement limit: on or off, and how many measurements it allows.
HUBRIX_EXPORT void TestSetMeasurementLimit(int enabled, int measurements) {
  int hours = 0, minutes = 0, allowed = 0;
  // SetLimits takes all three values, so the present hours and minutes are read first and handed
  // back unchanged; only the measurement count is replaced.
  TheCalibrationExpiration().GetLimits(hours, minutes, allowed);
  TheCalibrationExpiration().SetLimits(hours, minutes, measurements);
  TheCalibrationExpiration().SetMeasurementLimitEnabled(enabled);
}
HUBRIX_EXPORT int TestMeasurementCount() { return TheCalibrationExpiration().MeasurementCount(); }
HUBRIX_EXPORT int TestLimitsSuspended() { return TheCalibrationExpiration().LimitsSuspended() ? 1 : 0; }

// One transaction on the module's port as the settings left it.
HUBRIX_EXPORT int TestTransact(const char* port, const char* command) {
  // Hold-open is deliberately not set here, which leaves HOLD_PORT_OPEN from the INI in charge.
  // The reply is dropped and only the result returned.
  DriverCommPort().SetPortName(port);
  DriverCommPort().SetTerminator("\r\n");
  DriverCommPort().SetTimeout(200000);
  std::string text;
  return DriverCommPort().Transact(command != nullptr ? command : "", text);
}

// One guarded transaction on the module's port, held open afterwards:
// `command` (empty: only read) and a reply ending CR LF.
HUBRIX_EXPORT int TestHeldTransact(const char* port, const char* command, char* reply, int size) {
  // Taken before the port is touched, so that its settings and the transaction fall under one
  // lock. The lock ends at the return, while the port stays open.
  CCommMutexLock guard;
  DriverCommPort().SetPortName(port);
  DriverCommPort().SetHoldOpen(true);
  DriverCommPort().SetTerminator("\r\n");
  DriverCommPort().SetTimeout(200000);
  std::string text;
  const int result = DriverCommPort().Transact(command != nullptr ? command : "", text);
  // A negative size counts as 0, since the cast would turn it into a huge one.
  CopyBoundedText(reply, size > 0 ? static_cast<std::size_t>(size) : 0, text.c_str());
  return result;
}
