/*
 * Defines the one state record and the global texts, flags and counts that a driver module shares,
 * and puts them into known states. ResetLaterState clears the record and most of the globals,
 * while SetLaterDefaults fills in common values on top of what the record already holds, taking
 * the port settings from SetLaterPortDefaults. Two pure functions convert between the aperture
 * codings.
 */
#include <cstring>

#include "exports/InstrumentDescriptorEx.h"

InstrumentDescriptorEx stComm;

char HeadRecord[kHeadRecordLength + 1];
char AperturePlateRecord[kAperturePlateLength + 1];
char StatusRecord[kStatusRecordLength + 1];
char CalibrationRecord[kCalibrationRecordCount][kCalibrationRecordLength + 1];

// The same text as kInitialStatusText, which the reset and the defaults copy in; change them
// together.
char g_szInstrumentStatus[kStatusTextSize] = "CRIILL";
char g_szCalibrationStatus[kStatusTextSize] = "CRIILL";
char g_szMeasurementStatus[kStatusTextSize] = "CRIILL";

int g_bReflectanceCalibration = 1;
int g_nMeasurementFlashCount = 1;
int g_nWhiteFlashCount = 1;
int g_nBlackFlashCount = 1;
int g_bConnected = 0;
int g_bConfiguredToProfile = 0;
plat::HMODULE g_hDriverInstance = nullptr;
int g_nReferenceCount = 0;
char g_szLanguage[32];

// Leaves the module handle, the reference count and the language as they are.
void ResetLaterState() {
  std::memset(&stComm, 0, sizeof stComm);
  std::memset(HeadRecord, 0, sizeof HeadRecord);
  std::memset(AperturePlateRecord, 0, sizeof AperturePlateRecord);
  std::memset(StatusRecord, 0, sizeof StatusRecord);
  std::memset(CalibrationRecord, 0, sizeof CalibrationRecord);
  for (char* text : {g_szInstrumentStatus, g_szCalibrationStatus, g_szMeasurementStatus}) {
    std::memset(text, 0, kStatusTextSize);
    std::memcpy(text, kInitialStatusText, sizeof kInitialStatusText);
  }
  g_bReflectanceCalibration = 1;
  g_nMeasurementFlashCount = g_nWhiteFlashCount = g_nBlackFlashCount = 1;
  g_bConnected = 0;
  g_bConfiguredToProfile = 0;
}

void SetLaterPortDefaults(int baud) {
  SetBoundedText(stComm.szPort, "COM1:");
  stComm.nBaudRate = baud;
  stComm.nDefaultBaudRate = baud;
  stComm.byByteSize = 8;
  stComm.byParity = 0;
  stComm.byStopBits = 0;
  stComm.nCommPortType = 1;
  stComm.bHoldPortOpen = 1;
}

void SetLaterDefaults(const char* model) {
  InstrumentDescriptorEx& s = stComm;
  // Copies seven bytes, the text and its NUL; unlike the reset, older bytes beyond them stay in
  // the buffer.
  for (char* text : {g_szInstrumentStatus, g_szCalibrationStatus, g_szMeasurementStatus}) {
    std::memcpy(text, kInitialStatusText, sizeof kInitialStatusText);
  }
  // A model name that does not fit leaves the names empty rather than cut.
  SetBoundedText(s.szInstrumentName, model != nullptr ? model : "");
  SetBoundedText(s.szEmulationName, model != nullptr ? model : "");
  s.nReserved1 = 4;
  s.nDriverRevision = 5;

  // Index 4 is 360 + 4 * 10 = 400 nm, so 31 visible values end at 700 nm; all 40 end at 360 + 39 *
  // 10 = 750 nm.
  s.nStartingVisible = 4;
  s.nWavelengthInterval = 10;
  s.nStartingWavelength = 360;
  s.nEndingWavelength = 750;
  s.nVisibleCount = 31;
  s.nAngleCount = 1;
  s.nWavelengthCount = 40;
  s.nGeometry = 1;

  s.bAssessmentsSupported = 1;
  s.bReflectanceSupported = 1;
  s.bTransmissionSupported = 1;
  s.bReflectanceTransmissionSupported = 1;
  s.bOverLightOverDarkSupported = 1;
  s.bSCESupported = 1;
  s.bSCISupported = 1;
  s.bShowEmulationStatus = 1;
  s.nStatusLength = 17;
  s.nTriggerMode = 0;

  SetLaterPortDefaults(19200);

  // nMode is not set here, so the value already in the record decides; after a reset it is 0,
  // which gives 1.
  g_bReflectanceCalibration = s.nMode == 0 ? 1 : 0;
  s.bCalventoEnabled = 1;
  s.bLightLevelTestSupported = 0;
  s.bSerialEntryRequired = 1;
}

int ApertureIndexFromSize(int sizeCode) {
  return sizeCode >= -1 && sizeCode <= 4 ? sizeCode + 1 : -2;
}

// Failure is -2 because -1 is a valid size code: index 0 gives -1, index 5 gives 4, index 6 gives
// -2.
int ApertureSizeFromIndex(int commandIndex) {
  return commandIndex >= 0 && commandIndex <= 5 ? commandIndex - 1 : -2;
}
