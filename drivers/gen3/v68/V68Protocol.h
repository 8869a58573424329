// What the 6.8 instrument modules (Kelwyn, KelbrookUV) share of their
// protocol: one-letter commands answered with CR LF-terminated lines, a
// 16-digit raw status, a 9-line measurement reply.
//
// Module state beside the state block (stComm): the raw status
// (g_szRawStatus), the status summary (g_szCalibrationStatus, reported by
// GetCalibrationStatus) and the measurement status (g_szMeasurementStatus,
// GetMeasurementStatus), both 6-letter codes; the connected flag
// g_bConnected.
//
// Raw status positions: 0 '1' white calibrated, 1 '1' black calibrated,
// 2 mode ('0' reflectance, '1' transmission, '2' haze), 3 specular ('0'
// included, '1' excluded), 4 UV ('0' included, '1' excluded, other
// partial), 5 lens, 6 aperture, 12 flash voltage ('0' sufficient).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace hubrix::v68 {

constexpr std::size_t kRawStatusLength = 16;
constexpr char kDefaultRawStatus[] = "9900000000000000";

// The last 16-digit status the instrument reported.
extern char g_szRawStatus[kRawStatusLength + 1];
// The index of the next canned measurement (emulation).
extern int g_nCannedIndex;

// ---- Status --------------------------------------------------------------------

// Whether `reply` is a raw status as the instrument sends it: 16 digits.
bool IsRawStatus(const std::string& reply);

// Decodes `raw` (the 16 digits; a shorter text reads as unknown digits) into
// the 6-letter code `code` (7 bytes with the NUL) and sets
// nSpecularComponent, nUVPosition and bCalibrated:
//   0-1: positions 0 and 1 '1' and 2 '0': "CR" (3 '0') or "DR" (3 '1');
//        else 'B' (0 and 1 '1') or 'X', then the mode letter of position 2
//        ('0' R, '1' T, '2' H, other X);
//   2: specular, 3 '0' I, else E;  3: UV, 4 '0' I, '1' O, else P;
//   4: lens, 5 '0' L '1' M '2' S '3' V, else E;
//   5: aperture, 6 '0' L '1' V '2' M '3' S, else E.
void DecodeStatus(const char* raw, char* code);
// The raw status into the summary / the measurement status.
void DecodeIntoSummary();
void DecodeIntoMeasurementStatus();

// ---- Measurement ---------------------------------------------------------------

// The length a measurement reply needs for its 40 values: the status line
// (18), six lines of six values (43 each), four values of the last line.
constexpr std::size_t kMeasurementFieldsEnd = 303;

// Whether `field` is a value as these instruments write it: a percent
// number right-aligned in its field with two decimals ("  7.20", " -1.05",
// "100.00").
bool IsValueField(std::string_view field);

// Reads the 40 values of a measurement reply into `data` (value 0 at 18,
// then +7 within a line and +8 after every sixth value; each 6 characters;
// value = max(reading, 0.001) x 0.01).  Only a reply of the instrument's
// exact shape is read: the status line, the values each right-aligned in 6
// characters with two decimals, commas between them and CR LF after every
// sixth, then CR LF and one check character (with or without its CR LF).
// Anything else (too short, a value of another form, a separator out of
// place, no check line): 111, `data` untouched.  0 otherwise.  `data`
// null: 111.
int ParseMeasurement(const std::string& reply, double* data);

// The 11 canned measurement replies of emulation (each 308 characters: the
// status "1100000000000100", 40 values, a check character, nine lines with
// their CR LF).  `index` is taken modulo 11.
const std::string& CannedMeasurement(int index);
constexpr int kCannedMeasurements = 11;

// ---- Transaction ---------------------------------------------------------------

// Results of a transaction: 0; 2 no complete reply (a partial one, a port or
// write failure); 119 no reply at all, after every try.
constexpr int kNoReply = 119;

// Before a step on the instrument's state (every transaction runs it): the
// first step in emulation takes a copy of the real instrument's raw status,
// status texts and what they decode to; the first step out of emulation
// gives them back.
void FollowEmulation();

struct TransactionOptions {
  // Tries of the channel's transaction (each itself up to 3 attempts).
  int tries = 3;
  // Also strip trailing spaces from a successful reply (with CR and LF).
  bool stripSpaces = false;
  // Emulation (stComm.bEmulationMode and bShowEmulationStatus set): the
  // reply comes from here; its result is the transaction's.  Null: 0 with
  // an empty reply.
  int (*emulate)(const char* command, std::string& reply) = nullptr;
};

// The one transaction: takes VarneoMutex (no time-out), then in emulation
// asks options.emulate; else sets the channel's reply rule (`lines` below 2:
// terminator CR LF; else `lines` CR LF separators, no terminator) and the
// time-out, and runs up to `tries` channel transactions, an empty reply
// counting as 119, the first 0 ending them.  On success the reply without
// its trailing CR and LF (and spaces) goes to `reply`; on failure `reply`
// is left as it was.
int SendCommand(const char* command, std::string& reply, int lines, int timeoutMs,
                const TransactionOptions& options);

// ---- Readiness -----------------------------------------------------------------

struct ReadinessOptions {
  int tries = 5;
  // One status read: its result, and on 0 the 16 digits in `status`.
  int (*read)(std::string& status) = nullptr;
  // Wait 1500 ms (scaled) after every failing try, not only after a low
  // flash voltage.
  bool waitAfterEveryFailure = false;
  // After the last try still low: show this text (0: none).
  unsigned lowVoltageText = 0;
};

constexpr int kLowVoltage = 118;
constexpr unsigned kReadinessWaitMs = 1500;

// Reads the status until position 12 (flash voltage) reads '0' (0) or the
// tries are spent: a read that succeeded with another digit there counts as
// 118.  Returns the last try's result.
int WaitUntilReady(const ReadinessOptions& options);

}  // namespace hubrix::v68
