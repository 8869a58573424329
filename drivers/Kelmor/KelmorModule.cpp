// The Kelmor family's dispatcher with the connection, identity, status and
// calibration exchanges.
#include <cstring>

#include <plat/rc.h>

#include "Kelmor.h"
#include "KelmorIds.h"
#include "exports/CallerText.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "instrument/LetterProtocol.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "panel/StatusPage.h"
#include "panel/StatusRoutines.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"
#include "text/TextHelpers.h"

namespace kelmor {

int g_nCalibrationFlags[2][2] = {{1, 1}, {1, 1}};

namespace {

// Kelvane keeps a smaller reply buffer and input queue.
constexpr int kReplyBytes = kKelvane ? 420 : 512;
#if KELMOR_VARIANT == 2
// Summary letter 3 (specular) at Kelvane's last pre-measure check.
char g_chLastSpecularLetter = 0;
#endif

bool StatusLineOk(const char* line) { return std::strlen(line) == kStatusLength; }
void CopySummary(char* text) { CopyText(text, g_szStatusSummary); }

// ---- Status -----------------------------------------------------------------

// The wake-up pair most operations start with ("1" is not Kelmark's).
void WakeUp() {
  SendCommand("v", 1, 2500);
  if constexpr (!kKelmark) SendCommand("1", 1, 2500);
}

// ---- Identity -----------------------------------------------------------------

// "R": the serial number into the text and the state block.  A failed
// transaction is returned as it is: no name stands in for an instrument that
// never answered.
int QuerySerialNumber(char* text) { return QuerySixCharacterId("R", 15000, 10000, text, true); }

bool ConnectCancelled() { return g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled(); }

int Connect() {
  if (stComm.nSpare4 == 1) OpenConnectDialog(kModelName);
  WakeUp();
  int result = RESULT_NO_RESPONSE;
  if (!ConnectCancelled()) result = kKelvane ? PollVersion(4, 15000, true) : QuerySerialNumber(nullptr);
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

// ---- Calibration ------------------------------------------------------------

// The calibration command: "C" (white, COMM_CALIBRATE) or "B" (Kelvane's
// black, COMM_BLACKCAL) once the instrument is ready, then the status line.
int CalibrationCommand(int kind) {
  const char* command = kind == COMM_CALIBRATE ? "C" : (kKelvane && kind == COMM_BLACKCAL) ? "B" : nullptr;
  if (command == nullptr) return RESULT_FAILED;
  if constexpr (!kKelmark) WakeUp();
  int result = WaitUntilReady(1, 15000, nullptr);
  if (result != RESULT_OK) return result;
  result = SendCommand(command, 1, 15000);
  if (result != RESULT_OK) return result;
  result = SendCommand("S", 1, 10000);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (!StatusLineOk(g_szReply)) return RESULT_NO_STATUS;
  SetBoundedText(g_szRawStatus, g_szReply);
  const int flag = kind == COMM_CALIBRATE ? 0 : 1;
  return g_szRawStatus[flag] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
}

// A calibration step: its prompt, the command and, while the instrument
// communicates, the retry question.  0 when calibrated, else 1.
int CalibrationStep(int kind, unsigned placeText, unsigned retryText) {
  for (;;) {
    if (MessageBoxById(placeText, MB_OK | MB_ICONINFORMATION) != IDOK) {
      if (kind == COMM_CALIBRATE) CheckCalibrated();
      return RESULT_FAILED;
    }
    if (CalibrationCommand(kind) == RESULT_OK) {
      DecodeStatus(g_szRawStatus, g_szStatusSummary);
      if (kind == COMM_CALIBRATE) CheckCalibrated();
      return RESULT_OK;
    }
    if (!stComm.bCommunications) return RESULT_FAILED;
    // No one answering ends the retries: No is the default.
    if (MessageBoxById(retryText, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      DecodeStatus(g_szRawStatus, g_szStatusSummary);
      return RESULT_FAILED;
    }
  }
}

void RestartExpiry() {
  CCalibrationExpiry expiry;
  expiry.Restart();
  expiry.ResetMeasurementCount();
}

#if KELMOR_VARIANT == 2
int WhiteStep() {
  const int result = CalibrationStep(COMM_CALIBRATE, IDS_PLACE_WHITE_TILE, IDS_CALIBRATE_POSITION);
  if (result == RESULT_OK) {
    if (int* flags = CurrentCalibrationFlags()) flags[0] = 1;
  }
  return result;
}

int BlackStep() {
  if (stComm.nMode != 0) return RESULT_OK;  // no black step in transmission
  const int result = CalibrationStep(COMM_BLACKCAL, IDS_PLACE_ZERO_STANDARD, IDS_NOT_BLACK_CALIBRATED);
  if (result == RESULT_OK) {
    if (int* flags = CurrentCalibrationFlags()) flags[1] = g_szRawStatus[1] == '1' ? 1 : 0;
  }
  return result;
}

// White, then black when the instrument, the bookkeeping or `force` asks.
int FullCalibration(bool force) {
  if (WhiteStep() != RESULT_OK) {
    stComm.bCalibrated = 0;
    return RESULT_FAILED;
  }
  int result = RESULT_OK;
  const int* flags = CurrentCalibrationFlags();
  if (g_szRawStatus[1] != '1' || force || (flags != nullptr && flags[1] == 0)) result = BlackStep();
  stComm.bCalibrated = g_szRawStatus[0] == '1' && g_szRawStatus[1] == '1' ? 1 : 0;
  std::strcpy(g_szMeasurementStatus, g_szStatusSummary);
  if (stComm.bCalibrated && result == RESULT_OK) RestartExpiry();
  return result == RESULT_OK ? RESULT_OK : RESULT_FAILED;
}

int CalibrateForMeasurement() { return FullCalibration(true); }

// Asks to calibrate when the summary says "not calibrated", unless it said so
// at the last check too, for the same specular letter, and `force` is clear.
bool KelvanePreMeasureCheck(bool force) {
  bool ready = true;
  const char* summary = g_szStatusSummary;
  if (summary[0] == 'X') {
    const bool asked = g_chLastSummary == 'X' && g_chLastSpecularLetter == summary[3];
    ready = false;
    if (!asked || force) {
      if (MessageBoxById(IDS_CALIBRATE_POSITION, MB_YESNO | MB_ICONQUESTION) == IDYES) {
        FullCalibration(true);
        ready = true;
      }
    }
  }
  g_chLastSummary = g_szStatusSummary[0];
  g_chLastSpecularLetter = g_szStatusSummary[3];
  return ready;
}

// "J" (specular included) or "K" (excluded); only a proper status line is
// taken as the new summary.
int SetSpecular(const char* command, char* text) {
  const int result = SendCommand(command, 1, 15000);
  if (result != RESULT_OK) return result;
  const bool echo = IsEcho(g_szReply);
  const bool line = StatusLineOk(g_szReply);
  if (line && !echo) {
    DecodeStatus(g_szReply, g_szStatusSummary);
    CopySummary(text);
  }
  if (std::strlen(g_szReply) > 3 && (g_szReply[3] == '9' || g_szReply[3] == '2')) return RESULT_REQUEST_FAILED;
  if (echo) return RESULT_NO_INSTRUMENT;
  if (!line) return RESULT_NO_STATUS;
  return RESULT_OK;
}
#else
// The white calibration with its bookkeeping: 0 when it calibrated, else 1.
// The expiry restarts only after a calibration that succeeded.
int WhiteCalibration() {
  const int result = CalibrationStep(COMM_CALIBRATE, IDS_PLACE_WHITE_TILE, IDS_NOT_CALIBRATED_RETRY);
  stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  if (stComm.bCalibrated && result == RESULT_OK) RestartExpiry();
  return result;
}

int CalibrateForMeasurement() { return WhiteCalibration(); }
#endif

// The calibration the control panel's pre-measure check runs.
int CalibrateWhiteHook() {
#if KELMOR_VARIANT == 2
  return WhiteStep();
#else
  return WhiteCalibration();
#endif
}

// Operation 86: expiry, then the question when the instrument is not
// calibrated.  A status query that fails is reported.
int PreMeasureOperation(char* text) {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  const int query = QueryStatus();
  if (query != RESULT_OK) return query;
  DecodeStatus(g_szRawStatus, g_szStatusSummary);
  int result = RESULT_OK;
  if (g_szStatusSummary[0] == 'X') {
    result = RESULT_FAILED;
    if (MessageBoxById(IDS_CALIBRATE_POSITION, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      result = CalibrateForMeasurement();
      if (result == RESULT_OK) g_bPromptForSample = 1;
    }
  }
  if constexpr (!kKelmor) CopySummary(text);
  return result;
}

// ---- Operations ---------------------------------------------------------------

int Initialize(char* text) {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  result = Connect();
  if (result != RESULT_OK) return result;
  result = QuerySerialNumber(text);
  if (result != RESULT_OK) return result;
  stComm.bCommunications = 1;
  result = QueryStatus();
  if (result != RESULT_OK) return result;
  // The check runs on the status just read, not on the one from before.
  std::strcpy(g_szStatusSummary, g_szMeasurementStatus);
#if KELMOR_VARIANT == 2
  KelvanePreMeasureCheck(true);
#else
  PreMeasureCheck(g_szStatusSummary, 1);
#endif
  return RESULT_OK;
}

int Calibrate(char* text) {
#if KELMOR_VARIANT == 2
  const int result = FullCalibration(true);
#else
#if KELMOR_VARIANT == 1
  if (stComm.nMode != 0 && !stComm.bTransmissionSupported) {
    MessageBoxById(IDS_REFLECTANCE_ONLY, MB_OK);
    return RESULT_FAILED;  // nothing was calibrated
  }
#endif
  int result = QueryStatus();
  if (result == RESULT_OK) {
    DecodeStatus(g_szRawStatus, g_szStatusSummary);
    result = WhiteCalibration();
  }
#endif
  CopySummary(text);
  return result;
}

int MeasureOperation(double* data, char* text) {
  if (data == nullptr) return RESULT_FAILED;  // nowhere to put the values
  if (g_bPromptForSample && stComm.nSpare3 == 0) {
    MessageBoxById(IDS_PLACE_SAMPLE, MB_OK);
    g_bPromptForSample = 0;
  }
  if (g_szStatusSummary[0] == 'X') {
    MessageBoxById(IDS_NOT_CALIBRATED, MB_OK);
    if constexpr (!kKelmor) CopyText(text, g_szMeasurementStatus);
    // 116 "The measurement has been halted.": refused while not calibrated;
    // nothing was measured and the caller's array is left as it was.
    return RESULT_MEASUREMENT_HALTED;
  }
  const int result = Measure(false, data, text);
  DecodeStatus(g_szRawStatus, g_szMeasurementStatus);
  if constexpr (!kKelmor) CopyText(text, g_szMeasurementStatus);
  return result;
}

int RemoteMeasureOperation(double* data, char* text) {
  const int result = Measure(true, data, text);
  if (kKelmark || (kKelvane && result != RESULT_OK)) return result;
  DecodeStatus(g_szRawStatus, g_szMeasurementStatus);
  CopyText(text, g_szMeasurementStatus);
  return result;
}

// Operations that start with the wake-up pair.
bool WakesFirst(int operation) {
  switch (operation) {
    case COMM_STATUS: case COMM_REFLECT: case COMM_MEASURE: case COMM_COLDRESET: case COMM_TRIGGER:
    case 39: case 41: case 43: case 44: case 46: case 47: case COMM_CALSTATUS: case COMM_INSTRSTATUS:
      return true;
    case COMM_RESET: case COMM_BLACKCAL:
      return kKelvane;
    default:
      return false;
  }
}

// A download or upload step whose mode bit is clear does nothing.
bool TransferSkipped(int operation) {
  if (kKelvane) return false;
  const int down = stComm.nDownloadMode;
  switch (operation) {
    case 39: case 44: return (down & 1) == 0;
    case 41: case 43: return (down & 2) == 0;
    case 42: case 45: return (down & 3) == 0;
    case 46: return (stComm.nUploadMode & 1) == 0;
    default: return false;
  }
}

int Dispatch(int operation, double* data, int* argument, char* text) {
  (void)argument;
  if (operation >= 39 && operation <= 47 && TransferSkipped(operation)) return RESULT_OK;
  if (WakesFirst(operation)) WakeUp();
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_RESET:
    case COMM_HEADSYNC:
      if (kKelvane) return operation == COMM_RESET ? QuerySerialNumber(text) : Connect();
      SendCommand("v", 1, 2500);
      return QuerySerialNumber(text);
    case COMM_STATUS: {
      const int result = QueryStatus();
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_VERSION: {
      const int result = SendCommand("v", 1, 2500);
      if (result == RESULT_OK) CopyText(text, g_szReply);
      return result;
    }
    case COMM_TRANSMIT:
    case COMM_REFLECT:
      if (kKelmor) stComm.nMode = operation == COMM_TRANSMIT ? 1 : 0;
      return RESULT_OK;
    case COMM_CALIBRATE:
      return Calibrate(text);
    case COMM_MEASURE:
      return MeasureOperation(data, text);
    case COMM_CLOSE:
      g_port.Close();
      return RESULT_OK;
    case COMM_CALCHECK:
      return g_szRawStatus[0] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
    case COMM_TRANSCHECK:
      return !kKelmor && CallerTextChar(text, 1) == '1' ? 1 : 0;
    case COMM_UVCHECK:
      return CallerTextChar(text, 3) == '1' ? 1 : 0;
    case COMM_COLDRESET:
      return QuerySixCharacterId("X", 10000, 0, text, false);
    case COMM_TRIGGER:
      return RemoteMeasureOperation(data, text);
    case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47:
      return Transfer(operation, data, text);
    case COMM_SPECULAR_INCLUDED:
    case COMM_SPECULAR_EXCLUDED:
#if KELMOR_VARIANT == 2
      return SetSpecular(operation == COMM_SPECULAR_INCLUDED ? "J" : "K", text);
#else
      if (kKelmark) return RESULT_OK;
      DecodeStatus(g_szRawStatus, g_szStatusSummary);
      CopySummary(text);
      return RESULT_OK;
#endif
    case COMM_STATUS_REFRESH: {
      const int result = QueryStatus();
      DecodeStatus(g_szRawStatus, g_szStatusSummary);
      CopySummary(text);
      return result;
    }
    case COMM_CALSTATUS: {
      const int result = QueryStatus();
      DecodeStatus(g_szRawStatus, g_szStatusSummary);
      CopySummary(text);
      return result;
    }
    case COMM_PREMEASCHECK:
      return PreMeasureOperation(text);
    case COMM_MEASSTATUS:
      CopyText(text, g_szMeasurementStatus);
      return RESULT_OK;
    case COMM_INSTRSTATUS: {
      const int result = QueryStatus();
      CopyText(text, g_szRawStatus);
      return result;
    }
    case COMM_ANGLELABEL:
      if (kKelmor) CopyText(text, " ");
      return RESULT_OK;
#if KELMOR_VARIANT == 2
    case COMM_BLACKCAL: {
      const int result = BlackStep();
      CopySummary(text);
      return result;
    }
    case COMM_BLACKCHECK:
      return g_szRawStatus[1] == '1' ? RESULT_OK : RESULT_NOT_BLACK_CALIBRATED;
    case COMM_WHITECAL: {
      const int result = WhiteStep();
      CopySummary(text);
      return result;
    }
#endif
    default:
      return RESULT_OK;
  }
}

}  // namespace

void CopyText(char* text, const char* source) {
  if (source != nullptr) CopyBoundedText(text, kTextSize, source);
}

void DecodeStatus(const char* raw, char* summary) {
  char line[sizeof g_szRawStatus] = {};
  if (raw != nullptr) std::strncpy(line, raw, sizeof line - 1);
  // Kelmor and Kelmark take white calibration alone as calibrated: the black
  // character is not looked at.
  if (!kKelvane && line[0] == '1') line[1] = '1';
  SummarizeStatus(line, summary);
}

int QueryStatus() {
  const int result = SendCommand("S", 1, 5000);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (!StatusLineOk(g_szReply)) return RESULT_NO_STATUS;
  SetBoundedText(g_szRawStatus, g_szReply);
  DecodeStatus(g_szRawStatus, g_szMeasurementStatus);
  return RESULT_OK;
}

int* CurrentCalibrationFlags() {
  const int setting = stComm.nSpecularComponent;
  return setting == 0 || setting == 1 ? g_nCalibrationFlags[setting] : nullptr;
}

}  // namespace kelmor

// ---- Defaults and the exported dispatcher -------------------------------------

namespace {

void AdjustPortSettings(plat::serial::DCB& dcb) { dcb.XoffLim = kelmor::kReplyBytes; }

StatusPageForm MakeStatusPageForm() {
  StatusPageForm form = kCommonStatusPage;
#ifdef IDS_EMULATING
  form.textEmulating = IDS_EMULATING;
#endif
  return form;
}

const StatusPageForm kStatusPage = MakeStatusPageForm();

}  // namespace

void SetInstrumentDefaults() {
  using namespace kelmor;
  SetBoundedText(stComm.szEmulationName, kModelName);
  SetBoundedText(stComm.szInstrumentName, kModelName);
  stComm.nDriverRevision = kKelvane ? 9 : kKelmark ? 10 : 12;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = kSteps;
  stComm.nVisibleCount = 31;
  stComm.nStartingVisible = 4;
  stComm.nAngleCount = 1;
  stComm.nGeometry = kKelvane ? 1 : 0;
  stComm.nStatusLength = 17;
  stComm.nTriggerMode = kKelmark ? 0 : 2;
  stComm.nUploadMode = 1;
  stComm.nDownloadMode = 3;
  stComm.nOJReference = kKelmor ? 9 : 0;
  stComm.bAPHASupported = 1;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bSCESupported = kKelvane ? 0 : 1;
  stComm.bAssessmentsSupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bSpecularComponentRequired = kKelvane ? 1 : 0;
  stComm.nMode = 0;
  SetCommonPortDefaults();

  if constexpr (kKelvane) {
    std::strcpy(g_szRawStatus, "CRIILL");
    std::strcpy(g_szMeasurementStatus, "CRIILL");
    std::strcpy(g_szStatusSummary, "CRIILL");
    stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  } else {
    std::strcpy(g_szRawStatus, "1000000000000000");
    std::strcpy(g_szMeasurementStatus, "CRIIL");
    std::strcpy(g_szStatusSummary, "CRIIL");
  }

  g_nReplySize = kReplyBytes;
  g_port.SetQueueSizes(kReplyBytes, 512);
  g_port.SetAdjustSettings(&AdjustPortSettings);
  // Lines end LF (the instrument may send CR LF): the reader keeps the byte
  // before the last LF and the transaction drops it only when it is a CR.
  g_port.SetTrimBeforeTerminator(0);
  CommandPolicy policy;
  policy.emulate = &EmulateReply;
  policy.quietTimes = CommandPolicy::QuietTimes::kFirstOnly;
  policy.emulationNeedsShowStatus = true;
  policy.dropFinalCarriageReturn = true;
  SetCommandPolicy(policy);

  SetStatusPageForm(kStatusPage);
  SetStatusRoutines({&QueryStatus, &DecodeStatus, &CalibrateWhiteHook, IDS_CALIBRATE_POSITION});
}

int ReadHead(int operation, double* data, int* argument, char* text) {
  g_nAttempts = operation == COMM_INSTRSTATUS ? 1 : 5;
  ClearReply();
  const int result = kelmor::Dispatch(operation, data, argument, text);
  // The instrument's VSAV state follows its status line.
  if (g_szRawStatus[kKelmor ? 6 : 5] == '0') stComm.nVSAVMode = 0;
  return result;
}
