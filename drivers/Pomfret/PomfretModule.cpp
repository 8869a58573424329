// The Pomfret instrument module: defaults, the command table and its
// transaction, the dispatcher, the measurement parse and the emulation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <plat/number.h>
#include <plat/rc.h>
#include <plat/serial.h>

#include "Pomfret.h"
#include "PomfretIds.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "instrument/CommandTransaction.h"
#include "panel/ControlPanel.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"
#include "settings/DriverApp.h"

HUBRIX_DRIVER_APP("Pomfret");

namespace {

constexpr int kSteps = 40;         // 360 nm to 750 nm in 10 nm steps
constexpr int kFirstMeasured = 4;  // 400 nm
constexpr int kLastMeasured = 34;  // 700 nm
constexpr std::size_t kValueTextMax = 39;
constexpr std::size_t kTextSize = 32;  // callers' text buffers hold this much
constexpr int kCannedSpectra = 6;
constexpr char kSerial[] = "000000";

struct Command {
  const char* text;
  int lines;
  bool okLine;  // the reply must end with the OK line
};

enum : int {
  kMeasure = 0,
  kTrigger = 1,
  kVersion = 3,
  kFirstSetting = 4,
  kWakeUp = 7,
  kSecondSetting = 8,
  kSpecularIncluded = 9,
  kSpecularExcluded = 10,
  kSpecularQuery = 11,
  kReset = 12,
  kCalibrationQuery = 13,
  kErrorQuery = 14,
};

constexpr Command kCommands[] = {
    {"m\r", 33, true},     {"\r", 32, false},       {"oo\r", 0, true},      {"v\r", 2, true},
    {"024sc\r", 2, true},  {"t\r", 2, true},        {"00t\r", 2, true},     {"\r", 0, false},
    {"211sp\r", 2, true},  {"10000ss\r", 2, true},  {"20000ss\r", 2, true}, {"00000ss\r", 2, true},
    {"p\r", 1, false},     {"ys\r", 2, true},       {"me\r", 2, true},
};

char g_szVersion[kTextSize] = "";

void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }

// ---- Emulation ------------------------------------------------------------

// Percent value `i` (400 nm + 10 i) of canned spectrum `n`.
double CannedValue(int n, int i) {
  static constexpr double kStart[] = {39.25, 59.72, 73.02};
  if (n == 0 && i < 3) return kStart[i];
  const double rise = 76.0 - 4.5 * n;
  return std::round((18.0 + 3.0 * n + rise / (1.0 + std::exp(-(i - 4.0 - n) / 2.5))) * 100.0) / 100.0;
}

// An empty line, then 31 values right-aligned in 10 characters, lines
// separated by CR LF and the last ended by CR alone.
std::string CannedSpectrum(int n) {
  std::string reply;
  char value[32];
  for (int i = 0; i <= kLastMeasured - kFirstMeasured; ++i) {
    plat::FormatDecimal(value, sizeof value, "%10.2f", CannedValue(n, i));
    reply += "\r\n";
    reply += value;
  }
  return reply + "\r";
}

std::string EmulatedReply(int entry) {
  switch (entry) {
    case kMeasure:
    case kTrigger: {
      const int n = ((g_nEmulatedSample % kCannedSpectra) + kCannedSpectra) % kCannedSpectra;
      g_nEmulatedSample = n + 1;
      return CannedSpectrum(n);
    }
    case kVersion:
      return "KESTON Pomfret Ver.0000\r\nOK000000\r\n";
    case kReset:
      return "RESET";
    default:
      return "";
  }
}

// ---- The transaction --------------------------------------------------------

// A reply closed by the OK line: "OK" and six characters at its end.
bool EndsWithOkLine(const char* reply) {
  const std::size_t n = std::strlen(reply);
  return n >= 8 && reply[n - 8] == 'O' && reply[n - 7] == 'K';
}

// Command `entry` of the table, its reply in g_szReply.  The first attempt
// waits `quietMs` between bytes, the later ones 2500 ms.
int SendEntry(int entry, std::uint32_t quietMs) {
  const Command& command = kCommands[entry];
  g_port.SetTerminator('\n');
  ClearReply();
  if (EmulationInForce()) {
    stComm.bCommunications = 1;
    const std::string reply = EmulatedReply(entry);
    const std::size_t n = std::min(reply.size(), ReplyBufferSize() - 1);
    std::memcpy(g_szReply, reply.data(), n);
    g_szReply[n] = '\0';
    return RESULT_OK;
  }
  const int result = SendCommand(command.text, command.lines, quietMs);
  if (result != RESULT_OK) return result;
  if (command.okLine && !EndsWithOkLine(g_szReply)) return RESULT_FAILED;
  return RESULT_OK;
}

void SetStatusLetter(int index, char letter) {
  g_szRawStatus[index] = letter;
  g_szMeasurementStatus[index] = letter;
  g_szStatusSummary[index] = letter;
}

// ---- Operations ---------------------------------------------------------------

int WakeUp() {
  const int result = SendEntry(kWakeUp, 5000);
  BusyWait(500);
  return result;
}

int Reset(char* text) {
  for (int i = 0; i < 3; ++i) {
    if (SendEntry(kReset, 5000) == RESULT_OK && std::strncmp(g_szReply, "RESET", 5) == 0) {
      CopyText(text, kSerial);
      SetBoundedText(stComm.szSerialNumber, kSerial);
      BusyWait(750);
      return RESULT_OK;
    }
  }
  return RESULT_NO_RESPONSE;
}

// The specular setting in a reply: characters 2 to 5 '0' and character 1
// the setting.  1 for a setting the module does not know.
int TakeSpecular(const char* reply) {
  if (std::strlen(reply) < 6 || std::strncmp(reply + 2, "0000", 4) != 0) return RESULT_OK;
  switch (reply[1]) {
    case '1':
      SetStatusLetter(2, 'I');
      stComm.nSpecularComponent = 0;
      return RESULT_OK;
    case '2':
      SetStatusLetter(2, 'E');
      stComm.nSpecularComponent = 1;
      return RESULT_OK;
    default:
      return RESULT_FAILED;
  }
}

int StatusQuery() {
  if (EmulationInForce()) return RESULT_OK;
  int result = SendEntry(kSpecularQuery, 5000);
  if (result == RESULT_OK) result = TakeSpecular(g_szReply);
  if (result != RESULT_OK) return result;
  result = SendEntry(kCalibrationQuery, 5000);
  if (result != RESULT_OK) return result;
  if (std::strncmp(g_szReply, "CALIBRATION", 11) == 0) {
    const bool ok = std::strlen(g_szReply) >= 14 && g_szReply[12] == 'O' && g_szReply[13] == 'K';
    stComm.bCalibrated = ok ? 1 : 0;
    SetStatusLetter(0, !ok ? 'X' : stComm.nSpecularComponent != 0 ? 'D' : 'C');
  }
  return RESULT_OK;
}

int SelectSpecular(int entry) {
  const int result = SendEntry(entry, 5000);
  return result != RESULT_OK ? result : TakeSpecular(g_szReply);
}

int VersionQuery(char* text) {
  const int result = SendEntry(kVersion, 5000);
  // A reply that came whole (its OK line may still be wrong) and begins
  // with a version line; a longer line is cut to the text's room.
  const std::size_t n = std::min(std::strcspn(g_szReply, "\r\n"), kTextSize - 1);
  if ((result == RESULT_OK || result == RESULT_FAILED) && n > 0) {
    std::memcpy(g_szVersion, g_szReply, n);
    g_szVersion[n] = '\0';
  } else {
    std::strcpy(g_szVersion, "undefined");
  }
  CopyText(text, g_szVersion);
  return result;
}

int ConnectSettings() {
  int result = SendEntry(kFirstSetting, 5000);
  if (result != RESULT_OK) return result;
  BusyWait(500);
  result = SendEntry(kSecondSetting, 5000);
  if (result != RESULT_OK) return result;
  BusyWait(500);
  return StatusQuery();
}

int Initialize(char* text) {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  if (stComm.nSpare4 == 1 && !stComm.bEmulationMode) OpenConnectDialog("Pomfret");
  result = WakeUp();
  if (result == RESULT_OK) result = Reset(nullptr);
  if (result == RESULT_OK) {
    stComm.bCommunications = 1;
    if (!stComm.bEmulationMode) result = ConnectSettings();
  }
  if (result == RESULT_OK) result = VersionQuery(text);
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

// The 31 values after the reply's first line (400 nm to 700 nm) into
// indices 4 to 34 of `values`, and the ends extended.  False, with `values`
// partly written, when a value line is missing, too long or holds no number.
bool ParsePomfretReply(const char* reply, double* values) {
  const char* p = reply;
  for (int i = kFirstMeasured; i <= kLastMeasured; ++i) {
    const char* lf = std::strchr(p, '\n');
    if (lf == nullptr) return false;
    p = lf + 1;
    const std::size_t n = std::strcspn(p, "\r\n");
    if (n > kValueTextMax) return false;
    char text[kValueTextMax + 1];
    std::memcpy(text, p, n);
    text[n] = '\0';
    const std::optional<double> read = plat::ReadDecimal(text);
    if (!read) return false;
    const double v = *read;
    values[i] = std::max(v, kReflectanceFloor) * 0.01;
  }
  ExtrapolateSpectrum(values, kFirstMeasured, kFirstMeasured, -1);
  ExtrapolateSpectrum(values, kLastMeasured, kSteps - 1 - kLastMeasured, 1);
  return true;
}

// A measurement with `entry`: a failed transaction asks the instrument for
// its error and gives 111; a reply that does not parse gives 116.  `data`
// receives the 40 values only when the whole reply parsed.
int Measure(int entry, double* data) {
  if (SendEntry(entry, 24000) != RESULT_OK) {
    SendEntry(kErrorQuery, 5000);
    return RESULT_REQUEST_FAILED;
  }
  double values[kSteps] = {};
  if (!ParsePomfretReply(g_szReply, values)) return RESULT_MEASUREMENT_HALTED;
  if (data != nullptr) std::memcpy(data, values, sizeof values);
  return RESULT_OK;
}

// The port settings this instrument needs: no modem-control lines, no
// XON/XOFF, received NUL bytes dropped, XON and XOFF limits of 30.
void AdjustPort(plat::serial::DCB& dcb) {
  namespace ser = plat::serial;
  dcb.SetDtrControl(ser::kDtrControlDisable);
  dcb.SetRtsControl(ser::kRtsControlDisable);
  dcb.SetFlag(ser::kDcbOutX, false);
  dcb.SetFlag(ser::kDcbInX, false);
  dcb.SetFlag(ser::kDcbNull, true);
  dcb.XonLim = 30;
  dcb.XoffLim = 30;
}

int Dispatch(int operation, double* data, char* text) {
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_RESET:
    case COMM_HEADSYNC:
      WakeUp();
      return Reset(text);
    case COMM_COLDRESET:
      WakeUp();
      return stComm.bEmulationMode ? RESULT_OK : Reset(text);
    case COMM_STATUS:
    case COMM_TRANSMIT:
    case COMM_REFLECT:
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS:
    case 88:
    case COMM_INSTRSTATUS: {
      const int result = StatusQuery();
      CopyText(text, g_szStatusSummary);
      return result;
    }
    case COMM_CALCHECK: {
      // Answers whether the instrument is calibrated, not only whether it
      // could be asked.
      const int result = StatusQuery();
      CopyText(text, g_szStatusSummary);
      if (result != RESULT_OK) return result;
      return g_szStatusSummary[0] == 'X' ? RESULT_NOT_CALIBRATED : RESULT_OK;
    }
    case COMM_VERSION:
      WakeUp();
      return VersionQuery(text);
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
    case COMM_WHITECAL:
      MessageBoxById(IDS_POMFRET_CALIBRATE_AT_KEYPAD, MB_OK | MB_ICONINFORMATION);
      CopyText(text, g_szStatusSummary);
      return RESULT_OK;
    case COMM_MEASURE:
    case COMM_TRIGGER: {
      WakeUp();
      const int result = Measure(operation == COMM_MEASURE ? kMeasure : kTrigger, data);
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_CLOSE:
      StoreBaudRateSetting();
      return g_port.Close();
    case COMM_UVCHECK:
      return text != nullptr && strnlen(text, 4) >= 4 && text[3] == '1' ? 1 : 0;
    case COMM_SPECULAR_INCLUDED:
      return SelectSpecular(kSpecularIncluded);
    case COMM_SPECULAR_EXCLUDED:
      return SelectSpecular(kSpecularExcluded);
    case COMM_PREMEASCHECK: {
      int result = RESULT_OK;
      if (!CCalibrationExpiry().IsExpired()) result = StatusQuery();
      CopyText(text, g_szStatusSummary);
      return result;
    }
    default:
      return RESULT_OK;
  }
}

}  // namespace

const char* PomfretVersionText() { return g_szVersion; }

void SetInstrumentDefaults() {
  std::strcpy(g_szRawStatus, "CRIILL");
  std::strcpy(g_szMeasurementStatus, "CRIILL");
  std::strcpy(g_szStatusSummary, "CRIILL");
  SetBoundedText(stComm.szEmulationName, "Pomfret");
  SetBoundedText(stComm.szInstrumentName, "Pomfret");
  stComm.nDriverRevision = 6;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = kSteps;
  stComm.nVisibleCount = 21;
  stComm.nStartingVisible = 4;
  stComm.nAngleCount = 1;
  stComm.nGeometry = 0;
  stComm.nStatusLength = 7;
  stComm.nTriggerMode = 1;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bSCESupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bCalibrated = 1;
  SetCommonPortDefaults();

  // Replies end LF or CR LF: the reader keeps the byte before the last LF
  // and the transaction drops it only when it is a CR.
  g_port.SetTerminator('\n');
  g_port.SetTrimBeforeTerminator(0);
  g_port.SetAdjustSettings(&AdjustPort);
  CommandPolicy policy;
  policy.quietTimes = CommandPolicy::QuietTimes::kFirstOnly;
  policy.dropFinalCarriageReturn = true;
  SetCommandPolicy(policy);
  SetControlPanelRunner(&RunStatusDialog);
}

int ReadHead(int operation, double* data, int* /*argument*/, char* text) {
  ClearReply();
  g_nAttempts = 3;
  const int result = Dispatch(operation, data, text);
  stComm.nVSAVMode = 0;
  return result;
}
