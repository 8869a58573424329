// The Kelsing instrument module: a one-angle instrument on a 20 nm grid (20
// values 360-740 nm) at 2400 baud.  One-letter commands end with CR; every
// reply is one line, CR, and the prompt ">" (the read ends at the CR and the
// next write's purge drops the prompt; the measurement has no CR before its
// end, so the terminator ends it too).
//
// Status text, five letters: 1 calibration ('X' not calibrated), 2 mode
// ('R'/'T'), 3 specular ('I'/'E'), 4 UV filter ('I' out, 'O' in place),
// 5 lens ('L', 'S', 'M'; the driver writes 'V' for the very small area view).
//
// The very-small-area view (nVSAVMode 2) corrects every measurement with the
// open-port pair taken at calibration: value = (value - open) x k.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <plat/export.h>
#include <plat/number.h>
#include <plat/rc.h>

#include "CommChannel.h"
#include "Gen3Connect.h"
#include "app/DriverApp.h"
#include "app/RealStateKeeper.h"
#include "KelsingModule.h"
#include "KelsingTexts.h"
#include "V68Framework.h"
#include "V68Protocol.h"
#include "curve/ReflectanceCurve.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "panel/MessageBox.h"
#include "serial/CommMutex.h"
#include "text/TextHelpers.h"

using namespace hubrix::v68;
using V68Interface = hubrix::v68::CInstrumentInterface;

HUBRIX_V68_DRIVER_APP("Kelsing");

void ExchangeInstrumentSettings(bool store) { hubrix::v68::ExchangeInstrumentSettings(store); }

namespace {

constexpr char kModel[] = "Kelsing";
constexpr char kDefaultStatus[] = "CRIIS";
constexpr std::size_t kStatusLetters = 5;
constexpr std::size_t kMeasurementLength = 147;
constexpr int kMeasuredValues = 20;
constexpr int kMaxValues = 40;
constexpr int kExchanges = 3;
constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION;
// Questions that repeat a loop default to the answer that ends it.
constexpr unsigned kRepeatQuestion = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;

// The aperture at the last calibration.
int g_nCalibrationAperture = 0;
// The open-port table: 40 closed values (correction factors k once the pair
// is valid), then 40 open values.
std::array<double, 2 * kMaxValues> g_openPort{};
int g_bOpenPortValid = 0;
int g_bFirstConnection = 1;
int g_nEmulationIndex = 0;

double* Closed() { return g_openPort.data(); }
double* Open() { return g_openPort.data() + kMaxValues; }

// The real instrument's state across an emulation in the same load: the
// open-port pair an emulated calibration takes never corrects the real
// instrument's measurements, nor does a view the emulated lens switched off
// stay off for it.  (The status texts and what they decode to are the 6.8
// line's keeper's: hubrix::v68::FollowEmulation.)
struct RealState {
  std::array<double, 2 * kMaxValues> openPort;
  int openPortValid, calibrationAperture, firstConnection, aperture, vsav;
};

void TakeReal(RealState& r) {
  r.openPort = g_openPort;
  r.openPortValid = g_bOpenPortValid;
  r.calibrationAperture = g_nCalibrationAperture;
  r.firstConnection = g_bFirstConnection;
  r.aperture = stComm.nApertureSize;
  r.vsav = stComm.nVSAVMode;
}

void GiveReal(const RealState& r) {
  g_openPort = r.openPort;
  g_bOpenPortValid = r.openPortValid;
  g_nCalibrationAperture = r.calibrationAperture;
  g_bFirstConnection = r.firstConnection;
  stComm.nApertureSize = r.aperture;
  stComm.nVSAVMode = r.vsav;
}

hubrix::later::RealStateKeeper<RealState>& RealKeeper() {
  static hubrix::later::RealStateKeeper<RealState> keeper(TakeReal, GiveReal);
  return keeper;
}

void FollowRealState() {
  hubrix::v68::FollowEmulation();
  RealKeeper().Follow();
}

bool VsavOn() { return stComm.nVSAVMode != 0; }

int ValueCount() { return std::clamp(stComm.nWavelengthCount, 0, kMaxValues); }

// The five letters of a status text, padded with the default's.
std::string Letters(const char* text) {
  std::string s = text != nullptr ? std::string(text).substr(0, kStatusLetters) : std::string();
  if (s.size() < kStatusLetters) s += std::string(kDefaultStatus).substr(s.size());
  return s;
}

// The module's status texts are all this long.
constexpr std::size_t kTextSize = sizeof g_szInstrumentStatus;

void SetStatus(char* target, const std::string& letters) { SetBoundedText(target, kTextSize, letters.c_str()); }

// ---- Status ---------------------------------------------------------------------

// The status into `out` and the state block's aperture, specular, UV and
// calibration fields.
void DecodeKelsingStatus(const std::string& status, char* out) {
  std::string s = Letters(status.c_str());
  switch (s[4]) {
    case 'M':
      stComm.nApertureSize = 2;
      break;
    case 'S':
      if (VsavOn()) {
        s[4] = 'V';
        stComm.nApertureSize = 1;
      } else {
        stComm.nApertureSize = 3;
      }
      break;
    default:
      stComm.nApertureSize = 0;
      break;
  }
  if (s[2] == 'I') stComm.nSpecularComponent = 0;
  if (s[2] == 'E') stComm.nSpecularComponent = 1;
  stComm.nUVPosition = s[3] == 'I' ? 0 : 1;
  stComm.bCalibrated = s[0] == 'X' ? 0 : 1;
  SetStatus(out, s);
}

// ---- Emulation ------------------------------------------------------------------

std::string CannedMeasurement(int index, const std::string& status) {
  std::string text = status + ",,";
  for (int i = 0; i < kMeasuredValues; ++i) {
    char field[32];
    plat::FormatDecimal(field, sizeof field, "%6.2f", 12.0 + 3.0 * index + 3.9 * i);
    text += field;
    text += (i % 5 == 4 && i + 1 < kMeasuredValues) ? '\n' : ',';
  }
  return text;
}

int EmulateKelsingReply(const char* command, std::string& reply) {
  const char specular = stComm.bSCESupported != 0 ? 'E' : 'I';
  const char uv = stComm.nUVPosition != 0 ? 'O' : 'I';
  std::string status = std::strlen(g_szInstrumentStatus) < kStatusLetters ? std::string(kDefaultStatus)
                                                                            : Letters(g_szInstrumentStatus);
  switch (command[0]) {
    case 'b':
    case 'c':
      status[0] = command[0] == 'b' ? 'B' : 'C';
      status[2] = specular;
      status[3] = uv;
      reply = status;
      break;
    case 'm':
      status[2] = specular;
      status[3] = uv;
      reply = CannedMeasurement(g_nEmulationIndex, status);
      g_nEmulationIndex = (g_nEmulationIndex + 1) % 11;
      return 0;  // the instrument's status stays
    case 'o':
    case 't':
      status = kDefaultStatus;
      status[1] = command[0] == 't' ? 'T' : 'R';
      status[2] = specular;
      status[3] = uv;
      reply = status;
      break;
    case 's':
      status[2] = specular;
      status[3] = uv;
      status[4] = 'L';
      stComm.nApertureSize = 0;
      reply = status;
      break;
    default:
      reply = "H12345";
      return 0;
  }
  SetStatus(g_szInstrumentStatus, status);
  return 0;
}

// ---- Transaction ----------------------------------------------------------------

int KelsingTransact(const char* command, std::string& reply, int timeoutMs) {
  FollowRealState();
  CCommMutexLock guard;
  if (stComm.bEmulationMode != 0) return EmulateKelsingReply(command, reply);
  CCommChannel& channel = TheCommChannel();
  channel.SetSeparatorCount(0);
  channel.SetSeparator("");
  channel.SetTerminator("\r");
  channel.SetTimeout(timeoutMs);
  const bool measure = std::strcmp(command, "m") == 0;
  if (measure) channel.SetExpectedLength(static_cast<int>(kMeasurementLength) + 1);
  std::string text = std::string(command) + "\r";
  std::string answer;
  int result = 2;
  for (int exchange = 0; exchange < kExchanges; ++exchange) {
    answer.clear();
    result = channel.Transact(text, answer);
    if (result == 0) break;
  }
  if (measure) channel.SetExpectedLength(0);
  if (result != 0) return result;
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == '\n' || answer.back() == '>'))
    answer.pop_back();
  // A prompt that arrived after the previous reply's purge.
  while (!answer.empty() && answer.front() == '>') answer.erase(0, 1);
  reply = std::move(answer);
  return 0;
}

bool IsEcho(const std::string& reply, const char* command) { return !reply.empty() && reply[0] == command[0]; }

// "s": no echo (110), then the status's first CR-separated field of five
// letters (102).  Every reply check looks for the echo first: a looped-back
// line answers each command with the command itself.  The instrument status
// takes it.
int ReadStatus(std::string* out = nullptr) {
  std::string reply;
  if (const int result = KelsingTransact("s", reply, 5000); result != 0) return result;
  const std::string field = reply.substr(0, reply.find('\r'));
  if (IsEcho(field, "s")) return 110;
  if (field.size() != kStatusLetters) return 102;
  SetStatus(g_szInstrumentStatus, field);
  if (out != nullptr) *out = field;
  return 0;
}

int ReadIdentity(char* text) {
  std::string reply;
  if (const int result = KelsingTransact("r", reply, 5000); result != 0) return result;
  if (IsEcho(reply, "r")) return 110;
  if (reply.size() != 6) return 112;
  SetStatusText(text, reply.c_str());
  SetBoundedText(stComm.szSerialNumber, reply.c_str());
  return 0;
}

int ReadVersion(char* text) {
  std::string reply;
  if (const int result = KelsingTransact("v", reply, 5000); result != 0) return result;
  // The version has no form to check, so only the command itself coming
  // back counts as the line's echo (a version may well begin with "v").
  if (reply == "v") return 110;
  SetStatusText(text, reply.c_str());
  return 0;
}

// "o" (reflectance) or "t" (transmission): the new status of five letters.
int SetMode(int mode) {
  const char* command = mode == 1 ? "t" : "o";
  std::string reply;
  if (const int result = KelsingTransact(command, reply, 5000); result != 0) return result;
  if (IsEcho(reply, command)) return 110;
  if (reply.size() != kStatusLetters) return 102;
  SetStatus(g_szInstrumentStatus, reply);
  stComm.nMode = mode;
  return 0;
}

// "c" or "b" by the mode, then "s": 101 when the new status is uncalibrated.
int CalibrateCommand(std::string& status) {
  const char* command = stComm.nMode == 1 ? "b" : "c";
  std::string reply;
  if (const int result = KelsingTransact(command, reply, 15000); result != 0) return result;
  if (IsEcho(reply, command)) return 110;
  if (const int result = ReadStatus(&status); result != 0) return result;
  return status[0] == 'X' ? 101 : 0;
}

// ---- Measurement ----------------------------------------------------------------

// The values of a measurement reply into `values` (ValueCount() of them);
// the status (its first field) into `text`.  Only a reply of the
// instrument's exact shape is read: the five status letters, ",,", then the
// 20 values each right-aligned in six characters with two decimals, a comma
// after each but the fifth, tenth and fifteenth, which end their line (LF).
// 1, nothing written, for anything else (a value missing or of another
// form, a separator out of place).
int ParseKelsingMeasurement(double* values, char* text, const std::string& reply, bool correct) {
  constexpr std::size_t kFieldWidth = 6;
  if (reply.size() != kStatusLetters + 2 + kMeasuredValues * (kFieldWidth + 1)) return 1;
  if (reply.compare(kStatusLetters, 2, ",,") != 0) return 1;
  double measured[kMeasuredValues];
  std::size_t pos = kStatusLetters + 2;
  for (int i = 0; i < kMeasuredValues; ++i) {
    const std::string_view field(reply.data() + pos, kFieldWidth);
    const std::optional<double> read = IsValueField(field) ? plat::ReadDecimal(field) : std::nullopt;
    if (!read) return 1;
    measured[i] = std::max(*read, 0.001) * 0.01;
    pos += kFieldWidth;
    const char separator = (i % 5 == 4 && i + 1 < kMeasuredValues) ? '\n' : ',';
    if (reply[pos++] != separator) return 1;
  }
  const std::string status = Letters(reply.substr(0, kStatusLetters).c_str());
  double result[kMaxValues] = {};
  int n = kMeasuredValues;
  if (stComm.nWavelengthInterval == 10) {
    n = kMaxValues;
    Interpolate20To10nm(measured, kMeasuredValues, result, n);
  } else {
    std::copy(measured, measured + kMeasuredValues, result);
  }
  if (status[3] == 'O') ApplyUvExcludedFloor(result, stComm.nWavelengthInterval);
  if (correct && stComm.nVSAVMode == 2) {
    for (int i = 0; i < n; ++i) result[i] = (result[i] - Open()[i]) * Closed()[i];
  }
  std::copy(result, result + std::min(n, ValueCount()), values);
  SetStatusText(text, status.c_str());
  return 0;
}

// "m": no echo (110), 147 characters (111), the status to `text`;
// uncalibrated 101; else the values.  `values` untouched on every failure.
int KelsingMeasure(char* text, double* values, bool correct) {
  if (values == nullptr) return 1;
  // With the very small area view on, a measurement needs the open-port pair.
  if (correct && stComm.nVSAVMode == 2 && g_bOpenPortValid == 0) return 101;
  std::string reply;
  if (const int result = KelsingTransact("m", reply, 15000); result != 0) return result;
  if (IsEcho(reply, "m")) return 110;
  if (reply.size() != kMeasurementLength) return 111;
  SetStatusText(text, reply.substr(0, kStatusLetters).c_str());
  if (reply[0] == 'X') return 101;
  return ParseKelsingMeasurement(values, text, reply, correct);
}

// ---- Positions and calibration ---------------------------------------------------

// 1 when the instrument's positions block a calibration (after its text).
int CheckCalibrationPosition() {
  const std::string st = Letters(g_szInstrumentStatus);
  if (VsavOn() && st[4] == 'L') {
    MessageBoxById(IDS_KELSING_LARGE_AREA_LENS, MB_OK | MB_ICONERROR);
    g_szCalibrationStatus[4] = 'V';
    stComm.nVSAVMode = 0;
  }
  if (stComm.nMode != 1) {
    if (st[3] == 'O') {
      MessageBoxById(IDS_KELSING_FILTER_IN_PLACE, MB_OK | MB_ICONERROR);
      return 1;
    }
    return 0;
  }
  bool shown = false;
  if (st[2] == 'E') {
    MessageBoxById(IDS_KELSING_SPECULAR_PORT, MB_OK | MB_ICONERROR);
    shown = true;
  }
  if (st[3] == 'O') {
    MessageBoxById(IDS_KELSING_FILTER_IN_PLACE, MB_OK | MB_ICONERROR);
    shown = true;
  }
  if (st[4] != 'L') {
    MessageBoxById(IDS_KELSING_SAV_OUT, MB_OK | MB_ICONERROR);
    return 1;
  }
  return shown ? 1 : 0;
}

// 0 when nothing changed since the calibration; else why.
int CheckPositions(int flag) {
  std::string st;
  if (ReadStatus(&st) != 0) return 1;
  char* cal = g_szCalibrationStatus;
  if (st[0] == 'X') {
    cal[0] = 'X';
    return 1;
  }
  if (stComm.nInitialization == 1) {
    const bool recalibrate =
        (st[3] == 'O' && stComm.nWarnings != 0) || (st[2] != 'E' && st[2] == 'I' && st[0] == 'D') ||
        (st[2] == 'E' && (st[0] == 'C' || st[1] == 'T')) || (st[1] == 'T' && st[4] != 'L') ||
        (VsavOn() ? (cal[4] != 'V' || stComm.bCalibrated == 0) : cal[4] == 'V');
    if (recalibrate) {
      std::string s = st;
      if (VsavOn() && s[4] == 'S') s[4] = 'V';
      s[0] = 'X';
      SetStatus(cal, s);
      stComm.nInitialization = 0;
      return 1;
    }
  }
  if (st[4] != cal[4]) return 1;
  if (flag == 0 || stComm.nWarnings == 0) return 0;
  if (st[3] != cal[3] && stComm.nInitialization == 0) {
    const unsigned text = st[2] == cal[2] ? IDS_KELSING_UV_CHANGED : IDS_KELSING_UV_AND_SPECULAR;
    if (MessageBoxById(text, kQuestion) == IDNO) return 4;
  }
  if (st[2] != cal[2]) {
    if (MessageBoxById(IDS_KELSING_SPECULAR_CHANGED, kQuestion) == IDNO) return stComm.nMode == 1 ? 4 : 3;
  }
  return 0;
}

// 2 when the positions after a calibration are illegal (after their texts),
// 6 when they are fine, 1 when the status cannot be read.
int CheckAfterCalibration() {
  std::string st;
  if (ReadStatus(&st) != 0) return 1;
  char decoded[kTextSize];
  DecodeKelsingStatus(st, decoded);
  if (VsavOn() && st[4] == 'L') MessageBoxById(IDS_KELSING_LARGE_AREA_LENS, MB_OK | MB_ICONERROR);
  if (stComm.nMode == 1) {
    bool shown = false;
    if (st[3] == 'O') {
      MessageBoxById(IDS_KELSING_FILTER_IN_PLACE, MB_OK | MB_ICONERROR);
      shown = true;
    }
    if (st[2] == 'E') {
      MessageBoxById(IDS_KELSING_SPECULAR_PORT, MB_OK | MB_ICONERROR);
      shown = true;
    }
    if (st[4] != 'L') {
      MessageBoxById(IDS_KELSING_SAV_OUT, MB_OK | MB_ICONERROR);
      shown = true;
    }
    return shown ? 2 : 6;
  }
  if (st[3] == 'O') {
    MessageBoxById(IDS_KELSING_FILTER_IN_PLACE, MB_OK | MB_ICONERROR);
    return 2;
  }
  return 6;
}

// The open-port pair of the very small area view: the closed measurement,
// then (held open) the open one; k = open / (closed - open) + 1 replaces the
// closed values once every value used differs.  121 when the operator gives
// up.
int MeasureOpenPort(char* text) {
  const int n = ValueCount();
  std::fill(Closed(), Closed() + kMaxValues, 0.0);
  double closed[kMaxValues] = {};
  if (const int result = KelsingMeasure(text, closed, false); result != 0) return result;
  for (;;) {
    MessageBoxById(IDS_KELSING_HOLD_OPEN, MB_OK | MB_ICONINFORMATION);
    double open[kMaxValues] = {};
    if (stComm.bEmulationMode != 0) {
      std::fill(open, open + kMaxValues, 0.01);
    } else if (const int result = KelsingMeasure(text, open, false); result != 0) {
      return result;
    }
    bool differ = n > 0;
    for (int j = 0; j < n; ++j) differ = differ && closed[j] != open[j];
    if (differ) {
      for (int j = 0; j < n; ++j) {
        Open()[j] = open[j];
        Closed()[j] = open[j] / (closed[j] - open[j]) + 1.0;
      }
      g_bOpenPortValid = 1;
      return 0;
    }
    const unsigned message = Letters(g_szInstrumentStatus)[3] == 'O' ? IDS_KELSING_OPEN_PORT_FILTER
                                                                     : IDS_KELSING_NOT_HELD_OPEN;
    if (MessageBoxById(message, MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2) != IDOK) return 121;
  }
}

// The calibration with its prompts: 0 success, 1 failure.  Only a
// successful one marks the instrument calibrated and restarts the expiry.
int KelsingCalibrate(char* out) {
  std::string status;
  bool succeeded = false;
  for (;;) {
    const bool calV = g_szCalibrationStatus[4] == 'V';
    unsigned prompt;
    if (VsavOn()) {
      prompt = calV ? IDS_KELSING_VSAV_TILE : IDS_KELSING_VSAV_PLATE_TILE;
    } else if (calV) {
      prompt = IDS_KELSING_REMOVE_VSAV_PLATE;
    } else {
      prompt = stComm.nMode == 1 ? IDS_KELSING_PLAQUE : IDS_KELSING_WHITE_TILE;
    }
    if (MessageBoxById(prompt, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
      CheckPositions(0);
      break;
    }
    int result = CalibrateCommand(status);
    if (result == 0 && VsavOn()) result = MeasureOpenPort(nullptr);
    if (result != 0) {
      if (MessageBoxById(IDS_KELSING_RETRY_CALIBRATION, kRepeatQuestion) == IDYES) continue;
      break;
    }
    g_nCalibrationAperture = stComm.nApertureSize;
    if (CheckPositions(1) != 0 && CheckAfterCalibration() == 2) {
      g_szCalibrationStatus[0] = 'X';
      break;
    }
    succeeded = true;
    break;
  }
  if (!succeeded) return 1;
  DecodeKelsingStatus(status, out);
  stComm.bCalibrated = status[0] != 'X' ? 1 : 0;
  if (stComm.bCalibrated != 0) TheCalibrationExpiration().Restart();
  return 0;
}

// Asks 144/145 and calibrates on Yes: the calibration's result; No 1.
int OfferCalibration() {
  const unsigned text =
      stComm.nMode == 1 ? IDS_KELSING_NOT_CALIBRATED_TRANSMISSION : IDS_KELSING_NOT_CALIBRATED_REFLECTANCE;
  if (MessageBoxById(text, kRepeatQuestion) != IDYES) return 1;
  return KelsingCalibrate(g_szCalibrationStatus);
}

// ---- Connection -----------------------------------------------------------------

int ApplyConnectionMode() {
  g_bFirstConnection = 0;
  int result = 0;
  std::string st = Letters(g_szInstrumentStatus);
  if (stComm.nMode == 1 && st[1] != 'T') {
    result = SetMode(1);
    if (result == 0) st[1] = 'T';
  } else if (stComm.nMode != 1 && st[1] != 'R') {
    result = SetMode(0);
    if (result == 0) st[1] = 'R';
  }
  SetStatus(g_szInstrumentStatus, st);
  DecodeKelsingStatus(st, g_szCalibrationStatus);
  if (st[0] == 'X' || VsavOn()) {
    stComm.bCalibrated = 0;
  } else {
    stComm.bCalibrated = 1;
    g_nCalibrationAperture = stComm.nApertureSize;
  }
  return result;
}

int ConnectSteps(V68Interface& instrument, char* text) {
  if (const int opened = OpenInstrumentPort(instrument); opened != 0) return opened;
  if (const int identity = ReadIdentity(text); identity != 0) return identity;
  instrument.UpdateProgress("Initializing driver...");
  std::string status;
  if (const int read = ReadStatus(&status); read != 0) return read;
  SetStatus(g_szCalibrationStatus, status);
  const int result = ApplyConnectionMode();
  if (g_szCalibrationStatus[0] == 'X' && CheckCalibrationPosition() == 0) OfferCalibration();
  if (result == 0) {
    if (stComm.bEmulationMode == 0) g_bConnected = 1;
    stComm.bCommunications = 1;
  }
  return result;
}

class CDriverInterface : public V68Interface {
 public:
  int ConfigurePort() override { return ConfigureDefaultDcb(); }
  int Connect(char* text) override { return RunConnection(*this, kModel, ConnectSteps, text); }
};

// ---- Operations -----------------------------------------------------------------

// Scales |x| by 10 until it is at least 1, keeps the integer part (one more
// when t > 0.01 is below the fraction) and scales back.  0 stays 0.
double RoundToLeadingDigit(double x, double t) {
  if (x == 0.0) return 0.0;
  double a = std::fabs(x);
  int steps = 0;
  while (a < 1.0) {
    a *= 10.0;
    ++steps;
  }
  double whole = std::floor(a);
  if (t > 0.01 && t < a - whole) whole += 1.0;
  for (int i = 0; i < steps; ++i) whole /= 10.0;
  return x < 0 ? -whole : whole;
}

int SelectInterval(const int* argument) {
  if (argument == nullptr) return 0;
  if (*argument == 10) {
    stComm.nWavelengthInterval = 10;
    stComm.nWavelengthCount = 40;
    stComm.nStartingWavelength = 360;
    stComm.nEndingWavelength = 750;
    stComm.nVisibleCount = 31;
    stComm.nStartingVisible = 4;
  } else if (*argument == 20) {
    stComm.nWavelengthInterval = 20;
    stComm.nWavelengthCount = 20;
    stComm.nStartingWavelength = 360;
    stComm.nEndingWavelength = 740;
    stComm.nVisibleCount = 16;
    stComm.nStartingVisible = 2;
  }
  return 0;
}

int PreMeasureCheck() {
  if (TheCalibrationExpiration().IsExpired() != 0) return 0;
  std::string st;
  if (ReadStatus(&st) != 0) return 1;
  if (st[0] != 'X') return 0;
  if (const int blocked = CheckCalibrationPosition(); blocked != 0) return blocked;
  const int result = OfferCalibration();
  if (result != 0) return result;
  return ReadStatus();
}

int Measure(double* data, char* text) {
  if (Letters(g_szInstrumentStatus)[0] == 'X') {
    MessageBoxById(IDS_KELSING_NOT_CALIBRATED, MB_OK | MB_ICONEXCLAMATION);
    return 101;
  }
  char reply[kTextSize] = {};
  const int result = KelsingMeasure(reply, data, true);
  if (result != 0) {
    SetStatusText(text, g_szInstrumentStatus);
    return result;
  }
  DecodeKelsingStatus(reply, g_szMeasurementStatus);
  SetStatusText(text, reply);
  return 0;
}

int Dispatch(CDriverInterface& instrument, int operation, double* data, int* argument, char* text) {
  switch (operation) {
    case 0:
      if (g_bConnected != 0) {
        SetStatusText(text, stComm.szSerialNumber);
        return 0;
      }
      return instrument.Connect(text);
    case 1:
    case 29:
      return ReadIdentity(text);
    case 2: {
      const int read = ReadStatus();
      if (read == 0) SetStatusText(text, g_szInstrumentStatus);
      return read;
    }
    case 3:
      return ReadVersion(text);
    case 4:
    case 5: {
      const int mode = operation == 4 ? 1 : 0;
      int r = 0;
      if (stComm.nMode != mode) {
        r = SetMode(mode);
        std::string st;
        if (r == 0) r = ReadStatus(&st);
        if (r == 0) {
          st[3] = 'I';
          SetStatus(g_szCalibrationStatus, st);
          stComm.nMode = mode;
        }
      }
      SetStatusText(text, g_szCalibrationStatus);
      return r;
    }
    case 6:
    case 7: {
      int r = ReadStatus();
      if (r == 0) {
        r = CheckCalibrationPosition();
        if (r == 0) r = KelsingCalibrate(g_szCalibrationStatus);
      }
      SetStatusText(text, g_szCalibrationStatus);
      return r;
    }
    case 8:
      return Measure(data, text);
    case 19:
      TheCommChannel().Close();
      stComm.bCommunications = 0;
      return 0;
    case 20:
      return Letters(g_szInstrumentStatus)[0] == 'X' ? 101 : 0;
    case 21:
      return Letters(g_szInstrumentStatus)[1] == 'T' ? 1 : 0;
    case 26:
      return Letters(g_szInstrumentStatus)[3] == 'O' ? 1 : 0;
    case 38:
      return SelectInterval(argument);
    case 51:
      if (data == nullptr) return 1;
      if (data[1] == 0.0) return 1;
      data[0] = (data[0] * 3.15 / data[1] - data[2] / data[1] + 5.2 / data[1]) * 14.5 - 2.6;
      return 0;
    case 52:
      if (data == nullptr || !std::isfinite(data[0] * 18.0)) return 1;
      data[0] = RoundToLeadingDigit(data[0] * 18.0, 1.0);
      return 0;
    case 86:
      return PreMeasureCheck();
    case 89: {
      const int read = ReadStatus();
      if (read == 0) SetStatusText(text, g_szInstrumentStatus);
      return read;
    }
    case 91:
      if (data == nullptr) return 1;
      std::copy(Open(), Open() + ValueCount(), data);
      if (g_bOpenPortValid == 0) MessageBoxById(IDS_KELSING_OPEN_PORT_INVALID, MB_OK | MB_ICONERROR);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

::CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }

int kelsing::CalibrationAperture() { return g_nCalibrationAperture; }

void SetDriverDefaults() {
  SetLineDefaults(kModel);
  // The first generation's registry pair: CalventoID and Profiled.
  hubrix::later::SetWritesProfiledValue(true);
  SetBoundedText(g_szInstrumentStatus, kDefaultStatus);
  SetBoundedText(g_szCalibrationStatus, kDefaultStatus);
  SetBoundedText(g_szMeasurementStatus, kDefaultStatus);
  stComm.nReserved1 = 4;
  stComm.nDriverRevision = 16;
  stComm.nWavelengthInterval = 20;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 740;
  stComm.nVisibleCount = 16;
  stComm.nStartingVisible = 2;
  stComm.nWavelengthCount = 20;
  stComm.nAngleCount = 1;
  stComm.nGeometry = 1;
  stComm.nOJReference = 2;
  stComm.bAPHASupported = 1;
  stComm.bTransmissionSupported = 1;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bReflectanceTransmissionSupported = 1;
  stComm.bOJSupported = 1;
  stComm.bSCISupported = 1;
  stComm.bSCESupported = 1;
  stComm.bAssessmentsSupported = 1;
  stComm.bShowEmulationStatus = 0;
  stComm.nSpecularComponent = 0;
  stComm.nStatusLength = 6;
  stComm.nTriggerMode = 0;
  stComm.nUVPosition = 0;
  SetLaterPortDefaults(2400);
  stComm.nCalventoID = 0;
  stComm.bCalventoEnabled = 0;
  stComm.szSerialPrefix[0] = '\0';
  stComm.bSerialEntryRequired = 0;
  g_nCalibrationAperture = 0;
  g_openPort.fill(0.0);
  g_bOpenPortValid = 0;
  g_bFirstConnection = 1;
  g_nEmulationIndex = 0;
  RealKeeper().Reset();
}

HUBRIX_EXPORT int ReadHead(int operation, double* data, int* argument, char* text) {
  FollowRealState();
  CDriverInterface instrument;
  hubrix::gen3::ConnectFirst(instrument, operation, text);
  const int result = Dispatch(instrument, operation, data, argument, text);
  if (stComm.nVSAVMode != 0) stComm.nVSAVMode = 2;
  return result;
}
