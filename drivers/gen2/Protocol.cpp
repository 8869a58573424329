#include "Protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "plat/number.h"
#include "text/DecimalField.h"

#include "serial/CommMutex.h"
#include "serial/DriverPort.h"

namespace gen2 {
namespace {

Hooks g_hooks;

constexpr std::string_view kReplyEnd = ":\r\n";
constexpr std::string_view kRefused = "?\r\n";
constexpr int kAttempts = 3;

bool StartsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

}  // namespace

void SetHooks(const Hooks& hooks) { g_hooks = hooks; }
const Hooks& CurrentHooks() { return g_hooks; }

std::string FrameCommand(const char* command) {
  std::string framed = command != nullptr ? command : "";
  if (!framed.empty() && framed[0] == '*') return framed + ":\r\n";
  if (framed.size() < 4) framed.resize(4, ' ');
  return framed + "****:\r\n";
}

int CheckReply(const std::string& reply, std::string& out) {
  out.clear();
  if (reply.empty()) return 111;
  if (StartsWith(reply, kRefused)) return 119;
  std::size_t begin = reply.find_first_not_of('*');
  std::size_t end = reply.find_last_not_of(":\r\n");
  if (begin != std::string::npos && end != std::string::npos && end >= begin) out = reply.substr(begin, end - begin + 1);
  return 0;
}

int WakeInstrument() {
  CCommPort& port = DriverCommPort();
  port.SetTerminator("\r\n");
  // The answer is the three bytes of kRefused: the read knows when it is
  // due and does not wait longer between them.
  port.SetExpectedLength(static_cast<int>(kRefused.size()));
  port.SetTimeout(kWakeTimeoutMs);
  std::string reply;
  port.Transact("*:\r\n", reply);
  return StartsWith(reply, kRefused) ? 0 : 111;
}

namespace {

// A value as the instrument writes it: an optional minus, digits, a
// decimal point and three decimals ("069.660", "-00.500").
bool IsInstrumentValue(std::string_view field) { return IsFixedPointField(field, 3); }

// The trailing field of a reply ("0000", "471B"): letters and digits only.
bool IsTrailer(std::string_view line) {
  if (line.empty() || line.size() > 8) return false;
  for (char c : line) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

constexpr int kValueLines = 8;
constexpr int kValuesPerLine = 5;
static_assert(kValueLines * kValuesPerLine == kWhiteValueCount);

}  // namespace

bool ParseReplyValues(const std::string& reply, double* values) {
  if (values == nullptr) return false;
  // The reply's exact shape: the status record line, eight lines of five
  // values each followed by a comma, and the trailing field on a line of
  // its own, the lines joined by CR LF.  Anything else (a value of another
  // form, a line short of its values, a field glued to the last values) is
  // not a spectrum.
  std::vector<std::string_view> lines;
  const std::string_view text(reply);
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 2;
  }
  if (lines.size() != 1 + kValueLines + 1) return false;
  if (lines.front().size() != kStatusRecordLength || !IsTrailer(lines.back())) return false;
  double read[kWhiteValueCount];
  int count = 0;
  for (int l = 1; l <= kValueLines; ++l) {
    std::string_view line = lines[static_cast<std::size_t>(l)];
    for (int k = 0; k < kValuesPerLine; ++k) {
      const std::size_t comma = line.find(',');
      if (comma == std::string_view::npos) return false;
      const std::string_view field = line.substr(0, comma);
      if (!IsInstrumentValue(field)) return false;
      std::size_t used = 0;
      const std::optional<double> v = plat::ReadDecimal(field, &used);
      if (!v || used != field.size()) return false;
      read[count++] = *v;
      line.remove_prefix(comma + 1);
    }
    if (!line.empty()) return false;
  }
  std::copy(read, read + kWhiteValueCount, values);
  return true;
}

int Transact(const char* command, std::string& reply, int timeoutMs) {
  reply.clear();
  if (command == nullptr) return 111;
  if (g_hooks.followEmulation != nullptr) g_hooks.followEmulation();
  CCommMutexLock guard;
  const std::string framed = FrameCommand(command);
  const bool emulated = stComm.bEmulationMode != 0;
  std::string raw;
  int result = 111;
  if (emulated) {
    if (g_hooks.emulateReply != nullptr) g_hooks.emulateReply(framed, raw);
    result = CheckReply(raw, reply);
  } else {
    WakeInstrument();
    CCommPort& port = DriverCommPort();
    port.SetTerminator(":\r\n");
    port.SetExpectedLength(0);
    port.SetTimeout(timeoutMs);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      // The port's exchange writes the frame again, up to 3 times, while
      // the reply times out or comes cut (no ":\r\n").
      const int portResult = port.Transact(framed, raw);
      // A wake-up answer that came late stands before the reply, whole or
      // with its first bytes lost to the queue clearing before the write
      // ("\r\n*…"): no reply begins with one of its bytes.
      const std::size_t skip = std::min(raw.find_first_not_of(kRefused), raw.size());
      raw.erase(0, skip);
      if (raw.empty() && skip > 0) {
        result = 119;
        continue;
      }
      // A reply begins with "*" (not an echo of the frame), ends with
      // ":\r\n" (a cut one is not taken) and holds at least a record of 20
      // characters (not an echoed wake-up).
      result = portResult == 0 && StartsWith(raw, "*") && EndsWith(raw, kReplyEnd) ? CheckReply(raw, reply) : 111;
      if (result == 0 && reply.size() < kStatusRecordLength) result = 111;
      break;
    }
    if (result != 0) reply.clear();
  }

  if (result == 0) {
    const bool failedStep = reply.size() > 8 && reply[8] == 'E';
    if (command[0] != 'R' && std::strcmp(command, "SX") != 0 && reply.size() >= kStatusRecordLength) {
      std::memcpy(StatusRecord, reply.data(), kStatusRecordLength);
      StatusRecord[kStatusRecordLength] = '\0';
      DecodeStatus(StatusRecord, g_szInstrumentStatus);
    }
    if (command[0] == 'W' && !failedStep) {
      double values[kWhiteValueCount];
      if (!ParseReplyValues(reply, values)) {
        result = 111;
      } else if (g_hooks.whiteTable != nullptr) {
        g_hooks.whiteTable(values, !emulated);
      }
    }
  }
  WakeInstrument();
  return result;
}

int Transact(const char* command, char* reply, int timeoutMs) {
  std::string text;
  const int result = Transact(command, text, timeoutMs);
  if (reply != nullptr) {
    const std::size_t n = std::min(text.size(), kReplySize - 1);
    std::memcpy(reply, text.data(), n);
    reply[n] = '\0';
  }
  return result;
}

int OpenInstrumentPort() {
  if (stComm.bEmulationMode != 0) return 0;
  CCommPort& port = DriverCommPort();
  if (!port.SetPortName(stComm.szPort)) return 111;
  port.SetBaudRate(stComm.nBaudRate);
  plat::serial::DCB dcb{};
  if (port.GetDefaultDcb(&dcb) != 0) return 111;
  SetDcbLine(dcb);
  port.SetDcb(dcb);
  int result = port.Open(stComm.szPort, stComm.nBaudRate) == 0 ? 0 : 111;
  if (result == 0 && WakeInstrument() != 0) result = 111;
  if (stComm.bHoldPortOpen == 0 || result != 0) port.Close();
  return result;
}

int CheckConnection() {
  int wake = 111;
  for (int i = 0; i < 5 && wake != 0; ++i) wake = WakeInstrument();
  if (wake != 0) return 111;
  char scratch[kStatusRecordLength + 1] = {};
  if (ReadStatus(scratch) != 0) return 111;
  return RestoreInstrumentSettings() != 0 ? 111 : 0;
}

}  // namespace gen2
