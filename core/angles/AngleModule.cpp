/*
 * Runs the operations of a multi-angle instrument over short serial commands: wake-up, identity,
 * status, calibration with operator prompts, measurement and error report. SendCommand leaves an
 * answer in g_szReply; the routines check it there, copy an accepted status line to g_szRawStatus
 * and condense that into a summary. Calibration writes g_szStatusSummary, whose first letter 'X'
 * makes MeasureOperation refuse to measure; status refreshes and measurements write
 * g_szMeasurementStatus instead. Line counts, quiet times and optional checks come from one shared
 * form, so SetForm and ApplyDefaults belong before the first command. The routines share global
 * buffers, so each command's result must be used before the next is sent.
 */
#include "angles/AngleModule.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <plat/rc.h>

#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "panel/StatusPage.h"
#include "res/AngleTextIds.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"
#include "settings/SettingsSection.h"

namespace hubrix::angles {
namespace {

// Holds the struct's default values until SetForm replaces them. The routines read it at each
// call, so a later SetForm takes effect at once.
Form g_form;

constexpr std::size_t kReplyMinimum = 72;  // a measurement reply of this length or less is refused

// ExtractStatusLine has already cut longer lines to 16 characters, so in practice this refuses
// only lines that are too short or empty.
bool StatusLineOk(const char* line) { return std::strlen(line) == kStatusLineLength; }

// A status read: "S" with `lines` reply lines, its line `which` checked.
int ReadStatusLine(int lines, std::uint32_t quietMs, int which) {
  // On success g_szReply no longer holds the whole answer but just the chosen line, exactly 16
  // characters long. Callers rely on that when they index it, for example at character 12.
  const int result = SendCommand("S", lines, quietMs);
  if (result != RESULT_OK) return result;
  ExtractStatusLine(g_szReply, which);
  // Tested before the length, so that an echoed command is reported as a missing instrument and
  // not as a bad status line.
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (!StatusLineOk(g_szReply)) return RESULT_NO_STATUS;
  return RESULT_OK;
}

int PollLine() { return g_form.pollReadsFirstLine ? 1 : 2; }

// A calibration step with its prompt and, on failure, its retry question.
int RunCalibrationStep(unsigned placeText, int kind, unsigned retryText) {
  // Leaves on success, on lost communications or when the operator declines; there is no limit on
  // the number of retries.
  for (;;) {
    MessageBoxById(placeText, MB_OK | MB_ICONINFORMATION);
    const int result = SendCalibrationCommand(kind, g_szRawStatus);
    if (result == RESULT_OK) {
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return RESULT_OK;
    }
    // Without communications a retry is pointless, so no question is asked, and the summary keeps
    // what it held before this step.
    if (!stComm.bCommunications) return result;
    // The retry question defaults to No, so that an operator who is not
    // there never keeps a failing calibration going.
    if (MessageBoxById(retryText, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      // SendCalibrationCommand stores a status line only once its last status read has succeeded.
      // After an earlier failure this therefore summarises the line from before.
      SummarizeStatus(g_szRawStatus, g_szStatusSummary);
      return result;
    }
  }
}

// The checks of a measurement reply, then the parse and the chosen angles.
int TakeMeasurement(const char* command, const AngleChoice& choice, double* data, char* text) {
  // The extra zero byte terminates a full 16-character copy. A shorter reply leaves zeros behind
  // it, so characters 1 and 12 can be tested whatever the reply's length.
  char line[kStatusLineLength + 1] = {};
  std::strncpy(line, g_szReply, kStatusLineLength);
  int result = RESULT_OK;
  // The first check that fits decides the code, so the order matters: an echoed "M" also lacks the
  // leading '1', yet it must be reported as no instrument and not as not calibrated.
  if (std::string(g_szReply, strnlen(g_szReply, kStatusLineLength - 1)) == command) result = RESULT_NO_INSTRUMENT;
  else if (line[0] != '1') result = RESULT_NOT_CALIBRATED;
  else if (g_form.checkBlackAndFlash && line[1] != '1') result = RESULT_NOT_BLACK_CALIBRATED;
  else if (g_form.checkBlackAndFlash && line[12] == '\t') result = RESULT_FLASH_VOLTAGE_LOW;
  else if (std::strlen(g_szReply) <= kReplyMinimum) result = RESULT_REQUEST_FAILED;
  if (result != RESULT_OK) {
    if (g_form.measureTextIsStatusLine) CopyText(text, line);
    return result;
  }

  // With 3 blocks this is 120: the parse must deliver values 0 to 119, and the loop below fills
  // 120 to 159 from 80 to 119.
  const int expected = g_form.measureBlocks * kSteps;
  double values[kValues] = {};
  char status[sizeof g_szRawStatus] = {};
  const int count = ParseMeasurement(values, expected, status, sizeof status, g_szReply, g_form.tokensLookedAt);
  if (count < expected) {  // a reply short of values: nothing of it is kept
    if (g_form.measureTextIsStatusLine) CopyText(text, line);
    return RESULT_REQUEST_FAILED;
  }
  // Stored only after the reply has passed every check, so a failed measurement leaves the
  // previous status line in place. The local buffer has the same size as the global one, so the
  // copy fits.
  std::strcpy(g_szRawStatus, status);
  if (g_form.measureTextIsStatusLine) CopyText(text, status);
  // Three measured angles: the fourth reports the third again.
  for (int i = expected; i < kValues; ++i) values[i] = values[i - kSteps];
  CopyChosenAngles(choice, values, data);
  return RESULT_OK;
}

}  // namespace

// The copy is shallow: measureCommand still points at the driver's own string, which must stay
// valid as long as measurements are made.
void SetForm(const Form& form) { g_form = form; }
const Form& CurrentForm() { return g_form; }


void ApplyDefaults(const char* model, const char* const (&labels)[kAngles],
                   int (*emulate)(const char* command, char* reply, std::size_t size)) {
  // A placeholder until a real line arrives. At 6 characters it is shorter than a status line, so
  // ReportInstrumentErrors finds nothing to report and EmulatedStatusLines starts from its fresh
  // line. It does not begin with 'X', so it does not block measuring.
  std::strcpy(g_szRawStatus, "DREILL");
  std::strcpy(g_szMeasurementStatus, "DREILL");
  std::strcpy(g_szStatusSummary, "DREILL");
  for (int i = 0; i < kAngles; ++i) SetBoundedText(g_szAngleLabels[i], labels[i]);

  g_nSelectedAngle = ::ReadMainInt("SelectedAngle");
  g_nOperationMode = ::ReadMainInt("OperationMode");
  const bool singleAngle = g_nOperationMode == 1;
  SetBoundedText(stComm.szEmulationName, singleAngle ? "Kelwyn" : model);
  SetBoundedText(stComm.szInstrumentName, model);
  // ChooseAngles compares this count with kAngles, so a start in single-angle operation limits all
  // later measurements to one angle.
  stComm.nAngleCount = singleAngle ? 1 : kAngles;
  stComm.nGeometry = singleAngle ? 0 : 2;

  stComm.nDriverRevision = 14;
  // From 360 to 750 in steps of 10 gives 39 intervals and so 40 values. The parse and the copies
  // work with kSteps, so range, interval and kSteps must change together.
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
  SetCommonPortDefaults();
  stComm.szSerialPrefix[0] = '\0';
  stComm.nCalventoID = 0;
  stComm.bCalventoEnabled = 0;

  // Replies end CR LF or LF alone: the reader keeps the byte before the last
  // LF and the transaction drops it only when it is a CR.
  g_port.SetTrimBeforeTerminator(0);
  CommandPolicy policy;
  policy.emulate = emulate;
  policy.dropFinalCarriageReturn = true;
  SetCommandPolicy(policy);
  SetStatusPageForm(kAngleStatusPage);
}

// ---- Identity ---------------------------------------------------------------------

int WakeInstrument(int tries) {
  // Returned unchanged when `tries` is zero or negative, as nothing is sent then.
  int result = RESULT_RETRY;
  for (int i = 0; i < tries; ++i) {
    result = SendCommand("v", 1, 15000);
    if (result == RESULT_OK) {
      // A refused reply is turned into a failure code here and then retried just like a failed
      // send. The test for a first character keeps the code from judging a byte behind the
      // terminator of an empty reply.
      if (IsEcho(g_szReply)) {
        result = RESULT_NO_INSTRUMENT;
      } else if (g_szReply[0] == 'N' || g_szReply[0] == 'u' || (g_szReply[0] != '\0' && g_szReply[1] == 'X')) {
        result = RESULT_REQUEST_FAILED;
      }
    }
    if (result == RESULT_OK) break;
    // Checked after the attempt, so the command goes out at least once even if the dialog is
    // already cancelled. The pointer is null when no connect dialog is open.
    if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
  }
  return result;
}

int QuerySerialNumber(char* text) {
  int result = SendCommand("R", 1, 15000);
  if (result != RESULT_OK) return result;
  if (g_szReply[0] == 'u') {  // busy: asked once more
    // There is no third attempt: a second busy reply goes on to the checks below and normally
    // fails on its length.
    result = SendCommand("R", 1, 10000);
    if (result != RESULT_OK) return result;
  }
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (std::strlen(g_szReply) != g_form.serialLength) return RESULT_BAD_SERIAL;
  CopyText(text, g_szReply);
  SetBoundedText(stComm.szSerialNumber, g_szReply);
  return RESULT_OK;
}

// Unlike QuerySerialNumber this does not repeat a busy reply, and it leaves szSerialNumber alone.
int QueryInstrumentId(char* text) {
  const int result = SendCommand("X", 1, 10000);
  if (result != RESULT_OK) return result;
  if (IsEcho(g_szReply)) return RESULT_NO_INSTRUMENT;
  if (std::strlen(g_szReply) != g_form.serialLength) return RESULT_BAD_SERIAL;
  CopyText(text, g_szReply);
  return RESULT_OK;
}

// ---- Status -------------------------------------------------------------------------

void ExtractStatusLine(char* reply, int which) {
  g_szStatusLine[0] = '\0';
  int line = 0;
  const char* only = nullptr;
  std::size_t onlyLength = 0;
  const char* p = reply;
  while (*p != '\0') {
    const char* end = std::strchr(p, '\n');
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : std::strlen(p);
    if (n > 0 && ++line == 1) {
      only = p;
      onlyLength = n;
    }
    // Stops with `p` at the start of the wanted line. Otherwise the loop runs to the end, and
    // `line` then tells how many non-empty lines there were.
    if (n > 0 && line == which) break;
    if (end == nullptr) break;
    p = end + 1;
  }
  // The line asked for, or the only line there is.
  if (line == which || (line == 1 && g_form.statusFromOnlyLine)) {
    const char* from = line == which ? p : only;
    const std::size_t length = line == which ? std::strcspn(p, "\n") : onlyLength;
    const std::size_t keep = std::min(length, sizeof g_szStatusLine - 1);
    // The source lies inside `reply`, so the line goes through g_szStatusLine first and is copied
    // back at the end. It is never longer than the reply it came from, so it fits there.
    std::memcpy(g_szStatusLine, from, keep);
    g_szStatusLine[keep] = '\0';
  }
  // Set only where the character exists, so a short line is not lengthened and still fails the
  // length check.
  if (std::strlen(g_szStatusLine) > 2) g_szStatusLine[2] = '0';
  if (std::strlen(g_szStatusLine) > kStatusLineLength) g_szStatusLine[kStatusLineLength] = '\0';
  std::strcpy(reply, g_szStatusLine);
}

int RefreshInstrumentStatus() {
  // Takes the second line even when pollReadsFirstLine is set; that option applies to PollLine's
  // callers only.
  const int result = ReadStatusLine(g_form.statusLines, 5000, 2);
  if (result != RESULT_OK) return result;
  SetBoundedText(g_szRawStatus, g_szReply);
  SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
  return RESULT_OK;
}

// Every kind of failure is repeated, a failed send as well as a line that is not ready, and the
// code of the last attempt is returned. The pause also follows the tenth attempt, so a full
// failure adds 15 seconds to the commands' own time.
int PollStatus() {
  int result = RESULT_RETRY;
  for (int tries = 0; tries < 10; ++tries) {
    result = ReadStatusLine(g_form.statusLines, 15000, PollLine());
    if (result == RESULT_OK) {
      if (g_szReply[12] == '0') return RESULT_OK;
      result = RESULT_FLASH_VOLTAGE_LOW;
    }
    BusyWait(1500);
  }
  return result;
}

// ---- Calibration --------------------------------------------------------------------

int SendCalibrationCommand(int kind, char* rawStatus) {
  // An unknown kind is refused before anything is sent.
  const char* command = kind == COMM_CALIBRATE ? "C" : kind == COMM_BLACKCAL ? "B" : nullptr;
  if (command == nullptr) return RESULT_FAILED;
  if (g_form.versionBeforeCalibration) SendCommand("v", 1, 2500);  // its reply is not used
  int result = PollStatus();
  if (result != RESULT_OK) return result;
  result = SendCommand(command, g_form.calibrationLines, 15000);
  if (result != RESULT_OK) return result;
  // The outcome is judged by this status read alone; the lines answered to the calibration command
  // are not examined.
  result = ReadStatusLine(g_form.calibrationStatusLines, 10000, PollLine());
  if (result != RESULT_OK) return result;
  // Copied before the flag is tested, so the caller can summarise the new line even when the
  // calibration did not take.
  std::strcpy(rawStatus, g_szReply);
  const int flag = kind == COMM_CALIBRATE ? 0 : 1;  // white or black calibrated
  return g_szReply[flag] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
}

int RunWhiteCalibration() {
  const int result = RunCalibrationStep(g_form.textPlaceWhite, COMM_CALIBRATE, g_form.textWhiteRetry);
  if (g_form.whiteSetsCalibrated) stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  return result;
}

int RunBlackCalibration() {
  // Calibrate sees this as a completed black step, so a white calibration alone can then restart
  // the expiry period.
  if (g_form.blackOnlyInReflectance && stComm.nMode != 0) return RESULT_OK;
  return RunCalibrationStep(g_form.textPlaceZero, COMM_BLACKCAL, g_form.textBlackRetry);
}

int Calibrate(bool forceBlack) {
  int result = RunWhiteCalibration();
  // The white step has just refreshed g_szRawStatus, so character 1 is current: a line starting
  // "10" brings the black step even without `forceBlack`, one starting "11" does not.
  if (result == RESULT_OK && (forceBlack || g_szRawStatus[1] != '1')) result = RunBlackCalibration();
  stComm.bCalibrated = g_szStatusSummary[0] != 'X' ? 1 : 0;
  if (g_form.calibrationSetsMeasurementStatus) std::strcpy(g_szMeasurementStatus, g_szStatusSummary);
  // Only a calibration whose steps all succeeded starts a new period: after a
  // failed or declined step the summary may still hold an older calibrated
  // letter.
  if (result == RESULT_OK && stComm.bCalibrated) CCalibrationExpiry().Restart();
  return result == RESULT_OK ? RESULT_OK : RESULT_FAILED;
}

void AskCalibration(const char* summary, bool force) {
  if (summary[0] == 'X' && (g_chLastSummary != 'X' || force)) {
    if (MessageBoxById(g_form.textCalibratePosition, MB_YESNO | MB_ICONQUESTION) == IDYES) Calibrate(true);
  }
  // Remembered whatever the answer was. With 'X' on two calls in a row and no `force`, only the
  // first asks; after a call with another letter the next 'X' asks again.
  g_chLastSummary = summary[0];
}

int PreMeasureOperation() {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  if (g_szStatusSummary[0] != 'X') return RESULT_OK;
  if (MessageBoxById(g_form.textCalibratePosition, MB_YESNO | MB_ICONQUESTION) != IDYES) return RESULT_FAILED;
  const int result = Calibrate(true);
  // The operator has just been through the calibration prompts, so the next MeasureOperation asks
  // for the sample to be placed.
  if (result == RESULT_OK) g_bPromptForSample = 1;
  return result;
}

// ---- Measurement ----------------------------------------------------------------------

void FirmwareNumbers(const char* version, int (&numbers)[3]) {
  numbers[0] = numbers[1] = numbers[2] = 0;
  int found = 0;
  const char* p = version != nullptr ? version : "";
  while (*p != '\0' && found < 3) {
    const std::size_t n = std::strcspn(p, "M.-");
    // Parts without a leading digit leave no gap: "M1.x.40" gives 1, 40, 0. The cast is needed
    // because isdigit is undefined for negative char values.
    if (n > 0 && std::isdigit(static_cast<unsigned char>(p[0]))) {
      const long v = std::strtol(p, nullptr, 10);  // clamped, never overflows
      numbers[found++] = static_cast<int>(std::min<long>(v, 1000000));
    }
    p += n;
    if (*p != '\0') ++p;
  }
}

const char* MeasureCommandFor(const char* version) {
  int numbers[3];
  FirmwareNumbers(version, numbers);
  // The first two numbers play no part. "M0.0.31" selects "1" CR and "M0.0.32" selects "M"; an
  // empty or null version counts as 0.
  return numbers[2] < 32 ? "1\r" : "M";  // no third number: the older firmware's command
}

// Reads the choice before any traffic, so that a bad angle costs no
// measurement.  Never more angles than the driver announced: a driver that
// started single-angle stays single-angle whatever the INI says by now.
int ChooseAngles(bool keepMode, AngleChoice& choice) {
  // The current values serve as fallbacks, so a missing setting leaves the operation as it is.
  if (!keepMode) g_nOperationMode = ::ReadMainInt("OperationMode", g_nOperationMode);
  if (g_nOperationMode == 1) g_nSelectedAngle = ::ReadMainInt("SelectedAngle", g_nSelectedAngle);
  choice.single = g_nOperationMode == 1 || stComm.nAngleCount < kAngles;
  choice.angle = g_nSelectedAngle;
  // The range matters only here, because the angle becomes an offset into the values; with all
  // angles chosen it is not used.
  if (choice.single && (choice.angle < 0 || choice.angle >= kAngles)) return RESULT_UNSUPPORTED;
  return RESULT_OK;
}

void CopyChosenAngles(const AngleChoice& choice, const double* values, double* data) {
  if (data == nullptr) return;
  // Angle 2 copies values 80 to 119 to the start of `data`. The caller's array must hold 40
  // doubles in single-angle operation and 160 otherwise.
  if (choice.single) std::memcpy(data, values + choice.angle * kSteps, kSteps * sizeof(double));
  else std::memcpy(data, values, kValues * sizeof(double));
}

int ParseMeasurement(double* values, int maxValues, char* statusOut, std::size_t statusSize, const char* reply,
                     int tokensLookedAt) {
  // The first non-empty token is the status line; later ones are values or are passed over.
  // `statusSize` must be at least 1, and `statusOut` stays untouched when the reply has no token
  // at all.
  int count = 0;
  int looked = 0;
  bool first = true;
  const char* p = reply;
  while (*p != '\0' && count < maxValues) {
    const std::size_t n = std::strcspn(p, ",\n");
    if (n > 0) {
      const std::string token(p, n);
      if (first) {
        first = false;
        std::string line = token.substr(0, kStatusLineLength);
        // The same change as in ExtractStatusLine, so g_szRawStatus has one form whether a status
        // read or a measurement filled it.
        if (line.size() > 2) line[2] = '0';
        const std::size_t keep = std::min(line.size(), statusSize - 1);
        std::memcpy(statusOut, line.data(), keep);
        statusOut[keep] = '\0';
      } else {
        // Tokens that are not taken as values count here too, so the limit must allow for them on
        // top of the values expected.
        if (++looked > tokensLookedAt) break;
        // Length alone separates values from other tokens: "55.23" is taken, a 4-character "1.23"
        // is passed over.
        if (n >= 5 && n <= 15) {
          // Zero also discards the values already found, because the caller treats it as a short
          // reply.
          if (RefusedDecimal(token)) return 0;  // nan, inf or out of range: a bad reply
          double v = LeadingDecimal(token);
          if (!(v > 0.001)) v = 0.001;  // also a value that is not a number
          // Percent becomes a fraction: "55.23" is stored as 0.5523, and the floor of 0.001 as
          // 0.00001.
          values[count++] = v * 0.01;
        }
      }
    }
    p += n;
    if (*p != '\0') ++p;
  }
  return count;
}

int MeasureSample(double* data, char* text) {
  AngleChoice choice;
  int result = ChooseAngles(false, choice);
  if (result != RESULT_OK) return result;

  char version[kTextSize] = {};
  if (g_form.versionProbe != Form::VersionProbe::kNone) {
    result = SendCommand("v", version, sizeof version, 1, 2500);
    if (result != RESULT_OK && g_form.versionProbe == Form::VersionProbe::kRequired)
      return RESULT_REQUEST_FAILED;
    // This poll follows even when an ignored version query failed, so an instrument that is not
    // ready still stops the measurement here.
    result = PollStatus();
    if (result != RESULT_OK) return result;
  }
  // Without a version query the text is still empty, and MeasureCommandFor then picks "1" CR. The
  // pointer is kept because TakeMeasurement compares the reply with it to detect an echo.
  const char* command = g_form.measureCommand != nullptr ? g_form.measureCommand : MeasureCommandFor(version);
  if (g_form.measureAttempts > 0) g_nAttempts = g_form.measureAttempts;
  result = SendCommand(command, g_form.measureLines, g_form.measureQuietMs);
  // Set before the result is examined, so a failed measurement does not leave its own attempt
  // count to later commands. The value becomes 5 and not whatever it was before.
  if (g_form.measureAttempts > 0) g_nAttempts = 5;
  if (result != RESULT_OK) return result;
  return TakeMeasurement(command, choice, data, text);
}

int RemoteMeasure(double* data, char* text) {
  AngleChoice choice;
  // Keeps the operation mode in force and rereads only the selected angle, if one is used.
  int result = ChooseAngles(true, choice);
  if (result != RESULT_OK) return result;
  // Always polled here, whatever versionProbe says.
  result = PollStatus();
  if (result != RESULT_OK) return result;
  result = SendCommand("P", g_form.remoteLines, g_form.remoteQuietMs);
  if (result != RESULT_OK) return result;
  return TakeMeasurement("P", choice, data, text);
}

int MeasureOperation(double* data, char* text) {
  // While nSpare3 is not 0 the prompt is held back, and the flag stays set for a later
  // measurement.
  if (g_bPromptForSample && stComm.nSpare3 == 0) {
    MessageBoxById(g_form.textPlaceSample, MB_OK);
    g_bPromptForSample = 0;
  }
  int result;
  if (g_szStatusSummary[0] == 'X') {
    MessageBoxById(g_form.textNotCalibrated, MB_OK);
    result = RESULT_MEASUREMENT_HALTED;
  } else {
    result = MeasureSample(data, text);
    // Also done after a failure; the summary then describes the last status line that was
    // accepted.
    SummarizeStatus(g_szRawStatus, g_szMeasurementStatus);
    if (result == RESULT_RETRY) {
      MessageBoxById(g_form.textNotPossible, MB_OK);
      // Blocks further measurements until a calibration step writes a new summary, and lets
      // PreMeasureOperation offer that calibration.
      g_szStatusSummary[0] = 'X';
      result = RESULT_MEASUREMENT_HALTED;
    }
  }
  // In the other case TakeMeasurement has already filled the text, and writing the summary here
  // would overwrite it.
  if (!g_form.measureTextIsStatusLine) CopyText(text, g_szMeasurementStatus);
  return result;
}

// ---- Others ---------------------------------------------------------------------------

int ReportInstrumentErrors() {
  // Only a status line the instrument gave has flags to report.
  if (std::strlen(g_szRawStatus) != kStatusLineLength) return RESULT_OK;
  // The length check above guarantees 16 characters, so every position used below exists.
  auto raw = [](int i) { return g_szRawStatus[i]; };
  bool illegal = false;
  for (int i = 3; i <= 6; ++i) illegal = illegal || raw(i) == '9';
  if (!illegal && raw(7) == '0' && raw(8) == '0') return RESULT_OK;

  std::string lines;
  auto add = [&lines](unsigned id) { lines += Text(id) + "\n"; };
  if (raw(8) == '2') add(IDS_MA_LIGHT_HIGH);
  if (raw(8) == '1') add(IDS_MA_LIGHT_LOW);
  if (raw(9) == '2') add(IDS_MA_DARK_HIGH);
  if (raw(9) == '1') add(IDS_MA_DARK_LOW);
  const std::string header = Text(IDS_MA_ERROR_CONDITIONS) + "\n\n";
  // PollStatus reads this same character as ready when it is '0'; here it selects between the
  // detailed list and the zero calibration warning.
  if (raw(12) == '0') {
    if (raw(7) != '0') add(IDS_MA_FLOATING_POINT);
    if (raw(3) == '9') add(IDS_MA_ILLEGAL_SPECULAR);
    if (raw(4) == '9') add(IDS_MA_UV_FILTER_IN_PLACE);
    if (raw(5) == '9') add(IDS_MA_ILLEGAL_LENS);
    if (raw(6) == '9') add(IDS_MA_ILLEGAL_APERTURE);
    lines += std::string(g_szRawStatus) + "\n";
    return MessageBoxText((header + lines).c_str(), MB_OK | MB_ICONERROR);
  }
  lines = Text(IDS_MA_ZERO_CAL_WARNING) + "\n" + Text(IDS_MA_ZERO_CAL_OPTIONS);
  // The operator's choice among three buttons goes back to the caller as MessageBoxText returns
  // it, so the result is not limited to the RESULT codes.
  return MessageBoxText((header + lines).c_str(), MB_ABORTRETRYIGNORE | MB_ICONERROR);
}

int AngleLabel(const int* argument, char* text) {
  if (argument == nullptr || *argument < 0 || *argument >= kAngles) return RESULT_UNSUPPORTED;
  CopyText(text, g_szAngleLabels[*argument]);
  return RESULT_OK;
}

std::string EmulatedStatusLines(int flag, const char* fresh, int lines) {
  // A line of full length is kept from call to call, so flags raised by earlier emulated commands
  // persist. `flag` must be a position within that line.
  if (std::strlen(g_szRawStatus) >= kStatusLineLength) {
    if (flag >= 0) g_szRawStatus[flag] = '1';
  } else {
    std::strcpy(g_szRawStatus, fresh);
  }
  // Assumes that `fresh` has at least 4 characters; with fewer, this would write at or behind its
  // terminator.
  g_szRawStatus[3] = stComm.bSCESupported ? '1' : '0';
  std::string out;
  for (int i = 0; i < lines; ++i) out += std::string(g_szRawStatus) + "\n";
  return out;
}

}  // namespace hubrix::angles
