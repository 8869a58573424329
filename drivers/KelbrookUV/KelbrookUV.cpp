// The KelbrookUV instrument module: the UV-capable member of the Kelwyn
// line.  The same one-letter commands, 16-digit status and 9-line
// measurement; in addition a black calibration ("B") after the white one,
// specular switching ("J", "K"), a check of the UV filter during the white
// calibration, AdjustUVChannels and a simulator that answers in emulation.
#include <cstring>
#include <string>

#include <plat/export.h>
#include <plat/rc.h>

#include "CommChannel.h"
#include "Gen3Connect.h"
#include "InstrumentSimulator.h"
#include "KelbrookUVTexts.h"
#include "V68Framework.h"
#include "V68Panel.h"
#include "panel/GanzGriesserPage.h"
#include "V68Protocol.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "panel/MessageBox.h"
#include "serial/DriverPort.h"
#include "text/TextHelpers.h"

using namespace hubrix::v68;
using V68Interface = hubrix::v68::CInstrumentInterface;

// Turns numbered operations into one-letter instrument commands and keeps the digits of the last
// good status reply. ReadHead connects first if needed, then dispatches to the calibration,
// measurement and status functions, which send through Send. They share g_szRawStatus: a reply is
// stored there only after its form is checked, and later decisions (filter position, transmission
// mode, calibrated or not) read it without asking the instrument again. A failed read therefore
// leaves those decisions on the older digits. The decoded texts handed to callers are made from
// the same digits.
HUBRIX_V68_DRIVER_APP("KelbrookUV");

void ExchangeInstrumentSettings(bool store) { hubrix::v68::ExchangeInstrumentSettings(store); }

namespace {

constexpr char kModel[] = "KelbrookUV";
constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
constexpr int kAttempts = 5;

// Tries of every transaction: 5, or 1 for the status page's status read.
int g_nAttempts = kAttempts;

// ---- Transaction -----------------------------------------------------------------

int Simulate(const char* command, std::string& reply) { return TheInstrumentSimulator().Answer(command, reply); }

// The commands of this file go out here, so the number of tries and the switch to the simulator
// are set in one place. The try count is read from g_nAttempts at each call, which lets ReadHead
// shorten a single operation.
int Send(const char* command, std::string& reply, int lines, int timeoutMs) {
  TransactionOptions options;
  options.tries = g_nAttempts;
  options.stripSpaces = true;
  options.emulate = Simulate;
  return SendCommand(command, reply, lines, timeoutMs, options);
}

// ---- Commands --------------------------------------------------------------------

int QuerySerialNumber(char* status) {
  std::string reply;
  int result = Send("R", reply, 1, 5000);
  // A busy instrument answers "u" first.
  if (result == 0 && reply[0] == 'u') result = Send("R", reply, 1, 5000);
  // Silence counts as success here, with the model name as the text. A dead line is thus found one
  // step later in ConnectSteps, when ReadStatus fails.
  if (result == kNoReply) {
    SetStatusText(status, kModel);
    return 0;
  }
  if (result != 0) return result;
  // A reply that begins with the command's own letter is taken as an echo, not an answer. This
  // comes before the length check, so a six-character reply starting with 'R' is 110 and not 112.
  if (reply[0] == 'R') return 110;
  if (reply.size() != 6) return 112;
  SetStatusText(status, reply.c_str());
  SetBoundedText(stComm.szSerialNumber, reply.c_str());
  return 0;
}

// Reads the status and refreshes the raw digits and the measurement text together. An echoed "S"
// is asked once more; if it comes again the result is 110. On each failing path both globals keep
// their earlier contents.
int ReadStatus() {
  std::string reply;
  int result = Send("S", reply, 1, 5000);
  if (result == 0 && reply[0] == 'S') result = Send("S", reply, 1, 5000);
  // A silent instrument is no calibrated one: the raw status stays.
  if (result != 0) return result;
  if (reply[0] == 'S') return 110;
  if (!IsRawStatus(reply)) return 102;
  SetBoundedText(g_szRawStatus, reply.c_str());
  DecodeIntoMeasurementStatus();
  return 0;
}

// The single check that WaitUntilReady repeats. Unlike ReadStatus it does not retry an echo, since
// the loop does that, and it gives the digits to the caller without storing them in g_szRawStatus.
int ReadinessProbe(std::string& status) {
  std::string reply;
  if (const int result = Send("S", reply, 1, 5000); result != 0) return result;
  if (reply[0] == 'S') return 110;
  if (!IsRawStatus(reply)) return 102;
  status = reply;
  return 0;
}

int WaitUntilReady() {
  ReadinessOptions options;
  options.tries = 10;
  options.read = ReadinessProbe;
  options.waitAfterEveryFailure = true;
  return hubrix::v68::WaitUntilReady(options);
}

// The reply to "J" or "K" is itself a status, so no "S" follows. For example "1101000000000000"
// decodes to "DREILL" and "1100000000000000" to "CRIILL". Only the calibration text is renewed
// here; g_szRawStatus keeps its digits until the next stored status.
int SelectSpecular(bool excluded, char* status) {
  std::string reply;
  const int sent = Send(excluded ? "K" : "J", reply, 1, 5000);
  if (sent != 0) return sent;
  int result = 0;
  // Position 3 is tested first, so a '9' or '2' there gives 111 even when the rest of the reply is
  // a well-formed status.
  if (reply.size() > 3 && (reply[3] == '9' || reply[3] == '2')) {
    result = 111;
  } else if (reply[0] == 'J' || reply[0] == 'K') {
    result = 110;
  } else if (!IsRawStatus(reply)) {
    result = 102;
  }
  DecodeStatus(reply.c_str(), g_szCalibrationStatus);
  SetStatusText(status, g_szCalibrationStatus);
  return result;
}

// code 6: white ("C", position 0); code 22: black ("B", position 1).
int SendCalibrationCommand(int code) {
  // Waiting comes first so that the calibration command is not sent to an instrument that is not
  // ready. A failure here, or at any step before the digits are stored, leaves g_szRawStatus as it
  // was, and the callers go on to read it.
  if (const int ready = WaitUntilReady(); ready != 0) return ready;
  const char* command = code == 6 ? "C" : code == 22 ? "B" : nullptr;
  if (command == nullptr) return 1;
  std::string reply;
  if (const int result = Send(command, reply, 1, 15000); result != 0) return result;
  if (reply[0] == command[0]) return 110;
  // The outcome is taken from a fresh status, not from the reply to "C" or "B". That reply can
  // predate the change: the simulator answers "C" with "1900000000000000" while its status is
  // already "1100000000000000".
  if (const int result = Send("S", reply, 1, 5000); result != 0) return result;
  if (reply[0] == 'S' || reply[0] == command[0]) return 110;
  if (!IsRawStatus(reply)) return 102;
  SetBoundedText(g_szRawStatus, reply.c_str());
  // Each command is judged by its own digit only: after "C", "1900000000000000" is a success
  // although black is still open.
  return g_szRawStatus[code == 6 ? 0 : 1] == '1' ? 0 : 101;
}

// Every failure of the white step, whatever its code, comes back as 101. The summary is decoded in
// both cases, so callers can show g_szCalibrationStatus without looking at the result.
int RunWhiteCalibration() {
  MessageBoxById(IDS_KELBROOK_WHITE_TILE, MB_OK | MB_ICONINFORMATION);
  int result = SendCalibrationCommand(6);
  // Refused with the UV filter excluded: the operator may move it and retry.
  while (result != 0 && g_szRawStatus[4] == '1' && MessageBoxById(IDS_KELBROOK_UV_FILTER, kQuestion) == IDYES)
    result = SendCalibrationCommand(6);
  DecodeIntoSummary();
  return result == 0 ? 0 : 101;
}

// 0; 1 in transmission mode (the instrument's last status, position 2
// '1'; nothing sent); 2 when it failed.
int RunBlackCalibration() {
  if (g_szRawStatus[2] == '1') return 1;
  MessageBoxById(IDS_KELBROOK_BLACK_STANDARD, MB_OK | MB_ICONINFORMATION);
  const int result = SendCalibrationCommand(22);
  // ConnectSteps sets bCommunications at its end. While it is still 0, a failed black calibration
  // leaves the summary text as the white step made it.
  if (result == 0 || stComm.bCommunications != 0) DecodeIntoSummary();
  return result == 0 ? 0 : 2;
}

bool RawCalibrated() { return g_szRawStatus[0] == '1' && g_szRawStatus[1] == '1'; }

// Runs white, then black, and on a retry starts again with white, because the loop restarts as a
// whole. A failed white ends it at once with 1. A black result of 1 (transmission) or 2 (failed)
// leads to the same retry question, and answering No also gives 1.
int RunFullCalibration() {
  for (;;) {
    if (RunWhiteCalibration() != 0) {
      stComm.bCalibrated = 0;
      return 1;
    }
    const int black = RunBlackCalibration();
    // Position 1 '8' has its own explanation, shown before the general retry question.
    if (g_szRawStatus[1] == '8') MessageBoxById(IDS_KELBROOK_BLACK_FAILURE, MB_OK | MB_ICONEXCLAMATION);
    stComm.bCalibrated = RawCalibrated() ? 1 : 0;
    // Measure reports g_szMeasurementStatus even when calibration fails and no sample is taken, so
    // the text must already show the state after the black step.
    SetBoundedText(g_szMeasurementStatus, g_szCalibrationStatus);
    if (black != 0) {
      if (MessageBoxById(IDS_KELBROOK_RETRY_CALIBRATION, kQuestion) == IDYES) continue;
      return 1;
    }
    // The expiration period starts afresh only when both digits are '1'.
    if (stComm.bCalibrated != 0) TheCalibrationExpiration().Restart();
    return 0;
  }
}

// An expired calibration answers 1 without any traffic. An unreadable status answers 0, so the
// operator is not asked about calibration on a failing line and the caller's next command reports
// the error. Otherwise "1000000000000000" gives 1 and "1100000000000000" gives 0.
int NeedsCalibration() {
  if (TheCalibrationExpiration().IsExpired() != 0) return 1;
  if (ReadStatus() != 0) return 0;
  DecodeIntoMeasurementStatus();
  return RawCalibrated() ? 0 : 1;
}

// Asks only when the decoded text begins with 'X', the uncalibrated form. The calibration result
// is dropped on purpose of the signature: connecting succeeds even if the operator declines or the
// calibration fails.
void ConnectTimeCheck(const char* word) {
  if (word[0] != 'X') return;
  if (NeedsCalibration() == 1 && MessageBoxById(IDS_KELBROOK_CALIBRATE_QUESTION, kQuestion) == IDYES)
    RunFullCalibration();
}

// The first part of the "M" reply is a status, and its digits are checked before any value is
// parsed. White missing gives 101, black missing 100, an 'N' in position 12 gives 118, and a reply
// with nothing after the status 111. Only ParseMeasurement receives `data`, so these faults leave
// the caller's array untouched.
int MeasureSample(double* data, char* status) {
  if (const int ready = WaitUntilReady(); ready != 0) return ready;
  std::string reply;
  if (const int result = Send("M", reply, 9, 15000); result != 0) return result;
  if (reply[0] == 'M') return 110;
  const std::string digits = reply.substr(0, kRawStatusLength);
  int result = 0;
  if (reply[0] != '1') {
    result = 101;
  } else if (reply[1] != '1') {
    result = 100;
  } else if (reply.size() > 12 && reply[12] == 'N') {
    result = 118;
  } else if (reply.size() > 17) {
    result = ParseMeasurement(reply, data);
  } else {
    result = 111;
  }
  SetStatusText(status, digits.c_str());
  // The digits are stored only if they form a valid status, so a damaged reply cannot change the
  // state that AdjustUVChannels and the calibration checks read.
  if (IsRawStatus(digits)) {
    SetBoundedText(g_szRawStatus, digits.c_str());
    DecodeIntoMeasurementStatus();
  }
  return result;
}

int Measure(double* data, char* status) {
  int result = 0;
  if (NeedsCalibration() == 1) {
    // Declining ends with 101 before "M" is sent, and `data` is not written.
    if (MessageBoxById(IDS_KELBROOK_CALIBRATE_QUESTION, kQuestion) != IDYES) {
      SetStatusText(status, g_szMeasurementStatus);
      return 101;
    }
    result = RunFullCalibration();
    MessageBoxById(IDS_KELBROOK_PLACE_SAMPLE, MB_OK | MB_ICONINFORMATION);
  }
  if (result == 0) result = MeasureSample(data, status);
  // Replaces the raw digits that MeasureSample put into `status` with the decoded text, such as
  // "CRIILL".
  SetStatusText(status, g_szMeasurementStatus);
  return result;
}

// ---- Connection ------------------------------------------------------------------

int ConnectSteps(V68Interface& instrument, char* status) {
  // The order matters: the port must be open before the first command, and the status must be read
  // before ConnectTimeCheck can judge it. Any failure returns before the connected flags are set.
  if (const int opened = OpenInstrumentPort(instrument); opened != 0) return opened;
  if (const int serial = QuerySerialNumber(status); serial != 0) return serial;
  instrument.UpdateProgress("Initializing driver...");
  if (const int read = ReadStatus(); read != 0) return read;
  SetBoundedText(g_szCalibrationStatus, g_szMeasurementStatus);
  ConnectTimeCheck(g_szCalibrationStatus);
  // In emulation no instrument is attached, so g_bConnected is not set here, while bCommunications
  // is set in both cases.
  if (stComm.bEmulationMode == 0) g_bConnected = 1;
  stComm.bCommunications = 1;
  return 0;
}

class CDriverInterface : public V68Interface {
 public:
  // The instrument's own line settings: binary, NUL stripping, nothing else.
  int ConfigurePort() override {
    // Built from zero rather than from the port's present settings, so nothing an earlier user of
    // the port left behind is carried over.
    plat::serial::DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    SetDcbLine(dcb);
    dcb.Flags = 0x801;
    TheCommChannel().SetSeparator("\r\n");
    return TheCommChannel().SetDcb(dcb);
  }
  int Connect(char* status) override { return RunConnection(*this, kModel, ConnectSteps, status); }
};

// The status page: calibrated only with white and black, the serial number
// in its own field, the specular buttons (operations 49 and 50).
const StatusPageOptions kStatusPage = [] {
  StatusPageOptions options;
  options.calibratedNeedsBlack = true;
  options.calventoOnlyOnOk = true;
  options.textEmulating = IDS_KELBROOK_EMULATING;
  options.serialControl = IDC_KELBROOK_SERIAL;
  // The numbers paired with the buttons are operations of ReadHead: 49 sends "J" and 50 sends "K".
  // They must stay in step with the cases there.
  options.buttons[0][0] = IDC_KELBROOK_SCI;
  options.buttons[0][1] = 49;
  options.buttons[1][0] = IDC_KELBROOK_SCE;
  options.buttons[1][1] = 50;
  options.makeExtraPage = [] { return static_cast<plat::ui::PropertyPage*>(new hubrix::later::CGanzGriesserPage); };
  return options;
}();

}  // namespace

::CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }

// Puts the texts, the try count and the simulator back to their start. The simulator then reports
// "9900000000000000", uncalibrated, so an emulated connection asks for calibration again.
void SetDriverDefaults() {
  SetLineDefaults(kModel);
  stComm.nDriverRevision = 10;
  stComm.nGeometry = 1;
  stComm.bSCISupported = 1;
  stComm.bSCESupported = 1;
  stComm.nSpecularComponent = 0;
  stComm.nCalventoID = 4;
  stComm.nReserved3 = 0;
  stComm.bCalibrated = 0;
  SetBoundedText(stComm.szSerialPrefix, "SU");
  SetBoundedText(g_szCalibrationStatus, "XRIILL");
  SetBoundedText(g_szMeasurementStatus, "XRIILL");
  g_nAttempts = kAttempts;
  TheInstrumentSimulator().Reset();
  SetStatusPageOptions(kStatusPage);
}

// With the UV filter excluded (raw status position 4 '1') the values of
// 360 nm to 390 nm carry no light: they become 0.001.  0.
HUBRIX_EXPORT int AdjustUVChannels(double* data) {
  // Index i stands for 360 + 10 * i nm, so i = 0 to 3 covers 360 to 390 nm and data[4], 400 nm, is
  // kept. The filter position is that of the last stored status, normally the one that came with
  // the measurement. Null data is accepted and changes nothing.
  if (data != nullptr && g_szRawStatus[4] == '1') {
    for (int i = 0; i < 4; ++i) data[i] = 0.001;
  }
  return 0;
}

HUBRIX_EXPORT int ReadHead(int operation, double* data, int* /*parameter*/, char* status) {
  FollowEmulation();
  CDriverInterface instrument;
  // Set on every call, so the single try of operation 89 does not carry over to the next
  // operation.
  g_nAttempts = operation == 89 ? 1 : kAttempts;
  const int connection = hubrix::gen3::ConnectFirst(instrument, operation, status);
  // Operations above 123 still go through ConnectFirst, but its result is not returned.
  if (operation > 123) return 0;
  // The connection's result is the starting value. Operations that send nothing, such as 4, 5 and
  // 23, return it unless they set their own, while those that do send replace it.
  int result = connection;
  std::string reply;

  // 0, 19, 20 and 21 are every 6.8 driver's.
  if (!CommonOperation(instrument, operation, status, result)) {
    switch (operation) {
      case 1:  // COMM_RESET
        result = QuerySerialNumber(status);
        break;
      case 2:  // COMM_STATUS
        result = ReadStatus();
        // Decoded even after a failed read; the text then describes the last good status.
        DecodeStatus(g_szRawStatus, g_szInstrumentStatus);  // GetInstrumentStatus
        SetStatusText(status, g_szMeasurementStatus);
        break;
      case 3:  // COMM_VERSION
        result = Send("v", reply, 1, 5000);
        if (result == 0) SetStatusText(status, reply.c_str());
        break;
      case 4:
      case 5: {  // COMM_REFLECT
        // Six letters, as in "CRIILL", and the terminating NUL. Nothing is sent for these
        // operations.
        char code[7];
        DecodeStatus(g_szRawStatus, code);
        SetStatusText(status, code);
        break;
      }
      case 6:  // COMM_CALIBRATE
        result = RunFullCalibration();
        SetStatusText(status, g_szCalibrationStatus);
        break;
      case 8:  // COMM_MEASURE
        result = Measure(data, status);
        break;
      case 22:  // COMM_BLACKCAL
        result = RunBlackCalibration();
        if (result == 0) DecodeIntoSummary();
        SetStatusText(status, g_szCalibrationStatus);
        break;
      case 23:  // COMM_BLACKCHECK
        // Judged from the stored digits, without asking the instrument.
        if (g_szRawStatus[1] != '1') result = 100;
        break;
      case 29:  // COMM_COLDRESET
        result = Send("X", reply, 1, 5000);
        if (result != 0) break;
        // A valid answer may itself begin with 'X', as "XA0691" does, so the letter alone does not
        // show an echo. It counts as one only when the length is not 6.
        if (reply[0] == 'X' && reply.size() != 6) {
          result = 110;
        } else if (reply.size() != 6) {
          result = 112;
        } else {
          SetStatusText(status, reply.c_str());
        }
        break;
      case 49:  // specular included
      case 50:  // specular excluded
        result = SelectSpecular(operation == 50, status);
        break;
      case 84:  // COMM_STATUS_REFRESH
        ReadStatus();  // a failed read leaves the raw status as it was
        DecodeIntoSummary();
        SetStatusText(status, g_szCalibrationStatus);
        break;
      case 85:  // COMM_CALSTATUS
        // Differs from operation 84 in that a failed read is returned to the caller; the text is
        // still made from the last good digits.
        result = ReadStatus();
        DecodeIntoSummary();
        SetStatusText(status, g_szCalibrationStatus);
        break;
      case 89:  // COMM_INSTRSTATUS
        result = ReadStatus();
        // This operation hands out the 16 raw digits, not the decoded text.
        SetStatusText(status, g_szRawStatus);
        break;
      case 123:  // COMM_WHITECAL
        result = RunWhiteCalibration();
        if (result == 0) DecodeIntoSummary();
        SetStatusText(status, g_szCalibrationStatus);
        break;
      default:
        // 26, 27, 86, 88, 90, 91, ...: nothing to do.
        break;
    }
  }

  stComm.nVSAVMode = 0;
  return result;
}
