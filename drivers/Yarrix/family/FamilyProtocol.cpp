// The family's transactions: wake-up, identity, status, mode and
// calibration commands.
#include <cstring>

#include "YarrixFamily.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/WavelengthGrid.h"
#include "instrument/CommandTransaction.h"
#include "panel/MsgDlg.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"

namespace hubrix::yarrix {
namespace {

// Speaks the instrument's short commands: each goes through Transact, and its answer is judged in
// g_szReply before anything is stored. OpenConnection sets the order at connect: port, wake-up,
// serial number, then the member's status read. The answers feed the shared status words and
// stComm, which the calibration and measurement code reads later. As the next transaction clears
// g_szReply, an answer must be used or copied before another command is sent.
constexpr unsigned kWakeQuietMs = 5000;
constexpr unsigned kLongQuietMs = 12000;
constexpr unsigned kShortQuietMs = 5000;
constexpr int kWakeTries = 4;

void FamilyPortSettings(plat::serial::DCB& dcb) { dcb.XoffLim = 256; }

}  // namespace

// The member chooses through emulationNeedsShowStatus whether bEmulationMode alone is enough or
// bShowEmulationStatus must be set too.
void SetupFamily(EmulateFn emulate, bool emulationNeedsShowStatus) {
  g_nReplySize = static_cast<int>(kReplySize);
  g_port.SetTerminator('\n');
  g_port.SetTrimBeforeTerminator(0);  // only the last LF goes
  g_port.SetQueueSizes(256, 256);
  g_port.SetAdjustSettings(&FamilyPortSettings);
  CommandPolicy policy;
  policy.emulate = emulate;
  policy.quietTimes = CommandPolicy::QuietTimes::kFirstOnly;
  policy.emulationNeedsShowStatus = emulationNeedsShowStatus;
  policy.openFailureEndsTransaction = true;
  SetCommandPolicy(policy);
}

void SetFamilyDefaults(const char* name, int revision, int firstNm, const char* initialStatus, EmulateFn emulate,
                       bool emulationNeedsShowStatus) {
  // All three words start out equal, so a comparison before the first read finds no difference.
  StoreStatus(g_szRawStatus, initialStatus);
  StoreStatus(g_szStatusSummary, initialStatus);
  StoreStatus(g_szMeasurementStatus, initialStatus);
  SetBoundedText(stComm.szEmulationName, name);
  SetBoundedText(stComm.szInstrumentName, name);
  stComm.nDriverRevision = revision;
  SetTwentyNanometreGrid(firstNm);
  stComm.nGeometry = 0;
  stComm.nTriggerMode = 0;
  stComm.nStatusLength = 6;
  SetCommonPortDefaults();
  // Set after SetCommonPortDefaults, so that the family's rate is the one that holds.
  stComm.nBaudRate = 2400;
  stComm.nDefaultBaudRate = 2400;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bAssessmentsSupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.szSerialPrefix[0] = '\0';
  SetupFamily(emulate, emulationNeedsShowStatus);
}

bool InTransmission() { return stComm.nMode == 1; }

bool IsStatusWord(const char* text) { return text != nullptr && std::strlen(text) == kStatusLength; }

// Keeps the leading status letters of a longer reply, so "CRIIL,, 70.26" is stored as "CRIIL". The
// target needs room for kStatusLength + 1 characters; memmove allows it to overlap the word.
void StoreStatus(char* target, const char* word) {
  const std::size_t n = strnlen(word, kStatusLength);
  std::memmove(target, word, n);
  target[n] = '\0';
}

int Transact(const char* command, int lines, unsigned quietMs) {
  // Without this, a command that fails could leave the previous answer to be read as its own.
  ClearReply();
  return SendCommand(command, lines, quietMs);
}

// Tries the wake-up at most kWakeTries times and stops early on a usable answer or on Cancel in
// the dialog. The result of the last try is the one returned.
int ConnectInstrument() {
  if (stComm.nSpare4 == 1) OpenConnectDialog(stComm.szInstrumentName);
  int result = RESULT_RETRY;
  for (int tries = 0; tries < kWakeTries; ++tries) {
    result = Transact("\r\r\r\r", 1, kWakeQuietMs);
    if (result == RESULT_OK) {
      if (IsEcho(g_szReply)) {
        result = RESULT_NO_INSTRUMENT;
      } else if (g_szReply[0] == 'u' || (g_szReply[0] != '\0' && g_szReply[1] == 'X')) {
        result = RESULT_REQUEST_FAILED;
      } else {
        break;
      }
    }
    if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
  }
  // Reached on every way out of the loop; when it returns true, even a good answer becomes
  // RESULT_NO_RESPONSE.
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

int OpenConnection(char* text, int (*readStatus)()) {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  result = ConnectInstrument();
  if (result != RESULT_OK) return result;
  result = QuerySerialNumber(text);
  if (result != RESULT_OK) return result;
  // Set once the serial number is in and before the status is read; the result of readStatus does
  // not take it back.
  stComm.bCommunications = 1;
  return readStatus();
}

int QuerySerialNumber(char* text) {
  int result = Transact("r\r", 1, kLongQuietMs);
  if (result != RESULT_OK) return result;
  if (g_szReply[0] == 'u') {  // busy: asked once more
    result = Transact("r\r", 1, kShortQuietMs);
    if (result != RESULT_OK) return result;
  }
  // Checked before the length, so an echoed command is reported as no instrument and not as a bad
  // serial number. Both outputs are written only after the two checks.
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (std::strlen(g_szReply) != kSerialLength) return RESULT_BAD_SERIAL;
  CopyText(text, g_szReply);
  SetBoundedText(stComm.szSerialNumber, g_szReply);
  return RESULT_OK;
}

// Sends the same command as QuerySerialNumber, but does not ask again when busy and leaves
// stComm.szSerialNumber alone.
int QueryIdString(char* text) {
  const int result = Transact("r\r", 1, kShortQuietMs);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (std::strlen(g_szReply) != kSerialLength) return RESULT_BAD_SERIAL;
  CopyText(text, g_szReply);
  return RESULT_OK;
}

int QueryVersion(char* text) {
  const int result = Transact("v\r", 1, kLongQuietMs);
  // Copied whatever the result, so after a failure text gets what the transaction left in
  // g_szReply.
  CopyText(text, g_szReply);
  return result;
}

// Leaves g_szStatusSummary alone on purpose of the comparison: CompareCalibrationState calls this
// and then holds the new raw word against the older summary.
int RefreshStatus() {
  const int result = Transact("s\r", 1, kShortQuietMs);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (!IsStatusWord(g_szReply)) return RESULT_NO_STATUS;
  StoreStatus(g_szRawStatus, g_szReply);
  StoreStatus(g_szMeasurementStatus, g_szReply);
  stComm.bCalibrated = g_szReply[0] != 'X' ? 1 : 0;
  return RESULT_OK;
}

int SelectMode(int mode, char* out) {
  const int result = Transact(mode == 1 ? "t\r" : "o\r", 1, kShortQuietMs);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (!IsStatusWord(g_szReply)) return RESULT_NO_STATUS;
  // The mode changes only after the instrument has answered with a status word, so a failed switch
  // leaves stComm on the old mode.
  stComm.nMode = mode == 1 ? 1 : 0;
  if (out != nullptr) StoreStatus(out, g_szReply);
  return RESULT_OK;
}

// Unless anyMode is set, the code must fit the current mode: COMM_CALIBRATE in transmission
// returns RESULT_FAILED and sends nothing.
int SendCalibrationCommand(int code, char* statusOut, bool anyMode) {
  const char* command = nullptr;
  if (code == COMM_CALIBRATE && (anyMode || !InTransmission())) command = "c\r";
  if (code == COMM_CALIBRATE_TRANSMIT && (anyMode || InTransmission())) command = "b\r";
  if (command == nullptr) return RESULT_FAILED;
  int result = Transact(command, 1, kLongQuietMs);
  if (result != RESULT_OK) return result;
  // The calibration's own answer is not examined; the status asked for here decides. It is stored
  // even when it begins with 'X', so the caller sees the refusal in the word too.
  result = Transact("s\r", 1, kShortQuietMs);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (!IsStatusWord(g_szReply)) return RESULT_NO_STATUS;
  StoreStatus(statusOut, g_szReply);
  return g_szReply[0] == 'X' ? RESULT_NOT_CALIBRATED : RESULT_OK;
}

int CheckLetter(const char* status, std::size_t position, char letter, int hit) {
  return Letter(status, position) == letter ? hit : RESULT_OK;
}

}  // namespace hubrix::yarrix
