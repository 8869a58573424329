// The Pellum instrument module: the configuration record written to and
// read from the instrument, the line exchange, status decoding, white
// calibration with the white-tile data kept in the instrument and the INI,
// the scan, the dispatcher and the emulation.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/profile.h>
#include <plat/rc.h>
#include <plat/serial.h>

#include "Pellum.h"
#include "PellumIds.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "exports/InstrumentStatusHook.h"
#include "panel/ConnectDialog.h"
#include "panel/ControlPanel.h"
#include "panel/MessageBox.h"
#include "panel/MsgDlg.h"
#include "serial/PortRoutines.h"
#include "serial/SerialPort.h"
#include "settings/CalibrationExpiry.h"
#include "settings/DriverApp.h"
#include "text/TextHelpers.h"
#include "settings/SettingsSection.h"

namespace pellum {
namespace {

constexpr std::size_t kTextSize = 32;
constexpr int kMeasureAttempts = 3;
constexpr char kTileSection[] = "WhiteTileData";

// The configuration record, in the instrument's order.
enum Field { kDF, kIL, kOB, kPR, kPT, kAV, kCR, kSC, kPF, kRF, kWS, kWE, kWI, kCHIGH, kCLOW, kFieldCount };
using Config = std::array<int, kFieldCount>;
constexpr const char* kSettingNames[kFieldCount] = {"DF", "IL", "OB", "PR", "PT", "AV", "CR", "SC",
                                                    "PF", "RF", "WS", "WE", "WI", "CHIGH", "CLOW"};
constexpr Config kDefaultConfig = {0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 400, 700, 10, 0, 1};

Config g_config = kDefaultConfig;  // as the instrument last reported it
int g_nSpecular = 1;               // SC last chosen (1 included, 0 excluded)
char g_szInstrumentStatus[8] = "CRIILL";
int g_nEmulatedScan = 0;
// Set when an operation ended because the operator cancelled a prompt: its
// result says so, and no communications message follows.  (A No to the
// calibration question is still followed by it.)
bool g_bDeclined = false;

// Copies a text out into the dispatcher's text (null: nothing).
void CopyText(char* text, const char* source) { CopyBoundedText(text, kTextSize, source); }

}  // namespace

int GridIndex(double nm) {
  if (!(nm >= 360.0 && nm <= 750.0)) return -1;
  const int index = static_cast<int>((nm - 360.0) / 10.0 + 0.5);
  return index >= 0 && index < kSteps ? index : -1;
}

ScanRange CurrentScanRange() { return {g_config[kWS], g_config[kWE], g_config[kWI]}; }

namespace {

// A record the driver can index with: 360 <= WS <= WE <= 750, WI above 0.
bool UsableRange(const Config& c) {
  return c[kWI] > 0 && c[kWS] >= 360 && c[kWE] <= 750 && c[kWS] <= c[kWE];
}

// ---- Emulation ------------------------------------------------------------

std::string CannedPairs(double base, double slope) {
  std::string out;
  char line[48];
  for (int nm = 400; nm <= 700; nm += 10) {
    plat::FormatDecimal(line, sizeof line, "%d.0 %6.2f\r", nm, base + (nm - 400) * slope);
    out += line;
  }
  return out;
}

// The emulated instrument's white tile, 400 to 700 nm: a white tile's
// values, within the range the calibration page takes.
constexpr double kCannedWhiteTile[31] = {
    76.31, 78.44, 80.12, 81.45, 82.50, 83.32, 83.98, 84.51, 84.95, 85.31, 85.62,
    85.88, 86.10, 86.29, 86.46, 86.61, 86.74, 86.86, 86.97, 87.07, 87.16, 87.24,
    87.32, 87.39, 87.46, 87.52, 87.58, 87.64, 87.70, 87.76, 87.81};

std::string CannedWhiteTile() {
  std::string out;
  char line[48];
  for (int i = 0; i < 31; ++i) {
    plat::FormatDecimal(line, sizeof line, "%d.0  %5.2f\r", 400 + 10 * i, kCannedWhiteTile[i]);
    out += line;
  }
  return out;
}

std::string EmulateReply(const std::string& command) {
  if (command == "STATUS\r") return "2312";
  if (command == "CF\r")
    return "DF=0\rIL=0\rOB=0\rPR=1\rPT=0\rAV=1\rCR=1\rSC=1\rPF=0\rRF=0\rWS=400.0\rWE=700.0\rWI= 10.0\rCLOW=1\rCHIGH=0\r";
  if (command == "NL=EX\r" || command == "NL=IN\r") return CannedWhiteTile();
  if (command == "ST\r") {
    const int scan = g_nEmulatedScan;
    g_nEmulatedScan = (g_nEmulatedScan + 1) % 2;
    return scan == 0 ? CannedPairs(5.32, 0.2495) : CannedPairs(12.5, 0.2);
  }
  return "";
}

// ---- Exchange -------------------------------------------------------------

// Reads and drops what is queued until the line has been quiet for
// `quietMs` (or `limitMs` passed).
void Drain(plat::serial::Port* port, std::uint32_t quietMs, std::uint32_t limitMs) {
  const std::uint32_t start = plat::TickCount();
  std::uint32_t lastData = start;
  char scratch[256];
  for (;;) {
    plat::DWORD errors = 0;
    plat::serial::CommStatus status{};
    if (!port->ClearError(&errors, &status)) return;  // waits in the kernel
    const std::uint32_t now = plat::TickCount();
    if (status.InQueue > 0) {
      plat::DWORD got = 0;
      if (!port->Read(scratch, std::min<plat::DWORD>(status.InQueue, sizeof scratch), &got)) return;
      lastData = now;
    } else if (now - lastData >= quietMs) {
      return;
    }
    if (now - start > limitMs) return;
  }
}

// Waits for a reply that has come to rest (no new byte for 20 byte-times)
// and reads it into `buffer` (at most size - 1 bytes).  0; 2 when Cancel
// was pressed; 119 after `timeoutMs`; 111 when the port state cannot be read
// or the reply does not fit (the rest is drained).
int ReadStable(char* buffer, std::size_t size, std::uint32_t timeoutMs) {
  buffer[0] = '\0';
  plat::serial::Port* port = g_port.Device();
  if (port == nullptr) return RESULT_REQUEST_FAILED;
  const std::uint32_t byteTimes = static_cast<std::uint32_t>(20 * 10 * 1000 / std::max(stComm.nBaudRate, 300));
  const std::uint32_t start = plat::TickCount();
  std::uint32_t changed = start;
  plat::DWORD last = 0;
  for (;;) {
    if (ServiceConnectDialog()) return RESULT_NO_RESPONSE;
    plat::DWORD errors = 0;
    plat::serial::CommStatus status{};
    if (!port->ClearError(&errors, &status)) return RESULT_REQUEST_FAILED;  // waits in the kernel
    const std::uint32_t now = plat::TickCount();
    if (status.InQueue != last) {
      last = status.InQueue;
      changed = now;
    }
    if (last >= size) {  // more than the buffer holds: drop all of it
      Drain(port, byteTimes, timeoutMs);
      return RESULT_REQUEST_FAILED;
    }
    if (last > 0 && now - changed >= byteTimes) {
      plat::DWORD got = 0;
      if (!port->Read(buffer, last, &got) || got != last) {
        buffer[0] = '\0';
        return RESULT_REQUEST_FAILED;
      }
      buffer[got] = '\0';
      return RESULT_OK;
    }
    if (now - start > timeoutMs) return RESULT_RETRY;
  }
}

int OpenPort() { return g_port.Open(stComm.szPort, stComm.nBaudRate); }
void ReleasePort() {
  if (!stComm.bHoldPortOpen) g_port.Close();
}

// One command and its reply in g_szReply; one attempt.
int Transfer(const std::string& command, std::uint32_t timeoutMs) {
  plat::ui::WaitCursor wait;
  (void)wait;
  ClearReply();
  if (stComm.bEmulationMode) {
    const std::string reply = EmulateReply(command);
    std::snprintf(g_szReply, ReplyBufferSize(), "%s", reply.c_str());
    return RESULT_OK;
  }
  int result = OpenPort();
  if (result != RESULT_OK) return result;
  result = g_port.Write(command.c_str());
  if (result == RESULT_OK) result = g_port.WaitForTransmit();
  if (result == RESULT_OK) {
    const bool slow = command == "ST\r" || command == "NL=IN\r" || command == "NL=EX\r";
    BusyWait(slow ? 5000 : 250);
    result = ReadStable(g_szReply, ReplyBufferSize(), timeoutMs);
  }
  ReleasePort();
  return result;
}

// Writes a text without awaiting a reply.  Emulation touches no port.
int SendSetting(const std::string& text) {
  if (stComm.bEmulationMode) return RESULT_OK;
  int result = OpenPort();
  if (result == RESULT_OK) result = g_port.Write(text.c_str());
  if (result == RESULT_OK) result = g_port.WaitForTransmit();
  ReleasePort();
  return result;
}

// The record the driver writes: the defaults with the specular state last chosen.
Config WantedConfig() {
  Config c = kDefaultConfig;
  c[kSC] = g_nSpecular;
  return c;
}

int WriteConfiguration(const Config& c) {
  if (stComm.bEmulationMode) return RESULT_OK;
  int result = OpenPort();
  if (result != RESULT_OK) return result;
  char line[32];
  for (int i = 0; i < kFieldCount && result == RESULT_OK; ++i) {
    std::snprintf(line, sizeof line, "%s=%d\r", kSettingNames[i], c[i]);
    result = g_port.Write(line);
    if (result == RESULT_OK) result = g_port.WaitForTransmit();
  }
  ReleasePort();
  return result;
}

}  // namespace

int ResetInstrument() {
  if (!stComm.bEmulationMode && OpenPort() == RESULT_OK) {
    g_port.Write("\x12");
    g_port.WaitForTransmit();
    ReleasePort();
  }
  BusyWait(5000);
  return WriteConfiguration(WantedConfig());
}

namespace {

// Name and value tokens of a reply split at '=' and CR; the values in order.
std::vector<std::string> ConfigValues(const char* reply) {
  std::vector<std::string> values;
  const char* p = reply;
  while (*p != '\0') {
    const char* eq = std::strchr(p, '=');
    if (eq == nullptr) break;
    const char* end = std::strchr(eq + 1, '\r');
    const std::size_t n = end != nullptr ? static_cast<std::size_t>(end - eq - 1) : std::strlen(eq + 1);
    values.emplace_back(eq + 1, n);
    if (end == nullptr) break;
    p = end + 1;
  }
  return values;
}

bool ParseInt(const std::string& text, bool fraction, int& out) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  char* end = nullptr;
  if (fraction) {
    std::size_t used = 0;
    const double v = plat::ReadDecimal(s, &used).value_or(0.0);
    if (used == 0 || !(v > -1e9 && v < 1e9)) return false;
    out = static_cast<int>(v);
  } else {
    const long v = std::strtol(s, &end, 10);
    if (end == s || v < -1000000000L || v > 1000000000L) return false;
    out = static_cast<int>(v);
  }
  return true;
}

}  // namespace

// Reads the instrument's record.  0; 1 for "COMMAND NOT FOUND"; 120 when the
// reply holds fewer than 15 values, a value is no number or the range can't
// be used (the record is kept); the exchange's failure.
int ReadConfiguration() {
  const int result = Transfer("CF\r", 5000);
  if (result != RESULT_OK) return result;
  if (std::strstr(g_szReply, "COMMAND NOT FOUND") != nullptr) return RESULT_FAILED;
  const std::vector<std::string> values = ConfigValues(g_szReply);
  if (values.size() < kFieldCount) return RESULT_INVALID_RESPONSE;
  Config c = g_config;
  for (int i = 0; i < kFieldCount; ++i) {  // by position; further values are ignored
    if (!ParseInt(values[static_cast<std::size_t>(i)], i >= kWS && i <= kWI, c[static_cast<std::size_t>(i)]))
      return RESULT_INVALID_RESPONSE;
  }
  if (!UsableRange(c)) return RESULT_INVALID_RESPONSE;
  g_config = c;
  if (g_config[kWI] != 10) ResetInstrument();
  return RESULT_OK;
}

// ---- Status ---------------------------------------------------------------

int QueryStatus(char* summary) {
  int result = ReadConfiguration();
  if (result != RESULT_OK) return result;
  result = Transfer("STATUS\r", 5000);
  if (result != RESULT_OK) return result;
  const char* p = g_szReply;
  while (*p == ' ' || *p == '\r' || *p == '\n') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return RESULT_INVALID_RESPONSE;
  char* end = nullptr;
  const long flags = std::strtol(p, &end, 10);
  while (*end == ' ' || *end == '\r' || *end == '\n') ++end;
  if (*end != '\0') return RESULT_INVALID_RESPONSE;
  char s[7];
  const bool uvExcluded = g_config[kWS] >= 400;
  stComm.nUVPosition = uvExcluded ? 1 : 0;
  s[3] = uvExcluded ? 'O' : 'I';
  s[4] = s[5] = (flags & 0x8) ? 'S' : 'L';
  const bool included = (flags & 0x40) != 0;
  stComm.nSpecularComponent = included ? 0 : 1;
  s[2] = included ? 'I' : 'E';
  s[0] = (flags & 0x100) ? (included ? 'C' : 'D') : 'X';
  s[1] = 'R';
  s[6] = '\0';
  std::memcpy(summary, s, sizeof s);
  return RESULT_OK;
}

// ---- White-tile data ------------------------------------------------------

namespace {

// Pairs of a wavelength and a value split at blanks and CR, each value at its
// wavelength's index (times `scale`).  The reply counts only when whole:
// every token a number, every wavelength on the grid, and every wavelength of
// the scan range there.  Otherwise false, and `values` is left as it was.
bool ParsePairs(const char* reply, TileData& values, double scale) {
  std::vector<std::string> tokens;
  std::string token;
  for (const char* p = reply;; ++p) {
    if (*p == '\0' || *p == ' ' || *p == '\r' || *p == '\n' || *p == '\t') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
      if (*p == '\0') break;
    } else {
      token += *p;
    }
  }
  if (tokens.empty() || tokens.size() % 2 != 0) return false;
  TileData parsed = values;
  std::array<bool, kSteps> seen{};
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const std::optional<double> nm = plat::ReadWholeDecimal(tokens[i]);
    const std::optional<double> value = plat::ReadWholeDecimal(tokens[i + 1]);
    if (!nm || !value) return false;
    const int index = GridIndex(*nm);
    if (index < 0 || std::fabs(*nm - (360.0 + 10.0 * index)) > 0.01) return false;
    parsed[static_cast<std::size_t>(index)] = *value * scale;
    seen[static_cast<std::size_t>(index)] = true;
  }
  for (int nm = g_config[kWS]; nm <= g_config[kWE]; nm += g_config[kWI]) {
    const int index = GridIndex(nm);
    if (index >= 0 && !seen[static_cast<std::size_t>(index)]) return false;
  }
  values = parsed;
  return true;
}

}  // namespace

// The instrument's white-tile values.  A refusal ("COMMAND NOT FOUND") gives
// 1, a reply without every value of the scan range 120; either way `values`
// is left as it was.
int ReadWhiteTileData(TileData& values) {
  const int result = Transfer("NL=EX\r", 5000);
  if (result != RESULT_OK) return result;
  if (std::strstr(g_szReply, "COMMAND NOT FOUND") != nullptr) return RESULT_FAILED;
  return ParsePairs(g_szReply, values, 1.0) ? RESULT_OK : RESULT_INVALID_RESPONSE;
}

namespace {

std::string TileKey(int nm) { return "SCE_" + std::to_string(nm); }

int LoadWhiteTileData(TileData& values) {
  const int result = ReadConfiguration();
  if (result != RESULT_OK) return result;
  for (int nm = g_config[kWS]; nm <= g_config[kWE]; nm += g_config[kWI]) {
    const int index = GridIndex(nm);
    if (index < 0) continue;
    const std::string text = plat::profile::GetAppString(kTileSection, TileKey(nm), "-1.0");
    values[static_cast<std::size_t>(index)] = plat::ReadDecimal(text).value_or(0.0);
  }
  return RESULT_OK;
}

}  // namespace

// In emulation nothing is stored: the tile data are the real instrument's.
void StoreWhiteTileData(const TileData& values) {
  if (stComm.bEmulationMode) return;
  char text[32];
  for (int nm = g_config[kWS]; nm <= g_config[kWE]; nm += g_config[kWI]) {
    const int index = GridIndex(nm);
    if (index < 0) continue;
    plat::FormatDecimal(text, sizeof text, "%3.3f", values[static_cast<std::size_t>(index)]);
    plat::profile::WriteAppString(kTileSection, TileKey(nm), text);
  }
}

// A value line is at most 31 characters, its CR included, as it always was.
constexpr std::size_t kMaxTileLine = 31;

int DownloadWhiteTileData(const char* command, const TileData& values) {
  // The instrument does not acknowledge the values: a reply that does not
  // come is no failure.  Only what could not be sent is, and it is reported
  // once every value has had its turn.
  int failure = RESULT_OK;
  auto note = [&failure](int result) {
    if (failure == RESULT_OK && result != RESULT_OK && result != RESULT_RETRY) failure = result;
  };
  note(ReadConfiguration());  // a record that cannot be read: the last one known
  // Every line is made before anything goes out: a value whose line would
  // not end in its CR is refused whole rather than sent cut.
  std::vector<std::string> lines;
  for (int nm = g_config[kWS]; nm <= g_config[kWE]; nm += g_config[kWI]) {
    const int index = GridIndex(nm);
    if (index < 0) continue;
    const double value = values[static_cast<std::size_t>(index)];
    std::string line = plat::DecimalText("%3.2f\r", value);
    if (!std::isfinite(value) || line.size() > kMaxTileLine) return RESULT_REQUEST_FAILED;
    lines.push_back(std::move(line));
  }
  note(Transfer(command, 5000));
  for (const std::string& line : lines) note(Transfer(line.c_str(), 5000));
  return failure;
}

namespace {

int VerifyWhiteTileData() {
  int result = WriteConfiguration(WantedConfig());
  if (result != RESULT_OK) return result;
  TileData instrument{}, stored{};
  result = ReadWhiteTileData(instrument);
  if (result != RESULT_OK) return result;
  result = LoadWhiteTileData(stored);
  if (result != RESULT_OK) return result;
  SendSetting("SC=1\r");
  bool missing = false, differs = false;
  for (int i = GridIndex(g_config[kWS]); i >= 0 && i <= GridIndex(g_config[kWE]); ++i) {
    if (stored[static_cast<std::size_t>(i)] == -1.0) missing = true;
    if (stored[static_cast<std::size_t>(i)] != instrument[static_cast<std::size_t>(i)]) differs = true;
  }
  if (missing) {
    StoreWhiteTileData(instrument);
  } else if (differs) {
    MessageBoxById(IDS_TILE_DATA_MISMATCH, MB_OK);
  }
  return RESULT_OK;
}

// ---- Calibration ----------------------------------------------------------

}  // namespace

// 0 when calibrated; 1 when cancelled at the first prompt; 101 when the
// instrument still reports itself uncalibrated; else the failure that was
// not retried or the white-tile read-back's.  The retry question defaults
// to Cancel.
int WhiteCalibrate(char* status) {
  unsigned text = IDS_PLACE_WHITE_TILE;
  int failure = RESULT_FAILED;
  for (;;) {
    const unsigned flags = MB_OKCANCEL | (text == IDS_PLACE_WHITE_TILE ? 0u : MB_DEFBUTTON2);
    if (MessageBoxById(text, flags) != IDOK) {
      if (text == IDS_PLACE_WHITE_TILE) g_bDeclined = true;
      return failure;
    }
    int result = Transfer("CA\r", 5000);
    // An instrument that does not know the command has not calibrated.
    if (result == RESULT_OK && std::strstr(g_szReply, "COMMAND NOT FOUND") != nullptr) result = RESULT_FAILED;
    if (result == RESULT_OK) break;
    failure = result;
    text = IDS_CALIBRATION_RETRY;
  }
  // The INI keeps its values unless the instrument gave every one of them;
  // a read-back that fails is this calibration's result.
  TileData tile{};
  const int read = ReadWhiteTileData(tile);
  if (read == RESULT_OK) StoreWhiteTileData(tile);
  const int query = QueryStatus(status);
  // An instrument that still reports itself uncalibrated did not take the
  // calibration: the period running stays as it was.
  if (query == RESULT_OK && status[0] == 'X') return RESULT_NOT_CALIBRATED;
  CCalibrationExpiry expiry;
  expiry.Restart();
  expiry.ResetMeasurementCount();
  return read != RESULT_OK ? read : query;
}

namespace {

// The calibration, then its status summary into `status` and both status
// texts.  Only a summary the calibration wrote goes anywhere: when it was
// cancelled or failed before asking, every text stays as it was.
int Calibrate(char* status) {
  char summary[8] = {};
  const int result = WhiteCalibrate(summary);
  if (summary[0] != '\0') {
    std::memcpy(status, summary, std::strlen(summary) + 1);
    std::memcpy(g_szMeasurementStatus, summary, std::strlen(summary) + 1);
    std::memcpy(g_szInstrumentStatus, summary, std::strlen(summary) + 1);
  }
  return result;
}

unsigned NotCalibratedText() { return stComm.nMode == 1 ? IDS_NOT_CALIBRATED_TRANS : IDS_NOT_CALIBRATED_REFL; }

int CheckCalibration(bool prompt) {
  if (stComm.bEmulationMode) return RESULT_OK;
  char summary[8] = {};
  const int result = QueryStatus(summary);
  if (result != RESULT_OK) return result;
  if (summary[0] != 'X') return RESULT_OK;
  if (!prompt) return RESULT_NOT_CALIBRATED;
  if (!stComm.nCalibrationRequestState &&
      MessageBoxById(NotCalibratedText(), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return RESULT_NOT_CALIBRATED;
  const int calibrated = Calibrate(g_szStatusSummary);
  return calibrated != RESULT_OK || g_szStatusSummary[0] == 'X' ? RESULT_FAILED : RESULT_OK;
}

// ---- Measurement ----------------------------------------------------------

// 0 with `data` filled; else the failure, `data` untouched.
int Measure(double* data, char* status) {
  int result = QueryStatus(g_szMeasurementStatus);
  if (result != RESULT_OK) return result;
  if (g_szMeasurementStatus[0] == 'X') {
    MessageBoxById(IDS_NOT_CALIBRATED, MB_OK);
    Calibrate(status);
    if (status[0] == 'X') return RESULT_NOT_CALIBRATED;
  }
  for (int attempt = 0; attempt < kMeasureAttempts;) {
    result = Transfer("ST\r", 5000);
    const bool forbidden = std::strstr(g_szReply, "SCAN FORMAT FORBIDDEN") != nullptr ||
                           std::strstr(g_szReply, "COMMAND NOT FOUND") != nullptr;
    const bool uncalibrated = std::strstr(g_szReply, "NO CALIBRATION ????") != nullptr;
    if (forbidden || uncalibrated) {
      // The instrument's own words, with Retry and Cancel (Cancel by default).
      std::string text(g_szReply);
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
      if (MessageBoxText(text.c_str(), MB_RETRYCANCEL | MB_DEFBUTTON2) != IDRETRY) {
        g_bDeclined = result == RESULT_OK;  // the instrument answered; the operator stopped
        return forbidden ? RESULT_FAILED : (result != RESULT_OK ? result : RESULT_NOT_CALIBRATED);
      }
      if (uncalibrated) Calibrate(g_szStatusSummary);
      g_bDeclined = false;  // measuring again: what follows decides
      continue;
    }
    if (result != RESULT_OK) {
      ++attempt;
      continue;
    }
    const std::string scan(g_szReply);
    result = ReadConfiguration();
    if (result != RESULT_OK) return result;
    TileData values{};  // the scan's values times 0.01, the others 0
    if (!ParsePairs(scan.c_str(), values, 0.01)) return RESULT_INVALID_RESPONSE;
    if (data != nullptr) std::memcpy(data, values.data(), sizeof values);
    return RESULT_OK;
  }
  return result;
}

// ---- Connection -----------------------------------------------------------

int ConnectInstrument() {
  if (stComm.nSpare4 == 1) OpenConnectDialog("Pellum");
  int result = VerifyWhiteTileData();
  if (result == RESULT_OK) {
    result = QueryStatus(g_szMeasurementStatus);
    std::strcpy(g_szInstrumentStatus, g_szMeasurementStatus);
  }
  if (CloseConnectDialog()) return RESULT_NO_RESPONSE;
  return result;
}

// ---- Dispatcher -----------------------------------------------------------

// The operations the dispatcher carries out beyond the configuration write.
bool HandledOperation(int operation) {
  switch (operation) {
    case COMM_INIT: case COMM_STATUS: case COMM_CALIBRATE: case COMM_MEASURE: case COMM_CALCHECK:
    case COMM_COLDRESET: case COMM_ERRORREPORT: case COMM_HEADSYNC: case COMM_SPECULAR_INCLUDED:
    case COMM_SPECULAR_EXCLUDED: case COMM_STATUS_REFRESH: case COMM_CALSTATUS: case COMM_PREMEASCHECK:
    case COMM_INSTRSTATUS: case COMM_WHITECAL:
      return true;
    default:
      return false;
  }
}

int Initialize(char* text) {
  (void)text;
  int result = ProbeInstrumentPort();
  if (result == RESULT_OK) result = ConnectInstrument();
  if (result != RESULT_OK) return result;
  stComm.bCommunications = 1;
  result = QueryStatus(g_szMeasurementStatus);
  if (result == RESULT_OK) {
    std::strcpy(g_szStatusSummary, g_szMeasurementStatus);
    CheckCalibration(true);  // its outcome does not change the result
  }
  return result;
}

int Dispatch(int operation, double* data, char* text, int start) {
  switch (operation) {
    case COMM_INIT:
      return Initialize(text);
    case COMM_STATUS: {
      const int result = QueryStatus(g_szMeasurementStatus);
      std::strcpy(g_szInstrumentStatus, g_szMeasurementStatus);
      CopyText(text, g_szMeasurementStatus);
      return result != RESULT_OK ? result : start;
    }
    case COMM_CALIBRATE: {
      int result = start;
      if (start == RESULT_OK) result = Calibrate(g_szStatusSummary);
      CopyText(text, g_szStatusSummary);
      return result;
    }
    case COMM_MEASURE: {
      // A failed measurement is the result, not the status query after it.
      const int result = Measure(data, g_szMeasurementStatus);
      const int status = QueryStatus(g_szMeasurementStatus);
      CopyText(text, g_szMeasurementStatus);
      return result != RESULT_OK ? result : status != RESULT_OK ? status : start;
    }
    case COMM_CALCHECK:
      QueryStatus(g_szMeasurementStatus);
      CopyText(text, g_szMeasurementStatus);
      return g_szMeasurementStatus[0] == 'X' ? RESULT_NOT_CALIBRATED : start;
    case COMM_HEADSYNC: {
      const int result = ConnectInstrument();
      return result != RESULT_OK ? result : start;
    }
    case COMM_SPECULAR_INCLUDED:
    case COMM_SPECULAR_EXCLUDED: {
      g_nSpecular = operation == COMM_SPECULAR_INCLUDED ? 1 : 0;
      const int result = SendSetting(g_nSpecular ? "SC=1\r" : "SC=0\r");
      CopyText(text, g_szMeasurementStatus);
      return result != RESULT_OK ? result : start;
    }
    case COMM_STATUS_REFRESH:
    case COMM_CALSTATUS:
    case COMM_PREMEASCHECK: {
      if (CCalibrationExpiry().IsExpired()) return start;
      int result = QueryStatus(g_szMeasurementStatus);
      std::strcpy(g_szStatusSummary, g_szMeasurementStatus);
      if (result == RESULT_OK && g_szStatusSummary[0] == 'X') {
        if (MessageBoxById(NotCalibratedText(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
          result = Calibrate(g_szStatusSummary);
        } else {
          result = RESULT_FAILED;  // declined: still reported as the line's message
        }
      }
      CopyText(text, g_szStatusSummary);
      return result != RESULT_OK ? result : start;
    }
    case COMM_INSTRSTATUS: {
      const int result = QueryStatus(g_szInstrumentStatus);
      CopyText(text, g_szInstrumentStatus);
      return result != RESULT_OK ? result : start;
    }
    case COMM_WHITECAL:
      if (start != RESULT_OK) return start;
      return Calibrate(text != nullptr ? text : g_szStatusSummary);
    default:  // 29, 90: nothing beyond the configuration write, whose result counts
      return start;
  }
}

}  // namespace

bool ValidSerialNumber(const std::string& s) {
  const std::size_t prefix = sizeof kSerialPrefix - 1;
  if (s.size() <= prefix || s.compare(0, prefix, kSerialPrefix) != 0) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(prefix), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

namespace {

// The serial number from the INI: kept only when the entry would accept it
// (the prefix "PLMX", then letters and digits).  A looser rule, such as any
// text of two characters or more that begins "QV", would keep numbers that
// IsValidInstrument then refuses against the prefix, and would drop every
// number the entry made, so that the operator were asked again at each load.
class CPellumApp : public CDriverApp {
 public:
  using CDriverApp::CDriverApp;
  void ExchangeModeSettings(bool store) override {
    CDriverApp::ExchangeModeSettings(store);
    CSettingsSection main("MAIN");
    std::string serial = plat::profile::GetAppString("MAIN", "SERIALNUMBER", "");
    main.ExchangeString("SERIALNUMBER", serial, true);  // written back unchanged
    if (!store) {
      if (!ValidSerialNumber(serial) || !SetBoundedText(stComm.szSerialNumber, serial.c_str()))
        stComm.szSerialNumber[0] = '\0';
    }
  }
};

// GetInstrumentStatus and GetCurrentStatus: the third status text as the
// last query left it, without asking the instrument.
int InstrumentStatus(char* status) {
  std::memcpy(status, g_szInstrumentStatus, sizeof g_szInstrumentStatus);
  return RESULT_OK;
}

}  // namespace
}  // namespace pellum

using namespace pellum;

HUBRIX_DRIVER_APP_CLASS(CPellumApp, "Pellum");

void SetInstrumentDefaults() {
  SetBoundedText(stComm.szEmulationName, "Pellum");
  SetBoundedText(stComm.szInstrumentName, "Pellum");
  stComm.nDriverRevision = 5;
  stComm.nAngleCount = 1;
  stComm.nGeometry = 0;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = 750;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = kSteps;
  stComm.nVisibleCount = 31;
  stComm.nStartingVisible = 4;
  stComm.nStatusLength = 17;
  stComm.bReflectanceSupported = 1;
  stComm.bOverLightOverDarkSupported = 1;
  stComm.bSCISupported = 1;
  stComm.bSCESupported = 1;
  stComm.bAssessmentsSupported = 1;
  SetCommonPortDefaults();
  stComm.byByteSize = 7;
  stComm.byParity = 1;  // odd
  SetBoundedText(stComm.szSerialPrefix, kSerialPrefix);
  stComm.bSerialEntryRequired = 1;
  stComm.bShowEmulationStatus = 1;
  std::strcpy(g_szMeasurementStatus, "CRIILL");
  std::strcpy(g_szStatusSummary, "CRIILL");
  std::strcpy(g_szInstrumentStatus, "CRIILL");
  g_config = kDefaultConfig;
  g_nSpecular = 1;
  SetInstrumentStatusRoutine(&InstrumentStatus);
  SetControlPanelRunner(&pellum::RunControlPanel);
}

int ReadHead(int operation, double* data, int* /*argument*/, char* text) {
  if (operation == COMM_VERSION) {
    CopyText(text, g_szMeasurementStatus);
    return RESULT_OK;
  }
  // Every other call writes the configuration first; its result is where
  // the operation's starts.
  const int start = WriteConfiguration(WantedConfig());
  if (operation == COMM_CLOSE) {
    stComm.bCommunications = 0;
    g_port.Close();  // the next exchange opens it again
    return RESULT_OK;
  }
  if (!HandledOperation(operation)) return RESULT_OK;  // nothing more, no message
  g_bDeclined = false;
  const int result = Dispatch(operation, data, text, start);
  // A failure the operator chose (Cancel, No) is no communications failure.
  if (result != RESULT_OK && !g_bDeclined) MessageBoxById(IDS_NO_COMMUNICATIONS, MB_OK);
  return result;
}

HUBRIX_EXPORT_DECIPHER_ERROR_MESSAGE()
