// The Brantle driver (reflectance only): defaults, the dispatcher, its
// calibration and connect check, the measurement with the UV-excluded floor,
// and its emulated instrument.
#include <cstring>
#include <iterator>

#include <plat/rc.h>

#include "BrantleIds.h"
#include "YarrixFamily.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "panel/StatusPage.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"

using namespace hubrix::yarrix;

namespace {

constexpr char kBrantleStatus[] = "CRIIL";

// The calibration letter of the status word examined at the last connect.
char g_chCheckedCalibration = '\0';

constexpr StatusField kFields[] = {
    {IDC_BR_CALIBRATION, 0, -1, IDS_BR_CALIBRATED, {{'X', IDS_BR_UNCALIBRATED}}},
    {IDC_BR_MODE, 1, -1, IDS_BR_REFLECTANCE, {{'T', IDS_BR_TRANSMISSION}}},
    {IDC_BR_SPECULAR, 2, -1, IDS_BR_ERROR, {{'I', IDS_BR_INCLUDED}, {'E', IDS_BR_EXCLUDED}}},
    {IDC_BR_UV, 3, -1, IDS_BR_ERROR, {{'E', IDS_BR_EXCLUDED}, {'O', IDS_BR_EXCLUDED}, {'I', IDS_BR_INCLUDED}}},
    {IDC_BR_LENS, -1, -1, IDS_BR_LARGE, {}},
    {IDC_BR_APERTURE, -1, -1, IDS_BR_LARGE, {}},
};

const StatusPageForm kStatusPage = {
    .dialogId = IDD_BR_STATUS_PAGE,
    .fields = kFields,
    .fieldCount = static_cast<int>(std::size(kFields)),
    .decode = nullptr,
    .systemControl = IDC_BR_SYSTEM,
    .textEmulating = IDS_BR_EMULATING,
    .textFailure = IDS_BR_COMM_FAILURE,
    .textEstablished = IDS_BR_COMM_OK,
    .emulatingNeedsShowFlag = false,
    .timerMs = 5000,
    .textTimerFailed = IDS_BR_TIMER_FAILED,
    .textTimerFailedOnActivate = IDS_BR_TIMER_FAILED_2,
    .serialControl = IDC_BR_SERIAL,
    .calventoControl = IDC_BR_CALVENTO,
    .profileControl = IDC_BR_PROFILE,
    .textNoProfileObject = IDS_BR_CALVENTO_MISSING,
    .textNoProfile = IDS_BR_CALVENTO_NO_PROFILE,
    .textProfileEnabled = IDS_BR_CALVENTO_ENABLED,
    .angles = false,
    .singleAngleName = nullptr,
    .propertiesTitle = false,
    .textCannotLoad = IDS_BR_PANEL_FAILED,
};

// ---- Emulation ------------------------------------------------------------------

char g_szEmulatedWord[kStatusLength + 1] = "CRIIL";

int EmulateReply(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_FAILED;
  char* word = g_szEmulatedWord;
  const char letter = command != nullptr ? command[0] : '\0';
  const char* answer = kBrantleStatus;
  auto setLetters = [word] {
    word[2] = stComm.bSCESupported ? 'E' : 'I';
    word[3] = stComm.nUVPosition != 0 ? 'O' : 'I';
  };
  if (letter == 'b' || letter == 'c' || letter == 's' || letter == 'm') {
    if (std::strlen(word) < kStatusLength) std::strcpy(word, letter == 'b' ? "BTIIL" : kBrantleStatus);
    if (letter == 'b') word[0] = 'B';
    if (letter == 'c') word[0] = 'C';
    setLetters();
    if (letter == 'm') {
      NextCannedMeasurement(word, reply, size);
      return RESULT_OK;
    }
    answer = word;
  } else if (letter == 'r') {
    answer = "H00000";
  }
  const std::size_t n = strnlen(answer, size - 1);
  std::memcpy(reply, answer, n);
  reply[n] = '\0';
  return RESULT_OK;
}

// ---- Calibration ------------------------------------------------------------

// 0 while the instrument stays calibrated with the lens of the summary (or
// the application asked to skip the check); else the summary is marked
// uncalibrated and the result is 1.
int CompareCalibrationState() {
  if (RefreshStatus() != RESULT_OK) return RESULT_FAILED;
  if (g_szRawStatus[0] == 'X') {
    g_szStatusSummary[0] = 'X';
    return RESULT_FAILED;
  }
  if (Letter(g_szRawStatus, 4) == Letter(g_szStatusSummary, 4) || stComm.nInitialization) return RESULT_OK;
  g_szStatusSummary[0] = 'X';
  return RESULT_FAILED;
}

int RunCalibrationPrompt() {
  const bool transmission = InTransmission();
  const unsigned prompt = transmission ? IDS_BR_PLACE_PLAQUE : IDS_BR_PLACE_WHITE;
  const int code = transmission ? COMM_CALIBRATE_TRANSMIT : COMM_CALIBRATE;
  bool calibrated = false;
  for (;;) {
    MessageBoxById(prompt, MB_OK | MB_ICONINFORMATION);
    if (SendCalibrationCommand(code, g_szRawStatus, true) == RESULT_OK) {
      StoreStatus(g_szStatusSummary, g_szRawStatus);
      CompareCalibrationState();  // its outcome is not used
      calibrated = true;
      break;
    }
    if (!stComm.bCommunications) break;
    if (MessageBoxById(IDS_BR_NOT_CALIBRATED_ASK, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      StoreStatus(g_szStatusSummary, g_szRawStatus);
      break;
    }
  }
  stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  // Only a calibration that took place starts a new expiry period.
  if (calibrated && stComm.bCalibrated) CCalibrationExpiry().Restart();
  return calibrated ? RESULT_OK : RESULT_FAILED;
}

// Asks once while the instrument stays uncalibrated across connects.
void CheckStatusAtConnect(const char* word, bool force) {
  if ((Letter(word, 0) == 'X' || force) && (g_chCheckedCalibration != 'X' || force)) {
    if (MessageBoxById(IDS_BR_NOT_CALIBRATED_ASK, MB_YESNO | MB_ICONQUESTION) == IDYES) RunCalibrationPrompt();
  }
  g_chCheckedCalibration = Letter(word, 0);
}

// ---- Operations -----------------------------------------------------------------

int Initialize(char* text) {
  int result = ProbePort();
  if (result != RESULT_OK) return result;
  result = ConnectInstrument();
  if (result != RESULT_OK) return result;
  result = QuerySerialNumber(text);
  if (result != RESULT_OK) return result;
  stComm.bCommunications = 1;
  result = RefreshStatus();
  if (result != RESULT_OK) return result;
  StoreStatus(g_szStatusSummary, g_szMeasurementStatus);
  CheckStatusAtConnect(g_szStatusSummary, false);
  return RESULT_OK;
}

int SwitchMode(int mode) {
  if (!stComm.bCommunications) {
    stComm.nMode = mode;
    return RESULT_OK;
  }
  if ((stComm.nMode == 1) == (mode == 1)) return RESULT_OK;
  return SelectMode(mode, g_szRawStatus);
}

int Calibrate(char* text) {
  if (InTransmission() && !stComm.bTransmissionSupported) {
    MessageBoxById(IDS_BR_REFLECTANCE_ONLY, MB_OK);
    return RESULT_FAILED;  // nothing calibrated
  }
  const int result = RunCalibrationPrompt();
  CopyText(text, g_szStatusSummary);
  return result;
}

int Measure(double* data, char* text) {
  if (g_szStatusSummary[0] == 'X') {
    MessageBoxById(IDS_BR_NOT_CALIBRATED, MB_OK);
    return RESULT_MEASUREMENT_HALTED;
  }
  if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
  char status[kStatusLength + 1] = {};
  const int result = MeasureSample(data, status, true);
  if (result == RESULT_OK) {
    StoreStatus(g_szMeasurementStatus, status);
    stComm.bCalibrated = status[0] != 'X' ? 1 : 0;
  } else if (result == RESULT_NOT_CALIBRATED) {
    CopyText(text, status);
    return result;
  }
  CopyText(text, g_szMeasurementStatus);
  return result;
}

int PreMeasureCheck() {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  if (RefreshStatus() != RESULT_OK) return RESULT_FAILED;
  if (stComm.bCalibrated) return RESULT_OK;
  if (MessageBoxById(IDS_BR_NOT_CALIBRATED_ASK, MB_YESNO | MB_ICONQUESTION) != IDYES) return RESULT_FAILED;
  return RunCalibrationPrompt();
}

// The status-letter checks on the caller's status word; a null or short
// text leaves the check to the raw status.
int CheckCallerLetter(const char* text, std::size_t position, char letter, int hit) {
  const char* status = text != nullptr && strnlen(text, kStatusLength) == kStatusLength ? text : g_szRawStatus;
  return CheckLetter(status, position, letter, hit);
}

int Dispatch(int operation, double* data, int* argument, char* text) {
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_RESET:
      return QuerySerialNumber(text);
    case COMM_STATUS: {
      const int result = RefreshStatus();
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_VERSION:
      return QueryVersion(text);
    case COMM_TRANSMIT:
      return SwitchMode(1);
    case COMM_REFLECT:
      return SwitchMode(0);
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
    case COMM_WHITECAL:
      return Calibrate(text);
    case COMM_MEASURE:
      return Measure(data, text);
    case COMM_CLOSE:
      g_port.Close();
      stComm.bCommunications = 0;
      return RESULT_OK;
    case COMM_CALCHECK:
      return CheckCallerLetter(text, 0, 'X', RESULT_NOT_CALIBRATED);
    case COMM_TRANSCHECK:
      return CheckCallerLetter(text, 1, 'T', RESULT_FAILED);
    case COMM_UVCHECK:
      return CheckCallerLetter(text, 3, 'O', RESULT_FAILED);
    case COMM_COLDRESET:
      return QueryIdString(text);
    case COMM_HEADSYNC:
      return ConnectInstrument();
    case COMM_SET_INTERVAL:
      return SetInterval(argument, 360);
    case COMM_STATUS_REFRESH: {
      int result = RefreshStatus();
      if (result == RESULT_OK) result = CompareCalibrationState();
      CopyText(text, g_szStatusSummary);
      return result;
    }
    case COMM_CALSTATUS:
      CopyText(text, g_szStatusSummary);
      return RESULT_OK;
    case COMM_PREMEASCHECK:
      return PreMeasureCheck();
    case COMM_INSTRSTATUS: {
      g_nAttempts = 1;
      const int result = RefreshStatus();
      CopyText(text, g_szRawStatus);
      return result;
    }
    default:
      return RESULT_OK;
  }
}

}  // namespace

// ---- Defaults -----------------------------------------------------------------

void SetInstrumentDefaults() {
  std::strcpy(g_szRawStatus, kBrantleStatus);
  std::strcpy(g_szStatusSummary, kBrantleStatus);
  std::strcpy(g_szMeasurementStatus, kBrantleStatus);
  std::strcpy(g_szEmulatedWord, kBrantleStatus);
  SetBoundedText(stComm.szEmulationName, "Brantle");
  SetBoundedText(stComm.szInstrumentName, "Brantle");
  stComm.nDriverRevision = 9;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 740;
  stComm.nWavelengthInterval = 20;
  stComm.nWavelengthCount = kNativeCount;
  stComm.nVisibleCount = 16;
  stComm.nStartingVisible = 2;
  stComm.nAngleCount = 1;
  stComm.nGeometry = 1;
  stComm.nTriggerMode = 0;
  stComm.nStatusLength = 6;
  SetBoundedText(stComm.szPort, "COM1:");
  stComm.nBaudRate = 2400;
  stComm.nDefaultBaudRate = 2400;
  stComm.byByteSize = 8;
  stComm.byParity = 0;
  stComm.byStopBits = 0;
  stComm.nCommPortType = 1;
  stComm.bHoldPortOpen = 1;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bAssessmentsSupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bEmulationMode = 1;
  stComm.szSerialPrefix[0] = '\0';
  ResetCannedMeasurements();
  SetupFamily(&EmulateReply, true);
  SetStatusPageForm(kStatusPage);
}

// ---- The dispatcher -------------------------------------------------------------

int ReadHead(int operation, double* data, int* argument, char* text) {
  g_nAttempts = 3;
  ClearReply();
  const int result = Dispatch(operation, data, argument, text);
  if (Letter(g_szRawStatus, 4) == 'L') stComm.nVSAVMode = 0;
  return result;
}
