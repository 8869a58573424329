// The Halset instrument module: command table, registers, set-up, status,
// version, connection, calibration, direct measurement and emulation.
#include "HalsetModule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/rc.h>

#include "Gen3Connect.h"
#include "Gen3Log.h"
#include "HalsetResourceIds.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/SharedExportSet.h"
#include "expiration/CalibrationExpiration.h"
#include "panel/MessageBox.h"
#include "serial/CommMutex.h"
#include "serial/DriverPort.h"
#include "text/TextHelpers.h"

namespace halset {

// Value-initialized until SetHalsetDefaults copies kDefaultTable into it, so the defaults must be
// set before the first SendTableCommand. ReadMeasurement also takes the exact length of a good
// reply from here.
std::array<TableEntry, kCommandCount> g_commandTable{};

namespace {

// Each row pairs a command with the reply length that SendTableCommand expects for it. A row's
// position is its index, so the order must match the command constants. One row can hold several
// CR-terminated parts, which go out in a single transaction.
constexpr TableEntry kDefaultTable[kCommandCount] = {
    {"m\rg\r", 668},
    {"o\r", 668},
    {"1k\rg\r", HALSET_TRIGGER_LENGTH},
    {"#u\rg\r0u\rg\r", 0},
    {"x\r", 36},
    {"v\r", 22},
    {"t\r", 4},
    {"##t\r", 0},
    {"\r", 0},
    {"86y\rg\r", 0},
    {"p\rg\r", 0},
    {"xhvizljd\rg\r", 0},
    {"lm\rg\r", 0},
    {"22y\rg\r", 0},
};

// Waits of the protocol (scaled ms).
constexpr std::uint32_t kWakeLineWaitMs = 500;
constexpr std::uint32_t kSetUpWaitMs = 500;
constexpr std::uint32_t kWakeFrameWaitMs = 750;
constexpr int kWakeFrameTimeoutMs = 250;
constexpr int kRegisterTimeoutMs = 5000;
constexpr int kRegisterReplyLength = 4;  // two digits, CR LF
constexpr int kSerialReplyLength = 8;    // two lines of two digits
constexpr int kVersionTimeoutMs = 5000;
constexpr int kMeasureTimeoutMs = 15000;
// Attempts in all, the first one included.
constexpr int kTableTries = 3;
// Characters of the version reply that reach the caller: a 22-byte reply loses its last two, while
// the 18 bytes of the emulated reply pass whole, CR LF included.
constexpr std::size_t kVersionLength = 20;

// The set-up registers and the values they must hold, in the order they are written.
struct SetUpValue {
  const char* address;
  int value;
};
// SetUpInstrument stops at the first register that fails, so the ones after it keep what the
// instrument held.
constexpr SetUpValue kSetUpRegisters[] = {{"0fb", 3}, {"0fd", 1}, {"0db", 0}, {"0f8", 0}, {"0f7", 1},
                                 {"0f9", 0}, {"0f6", 0}, {"0fa", 0}, {"0f1", 1}};

constexpr char kCalibrationRegister[] = "004";
constexpr char kApertureRegister[] = "19B";
constexpr char kSerialCommand[] = "174173i\r";

constexpr char kCalibrationModeText[] =
    "The spectrophotometer has been placed in calibration mode for you.  Please follow the directions on "
    "the spectrophotometer's display in order to proceed with calibration."
    "\nIf you are uncertain as to how to calibrate your spectrophotometer, please refer to your "
    "spectrophotometer owner's manual."
    "\n\nDo NOT click the OK button on this window until calibration is complete.";
constexpr char kCalibrationCancelledText[] =
    "You have cancelled calibration.  You will not be able to take measurements until you calibrate the "
    "spectrophotometer.";

bool Emulating() { return stComm.bEmulationMode != 0; }

std::string_view WithoutLineEnds(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

// The parts of `text` between CR and LF bytes; empty parts are no lines.
std::vector<std::string_view> Lines(std::string_view text) {
  // The pieces are views into the caller's text and must not outlive it. "12\r\n\r\n34\r" gives
  // "12" and "34": a CR LF pair or a blank line adds no entry.
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of("\r\n", at);
    if (at == std::string_view::npos) break;
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// One or two hexadecimal digits: a register byte.
bool HexByte(std::string_view token, int* value) {
  // "1A" gives 1 * 16 + 10 = 26, in either letter case. On a refusal *value keeps what it held.
  if (token.empty() || token.size() > 2) return false;
  int v = 0;
  for (char c : token) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  *value = v;
  return true;
}

// A decimal number filling the whole text (blanks around it allowed).
bool DecimalNumber(std::string_view text, double* value) {
  const std::string s(text);
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == '\0') return false;
  std::size_t used = 0;
  // The count of characters used, not the value, tells whether a number was read: a failed read
  // also yields 0.0.
  const double v = plat::ReadDecimal(begin, &used).value_or(0.0);
  if (used == 0) return false;
  const char* end = begin + used;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything but blanks after the number refuses the whole text, so "12.5x" is not taken as 12.5.
  if (*end != '\0') return false;
  *value = v;
  return true;
}

// The emulated registers: a calibrated instrument with a large aperture.
int EmulatedRegister(const char* address) {
  // ReadInstrumentStatus turns this 3 into 'C' and the aperture's 2 into 'L'.
  if (std::strcmp(address, kCalibrationRegister) == 0) return 3;
  if (std::strcmp(address, kApertureRegister) == 0) return 2;
  return 0;
}

}  // namespace

void SetCallerStatus(char* status, const char* text) {
  // A null status means the caller wants no text. Any other pointer must have room for
  // kExportTextSize characters.
  if (status != nullptr) CopyBoundedText(status, kExportTextSize, text);
}

void SetHalsetDefaults() {
  // The later generations' defaults (names, grid, line settings), then
  // where this family differs from them.
  stComm = InstrumentDescriptorEx{};
  SetLaterDefaults(kModelName);
  InstrumentDescriptorEx& s = stComm;
  SetBoundedText(s.szSerialPrefix, kModelName);
  s.nBaudRate = s.nDefaultBaudRate = 9600;
  s.nDriverRevision = 8;
  s.nStatusLength = 7;
  s.nGeometry = 0;
  s.nTriggerMode = 1;
  s.nSpecularComponent = 1;
  s.bCalibrated = 1;
  s.bAssessmentsSupported = s.bTransmissionSupported = s.bReflectanceTransmissionSupported = 0;
  s.bSCISupported = s.bShowEmulationStatus = 0;
  s.nCalventoID = kCalventoId;
  s.bSerialEntryRequired = 0;
  // ReadInstrumentStatus later rewrites just positions 0 (calibration) and 5 (aperture) of such a
  // text, so the letters between them stay as set here.
  for (char* text : {g_szInstrumentStatus, g_szCalibrationStatus, g_szMeasurementStatus})
    CopyBoundedText(text, kStatusTextSize, "CREILL");
  std::copy(std::begin(kDefaultTable), std::end(kDefaultTable), g_commandTable.begin());
}

// Stands in for the line in emulation. With its reply left empty, an emulated ReadMeasurement ends
// in RESULT_MEASUREMENT_HALTED.
void EmulateReply(int index, std::string& reply) {
  if (index == kMeasure || index == kTrigger) return;  // the caller's (empty) buffer stays
  reply = index == kVersion ? "Halwin Ver. 0000\r\n" : "";
}

// Wakes the line, then sends one table command up to kTableTries times and returns 0 or the last
// attempt's error. The lock is held from the wake-up to the last attempt, so no other holder of it
// can put traffic between them. After a failure reply can still hold part of an answer, which
// ReadMeasurement relies on.
int SendTableCommand(int index, std::string& reply, int timeoutMs) {
  CCommMutexLock guard;
  if (index < 0 || index >= kCommandCount) return RESULT_MEASUREMENT_HALTED;
  if (Emulating()) {
    EmulateReply(index, reply);
    return 0;
  }
  CCommPort& port = DriverCommPort();
  // A bare CR first wakes the instrument's line; what it brings is of no interest.
  std::string ignored;
  // The expected length is a setting of the port that outlasts the transaction, so it is set again
  // for the real command below.
  port.SetExpectedLength(g_commandTable[kWakeLine].length);
  port.Transact(g_commandTable[kWakeLine].command, ignored);
  plat::Sleep(kWakeLineWaitMs);

  port.SetTimeout(timeoutMs);
  const TableEntry& entry = g_commandTable[static_cast<std::size_t>(index)];
  int result = RESULT_NO_RESPONSE;
  for (int attempt = 0; attempt < kTableTries; ++attempt) {
    hubrix::gen3::TheDiagnosticsLog().Write(entry.command);
    // The trigger's answer is the operator's key press, which the trigger
    // worker waits for: the command itself takes no reply, so that a key
    // notice is never read (or purged by a repeated command) here.
    port.SetExpectedLength(index == kTrigger ? 0 : entry.length);
    result = port.Transact(entry.command, reply);
    // The trigger is sent once and counts as successful whatever Transact returned.
    if (index == kTrigger || result == 0) {
      result = 0;
      break;
    }
  }
  return result;
}

// Check byte of a frame: each byte is XORed into the sum after the sum has been rotated left by
// one bit within 8 bits. Leading 01, 02 and 06 bytes are left out, but the same values further on
// count. For 01 AA 01 70 the first byte is skipped, then the sum goes AA, 55 ^ 01 = 54, A8 ^ 70 =
// D8.
std::uint8_t RotateXorCheck(const unsigned char* bytes, int n) {
  int i = 0;
  while (i < n && (bytes[i] == 0x01 || bytes[i] == 0x02 || bytes[i] == 0x06)) ++i;
  unsigned c = 0;
  for (; i < n; ++i) c = (((c << 1) | (c >> 7)) & 0xFFu) ^ bytes[i];
  return static_cast<std::uint8_t>(c);
}

void SendWakeFrame() {
  if (Emulating()) return;
  unsigned char frame[5] = {0x01, 0xAA, 0x01, 0x70, 0};
  frame[4] = RotateXorCheck(frame, 4);
  CCommPort& port = DriverCommPort();
  port.SetTimeout(kWakeFrameTimeoutMs);
  port.SetExpectedLength(1);
  std::string reply;
  // The length is given because the frame is binary and has no terminator. The result is dropped:
  // an instrument that stays silent here shows up as an error in the set-up that follows.
  port.Transact(std::string(reinterpret_cast<const char*>(frame), sizeof frame), reply);
  plat::Sleep(kWakeFrameWaitMs);
}

// Sends "<address>i" and reads the answer as a decimal number: "03\r\n" gives 3. *value is written
// only on success.
int ReadParameterRegister(const char* address, int* value) {
  if (Emulating()) {
    *value = EmulatedRegister(address);
    return 0;
  }
  CCommPort& port = DriverCommPort();
  port.SetTimeout(kRegisterTimeoutMs);
  port.SetExpectedLength(kRegisterReplyLength);
  std::string reply;
  const int result = port.Transact(std::string(address) + "i\r", reply);
  if (result != 0) return result;
  const std::string_view digits = WithoutLineEnds(reply);
  // At most nine digits are let through, so the largest value, 999999999, fits an int and atoi
  // cannot overflow. Signs, blanks and an empty answer are refused.
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return RESULT_INVALID_RESPONSE;
  *value = std::atoi(std::string(digits).c_str());
  return 0;
}

int WriteParameterRegister(const char* address, int value) {
  if (Emulating()) return 0;
  int held = 0;
  if (const int r = ReadParameterRegister(address, &held); r != 0) return r;
  // A register that already holds the value is not written again, so a repeated connection
  // normally costs only reads.
  if (held == value) return 0;
  char command[64];
  // Value 3 for register "0fb" gives "xhvizljd\r030fbl0\rlm\r": the value as two hexadecimal
  // digits, then the address. Only the low byte of the value is sent.
  std::snprintf(command, sizeof command, "xhvizljd\r%2.2x%sl0\rlm\r", static_cast<unsigned>(value) & 0xFFu,
                address);
  CCommPort& port = DriverCommPort();
  port.SetTimeout(0);
  std::string reply;
  port.Transact(command, reply);  // the instrument does not answer a write
  // With no answer to the write, reading the register back is the only proof that it took effect.
  // A different value there is an error.
  if (const int r = ReadParameterRegister(address, &held); r != 0) return r;
  return held == value ? 0 : RESULT_MEASUREMENT_HALTED;
}

int ReadSerialNumber(char* serial, std::size_t size) {
  std::string number;
  if (Emulating()) {
    number = "000000";
  } else {
    CCommPort& port = DriverCommPort();
    port.SetTimeout(kRegisterTimeoutMs);
    port.SetExpectedLength(kSerialReplyLength);
    std::string reply;
    if (const int r = port.Transact(kSerialCommand, reply); r != 0) return r;
    const std::vector<std::string_view> tokens = Lines(WithoutLineEnds(reply));
    int high = 0, low = 0;
    if (tokens.size() < 2 || !HexByte(tokens[0], &high) || !HexByte(tokens[1], &low)) return RESULT_BAD_SERIAL;
    char digits[16];
    // The two bytes form one number, high byte first: "1A" and "2B" give 26 * 256 + 43 = 6699,
    // written "006699". The first two of the six digits are then always 0, so FF FF (65535)
    // becomes "005535".
    std::snprintf(digits, sizeof digits, "%6.6d", high * 256 + (low & 0xFF));
    digits[0] = digits[1] = '0';
    number = digits;
  }
  const std::string text = std::string(stComm.szSerialPrefix) + number;
  if (serial != nullptr) CopyBoundedText(serial, size, text.c_str());
  return 0;
}

// Puts the instrument into the state the other commands expect, then reads its serial number into
// stComm. The pause after the command comes before the first register access.
int SetUpInstrument(char* status) {
  std::string reply;
  int result = SendTableCommand(kSetUp, reply, 0);
  if (result == 0) {
    plat::Sleep(kSetUpWaitMs);
    for (const SetUpValue& v : kSetUpRegisters) {
      result = WriteParameterRegister(v.address, v.value);
      if (result != 0) break;
    }
  }
  if (result == 0) result = ReadSerialNumber(stComm.szSerialNumber, sizeof stComm.szSerialNumber);
  // Copied on failure too; the text is then whatever serial number stComm held before.
  SetCallerStatus(status, stComm.szSerialNumber);
  return result;
}

// Both registers are read before code is touched, so a failed read leaves the old status whole.
// code must have at least six characters.
int ReadInstrumentStatus(char* code) {
  int calibration = 0, aperture = 0;
  if (const int r = ReadParameterRegister(kCalibrationRegister, &calibration); r != 0) return r;
  if (const int r = ReadParameterRegister(kApertureRegister, &aperture); r != 0) return r;
  code[0] = calibration == 3 ? 'C' : 'X';
  static constexpr char kApertureLetters[] = {'S', 'M', 'L'};
  // An aperture outside 0 to 2 keeps the letter from before.
  if (aperture >= 0 && aperture <= 2) code[5] = kApertureLetters[aperture];
  return 0;
}

int ReadVersion(char* status) {
  std::string reply;
  const int result = SendTableCommand(kVersion, reply, kVersionTimeoutMs);
  if (result == 0) SetCallerStatus(status, reply.substr(0, kVersionLength).c_str());
  return result;
}

// Hands the port its name, speed and line settings, then opens it to find out whether it can be
// had. Unless the port is to be held open, it is closed again at once.
int OpenInstrumentPort() {
  if (Emulating()) return 0;
  CCommPort& port = DriverCommPort();
  port.SetBaudRate(stComm.nBaudRate);
  port.SetPortName(stComm.szPort);
  port.SetHoldOpen(stComm.bHoldPortOpen != 0);
  plat::serial::DCB dcb{};
  if (port.GetDefaultDcb(&dcb) == 0) {
    SetDcbLine(dcb);
    port.SetDcb(dcb);
  }
  const int result = port.Open(stComm.szPort, stComm.nBaudRate);
  if (result == 0 && stComm.bHoldPortOpen == 0) port.Close();
  return result;
}

// Repeats the mode command and the prompt until the instrument reports itself calibrated, the
// operator cancels or a status read fails. The register decides, not the button: OK without a
// calibration asks again, and Cancel after a completed one still returns 0.
int CalibrateOnInstrument(char* code) {
  for (;;) {
    std::string ignored;
    SendTableCommand(kCalibrationMode, ignored, 0);
    // Cancel is the default: an operator who is not there ends the calibration.
    const int answer = MessageBoxText(kCalibrationModeText, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONINFORMATION);
    if (const int r = ReadInstrumentStatus(code); r != 0) return r;
    const bool calibrated = code[0] != 'X';
    if (answer == IDOK) {
      if (calibrated) return 0;
      continue;
    }
    if (calibrated) return 0;
    MessageBoxText(kCalibrationCancelledText, MB_OK | MB_ICONINFORMATION);
    return RESULT_NOT_CALIBRATED;
  }
}

namespace {

// A value line's label: blanks, or the wavelength `nm` as "<nm>nm" with
// blanks around it.
bool LabelNames(std::string_view label, int nm) {
  const std::size_t first = label.find_first_not_of(" \t");
  if (first == std::string_view::npos) return true;
  label = label.substr(first, label.find_last_not_of(" \t") - first + 1);
  // For 460, both "460nm" and " 460nm " match; "470nm" does not.
  return label == std::to_string(nm) + "nm";
}

}  // namespace

// Collects the values in a local array and copies them out only at the end, so a bad reply leaves
// data untouched. data, unless null, must hold kValueCount doubles.
int ParseSpectrum(double* data, const std::string& reply) {
  if (reply.empty()) return RESULT_MEASUREMENT_HALTED;
  const std::vector<std::string_view> lines = Lines(reply);
  double values[kValueCount] = {};
  int count = 0;
  // The first line is a header; lines after the 700 nm line are not values.
  for (std::size_t i = 1; i < lines.size() && count < kMeasuredCount; ++i) {
    std::string_view line = lines[i];
    if (const std::size_t s = line.find('S'); s != std::string_view::npos) {
      // The label before the 'S' names the line's wavelength ("460nm S"):
      // a line labelled for another one is not the value due here.
      if (!LabelNames(line.substr(0, s), 400 + 10 * count)) return RESULT_MEASUREMENT_HALTED;
      // What follows the 'S' is the percentage. "460nm S 12.50" as the seventh value (count 6, 400
      // + 60 = 460) is stored as 0.125. A line without an 'S' must be a number as a whole.
      line.remove_prefix(s + 1);
    }
    double v = 0;
    if (!DecimalNumber(line, &v)) return RESULT_MEASUREMENT_HALTED;
    // The floor applies to the percentage, before the scaling to a fraction, so zero and negative
    // readings end up as a small positive value.
    values[kFirstMeasured + count] = std::max(v, kReflectanceFloor) * 0.01;
    ++count;
  }
  if (count < kMeasuredCount) return RESULT_MEASUREMENT_HALTED;
  const int last = kFirstMeasured + kMeasuredCount - 1;
  // The grid is wider than the measured range: the first call fills the points below the first
  // measured value, the second those above the last one.
  ExtrapolateSpectrum(values, kFirstMeasured, kFirstMeasured, 0);
  ExtrapolateSpectrum(values, last, static_cast<unsigned>(kValueCount - 1 - last), 1);
  if (data != nullptr) std::copy(std::begin(values), std::end(values), data);
  return 0;
}

int ReadMeasurement(char* status, double* data) {
  std::string reply;
  int result = SendTableCommand(kMeasure, reply, kMeasureTimeoutMs);
  // A reply that came but never completed is a bad reply, not silence.
  if (result != 0) return reply.empty() ? result : RESULT_MEASUREMENT_HALTED;
  result = reply.size() == static_cast<std::size_t>(g_commandTable[kMeasure].length)
               ? ParseSpectrum(data, reply)
               : RESULT_MEASUREMENT_HALTED;
  // The status is read even after a bad spectrum, so the caller still gets a current text. The
  // spectrum's error takes precedence over one from this read.
  const int r = ReadInstrumentStatus(g_szMeasurementStatus);
  SetCallerStatus(status, g_szMeasurementStatus);
  return result != 0 ? result : r;
}

namespace {

// Step 1 of both measurements: an expired calibration marks both status
// texts not calibrated and takes no measurement.
bool CalibrationExpired(char* status) {
  if (!TheCalibrationExpiration().IsExpired()) return false;
  g_szCalibrationStatus[0] = 'X';
  g_szInstrumentStatus[0] = 'X';
  SetCallerStatus(status, g_szInstrumentStatus);
  return true;
}

// Asks to calibrate a not calibrated instrument: 0 calibrated (the instrument
// status takes the calibration status), else 101 or the calibration's result.
int OfferCalibration(const char* doneText) {
  if (MessageBoxById(IDS_HALSET_CALIBRATE_ASK, MB_YESNO | MB_ICONQUESTION) != IDYES) return RESULT_NOT_CALIBRATED;
  // The instrument status keeps its 'X' when the calibration fails, because it is overwritten only
  // after success.
  if (const int r = CalibrateOnInstrument(g_szCalibrationStatus); r != 0) return r;
  CopyBoundedText(g_szInstrumentStatus, kStatusTextSize, g_szCalibrationStatus);
  MessageBoxText(doneText, MB_OK | MB_ICONINFORMATION);
  return 0;
}

}  // namespace

// Checks the expiration before any traffic, then the instrument's own state, and measures only a
// calibrated instrument. A nonzero result does not prove data unchanged: the spectrum is already
// stored when a later status read fails.
int MeasureOperation(double* data, char* status) {
  if (CalibrationExpired(status)) return RESULT_CALIBRATION_EXPIRED;
  if (const int r = ReadInstrumentStatus(g_szInstrumentStatus); r != 0) return r;
  if (g_szInstrumentStatus[0] == 'X') {
    const int r = OfferCalibration(
        "Calibration is complete!\n\nPlease center the target window opening over the sample to be measured.");
    if (r != 0) return r;
  }
  int result = ReadMeasurement(status, data);
  if (result == 0) result = ReadInstrumentStatus(g_szMeasurementStatus);
  return result;
}

int TriggerOperation(const int* argument, double* data, char* status) {
  if (CalibrationExpired(status)) return RESULT_CALIBRATION_EXPIRED;
  if (const int r = ReadInstrumentStatus(g_szInstrumentStatus); r != 0) return r;
  if (g_szInstrumentStatus[0] == 'X') {
    // A declined or failed calibration leaves the measurement to the instrument.
    OfferCalibration(
        "Calibration is complete!\n\nPlease place the spectrophotometer onto the specimen that you wish to "
        "measure.");
  }
  // Reached even with an uncalibrated instrument, unlike in MeasureOperation; only an expired
  // calibration or a failed status read ends the operation earlier.
  return TriggerMeasurement(argument, data, status);
}

}  // namespace halset

using namespace halset;

// Opens the port, wakes the instrument, writes its set-up and reads its status, each step after
// the wake frame running only if those before it succeeded. The connection flags are set only when
// all of them did.
int CDriverInterface::Connect(char* status) {
  hubrix::gen3::BeginConnect();
  if (!Emulating()) ShowProgress(kModelName, "Attempting to communicate with the spectrophotometer...");
  int result = OpenInstrumentPort();
  SendWakeFrame();
  if (result == 0) {
    result = SetUpInstrument(status);
    if (result == 0) {
      UpdateProgress("Initializing driver...");
      result = ReadInstrumentStatus(g_szInstrumentStatus);
    }
    if (result == 0) {
      // An emulated session has communications but never counts as connected, so it also reaches
      // OfferEmulation below.
      g_bConnected = Emulating() ? 0 : 1;
      stComm.bCommunications = 1;
    }
  }
  if (g_bConnected == 0) hubrix::gen3::OfferEmulation();
  CloseProgress();
  return result;
}
