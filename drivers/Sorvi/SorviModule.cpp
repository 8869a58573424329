// The Sorvi drivers' dispatcher: connection, the command transaction,
// parameter status, measurement and white calibration.
#include <cstring>
#include <string>

#include <plat/rc.h>

#include "Sorvi.h"
#include "SorviIds.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/WavelengthGrid.h"
#include "text/TextHelpers.h"
#include "instrument/NumberedMessage.h"
#include "panel/ControlPanel.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"

namespace sorvi {

int g_bFilterCheck = 1;

namespace {

// The first character is the one COMM_CALCHECK compares with '9', so after this text is set the
// check reports a calibrated instrument.
constexpr char kIdleStatus[] = "DREILL";
// The operator cancelled a prompt of the measurement.
constexpr int kResultOperatorCancelled = 200;
constexpr std::uint32_t kReplyTimeoutMs = 5000;
constexpr int kAttempts = 3;

struct TableEntry {
  char key;
  const char* message;
};
constexpr TableEntry kTable[] = {
    {'S', "; 0\r\n"},        // status and measuring parameters
    {'C', "; 34 9 1\r\n"},   // white calibration
    {'M', "; 32\r\n"},       // take a measurement
    {'D', "; 5 9 0\r\n"},    // the spectral data
    {'L', "; 22 0 1 0 0\r\n"},  // absolute white reference
    {'Q', "; 7\r\n"},        // measurement state
};

void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }

void RememberKey(const char* key) {
  // Leaves room for the terminator added below; a typed message longer than the buffer is
  // remembered cut short.
  const std::size_t n = strnlen(key, sizeof g_szLastCommand - 1);
  std::memcpy(g_szLastCommand, key, n);
  g_szLastCommand[n] = '\0';
}

void AdjustPortSettings(plat::serial::DCB& dcb) {
  // Adds XON/XOFF flow control in both directions and keeps the other flags as they are.
  dcb.Flags |= plat::serial::kDcbOutX | plat::serial::kDcbInX;
  dcb.XonLim = 30;
  dcb.XoffLim = 30;
}

// Opens the port, exchanges one message, closes the port unless it is held.
int Exchange(const char* message, char* reply, std::size_t size) {
  int result = g_port.Open(stComm.szPort, stComm.nBaudRate);
  if (result != RESULT_OK) return result;
  result = ExchangeMessage(message, reply, size, kAttempts, kReplyTimeoutMs);
  // Runs after a failed exchange too, so an error does not leave the port open unless it is meant
  // to be held.
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}

// Every reply goes to the shared g_szReply and replaces the one before, so a caller must parse it
// before sending the next key.
int SendKey(const char* key) { return TransactMessage(key, g_szReply, ReplyBufferSize()); }

}  // namespace

}  // namespace sorvi

using namespace sorvi;

// ---- Defaults -------------------------------------------------------------

void SetInstrumentDefaults() {
  std::strcpy(g_szRawStatus, kIdleStatus);
  std::strcpy(g_szMeasurementStatus, kIdleStatus);
  std::strcpy(g_szStatusSummary, kIdleStatus);
  SetBoundedText(stComm.szEmulationName, kModelName);
  SetBoundedText(stComm.szInstrumentName, kModelName);
  stComm.nDriverRevision = kRevision;
  SetTenNanometreGrid();
  // The same count as kMeasuredValues; the other four of the 40 steps are extrapolated.
  stComm.nVisibleCount = 36;
  stComm.nGeometry = 0;
  stComm.nStatusLength = 17;
  stComm.nUVPosition = 2;
  stComm.nTriggerMode = 0;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bShowEmulationStatus = 1;
  SetCommonPortDefaults();
  stComm.szSerialPrefix[0] = '\0';
  stComm.nCalventoID = 0;
  stComm.bCalventoEnabled = 0;

  // Reply lines end at LF; the CR before it stays and parsers skip it.
  g_port.SetTerminator('\n');
  g_port.SetTrimBeforeTerminator(0);
  g_port.SetAdjustSettings(&AdjustPortSettings);
  SetControlPanelRunner(&RunSorviControlPanel);
}

namespace sorvi {

// ---- Transactions ---------------------------------------------------------

int TransactMessage(const char* key, char* reply, std::size_t size) {
  if (key == nullptr || reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  RememberKey(key);
  // Emulation answers before the table is searched, so an unknown key gets a status reply here but
  // RESULT_REQUEST_FAILED with a real instrument.
  if (stComm.bEmulationMode) return EmulateMessage(key[0], reply, size);
  for (const TableEntry& entry : kTable) {
    // Only the first character of the key is compared.
    if (entry.key == key[0]) return Exchange(entry.message, reply, size);
  }
  return RESULT_REQUEST_FAILED;
}

int TransactTypedMessage(const char* message, char* reply, std::size_t size) {
  if (message == nullptr || reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  RememberKey(message);
  if (stComm.bEmulationMode) return EmulateMessage(message[0], reply, size);
  return Exchange(message, reply, size);
}

int QueryParameters(SorviParameters& parameters, char* reply, std::size_t size) {
  // On any failure `parameters` keeps what the caller put in, normally the -1 defaults.
  const int result = TransactMessage("S", reply, size);
  if (result != RESULT_OK) return result;
  const auto tokens = SplitMessageReply(reply);
  // A status reply carries five codes after its number.
  if (!IsMessageReply(tokens, 11) || tokens.size() < 7) return RESULT_INVALID_RESPONSE;
  // For ": 11 3 1 0 0 1" the tokens are the colon, the number 11 and five codes, so density is
  // tokens[2] = 3 and filter is tokens[6] = 1. A code that cannot be read becomes -1.
  parameters.density = MessageInt(tokens[2], -1);
  parameters.white = MessageInt(tokens[3], -1);
  parameters.illuminant = MessageInt(tokens[4], -1);
  parameters.observer = MessageInt(tokens[5], -1);
  parameters.filter = MessageInt(tokens[6], -1);
  parameters.whiteFirst = tokens[3][0];
  parameters.filterFirst = tokens[6][0];
  return RESULT_OK;
}

// ---- Connection -----------------------------------------------------------

namespace {

int Connect() {
  RebuildMessagePreamble();
  if (stComm.nSpare4 == 1) OpenConnectDialog(kConnectCaption);
  const int result = SendKey("L");
  // Checked before the result of L, so a cancelled connection fails even when the instrument did
  // answer.
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;  // a dead line fails the connection
}

int Initialize() {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  result = Connect();
  if (result != RESULT_OK) return result;
  // Set only after both the probe and the L message succeeded; WhiteCalibration offers a retry
  // only while it is set.
  stComm.bCommunications = 1;
  SetBoundedText(stComm.szSerialNumber, " ");
  return RESULT_OK;
}

// ---- Measurement ------------------------------------------------------------

// Spectrum out of a D reply into `values` (kSteps entries); 120 when the
// reply is not a spectrum.
int ParseSpectrum(const char* reply, double* values) {
  const auto tokens = SplitMessageReply(reply);
  if (!IsMessageReply(tokens, 16)) return RESULT_INVALID_RESPONSE;
  // All 36 values are checked before the first is stored, so a refused one leaves `values` as it
  // was.
  for (int i = 0; i < kMeasuredValues; ++i)
    if (RefusedDecimal(MessageToken(tokens, 4 + static_cast<std::size_t>(i)))) return RESULT_INVALID_RESPONSE;
  for (int i = 0; i < kMeasuredValues; ++i) {
    const double v = MessageNumber(MessageToken(tokens, 4 + static_cast<std::size_t>(i)));
    // Value 0 goes to index 2 and value 35 to index 37. Anything below the floor, negative
    // readings included, is raised to it.
    values[kFirstMeasured + i] = v < kReflectanceFloor ? kReflectanceFloor : v;
  }
  // Fills indices 1 and 0 from the lower end, and the next call fills 38 and 39 from the upper
  // end.
  ExtrapolateSpectrum(values, kFirstMeasured, 2, -1);
  ExtrapolateSpectrum(values, kFirstMeasured + kMeasuredValues - 1, 2, 1);
  return RESULT_OK;
}

// Asks before measuring; the operator's OK goes round again, Cancel (the
// default, so that nobody present means no endless loop) ends with 200.
bool OperatorGoesOn(unsigned text) {
  return MessageBoxById(text, MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDOK;
}

int Measure(double* data) {
  double values[kSteps];
  for (double& v : values) v = kReflectanceFloor;
  // The caller's 40 entries are set to the floor before anything can fail, so every early return
  // leaves defined values. A null `data` is accepted and the measurement still runs.
  if (data != nullptr) std::memcpy(data, values, sizeof values);
  // Each answered prompt leads back to a new status query, so the measurement starts only after a
  // reply that passes both checks.
  for (;;) {
    SorviParameters parameters;
    if (QueryParameters(parameters, g_szReply, ReplyBufferSize()) != RESULT_OK) {
      MessageBoxById(IDS_NO_STATUS, MB_OK | MB_ICONEXCLAMATION);
      // Whatever made the query fail, a time-out included, the caller gets
      // RESULT_INVALID_RESPONSE.
      return RESULT_INVALID_RESPONSE;
    }
    if (parameters.whiteFirst != '1') {
      if (!OperatorGoesOn(IDS_WHITE_NOT_ABSOLUTE)) return kResultOperatorCancelled;
      // The result is not needed, because the next round asks the instrument whether the white
      // reference has changed.
      SendKey("L");
      continue;
    }
    if (g_bFilterCheck && parameters.filterFirst != '1') {
      if (!OperatorGoesOn(IDS_FILTER_NOT_NONE)) return kResultOperatorCancelled;
      // Nothing is sent for the filter. The operator has to change it, and the next query shows
      // whether that was done.
      continue;
    }
    break;
  }
  // M must come before D: M takes the measurement and D fetches its values. The reply to M is
  // overwritten by the one to D.
  int result = SendKey("M");
  if (result != RESULT_OK) return result;
  result = SendKey("D");
  if (result != RESULT_OK) return result;
  result = ParseSpectrum(g_szReply, values);
  // The floor values are replaced only by a complete spectrum.
  if (result == RESULT_OK && data != nullptr) std::memcpy(data, values, sizeof values);
  return result;
}

// ---- White calibration ----------------------------------------------------

int WhiteCalibration() {
  bool calibrated = false;
  // Ends with a successful calibration, a dismissed prompt, no communications, or a retry that is
  // declined.
  for (;;) {
    if (MessageBoxById(IDS_PLACE_WHITE, MB_OK | MB_ICONINFORMATION) != IDOK) break;
    if (SendKey("C") == RESULT_OK) {
      std::strcpy(g_szRawStatus, kIdleStatus);
      std::strcpy(g_szStatusSummary, kIdleStatus);
      calibrated = true;
      break;
    }
    if (!stComm.bCommunications) break;
    // No is the default: an unattended run does not keep retrying.
    if (MessageBoxById(IDS_CALIBRATE_RETRY, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      std::strcpy(g_szStatusSummary, kIdleStatus);
      break;
    }
  }
  // Only a calibration that went through starts a new expiry period.
  if (calibrated) {
    // After a failure the flag keeps its earlier value, so a previous calibration still counts.
    stComm.bCalibrated = 1;
    CCalibrationExpiry().Restart();
  }
  return calibrated ? RESULT_OK : RESULT_NO_RESPONSE;
}

// Leaves g_szStatusSummary alone; operations that return the summary after this call still report
// its earlier content.
void IdleStatus() {
  std::strcpy(g_szRawStatus, kIdleStatus);
  std::strcpy(g_szMeasurementStatus, kIdleStatus);
}

}  // namespace

}  // namespace sorvi

// ---- The dispatcher -------------------------------------------------------

int ReadHead(int operation, double* data, int* /*argument*/, char* text) {
  // Clears the last reply for every operation, including those that send nothing, so no old reply
  // can be taken for a new one.
  ClearReply();
  switch (operation) {
    case COMM_INIT:
      return Initialize();
    case COMM_RESET:
      CopyText(text, " ");
      SetBoundedText(stComm.szSerialNumber, " ");
      // The result is ignored, so a reset reports success even when the instrument does not
      // answer. COMM_COLDRESET does the same.
      SendKey("L");
      return RESULT_OK;
    case COMM_STATUS:
      IdleStatus();
      CopyText(text, g_szMeasurementStatus);
      return RESULT_OK;
    case COMM_CALIBRATE:
    case COMM_WHITECAL: {
      const int result = WhiteCalibration();
      CopyText(text, g_szStatusSummary);
      return result;
    }
    case COMM_MEASURE: {
      const int result = Measure(data);
      if (result == RESULT_OK) std::strcpy(g_szMeasurementStatus, kIdleStatus);
      // Copied after a failure too; the text is then the status from before this measurement.
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_CLOSE:
      // The manager closes the driver: the port goes with it.
      g_port.Close();
      stComm.bCommunications = 0;
      return RESULT_OK;
    case COMM_CALCHECK:
      // The answer comes from the stored status and nothing is sent to the instrument.
      return g_szRawStatus[0] == '9' ? RESULT_NOT_CALIBRATED : RESULT_OK;
    case COMM_COLDRESET:
      SendKey("L");
      return RESULT_OK;
    case COMM_STATUS_REFRESH:
      IdleStatus();
      CopyText(text, g_szStatusSummary);
      return RESULT_OK;
    case COMM_CALSTATUS:
      CopyText(text, g_szStatusSummary);
      return RESULT_OK;
    case COMM_PREMEASCHECK:
      if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
      IdleStatus();
      std::strcpy(g_szStatusSummary, kIdleStatus);
      CopyText(text, g_szStatusSummary);
      return RESULT_OK;
    case COMM_INSTRSTATUS:
      IdleStatus();
      CopyText(text, g_szRawStatus);
      return RESULT_OK;
    // An operation not listed here succeeds and leaves `data` and `text` untouched.
    default:
      return RESULT_OK;
  }
}
