// The Faldor family's dispatcher with the connection, identity, status,
// parameter block and calibration exchanges.
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <plat/number.h>
#include <plat/rc.h>

#include "Faldor.h"
#include "FaldorIds.h"
#include "exports/CallerText.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "instrument/LetterProtocol.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "panel/StatusPage.h"
#include "panel/StatusRoutines.h"
#include "res/CorePanelIds.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"
#include "text/TextHelpers.h"

namespace faldor {

// Turns numbered operations into serial exchanges with the instrument and gives back a result
// code. ReadHead clears the reply and Dispatch picks the exchange; the commands go out through
// Command, which leaves the answer in g_szReply for its caller to judge. Status replies are
// rewritten into one common form in g_szRawStatus, and SummarizeStatus condenses that into the two
// short status texts that calibration and measurement checks consult. Some checks send nothing and
// answer from the last status kept. The parameter block below is replaced only after a complete
// read or an acknowledged write.
ParameterBlock g_parameters;

namespace {

// Reply lines of the identity and status commands, and their time-outs.
constexpr int kIdLines = kFaldane ? 2 : 1;
constexpr int kStatusLines = kFaldane ? 2 : 1;
// Besides Connect, this is the wait for the second "IDR" in Identify and for COMM_COLDRESET.
constexpr std::uint32_t kConnectQuietMs = kFaldane ? 25000 : 5000;
constexpr std::uint32_t kStatusQuietMs = kFaldane ? 5000 : 258;

void CopySummary(char* text) { CopyText(text, g_szStatusSummary); }
bool Begins(const char* reply, char c) { return reply[0] == c; }
bool ErrorOrWarning(const char* reply) { return Begins(reply, 'E') || Begins(reply, 'W'); }

// The comma-separated fields of a reply.
std::vector<std::string> Fields(const char* reply) {
  std::vector<std::string> fields;
  const char* p = reply;
  for (;;) {
    // Empty fields are kept, so positions stay fixed: "OK00,1,,0" gives "OK00", "1", "" and "0".
    // An empty reply still gives one empty field, which is why ConvertStatus may look at f[0]
    // without a size check.
    const std::size_t n = std::strcspn(p, ",");
    fields.emplace_back(p, n);
    if (p[n] == '\0') break;
    p += n + 1;
  }
  return fields;
}

// A whole-number field (a number out of range reads as 0).
int IntField(const std::vector<std::string>& f, std::size_t i) {
  // A missing field also reads as 0, so a short reply is not refused here. The range test comes
  // before the cast because casting a double that does not fit an int is undefined; a NaN fails
  // both comparisons and gives 0 too.
  const double v = i < f.size() ? LeadingDecimal(f[i]) : 0.0;
  return v > -2147483648.0 && v < 2147483648.0 ? static_cast<int>(v) : 0;
}

// ---- Status -----------------------------------------------------------------

// The reply of "STR" as a 16-character status line; false (Faldane) when
// the reply is too short to be converted.
bool ConvertStatus(const char* reply, std::string& out) {
  // Error and warning texts pass through as at most five characters. They are too short for a
  // status line, so StatusQuery answers RESULT_NO_STATUS but keeps the text for its callers to
  // inspect.
  if (ErrorOrWarning(reply)) {
    out.assign(reply, strnlen(reply, 5));
    return true;
  }
  if constexpr (kFaldane) {
    if (std::strlen(reply) < 12) return false;
    // Only positions 0 and 3 depend on the reply; the length test above makes index 11 readable.
    // With '1' at reply index 7 and '0' at index 11 the result is "9100000000000000".
    out = "1101000000000000";
    if (reply[7] == '1') out[0] = '9';
    out[3] = reply[11];
    return true;
  }
  const std::vector<std::string> f = Fields(reply);
  // Code, then A to F; a seventh number stands in for F.
  const int a = IntField(f, 1), b = IntField(f, 2), c = IntField(f, 3), d = IntField(f, 4);
  // Position 0 stands for white and 1 for zero calibration, '1' meaning done and '9' not done.
  // "OK00,1,0,1,1" has a=1, b=0, c=1 and d=1 and becomes "1101000000001100".
  if (f[0] == "OK00") {
    out = "1100000000000000";
    out[0] = out[1] = b == 1 ? '9' : '1';
    out[3] = d == 1 ? '1' : '0';
    out[12] = c == 1 ? '1' : '0';
    out[13] = a == 1 ? '1' : '0';
  } else if (f[0] == "OK01") {
    out = "9900000000000000";
  } else {
    // An unknown code is cut like an error text, so the length check in StatusQuery turns it down:
    // "OK02,1" is kept as "OK02,".
    out.assign(reply, strnlen(reply, 5));
  }
  return true;
}

int StatusQuery(std::uint32_t quietMs) {
  const int result = Command("STR\r", kStatusLines, quietMs);
  if (result != RESULT_OK) return result;  // the last raw status stays
  std::string status;
  if (!ConvertStatus(g_szReply, status)) return RESULT_NO_STATUS;
  // Stored before the checks below, because callers that get RESULT_NO_STATUS look for an 'E' in
  // g_szRawStatus. Only the measurement status follows here; g_szStatusSummary is left to the
  // operations, since SpecularCheck needs the older one for its comparison.
  SetBoundedText(g_szRawStatus, status.c_str());
  SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (status.size() != kStatusLength) return RESULT_NO_STATUS;
  return RESULT_OK;
}

// ---- Identity -----------------------------------------------------------------

int Connect() {
  if (stComm.nSpare4 == 1) OpenConnectDialog(kModelName);
  int result = RESULT_RETRY;
  for (int tries = 0; tries < 4; ++tries) {
    // RESULT_OK from Command says only that an answer came. The tests below turn an unsuitable
    // answer into a failure, which makes the loop ask again, up to four times in all.
    result = Command("IDR\r", kIdLines, kConnectQuietMs);
    if (result == RESULT_OK) {
      const char* r = g_szReply;
      if (IsEcho(r)) {
        result = RESULT_NO_INSTRUMENT;
      } else if (Begins(r, 'E') || Begins(r, 'N') || Begins(r, 'W') || Begins(r, 'u') ||
                 (r[0] != '\0' && r[1] == 'X')) {
        result = RESULT_REQUEST_FAILED;
      }
    }
    if (result == RESULT_OK) break;
    if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
  }
  // Reached however the loop ended, so the dialog does not outlive the attempts. A true return
  // overrides the result, even RESULT_OK.
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

// "IDR": the model name stands for any proper answer; a busy instrument is
// asked again for its six-character serial number.
int Identify(char* text) {
  int result = Command("IDR\r", kIdLines, 25000);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  // A reply starting with 'u' leads to a second "IDR", whose answer must be exactly six
  // characters: "u" and then "123456" puts "123456" in the text and in szSerialNumber. On the
  // ordinary path the text gets the model name and szSerialNumber is not touched.
  if (Begins(g_szReply, 'u')) {
    result = Command("IDR\r", kIdLines, kConnectQuietMs);
    if (result != RESULT_OK) return result;
    if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
    if (ErrorOrWarning(g_szReply)) return RESULT_REQUEST_FAILED;
    if (std::strlen(g_szReply) != 6) return RESULT_BAD_SERIAL;
    CopyText(text, g_szReply);
    SetBoundedText(stComm.szSerialNumber, g_szReply);
    return RESULT_OK;
  }
  if (ErrorOrWarning(g_szReply)) return RESULT_REQUEST_FAILED;
  CopyText(text, kModelName);
  return RESULT_OK;
}

// ---- Calibration ------------------------------------------------------------

// "CAL" (white, code 6) or "UZC" (zero, code 22), then the status.
int CalibrationCommand(int code) {
  const char* command = code == COMM_CALIBRATE ? "CAL\r" : code == COMM_BLACKCAL ? "UZC\r" : nullptr;
  if (command == nullptr) return RESULT_FAILED;
  // Index in g_szRawStatus of the character that shows this step's outcome: 0 for white, 1 for
  // zero.
  const int flag = code == COMM_CALIBRATE ? 0 : 1;
  int result = Command(command, kStatusLines, 25000);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if constexpr (kFaldane) {
    // Must come before the general 'E' test: a zero reply such as "E003" has '3' at index 3 and
    // would otherwise be reported as RESULT_REQUEST_FAILED. The length test keeps index 3 inside
    // the text.
    if (code == COMM_BLACKCAL && std::strlen(g_szReply) > 3 && g_szReply[3] == '3') return RESULT_FLASH_VOLTAGE_LOW;
    if (Begins(g_szReply, 'E')) return RESULT_REQUEST_FAILED;
    result = StatusQuery(25000);
    if (result == RESULT_NO_STATUS && Begins(g_szRawStatus, 'E')) return RESULT_REQUEST_FAILED;
    if (result != RESULT_OK) return result;
  } else {
    if (std::strncmp(g_szReply, "OK00", 4) != 0) return RESULT_REQUEST_FAILED;
    result = StatusQuery(kStatusQuietMs);
    // Calibrated only with a status to show it; a failed query marks the
    // step as not calibrated.
    g_szRawStatus[flag] = result == RESULT_OK ? '1' : '9';
    if (result != RESULT_OK) return result;
  }
  // Outside Faldane the character was set to '1' just above, so this test decides only for
  // Faldane. Its converted status has '1' fixed at position 1, which leaves the white step as the
  // one that can fail here.
  if (g_szRawStatus[flag] != '1') return flag == 0 ? RESULT_NOT_CALIBRATED : RESULT_NOT_BLACK_CALIBRATED;
  return RESULT_OK;
}

// One calibration routine with its prompt and retry question.
bool CalibrationRoutine(int code, unsigned placeText, unsigned retryText) {
  for (;;) {
    if (MessageBoxById(placeText, MB_OK | MB_ICONINFORMATION) != IDOK) return false;
    if (CalibrationCommand(code) == RESULT_OK) {
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return true;
    }
    // Without communications there is no retry question, and g_szStatusSummary keeps its earlier
    // content, as it does when the operator dismisses the placing prompt.
    if (!stComm.bCommunications) return false;
    // No one answering ends the retries: No is the default.  (In emulation
    // no reply ever comes, so no retry can succeed.)
    if (MessageBoxById(retryText, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return false;
    }
  }
}

bool WhiteRoutine() { return CalibrationRoutine(COMM_CALIBRATE, IDS_PLACE_WHITE_TILE, IDS_NOT_CALIBRATED_RETRY); }

bool ZeroRoutine() {
  // Counts as success so that FullCalibration goes on to the white step.
  if (stComm.nMode != 0) return true;  // no zero step in transmission
  return CalibrationRoutine(COMM_BLACKCAL, IDS_PLACE_ZERO, IDS_NOT_BLACK_CALIBRATED);
}

// Zero first (when the instrument asks for it, or forced), then white.
int FullCalibration(bool force) {
  bool calibrated;
  if (g_szRawStatus[1] != '1' || force) {
    calibrated = ZeroRoutine();
    // White is attempted only once the zero step has succeeded.
    if (calibrated) calibrated = WhiteRoutine();
  } else {
    calibrated = WhiteRoutine();
  }
  // Taken from the summary, not from this run's outcome: if the operator backs out of a
  // recalibration, the earlier summary may still count as calibrated. The expiry restarts only
  // when the steps just run succeeded as well.
  stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  if (stComm.bCalibrated && calibrated) {
    CCalibrationExpiry expiry;
    expiry.Restart();
    expiry.ResetMeasurementCount();
  }
  return calibrated ? RESULT_OK : RESULT_FAILED;
}

// True when the summary does not start with 'X', or when the operator agreed to calibrate,
// whatever that calibration returned. Without force nothing is asked and an uncalibrated
// instrument gives false.
bool PreMeasureCheck(bool force) {
  if (g_szStatusSummary[0] != 'X') return true;
  if (force && MessageBoxById(IDS_NOT_CALIBRATED_RETRY, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    FullCalibration(true);
    return true;
  }
  return false;
}

// Operation 84 after its status query: does the specular position still
// match the one the instrument was calibrated in?  0 yes, 3 no, 1 not
// calibrated (or the further query failed).
int SpecularCheck() {
  if (StatusQuery(kStatusQuietMs) != RESULT_OK) return RESULT_FAILED;
  if (g_szRawStatus[0] != '1') {
    g_szStatusSummary[0] = 'X';
    return RESULT_FAILED;
  }
  // Compares the position just read with the one in the older summary. Raw status
  // "1101000000000000" has '1' at position 3, so it is not included; with 'I' at summary position
  // 2 the two differ and the operator is asked, unless nInitialization is set.
  const bool included = g_szRawStatus[3] == '0';
  const bool calibratedIncluded = g_szStatusSummary[2] == 'I';
  if (included == calibratedIncluded || stComm.nInitialization) return RESULT_OK;
  if (MessageBoxById(IDS_SPECULAR_CHANGED, MB_YESNO | MB_ICONQUESTION) == IDYES) return RESULT_OK;
  return 3;
}

int PreMeasureOperation(char* text) {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  int result = RESULT_OK;
  if (g_szStatusSummary[0] == 'X') {
    result = RESULT_FAILED;
    if (MessageBoxById(IDS_NOT_CALIBRATED_RETRY, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      result = FullCalibration(true);
      if (result == RESULT_OK) g_bPromptForSample = 1;
    }
  }
  CopySummary(text);
  return result;
}

// ---- Operations ---------------------------------------------------------------

int Initialize(char* text) {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  result = Connect();
  if (result != RESULT_OK) return result;
  result = Identify(text);
  if (result != RESULT_OK) return result;
  // A block that cannot be read is read again before each measurement.
  if constexpr (kFaldor) ReadParameters();
  // Set before PreMeasureCheck because a calibration started there offers a retry only while this
  // flag is on. If the status query below fails, Initialize returns the failure with the flag
  // still set.
  stComm.bCommunications = 1;
  result = QueryStatus();
  if (result != RESULT_OK) return result;
  SummarizeStatus(g_szRawStatus, g_szStatusSummary);
  // The answer is not used: an instrument left uncalibrated still counts as initialized.
  PreMeasureCheck(true);
  return RESULT_OK;
}

// Runs a single step. Unlike FullCalibration it leaves bCalibrated and the expiry alone, and the
// text is filled only on success, whereas COMM_CALIBRATE copies the summary either way.
int CalibrationOperation(bool (*routine)(), char* text) {
  if (!routine()) return RESULT_FAILED;
  SummarizeStatus(g_szRawStatus, g_szStatusSummary);
  CopySummary(text);
  return RESULT_OK;
}

int Dispatch(int operation, double* data, char* text) {
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_RESET:
      return Identify(text);
    case COMM_STATUS: {
      const int result = QueryStatus();
      // Copied even when the query failed, so the caller then gets the last measurement status
      // kept, together with the error code.
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_VERSION: {
      const int result = Command("IDR\r", kIdLines, 25000);
      if (result == RESULT_OK) CopyText(text, g_szReply);
      return result;
    }
    case COMM_CALIBRATE: {
      const int result = FullCalibration(true);
      CopySummary(text);
      return result;
    }
    case COMM_MEASURE:
      return MeasureOperation(data, text);
    case COMM_CLOSE:
      stComm.bCommunications = 0;
      g_port.Close();
      return RESULT_OK;
    case COMM_CALCHECK:
      return g_szRawStatus[0] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
    case COMM_TRANSCHECK:
      // Here the text is input, and the answer is a plain 1 or 0 instead of a result code.
      return CallerTextChar(text, 1) == '1' ? 1 : 0;
    case COMM_BLACKCAL:
      return CalibrationOperation(&ZeroRoutine, text);
    case COMM_BLACKCHECK:
      return g_szRawStatus[1] == '1' ? RESULT_OK : RESULT_NOT_BLACK_CALIBRATED;
    case COMM_COLDRESET: {
      const int result = Command("IDR\r", kIdLines, kConnectQuietMs);
      if (result != RESULT_OK) return result;
      if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
      // This operation wants a 13-character answer, where Identify's second request wants six;
      // szSerialNumber is not updated.
      if (std::strlen(g_szReply) != 13) return RESULT_BAD_SERIAL;
      CopyText(text, g_szReply);
      return RESULT_OK;
    }
    case COMM_HEADSYNC:
      return Connect();
    case COMM_TRIGGER:
      return RemoteMeasurement(data, text);
    case COMM_STATUS_REFRESH: {
      int result = QueryStatus();
      // Must run before the summary is renewed below, or SpecularCheck would compare the new
      // status with itself.
      if (result == RESULT_OK) result = SpecularCheck();
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      CopySummary(text);
      return result;
    }
    case COMM_CALSTATUS: {
      const int result = QueryStatus();
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      CopySummary(text);
      return result;
    }
    case COMM_PREMEASCHECK:
      return PreMeasureOperation(text);
    case COMM_INSTRSTATUS: {
      const int result = QueryStatus();
      CopyText(text, g_szRawStatus);
      return result;
    }
    case COMM_WHITECAL:
      return CalibrationOperation(&WhiteRoutine, text);
    default:
      // Operations not listed succeed without any exchange.
      return RESULT_OK;
  }
}

}  // namespace

// The result covers the exchange only. Callers must judge g_szReply, and copy what they need,
// before they send another command, as Identify does between its two requests.
int Command(const char* command, int lines, std::uint32_t quietMs) {
  // The instrument needs a pause before every command.
  if (!EmulationInForce()) BusyWait(1500);
  return SendCommand(command, lines, quietMs);
}

// A null source leaves the text as it was. The bound is kTextSize, because the real size of the
// caller's buffer is not known here.
void CopyText(char* text, const char* source) {
  if (source != nullptr) CopyBoundedText(text, kTextSize, source);
}

int QueryStatus() { return StatusQuery(kStatusQuietMs); }

int StatusAfterCommand() {
  const int result = StatusQuery(kFaldane ? 25000 : kStatusQuietMs);
  // An error text is too short for a status line, so StatusQuery reports RESULT_NO_STATUS; the 'E'
  // it left behind tells a refusal by the instrument from an unreadable status.
  if (result == RESULT_NO_STATUS && Begins(g_szRawStatus, 'E')) return RESULT_REQUEST_FAILED;
  return result;
}

namespace {

// A field of the parameter block as the instrument sent it; false for a
// value no message could carry back (not a number of the field's type).
bool BlockInt(const std::string& field, int& value) {
  if (RefusedDecimal(field)) return false;
  const double v = LeadingDecimal(field);
  // The bounds admit just the values that fit an int once the fraction is dropped, so -2147483648
  // passes. Written as a negation so that a NaN is refused too; IntField would read such values as
  // 0.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  value = static_cast<int>(v);
  return true;
}
bool BlockDouble(const std::string& field, double& value) {
  if (RefusedDecimal(field)) return false;
  value = LeadingDecimal(field);
  // The value may already be overwritten when this returns false, which does no harm because
  // ReadParameters fills a local block and drops it.
  return std::isfinite(value);
}

}  // namespace

int ReadParameters() {
  const int result = Command("CPR\r", 1, 25000);
  if (result != RESULT_OK) return result;
  const std::vector<std::string> f = Fields(g_szReply);
  // Fourteen fields are the "OK" code and thirteen values; the size test is what makes f[1] to
  // f[13] valid below.
  if (std::strncmp(g_szReply, "OK", 2) != 0 || f.size() < 14) return RESULT_REQUEST_FAILED;
  ParameterBlock b;
  // The field order is that of the "CPS" message in FormatParameters, so a change to one needs the
  // same change in the other. The chain stops at the first field refused.
  const bool read = BlockInt(f[1], b.display) && BlockInt(f[2], b.mode) && BlockDouble(f[3], b.cmcL) &&
                    BlockDouble(f[4], b.cmcC) && BlockInt(f[5], b.autoPrint) && BlockInt(f[6], b.autoAverage) &&
                    BlockInt(f[7], b.deleteOutlier) && BlockInt(f[8], b.autoSelect) && BlockInt(f[9], b.buzzer) &&
                    BlockInt(f[10], b.observer) && BlockInt(f[11], b.illuminant1) &&
                    BlockInt(f[12], b.illuminant2) && BlockInt(f[13], b.targetNumber);
  // A block the driver could not write back whole is not taken: the one
  // kept stays, and nothing is sent with it.
  std::string message;
  if (!read || !FormatParameters(b, message)) return RESULT_REQUEST_FAILED;
  g_parameters = b;
  return RESULT_OK;
}

bool FormatParameters(const ParameterBlock& b, std::string& message) {
  if (!std::isfinite(b.cmcL) || !std::isfinite(b.cmcC)) return false;
  // The two decimals are rounded to two places, so 1.126 goes out as 1.13. The message is filled
  // even when its length then makes the function return false, so callers must heed the result
  // before sending it.
  message = plat::DecimalText("CPS,%d,%d,%.2f,%.2f,%d,%d,%d,%d,%d,%d,%d,%d,%d\r", b.display, b.mode, b.cmcL, b.cmcC,
                              b.autoPrint, b.autoAverage, b.deleteOutlier, b.autoSelect, b.buzzer, b.observer,
                              b.illuminant1, b.illuminant2, b.targetNumber);
  return message.size() <= kMessageCapacity;
}

int WriteParameters(const ParameterBlock& block) {
  std::string message;
  if (!FormatParameters(block, message)) return RESULT_REQUEST_FAILED;  // never a cut message
  const int result = Command(message.c_str(), 1, 25000);
  if (result != RESULT_OK) return result;
  if (std::strncmp(g_szReply, "OK", 2) != 0) return RESULT_REQUEST_FAILED;
  // Kept as given, not as rounded for the message, until the next successful ReadParameters.
  g_parameters = block;
  return RESULT_OK;
}

}  // namespace faldor

// ---- Defaults and the exported dispatcher -------------------------------------

namespace {

void AdjustPortSettings(plat::serial::DCB& dcb) {
  using namespace plat::serial;
  // Hardware handshake on the RTS/CTS pair: sending waits for CTS, and RTS is worked by the serial
  // driver as its input buffer fills and empties. DSR neither holds up sending nor causes received
  // bytes to be ignored, while DTR is simply switched on.
  dcb.SetFlag(kDcbOutxCtsFlow, true);
  dcb.SetFlag(kDcbOutxDsrFlow, false);
  dcb.SetFlag(kDcbDsrSensitivity, false);
  dcb.SetDtrControl(kDtrControlEnable);
  dcb.SetRtsControl(kRtsControlHandshake);
}

#if FALDOR_VARIANT == 2
// Faldane's page: calibrated only with white and zero calibration, no aperture.
constexpr StatusField kFaldaneFields[] = {
    {IDC_STATUS_CALIBRATION, 0, 1, IDS_PANEL_UNCALIBRATED, {{'1', IDS_PANEL_CALIBRATED}}},
    {IDC_STATUS_MODE, 2, -1, IDS_PANEL_REFLECTANCE, {{'1', IDS_PANEL_TRANSMISSION}}},
    {IDC_STATUS_SPECULAR, 3, -1, IDS_PANEL_ERROR, {{'0', IDS_PANEL_INCLUDED}, {'1', IDS_PANEL_EXCLUDED}}},
    {IDC_STATUS_UV, 4, -1, IDS_PANEL_ERROR,
     {{'0', IDS_PANEL_INCLUDED}, {'1', IDS_PANEL_EXCLUDED}, {'2', IDS_PANEL_PARTIAL}}},
    {IDC_STATUS_LENS, 5, -1, IDS_PANEL_ERROR,
     {{'0', IDS_PANEL_LARGE}, {'1', IDS_PANEL_MEDIUM}, {'2', IDS_PANEL_SMALL}, {'3', IDS_PANEL_VERY_SMALL}}},
};

StatusPageForm MakeStatusPageForm() {
  // Starts from the common page, so whatever is not assigned below keeps its common value.
  StatusPageForm form = kCommonStatusPage;
  form.fields = kFaldaneFields;
  form.fieldCount = static_cast<int>(std::size(kFaldaneFields));
  form.textEmulating = IDS_EMULATING;
  form.textTimerFailed = IDS_TIMER_FAILED;
  return form;
}

const StatusPageForm kStatusPage = MakeStatusPageForm();

// Goes through ReadHead so that the attempt count and the reply are reset as for an exported call.
int CalibrateWhiteForPanel() { return ReadHead(COMM_WHITECAL, nullptr, nullptr, nullptr); }
#endif

}  // namespace

void SetInstrumentDefaults() {
  SetBoundedText(stComm.szEmulationName, kModelName);
  SetBoundedText(stComm.szInstrumentName, kModelName);
  stComm.nDriverRevision = 6;
  // 360 to 750 in steps of 10 makes 40 points, which kSteps has to match. Counted from 0, point 4
  // is 400, and 31 points from there end at 700.
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = faldor::kSteps;
  stComm.nVisibleCount = 31;
  stComm.nStartingVisible = 4;
  stComm.nAngleCount = 1;
  stComm.nGeometry = 1;
  stComm.nStatusLength = kFaldane ? 17 : 16;
  stComm.nTriggerMode = 1;
  stComm.nUVPosition = kFaldane ? 0 : 1;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bShowEmulationStatus = 1;
  SetCommonPortDefaults();
  // No position holds '1', so COMM_CALCHECK and COMM_BLACKCHECK report not calibrated until a
  // status has been read. The 'X' in the summary likewise makes PreMeasureCheck treat the
  // instrument as uncalibrated.
  std::strcpy(g_szRawStatus, "0000000000000000");
  std::strcpy(g_szMeasurementStatus, "XRIIS");
  std::strcpy(g_szStatusSummary, "XRIIS");

  // Reply lines end CR, and only the CR goes.
  g_port.SetTerminator('\r');
  g_port.SetTrimBeforeTerminator(0);
  g_port.SetAdjustSettings(&AdjustPortSettings);
  CommandPolicy policy;
  policy.quietTimes = CommandPolicy::QuietTimes::kFirstOnly;
  policy.emulationNeedsShowStatus = true;  // no canned replies: empty ones
  SetCommandPolicy(policy);
#if FALDOR_VARIANT == 2
  SetStatusPageForm(kStatusPage);
  SetStatusRoutines({&faldor::QueryStatus, &SummarizeStatus, &CalibrateWhiteForPanel});
#endif
}

int ReadHead(int operation, double* data, int* argument, char* text) {
  (void)argument;
  // COMM_INSTRSTATUS is what the settings dialog polls from its timer, so it gets a single attempt
  // where other operations get three.
  g_nAttempts = operation == COMM_INSTRSTATUS ? 1 : 3;
  // Drops the previous operation's answer, so that it cannot be taken for this one's.
  ClearReply();
  const int result = faldor::Dispatch(operation, data, text);
  // Looked at after every operation, even one that sent nothing. The full status lines built by
  // ConvertStatus have '0' at position 5, so a successful status query leads to nVSAVMode being
  // cleared here.
  if (g_szRawStatus[5] == '0') stComm.nVSAVMode = 0;
  return result;
}
