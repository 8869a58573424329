// The Kelmor family's emulation: answers every command without an
// instrument from the driver's own status line and canned replies, cycling
// through eleven canned measurements (six spectra, the first five again).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/number.h"

#include "Kelmor.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "text/TextHelpers.h"

namespace kelmor {

namespace {

constexpr int kCannedSpectra = 6;
constexpr char kCannedStatus[] = "1100000000000100";

// Reflectance in percent of canned spectrum `n` at step `s`.
double CannedValue(int n, int s) {
  const double nm = 360.0 + 10.0 * s;
  const double edge = 440.0 + 35.0 * n;
  const double v = 5.2 + 3.0 * n + (82.0 - 6.0 * n) / (1.0 + std::exp(-(nm - edge) / 28.0));
  return std::clamp(v, 0.5, 99.5);
}

// 40 values as the instrument writes them: seven-character fields, six to a
// line, each line ending CR LF.
std::string ValueLines(const double* values, int perLine) {
  std::string out;
  char field[16];
  for (int s = 0; s < kSteps; ++s) {
    const bool last = s % perLine == perLine - 1 || s == kSteps - 1;
    plat::FormatDecimal(field, sizeof field, "%6.2f%c", values[s], last ? '\r' : ',');
    out += field;
    if (last) out += '\n';
  }
  return out;
}

std::string BuildMeasurement(int n) {
  double values[kSteps];
  for (int s = 0; s < kSteps; ++s) values[s] = CannedValue(n, s);
  return std::string(kCannedStatus) + "\r\n" + ValueLines(values, 6) + "#\r\n";
}

// A stored sample: the name, ten lines of four values, ten lines of
// tolerances and flags, the date and the time.
std::string BuildStoredSample(const char* name, int spectrum, const char* date, const char* time) {
  double values[kSteps];
  for (int s = 0; s < kSteps; ++s) values[s] = CannedValue(spectrum, s);
  std::string out = std::string(name) + "\r\n" + ValueLines(values, 4);
  for (int i = 0; i < 10; ++i) out += i < 6 ? "1.00\r\n" : "0\r\n";
  return out + date + "\r\n" + time;
}

#if KELMOR_VARIANT != 2
std::string BuildUploadText() {
  double values[kSteps];
  for (int s = 0; s < kSteps; ++s) values[s] = CannedValue(2, s);
  std::string line;
  char field[16];
  for (int s = 0; s < kSteps; ++s) {
    plat::FormatDecimal(field, sizeof field, s == 0 ? "%.2f" : ",%.2f", values[s]);
    line += field;
  }
  return "StandardI\r\n" + line + "\r\n0,0,0,0\r\n1,1\r\n04/25/97\r\n16:24:35";
}
#endif

const std::array<std::string, kCannedMeasurements>& CannedMeasurements() {
  static const std::array<std::string, kCannedMeasurements> replies = [] {
    std::array<std::string, kCannedMeasurements> r;
    for (int i = 0; i < kCannedMeasurements; ++i) r[i] = BuildMeasurement(i % kCannedSpectra);
    return r;
  }();
  return replies;
}

// The emulated status line: `fresh` when there is none yet, character 3 from
// bSCESupported.
std::string StatusLine(const char* fresh) {
  if (std::strlen(g_szRawStatus) < kStatusLength) std::strcpy(g_szRawStatus, fresh);
  g_szRawStatus[3] = stComm.bSCESupported ? '1' : '0';
  return g_szRawStatus;
}

bool g_bTrialsSelected = false;  // "d" selects trials, "c" standards

#if KELMOR_VARIANT == 2
// Kelvane: the calibrations set their flag of the current specular setting.
std::string CalibrationReply(int flag, const char* fresh) {
  if (std::strlen(g_szRawStatus) < kStatusLength) {
    std::strcpy(g_szRawStatus, fresh);
  } else {
    g_szRawStatus[flag] = '1';
  }
  if (int* flags = CurrentCalibrationFlags()) flags[flag] = 1;
  g_szRawStatus[3] = stComm.bSCESupported ? '1' : '0';
  return g_szRawStatus;
}

std::string KelvaneStatus() {
  StatusLine("0000000000000000");
  const bool white = g_nCalibrationFlags[0][0] || g_nCalibrationFlags[1][0];
  const bool black = g_nCalibrationFlags[0][1] || g_nCalibrationFlags[1][1];
  g_szRawStatus[0] = white ? '1' : '9';
  g_szRawStatus[1] = black ? '1' : '9';
  return g_szRawStatus;
}

std::string Specular(bool excluded) {
  stComm.bSCESupported = excluded ? 1 : 0;
  if (std::strlen(g_szRawStatus) >= 4) g_szRawStatus[3] = excluded ? '1' : '0';
  return g_szRawStatus;
}
#endif

std::string Answer(const std::string& c) {
  if (c == "M") {
    const int index = ((g_nEmulatedSample % kCannedMeasurements) + kCannedMeasurements) % kCannedMeasurements;
    g_nEmulatedSample = index + 1;
    return CannedMeasurements()[static_cast<std::size_t>(index)];
  }
  if (c == "c" || c == "d") {
    g_bTrialsSelected = c == "d";
    return "1";
  }
#if KELMOR_VARIANT == 2
  if (c == "1") return "10";
  if (c == "B") return CalibrationReply(1, "0100000000000000");
  if (c == "C") return CalibrationReply(0, "1000000000000000");
  if (c == "J" || c == "K") return Specular(c == "K");
  if (c == "S") return KelvaneStatus();
  if (c == "R" || c == "X") return "KV0044";
  if (c == "b") return "43\n";
  if (c == "n" || c == "p" || c == "r") return BuildStoredSample("DSTD", 1, "03/21/97", "13:38:04");
  if (c == "s" || c == "t") return "";
  return "S0.0.44";
#else
  if (c == "1" && kKelmor) return "10";
  if (c == "C") {
    StatusLine("1000000000000000");
    g_szRawStatus[0] = '1';
    return g_szRawStatus;
  }
  if (c == "S") return StatusLine(kKelmark ? "0000000000000000" : "1000000000000000");
  if (c == "R") return kKelmark ? "CC0315" : "CC0000";
  if (c == "X" || c == "t") return "";
  if (c == "b") return "192\r\n";
  if (c == "n" || c == "p") {
    return g_bTrialsSelected ? BuildStoredSample("DTRIAL", 4, "03/21/97", "13:38:04")
                             : BuildStoredSample("DSTD", 1, "03/21/97", "13:38:04");
  }
  if (c == "s") return BuildUploadText();
  return "V2.7.0";
#endif
}

}  // namespace

const char* CannedMeasurement(int index) {
  const int i = ((index % kCannedMeasurements) + kCannedMeasurements) % kCannedMeasurements;
  return CannedMeasurements()[static_cast<std::size_t>(i)].c_str();
}

int EmulateReply(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  CopyBoundedText(reply, size, Answer(command != nullptr ? command : "").c_str());
  return RESULT_OK;
}

}  // namespace kelmor
