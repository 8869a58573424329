// The Vistrel driver's dispatcher: the three transaction forms, connection,
// device information, status, white calibration, measurement and trigger.
#include <cstring>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/rc.h>

#include "Vistrel.h"
#include "VistrelIds.h"
#include "curve/ReflectanceCurve.h"
#include "exports/CommonOperations.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/WavelengthGrid.h"
#include "text/TextHelpers.h"
#include "instrument/CommandTransaction.h"
#include "instrument/NumberedMessage.h"
#include "panel/ControlPanel.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"

namespace vistrel {

namespace {

// Turns the host's operation codes into numbered messages, and the replies into results, status
// texts and spectra. ReadHead is the entry; it relies on SetInstrumentDefaults for the line
// terminator, the emulation hook and the panel runner. Most operations send through TransactLine,
// which leaves its reply in the shared g_szReply, while the parameter transactions open the port
// themselves and fill a buffer of the caller's. The raw status is the working copy: QueryStatus,
// WhiteCalibration and ReadSpectrum change it, and CopyStatus publishes its letters together with
// the calibrated flag.
constexpr char kCalibratedStatus[] = "DREILL          ";
constexpr char kUncalibratedStatus[] = "XREILL          ";
constexpr std::uint32_t kParameterTimeoutMs = 5000;
constexpr std::uint32_t kSettleMs = 2000;       // after M, before D of a trigger
constexpr std::uint32_t kTriggerLimitMs = 30000;

struct TableEntry {
  char key;
  const char* message;
};
// L and F hold only the start of a message, without a line end. TransactSetting adds the
// parameters and CR LF; the other transactions refuse these two keys.
constexpr TableEntry kTable[] = {
    {'S', "; 0\r\n"},        {'C', "; 33\r\n"},  {'M', "; 32\r\n"},
    {'D', "; 184 9 0\r\n"},  {'Q', "; 7\r\n"},   {'R', "; 90 1 4 0\r\n"},
    {'V', "; 181\r\n"},      {'L', "; 22"},      {'F', "; 178"},
};

const char* TableMessage(char key) {
  for (const TableEntry& entry : kTable)
    if (entry.key == key) return entry.message;
  return nullptr;
}

void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }

// The raw status's first six letters into a status text; the instrument
// counts as calibrated exactly when the first is not 'X'.
void CopyStatus(char* destination) {
  std::memcpy(destination, g_szRawStatus, 6);
  destination[6] = '\0';
  stComm.bCalibrated = g_szRawStatus[0] != 'X' ? 1 : 0;
}

void SetRawStatus(const char* status) { std::strcpy(g_szRawStatus, status); }

// The raw status padded to its 16 characters, so the measurement's places
// stay inside the text.
void PadRawStatus() {
  std::size_t n = strnlen(g_szRawStatus, kRawStatusLength);
  // For "XREILL" n starts at 6 and places 6 to 15 become blanks. The end mark goes to index 16, so
  // the buffer must hold at least 17 characters.
  for (; n < kRawStatusLength; ++n) g_szRawStatus[n] = ' ';
  g_szRawStatus[kRawStatusLength] = '\0';
}

int EmulateWire(const char* command, char* reply, std::size_t size) {
  const std::string& preamble = MessagePreamble();
  const char* message = command;
  // The table holds bare messages, so a leading preamble is skipped before the compare. Text that
  // matches no entry is judged by its first character, and EmulateKey has a default reply for
  // characters it does not know.
  if (std::strncmp(command, preamble.c_str(), preamble.size()) == 0) message += preamble.size();
  for (const TableEntry& entry : kTable)
    if (std::strcmp(entry.message, message) == 0) return EmulateKey(entry.key, reply, size);
  return EmulateKey(message[0], reply, size);
}

// The line transaction: the core's command transaction, two attempts at the
// caller's quiet time.
int TransactLine(char key, int lines, std::uint32_t timeoutMs) {
  const char* message = TableMessage(key);
  if (message == nullptr || key == 'L' || key == 'F') return RESULT_REQUEST_FAILED;
  // SendCommand takes no attempt count as an argument, so the shared one is set before each call.
  g_nAttempts = 2;
  return SendCommand(WireMessage(message).c_str(), g_szReply, ReplyBufferSize(), lines, timeoutMs);
}

int ExchangeParameters(const std::string& message, char* reply, std::size_t size) {
  int result = g_port.Open(stComm.szPort, stComm.nBaudRate);
  if (result != RESULT_OK) return result;
  result = ExchangeMessage(message, reply, size, 2, kParameterTimeoutMs);
  // The port is closed after a failed exchange too, unless it is to be held open; the caller still
  // gets the result of the exchange.
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}

bool Begins(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

}  // namespace vistrel

using namespace vistrel;

// ---- Defaults -------------------------------------------------------------

void SetInstrumentDefaults() {
  // The leading X makes the driver start as uncalibrated.
  std::strcpy(g_szRawStatus, "XREILL");
  std::strcpy(g_szMeasurementStatus, "XREILL");
  std::strcpy(g_szStatusSummary, "XREILL");
  SetBoundedText(stComm.szEmulationName, kModelName);
  SetBoundedText(stComm.szInstrumentName, kModelName);
  stComm.nDriverRevision = 8;
  SetTenNanometreGrid();
  stComm.nGeometry = 0;
  stComm.nStatusLength = 6;
  stComm.nTriggerMode = 3;
  stComm.nSpecularComponent = 1;
  stComm.nUVPosition = 0;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bSCESupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bTranslucencyCorrectionRequired = 1;
  stComm.nCalventoID = 9;
  stComm.bCalventoEnabled = 1;
  SetCommonPortDefaults();
  SetBoundedText(stComm.szSerialPrefix, kSerialPrefix);

  g_port.SetTerminator('\n');
  g_port.SetTrimBeforeTerminator(0);  // the CR stays; parsers skip it
  CommandPolicy policy;
  policy.quietTimes = CommandPolicy::QuietTimes::kAll;
  policy.emulationNeedsShowStatus = true;
  policy.emulate = &EmulateWire;
  SetCommandPolicy(policy);
  SetControlPanelRunner(&RunVistrelControlPanel);
}

namespace vistrel {

// ---- Parameter transactions -------------------------------------------------

int TransactParameters(char key, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  // The reply is cleared and the key recorded before the key is checked, so a refused key still
  // leaves an empty reply and its letter in g_szLastCommand.
  std::memset(reply, 0, size);
  g_szLastCommand[0] = key;
  g_szLastCommand[1] = '\0';
  const char* message = TableMessage(key);
  if (message == nullptr || key == 'L' || key == 'F') return RESULT_REQUEST_FAILED;
  // Emulation is decided here because this path does not go through SendCommand and its emulation
  // policy.
  if (stComm.bEmulationMode) return EmulateKey(key, reply, size);
  return ExchangeParameters(message, reply, size);
}

int TransactSetting(char key, const char* parameters, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0 || parameters == nullptr) return RESULT_REQUEST_FAILED;
  std::memset(reply, 0, size);
  g_szLastCommand[0] = key;
  g_szLastCommand[1] = '\0';
  if (key != 'L' && key != 'F') return RESULT_REQUEST_FAILED;
  if (stComm.bEmulationMode) return EmulateKey(key, reply, size);
  // Key F with the parameter text "1" gives "; 178 1" and CR LF.
  return ExchangeParameters(std::string(TableMessage(key)) + " " + parameters + "\r\n", reply, size);
}

int ParseParameters(const char* reply, int codes[5]) {
  const auto tokens = SplitMessageReply(reply);
  // The colon is token 0 and the message number token 1, so five codes need seven tokens: ": 11 2
  // 1 0 0 3" gives 2, 1, 0, 0 and 3. A field that is not a number becomes -1 without failing the
  // parse; a refused reply leaves codes untouched.
  if (!IsMessageReply(tokens, 11) || tokens.size() < 7) return RESULT_INVALID_RESPONSE;
  for (int i = 0; i < 5; ++i) codes[i] = MessageInt(tokens[2 + static_cast<std::size_t>(i)], -1);
  return RESULT_OK;
}

// Sends S twice: the first reply decides between the calibrated and the uncalibrated status, the
// second supplies the filter code. If the first transaction fails, the status stays as it was; if
// the second fails, the new status is still published and the failure returned.
int QueryStatus() {
  const int result = TransactLine('S', 1, 1000);
  if (result != RESULT_OK) return result;
  SetRawStatus(Begins(g_szReply, ": 11") ? kCalibratedStatus : kUncalibratedStatus);
  std::vector<char> reply(ReplyBufferSize(), '\0');
  int codes[5] = {};
  int parameters = TransactParameters('S', reply.data(), reply.size());
  if (parameters == RESULT_OK) parameters = ParseParameters(reply.data(), codes);
  // Index 3 carries the filter letter: code 2 turns DREILL into DREPLL, while the emulated reply,
  // with code 3, keeps the I.
  if (parameters == RESULT_OK) g_szRawStatus[3] = codes[4] == 2 ? 'P' : 'I';
  CopyStatus(g_szMeasurementStatus);
  return parameters;
}

namespace {

// ---- Connection and identity ---------------------------------------------

int Probe() {
  RebuildMessagePreamble();
  return ProbeInstrumentPort();
}

// Sends S up to twice and accepts only a reply that starts with ": 11". The result of the last try
// stands, so an echo followed by a good reply still counts as connected.
int ConnectCheck() {
  if (stComm.nSpare4 == 1) OpenConnectDialog(kModelName);
  int result = RESULT_REQUEST_FAILED;
  for (int tries = 0; tries < 2; ++tries) {
    result = TransactLine('S', 1, 1000);
    if (result == RESULT_OK) {
      // The line handed back what was sent: its first byte (the wake-up
      // block's) came back instead of a reply.
      if (IsEcho(g_szReply)) result = RESULT_NO_INSTRUMENT;
      else if (!Begins(g_szReply, ": 11")) result = RESULT_REQUEST_FAILED;
    }
    if (result == RESULT_OK) break;
    if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
  }
  // Both ways out of the loop come through here, so the dialog is closed on success, failure and
  // cancel alike. A true return outranks the tries, even a successful one.
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

// Device information: token 29 is the serial number.  A reply too short or
// without a number there leaves the serial number as it was.
int DeviceInformation() {
  const int result = TransactLine('V', 1, 3000);
  if (result != RESULT_OK) return result;
  const auto tokens = SplitMessageReply(g_szReply);
  const int serial = MessageInt(MessageToken(tokens, 29), -1);
  // Token 29 is the thirtieth, hence the 30. The emulated reply has 10717 there, which becomes
  // LW10717.
  if (tokens.size() < 30 || serial < 0) return RESULT_BAD_SERIAL;
  SetBoundedText(stComm.szSerialNumber, (std::string(kSerialPrefix) + std::to_string(serial)).c_str());
  return RESULT_OK;
}

int Initialize() {
  int result = Probe();
  if (result != RESULT_OK) return result;
  result = ConnectCheck();
  if (result != RESULT_OK) return result;
  // Once the check has passed, neither the serial number nor the status query can fail the
  // initialization; their results are dropped. The summary is copied after QueryStatus so that it
  // shows the state just read.
  DeviceInformation();
  stComm.bCommunications = 1;
  QueryStatus();
  CopyStatus(g_szStatusSummary);
  return RESULT_OK;
}

// ---- White calibration ------------------------------------------------------

int WhiteCalibration() {
  bool calibrated = false;
  // Repeats prompt and command until the calibration succeeds, the user backs out or
  // communications are marked down. Each ending without success returns RESULT_FAILED, whatever
  // the transaction reported.
  for (;;) {
    if (MessageBoxById(IDS_PLACE_WHITE, MB_OK | MB_ICONINFORMATION) != IDOK) break;
    if (TransactLine('C', 1, 5000) == RESULT_OK) {
      SetRawStatus(kCalibratedStatus);
      CopyStatus(g_szStatusSummary);
      calibrated = true;
      break;
    }
    if (!stComm.bCommunications) break;
    // No is the default button, so pressing Enter ends the loop instead of repeating the
    // calibration.
    if (MessageBoxById(IDS_CALIBRATE_RETRY, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      CopyStatus(g_szStatusSummary);
      break;
    }
  }
  // Only a calibration that went through starts a new expiry period,
  // whatever an older status letter says.
  if (calibrated) CCalibrationExpiry().Restart();
  return calibrated ? RESULT_OK : RESULT_FAILED;
}

// ---- Measurement --------------------------------------------------------------

// The spectrum of a D reply into `data` (untouched when the reply is refused).
int ReadSpectrum(double* data) {
  if (!Begins(g_szReply, ": 185")) return RESULT_FAILED;
  const auto tokens = SplitMessageReply(g_szReply);
  // Tokens 0 to 3 are the colon and the leading fields, 4 to 39 the 36 values and 40 to 44 the
  // trailing fields: 45 in all.
  if (tokens.size() < 45) return RESULT_FAILED;
  if (tokens[40][0] == '0' || tokens[44][0] != '0') return RESULT_FAILED;
  // The values are checked in a pass of their own, before anything is written, so a refused reply
  // leaves the raw status alone as well as data.
  for (int i = 0; i < kMeasuredValues; ++i)
    if (RefusedDecimal(tokens[4 + static_cast<std::size_t>(i)])) return RESULT_FAILED;
  // Padding has to come first: a six-letter status ends before places 11 and 15, and characters
  // stored behind its end mark would not belong to the text.
  PadRawStatus();
  g_szRawStatus[15] = tokens[41][0];
  g_szRawStatus[11] = tokens[42][0];
  double values[kSteps] = {};
  for (int i = 0; i < kMeasuredValues; ++i) {
    const double v = MessageNumber(tokens[4 + static_cast<std::size_t>(i)]);
    values[kFirstMeasured + i] = v < kReflectanceFloor ? kReflectanceFloor : v;
  }
  // Measured values fill indices 2 to 37. Two places are extrapolated beyond each end, 0 and 1
  // here and 38 and 39 next, to complete the 40 steps.
  ExtrapolateSpectrum(values, kFirstMeasured, 2, -1);
  ExtrapolateSpectrum(values, kFirstMeasured + kMeasuredValues - 1, 2, 1);
  // The caller's array needs room for 40 doubles. With a null pointer the spectrum is dropped, but
  // the raw status keeps its new places.
  if (data != nullptr) std::memcpy(data, values, sizeof values);
  return RESULT_OK;
}

int Measure(double* data) {
  int result = TransactLine('M', 1, 10000);
  if (result != RESULT_OK) return result;
  // Searching for the colon lets stray bytes precede the reply. The check must come before Q is
  // sent, because each transaction reuses g_szReply. ": 37 0" passes; ": 37 19" would fail.
  const char* colon = std::strchr(g_szReply, ':');
  if (colon == nullptr || !Begins(colon + 1, " 37 0")) return RESULT_FAILED;
  if (!EmulationInForce()) BusyWait(kSettleMs);
  // The result of Q is dropped; the D reply alone decides whether there is a spectrum.
  TransactLine('Q', 1, 5000);
  result = TransactLine('D', 1, 10000);
  if (result != RESULT_OK) return result;
  return ReadSpectrum(data);
}

int Trigger(double* data) {
  const std::uint32_t start = plat::TickCount();
  int result = RESULT_OK;
  bool ready = false;
  // Polls Q, with a pause before each poll, until the instrument is ready, a transaction fails or
  // the time limit passes.
  while (!ready && result == RESULT_OK) {
    BusyWait(kSettleMs);
    result = TransactLine('Q', 1, 5000);
    // In ": 18 1 9" the 9 stands at index 7; another character there means polling goes on.
    ready = result == RESULT_OK && Begins(g_szReply, ": 18 1 ") && g_szReply[7] == '9';
    // The clock is read only after a poll, so the wait can overrun the limit by a pause and a
    // transaction. A ready answer is accepted however late it comes.
    if (!ready && plat::TickCount() - start > kTriggerLimitMs) result = RESULT_NO_RESPONSE;
  }
  if (ready) {
    BusyWait(kSettleMs);
    result = TransactLine('D', 1, 10000);
    // A refused spectrum fails the trigger as it fails a measurement.
    if (result == RESULT_OK) result = ReadSpectrum(data);
  }
  return result;
}

int CalibrationState(char* text) {
  // After expiry the summary is handed out as it stands, without asking the instrument. Otherwise
  // it is refreshed from the raw status, and the text is filled even when Q fails.
  if (CCalibrationExpiry().IsExpired()) {
    CopyText(text, g_szStatusSummary);
    return RESULT_OK;
  }
  CopyStatus(g_szStatusSummary);
  const int result = TransactLine('Q', 1, 5000);
  CopyText(text, g_szStatusSummary);
  return result;
}

}  // namespace

}  // namespace vistrel

// ---- The dispatcher -------------------------------------------------------

int ReadHead(int operation, double* data, int* /*argument*/, char* text) {
  ClearReply();
  // Shared operations are answered first; only those left without an answer reach the switch.
  if (const auto answer = AnswerCommonOperation(operation, text, &QueryStatus)) return *answer;
  switch (operation) {
    case COMM_INIT:
      return Initialize();
    case COMM_RESET:
    case COMM_COLDRESET: {
      const int result = DeviceInformation();
      // After a failure this is the serial number held from before.
      CopyText(text, stComm.szSerialNumber);
      return result;
    }
    case COMM_VERSION:
      CopyText(text, "12345");
      return RESULT_OK;
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
    case COMM_WHITECAL: {
      const int result = WhiteCalibration();
      CopyText(text, g_szStatusSummary);
      return result;
    }
    case COMM_MEASURE:
    case COMM_TRIGGER: {
      const int result = operation == COMM_MEASURE ? Measure(data) : Trigger(data);
      // The six letters are copied whether or not a spectrum was accepted; places 11 and 15, which
      // ReadSpectrum writes, lie beyond them.
      CopyStatus(g_szMeasurementStatus);
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_HEADSYNC: {
      const int result = ConnectCheck();
      // A failed read of the serial number does not change the result of the sync, and the text
      // then shows the number already held.
      if (result == RESULT_OK) DeviceInformation();
      CopyText(text, stComm.szSerialNumber);
      return result;
    }
    case COMM_UV_INCLUDED:
      MessageBoxById(IDS_PLACE_D65_FILTER, MB_OK | MB_ICONINFORMATION);
      // Nothing is sent to the instrument: the user is prompted to place the filter, and only the
      // position is recorded.
      stComm.nUVPosition = 0;
      return RESULT_OK;
    case COMM_UV_EXCLUDED:
      MessageBoxById(IDS_PLACE_UV_FILTER, MB_OK | MB_ICONINFORMATION);
      stComm.nUVPosition = 1;
      return RESULT_OK;
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS:
    case COMM_PREMEASCHECK:
      return CalibrationState(text);
    default:
      // An operation that is not handled here reports success and leaves data and text untouched.
      return RESULT_OK;
  }
}
