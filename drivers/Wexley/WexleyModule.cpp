// The Wexley instrument module: frames, commands, status, standardisation
// per measuring mode, measurement, dispatcher, emulation and the control
// dialog.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include <plat/rc.h>
#include <plat/serial.h>
#include <plat/ui.h>

#include "WexleyIds.h"
#include "curve/ReflectanceCurve.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/InstrumentStatusHook.h"
#include "panel/ControlPanel.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "serial/FirstByteWait.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"
#include "settings/DriverApp.h"
#include "text/TextHelpers.h"

HUBRIX_DRIVER_APP("Wexley");

namespace {

constexpr char kSoh = 1;
constexpr char kEnq = 5;
constexpr std::size_t kFrameBuffer = 512;  // the reply buffer, NUL included
constexpr std::size_t kTextSize = 32;      // bytes of the dispatcher's text callers provide
constexpr int kSteps = 40;
constexpr int kFields = 76;
// A tile reading the instrument reports as failed, or a short measurement reply.
constexpr int kResultFailedReading = 12;

// Quiet times of the commands (ms).
constexpr std::uint32_t kShortWait = 5000;
constexpr std::uint32_t kLongWait = 12000;

// Command frames after SOH.
constexpr char kWake[] = "0010A0103";
constexpr char kStatus[] = "0010E0107";
constexpr char kIdentity[] = "0010z013c";
constexpr char kMeasure[] = "0010W0119";
constexpr char kBlackTile[] = "0010T0116";
constexpr char kWhiteTile[] = "0010V0118";
constexpr char kGrayTile[] = "0010U0117";

// Mode codes: 1 reflectance with specular, 2 without; 3-6 transmission
// total, regular, diffuse and haze.
int g_nReflectanceCode = 1;
int g_nTransmissionCode = 4;
int g_nModeCode = 1;
int g_bReflectance = 1;
int g_bVerifyStandardization = 1;
int g_bResyncSpecular = 1;
int g_nEmulatedMeasurement = 0;

// The frame read last: its bytes and how many there are.
std::size_t g_nFrameLength = 0;

// Copies a text out into the dispatcher's text (null: nothing).
void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }

// A hexadecimal field read digit by digit; -1 when a character is no digit.
long HexField(const char* p, std::size_t n) {
  long value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Whether the frame of `total` bytes holds its checksum: the sum of every
// byte before the last four equals their hexadecimal value.
bool ChecksumHolds(const char* frame, std::size_t total) {
  if (total < 9) return false;
  unsigned long sum = 0;
  for (std::size_t i = 0; i < total - 4; ++i) sum += static_cast<unsigned char>(frame[i]);
  return HexField(frame + total - 4, 4) == static_cast<long>(sum & 0xFFFF);
}

// "<data length><address '0'><data><checksum>" after SOH, for a command with data.
std::string CommandFrame(const std::string& data) {
  char head[8];
  std::snprintf(head, sizeof head, "%c%03X0", kSoh, static_cast<unsigned>(data.size()));
  std::string frame = head + data;
  unsigned sum = 0;
  for (unsigned char c : frame) sum += c;
  char tail[8];
  std::snprintf(tail, sizeof tail, "%04X", sum & 0xFFFF);
  return frame.substr(1) + tail;
}

// Reads and drops what the instrument still sends, until the line is quiet.
void DrainLine() {
  char scratch[64];
  for (int i = 0; i < 4096 / 64 + 1; ++i) {
    std::size_t got = 0;
    while (got < sizeof scratch && g_port.ReadBytes(scratch + got, 1, 50) == RESULT_OK) ++got;
    if (got < sizeof scratch) return;
  }
}

// One reply frame into g_szReply (kFrameBuffer bytes).  0, or the failure.
int ReadFrame(std::uint32_t quietMs) {
  char* reply = g_szReply;
  g_nFrameLength = 0;
  int result = ReadFirstByte(g_port, reply, quietMs);
  if (result == RESULT_OK) result = g_port.ReadBytes(reply + 1, 4, quietMs);
  if (result != RESULT_OK) return result;
  if (reply[0] == kSoh) {
    const long length = HexField(reply + 1, 3);
    if (length < 0) {
      DrainLine();
      return RESULT_REQUEST_FAILED;
    }
    const std::size_t total = 5 + static_cast<std::size_t>(length) + 4;
    if (total > kFrameBuffer - 1) {  // longer than any reply: the rest is dropped
      DrainLine();
      return RESULT_REQUEST_FAILED;
    }
    // The rest needs its line time at least: sleep through most of it
    // rather than ask the queue every millisecond.
    if (stComm.nBaudRate > 0) BusyWait(static_cast<std::uint32_t>((total - 5) * 9000u / static_cast<unsigned>(stComm.nBaudRate)));
    result = g_port.ReadBytes(reply + 5, total - 5, quietMs);
    if (result != RESULT_OK) return result;
    reply[total] = '\0';
    if (!ChecksumHolds(reply, total)) return RESULT_REQUEST_FAILED;
    g_nFrameLength = total;
    return RESULT_OK;
  }
  if (reply[0] == kEnq) {
    result = g_port.ReadBytes(reply + 5, 4, quietMs);
    if (result != RESULT_OK) return result;
    reply[9] = '\0';
    if (!ChecksumHolds(reply, 9) || reply[1] == '1') return RESULT_REQUEST_FAILED;
    g_nFrameLength = 9;
    return RESULT_OK;
  }
  // A first byte that starts no frame (NUL included): a failed attempt.
  DrainLine();
  return RESULT_REQUEST_FAILED;
}

std::string EmulatedMeasurement(int index);

// The canned reply of the emulation, by the command's letter.
void EmulateReply(const char* frame) {
  stComm.bCalibrated = 1;
  const char letter = std::strlen(frame) > 4 ? frame[4] : '\0';
  std::string reply;
  switch (letter) {
    case 'A':
    case 'a':
      reply = std::string(1, kEnq) + "000#00BB";
      break;
    case 'E':
      reply = "\x01" "002#EE0140";
      g_szRawStatus[3] = stComm.nSpecularComponent ? '1' : '0';
      break;
    case 'T':
      reply = "\x01" "002#T1013B";
      g_szRawStatus[1] = '1';
      break;
    case 'U':
      reply = "\x01" "002#U1013C";
      break;
    case 'V':
      reply = "\x01" "002#V1013D";
      g_szRawStatus[0] = '1';
      break;
    case 'W':
      reply = EmulatedMeasurement(g_nEmulatedMeasurement);
      g_nEmulatedMeasurement = (g_nEmulatedMeasurement + 1) % 6;
      break;
    case 'c':
      reply = std::string("\x01" "002#c") + "1" + "00BB";
      break;
    case 'z':
      reply = "\x01" "006#z7633 0234";
      g_szRawStatus[3] = stComm.nSpecularComponent ? '1' : '0';
      g_szRawStatus[4] = '0';
      break;
    default:
      break;
  }
  std::memset(g_szReply, 0, kFrameBuffer);
  std::memcpy(g_szReply, reply.data(), reply.size());
  g_nFrameLength = reply.size();
}

// Sends a command frame (the text after SOH) and reads the reply frame.
int SendFrame(const char* frameText, std::uint32_t quietMs) {
  const std::string frame = std::string(1, kSoh) + frameText;
  // Kept for echo detection, cut to the field.
  const std::size_t kept = std::min(frame.size(), sizeof g_szLastCommand - 1);
  std::memcpy(g_szLastCommand, frame.data(), kept);
  g_szLastCommand[kept] = '\0';
  if (stComm.bEmulationMode) {
    EmulateReply(frameText);
    return RESULT_OK;
  }
  std::memset(g_szReply, 0, kFrameBuffer);
  g_nFrameLength = 0;
  int result = g_port.Open(stComm.szPort, stComm.nBaudRate);
  if (result == RESULT_OK) {
    result = RESULT_RETRY;
    for (int attempt = 0; attempt < g_nAttempts; ++attempt) {
      const int written = g_port.Write(frame.c_str());
      if (written != RESULT_OK) {
        result = written;
        break;
      }
      if (g_port.WaitForTransmit() == RESULT_OK && ReadFrame(quietMs) == RESULT_OK) {
        result = RESULT_OK;
        break;
      }
      result = RESULT_RETRY;
      if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
    }
  }
  if (!stComm.bHoldPortOpen) g_port.Close();
  return result;
}

int SendData(const char* data, std::uint32_t quietMs) { return SendFrame(CommandFrame(data).c_str(), quietMs); }

// The reply's first data character after the echoed letter (NUL when none).
char ReplyStatusChar() { return g_nFrameLength > 6 + 4 ? g_szReply[6] : '\0'; }

// ---- Status ---------------------------------------------------------------

// The six-letter summary of the raw status: the common letters, with the
// first one from the standardisation and the mode.  bCalibrated stays.
void BuildStatusSummary(char* summary) {
  const int calibrated = stComm.bCalibrated;
  SummarizeStatus(g_szRawStatus, summary);
  stComm.bCalibrated = calibrated;
  char first = 'X';
  if (g_szRawStatus[0] == '1' && g_szRawStatus[1] == '1') {
    if (g_szRawStatus[2] == '0') first = g_szRawStatus[3] == '1' ? 'D' : 'C';
    else first = 'B';
  }
  summary[0] = first;
}

int SelectMode(int code) {
  const std::string data = "c" + std::to_string(code);
  return SendData(data.c_str(), kShortWait);
}

// What a mode selection tells of the mode now in use: standardised only when
// the instrument answered and did not say '0'.  After a selection that was
// not answered, the instrument's mode is unknown and counts as not
// standardised.
void NoteSelection(int result) {
  stComm.bCalibrated = result == RESULT_OK && ReplyStatusChar() != '0';
  g_szRawStatus[0] = stComm.bCalibrated ? '1' : '9';
}

bool IsStandardized() {
  if (SelectMode(g_nModeCode) != RESULT_OK || ReplyStatusChar() == '0') {
    g_bVerifyStandardization = 1;
    return false;
  }
  if (!g_bVerifyStandardization) return true;
  if (SendFrame(kMeasure, kLongWait) == RESULT_OK && g_nFrameLength > 5 + 1 + 4) {
    g_bVerifyStandardization = 0;
    return true;
  }
  return false;
}

int SetSpecular(bool excluded, char* text) {
  int result = RESULT_OK;
  if (g_bReflectance) {
    const int code = excluded ? 2 : 1;
    result = SelectMode(code);
    NoteSelection(result);
    g_nReflectanceCode = g_nModeCode = code;
    stComm.nSpecularComponent = excluded ? 1 : 0;
  }
  g_szRawStatus[0] = stComm.bCalibrated ? '1' : '9';
  g_szRawStatus[3] = result != RESULT_OK ? '9' : excluded ? '1' : '0';
  BuildStatusSummary(g_szMeasurementStatus);
  CopyText(text, g_szMeasurementStatus);
  return result;
}

// The status digit's bits into the raw status; false for a character that
// is no hexadecimal digit.
bool DecodeStatus() {
  const long bits = HexField(g_szReply + 6, 1);
  if (bits < 0 || g_nFrameLength < 11) return false;
  std::strcpy(g_szRawStatus, "1100000000000000");
  g_szRawStatus[13] = (bits & 1) ? '1' : '0';
  g_szRawStatus[5] = (bits & 2) ? '0' : '2';
  g_szRawStatus[3] = (bits & 4) ? '0' : '1';
  g_szRawStatus[4] = (bits & 8) ? '0' : '1';
  const bool standardized = IsStandardized();
  g_szRawStatus[0] = g_szRawStatus[1] = standardized && stComm.bCalibrated ? '1' : '9';
  g_szRawStatus[2] = g_nModeCode <= 2 ? '0' : g_nModeCode == 6 ? '2' : '1';
  stComm.nSpecularComponent = g_szRawStatus[3] == '1' ? 1 : 0;
  return true;
}

int QueryStatus() {
  int result = SendFrame(kStatus, kShortWait);
  if (result != RESULT_OK) return result;
  if (!DecodeStatus()) return RESULT_INVALID_RESPONSE;
  if (g_bReflectance) {
    const int wanted = stComm.nSpecularComponent == 1 ? 2 : 1;
    if (g_bResyncSpecular || g_nReflectanceCode != wanted) {
      result = SetSpecular(wanted == 2, nullptr);
      const bool standardized = IsStandardized();
      if (standardized) stComm.bCalibrated = 1;
      g_szRawStatus[0] = g_szRawStatus[1] = standardized ? '1' : '9';
    }
  }
  g_bResyncSpecular = 0;
  return result;
}

// ---- Connection -----------------------------------------------------------

int ConnectInstrument() {
  if (stComm.nSpare4 == 1) OpenConnectDialog("Wexley");
  int result = RESULT_REQUEST_FAILED;
  for (int tries = 0; tries < 4; ++tries) {
    result = SendFrame(kWake, kShortWait);
    if (result == RESULT_OK) {
      result = SendFrame(kStatus, kShortWait);
      if (result == RESULT_OK && (g_nFrameLength < 7 || std::strncmp(g_szReply + 2, "02", 2) != 0 ||
                                  g_szReply[5] != 'E')) {
        result = RESULT_REQUEST_FAILED;
      }
    }
    if (result == RESULT_OK) break;
    if (g_pConnectDlg != nullptr && g_pConnectDlg->Cancelled()) break;
  }
  if (CloseConnectDialog()) return RESULT_REQUEST_FAILED;
  return result == RESULT_OK ? RESULT_OK : RESULT_REQUEST_FAILED;
}

int QuerySerialNumber(char* text) {
  int result = SendFrame(kWake, kShortWait);
  if (result != RESULT_OK) return result;
  result = SendFrame(kIdentity, kShortWait);
  if (result != RESULT_OK) return result;
  if (g_nFrameLength != 5 + 6 + 4) return RESULT_BAD_SERIAL;
  char serial[8] = " ";
  std::memcpy(serial + 1, g_szReply + 6, 5);
  serial[6] = '\0';
  CopyText(text, serial);
  SetBoundedText(stComm.szSerialNumber, serial);
  return RESULT_OK;
}

// ---- Mode selection -------------------------------------------------------

int SelectSide(bool reflectance, char* text) {
  const int code = reflectance ? g_nReflectanceCode : g_nTransmissionCode;
  const int result = SelectMode(code);
  NoteSelection(result);
  stComm.nMode = reflectance ? 0 : 1;
  g_nModeCode = code;
  g_bReflectance = reflectance ? 1 : 0;
  g_szRawStatus[2] = result != RESULT_OK ? '9' : reflectance ? '0' : code == 6 ? '2' : '1';
  BuildStatusSummary(g_szMeasurementStatus);
  CopyText(text, g_szMeasurementStatus);
  return result;
}

// ---- Standardisation ------------------------------------------------------

// One tile: the prompt, then the reading, repeated after a failure while the
// operator retries.  0; 122 when cancelled at the first prompt, else the
// failure that was not retried.  The retry prompts default to Cancel.
int TileStep(unsigned prompt, const char* command) {
  int failure = RESULT_CALIBRATION_CANCELLED;
  unsigned text = prompt;
  for (;;) {
    const unsigned flags = MB_OKCANCEL | (text == prompt ? 0u : MB_DEFBUTTON2);
    if (MessageBoxById(text, flags) != IDOK) return failure;
    const int result = SendFrame(command, kLongWait);
    if (result == RESULT_OK && ReplyStatusChar() != '0') return RESULT_OK;
    if (result == RESULT_OK) {
      failure = kResultFailedReading;
      text = IDS_FAILED_CALIBRATION;
    } else {
      failure = result;
      text = IDS_COMMUNICATIONS_RETRY;
    }
  }
}

int StandardizeMode(int code) {
  SendData(("a" + std::to_string(code)).c_str(), kLongWait);  // its result is not used
  int result = TileStep(IDS_PLACE_BLACK_TILE, kBlackTile);
  g_szRawStatus[1] = result == RESULT_OK ? '1' : '9';
  BuildStatusSummary(g_szStatusSummary);
  if (result == RESULT_OK) {
    result = TileStep(IDS_PLACE_WHITE_TILE, kWhiteTile);
    g_szRawStatus[0] = result == RESULT_OK ? '1' : '9';
    BuildStatusSummary(g_szStatusSummary);
  }
  if (result == RESULT_OK && code != 3 && code != 4) {
    result = TileStep(IDS_PLACE_GRAY_TILE, kGrayTile);
    if (result != RESULT_OK) g_szRawStatus[0] = '9';
    BuildStatusSummary(g_szStatusSummary);
  }
  std::strcpy(g_szMeasurementStatus, g_szStatusSummary);
  // The instrument began the mode's standardisation afresh at "a": only a
  // sequence that ran to its end leaves the mode standardised, on every road
  // into it.
  stComm.bCalibrated = result == RESULT_OK ? 1 : 0;
  if (result != RESULT_OK) g_bVerifyStandardization = 1;
  return result;
}

int Standardize(bool reflectance, char* text) {
  g_nModeCode = reflectance ? g_nReflectanceCode : g_nTransmissionCode;
  const int result = StandardizeMode(g_nModeCode);
  CopyText(text, g_szStatusSummary);
  return result;
}

unsigned NotCalibratedText() {
  return stComm.nMode == 1 ? IDS_NOT_CALIBRATED_TRANS : stComm.nMode == 2 ? IDS_NOT_CALIBRATED_HAZE
                                                                         : IDS_NOT_CALIBRATED_REFL;
}

int CalibrationOffer() {
  if (IsStandardized()) return 1;
  if (MessageBoxById(NotCalibratedText(), MB_YESNO | MB_ICONQUESTION) != IDYES) return 0;
  StandardizeMode(g_nModeCode);
  return 1;
}

int StandardizeIfNeeded(char* text) {
  if (stComm.bCalibrated) return RESULT_OK;
  MessageBoxById(IDS_CALIBRATION_REQUIRED, MB_OK);
  const int result = Standardize(g_bReflectance != 0, text);
  if (result == RESULT_OK) MessageBoxById(IDS_READY_TO_MEASURE, MB_OK);
  return result;
}

// ---- Measurement ----------------------------------------------------------

int Measure(double* data) {
  const int result = SendFrame(kMeasure, kLongWait);
  if (result != RESULT_OK) {
    g_bVerifyStandardization = 1;
    return result;
  }
  const long length = HexField(g_szReply + 1, 3);
  if (length < 0 || g_nFrameLength != 5 + static_cast<std::size_t>(length) + 4)
    return g_nFrameLength >= 11 ? RESULT_REQUEST_FAILED : kResultFailedReading;
  if (length < 1 + 4 * kFields || g_szReply[5] != 'W') return RESULT_REQUEST_FAILED;
  std::array<double, kSteps> values{};
  for (int i = 1; i < kFields; i += 2) {
    const long field = HexField(g_szReply + 6 + 4 * i, 4);
    if (field < 0) return RESULT_REQUEST_FAILED;  // data stays untouched
    values[static_cast<std::size_t>(2 + i / 2)] = field / 10000.0;  // hundredths of a percent
  }
  for (int i = 0; i < kFields; i += 2) {
    if (HexField(g_szReply + 6 + 4 * i, 4) < 0) return RESULT_REQUEST_FAILED;
  }
  ExtrapolateSpectrum(values.data(), 2, 2, 0);
  if (data != nullptr) std::memcpy(data, values.data(), sizeof values);
  return RESULT_OK;
}

// Six canned measurement frames for the emulation: 76 fields rising at
// different rates, with their length and checksum.
std::string EmulatedMeasurement(int index) {
  std::string frame = "\x01" "131#W";
  char field[8];
  for (int i = 0; i < kFields; ++i) {
    std::snprintf(field, sizeof field, "%04X", static_cast<unsigned>(1500 + index * 400 + i * (60 + 10 * index)));
    frame += field;
  }
  unsigned sum = 0;
  for (unsigned char c : frame) sum += c;
  std::snprintf(field, sizeof field, "%04X", sum & 0xFFFF);
  return frame + field;
}

// ---- Port variants --------------------------------------------------------

void AdjustPortSettings(plat::serial::DCB& dcb) {
  dcb.SetFlag(plat::serial::kDcbOutxCtsFlow, true);
  dcb.SetFlag(plat::serial::kDcbOutxDsrFlow, true);
  dcb.SetDtrControl(plat::serial::kDtrControlHandshake);
  dcb.SetRtsControl(plat::serial::kRtsControlToggle);
  dcb.SetFlag(plat::serial::kDcbOutX, false);
  dcb.SetFlag(plat::serial::kDcbInX, false);
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  dcb.XonLim = 100;
  dcb.XoffLim = 100;
}

// ---- Dispatcher -----------------------------------------------------------

int Initialize(char* text) {
  int result = ProbeInstrumentPort();
  if (result != RESULT_OK) return result;
  result = ConnectInstrument();
  if (result != RESULT_OK) return result;
  result = QuerySerialNumber(text);
  if (result != RESULT_OK) return result;
  stComm.bCommunications = 1;
  CalibrationOffer();  // its outcome is not reported
  return RESULT_OK;
}

int SelectSideOperation(bool reflectance, char* text) {
  if (!stComm.bCommunications) {
    stComm.nMode = reflectance ? 0 : 1;
    return RESULT_OK;
  }
  const int result = SelectSide(reflectance, text);
  if (CalibrationOffer() == 0) return RESULT_FAILED;
  return result;
}

int SetTransmissionMode(int code, char* text) {
  const int result = SelectMode(code);
  NoteSelection(result);
  if (result != RESULT_OK) g_szRawStatus[2] = '9';
  g_nTransmissionCode = g_nModeCode = code;
  BuildStatusSummary(g_szMeasurementStatus);
  CopyText(text, g_szMeasurementStatus);
  return result;
}

int RefreshOperation(char* text) {
  if (CCalibrationExpiry().IsExpired()) return RESULT_OK;
  if (g_szStatusSummary[0] == 'X') {
    if (MessageBoxById(NotCalibratedText(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
      CopyText(text, g_szStatusSummary);
      return RESULT_FAILED;
    }
    // A standardisation that failed or was cancelled is reported as such.
    const int result = StandardizeMode(g_nModeCode);
    if (result != RESULT_OK) {
      CopyText(text, g_szStatusSummary);
      return result;
    }
  }
  CopyText(text, g_szStatusSummary);
  return RESULT_OK;
}

int Dispatch(int operation, double* data, char* text) {
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_RESET:
    case COMM_COLDRESET:
      return QuerySerialNumber(text);
    case COMM_STATUS: {
      const int result = QueryStatus();
      BuildStatusSummary(g_szMeasurementStatus);
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_VERSION:
      CopyText(text, g_szMeasurementStatus);
      return RESULT_OK;
    case COMM_TRANSMIT:
      return SelectSideOperation(false, text);
    case COMM_REFLECT:
      return SelectSideOperation(true, text);
    case COMM_CALIBRATE:
    case COMM_CALIBRATE_TRANSMIT:
      return Standardize(g_bReflectance != 0, text);
    case COMM_MEASURE: {
      int result = StandardizeIfNeeded(text);
      if (result == RESULT_OK) result = Measure(data);
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_CLOSE:
      stComm.bCommunications = 0;
      g_port.Close();  // the next exchange opens it again
      return RESULT_OK;
    case COMM_CALCHECK:
      return g_szRawStatus[0] == '1' && g_szRawStatus[1] == '1' ? RESULT_OK : RESULT_NOT_CALIBRATED;
    case COMM_TRANSCHECK:
      return g_szRawStatus[2] == '1' ? 1 : 0;
    case COMM_BLACKCAL: {
      const int result = StandardizeMode(g_nModeCode);
      CopyText(text, g_szStatusSummary);
      return result;
    }
    case COMM_BLACKCHECK:
      return g_szRawStatus[1] == '9' ? RESULT_NOT_BLACK_CALIBRATED : RESULT_OK;
    case COMM_UVCHECK:
      return g_szRawStatus[4] == '1' ? 1 : 0;
    case COMM_HEADSYNC: {
      const int result = ConnectInstrument();
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_SPECULAR_INCLUDED:
      return SetSpecular(false, text);
    case COMM_SPECULAR_EXCLUDED:
      return SetSpecular(true, text);
    case COMM_SET_MEASUREMENT_MODE:  // 53 to 56: transmission codes 3 to 6
    case COMM_SET_MEASUREMENT_MODE + 1:
    case COMM_SET_MEASUREMENT_MODE + 2:
    case COMM_SET_MEASUREMENT_MODE + 3:
      return SetTransmissionMode(operation - 50, text);
    case COMM_SET_MEASUREMENT_MODE + 4: {
      // The codes stay, but the instrument now measures in mode 6 (or in a
      // mode unknown after a selection it did not answer): unless mode 6 is
      // standardised, the next measurement standardises first.
      const int result = SelectMode(6);
      if (result != RESULT_OK || ReplyStatusChar() == '0') stComm.bCalibrated = 0;
      if (result == RESULT_OK && ReplyStatusChar() == '0') {
        g_szRawStatus[0] = g_szRawStatus[1] = '9';
        BuildStatusSummary(g_szMeasurementStatus);
      }
      CopyText(text, g_szMeasurementStatus);
      return result;
    }
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS:
    case COMM_PREMEASCHECK:
      return RefreshOperation(text);
    case COMM_INSTRSTATUS: {
      g_nAttempts = 1;
      const int result = QueryStatus();
      CopyText(text, g_szRawStatus);
      return result;
    }
    case COMM_WHITECAL:
      return Standardize(true, text);
    default:  // 58-62 would select modes the instrument has no command for
      return RESULT_OK;
  }
}

// ---- Control dialog -------------------------------------------------------

// The instrument's state, refreshed every ten seconds, and the four
// transmission modes (only when the dialog opened on the transmission side);
// the chosen mode is sent on OK.
class CWexleyPanel : public plat::ui::Dialog {
 public:
  static constexpr std::uintptr_t kTimerId = 1000;

  CWexleyPanel(int reflectance, int transmissionCode)
      : plat::ui::Dialog(IDD_WEXLEY_PANEL), m_bReflectance(reflectance), m_nCode(transmissionCode) {}

  bool OnInitDialog() override {
    plat::ui::Dialog::OnInitDialog();
    CenterWindow();
    for (int id : {IDC_WEXLEY_TRANSMISSION, IDC_WEXLEY_TOTAL, IDC_WEXLEY_REGULAR, IDC_WEXLEY_DIFFUSE, IDC_WEXLEY_HAZE}) {
      if (auto* control = GetDlgItem(id)) control->EnableWindow(!m_bReflectance);
    }
    Refresh();
    m_timer = SetTimer(kTimerId, 10000);
    if (m_timer == 0) MessageBoxById(IDS_TIMER_FAILED, MB_OK);
    return true;
  }
  void OnTimer(std::uintptr_t id) override {
    if (id == kTimerId) Refresh();
  }
  bool OnCommand(int id, int code) override {
    if (code == plat::ui::kBnClicked && id >= IDC_WEXLEY_TOTAL && id <= IDC_WEXLEY_HAZE) {
      m_nCode = 3 + (id - IDC_WEXLEY_TOTAL);
      m_nPending = COMM_SET_MEASUREMENT_MODE + (id - IDC_WEXLEY_TOTAL);
      Refresh();
      return true;
    }
    return plat::ui::Dialog::OnCommand(id, code);
  }
  void OnOK() override {
    if (m_nPending != 0) {
      plat::ui::WaitCursor wait;
      (void)wait;
      if (stComm.bCommunications) {
        char text[kFrameBuffer] = {};
        ReadHead(m_nPending, nullptr, nullptr, text);
      }
      m_nPending = 0;
      Refresh();
    }
    StopTimer();
    plat::ui::Dialog::OnOK();
  }
  void OnCancel() override {
    StopTimer();
    plat::ui::Dialog::OnCancel();
  }
  void OnDestroy() override {
    StopTimer();
    plat::ui::Dialog::OnDestroy();
  }

 private:
  void StopTimer() {
    if (m_timer != 0) KillTimer(kTimerId);
    m_timer = 0;
  }
  void SetText(int control, unsigned textId) { SetDlgItemText(control, LoadDriverText(textId)); }
  void Refresh() {
    const bool emulating = stComm.bEmulationMode && stComm.bShowEmulationStatus;
    if (!stComm.bCommunications) {
      SetText(IDC_WEXLEY_SYSTEM, emulating ? IDS_EMULATING : IDS_COMM_FAILURE);
      return;
    }
    char raw[kFrameBuffer] = {};
    const int result = ReadHead(COMM_INSTRSTATUS, nullptr, nullptr, raw);
    if (result != RESULT_OK) std::memset(raw, ' ', 16);
    SetText(IDC_WEXLEY_SYSTEM, emulating ? IDS_EMULATING : result != RESULT_OK ? IDS_COMM_FAILURE : IDS_COMM_OK);
    SetText(IDC_WEXLEY_CALIBRATION, raw[0] == '1' && raw[1] == '1' ? IDS_CALIBRATED : IDS_UNCALIBRATED);
    static constexpr unsigned kModes[] = {IDS_MODE_TOTAL, IDS_MODE_REGULAR, IDS_MODE_DIFFUSE, IDS_MODE_HAZE};
    SetText(IDC_WEXLEY_MODE, m_bReflectance                ? IDS_MODE_REFLECTANCE
                             : m_nCode >= 3 && m_nCode <= 6 ? kModes[m_nCode - 3]
                                                            : IDS_MODE_UNKNOWN);
    SetText(IDC_WEXLEY_SPECULAR, stComm.nSpecularComponent == 1 ? IDS_EXCLUDED : IDS_INCLUDED);
    SetText(IDC_WEXLEY_UV, raw[4] == '0' ? IDS_INCLUDED : raw[4] == '1' ? IDS_EXCLUDED : IDS_FIELD_ERROR);
    SetText(IDC_WEXLEY_LENS, raw[5] == '0' ? IDS_LENS_LARGE : raw[5] == '2' ? IDS_LENS_SMALL : IDS_FIELD_ERROR);
  }

  int m_bReflectance;
  int m_nCode;
  int m_nPending = 0;
  std::uintptr_t m_timer = 0;
};

int RunControlDialog() {
  int result;
  {
    CWexleyPanel dialog(g_bReflectance, g_nTransmissionCode);
    result = static_cast<int>(dialog.DoModal());
  }
  if (result == -1) {
    MessageBoxById(IDS_PANEL_FAILED, MB_OK);
    return -1;
  }
  if (g_szRawStatus[0] == '1') return result;
  // The offer and its retry question default to No, so that nobody who is
  // not there keeps a failing standardisation going.
  if (MessageBoxById(IDS_CALIBRATE_OFFER, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return result;
  for (;;) {
    if (Standardize(stComm.nMode == 0, nullptr) == RESULT_OK) return 6;
    if (MessageBoxById(IDS_COMMUNICATIONS_RETRY, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return 7;
  }
}

// What GetInstrumentStatus answers: a fresh status query, whose result is
// not reported, and the summary of the raw status.
int InstrumentStatus(char* status) {
  g_nAttempts = 5;
  QueryStatus();
  BuildStatusSummary(status);
  return RESULT_OK;
}

}  // namespace

void SetInstrumentDefaults() {
  SetBoundedText(stComm.szEmulationName, "Wexley");
  SetBoundedText(stComm.szInstrumentName, "Wexley");
  stComm.nDriverRevision = 5;
  stComm.nAngleCount = 1;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = kSteps;
  // 35 values from index 5: the visible range ends with the spectrum.
  stComm.nVisibleCount = 35;
  stComm.nStartingVisible = 5;
  stComm.nGeometry = 1;
  stComm.nStatusLength = 17;
  stComm.bTransmissionSupported = 1;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bReflectanceTransmissionSupported = 1;
  stComm.bAssessmentsSupported = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.bHoldPortOpen = 1;
  SetCommonPortDefaults();
  stComm.szSerialPrefix[0] = '\0';
  std::strcpy(g_szRawStatus, "1100000000000000");
  std::strcpy(g_szMeasurementStatus, "CRIILL");
  g_szStatusSummary[0] = '\0';
  g_nReflectanceCode = g_nModeCode = 1;
  g_nTransmissionCode = 4;
  g_bReflectance = 1;
  g_bVerifyStandardization = 1;
  g_bResyncSpecular = 1;
  g_nReplySize = static_cast<int>(kFrameBuffer);
  g_port.SetAdjustSettings(&AdjustPortSettings);
  SetControlPanelRunner(&RunControlDialog);
  SetInstrumentStatusRoutine(&InstrumentStatus);
}

int ReadHead(int operation, double* data, int* /*argument*/, char* text) {
  g_nAttempts = 5;
  const int result = Dispatch(operation, data, text);
  if (g_szRawStatus[5] == '0') stComm.nVSAVMode = 0;
  return result;
}
