// The Hollin driver's dispatcher: the fixed-length transaction, the reply
// check with the instrument's error texts, connection, status, calibration,
// the pre-measure check, the point-by-point measurement and the control
// panel with the calibration page only.
#include <cstdio>
#include <cstring>
#include <string>

#include <plat/rc.h>
#include <plat/ui.h>

#include "Hollin.h"
#include "HollinIds.h"
#include "curve/ReflectanceCurve.h"
#include "exports/CommonOperations.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/WavelengthGrid.h"
#include "text/TextHelpers.h"
#include "panel/ConnectDialog.h"
#include "panel/DriverPanel.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"

namespace hollin {

namespace {

constexpr char kCalibrated[] = "DREILL";
constexpr char kUncalibrated[] = "XREILL";
constexpr std::uint32_t kTimeoutMs = 24000;
constexpr std::uint32_t kShortTimeoutMs = 5000;
constexpr int kFirstNm = 330;
constexpr int kStoredValues = 37;  // 360 nm to 720 nm
// Point requests of one measurement: 330 nm to 720 nm.
constexpr int kMaxPointRequests = 40;
constexpr int kMaxErrorCode = IDS_ERROR_LAST - IDS_ERROR_FIRST;

void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }

void RememberCommand(const char* command) {
  const std::size_t n = strnlen(command, sizeof g_szLastCommand - 1);
  std::memcpy(g_szLastCommand, command, n);
  g_szLastCommand[n] = '\0';
}

// The raw status into another status text (six letters); calibrated exactly
// when the first letter is not 'X'.
void CopyRawStatus(char* destination) {
  std::memcpy(destination, g_szRawStatus, 6);
  destination[6] = '\0';
}

// "XER06": an instrument error and its code.
constexpr std::size_t kErrorLength = 5;

std::size_t ReplyLength(const char* command) {
  if (std::strcmp(command, kPointCommand) == 0) return 12;
  if (std::strcmp(command, kEndCommand) == 0) return 1;
  return 2;
}

// Reads what is already waiting on the line as the reply, with what follows
// it in the same burst, bounded by the buffer: more than fits gives 111 and
// the rest is dropped.
int ReadWaiting(std::size_t queued, char* reply, std::size_t size, std::uint32_t timeoutMs) {
  std::size_t have = 0;
  int quiet = 0;
  while (quiet < 3) {
    if (queued == 0) {
      ++quiet;
    } else {
      quiet = 0;
      if (have + queued >= size) {
        g_port.Device()->Purge(plat::serial::kPurgeRxClear);
        return RESULT_REQUEST_FAILED;
      }
      const int result = g_port.ReadBytes(reply + have, queued, timeoutMs);
      if (result != RESULT_OK) return result == RESULT_NO_RESPONSE ? RESULT_RETRY : result;
      have += queued;
      reply[have] = '\0';
    }
    // The queue-count query waits a moment on an empty queue.
    plat::DWORD errors = 0;
    plat::serial::CommStatus status{};
    if (!g_port.Device()->ClearError(&errors, &status)) return RESULT_REQUEST_FAILED;
    queued = status.InQueue;
  }
  return RESULT_OK;
}

int Transact(const char* command, char* reply, std::size_t size, std::uint32_t timeoutMs) {
  RememberCommand(command);
  std::memset(reply, 0, size);
  if (stComm.bEmulationMode) return EmulateCommand(command, reply, size);
  if (g_port.Open(stComm.szPort, stComm.nBaudRate) != RESULT_OK || !g_port.IsOpen()) return RESULT_NO_RESPONSE;
  int result = RESULT_RETRY;
  plat::DWORD errors = 0;
  plat::serial::CommStatus status{};
  if (!g_port.Device()->ClearError(&errors, &status)) {
    result = RESULT_REQUEST_FAILED;
  } else if (status.InQueue > 0) {
    // Bytes already waiting are the reply; nothing is sent.
    result = ReadWaiting(status.InQueue, reply, size, timeoutMs);
  } else {
    const std::size_t length = ReplyLength(command);
    for (int attempt = 0; attempt < 2 && result != RESULT_OK; ++attempt) {
      std::memset(reply, 0, size);
      result = g_port.Write(command);
      if (result != RESULT_OK) continue;
      g_port.WaitForTransmit();
      result = length < size ? g_port.ReadBytes(reply, length, timeoutMs) : RESULT_REQUEST_FAILED;
      // An error reply ("XER" or "YER" and a two-digit code) is longer than
      // the two bytes of a short reply: take all of it, so that neither is
      // its start taken for an answer nor its rest for the next reply.
      if (result == RESULT_OK && length == 2 && kErrorLength < size &&
          (std::strncmp(reply, "XE", 2) == 0 || std::strncmp(reply, "YE", 2) == 0)) {
        result = g_port.ReadBytes(reply + length, kErrorLength - length, timeoutMs);
      }
      if (result == RESULT_NO_RESPONSE) result = RESULT_RETRY;
    }
  }
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}

int Transact(const char* command, std::uint32_t timeoutMs) {
  return Transact(command, g_szReply, ReplyBufferSize(), timeoutMs);
}

bool IsErrorReply(const char* reply) {
  return std::strncmp(reply, "XER", 3) == 0 || std::strncmp(reply, "YER", 3) == 0;
}

// "<reply>: <text>" for an instrument error; a code outside the table shows
// the reply alone.
void ShowInstrumentError(const char* reply) {
  int code = -1;
  if (reply[3] >= '0' && reply[3] <= '9') {
    code = 0;
    for (const char* p = reply + 3; *p >= '0' && *p <= '9' && code <= kMaxErrorCode; ++p) code = code * 10 + (*p - '0');
  }
  std::string text(reply);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (code >= 0 && code <= kMaxErrorCode) text += ": " + LoadDriverText(IDS_ERROR_FIRST + static_cast<unsigned>(code));
  MessageBoxText(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

int CheckReply(const char* reply) {
  if (IsErrorReply(reply)) {
    ShowInstrumentError(reply);
    return RESULT_REQUEST_FAILED;
  }
  if (reply[0] == '\0') return RESULT_REQUEST_FAILED;
  if (std::strcmp(g_szLastCommand, kStatusCommand) == 0) return reply[0] == 'm' || reply[0] == 'k' ? 0 : 111;
  if (std::strcmp(g_szLastCommand, kStartCommand) == 0) return reply[0] == 'M' ? 0 : 111;
  if (std::strcmp(g_szLastCommand, kPointCommand) == 0) return std::strlen(reply) > 3 && reply[3] == ':' ? 0 : 111;
  return RESULT_OK;
}

// ---- Connection and status ----------------------------------------------

int Connect() {
  if (stComm.nSpare4 == 1) OpenConnectDialog(kModelName);
  int result = RESULT_REQUEST_FAILED;
  for (int tries = 0; tries < 4; ++tries) {
    if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
    result = Transact(kStatusCommand, kShortTimeoutMs);
    if (result == RESULT_OK) {
      if (g_szReply[0] == '\x1b') result = RESULT_NO_INSTRUMENT;
      else if (g_szReply[0] != 'k' && g_szReply[0] != 'm') result = RESULT_REQUEST_FAILED;
    }
    if (result == RESULT_OK) break;
  }
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

int QueryStatus() {
  int result = Transact(kStatusCommand, kTimeoutMs);
  if (result != RESULT_OK) return result;
  result = CheckReply(g_szReply);
  if (result != RESULT_OK) return result;
  std::strcpy(g_szRawStatus, g_szReply[0] == 'k' ? kUncalibrated : kCalibrated);
  CopyRawStatus(g_szMeasurementStatus);
  CopyRawStatus(g_szStatusSummary);
  stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  return RESULT_OK;
}

// ---- Calibration ----------------------------------------------------------

// The instrument refused or did not make the calibration: it is not calibrated.
int NotCalibrated(char* text) {
  std::strcpy(g_szRawStatus, kUncalibrated);
  CopyText(text, g_szRawStatus);
  return RESULT_NOT_CALIBRATED;
}

int CalibrationCommand(int code, char* text) {
  if (code != COMM_CALIBRATE) return RESULT_FAILED;
  int result = Transact(kCalibrateCommand, kTimeoutMs);
  if (result != RESULT_OK) return result;
  // An error reply to the calibration itself: the instrument refused it.
  if (IsErrorReply(g_szReply)) {
    ShowInstrumentError(g_szReply);
    return NotCalibrated(text);
  }
  if (g_szReply[0] == '\0') return RESULT_REQUEST_FAILED;
  result = Transact(kStatusCommand, kShortTimeoutMs);
  if (result != RESULT_OK) return result;
  if (IsErrorReply(g_szReply)) {
    ShowInstrumentError(g_szReply);
    return NotCalibrated(text);
  }
  // The status the instrument gives after the calibration decides, read as
  // the status query reads it: 'k' is not calibrated, 'm' calibrated.
  if (g_szReply[0] == 'k') return NotCalibrated(text);
  if (g_szReply[0] != 'm') return RESULT_REQUEST_FAILED;
  std::strcpy(g_szRawStatus, kCalibrated);
  CopyText(text, g_szRawStatus);
  return RESULT_OK;
}

bool WhiteCalibration() {
  bool calibrated = false;
  for (;;) {
    if (MessageBoxById(IDS_PLACE_WHITE, MB_OK | MB_ICONINFORMATION) != IDOK) break;
    char raw[kTextSize] = {};
    if (CalibrationCommand(COMM_CALIBRATE, raw) == RESULT_OK) {
      CopyRawStatus(g_szStatusSummary);
      calibrated = true;
      break;
    }
    if (!stComm.bCommunications) break;
    if (MessageBoxById(IDS_CALIBRATE_RETRY, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      CopyRawStatus(g_szStatusSummary);
      break;
    }
  }
  stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  // Only a calibration that went through starts a new expiry period.
  if (calibrated && stComm.bCalibrated) CCalibrationExpiry().Restart();
  return calibrated;
}

// TRUE when a measurement may go on.
bool PreMeasureCheck(const char* summary, bool force) {
  const char letter = summary[0];
  bool goOn = true;
  if (letter == 'X') {
    if (g_chLastSummary == 'X' && !force) {
      goOn = false;
    } else {
      goOn = MessageBoxById(IDS_CALIBRATE_RETRY, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES &&
             WhiteCalibration();
    }
  }
  g_chLastSummary = letter;
  return goOn;
}

// ---- Measurement ------------------------------------------------------------

class CMeasureProgressDlg : public plat::ui::Dialog {
 public:
  CMeasureProgressDlg() : plat::ui::Dialog(IDD_MEASURE_PROGRESS) {}
  bool Open() {
    if (!Create()) return false;
    CenterWindow();
    SetWindowText(LoadDriverText(IDS_MEASUREMENT_TITLE));
    return true;
  }
  void Show(const std::string& message) {
    SetDlgItemText(IDC_PROGRESS_TEXT, message);
    PumpOneMessage();
  }
};

std::string ProgressText(int stored) {
  std::string text = LoadDriverText(IDS_TRANSFERRING);
  const int percent = stComm.nWavelengthCount > 0 ? stored * 100 / stComm.nWavelengthCount : 0;
  if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(percent));
  if (const auto at = text.find("%%"); at != std::string::npos) text.replace(at, 2, "%");
  return text;
}

// The value of a point reply "600:  92.32" (0 when none).
double PointValue(const char* reply) { return LeadingDecimal(reply + 4); }

int Measure(double* data) {
  CMeasureProgressDlg progress;
  const bool shown = progress.Open();
  if (shown) progress.Show(LoadDriverText(IDS_MEASURING));
  double values[kSteps] = {};
  int stored = 0;
  int result = Transact(kStartCommand, kTimeoutMs);
  if (result == RESULT_OK) result = CheckReply(g_szReply);
  // One request per point from 330 nm; a late restart at 360 nm can never
  // keep the loop going past the instrument's 40 points.
  for (int n = 0; result == RESULT_OK && stored < kStoredValues && n < kMaxPointRequests; ++n) {
    result = Transact(kPointCommand, kTimeoutMs);
    if (result == RESULT_OK) result = CheckReply(g_szReply);
    if (result != RESULT_OK) break;
    const int nominal = kFirstNm + 10 * n;
    if (nominal < 360 || nominal > 720) continue;
    if (std::strncmp(g_szReply, "360", 3) == 0) stored = 0;
    if (RefusedDecimal(g_szReply + 4)) {
      result = RESULT_REQUEST_FAILED;
      break;
    }
    values[stored++] = PointValue(g_szReply) * 0.01;
    if (shown) progress.Show(ProgressText(stored));
  }
  if (result == RESULT_OK && stored < kStoredValues) result = RESULT_REQUEST_FAILED;
  if (result == RESULT_OK) {
    ExtrapolateSpectrum(values, kStoredValues - 1, 3, 1);
    if (data != nullptr) std::memcpy(data, values, sizeof values);
  }
  const int end = Transact(kEndCommand, kTimeoutMs);
  if (result == RESULT_OK) result = end;
  if (shown) progress.DestroyWindow();
  return result;
}

int Initialize() {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  result = Connect();
  SetBoundedText(stComm.szSerialNumber, " ");
  if (result != RESULT_OK) return result;
  stComm.bCommunications = 1;
  if (QueryStatus() == RESULT_OK) PreMeasureCheck(g_szStatusSummary, true);
  return RESULT_OK;
}

int CalibrationState(char* text) {
  int result = RESULT_OK;
  if (!CCalibrationExpiry().IsExpired() && g_szStatusSummary[0] == 'X') {
    if (MessageBoxById(IDS_CALIBRATE_RETRY, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
      // The operator's Yes is as good as the calibration it starts.
      result = WhiteCalibration() ? RESULT_OK : RESULT_FAILED;
    } else {
      result = RESULT_FAILED;
    }
  }
  CopyText(text, g_szStatusSummary);
  return result;
}

int Dispatch(int operation, double* data, char* text) {
  if (const auto answer = AnswerCommonOperation(operation, text, &QueryStatus)) return *answer;
  switch (operation) {
    case COMM_INIT:
      return Initialize();
    case COMM_RESET:
    case COMM_COLDRESET:
      CopyText(text, " ");
      SetBoundedText(stComm.szSerialNumber, " ");
      return RESULT_OK;
    case COMM_VERSION:
      CopyText(text, "n.a.");
      return RESULT_OK;
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
    case COMM_WHITECAL: {
      const bool calibrated = WhiteCalibration();
      CopyText(text, g_szStatusSummary);
      return calibrated ? RESULT_OK : RESULT_FAILED;
    }
    case COMM_MEASURE: {
      // A measurement the check refused is not taken.
      if (!PreMeasureCheck(g_szStatusSummary, true)) return RESULT_NOT_CALIBRATED;
      const int result = Measure(data);
      CopyRawStatus(g_szMeasurementStatus);
      stComm.bCalibrated = g_szRawStatus[0] != 'X' ? 1 : 0;
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_HEADSYNC:
      return Connect();
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS:
    case COMM_PREMEASCHECK:
      return CalibrationState(text);
    default:
      return RESULT_OK;
  }
}

class CHollinPanel : public CControlPanel {
 public:
  CHollinPanel() : CControlPanel(kCommonStatusPage) { RemovePage(&m_statusPage); }
};

}  // namespace

}  // namespace hollin

using namespace hollin;

// ---- Defaults -------------------------------------------------------------

void SetInstrumentDefaults() {
  std::strcpy(g_szRawStatus, "CREILL");
  std::strcpy(g_szMeasurementStatus, "CREILL");
  std::strcpy(g_szStatusSummary, "CREILL");
  SetBoundedText(stComm.szEmulationName, kModelName);
  SetBoundedText(stComm.szInstrumentName, kModelName);
  stComm.nDriverRevision = 8;
  SetTenNanometreGrid();
  stComm.nGeometry = 1;
  stComm.nStatusLength = 21;
  stComm.nTriggerMode = 0;
  stComm.nMode = 0;
  stComm.nUVPosition = 0;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bSCESupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bEmulationMode = 1;  // the settings file's EMULATION_MODE overrides it
  SetCommonPortDefaults();
  stComm.szSerialPrefix[0] = '\0';
  stComm.nCalventoID = 0;
  stComm.bCalventoEnabled = 0;
  SetControlPanelRunner(&RunHollinControlPanel);
}


int ReadHead(int operation, double* data, int* /*argument*/, char* text) {
  ClearReply();
  const int result = Dispatch(operation, data, text);
  if (g_szRawStatus[5] == '0') stComm.nVSAVMode = 0;
  return result;
}

namespace hollin {

int RunHollinControlPanel() {
  CHollinPanel panel;
  return RunDriverPanel(panel, IDS_PANEL_CANNOT_LOAD);
}

}  // namespace hollin
