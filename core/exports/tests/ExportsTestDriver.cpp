// A test driver that carries the two optional routines the export set finds
// by name in its own library, and lets the test reach its state block.
#include <cstring>

#include "TestInstrument.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/CalibrationExpiry.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP(kTestModel);

HUBRIX_EXPORT_DECIPHER_ERROR_MESSAGE()

// The operator's entry: a serial number in lower case, counted.
static int g_nEntries = 0;
HUBRIX_EXPORT int EnterSerialNumber() {
  ++g_nEntries;
  std::strcpy(stComm.szSerialNumber, "ab1234");
  return 0;
}

HUBRIX_EXPORT InstrumentDescriptor* ExportsTest_Descriptor() { return &stComm; }
HUBRIX_EXPORT int ExportsTest_Entries() { return g_nEntries; }
HUBRIX_EXPORT void ExportsTest_SetReadHeadResult(int result) { g_nTestReadHeadResult = result; }
HUBRIX_EXPORT int ExportsTest_HasCalibrationDate() { return CCalibrationExpiry().ReadDate().has_value() ? 1 : 0; }
HUBRIX_EXPORT int ExportsTest_ClearCalibrationDate() { return CCalibrationExpiry().ClearDate(); }
