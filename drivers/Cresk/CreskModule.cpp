// The Cresk instrument module: transaction, identity, channels, the range
// checks, calibration, measurement, status, connection, defaults and the
// emulation simulator.
#include "CreskModule.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <plat/number.h>
#include <plat/rc.h>
#include <plat/registry.h>

#include "Gen3App.h"
#include "Gen3Connect.h"
#include "Gen3Panel.h"
#include "app/DriverApp.h"
#include "Gen3Log.h"
#include "CreskResourceIds.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "expiration/CalibrationExpiration.h"
#include "panel/MessageBox.h"
#include "serial/CommMutex.h"
#include "serial/DriverPort.h"
#include "serial/SerialNumberEntry.h"
#include "text/DecimalField.h"
#include "text/TextHelpers.h"

namespace cresk {

namespace {

// Talks to the spectrophotometer, or to a built-in simulator in emulation, and turns its channel
// counts into calibrated reflectance. Transact carries the commands, and ParseChannels makes
// sample/reference ratios of the reply. CalibrateTiles measures the black and white standards and
// derives a slope A1 and an offset A0 per channel, which ConvertSpectrum applies to later
// measurements. These arrays live in the one object behind Arrays(). The first letter of the
// global status texts, 'D' or 'X', decides whether a measurement may go ahead, and BuildStatus
// recomputes it from the arrays. SetCreskDefaults clears this state, so a calibration has to
// follow it.
bool Emulating() { return stComm.bEmulationMode != 0; }
CDiagnosticsLog& Log() { return hubrix::gen3::TheDiagnosticsLog(); }

constexpr int kChecksReferences = 0, kChecksStandards = 1, kChecksWhite = 2, kChecksBlack = 3;

int Wavelength(int k) { return 400 + 20 * k; }

}  // namespace

ChannelState& Arrays() {
  static ChannelState arrays;
  return arrays;
}

void ClearArrays() { Arrays() = ChannelState{}; }

// A null status is allowed; any other must point to a buffer of at least kExportTextSize
// characters.
void SetCallerStatus(char* status, const char* text) {
  if (status != nullptr) CopyBoundedText(status, kExportTextSize, text);
}

// The status texts and the counts kept by TheStandardCounts are not reset here.
void ResetModuleState() {
  ClearArrays();
  Simulator() = CInstrumentSimulator{};
}

// ---- Transaction -------------------------------------------------------------

int Transact(const char* command, std::string& reply, int count, int timeoutMs) {
  // Held until return, so the retries and the closing of the port belong to the same exchange and
  // no other holder of the lock can send in between.
  CCommMutexLock guard;
  reply.clear();
  if (Emulating()) return Simulator().Answer(command, reply);
  CCommPort& port = DriverCommPort();
  port.SetPortName(stComm.szPort);
  port.SetBaudRate(stComm.nBaudRate);
  port.SetHoldOpen(stComm.bHoldPortOpen != 0);
  if (!port.IsOpen() && port.Open(stComm.szPort, stComm.nBaudRate) != 0) return RESULT_NO_RESPONSE;
  // The extra byte keeps the buffer non-empty for commands sent with a count of 0, such as
  // "T32\r".
  std::vector<char> buffer(static_cast<std::size_t>(count) + 1, '\0');
  int result = RESULT_RETRY;
  // RESULT_RETRY alone leads to another attempt; success or another failure ends the loop. If
  // every try asks for a retry, that code goes to the caller.
  for (int attempt = 0; attempt < kTries && result == RESULT_RETRY; ++attempt)
    result = port.TransactBytes(command, buffer.data(), count, timeoutMs);
  // On success the reply has exactly count bytes, zero bytes included; after a failure it stays
  // empty.
  if (result == 0) reply.assign(buffer.data(), static_cast<std::size_t>(count));
  if (stComm.bHoldPortOpen == 0) port.Close();
  return result;
}

int OpenInstrumentPort() {
  if (Emulating()) return 0;
  CCommPort& port = DriverCommPort();
  port.SetCommTimeouts(10, 0, 0, 0, 5000);
  port.SetBaudRate(stComm.nBaudRate);
  port.SetPortName(stComm.szPort);
  port.SetHoldOpen(stComm.bHoldPortOpen != 0);
  CDriverInterface driver;
  driver.ConfigurePort();
  const int result = port.Open(stComm.szPort, stComm.nBaudRate);
  // Without hold-open this call just proves that the port can be opened; Transact opens it again
  // for each exchange.
  if (result == 0 && stComm.bHoldPortOpen == 0) port.Close();
  return result;
}

// ---- Identity ----------------------------------------------------------------

namespace {

// The identity as the instrument writes it: eight fields of a number with
// two decimals, each followed by a comma ("2039.00,0009.81,...").  Its fields
// into `fields`; false for a reply of any other shape.
constexpr int kIdentityFields = 8;

// The eighth comma must end the reply, so a ninth field or a trailing character is refused. The
// caller's fields change only when the whole reply fits.
bool IdentityFields(const std::string& reply, std::vector<std::string>& fields) {
  std::vector<std::string> read;
  std::string_view rest(reply);
  for (int i = 0; i < kIdentityFields; ++i) {
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos || !IsFixedPointField(rest.substr(0, comma), 2)) return false;
    read.emplace_back(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  if (!rest.empty()) return false;
  fields = std::move(read);
  return true;
}

// "y" and its fields: 0; the transfer's failure; 1 a reply of another
// length; 112 a reply of that length in another shape.
int ReadIdentityFields(std::vector<std::string>& fields, int timeoutMs) {
  std::string reply;
  const int result = Transact("y\r", reply, kIdentityBytes, timeoutMs);
  if (result != 0) return result;
  if (reply.size() != static_cast<std::size_t>(kIdentityBytes)) return RESULT_FAILED;
  return IdentityFields(reply, fields) ? 0 : RESULT_BAD_SERIAL;
}

}  // namespace

// The serial number is the model name followed by the first identity field without its decimals:
// "2039.00" adds 2039. The serial buffer is left alone on failure, and a null one makes this a
// plain check of the line.
int ReadIdentity(char* serial, std::size_t size) {
  std::vector<std::string> fields;
  if (const int r = ReadIdentityFields(fields, kConnectTimeoutMs); r != 0) return r;
  // A serial number is a count: no minus, and within an int.
  const std::optional<double> value = plat::ReadDecimal(fields[0]);
  // The 2e9 bound lies below the largest 32-bit int, 2147483647, so the cast below cannot
  // overflow.
  if (fields[0][0] == '-' || !value || *value > 2e9) return RESULT_BAD_SERIAL;
  char text[64];
  std::snprintf(text, sizeof text, "%s%d", kModelName, static_cast<int>(*value));
  if (serial != nullptr) CopyBoundedText(serial, size, text);
  return 0;
}

// The version is the second identity field without its leading zeros: "0009.81" becomes "9.81",
// and "0000.00" becomes ".00". It is left unchanged when the identity cannot be read.
int ReadEpromVersion(std::string& version) {
  std::vector<std::string> fields;
  if (const int r = ReadIdentityFields(fields, kCommandTimeoutMs); r != 0) return r;
  std::string field = fields[1];
  field.erase(0, field.find_first_not_of('0') == std::string::npos ? field.size() : field.find_first_not_of('0'));
  version = field;
  return 0;
}

int ResetAndIdentify(char* serial, std::size_t size, std::string& version) {
  std::string reply;
  if (const int r = Transact("RS\r", reply, kResetBytes, kCommandTimeoutMs); r != 0) return r;
  const int result = ReadIdentity(serial, size);
  if (result == 0) {
    // The version is a bonus: failing to read it does not change the result, which rests on the
    // reset and the serial number.
    ReadEpromVersion(version);
    BuildStatus(g_szInstrumentStatus);
  }
  return result;
}

// ---- Channels ----------------------------------------------------------------

namespace {

// A count as the instrument writes it: a sign ('+' or '-') and six digits.
bool SignedCount(const std::string& text, std::size_t at, long* value) {
  // Reads seven characters from at without testing the length, so the caller must have checked the
  // size of the reply. The value is the bare magnitude; applying the sign is left to the caller.
  if (text[at] != '+' && text[at] != '-') return false;
  long v = 0;
  for (std::size_t i = at + 1; i < at + 7; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

void LogChannelLines(const std::string& reply) {
  Log().Write("Sample      Reference");
  for (int k = 0; k < kChannels; ++k) {
    const std::size_t at = 14 * static_cast<std::size_t>(k);
    char line[64];
    std::snprintf(line, sizeof line, "%c%s     %c%s", reply[at], reply.substr(at + 1, 6).c_str(), reply[at + 7],
                  reply.substr(at + 8, 6).c_str());
    Log().Write(line);
  }
}

}  // namespace

// A malformed reply returns RESULT_NO_STATUS and leaves the outputs untouched. A reference count
// that is too low returns RESULT_MEASUREMENT_HALTED, yet the outputs are filled, with ratio 0 in
// that channel.
int ParseChannels(const std::string& reply, Channels& ratios, Counts* samples, Counts* references) {
  if (reply.size() != static_cast<std::size_t>(kMeasurementBytes)) return RESULT_NO_STATUS;
  Channels r{};
  Counts s{}, ref{};
  int result = 0;
  for (int k = 0; k < kChannels; ++k) {
    // Each channel takes 14 characters, a signed six-digit sample and then a reference of the same
    // form, so channel 2 starts at 28 and its reference at 35.
    const std::size_t at = 14 * static_cast<std::size_t>(k);
    long sample = 0, reference = 0;
    if (!SignedCount(reply, at, &sample) || !SignedCount(reply, at + 7, &reference)) return RESULT_NO_STATUS;
    if (reply[at] == '-') sample = -sample;
    const auto i = static_cast<std::size_t>(k);
    s[i] = sample;
    // The sign is not applied yet, so this tests the magnitude: 0 and 1 are refused, which also
    // keeps the division below from dividing by zero. The loop goes on, so the other channels
    // still get their ratios.
    if (reference < 2) {
      ref[i] = reference;
      r[i] = 0;
      result = RESULT_MEASUREMENT_HALTED;
      continue;
    }
    if (reply[at + 7] == '-') reference = -reference;
    ref[i] = reference;
    // A sample of 380000 over a reference of 400000 gives 0.95.
    r[i] = static_cast<double>(sample) / static_cast<double>(reference);
  }
  ratios = r;
  if (samples != nullptr) *samples = s;
  if (references != nullptr) *references = ref;
  return result;
}

// Transfer failures of the MM command are all reported as RESULT_NO_STATUS. With a low reference
// the ratios and kept counts are updated although the result is not 0, so callers must go by the
// result.
int MeasureChannels(int kind, Channels& ratios) {
  std::string reply;
  int result = 0;
  if (Emulating()) {
    // Tile data bypasses Transact, because the simulator answers MM with a sample spectrum and
    // cannot tell which standard is meant.
    reply = CInstrumentSimulator::CannedChannels(kind);
  } else {
    std::string none;
    // Both commands are sent with a count of 0 and their results are ignored; a dead line shows in
    // the MM exchange that follows.
    Transact("T32\r", none, 0, kCommandTimeoutMs);
    Transact("i,20\r", none, 0, kCommandTimeoutMs);
    result = Transact("MM\r", reply, kMeasurementBytes, kCommandTimeoutMs);
  }
  if (result != 0 || reply.size() != static_cast<std::size_t>(kMeasurementBytes)) return RESULT_NO_STATUS;
  Counts samples{}, references{};
  Channels parsed{};
  result = ParseChannels(reply, parsed, &samples, &references);
  if (result == RESULT_NO_STATUS) return result;
  ratios = parsed;
  Log().Write(kind == kBlackTrap ? "BLACK TILE CALIBRATION DATA" : "WHITE TILE CALIBRATION DATA");
  LogChannelLines(reply);
  // The counts are kept until the calibration they belong to passed: only
  // then do they reach the instrument's file (SaveStandardCounts).
  StandardCounts& kept = TheStandardCounts(kind);
  kept.samples = samples;
  kept.references = references;
  kept.measured = true;
  return result;
}

StandardCounts& TheStandardCounts(int kind) {
  static StandardCounts black, white;
  return kind == kBlackTrap ? black : white;
}

// Clearing the flags makes a second call write nothing until a standard has been measured again.
void SaveStandardCounts() {
  StandardCounts& black = TheStandardCounts(kBlackTrap);
  StandardCounts& white = TheStandardCounts(kWhiteTile);
  if (black.measured) SaveBlackChannels(black.samples, black.references);
  if (white.measured) SaveWhiteChannels(white.samples, white.references);
  black.measured = white.measured = false;
}

namespace {

// Prompts and measures until it succeeds or the user declines a retry. Range checks are not made
// here; CalibrateTiles does them on the values returned.
int MeasureStandard(int kind, unsigned prompt, Channels& values) {
  for (;;) {
    MessageBoxById(prompt, MB_OK | MB_ICONINFORMATION);
    if (MeasureChannels(kind, values) == 0) {
      // BuildStatus gives 'D' only if this letter is already 'D', so it is set first. The call may
      // turn it back to 'X': after the black measurement of a first calibration the white values
      // are still 0 and fail their check.
      g_szInstrumentStatus[0] = 'D';
      BuildStatus(g_szInstrumentStatus);
      BuildStatus(g_szCalibrationStatus);
      return 0;
    }
    g_szInstrumentStatus[0] = 'X';
    // No one answering ends the retries: No is the default.
    if (MessageBoxById(IDS_CRESK_RETRY_STANDARD, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      BuildStatus(g_szInstrumentStatus);
      BuildStatus(g_szCalibrationStatus);
      return RESULT_NO_RESPONSE;
    }
  }
}

}  // namespace

int MeasureWhiteTile(Channels& WW) { return MeasureStandard(kWhiteTile, IDS_CRESK_PLACE_WHITE, WW); }
int MeasureBlackTrap(Channels& WS) { return MeasureStandard(kBlackTrap, IDS_CRESK_PLACE_BLACK, WS); }

// ---- Range checks ------------------------------------------------------------

namespace {

struct Limits {
  bool white, black;
  double whiteLow, whiteHigh, blackLow, blackHigh;
  const char* whiteName;
  const char* blackName;
  bool spread;  // white must exceed black
};

// The references are remissions on a scale near 100, while the measured standards are count ratios
// near 1, hence 90 to 200 against 0.5 to 2.0 for white.
Limits LimitsOf(int check) {
  switch (check) {
    case kChecksReferences:
      return {true, true, 90.0, 200.0, 0.0, 1.5, "White Tile Remission Value", "Black Tile Remission Value", false};
    case kChecksStandards:
      return {true, true, 0.5, 2.0, 0.0, 1.5, "White Standard Measurement Value", "Black Standard Measurement Value",
              true};
    case kChecksWhite:
      return {true, false, 0.5, 2.0, 0, 0, "White Standard Measurement Value", "", false};
    default:
      return {false, true, 0, 0, 0.0, 1.5, "", "Black Standard Measurement Value", false};
  }
}

// The message of one value against its limits ("" when it passes).
std::string ValueMessage(const char* name, int nm, double value, double low, double high) {
  char text[200];
  // Written as a negated comparison so that NaN, for which every ordering test is false, is
  // reported too. The limits themselves pass: a black value of 1.5 is accepted.
  if (!(value >= low)) {
    plat::FormatDecimal(text, sizeof text, "%s @ %dnm is less than %3.2f.  Actual Value: %3.2f", name, nm, low, value);
    return text;
  }
  if (!(value <= high)) {
    plat::FormatDecimal(text, sizeof text, "%s @ %dnm is greater than %3.2f.  Actual Value: %3.2f", name, nm, high, value);
    return text;
  }
  return "";
}

int RunCheck(const Channels& white, const Channels& black, int check, bool log) {
  const std::string message = RangeMessage(white, black, check);
  if (message.empty()) return 0;
  if (log) {
    Log().Write(message.c_str());
    Log().Write("");
  }
  return RESULT_VALUE_OUT_OF_RANGE;
}

}  // namespace

// Reports just the first failure, going up the wavelengths, with black before white within a
// channel. An empty text means that the check passed.
std::string RangeMessage(const Channels& white, const Channels& black, int check) {
  const Limits l = LimitsOf(check);
  for (int k = 0; k < kChannels; ++k) {
    const auto i = static_cast<std::size_t>(k);
    std::string whiteMessage, blackMessage;
    if (l.white) whiteMessage = ValueMessage(l.whiteName, Wavelength(k), white[i], l.whiteLow, l.whiteHigh);
    if (l.black) blackMessage = ValueMessage(l.blackName, Wavelength(k), black[i], l.blackLow, l.blackHigh);
    if (!blackMessage.empty()) return blackMessage;
    if (!whiteMessage.empty()) return whiteMessage;
    // The ranges overlap, so black 1.2 and white 0.9 would both pass on their own. CalibrateTiles
    // divides by this difference, so it must be above zero.
    if (l.spread && !(white[i] - black[i] > 0)) {
      char text[200];
      plat::FormatDecimal(text, sizeof text,
                    "White Standard Measurement Value @ %dnm does not exceed the Black Standard Measurement Value.  "
                    "White: %3.2f  Black: %3.2f",
                    Wavelength(k), white[i], black[i]);
      return text;
    }
  }
  return "";
}

int CheckReferenceRemissions(const Channels& RW, const Channels& RS, bool log) {
  return RunCheck(RW, RS, kChecksReferences, log);
}
int CheckMeasuredStandards(const Channels& WW, const Channels& WS, bool log) {
  return RunCheck(WW, WS, kChecksStandards, log);
}
// The empty array fills the place of the other standard, whose test LimitsOf switches off for this
// check.
int CheckWhiteMeasurement(const Channels& WW, bool log) { return RunCheck(WW, Channels{}, kChecksWhite, log); }
int CheckBlackMeasurement(const Channels& WS, bool log) { return RunCheck(Channels{}, WS, kChecksBlack, log); }

// ---- Status and calibration --------------------------------------------------

void BuildStatus(char* code) {
  const ChannelState& a = Arrays();
  // Logging is off because this runs often and would repeat the same range message in the log.
  const bool valid = CheckReferenceRemissions(a.RW, a.RS, false) == 0 && CheckMeasuredStandards(a.WW, a.WS, false) == 0 &&
                     g_szInstrumentStatus[0] == 'D';
  char text[8] = "XREILL";
  text[0] = valid ? 'D' : 'X';
  CopyBoundedText(code, kStatusTextSize, text);
  stComm.nSpecularComponent = 1;
  stComm.nApertureSize = 0;
  stComm.bCalibrated = valid ? 1 : 0;
}

namespace {

void LogStatus() {
  Log().WriteRaw("Instrument Status: ");
  Log().Write(g_szInstrumentStatus);
  Log().Write("Calibration Status: ");
  Log().Write(g_szCalibrationStatus);
}

void LogArray(const char* name, const Channels& values) {
  Log().Write(name);
  Log().WriteValues(values.data(), kChannels);
}

}  // namespace

// Runs attempts until one passes or the user gives up, then computes the coefficients, rebuilds
// the status and logs the arrays. Measurements go directly into the shared arrays, so an abandoned
// attempt may leave new WW or WS values beside the old A1 and A0.
int CalibrateTiles() {
  ChannelState& a = Arrays();
  int result = 0;
  for (;;) {
    // Drops counts left by an earlier attempt, so that SaveStandardCounts writes those of the
    // attempt that passed.
    TheStandardCounts(kBlackTrap).measured = TheStandardCounts(kWhiteTile).measured = false;
    Log().Write("DoCalibration BEFORE Calibration");
    LogStatus();
    Log().Write("");
    bool passed = false;
    // No tile is measured while the references are out of range; control goes on to the reload
    // below.
    if (CheckReferenceRemissions(a.RW, a.RS) == 0) {
      if (MeasureBlackTrap(a.WS) != 0 || CheckBlackMeasurement(a.WS) != 0) {
        MessageBoxText("Black Calibration FAILED!", MB_OK | MB_ICONERROR);
      } else if (MeasureWhiteTile(a.WW) != 0 || CheckWhiteMeasurement(a.WW) != 0 ||
                 CheckMeasuredStandards(a.WW, a.WS) != 0) {
        MessageBoxText("White Calibration FAILED!", MB_OK | MB_ICONERROR);
      } else {
        passed = true;
      }
    }
    if (passed) {
      result = 0;
      break;
    }
    // A failed attempt reads the references again, or has them typed in when some are missing,
    // before the user is asked about another pass.
    result = LoadReferenceRemissions(a.RW, a.RS);
    // No one answering ends the retries: No is the default.
    if (MessageBoxText("Do you want to reattempt calibration?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      result = RESULT_NOT_CALIBRATED;
      break;
    }
  }
  if (result == 0) {
    for (std::size_t k = 0; k < kChannels; ++k) {
      // Fits the line through both standards. With RW 95, RS 0.5, WW 0.95 and WS 0.005, A1 is 94.5
      // / 0.945 = 100 and A0 is 95 - 100 * 0.95 = 0. CheckMeasuredStandards has already ensured
      // that the divisor is above zero.
      a.A1[k] = (a.RW[k] - a.RS[k]) / (a.WW[k] - a.WS[k]);
      a.A0[k] = a.RW[k] - a.A1[k] * a.WW[k];
    }
  }
  BuildStatus(g_szInstrumentStatus);
  BuildStatus(g_szCalibrationStatus);
  // The rebuilt status has the last word: an 'X' turns the result into RESULT_NOT_CALIBRATED
  // whatever the loop returned.
  if (g_szInstrumentStatus[0] == 'X') {
    MessageBoxText("The spectrophotometer failed to calibrate!", MB_OK | MB_ICONERROR);
    stComm.bCalibrated = 0;
    result = RESULT_NOT_CALIBRATED;
  } else {
    stComm.bCalibrated = 1;
    // Only a calibration that passed restarts the expiry: one given up on
    // leaves the earlier calibration's period running as it was.
    if (result == 0) {
      SaveStandardCounts();
      TheCalibrationExpiration().Restart();
    }
  }
  Log().Write("DoCalibration AFTER Calibration");
  LogArray("A1", a.A1);
  LogArray("A0", a.A0);
  LogArray("RW", a.RW);
  LogArray("RS", a.RS);
  LogArray("WW", a.WW);
  LogArray("WS", a.WS);
  LogStatus();
  return result;
}

// ---- Measurement -------------------------------------------------------------

int ConvertSpectrum(double* data, const std::string& reply) {
  Channels ratios{};
  const int result = ParseChannels(reply, ratios);
  if (result != 0) return result;
  const ChannelState& a = Arrays();
  // The array runs from 360 to 740 nm in steps of 20. The measured channels start at index 2,
  // which is 400 nm; the two places at either end are extrapolated.
  double values[20] = {};
  for (std::size_t k = 0; k < kChannels; ++k) {
    const double v = a.A1[k] * ratios[k] + a.A0[k];
    // Results are held at 0.001 or more and then scaled from percent to a fraction: 50 becomes
    // 0.5, and a zero or negative value becomes 0.00001.
    values[2 + k] = (v > 0.001 ? v : 0.001) * 0.01;
  }
  ExtrapolateSpectrum(values, 2, 2, 0);
  ExtrapolateSpectrum(values, 17, 2, 1);
  // With no output array the reply has still been parsed, so the call serves as a check of the
  // reply.
  if (data == nullptr) return 0;
  // The caller's array needs room for 40 values at a 10 nm interval and for 20 otherwise.
  if (stComm.nWavelengthInterval == 10)
    Interpolate20To10nm(values, 20, data, 40);
  else
    std::copy(std::begin(values), std::end(values), data);
  return 0;
}

// Unlike MeasureChannels, this goes through Transact in emulation too, so the simulator supplies a
// changing sample spectrum.
int MeasureSpectrum(double* data) {
  std::string none, reply;
  Transact("T32\r", none, 0, kCommandTimeoutMs);
  Transact("i,20\r", none, 0, kCommandTimeoutMs);
  if (const int r = Transact("MM\r", reply, kMeasurementBytes, kCommandTimeoutMs); r != 0) return r;
  if (reply.size() != static_cast<std::size_t>(kMeasurementBytes)) return RESULT_NO_STATUS;
  Log().Write("MEASUREMENT DATA");
  LogChannelLines(reply);
  return ConvertSpectrum(data, reply);
}

// An 'X' in the calibration status leads to an offer to calibrate, and without a successful
// calibration nothing is measured. Failures of MeasureSpectrum all reach the caller as
// RESULT_MEASUREMENT_HALTED.
int MeasureOperation(double* data, char* status) {
  [[maybe_unused]] plat::ui::WaitCursor wait;
  Log().Write("COMM_MEASURE");
  Log().WriteRaw("Calibration Status BEFORE measurement: ");
  Log().Write(g_szCalibrationStatus);
  int result = 0;
  if (g_szCalibrationStatus[0] == 'X') {
    if (MessageBoxById(IDS_CRESK_NOT_CALIBRATED_ASK, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      result = CalibrateTiles();
      // Copied before the result is tested, so the caller also gets the status of a failed
      // calibration.
      SetCallerStatus(status, g_szCalibrationStatus);
      if (result != 0) return result;
      MessageBoxById(IDS_CRESK_PLACE_SAMPLE, MB_OK | MB_ICONINFORMATION);
    } else {
      MessageBoxText(
          "You have chosen NOT to calibrate.  Measurements cannot be taken until the spectrophotometer is "
          "calibrated.",
          MB_OK | MB_ICONINFORMATION);
      result = RESULT_MEASUREMENT_HALTED;
    }
  }
  if (result == 0) {
    if (MeasureSpectrum(data) != 0) {
      result = RESULT_MEASUREMENT_HALTED;
    } else {
      BuildStatus(g_szInstrumentStatus);
      CopyBoundedText(g_szMeasurementStatus, kStatusTextSize, g_szInstrumentStatus);
      SetCallerStatus(status, g_szInstrumentStatus);
      BuildStatus(g_szCalibrationStatus);
    }
  }
  Log().Write("Instrument & Calibration Status AFTER measurement: ");
  LogStatus();
  return result;
}

// ---- Defaults ----------------------------------------------------------------

namespace {

// The whole number a text starts with, read as the C library's atoi reads
// it (blanks, a sign, digits; "1abc" is 1); 0 when there is none and when
// it lies outside the int range.
int LeadingInteger(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  // std::from_chars takes a minus but no plus, so a plus is skipped here. In "+-5" it is left in
  // place, which makes the conversion fail and give 0, as atoi does.
  if (at < text.size() && text[at] == '+' && at + 1 < text.size() && text[at + 1] != '-') ++at;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  return error == std::errc() ? value : 0;
}

}  // namespace

// The order matters: the descriptor is emptied, the common defaults are filled in, and then this
// instrument's own values replace some of them. Calling it again discards the serial number, the
// port settings and the calibration.
void SetCreskDefaults() {
  stComm = InstrumentDescriptorEx{};
  SetLaterDefaults(kModelName);
  InstrumentDescriptorEx& s = stComm;
  SetBoundedText(s.szEmulationName, kModelName);
  SetBoundedText(s.szInstrumentName, kModelName);
  SetBoundedText(s.szSerialPrefix, kModelName);
  // The later defaults give the line: "COM1:", 8 data bits, no parity, one
  // stop bit, RS-232, held open; this instrument talks at 9600 baud.
  s.nBaudRate = s.nDefaultBaudRate = 9600;
  s.nDriverRevision = 13;
  s.nReserved1 = 4;
  s.nAngleCount = 1;
  hubrix::gen3::SetWavelengthInterval(20);
  s.nStatusLength = 6;
  s.nGeometry = 0;
  s.nTriggerMode = 0;
  s.nVSAVMode = 0;
  s.bTransmissionSupported = s.bReflectanceTransmissionSupported = s.bSCESupported = 0;
  s.bReflectanceSupported = s.bOverLightOverDarkSupported = s.bShowEmulationStatus = 1;
  s.bSCISupported = s.bAssessmentsSupported = 1;
  s.nCalventoID = 0;
  s.bCalventoEnabled = 0;
  s.bSerialEntryRequired = 0;
  // The leading 'X' marks the instrument as uncalibrated, so MeasureOperation asks for a
  // calibration first.
  for (char* text : {g_szInstrumentStatus, g_szCalibrationStatus, g_szMeasurementStatus})
    CopyBoundedText(text, kStatusTextSize, "XRIILL");
  ClearArrays();

  // The diagnostics switch: a plain log on C:\Cresk_DIAG.TXT.
  plat::reg::Key key;
  if (key.Open(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers\\", plat::reg::kRead) ==
      plat::reg::kOk) {
    std::string value;
    if (key.QueryString("Cresk Diagnostics", value) == plat::reg::kOk && value.size() <= 128 &&
        LeadingInteger(value) == 1) {
      hubrix::gen3::SetDiagnosticsLogForm(CDiagnosticsLog::Form::kPlain);
      Log().Open("C:\\Cresk_DIAG.TXT");
    }
  }
}

// ---- Simulator ---------------------------------------------------------------

std::string CInstrumentSimulator::CannedChannels(int kind) {
  std::string text;
  for (int k = 0; k < kChannels; ++k) {
    const long reference = 400000;
    // Gives ratios that pass the range checks: at 400 nm black is 1600 / 400000 = 0.004 and white
    // is 380000 / 400000 = 0.95.
    const long sample = kind == kBlackTrap ? 1600 + 10 * k : 380000 - 200 * k;
    char group[32];
    std::snprintf(group, sizeof group, "+%06ld+%06ld", sample, reference);
    text += group;
  }
  return text;
}

// The command is cut at the first blank or line end, so "T32\r" is matched as "T32". An unknown
// command shows a message and returns RESULT_FAILED, which Transact passes on without a retry.
int CInstrumentSimulator::Answer(const char* command, std::string& reply) {
  reply.clear();
  const std::string line(command);
  const std::string word = line.substr(0, line.find_first_of(" \r\n"));
  if (word == "MM") {
    std::string text;
    for (int k = 0; k < kChannels; ++k) {
      // m_next shifts the ramp by one channel per measurement, so successive spectra differ. The
      // first starts at 100000 (ratio 0.25) and the second at 107000; the series repeats after 13.
      const long sample = 100000 + 7000 * ((k + m_next) % kChannels);
      char group[32];
      std::snprintf(group, sizeof group, "+%06ld+%06ld", sample, 400000L);
      text += group;
    }
    m_next = (m_next + 1) % 13;
    reply = text;
    return 0;
  }
  if (word == "y") {
    // Has the shape IdentityFields demands, with the closing comma, and yields serial number 2039
    // and version 9.81.
    reply = "2039.00,0009.81,0000.00,0000.00,0011.00,0016.20,0000.00,1039.00,";
    return 0;
  }
  if (word == "R") {
    reply = "I50000\r\n>";
    return 0;
  }
  if (word == "RS") {
    reply = "Z\rZ\r";
    return 0;
  }
  if (word == "T32" || word == "i,20") return 0;
  const std::string message =
      "The following unknown command was received in the spectrophotometer simulator:\r\r" + line;
  MessageBoxText(message.c_str(), MB_OK | MB_ICONINFORMATION);
  reply = "UNKNOWN COMMAND";
  return RESULT_FAILED;
}

CInstrumentSimulator& Simulator() {
  static CInstrumentSimulator simulator;
  return simulator;
}

}  // namespace cresk

using namespace cresk;

void ExchangeInstrumentSettings(bool store) {
  hubrix::later::CMainSection main;
  hubrix::gen3::ExchangeHoldPortOpen(main, store);
}

// Starts from the port's default settings and changes the line values on them. Without defaults
// the port is left as it is, and 0 is returned all the same.
int CDriverInterface::ConfigurePort() {
  CCommPort& port = DriverCommPort();
  plat::serial::DCB dcb{};
  if (port.GetDefaultDcb(&dcb) != 0) return 0;
  SetDcbLine(dcb);
  port.SetDcb(dcb);
  return 0;
}

// Opens the port, identifies the instrument, makes sure of references and standards, and offers a
// calibration. There is no early return, so the status texts are rebuilt and the progress window
// is closed after a failure too.
int CDriverInterface::Connect(char* status) {
  hubrix::gen3::BeginConnect();
  if (!Emulating()) ShowProgress(kModelName, "Attempting to communicate with the spectrophotometer...");
  int result = OpenInstrumentPort();
  if (result == 0) {
    // The serial number must be in stComm before the references are loaded, because it names the
    // file they come from.
    const int identity = ReadIdentity(stComm.szSerialNumber, sizeof stComm.szSerialNumber);
    // A line that carries nothing ends here; a reply of the wrong form goes on
    // to the entry of the serial number.
    if (identity == RESULT_RETRY || identity == RESULT_NO_RESPONSE || identity == RESULT_REQUEST_FAILED)
      result = identity;
  }
  if (result == 0 && stComm.szSerialNumber[0] == '\0')
    RunSerialNumberEntry(stComm.szSerialNumber, kModelName, kModelName);
  if (result == 0) {
    UpdateProgress("Initializing driver...");
    ChannelState& a = Arrays();
    // After SetCreskDefaults the references are zeros and fail this check, which is what triggers
    // loading them from the file. References already in range are kept without reading it.
    if (CheckReferenceRemissions(a.RW, a.RS) != 0 && LoadReferenceRemissions(a.RW, a.RS) != 0)
      g_szCalibrationStatus[0] = 'X';
    bool ask = false;
    if (CheckMeasuredStandards(a.WW, a.WS) != 0) {
      g_szCalibrationStatus[0] = 'X';
      ask = true;
    } else {
      ask = g_szCalibrationStatus[0] == 'X';
    }
    // Declining leaves result at 0, so the instrument connects uncalibrated. Accepting makes the
    // connection depend on the calibration's result.
    if (ask && MessageBoxById(IDS_CRESK_CONNECT_CALIBRATE_ASK, MB_YESNO | MB_ICONQUESTION) == IDYES)
      result = CalibrateTiles();
  }
  BuildStatus(g_szInstrumentStatus);
  BuildStatus(g_szCalibrationStatus);
  // On connecting, the caller's text receives the serial number, not a status code.
  SetCallerStatus(status, stComm.szSerialNumber);
  if (result == 0) {
    // Emulation reports working communications but leaves g_bConnected at 0, which is why the
    // offer below tests for emulation as well.
    g_bConnected = Emulating() ? 0 : 1;
    stComm.bCommunications = 1;
  }
  if (g_bConnected == 0 && !Emulating()) hubrix::gen3::OfferEmulation();
  CloseProgress();
  return result;
}
