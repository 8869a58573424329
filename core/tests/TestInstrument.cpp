#include "TestInstrument.h"

#include <cstring>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

// Only what the core's tests read: the names, the status texts, the angle
// count and the port defaults that the settings store exchanges.
void SetInstrumentDefaults() {
  std::strcpy(g_szRawStatus, "DREILL");
  std::strcpy(g_szMeasurementStatus, "DREILL");
  std::strcpy(g_szStatusSummary, "DREILL");
  SetBoundedText(stComm.szEmulationName, kTestModel);
  SetBoundedText(stComm.szInstrumentName, kTestModel);
  stComm.nAngleCount = 4;
  stComm.nWavelengthCount = 40;
  SetBoundedText(stComm.szPort, "COM1:");
  stComm.nBaudRate = 9600;
  stComm.byByteSize = 8;
  stComm.bHoldPortOpen = 1;
}

int g_nTestReadHeadResult = RESULT_OK;

const char* g_szTestReadHeadText = nullptr;

int ReadHead(int, double*, int*, char* text) {
  if (g_szTestReadHeadText != nullptr && text != nullptr) std::strcpy(text, g_szTestReadHeadText);
  return g_nTestReadHeadResult;
}
