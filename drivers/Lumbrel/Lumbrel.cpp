// The Lumbrel instrument module: a one-angle instrument that speaks decimal
// messages.  Every message is "; <numbers>" CR LF after 151 bytes 0xFF;
// every reply is ": <message number> <values>" CR LF.  36 values 380-730 nm
// are measured and extended to 40 (360-750 nm); a triggered measurement
// waits on a worker thread for the instrument's measure key.
//
// The raw status is a 6-letter code: letter 0 'X' not calibrated, letter 3
// the UV state ('I' included, 'P' partial).  It is shared by the caller and
// the trigger worker, so it lives under a lock; the attempt count is per
// call and thread.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <plat/clock.h>
#include <plat/export.h>
#include <plat/number.h>
#include <plat/rc.h>
#include <plat/sync.h>
#include <plat/ui.h>

#include "CommChannel.h"
#include "Gen3Connect.h"
#include "LumbrelStatus.h"
#include "LumbrelTexts.h"
#include "V68Framework.h"
#include "V68Panel.h"
#include "curve/ReflectanceCurve.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"
#include "exports/LaterExports.h"
#include "panel/LaterMsgDlg.h"
#include "panel/MessageBox.h"
#include "serial/CommMutex.h"
#include "text/DecimalField.h"
#include "text/TextHelpers.h"

using namespace hubrix::v68;
using V68Interface = hubrix::v68::CInstrumentInterface;

HUBRIX_V68_DRIVER_APP("Lumbrel");

// [MAIN] holds MODE and HOLD_PORT_OPEN only: no view or warning options.
void ExchangeInstrumentSettings(bool store) {
  hubrix::v68::ExchangeInstrumentSettings(store, hubrix::v68::MainKeys::kModeAndPort);
}

namespace {

constexpr char kModel[] = "Lumbrel";
constexpr char kPrefix[] = "LW";
constexpr char kDefaultStatus[] = "DREILL";
constexpr std::size_t kPreambleBytes = 151;
constexpr int kValues = 40;
constexpr int kMeasured = 36;
constexpr int kCancelled = 122;
constexpr int kBadReply = 116;
constexpr std::uint32_t kBusyStepMs = 125;
constexpr std::uint32_t kKeyWaitMs = 45000;
// The time-out of one key poll (Q), and the least time one poll takes.
constexpr std::uint32_t kPollMs = 3000;
constexpr char kXon = 17, kXoff = 19;

struct CommandEntry {
  char key;
  const char* text;
};
const CommandEntry kCommands[] = {
    {'S', "; 0\r\n"},   {'C', "; 33\r\n"}, {'M', "; 32\r\n"},         {'D', "; 184 9 0\r\n"},
    {'Q', "; 7\r\n"},   {'R', "; 90 1 4 0\r\n"}, {'V', "; 181\r\n"},
};

// The wake-up block before every message.
const std::string& Preamble() {
  static const std::string preamble(kPreambleBytes, '\xFF');
  return preamble;
}
// Tries of every command: 3 at the start of each call, 1 after the device
// information query for the rest of the call (each thread its own).
thread_local int t_attempts = 3;

std::mutex g_statusLock;
// Constant-initialised: the defaults routine may run before dynamic
// initialisation of this module.
char g_raw[8] = "DREILL";  // under g_statusLock
int g_nCanned = 0;

std::string RawStatus() {
  std::lock_guard lock(g_statusLock);
  return g_raw;
}

// The raw status and its copy for GetInstrumentStatus.
void SetRawStatus(const std::string& raw) {
  std::lock_guard lock(g_statusLock);
  SetBoundedText(g_raw, raw.substr(0, 6).c_str());
  SetBoundedText(g_szInstrumentStatus, g_raw);
}

std::vector<std::string> Tokens(const std::string& reply) {
  std::vector<std::string> tokens;
  std::size_t pos = 0;
  while (pos < reply.size()) {
    const std::size_t start = reply.find_first_not_of(" ,\n\r\t", pos);
    if (start == std::string::npos) break;
    const std::size_t end = reply.find_first_of(" ,\n\r\t", start);
    tokens.push_back(reply.substr(start, end == std::string::npos ? std::string::npos : end - start));
    pos = end == std::string::npos ? reply.size() : end;
  }
  return tokens;
}

bool ParseNumber(const std::string& token, double& value) {
  std::size_t used = 0;
  value = plat::ReadDecimal(token, &used).value_or(0.0);
  return !token.empty() && used == token.size();
}

// A whole number the instrument sent (decimal digits only, at most the int
// range): false for anything else, `value` untouched.
bool ParseWholeNumber(const std::string& token, int& value) {
  int number = 0;
  const char* end = token.data() + token.size();
  const auto [at, error] = std::from_chars(token.data(), end, number);
  if (token.empty() || token[0] == '-' || error != std::errc() || at != end) return false;
  value = number;
  return true;
}

// A number the instrument sent, as an int (the fraction dropped): false for
// a value that is not finite or lies outside the int range.
bool ToInt(double number, int& value) {
  if (!std::isfinite(number) || number <= double{INT_MIN} - 1.0 || number >= double{INT_MAX} + 1.0) return false;
  value = static_cast<int>(number);
  return true;
}

// ---- Emulation -------------------------------------------------------------------

std::string CannedSpectrum(int index) {
  std::string reply = ": 185 9 0";
  for (int i = 0; i < kMeasured; ++i) {
    char field[16];
    std::snprintf(field, sizeof field, " 0.%04d", 1500 + 200 * index + 150 * i);
    reply += field;
  }
  return reply + " 1 1 1 2 0\r\n";
}

std::string DeviceInformation() {
  std::string reply = ": 182";
  const std::string name = kModel;
  for (std::size_t i = 0; i < 18; ++i) reply += " " + std::to_string(i < name.size() ? name[i] : 0);
  reply += " 32 51 54 46 53 53 46 53 50 12493 0 49 46 51 51";
  for (int i = 0; i < 7 + 16; ++i) reply += " 0";
  return reply + "\r\n";
}

void ResetShortStatus() {
  std::lock_guard lock(g_statusLock);
  if (std::strlen(g_raw) < 6) SetBoundedText(g_raw, kDefaultStatus);
}

int EmulateReply(char key, std::string& reply) {
  switch (key) {
    case 'C': {
      ResetShortStatus();
      std::string raw = RawStatus();
      raw[0] = 'D';
      SetRawStatus(raw);
      reply = ": 37 19\r\n";
      break;
    }
    case 'D':
      reply = CannedSpectrum(g_nCanned);
      g_nCanned = (g_nCanned + 1) % 6;
      break;
    case 'M':
      reply = ": 37 0\r\n";
      break;
    case 'Q':
      reply = ": 18 1 9\r\n";
      break;
    case 'R':
      reply = ": 31 0\r\n";
      break;
    case 'V':
      reply = DeviceInformation();
      break;
    case 'S':
      ResetShortStatus();
      reply = ": 11 3 1 3 0 3\r\n";
      break;
    default:
      reply = ": 11 3 1 3 0 3\r\n";
      break;
  }
  return 0;
}

// ---- Transaction -----------------------------------------------------------------

void SetLineRule(CCommChannel& channel, int timeoutMs) {
  channel.SetSeparatorCount(0);
  channel.SetSeparator("");
  channel.SetExpectedLength(0);
  channel.SetTerminator("\r\n");
  channel.SetTimeout(timeoutMs);
}

// The command `key` of the table: the preamble and its message, tried up to
// the attempt count.  0, 2 (no reply), or 111 (no such command).
int SendCommand(char key, std::string& reply, int timeoutMs) {
  CCommMutexLock guard;
  CCommChannel& channel = TheCommChannel();
  while (channel.IsBusy()) plat::Sleep(kBusyStepMs);
  if (stComm.bEmulationMode != 0) return EmulateReply(key, reply);
  const CommandEntry* entry = nullptr;
  for (const CommandEntry& e : kCommands) {
    if (e.key == key) entry = &e;
  }
  if (entry == nullptr) return 111;
  SetLineRule(channel, timeoutMs);
  const std::string message = Preamble() + entry->text;
  std::string answer;
  int result = 2;
  for (int attempt = 0; attempt < std::max(t_attempts, 1); ++attempt) {
    answer.clear();
    result = channel.Transact(message, answer);
    if (result == 0) break;
  }
  if (result == 0) reply = answer;
  return result;
}

std::string StripFlowControl(std::string text) {
  while (!text.empty() && (text.front() == kXon || text.front() == kXoff)) text.erase(0, 1);
  while (!text.empty() && (text.back() == kXon || text.back() == kXoff)) text.pop_back();
  return text;
}

// ---- Commands --------------------------------------------------------------------

int QueryDeviceInfo() {
  t_attempts = 1;
  std::string reply;
  if (const int result = SendCommand('V', reply, 20000); result != 0) return result;
  const auto tokens = Tokens(reply);
  int serial = 0;
  if (tokens.size() < 58 || tokens[0].empty() || tokens[0][0] != ':' || !ParseWholeNumber(tokens[29], serial)) return 111;
  SetBoundedText(stComm.szSerialNumber, (std::string(kPrefix) + std::to_string(serial)).c_str());
  return 0;
}

int QuerySerialNumber(char* text) {
  if (stComm.bEmulationMode != 0) {
    SetStatusText(text, "12493");
    return 0;
  }
  bool answered = false;
  for (int i = 0; i < 5 && !answered; ++i) {
    std::string reply;
    answered = SendCommand('R', reply, 10000) == 0 && reply.rfind(": 31 0", 0) == 0;
  }
  if (!answered) return 2;
  QueryDeviceInfo();
  SetStatusText(text, stComm.szSerialNumber);
  // The closing message goes without the preamble.
  CCommMutexLock guard;
  CCommChannel& channel = TheCommChannel();
  SetLineRule(channel, 5000);
  std::string reply;
  return channel.Transact("; 177 1 1\r\n", reply);
}

// The filter of a status reply (its token 6); 111 for a bad reply.
int ReadStatus(int& filter) {
  std::string reply;
  if (SendCommand('S', reply, 10000) != 0) return 111;
  const auto tokens = Tokens(StripFlowControl(reply));
  double value = 0;
  if (tokens.size() < 7 || tokens[0][0] != ':' || tokens[1] != "11" || !ParseNumber(tokens[6], value)) return 111;
  return ToInt(value, filter) ? 0 : 111;
}

int UpdateStatus() {
  int filter = 0;
  if (const int result = ReadStatus(filter); result != 0) return result;
  std::string raw = RawStatus();
  if (raw.size() < 6) raw = kDefaultStatus;
  if (filter == 1 || filter == 3) raw[3] = 'I';
  if (filter == 2) raw[3] = 'P';
  SetRawStatus(raw);
  stComm.bCalibrated = raw[0] != 'X' ? 1 : 0;
  return 0;
}

int SendCalibrationCommand(int code) {
  if (code != 6) return 111;
  std::string reply;
  if (const int result = SendCommand('C', reply, 20000); result != 0) return result;
  SetRawStatus(kDefaultStatus);
  return 0;
}

int RunCalibrationPrompt() {
  bool calibrated = false;
  for (;;) {
    if (MessageBoxById(IDS_LUMBREL_WHITE_TILE, MB_OK | MB_ICONINFORMATION) != IDOK) break;
    if (SendCalibrationCommand(6) == 0) {
      SetBoundedText(g_szCalibrationStatus, RawStatus().c_str());
      calibrated = true;
      break;
    }
    if (stComm.bCommunications == 0) break;
    if (MessageBoxById(IDS_LUMBREL_RETRY_CALIBRATION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) continue;
    SetBoundedText(g_szCalibrationStatus, RawStatus().c_str());
    break;
  }
  // Only a calibration that succeeded restarts the expiry.
  if (calibrated) {
    stComm.bCalibrated = RawStatus()[0] != 'X' ? 1 : 0;
    if (stComm.bCalibrated != 0) TheCalibrationExpiration().Restart();
  }
  return calibrated ? 0 : 1;
}

namespace {

// The five whole numbers after the values (" 1 1 1 2 0").
constexpr std::size_t kSpectrumTailTokens = 5;

// A value as the instrument writes it: a fraction with its point and four
// decimals ("0.1234").
bool IsFractionToken(const std::string& token) {
  return !token.empty() && token[0] != '-' && IsFixedPointField(token, 4);
}

bool IsWholeToken(const std::string& token) {
  int ignored = 0;
  return ParseWholeNumber(token, ignored);
}

}  // namespace

// The 40 values of a D reply: ": 185", two parameters, 36 fractions at
// indices 2-37 (floored at 0.001), the ends extrapolated.  Only a reply of
// the instrument's exact shape is read: the two parameters and the five
// numbers of its tail whole numbers, each value "0.dddd"; 116 for anything
// else, `values` untouched.
int ParseSpectrum(double* values, const std::string& reply) {
  const auto tokens = Tokens(reply);
  if (tokens.size() != 4 + kMeasured + kSpectrumTailTokens || tokens[0] != ":" || tokens[1] != "185")
    return kBadReply;
  if (!IsWholeToken(tokens[2]) || !IsWholeToken(tokens[3])) return kBadReply;
  for (std::size_t i = 4 + kMeasured; i < tokens.size(); ++i)
    if (!IsWholeToken(tokens[i])) return kBadReply;
  double spectrum[kValues] = {};
  for (int i = 0; i < kMeasured; ++i) {
    const std::string& token = tokens[static_cast<std::size_t>(4 + i)];
    double v = 0;
    if (!IsFractionToken(token) || !ParseNumber(token, v)) return kBadReply;
    spectrum[2 + i] = std::max(v, 0.001);
  }
  ExtrapolateSpectrum(spectrum, 2, 2, 0);
  ExtrapolateSpectrum(spectrum, 37, 2, 1);
  if (values != nullptr) std::copy(std::begin(spectrum), std::end(spectrum), values);
  return 0;
}

int MeasureSample(char* text, double* data) {
  char serial[hubrix::v68::kStatusTextSize];
  QuerySerialNumber(serial);
  std::string reply;
  if (const int result = SendCommand('M', reply, 20000); result != 0) return result;
  reply = StripFlowControl(reply);
  plat::Sleep(1000);
  if (reply != ": 37 0\r\n") return kBadReply;
  if (const int result = SendCommand('D', reply, 20000); result != 0) return result;
  if (const int parsed = ParseSpectrum(data, StripFlowControl(reply)); parsed != 0) return parsed;
  UpdateStatus();
  SetStatusText(text, RawStatus().c_str());
  return 0;
}

// ---- Trigger ---------------------------------------------------------------------

struct WorkerOutcome {
  int result = 2;
  double values[kValues] = {};
  char status[hubrix::v68::kStatusTextSize] = {};
};

// Polls Q until the measure key is pressed (45 s at most), then reads the
// spectrum.  Every poll takes at least its time-out: a Q that fails before
// it (a line that hung up fails at once) waits out the rest before the
// next, so the worker never spins.  A stop request ends the wait at once.
void WaitForTriggerAndRead(const std::atomic<bool>& stop, plat::Event& stopEvent, WorkerOutcome& out) {
  t_attempts = 3;
  if (const int result = QuerySerialNumber(out.status); result != 0) {
    out.result = result;
    return;
  }
  const std::uint32_t start = plat::TickCount();
  bool pressed = false;
  int result = 0;
  for (;;) {
    if (stop.load()) {
      out.result = kCancelled;
      return;
    }
    const std::uint32_t pollStart = plat::TickCount();
    std::string reply;
    const int sent = SendCommand('Q', reply, kPollMs);
    pressed = sent == 0 && StripFlowControl(reply) == ": 18 1 9\r\n";
    if (plat::TickCount() - start > kKeyWaitMs) {
      result = 2;
      break;
    }
    if (pressed) break;
    const std::uint32_t spent = plat::TickCount() - pollStart;
    if (sent != 0 && spent < kPollMs) stopEvent.Wait(kPollMs - spent);
  }
  if (result == 0) {
    std::string reply;
    result = SendCommand('D', reply, 20000);
    if (result == 0) result = ParseSpectrum(out.values, StripFlowControl(reply));
  }
  SetBoundedText(g_szMeasurementStatus, RawStatus().c_str());
  SetBoundedText(out.status, sizeof out.status, g_szMeasurementStatus);
  out.result = result;
}

int TriggerMeasurement(const int* argument, double* data, char* text) {
  auto dialog = std::make_unique<hubrix::later::CMsgDlg>(nullptr);
  bool shown = false;
  if (argument != nullptr && *argument != 0) {
    dialog->m_strCaption = kModel;
    dialog->m_strMessage = LoadDriverText(IDS_LUMBREL_PRESS_MEASURE);
    dialog->m_strCancelText = LoadDriverText(IDS_LUMBREL_ABORT_MEASUREMENT);
    shown = dialog->Create(nullptr);
  }
  WorkerOutcome outcome;
  std::atomic<bool> running{true};
  const plat::ui::QueueId caller = plat::ui::CurrentQueue();
  plat::Thread worker;
  const bool started = worker.Start([&](const std::atomic<bool>& stop) {
    WaitForTriggerAndRead(stop, worker.StopEvent(), outcome);
    running = false;
    plat::ui::PostToThread(caller, [] {});  // wakes the caller's wait
  });
  bool aborted = false;
  if (!started) {
    MessageBoxText("Error creating trigger thread.", MB_OK);
    if (shown) dialog->Close();
    return kCancelled;
  }
  while (running.load()) {
    plat::ui::PumpOneMessage();
    if (shown && dialog->Aborted() != 0) {
      aborted = true;
      break;
    }
    if (running.load()) plat::ui::WaitMessage(1000);
  }
  // The worker stops between polls; no thread outlives the call.
  if (aborted) worker.RequestStop();
  worker.Join();
  // The worker's wake-up must not outlive the call (nor the module).
  plat::ui::PumpMessages();
  int result = outcome.result;
  if (aborted || result != 0) {
    result = kCancelled;
  } else {
    if (data != nullptr) std::copy(std::begin(outcome.values), std::end(outcome.values), data);
    SetRawStatus(outcome.status);
    SetStatusText(text, outcome.status);
  }
  if (shown) dialog->Close();
  return result;
}

// ---- Connection ------------------------------------------------------------------

int ConnectSteps(V68Interface& instrument, char* text) {
  if (const int opened = OpenInstrumentPort(instrument); opened != 0) return opened;
  if (const int serial = QuerySerialNumber(text); serial != 0) return serial;
  instrument.UpdateProgress("Initializing driver...");
  UpdateStatus();
  SetBoundedText(g_szCalibrationStatus, RawStatus().c_str());
  if (stComm.bEmulationMode == 0) g_bConnected = 1;
  stComm.bCommunications = 1;
  return 0;
}

class CDriverInterface : public V68Interface {
 public:
  int ConfigurePort() override { return ConfigureDefaultDcb(); }
  int Connect(char* text) override { return RunConnection(*this, kModel, ConnectSteps, text); }
};

bool TextLetterIsOne(const char* text, std::size_t position) {
  if (text == nullptr) return false;
  for (std::size_t i = 0; i < position; ++i) {
    if (text[i] == '\0') return false;
  }
  return text[position] == '1';
}

void ShowLumbrelStatus(CStatusPage& page, const char* raw) {
  for (const auto& field : lumbrel::StatusFields(raw)) page.SetDlgItemText(field.control, Text(field.text));
}

const StatusPageOptions kStatusPage = [] {
  StatusPageOptions options;
  options.decodeStatus = &ShowLumbrelStatus;
  options.textTimerFailed = IDS_LUMBREL_TIMER_FAILED;
  options.textTimerFailedOnActivate = IDS_LUMBREL_TIMER_FAILED;
  return options;
}();

}  // namespace

::CInstrumentInterface* CreateDriverInterface() { return new CDriverInterface; }

void SetDriverDefaults() {
  SetLineDefaults(kModel);
  stComm.nDriverRevision = 8;
  stComm.nTriggerMode = 3;
  stComm.nStatusLength = 6;
  stComm.nSpecularComponent = 1;
  stComm.bTranslucencyCorrectionRequired = 1;
  stComm.bShowEmulationStatus = 1;
  stComm.nCalventoID = 9;
  stComm.bCalventoEnabled = 1;
  SetBoundedText(stComm.szSerialPrefix, kPrefix);
  SetRawStatus(kDefaultStatus);
  SetBoundedText(g_szCalibrationStatus, kDefaultStatus);
  SetBoundedText(g_szMeasurementStatus, kDefaultStatus);
  g_nCanned = 0;
  SetStatusPageOptions(kStatusPage);
}

HUBRIX_EXPORT int ReadHead(int operation, double* data, int* argument, char* text) {
  CDriverInterface instrument;
  t_attempts = 3;
  const int connection = hubrix::gen3::ConnectFirst(instrument, operation, text);
  int result = 0;
  switch (operation) {
    case 0:
      if (g_bConnected != 0) {
        SetStatusText(text, stComm.szSerialNumber);
      } else {
        result = instrument.Connect(text);
      }
      break;
    case 1:
    case 29:
    case 32:
      result = QuerySerialNumber(text);
      break;
    case 89:
      t_attempts = 1;
      [[fallthrough]];
    case 2:
      result = UpdateStatus();
      SetStatusText(text, RawStatus().c_str());
      break;
    case 3:
      SetStatusText(text, "12345");
      break;
    case 6:
    case 7:
    case 123:
      result = RunCalibrationPrompt();
      SetStatusText(text, g_szCalibrationStatus);
      break;
    case 8: {
      char status[hubrix::v68::kStatusTextSize] = {};
      result = MeasureSample(status, data);
      if (result == 0) {
        SetBoundedText(g_szMeasurementStatus, status);
        SetStatusText(text, status);
      }
      break;
    }
    case 19:
      TheCommChannel().Close();
      break;
    case 20:
      result = RawStatus()[0] == 'X' ? 101 : connection;
      break;
    case 21:
      result = TextLetterIsOne(text, 1) ? 1 : 0;
      break;
    case 26:
      result = TextLetterIsOne(text, 3) ? 1 : 0;
      break;
    case 37:
      result = TriggerMeasurement(argument, data, text);
      break;
    case 67:
      MessageBoxById(IDS_LUMBREL_D65_FILTER, MB_OK);
      stComm.nUVPosition = 0;
      result = connection;
      break;
    case 68:
      MessageBoxById(IDS_LUMBREL_UV_FILTER, MB_OK);
      stComm.nUVPosition = 1;
      result = connection;
      break;
    case 84:
    case 85:
    case 86:
      if (TheCalibrationExpiration().IsExpired() == 0) SetStatusText(text, g_szCalibrationStatus);
      result = connection;
      break;
    default:
      break;
  }
  return result;
}
