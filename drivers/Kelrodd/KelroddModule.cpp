// The Kelrodd family's dispatcher with the connection, identity, status and
// calibration exchanges.
#include <cstring>
#include <string>

#include <plat/rc.h>

#include "Kelrodd.h"
#include "KelroddIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "panel/StatusPage.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"
#include "settings/SettingsSection.h"

namespace kelrodd {
namespace {

constexpr std::size_t kStatusLineLength = 16;
constexpr std::size_t kSerialLength = 6;

bool StatusLineOk(const char* line) { return std::strlen(line) == kStatusLineLength; }

// A calibration step with its prompt and, on failure, its retry question.
int RunCalibrationStep(unsigned placeText, int kind, unsigned retryText) {
  for (;;) {
    MessageBoxById(placeText, MB_OK | MB_ICONINFORMATION);
    const int result = SendCalibrationCommand(kind, g_szRawStatus);
    if (result == RESULT_OK) {
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return RESULT_OK;
    }
    if (!stComm.bCommunications) return result;
    // The retry question defaults to No, so that an operator who is not
    // there never keeps a failing calibration going.
    if (MessageBoxById(retryText, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return result;
    }
  }
}

}  // namespace
}  // namespace kelrodd

using namespace kelrodd;

// ---- Defaults -------------------------------------------------------------

void SetInstrumentDefaults() {
  std::strcpy(g_szRawStatus, "DREILL");
  std::strcpy(g_szMeasurementStatus, "DREILL");
  std::strcpy(g_szStatusSummary, "DREILL");
  const char* labels[kAngles] = {kFirstAngleLabel, "45", "75", "110"};
  for (int i = 0; i < kAngles; ++i) SetBoundedText(g_szAngleLabels[i], labels[i]);

  g_nSelectedAngle = ReadMainInt("SelectedAngle");
  g_nOperationMode = ReadMainInt("OperationMode");
  const bool singleAngle = g_nOperationMode == 1;
  SetBoundedText(stComm.szEmulationName, singleAngle ? kSingleAngleModel : kModelName);
  SetBoundedText(stComm.szInstrumentName, kModelName);
  stComm.nAngleCount = singleAngle ? 1 : kAngles;
  stComm.nGeometry = singleAngle ? 0 : 2;

  stComm.nDriverRevision = 14;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = kSteps;
  stComm.nVisibleCount = 31;
  stComm.nStartingVisible = 4;
  stComm.nStatusLength = 73;
  stComm.nUVPosition = 2;
  stComm.bAssessmentsSupported = 1;
  stComm.bCalibrationFailureModeSupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bReflectanceSupported = 1;
  stComm.bSCESupported = 1;
  SetBoundedText(stComm.szPort, "COM1:");
  stComm.nBaudRate = 9600;
  stComm.nDefaultBaudRate = 9600;
  stComm.byByteSize = 8;
  stComm.byParity = 0;
  stComm.byStopBits = 0;
  stComm.nCommPortType = 1;
  stComm.bHoldPortOpen = 1;
  stComm.szSerialPrefix[0] = '\0';
  stComm.nCalventoID = 0;
  stComm.bCalventoEnabled = 0;

  // Replies end CR LF or LF alone: the reader keeps the byte before the last
  // LF and the transaction drops it only when it is a CR.
  g_port.SetTrimBeforeTerminator(0);
  CommandPolicy policy;
  policy.emulate = &EmulateReply;
  policy.dropFinalCarriageReturn = true;
  SetCommandPolicy(policy);
  SetStatusPageForm(kAngleStatusPage);
}

namespace kelrodd {

// ---- Connection and identity ----------------------------------------------

int ProbePort() {
  if (stComm.bEmulationMode) return RESULT_OK;
  const int result = g_port.Open(stComm.szPort, stComm.nBaudRate);
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}

int ConnectInstrument() {
  g_nAttempts = 3;
  if (stComm.nSpare4 == 1) OpenConnectDialog(stComm.szInstrumentName);
  int result = RESULT_RETRY;
  for (int tries = 0; tries < 4; ++tries) {
    result = SendCommand("v", 1, 15000);
    if (result == RESULT_OK) {
      if (IsEcho(g_szReply)) {
        result = RESULT_NO_INSTRUMENT;
      } else if (g_szReply[0] == 'N' || g_szReply[0] == 'u' || (g_szReply[0] != '\0' && g_szReply[1] == 'X')) {
        result = RESULT_REQUEST_FAILED;
      }
    }
    if (result == RESULT_OK) break;
    if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
  }
  g_nAttempts = 5;
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

int QuerySerialNumber(char* text) {
  int result = SendCommand("R", 1, 15000);
  if (result != RESULT_OK) return result;
  if (g_szReply[0] == 'u') {  // busy: asked once more
    result = SendCommand("R", 1, 10000);
    if (result != RESULT_OK) return result;
  }
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (std::strlen(g_szReply) != kSerialLength) return RESULT_BAD_SERIAL;
  CopyText(text, g_szReply);
  SetBoundedText(stComm.szSerialNumber, g_szReply);
  return RESULT_OK;
}

int QueryInstrumentId(char* text) {
  const int result = SendCommand("X", 1, 10000);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (std::strlen(g_szReply) != kSerialLength) return RESULT_BAD_SERIAL;
  CopyText(text, g_szReply);
  return RESULT_OK;
}

// ---- Status ---------------------------------------------------------------

void ExtractStatusLine(char* reply) {
  g_szStatusLine[0] = '\0';
  int line = 0;
  const char* p = reply;
  while (*p != '\0') {
    const char* end = std::strchr(p, '\n');
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (n > 0 && ++line == 2) {
      const std::size_t keep = n < sizeof g_szStatusLine - 1 ? n : sizeof g_szStatusLine - 1;
      std::memcpy(g_szStatusLine, p, keep);
      g_szStatusLine[keep] = '\0';
      break;
    }
    if (end == nullptr) break;
    p = end + 1;
  }
  if (std::strlen(g_szStatusLine) > 2) g_szStatusLine[2] = '0';
  if (std::strlen(g_szStatusLine) > kStatusLineLength) g_szStatusLine[kStatusLineLength] = '\0';
  std::strcpy(reply, g_szStatusLine);
}

int RefreshStatus() {
  const int result = SendCommand("S", 4, 5000);
  if (result != RESULT_OK) return result;
  ExtractStatusLine(g_szReply);
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (!StatusLineOk(g_szReply)) return RESULT_NO_STATUS;
  SetBoundedText(g_szRawStatus, g_szReply);
  SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
  return RESULT_OK;
}

int PollStatus() {
  int result = RESULT_RETRY;
  for (int tries = 0; tries < 10; ++tries) {
    result = SendCommand("S", 4, 15000);
    if (result == RESULT_OK) {
      ExtractStatusLine(g_szReply);
      if (IsEcho(g_szReply)) {
        result = RESULT_NO_INSTRUMENT;
      } else if (!StatusLineOk(g_szReply)) {
        result = RESULT_NO_STATUS;
      } else if (g_szReply[12] != '0') {
        result = RESULT_FLASH_VOLTAGE_LOW;
      } else {
        return RESULT_OK;
      }
    }
    BusyWait(1500);
  }
  return result;
}

// ---- Calibration ----------------------------------------------------------

int SendCalibrationCommand(int kind, char* rawStatus) {
  int result = PollStatus();
  if (result != RESULT_OK) return result;
  const char* command = kind == COMM_CALIBRATE ? "C" : kind == COMM_BLACKCAL ? "B" : nullptr;
  if (command == nullptr) return RESULT_FAILED;
  result = SendCommand(command, 4, 15000);
  if (result != RESULT_OK) return result;
  result = SendCommand("S", 4, 10000);
  if (result != RESULT_OK) return result;
  ExtractStatusLine(g_szReply);
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (!StatusLineOk(g_szReply)) return RESULT_NO_STATUS;
  std::strcpy(rawStatus, g_szReply);
  const int flag = kind == COMM_CALIBRATE ? 0 : 1;  // white or black calibrated
  return g_szReply[flag] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
}

int RunWhiteCalibration() {
  return RunCalibrationStep(IDS_PLACE_WHITE_TILE, COMM_CALIBRATE, IDS_NOT_CALIBRATED_RETRY);
}

int RunBlackCalibration() {
  return RunCalibrationStep(IDS_PLACE_ZERO_STANDARD, COMM_BLACKCAL, IDS_NOT_BLACK_CALIBRATED);
}

int Calibrate(bool forceBlack) {
  int result = RunWhiteCalibration();
  if (result == RESULT_OK && (forceBlack || g_szRawStatus[1] != '1')) result = RunBlackCalibration();
  stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  if (stComm.bCalibrated) CCalibrationExpiry().Restart();
  return result == RESULT_OK ? RESULT_OK : RESULT_FAILED;
}

void PreMeasureCheck(const char* summary, bool force) {
  if (summary[0] == 'X' && (g_chLastSummary != 'X' || force)) {
    if (MessageBoxById(IDS_CALIBRATE_POSITION, MB_YESNO | MB_ICONQUESTION) == IDYES) Calibrate(true);
  }
  g_chLastSummary = summary[0];
}

int PreMeasureOperation() {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  if (g_szStatusSummary[0] != 'X') return RESULT_OK;
  if (MessageBoxById(IDS_CALIBRATE_POSITION, MB_YESNO | MB_ICONQUESTION) != IDYES) return RESULT_FAILED;
  const int result = Calibrate(true);
  if (result == RESULT_OK) g_bPromptForSample = 1;
  return result;
}

// ---- The dispatcher -------------------------------------------------------

namespace {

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
  std::strcpy(g_szStatusSummary, g_szMeasurementStatus);
  PreMeasureCheck(g_szStatusSummary, true);  // its outcome is not reported
  return RESULT_OK;
}

// Runs a status-changing operation and hands out the calibration summary.
int WithSummary(int result, char* text) {
  CopyText(text, g_szStatusSummary);
  return result;
}

int AngleLabel(const int* argument, char* text) {
  if (argument == nullptr || *argument < 0 || *argument >= kAngles) return RESULT_UNSUPPORTED;
  CopyText(text, g_szAngleLabels[*argument]);
  return RESULT_OK;
}

}  // namespace
}  // namespace kelrodd

int ReadHead(int operation, double* data, int* argument, char* text) {
  g_nAttempts = 5;
  ClearReply();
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
    case COMM_VERSION: {
      const int result = SendCommand("v", 1, 2500);
      CopyText(text, g_szReply);
      return result;
    }
    case COMM_TRANSMIT:
      stComm.nMode = 1;
      return RESULT_OK;
    case COMM_REFLECT:
      stComm.nMode = 0;
      return RESULT_OK;
    case COMM_CALIBRATE:
      if (stComm.nMode != 0) {
        MessageBoxById(IDS_REFLECTANCE_ONLY, MB_OK);
        return RESULT_OK;
      }
      return WithSummary(Calibrate(true), text);
    case COMM_MEASURE:
      return MeasureOperation(data, text);
    case COMM_CLOSE:
      g_port.Close();
      return RESULT_OK;
    case COMM_CALCHECK:
      return g_szRawStatus[0] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
    case COMM_BLACKCAL:
      return WithSummary(RunBlackCalibration() == RESULT_OK ? RESULT_OK : RESULT_FAILED, text);
    case COMM_BLACKCHECK:
      return g_szRawStatus[1] == '1' ? RESULT_OK : RESULT_NOT_BLACK_CALIBRATED;
    case COMM_COLDRESET:
      return QueryInstrumentId(text);
    case COMM_HEADSYNC:
      return ConnectInstrument();
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS: {
      const int result = RefreshStatus();
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return WithSummary(result, text);
    }
    case COMM_PREMEASCHECK:
      return PreMeasureOperation();
    case COMM_INSTRSTATUS: {
      g_nAttempts = 1;
      const int result = RefreshStatus();
      CopyText(text, g_szRawStatus);
      return result;
    }
    case COMM_ERRORREPORT:
      return ReportInstrumentErrors();
    case COMM_ANGLELABEL:
      return AngleLabel(argument, text);
    case COMM_WHITECAL:
      return WithSummary(RunWhiteCalibration() == RESULT_OK ? RESULT_OK : RESULT_FAILED, text);
    default:
      return RESULT_OK;
  }
}
