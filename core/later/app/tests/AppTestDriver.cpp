// A later-generation driver module with nothing but its application object,
// for the application object's tests.  Built once per model (TEST_MODEL,
// TEST_PREFIX).
#include <plat/export.h>

#include "app/DriverApp.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "serial/SerialNumberEntry.h"

HUBRIX_LATER_DRIVER_APP(TEST_MODEL);

void SetDriverDefaults() {
  SetLaterDefaults(TEST_MODEL);
  SetBoundedText(stComm.szSerialPrefix, TEST_PREFIX);
  stComm.nCalventoID = 19;
  stComm.bCalventoEnabled = 1;
  stComm.bSerialEntryRequired = 1;
}

HUBRIX_EXPORT InstrumentDescriptorEx* TestStateBlock() { return &stComm; }

// What IsConfiguredToProfile does to the application's state.
HUBRIX_EXPORT void TestConfigureToProfile() {
  g_bConfiguredToProfile = 1;
  TheCalibrationExpiration().SuspendLimits();
}

HUBRIX_EXPORT void TestLoadExpiration() { TheCalibrationExpiration().Load(stComm.szSerialNumber); }

HUBRIX_EXPORT void TestCountMeasurement() { TheCalibrationExpiration().CountMeasurement(); }

// The driver's own serial-number entry; the framework's exports
// IsValidInstrument and GetSerialNumber find it by name.
HUBRIX_EXPORT int EnterSerialNumber(char* out, const char* model, const char* prefix) {
  return RunSerialNumberEntry(out, model, prefix);
}
