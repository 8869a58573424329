// The multi-angle instrument module of the letter-command instruments (the
// Kelrodd family, Trassel, Ostile): serial number and identity, the status
// line with its refresh and poll, the calibration steps, the measurement
// with its checks, parse and angle selection, and the error report.
//
// The instruments differ in line counts, quiet times, a few checks and the
// texts' ids; a driver describes its instrument once, in
// SetInstrumentDefaults, and its dispatcher calls the routines below:
//
//   hubrix::angles::Form form;            // the Kelrodd instrument's values
//   form.serialLength = 4;
//   form.statusLines = 3;
//   ...
//   hubrix::angles::SetForm(form);
//
// The routines work on the module globals (g_szReply, g_szRawStatus, the
// summaries, g_nAttempts ...) and send through SendCommand.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "text/TextHelpers.h"

namespace hubrix::angles {

inline constexpr int kAngles = 4;
inline constexpr int kSteps = 40;  // 360 nm to 750 nm in 10 nm steps
inline constexpr int kValues = kAngles * kSteps;
inline constexpr std::size_t kStatusLineLength = 16;
// Bytes of the dispatcher's `text` that callers provide at least.
inline constexpr std::size_t kTextSize = 32;

struct Form {
  // "R" (serial number) and "X" (identity): the length a reply must have.
  std::size_t serialLength = 6;

  // "S": its reply lines.  The status line is the reply's second line (with
  // statusFromOnlyLine also its only line); with pollReadsFirstLine the poll
  // and the status read after a calibration take the first line instead (an
  // instrument that repeats the line).
  int statusLines = 4;
  bool statusFromOnlyLine = false;
  bool pollReadsFirstLine = false;

  // Calibration: reply lines of "C" and "B" and of the "S" that follows.
  int calibrationLines = 4;
  int calibrationStatusLines = 4;
  // A version query ("v", reply not used) before the poll of a calibration.
  bool versionBeforeCalibration = false;
  // The black step succeeds at once, without prompt or traffic, outside
  // reflectance (nMode not 0).
  bool blackOnlyInReflectance = false;
  // The white step sets bCalibrated from the summary afterwards.
  bool whiteSetsCalibrated = false;
  // Calibrate copies the calibration summary into g_szMeasurementStatus.
  bool calibrationSetsMeasurementStatus = false;

  // Measurement.
  enum class VersionProbe {
    kNone,      // no version query and no poll before the measurement
    kIgnored,   // "v" (its failure is not examined), then the poll
    kRequired,  // "v" whose failure gives 111, then the poll
  };
  VersionProbe versionProbe = VersionProbe::kIgnored;
  // The measure command; null: "1" CR or "M" as the firmware version says.
  const char* measureCommand = nullptr;
  int measureLines = 36;
  std::uint32_t measureQuietMs = 45000;
  int measureAttempts = 0;  // 0: as the dispatcher set them; else these, then 5
  // Angle blocks the reply holds: 4, or 3 (the fourth angle repeats the third).
  int measureBlocks = kAngles;
  int tokensLookedAt = 168;
  // The reply's status line is also refused when not black calibrated (100)
  // or when its character 12 is a TAB (118).
  bool checkBlackAndFlash = false;
  // Its status line goes to the caller's text (else the text is the
  // measurement summary).
  bool measureTextIsStatusLine = false;
  // The remote measurement ("P").
  int remoteLines = 36;
  std::uint32_t remoteQuietMs = 96000;

  // Texts of the driver's string table.
  unsigned textPlaceWhite = 117;
  unsigned textWhiteRetry = 119;
  unsigned textPlaceZero = 120;
  unsigned textBlackRetry = 121;
  unsigned textCalibratePosition = 134;
  unsigned textPlaceSample = 2033;
  unsigned textNotCalibrated = 2034;
  unsigned textNotPossible = 143;
};

// The form of this driver module (kept by copy).
void SetForm(const Form& form);
const Form& CurrentForm();

// Copies `source` into the caller's text (null: nothing), cut to kTextSize.
inline void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }

// The state block and globals as the Kelrodd instrument has them: model
// `model` (the single-angle operation reports "Kelwyn"), the angle labels,
// `Main` SelectedAngle and OperationMode, revision 14, 40 values from
// 360 nm, the capability flags and port defaults, the transaction's policy
// (replies ending LF or CR LF, canned replies from `emulate`) and the angle
// status page.  A driver then sets what differs.
void ApplyDefaults(const char* model, const char* const (&labels)[kAngles],
                   int (*emulate)(const char* command, char* reply, std::size_t size));

// ---- Identity -----------------------------------------------------------------
// The wake-up: "v" (one line, 15000 ms) up to `tries` times, until a reply
// passes (110 echo; 111 for 'N' or 'u' first or 'X' second) or the connect
// dialog was cancelled; the last result.
int WakeInstrument(int tries);
// "R"; a busy reply 'u' is asked once more.  110 echo, 112 a serial number
// of another length; else it goes to `text` (null: nowhere) and szSerialNumber.
int QuerySerialNumber(char* text);
// "X": 110 echo, 112 another length; else the identity goes to `text`.
int QueryInstrumentId(char* text);

// ---- Status ---------------------------------------------------------------------
// Replaces the reply by its line `which` (1 or 2; empty lines skipped), or
// by its only line when the form says so (else by nothing), with character 2
// set to '0', cut after 16 characters.
void ExtractStatusLine(char* reply, int which);
// "S": the status line becomes g_szRawStatus and its summary
// g_szMeasurementStatus.  110 echo, 102 not 16 characters.
int RefreshInstrumentStatus();
// "S" up to 10 times, 1500 ms apart, until the instrument is ready
// (character 12 '0', else 118).
int PollStatus();

// ---- Calibration ------------------------------------------------------------------
// kind COMM_CALIBRATE ("C") or COMM_BLACKCAL ("B"); the status line after
// it goes to `rawStatus`.  101 when the step's flag did not come up.
int SendCalibrationCommand(int kind, char* rawStatus);
// With the operator's prompt and, on failure, the retry question.
int RunWhiteCalibration();
int RunBlackCalibration();
// White, then black when it succeeded and (forced or not black calibrated).
// 0 or 1; restarts the expiry when calibrated.
int Calibrate(bool forceBlack);
// Asks (text textCalibratePosition) whether to calibrate when the summary
// says "not calibrated" and the previous call did not see that already (or
// `force`).
void AskCalibration(const char* summary, bool force);
// COMM_PREMEASCHECK: 0 when nothing was asked, 1 on No, else Calibrate's.
int PreMeasureOperation();

// ---- Measurement --------------------------------------------------------------------
// The three numbers of a firmware version text ("M0.0.33-A": 0, 0, 33): the
// parts between 'M', '.' and '-' that begin with a digit; missing ones are 0.
void FirmwareNumbers(const char* version, int (&numbers)[3]);
// "1" CR (older firmware, third version number below 32) or "M".
const char* MeasureCommandFor(const char* version);

// Which of the measured angles a caller gets: all the driver announced
// (GetAngleCount), or in single-angle operation the selected one alone.
struct AngleChoice {
  bool single = false;
  int angle = 0;
};
// Reads `Main` OperationMode (unless `keepMode`) and, in single-angle
// operation, SelectedAngle; 2000 for a selected angle outside 0 to 3.
int ChooseAngles(bool keepMode, AngleChoice& choice);
// Copies the chosen angles of 160 values into `data` (null: nothing).
void CopyChosenAngles(const AngleChoice& choice, const double* values, double* data);
// Values (at most `maxValues`, percent x 0.01, at least 0.00001) and the
// first status line out of a measurement reply; the count of values.
int ParseMeasurement(double* values, int maxValues, char* statusOut, std::size_t statusSize, const char* reply,
                     int tokensLookedAt);
// The measurement: the angles the caller was told of (GetAngleCount x 40,
// the selected angle alone in single-angle operation) into `data` (null:
// none), which stays untouched on any failure.  2000 for a selected angle
// outside 0 to 3, before any traffic.  `text`: see measureTextIsStatusLine.
int MeasureSample(double* data, char* text);
// The same with the measurement taken at the instrument ("P").
int RemoteMeasure(double* data, char* text);
// COMM_MEASURE: the sample prompt, the refusal when not calibrated, the
// measurement and its summary.
int MeasureOperation(double* data, char* text);

// ---- Others --------------------------------------------------------------------------
// COMM_ERRORREPORT from the last status line.
int ReportInstrumentErrors();
// COMM_ANGLELABEL: 2000 for a null or out-of-range index.
int AngleLabel(const int* argument, char* text);
// Emulation: the status line (made fresh from `fresh` when there is none),
// flag `flag` raised (-1: none), character 3 from bSCESupported; returns it
// followed by LF, `lines` times.
std::string EmulatedStatusLines(int flag, const char* fresh, int lines);

}  // namespace hubrix::angles
