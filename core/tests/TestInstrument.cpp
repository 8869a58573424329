#include "TestInstrument.h"

#include <cstring>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

void SetInstrumentDefaults() {
  std::strcpy(g_szRawStatus, "DREILL");
  std::strcpy(g_szMeasurementStatus, "DREILL");
  std::strcpy(g_szStatusSummary, "DREILL");
  const char* labels[4] = {"20", "45", "75", "110"};
  for (int i = 0; i < 4; ++i) std::strcpy(g_szAngleLabels[i], labels[i]);
  std::strcpy(stComm.szEmulationName, kTestModel);
  std::strcpy(stComm.szInstrumentName, kTestModel);
  stComm.nDriverRevision = 14;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = 40;
  stComm.nVisibleCount = 31;
  stComm.nStartingVisible = 4;
  stComm.nAngleCount = 4;
  stComm.nGeometry = 2;
  stComm.nStatusLength = 73;
  stComm.nUVPosition = 2;
  stComm.bAssessmentsSupported = 1;
  stComm.bCalibrationFailureModeSupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bReflectanceSupported = 1;
  stComm.bSCESupported = 1;
  std::strcpy(stComm.szPort, "COM1:");
  stComm.nBaudRate = 9600;
  stComm.nDefaultBaudRate = 9600;
  stComm.byByteSize = 8;
  stComm.byParity = 0;
  stComm.byStopBits = 0;
  stComm.nCommPortType = 1;
  stComm.bHoldPortOpen = 1;
  stComm.nCalventoID = 0;
  stComm.bCalventoEnabled = 0;
}

int g_nTestReadHeadResult = RESULT_OK;

int ReadHead(int, double*, int*, char*) { return g_nTestReadHeadResult; }
