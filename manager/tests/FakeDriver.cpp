// A small stand-in driver for the manager's tests: exports by plain name,
// some deliberately missing (GetSerialNumber, GetDigitalSignature,
// GetByteSize, IsValidInstrument; GetReferenceCount too when built with
// FAKE_NO_REFCOUNT), and an observer through which the test sees every
// call it cares about, including the library's unloading.
//
// Built with FAKE_ODD it misbehaves as a faulty driver may: its count says
// it is in use before anything loaded it, and its text exports write into
// the caller's buffer and then throw.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include <plat/export.h>
#include <plat/module.h>

#ifndef FAKE_NAME
#define FAKE_NAME "Fake"
#endif

namespace {

using Observer = void (*)(const char* event);
Observer g_observer = nullptr;

void Note(const char* format, ...) {
  if (!g_observer) return;
  char event[160];
  int n = std::snprintf(event, sizeof event, "%s ", FAKE_NAME);
  va_list args;
  va_start(args, format);
  std::vsnprintf(event + n, sizeof event - static_cast<std::size_t>(n), format, args);
  va_end(args);
  g_observer(event);
}

struct UnloadNotice {
  ~UnloadNotice() { Note("unloaded"); }
} g_unloadNotice;

plat::HMODULE g_instance = nullptr;
#ifdef FAKE_ODD
int g_references = 3;
#else
int g_references = 0;
#endif
int g_spare4 = 0;
int g_calibrated = 0;
int g_emulation = 0;
int g_lens = 1;
int g_uvPosition = 2;  // partial
int g_specular = 0;
int g_mode = 0;
std::uint8_t g_parity = 0;
constexpr int kAngles = 4;
constexpr int kWavelengths = 40;
constexpr int kGeometry = 2;  // goniometric

int CopyText(char* buffer, const char* text) {
  if (buffer) std::strcpy(buffer, text);
  return 0;
}

}  // namespace

HUBRIX_EXPORT void FakeSetObserver(Observer observer) { g_observer = observer; }

// ---- bookkeeping ----
HUBRIX_EXPORT int StoreDriverInstance(plat::HMODULE module) {
  g_instance = module;
  return 0;
}
HUBRIX_EXPORT plat::HMODULE GetDriverInstance() { return g_instance; }
HUBRIX_EXPORT int IncrementReferenceCount() { return ++g_references, 0; }
HUBRIX_EXPORT int DecrementReferenceCount() { return --g_references, 0; }
#ifndef FAKE_NO_REFCOUNT
HUBRIX_EXPORT int GetReferenceCount() { return g_references; }
#endif
HUBRIX_EXPORT int ReadHead(int operation, double*, int* argument, char*) {
  Note("ReadHead %d%s", operation, argument ? "" : " null");
  return 0;
}

// ---- settings and identity ----
HUBRIX_EXPORT int GetPort(char* buffer) { return CopyText(buffer, "COM1"); }
HUBRIX_EXPORT int GetInstrumentName(char* buffer) { return CopyText(buffer, FAKE_NAME); }
HUBRIX_EXPORT int GetEmulationMode() { return g_emulation; }
HUBRIX_EXPORT int SetEmulationMode(int emulation) { return g_emulation = emulation, 0; }
HUBRIX_EXPORT std::uint8_t GetParity() { return g_parity; }
HUBRIX_EXPORT int SetParity(std::uint8_t parity) { return g_parity = parity, 0; }
HUBRIX_EXPORT int GetSpare4() { return g_spare4; }
HUBRIX_EXPORT int SetSpare4(int value) { return g_spare4 = value, 0; }
HUBRIX_EXPORT int GetAngleCount() { return kAngles; }
HUBRIX_EXPORT int GetWavelengthCount() { return kWavelengths; }
HUBRIX_EXPORT int GetStartingWavelength() { return 400; }
HUBRIX_EXPORT int GetGeometry() { return kGeometry; }
HUBRIX_EXPORT int SCISupported() { return 1; }
HUBRIX_EXPORT int SCESupported() { return 1; }
HUBRIX_EXPORT int GetSpecularComponent() { return g_specular; }
HUBRIX_EXPORT int SetSpecularComponent(int value) { return g_specular = value, 0; }
HUBRIX_EXPORT int GetMode() { return g_mode; }
HUBRIX_EXPORT int SetMode(int mode) { return g_mode = mode, 0; }

// ---- optics ----
HUBRIX_EXPORT int IsLens(int size) {
  Note("IsLens %d", size);
  return size == g_lens;
}
HUBRIX_EXPORT int SetLensSize(int size) {
  Note("SetLensSize %d", size);
  return g_lens = size, 0;
}
HUBRIX_EXPORT int IsUVIncluded() { return g_uvPosition == 0; }
HUBRIX_EXPORT int IsUVExcluded() { return g_uvPosition == 1; }
HUBRIX_EXPORT int IsUVPartial() { return g_uvPosition == 2; }

// ---- operations ----
HUBRIX_EXPORT int InitializeDriver() {
  Note("InitializeDriver spare4=%d", g_spare4);
  return 0;
}
// A triggered measurement that waits in the test's gate.  The gate is the
// test's own code: letting the measurement go then runs nothing of this
// library on the test's thread, while the library may be going away.
using Gate = bool (*)();
Gate g_triggerGate = nullptr;
HUBRIX_EXPORT void FakeSetTriggerGate(Gate gate) { g_triggerGate = gate; }
HUBRIX_EXPORT int PerformTriggerMeasurement(double* data, int) {
  Note("trigger waits");
  const bool released = g_triggerGate == nullptr || g_triggerGate();
  if (data) data[0] = 1.0;
  Note("trigger returns");
  return released ? 0 : 102;
}
// A driver fault that surfaces as a C++ exception.
HUBRIX_EXPORT int PerformBlackCalibration() { throw std::runtime_error("black tile missing"); }
HUBRIX_EXPORT int GetEmbeddedProfile(char*) { throw std::bad_alloc(); }

HUBRIX_EXPORT int PerformCalibration() {
  Note("PerformCalibration");
  return g_calibrated = 1, 0;
}
HUBRIX_EXPORT int Calibrated() { return g_calibrated; }
HUBRIX_EXPORT int PerformMeasurement(double* data) {
  Note("PerformMeasurement");
  for (int i = 0; i < kAngles * kWavelengths; ++i) data[i] = 0.5 * i;
  return g_calibrated ? 0 : 101;
}
HUBRIX_EXPORT int PerformMeasurement_SCI_SCE(double* data, char* status) {
  for (int i = 0; i < 2 * kWavelengths; ++i) data[i] = i;
  return CopyText(status, "SCI SCE");
}
HUBRIX_EXPORT int GetGanzGriesserParameters(double* phi, double* d, double* bandwidth, double* p,
                                            double* q, double* c, double* m, double* n,
                                            double* k) {
  *phi = 15.0, *d = 0.0008, *bandwidth = 1.0, *p = -1868.322, *q = -3695.69, *c = 1809.441;
  *m = -1001.223, *n = 748.366, *k = 68.261;
  return kGeometry == 1 ? 0 : -1;
}
HUBRIX_EXPORT int ControlPanel() {
  Note("ControlPanel spare4=%d", g_spare4);
  return 7;
}
HUBRIX_EXPORT int EnterSerialNumber(char* buffer, char* model, char* prefix) {
  Note("EnterSerialNumber%s", (!buffer && !model && !prefix) ? " null" : "");
  return 0;
}
HUBRIX_EXPORT int PerformLightLevelTest() { return 0; }
// As the later generations export it: the flag tells whether to refresh first.
HUBRIX_EXPORT int GetInstrumentStatus(char* buffer, int flag) {
  return CopyText(buffer, flag == 0 ? "refreshed" : "kept");
}
HUBRIX_EXPORT int GetLightLevelTestResults(char* buffer) { return CopyText(buffer, "PASS"); }
HUBRIX_EXPORT int GetLightLevelTestErrors(char* buffer) {
  CopyText(buffer, "EXCEEDED");
  return 1;
}
// Calls the function it is given at once, as an instrument's unsolicited data would.
HUBRIX_EXPORT int UnsolicitedCallback(std::intptr_t function) {
  reinterpret_cast<void (*)(const char*)>(function)("unsolicited");
  return 5;
}
HUBRIX_EXPORT int IsConfiguredToProfile(int* flag, char* text) {
  *flag = 5;
  CopyText(text, "configured");
  return 0;
}
// Fills what the host hands over, as a driver's translation target does:
// a module handle and four function addresses (markers here).
HUBRIX_EXPORT int InstrumentTranslationTarget(plat::HMODULE* instance, void** table) {
  if (instance) *instance = reinterpret_cast<plat::HMODULE>(std::intptr_t{0x5150});
  if (table)
    for (int i = 0; i < 4; ++i) table[i] = reinterpret_cast<void*>(std::intptr_t{0x100 + i});
  return 0;
}
HUBRIX_EXPORT int InstrumentEditTranslation(void* manager) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(manager));
}

#ifdef FAKE_ODD
namespace {
[[noreturn]] void ScribbleAndThrow(char* buffer) {
  if (buffer) std::strcpy(buffer, "half-written");
  throw std::runtime_error("driver fault");
}
}  // namespace
HUBRIX_EXPORT int GetSerialNumber(char* buffer) { ScribbleAndThrow(buffer); }
HUBRIX_EXPORT int GetFirmwareVersion(char* buffer) { ScribbleAndThrow(buffer); }
HUBRIX_EXPORT int GetAngleLabel(int, char* buffer) { ScribbleAndThrow(buffer); }
HUBRIX_EXPORT int GetDigitalSignature(char* buffer) { ScribbleAndThrow(buffer); }
#endif
