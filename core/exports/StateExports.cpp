// The exports that keep the module's bookkeeping and read or write the state
// block without instrument traffic.
#include <cstdio>
#include <cstring>
#include <string>

#include "exports/DriverCodes.h"
#include "exports/DriverExports.h"
#include "exports/InstrumentDescriptor.h"
#include "settings/DriverApp.h"
#include "settings/SettingsSection.h"

namespace {

// Writes a port setting to the INI section MAIN while the application object
// exists (a text of null writes nothing).
void WriteMain(const char* key, const char* text) {
  if (g_pDriverApp == nullptr || text == nullptr) return;
  CSettingsSection main("MAIN");
  std::string value = text;
  main.ExchangeString(key, value, true);
}

// The text of a coded value, or null for a value without one.
const char* CodeText(int value, std::initializer_list<std::pair<int, const char*>> codes) {
  for (const auto& [v, text] : codes) {
    if (v == value) return text;
  }
  return nullptr;
}

int Bit(int mask, int bit) { return (mask >> bit) & 1; }

}  // namespace

// ---- Module bookkeeping -----------------------------------------------------

HUBRIX_EXPORT int StoreDriverInstance(plat::HMODULE module) {
  g_hDriverInstance = module;
  return RESULT_OK;
}
HUBRIX_EXPORT plat::HMODULE GetDriverInstance() { return g_hDriverInstance; }
HUBRIX_EXPORT int IncrementReferenceCount() {
  ++g_nReferenceCount;
  return RESULT_OK;
}
HUBRIX_EXPORT int DecrementReferenceCount() {
  --g_nReferenceCount;
  return RESULT_OK;
}
HUBRIX_EXPORT int GetReferenceCount() { return g_nReferenceCount; }
HUBRIX_EXPORT int SetLanguage(const char* language) {
  return StoreLanguage(language) ? RESULT_OK : RESULT_FAILED;
}
HUBRIX_EXPORT int GetLanguage(char* buffer) {
  CopyBoundedText(buffer, kExportTextSize, g_szLanguage);
  return RESULT_OK;
}

// ---- Port settings ----------------------------------------------------------

HUBRIX_EXPORT int GetPort(char* buffer) {
  CopyBoundedText(buffer, kExportTextSize, stComm.szPort);
  return RESULT_OK;
}
HUBRIX_EXPORT int SetPort(const char* port) { return StorePortName(port) ? RESULT_OK : RESULT_FAILED; }
HUBRIX_EXPORT int GetBaudRate() { return stComm.nBaudRate; }
HUBRIX_EXPORT int SetBaudRate(int baudRate) {
  stComm.nBaudRate = baudRate;
  char text[24];
  std::snprintf(text, sizeof text, "%dw", baudRate);
  WriteMain("BAUDRATE", text);
  return RESULT_OK;
}
HUBRIX_EXPORT int GetDefaultBaudRate() { return stComm.nDefaultBaudRate; }
HUBRIX_EXPORT std::uint8_t GetParity() { return stComm.byParity; }
HUBRIX_EXPORT int SetParity(std::uint8_t parity) {
  stComm.byParity = parity;
  WriteMain("PARITY", CodeText(parity, {{0, "N"}, {1, "O"}, {2, "E"}}));
  return RESULT_OK;
}
HUBRIX_EXPORT std::uint8_t GetStopBits() { return stComm.byStopBits; }
HUBRIX_EXPORT int SetStopBits(std::uint8_t stopBits) {
  stComm.byStopBits = stopBits;
  WriteMain("STOPBITS", CodeText(stopBits, {{0, "1"}, {1, "1.5"}, {2, "2"}}));
  return RESULT_OK;
}
HUBRIX_EXPORT std::uint8_t GetByteSize() { return stComm.byByteSize; }
HUBRIX_EXPORT int SetByteSize(std::uint8_t byteSize) {
  stComm.byByteSize = byteSize;
  WriteMain("BYTESIZE", CodeText(byteSize, {{8, "8"}, {7, "7"}}));
  return RESULT_OK;
}
HUBRIX_EXPORT int GetEmulationMode() { return stComm.bEmulationMode; }
HUBRIX_EXPORT int SetEmulationMode(int emulation) {
  stComm.bEmulationMode = emulation;
  WriteMain("EMULATION_MODE", std::to_string(emulation).c_str());
  return RESULT_OK;
}

// ---- Identity and spectral geometry ----------------------------------------

HUBRIX_EXPORT int GetEmulationName(char* buffer) {
  CopyBoundedText(buffer, kExportTextSize, stComm.szEmulationName);
  return RESULT_OK;
}
HUBRIX_EXPORT int GetInstrumentName(char* buffer) {
  CopyBoundedText(buffer, kExportTextSize, stComm.szInstrumentName);
  return RESULT_OK;
}

// Getters that return one field of the state block.
#define HUBRIX_FIELD_GETTER(name, field) \
  HUBRIX_EXPORT int name() { return stComm.field; }

HUBRIX_FIELD_GETTER(GetDriverRevision, nDriverRevision)
HUBRIX_FIELD_GETTER(GetAngleCount, nAngleCount)
HUBRIX_FIELD_GETTER(GetGeometry, nGeometry)
HUBRIX_FIELD_GETTER(GetStartingWavelength, nStartingWavelength)
HUBRIX_FIELD_GETTER(GetEndingWavelength, nEndingWavelength)
HUBRIX_FIELD_GETTER(GetWavelengthInterval, nWavelengthInterval)
HUBRIX_FIELD_GETTER(GetWavelengthCount, nWavelengthCount)
HUBRIX_FIELD_GETTER(GetVisibleCount, nVisibleCount)
HUBRIX_FIELD_GETTER(GetStartingVisible, nStartingVisible)
HUBRIX_FIELD_GETTER(GetStatusLength, nStatusLength)
HUBRIX_FIELD_GETTER(GetOJReference, nOJReference)
HUBRIX_FIELD_GETTER(GetCommPortType, nCommPortType)

HUBRIX_EXPORT int IsRS232Supported() { return Bit(stComm.nCommPortType, 0); }
HUBRIX_EXPORT int IsUSBSupported() { return Bit(stComm.nCommPortType, 1); }
HUBRIX_EXPORT int IsParallelSupported() { return Bit(stComm.nCommPortType, 2); }
HUBRIX_EXPORT int IsEtherNetSupported() { return Bit(stComm.nCommPortType, 3); }

// ---- Capability flags -------------------------------------------------------

HUBRIX_FIELD_GETTER(SCESupported, bSCESupported)
HUBRIX_FIELD_GETTER(SCISupported, bSCISupported)
HUBRIX_FIELD_GETTER(APHASupported, bAPHASupported)
HUBRIX_FIELD_GETTER(HazeSupported, bHazeSupported)
HUBRIX_FIELD_GETTER(OJSupported, bOJSupported)
HUBRIX_FIELD_GETTER(TransmissionSupported, bTransmissionSupported)
HUBRIX_FIELD_GETTER(ReflectanceSupported, bReflectanceSupported)
HUBRIX_FIELD_GETTER(ReflectanceTransmissionSupported, bReflectanceTransmissionSupported)
HUBRIX_FIELD_GETTER(WorklistSupported, bWorklistSupported)
HUBRIX_FIELD_GETTER(OverLightOverDarkSupported, bOverLightOverDarkSupported)
HUBRIX_FIELD_GETTER(AssessmentsSupported, bAssessmentsSupported)
HUBRIX_FIELD_GETTER(CalibrationFailureModeSupported, bCalibrationFailureModeSupported)
HUBRIX_FIELD_GETTER(GetSpecularComponentRequired, bSpecularComponentRequired)
HUBRIX_FIELD_GETTER(IsLightLevelTestSupported, bLightLevelTestSupported)
HUBRIX_FIELD_GETTER(IsTranslucencyCorrectionRequired, bTranslucencyCorrectionRequired)
HUBRIX_FIELD_GETTER(Calibrated, bCalibrated)

// ---- Stored state -----------------------------------------------------------

// A getter and a setter of one stored field; the setter has no other effect.
#define HUBRIX_STORED_FIELD(name, field)                 \
  HUBRIX_FIELD_GETTER(Get##name, field)                  \
  HUBRIX_EXPORT int Set##name(int value) {               \
    stComm.field = value;                                \
    return RESULT_OK;                                    \
  }

HUBRIX_STORED_FIELD(Communications, bCommunications)
HUBRIX_STORED_FIELD(Initialization, nInitialization)
HUBRIX_STORED_FIELD(Ready, nReady)
HUBRIX_STORED_FIELD(CalibrationRequestState, nCalibrationRequestState)
HUBRIX_STORED_FIELD(AsymmetricalTolerancesState, nAsymmetricalTolerancesState)
HUBRIX_STORED_FIELD(Spare3, nSpare3)
HUBRIX_STORED_FIELD(Spare4, nSpare4)
HUBRIX_STORED_FIELD(MeasurementMode, nMeasurementMode)
HUBRIX_STORED_FIELD(VSAVMode, nVSAVMode)
HUBRIX_STORED_FIELD(TriggerMode, nTriggerMode)
HUBRIX_STORED_FIELD(DownloadMode, nDownloadMode)
HUBRIX_STORED_FIELD(UploadMode, nUploadMode)
HUBRIX_STORED_FIELD(Override, nOverride)

HUBRIX_FIELD_GETTER(GetHalt, bHalt)
HUBRIX_EXPORT int SetHalt() {
  stComm.bHalt = 1;
  return RESULT_OK;
}
HUBRIX_FIELD_GETTER(GetMode, nMode)
HUBRIX_FIELD_GETTER(GetLensSize, nLensSize)
HUBRIX_FIELD_GETTER(GetApertureSize, nApertureSize)
HUBRIX_FIELD_GETTER(GetUVPosition, nUVPosition)

#undef HUBRIX_STORED_FIELD
#undef HUBRIX_FIELD_GETTER

HUBRIX_EXPORT int GetReferenceFlashInterval(int index) {
  if (index != 0 && index != 1) return -1;
  return stComm.nReferenceFlashInterval[index];
}
HUBRIX_EXPORT int SetReferenceFlashInterval(int index, int value) {
  if (index != 0 && index != 1) return RESULT_FAILED;
  stComm.nReferenceFlashInterval[index] = value;
  return value <= 0 ? RESULT_FAILED : RESULT_OK;
}

HUBRIX_EXPORT int EnableCalvento() {
  stComm.bCalventoEnabled = 1;
  return RESULT_OK;
}
HUBRIX_EXPORT int DisableCalvento() {
  stComm.bCalventoEnabled = 0;
  return RESULT_OK;
}

HUBRIX_EXPORT int TranslationDialog() { return RESULT_FAILED; }
