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

int g_nTestReadHeadValues = 0;

int ReadHead(int, double* data, int*, char* text) {
  if (g_szTestReadHeadText != nullptr && text != nullptr) std::strcpy(text, g_szTestReadHeadText);
  for (int i = 0; data != nullptr && i < g_nTestReadHeadValues; ++i) data[i] = 0.5;
  return g_nTestReadHeadResult;
}
