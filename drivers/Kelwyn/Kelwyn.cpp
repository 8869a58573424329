// The Kelwyn instrument module: a one-angle spectrophotometer that answers
// one-letter commands with CR LF-terminated lines, reports a 16-digit
// status and measures 40 values from 360 nm to 750 nm.
#include <cstring>
#include <string>

#include <plat/export.h>
#include <plat/rc.h>

#include "CommChannel.h"
#include "KelwynTexts.h"
#include "Gen3Connect.h"
#include "V68Framework.h"
#include "V68Protocol.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "panel/MessageBox.h"
#include "text/TextHelpers.h"

using namespace hubrix::v68;
using V68Interface = hubrix::v68::CInstrumentInterface;

// Carries out the ReadHead operations for this instrument: connect if needed, send the version and
// interval commands, then run the chosen operation. Status replies are kept in g_szRawStatus, and
// the Decode functions derive from it the calibration and measurement texts that later steps test
// and return, so reading has to come before decoding. Each command goes through Send, which also
// names EmulateReply as the source of replies in emulation. Calibrating, whether asked for or
// offered at connect, ends in RunCalibrationPrompt, which sets stComm.bCalibrated.
HUBRIX_V68_DRIVER_APP("Kelwyn");

// The qualified name is needed: with the using-directive above, the bare name would also find this
// global function.
void ExchangeInstrumentSettings(bool store) { hubrix::v68::ExchangeInstrumentSettings(store); }

namespace {

constexpr char kModel[] = "Kelwyn";
// Makes No the default button, so a stray Enter does not start a calibration.
constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

// Set when COMM_PREMEASCHECK ran a calibration: the next measurement first
// asks for the sample.
int g_bPreMeasure = 0;
// The calibration letter the connect-time check saw last.
char g_cLastCalibrationLetter = '\0';

// ---- Emulation -------------------------------------------------------------------

void SetSpecularDigit() {
  g_szRawStatus[3] = stComm.bSCESupported != 0 ? '1' : '0';
}

// The first letter selects the reply. 'v' and 'X' both reach the default, whose "V2.7.0" has the
// six characters QueryIdString insists on.
int EmulateReply(const char* command, std::string& reply) {
  switch (command[0]) {
    case '1':
      reply = "10";
      break;
    case 'C':
      // A white calibration on this instrument calibrates white and black.
      g_szRawStatus[0] = '1';
      g_szRawStatus[1] = '1';
      SetSpecularDigit();
      reply = g_szRawStatus;
      break;
    case 'M':
      reply = CannedMeasurement(g_nCannedIndex);
      // Wraps after the last canned measurement, so emulation repeats its series.
      g_nCannedIndex = (g_nCannedIndex + 1) % kCannedMeasurements;
      break;
    case 'R':
      reply = "CC0000";
      break;
    case 'S':
      // A status that is still too short is replaced first, so that the digit set next lies inside
      // a complete text.
      if (std::strlen(g_szRawStatus) < kRawStatusLength) SetBoundedText(g_szRawStatus, kDefaultRawStatus);
      SetSpecularDigit();
      reply = g_szRawStatus;
      break;
    default:
      reply = "V2.7.0";
      break;
  }
  return 0;
}

int Send(const char* command, std::string& reply, int lines, int timeoutMs) {
  TransactionOptions options;
  options.emulate = EmulateReply;
  return SendCommand(command, reply, lines, timeoutMs, options);
}

// ---- Commands --------------------------------------------------------------------

int QueryFirmwareVersion(std::string& text) { return Send("v", text, 1, 10000); }

int SendIntervalCommand(std::string& text) {
  const int result = Send("1", text, 1, 10000);
  // Filling in "10" does not turn silence into success: kNoReply is still returned, and
  // ConnectSteps then skips the serial number.
  if (result == kNoReply) text = "10";
  return result;
}

int QuerySerialNumber(char* status) {
  std::string reply;
  if (const int result = Send("R", reply, 1, 15000); result != 0) return result;
  // Checked before anything is copied, so a reply of the wrong length leaves both `status` and the
  // stored serial number alone.
  if (reply.size() != 6) return 112;
  SetStatusText(status, reply.c_str());
  SetBoundedText(stComm.szSerialNumber, reply.c_str());
  return 0;
}

int QueryIdString(char* status) {
  std::string reply;
  if (const int result = Send("X", reply, 1, 10000); result != 0) return result;
  if (reply.size() != 6) return 112;
  SetStatusText(status, reply.c_str());
  return 0;
}

// Silence counts as success with the default status. An echo (110) or a malformed status (102)
// returns before g_szRawStatus changes and before anything is decoded.
int ReadRawStatus() {
  std::string reply;
  const int result = Send("S", reply, 1, 10000);
  if (result == kNoReply) {
    // A silent instrument reads as uncalibrated.
    SetBoundedText(g_szRawStatus, kDefaultRawStatus);
  } else if (result != 0) {
    return result;
  } else if (reply[0] == 'S') {
    return 110;
  } else if (!IsRawStatus(reply)) {
    return 102;
  } else {
    SetBoundedText(g_szRawStatus, reply.c_str());
  }
  DecodeIntoMeasurementStatus();
  return 0;
}

int ReadinessProbe(std::string& status) {
  const int result = ReadRawStatus();
  if (result == 0) status = g_szRawStatus;
  return result;
}

int WaitUntilReady() {
  ReadinessOptions options;
  options.tries = 5;
  options.read = ReadinessProbe;
  options.lowVoltageText = IDS_KELWYN_LOW_VOLTAGE;
  return hubrix::v68::WaitUntilReady(options);
}

// The reply to "C" is checked only for an echo; the outcome comes from the status read afterwards.
// Its first digit gives 0 or 101, and in both cases the new status has been stored.
int SendCalibrationCommand(int code) {
  if (const int ready = WaitUntilReady(); ready != 0) return ready;
  if (code != 6) return 1;
  std::string reply;
  if (const int result = Send("C", reply, 1, 15000); result != 0) return result;
  if (reply[0] == 'C') return 110;
  if (const int result = Send("S", reply, 1, 10000); result != 0) return result;
  // Also refuses a 'C', which would be an echo of the calibration command and not a status.
  if (reply[0] == 'S' || reply[0] == 'C') return 110;
  if (!IsRawStatus(reply)) return 102;
  SetBoundedText(g_szRawStatus, reply.c_str());
  return g_szRawStatus[0] == '1' ? 0 : 101;
}

int RefreshStatus() {
  if (ReadRawStatus() != 0) return 1;
  DecodeIntoSummary();
  return 0;
}

// A fresh first digit of '1' settles it; otherwise the calibration text of the last summary
// decides. A failed read gives 1 as well.
int CheckCalibrated() {
  if (ReadRawStatus() != 0) return 1;
  if (g_szRawStatus[0] == '1') return 0;
  return g_szCalibrationStatus[0] == 'X' ? 1 : 0;
}

// Repeats tile and command until one succeeds or the operator declines. Without communications it
// ends after the first failure and asks nothing.
int RunCalibrationPrompt() {
  bool succeeded = false;
  for (;;) {
    MessageBoxById(IDS_KELWYN_WHITE_TILE, MB_OK | MB_ICONINFORMATION);
    if (SendCalibrationCommand(6) == 0) {
      DecodeIntoSummary();
      CheckCalibrated();
      succeeded = true;
      break;
    }
    if (stComm.bCommunications != 0) {
      if (MessageBoxById(IDS_KELWYN_RETRY_CALIBRATION, kQuestion) == IDYES) continue;
      DecodeIntoSummary();
    }
    break;
  }
  // Follows the decoded text and not `succeeded`, so an earlier calibration the instrument still
  // holds goes on counting after a failed attempt.
  stComm.bCalibrated = g_szCalibrationStatus[0] != 'X' ? 1 : 0;
  // A calibration that failed leaves the expiry running as it was, also
  // when the instrument still holds an earlier calibration.
  if (succeeded && stComm.bCalibrated != 0) TheCalibrationExpiration().Restart();
  return succeeded ? 0 : 1;
}

// The status is read again before the question, so an instrument that fails to answer is not
// offered a calibration. With `force` the letter seen last time does not matter.
void ConnectTimeCheck(const char* word, bool force) {
  const char letter = word[0];
  if (letter == 'X' && (g_cLastCalibrationLetter != 'X' || force) && RefreshStatus() == 0 &&
      MessageBoxById(IDS_KELWYN_CALIBRATE_QUESTION, kQuestion) == IDYES) {
    RunCalibrationPrompt();
  }
  g_cLastCalibrationLetter = letter;
}

// The first digit is tested before the length, so a short reply from an uncalibrated instrument
// gives 101 and not 111. `status` receives the digits on 101 and after a successful parse, but not
// when parsing fails.
int MeasureSample(double* data, char* status) {
  if (const int ready = WaitUntilReady(); ready != 0) return ready;
  std::string reply;
  if (const int result = Send("M", reply, 9, 15000); result != 0) return result;
  if (reply[0] == 'M') return 110;
  const std::string digits = reply.substr(0, kRawStatusLength);
  if (reply[0] != '1') {
    SetStatusText(status, digits.c_str());
    return 101;
  }
  if (reply.size() <= 17) return 111;
  const int parsed = ParseMeasurement(reply, data);
  if (parsed == 0) SetStatusText(status, digits.c_str());
  return parsed;
}

int Measure(double* data, char* status, int connectResult) {
  // Asks once after a calibration made by the pre-measurement check. A nonzero nSpare3 holds the
  // question back and leaves it pending.
  if (g_bPreMeasure != 0 && stComm.nSpare3 == 0) {
    MessageBoxById(IDS_KELWYN_PLACE_SAMPLE, MB_OK | MB_ICONINFORMATION);
    g_bPreMeasure = 0;
  }
  int result = connectResult;
  if (g_szCalibrationStatus[0] == 'X') {
    MessageBoxById(IDS_KELWYN_NOT_CALIBRATED, MB_OK | MB_ICONEXCLAMATION);
    // Nothing was measured: the caller must not take `data`.
    result = 101;
  } else {
    result = MeasureSample(data, status);
  }
  // The decoded text replaces the raw digits that MeasureSample may have put into `status`.
  DecodeIntoMeasurementStatus();
  SetStatusText(status, g_szMeasurementStatus);
  return result;
}

// ---- Connection ------------------------------------------------------------------

int ConnectSteps(V68Interface& instrument, char* status) {
  if (const int opened = OpenInstrumentPort(instrument); opened != 0) return opened;
  std::string scratch;
  if (const int version = QueryFirmwareVersion(scratch); version != 0) return version;
  instrument.UpdateProgress("Initializing driver...");
  // Only the serial number depends on the interval command.
  if (SendIntervalCommand(scratch) == 0) {
    if (const int serial = QuerySerialNumber(status); serial != 0) return serial;
  }
  if (const int read = ReadRawStatus(); read != 0) return read;
  // ConnectTimeCheck reads g_szCalibrationStatus, so the summary has to be decoded from the new
  // status first.
  DecodeIntoSummary();
  ConnectTimeCheck(g_szCalibrationStatus, true);
  if (stComm.bEmulationMode == 0) g_bConnected = 1;
  stComm.bCommunications = 1;
  return 0;
}

class CDriverInterface : public V68Interface {
 public:
  int ConfigurePort() override { return ConfigureDefaultDcb(); }
  int Connect(char* status) override { return RunConnection(*this, kModel, ConnectSteps, status); }
};

}  // namespace

::CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }

// Clears the pending sample question and the remembered letter along with the line settings.
void SetDriverDefaults() {
  SetLineDefaults(kModel);
  g_bPreMeasure = 0;
  g_cLastCalibrationLetter = '\0';
}

HUBRIX_EXPORT int ReadHead(int operation, double* data, int* /*parameter*/, char* status) {
  FollowEmulation();
  CDriverInterface instrument;
  // The connect result stays the answer for operations that assign none, such as 84 or an expired
  // 86.
  int result = hubrix::gen3::ConnectFirst(instrument, operation, status);

  // The instrument expects its version query and interval setting before
  // every operation; what they answer is not used.
  std::string scratch;
  QueryFirmwareVersion(scratch);
  SendIntervalCommand(scratch);

  // 0, 19, 20 and 21 are every 6.8 driver's.
  if (!CommonOperation(instrument, operation, status, result)) {
    switch (operation) {
      case 1:   // COMM_RESET
      case 32:  // COMM_HEADSYNC
        result = QuerySerialNumber(status);
        break;
      case 2:  // COMM_STATUS
        result = ReadRawStatus();
        DecodeIntoMeasurementStatus();
        DecodeStatus(g_szRawStatus, g_szInstrumentStatus);  // GetInstrumentStatus
        SetStatusText(status, g_szMeasurementStatus);
        break;
      case 3:  // COMM_VERSION
        result = QueryFirmwareVersion(scratch);
        if (result == 0) SetStatusText(status, scratch.c_str());
        break;
      case 6:  // COMM_CALIBRATE
        if (const int refreshed = RefreshStatus(); refreshed == 0) {
          result = RunCalibrationPrompt();
        } else {
          result = refreshed;
        }
        SetStatusText(status, g_szCalibrationStatus);
        break;
      case 8:  // COMM_MEASURE
        result = Measure(data, status, result);
        break;
      // Judges the text the caller passes in and does not ask for a new one. Testing the three
      // characters in front stops at an early end, so "10" is never read as far as its fourth
      // position.
      case 26:  // COMM_UVCHECK
        result = status != nullptr && status[0] != '\0' && status[1] != '\0' && status[2] != '\0' && status[3] == '1'
                     ? 1
                     : 0;
        break;
      case 29:  // COMM_COLDRESET
        result = QueryIdString(status);
        break;
      case 84:  // COMM_STATUS_REFRESH
        CheckCalibrated();
        DecodeIntoSummary();
        SetStatusText(status, g_szCalibrationStatus);
        break;
      case 85:  // COMM_CALSTATUS
        result = ReadRawStatus();
        DecodeIntoSummary();
        SetStatusText(status, g_szCalibrationStatus);
        break;
      case 86:  // COMM_PREMEASCHECK
        // An expired calibration leaves here with `result` and `status` unchanged and no question
        // asked.
        if (TheCalibrationExpiration().IsExpired() != 0) break;
        if (RefreshStatus() == 0 && g_szCalibrationStatus[0] == 'X') {
          if (MessageBoxById(IDS_KELWYN_CALIBRATE_QUESTION, kQuestion) == IDYES) {
            result = RunCalibrationPrompt();
            // The tile is still in place after this calibration, so the next measurement first has
            // to ask for the sample.
            if (result == 0) g_bPreMeasure = 1;
          } else {
            result = 1;
          }
        }
        SetStatusText(status, g_szCalibrationStatus);
        break;
      case 89:  // COMM_INSTRSTATUS
        result = ReadRawStatus();
        SetStatusText(status, g_szRawStatus);
        break;
      default:
        // 4, 5, 22, 36, 37, 38, 67, 68, 123, 127, 128, ...: nothing to do.
        result = 0;
        break;
    }
  }

  // The instrument measures reflectance only.
  stComm.nMode = 0;
  // Runs after every operation on the status stored last: a sixth digit of '0' switches the view
  // off, and any other leaves the mode alone.
  if (g_szRawStatus[5] == '0') stComm.nVSAVMode = 0;
  return result;
}
