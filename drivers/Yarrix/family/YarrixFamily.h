// The protocol of the 20 nm instrument family (Yarrix, Yarrin, Brantle): a
// one-angle spectrophotometer that measures 20 values 20 nm apart, talks at
// 2400 baud with one-letter lower-case commands ended by CR, answers in lines
// ended by LF and reports a 5-letter status word:
//
//   0  'X' uncalibrated, else calibrated ('C' reflectance, 'B' transmission,
//      'D' reflectance with the specular component excluded)
//   1  'R' reflectance / 'T' transmission
//   2  'I' specular component included / 'E' excluded
//   3  'I' UV included / 'O' UV filter in
//   4  lens: 'L' large, 'M' medium, 'S' small, other: error
//
// Built once as a static library that each of the three drivers links; the
// routines work on the driver core's globals of the module they are linked
// into (stComm, g_szRawStatus, g_szMeasurementStatus, g_szStatusSummary,
// g_szReply, g_port), so each loaded driver keeps its own instrument.
#pragma once
#include <cstddef>
#include <optional>

#include "exports/CallerText.h"
#include "text/TextHelpers.h"

namespace hubrix::yarrix {

inline constexpr std::size_t kReplySize = 256;      // bytes of the reply buffer in use
inline constexpr std::size_t kTextSize = 32;        // a caller's status text holds at least this
inline constexpr std::size_t kStatusLength = 5;     // status word
inline constexpr std::size_t kSerialLength = 6;     // serial number / identity
inline constexpr std::size_t kMeasurementLength = 147;  // "m" reply, last LF cut
inline constexpr int kNativeCount = 20;             // values the instrument measures
inline constexpr int kFineCount = 40;               // the same on the 10 nm grid
inline constexpr int kCannedMeasurements = 11;
inline constexpr char kInitialStatus[] = "CRIOS";

// The transaction's emulation hook: fills `reply` (of `size` bytes) with the
// canned answer to `command`; returns the transaction's result.
using EmulateFn = int (*)(const char* command, char* reply, std::size_t size);

// The port and transaction variants of the family, set once from the
// driver's defaults routine: queues of 256 bytes, XoffLim 256, LF ends a
// line and only the last one is cut, 256 bytes of reply buffer, the caller's
// quiet time for the first attempt and 2500 ms for the others.
// `emulationNeedsShowStatus`: emulation also needs bShowEmulationStatus.
void SetupFamily(EmulateFn emulate, bool emulationNeedsShowStatus);

// The defaults every member shares, then SetupFamily: the three status
// words `initialStatus`, the names, the revision, the 20 nm grid from
// `firstNm`, one angle, reflectance geometry, no trigger, a 6-character
// status text, the port at 2400 baud 8N1 held open, reflectance, over
// light / over dark and assessments supported, emulation shown, no serial
// prefix.  A member sets what differs afterwards.
void SetFamilyDefaults(const char* name, int revision, int firstNm, const char* initialStatus, EmulateFn emulate,
                       bool emulationNeedsShowStatus);

// Copies `source` out into a caller's text of kTextSize bytes (at most 31
// characters and a NUL; a null text receives nothing).
inline void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }
// The driver is in transmission: nMode 1 (any other value is reflectance).
bool InTransmission();
// Exactly a status word's length.
bool IsStatusWord(const char* text);
// The letter at `position` of a status text, '\0' for a text too short (or null).
inline char Letter(const char* status, std::size_t position) { return CallerTextChar(status, position); }
// Copies a status word (at most 5 letters) into one of the status globals.
void StoreStatus(char* target, const char* word);

// A transaction into the reply buffer g_szReply, cleared first.
int Transact(const char* command, int lines, unsigned quietMs);

// The operations every member shares.
int ConnectInstrument();           // the wake-up, also COMM_HEADSYNC
// The start of COMM_INIT: the port probe, the wake-up, the serial number
// (into `text`); then the connection stands and `readStatus` runs.  The
// first failure ends it.
int OpenConnection(char* text, int (*readStatus)());
int QuerySerialNumber(char* text);
int QueryIdString(char* text);     // COMM_COLDRESET
int QueryVersion(char* text);      // COMM_VERSION
// "s": raw status and measurement status = the reply, bCalibrated follows
// its letter 0.  110 echo, 102 not a status word.
int RefreshStatus();
// "t" (mode 1) or "o" (mode 0): nMode follows on success and the reply goes
// to `out` (may be null).  110 echo, 102 not a status word.
int SelectMode(int mode, char* out);
// "c" for code 6, "b" for code 7, then "s" into `statusOut`: 0, 101 when the
// instrument stays uncalibrated.  With `anyMode` clear a code must match the
// driver's mode (6 reflectance, 7 transmission); any other code gives 1
// without traffic.
int SendCalibrationCommand(int code, char* statusOut, bool anyMode);
// "m": 110 echo; 101 when the reply starts 'X' (its 5 letters into
// `statusOut`); 111 for a reply of 5 characters or less; 120 for a reply
// short of the layout.  On success the values go to `data`
// (stComm.nWavelengthCount of them) and the status word to `statusOut`.
// `uvFloor`: values below 400 nm become the UV-excluded floor when the
// status says the UV filter is in.  The data are untouched on every failure.
int MeasureSample(double* data, char* statusOut, bool uvFloor);
// The values of a measurement reply (kMeasurementLength characters at least)
// on the driver's grid; 120 (nothing written) for a reply short of the layout.
int ParseMeasurement(const char* reply, double* data, char* statusOut, bool uvFloor);
// COMM_SET_INTERVAL: 10 or 20 nm from `*argument` (null or another value:
// nothing changes); the grid starts at `firstNm`.  Returns 0.
int SetInterval(const int* argument, int firstNm);
// The status-letter checks (COMM_CALCHECK, COMM_TRANSCHECK, COMM_UVCHECK)
// applied to `status`: `hit` when its letter at `position` is `letter`, else 0.
int CheckLetter(const char* status, std::size_t position, char letter, int hit);

// The canned measurement reply `index` (0 to 10) of the emulation: 147
// characters, commas in place of the LFs, status "CRILL".
const char* CannedMeasurement(int index);
// The next canned reply in turn with its status word replaced by `status`
// (5 letters), into `reply` of `size` bytes.  Cycles through the 11.
void NextCannedMeasurement(const char* status, char* reply, std::size_t size);
// An emulated answer: `text` into `reply` of `size` bytes (cut to fit); 0.
int EmulatedAnswer(char* reply, std::size_t size, const char* text);
// Restarts the canned cycle at the first reply.
void ResetCannedMeasurements();

// ---- Calibration (FamilyCalibration.cpp) ----

// After a calibration: `RefreshStatus`, then 0 while the instrument stays
// calibrated with the summary's letter at `position` (3 UV, 4 lens), or with
// any letter there when the application set nInitialization.  Otherwise the
// summary is marked uncalibrated ('X') and the result is 1; also 1 when the
// status cannot be read.
int CompareCalibrationState(std::size_t position);

// What a member's calibration prompt does its own way.
struct CalibrationForm {
  unsigned reflectancePrompt = 0;   // place the white tile (code 6, "c")
  unsigned transmissionPrompt = 0;  // place the plaque (code 7, "b")
  unsigned retryQuestion = 0;       // after a failed command: calibrate again? (Yes and No)
  bool anyMode = false;             // SendCalibrationCommand's `anyMode`
  void (*storeSummary)() = nullptr;  // the raw status into the summary
  // After the command succeeded and the summary took the raw status: 0 when
  // the instrument's state confirms the calibration.
  int (*confirm)() = nullptr;
  // The prompt offers Cancel, which ends the calibration and then runs this
  // (null: the prompt has OK only).
  void (*onCancel)() = nullptr;
  void (*remember)() = nullptr;     // after a calibration that stands (may be null)
};

// The prompt and the calibration command, repeated while the operator
// answers Yes to the retry question.  0 only for a calibration that stands;
// else 1, with the summary's and raw status's letter 0 'X' when the
// instrument's state refused it.  bCalibrated follows the summary, and a
// calibration that stands restarts the expiry period.
int RunCalibrationPrompt(const CalibrationForm& form);

// The calibration question at connect: for an uncalibrated `word`, unless
// the word examined last had the same letters at every compared position
// (the calibration letter among them) and `force` is clear, the position
// check runs; when it finds nothing and the question is answered Yes, the
// calibration runs.  The word's compared letters are then remembered in
// `remembered` (kStatusLength letters).
struct ConnectCheck {
  unsigned compared;          // bit p: letter p is compared and remembered
  int (*positionsIllegal)();  // non-zero after the boxes of an illegal position
  bool (*ask)();              // the calibration question; true for Yes
  int (*calibrate)();
};
void CheckStatusAtConnect(const ConnectCheck& check, char* remembered, const char* word, bool force);

// ---- The dispatcher the members share (FamilyDispatch.cpp) ----

// What a member does its own way.
struct Member {
  int firstNm = 360;                         // the grid's first wavelength
  int (*initialize)(char* text) = nullptr;   // COMM_INIT
  int (*readStatus)() = nullptr;             // the status query with the member's own post-processing
  int (*switchMode)(int mode, char* text) = nullptr;  // COMM_TRANSMIT (1), COMM_REFLECT (0)
  int (*calibrate)(char* text) = nullptr;    // COMM_CALIBRATE, COMM_CALIBRATE_TRANSMIT
  int (*measure)(double* data, char* text) = nullptr;
  int (*preMeasureCheck)() = nullptr;
  // COMM_STATUS_REFRESH checks the calibration with it after the status
  // query (null: no check).
  int (*compareCalibrationState)() = nullptr;
  // The status word the letter checks read (null: the raw status).
  const char* (*checkedStatus)(const char* text) = nullptr;
  // COMM_RESET queries the serial number only while connected (else " ").
  bool resetNeedsConnection = true;
  void (*beforeClose)() = nullptr;           // COMM_CLOSE, before the port closes
  // Operations the member answers itself (nullopt: the family's answer).
  std::optional<int> (*own)(int operation, double* data, int* argument, char* text) = nullptr;
};

// The dispatcher: 3 attempts (1 for COMM_INSTRSTATUS), the reply cleared,
// then the operation; unknown operations give 0 and touch nothing.
int Dispatch(const Member& member, int operation, double* data, int* argument, char* text);

}  // namespace hubrix::yarrix
