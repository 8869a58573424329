/*
 * Turns the instrument's text replies into module state and numbers, and runs the transactions
 * that fetch them. SendCommand first lets FollowEmulation save or restore the real instrument's
 * state, then takes the communications mutex, and gets its answer either from the caller's
 * emulation function or from the shared channel. DecodeStatus writes a six-letter code and also
 * sets fields of stComm, so decoding is never a pure conversion. ParseMeasurement works on a reply
 * alone and stores nothing until the whole of it has passed. WaitUntilReady polls through a read
 * function the caller supplies.
 */
#include "V68Protocol.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <plat/clock.h>
#include <plat/number.h>
#include <plat/rc.h>

#include "CommChannel.h"
#include "app/RealStateKeeper.h"
#include "exports/InstrumentDescriptorEx.h"
#include "panel/MessageBox.h"
#include "serial/CommMutex.h"
#include "text/DecimalField.h"

namespace hubrix::v68 {

// Until a real status is stored, positions 0 and 1 hold '9' and not '1', so decoding gives
// "XRIILL" and bCalibrated 0.
char g_szRawStatus[kRawStatusLength + 1] = "9900000000000000";
int g_nCannedIndex = 0;

namespace {

constexpr int kValues = 40;

// Position `i` of `raw`, '\0' past its end.
char At(const char* raw, std::size_t i) {
  // Walking from the start means no character behind the terminating NUL is read: for "11" and
  // position 6 the walk stops at index 2 and yields '\0', which the decoder takes as an unknown
  // digit.
  if (raw == nullptr) return '\0';
  for (std::size_t k = 0; k < i; ++k)
    if (raw[k] == '\0') return '\0';
  return raw[i];
}

char SizeLetter(char digit, const char* letters) {
  // The digit is the index, so `letters` needs at least four characters; '2' in "LMSV" gives 'S'.
  return digit >= '0' && digit <= '3' ? letters[digit - '0'] : 'E';
}

}  // namespace

void DecodeStatus(const char* raw, char* code) {
  const char white = At(raw, 0), black = At(raw, 1), mode = At(raw, 2), specular = At(raw, 3),
             uv = At(raw, 4), lens = At(raw, 5), aperture = At(raw, 6);
  const bool calibrated = white == '1' && black == '1';
  // The "CR" and "DR" codes need a specular digit of exactly '0' or '1'. With "1122..." the mode
  // is '2', so the else branch gives "BH", and the specular digit '2' then reads as 'E'.
  if (calibrated && mode == '0' && (specular == '0' || specular == '1')) {
    code[0] = specular == '0' ? 'C' : 'D';
    code[1] = 'R';
  } else {
    code[0] = calibrated ? 'B' : 'X';
    code[1] = mode == '0' ? 'R' : mode == '1' ? 'T' : mode == '2' ? 'H' : 'X';
  }
  code[2] = specular == '0' ? 'I' : 'E';
  stComm.nSpecularComponent = specular == '0' ? 0 : 1;
  code[3] = uv == '0' ? 'I' : uv == '1' ? 'O' : 'P';
  stComm.nUVPosition = uv == '0' ? 0 : uv == '1' ? 1 : 2;
  code[4] = SizeLetter(lens, "LMSV");
  code[5] = SizeLetter(aperture, "LVMS");
  code[6] = '\0';
  // code[0] is 'X' exactly when position 0 or 1 is not '1', so 'B', 'C' and 'D' all count as
  // calibrated.
  stComm.bCalibrated = code[0] != 'X' ? 1 : 0;
}

bool IsRawStatus(const std::string& reply) {
  return reply.size() == kRawStatusLength &&
         std::all_of(reply.begin(), reply.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void DecodeIntoSummary() { DecodeStatus(g_szRawStatus, g_szCalibrationStatus); }

void DecodeIntoMeasurementStatus() { DecodeStatus(g_szRawStatus, g_szMeasurementStatus); }

bool IsValueField(std::string_view field) {
  const std::size_t at = field.find_first_not_of(' ');
  // The npos test must come first: substr with npos would throw for a field of blanks only.
  return at != std::string_view::npos && IsFixedPointField(field.substr(at), 2);
}

int ParseMeasurement(const std::string& reply, double* data) {
  // This length check covers the fixed offsets below: 18 for the status line, 6 x 43 for the full
  // lines and 27 for the last four values make 303.
  if (data == nullptr || reply.size() < kMeasurementFieldsEnd) return 111;
  // The reply's exact shape: the 16-digit status line, seven lines of
  // values (six a line, four on the last) separated by commas, and the
  // check character on a line of its own (its line end may have been taken
  // by the transaction).
  if (!IsRawStatus(reply.substr(0, kRawStatusLength)) || reply.compare(kRawStatusLength, 2, "\r\n") != 0) return 111;
  // What follows the last value is CR LF and the check character, 3 characters, or 5 when the
  // reply still has its final CR LF.
  const std::string_view tail = std::string_view(reply).substr(kMeasurementFieldsEnd);
  if (tail.size() != 3 && !(tail.size() == 5 && tail.substr(3) == "\r\n")) return 111;
  if (tail.substr(0, 2) != "\r\n" || tail[2] == '\r' || tail[2] == '\n') return 111;
  // Values collect here first, so a bad field 39 still leaves the caller's `data` as it was.
  std::array<double, kValues> values{};
  std::size_t position = kRawStatusLength + 2;
  for (int i = 0; i < kValues; ++i) {
    const std::string_view field(reply.data() + position, 6);
    const std::optional<double> reading = IsValueField(field) ? plat::ReadDecimal(field) : std::nullopt;
    if (!reading) return 111;
    // Zero and negative readings are raised to 0.001 percent before scaling, so the smallest value
    // stored is 0.00001; " 42.25" becomes 0.4225.
    values[i] = std::max(*reading, 0.001) * 0.01;
    position += 6;
    const bool lineEnd = (i % 6) == 5;
    // Value 5 starts at 53, its CR LF is at 59 and value 6 starts at 61. The last value is left
    // out because its line end was checked with the tail.
    if (i + 1 < kValues) {
      if (reply.compare(position, lineEnd ? 2 : 1, lineEnd ? "\r\n" : ",") != 0) return 111;
      position += lineEnd ? 2 : 1;
    }
  }
  std::copy(values.begin(), values.end(), data);
  return 0;
}

const std::string& CannedMeasurement(int index) {
  // The replies are built once, on the first call, and the references handed out stay valid
  // afterwards.
  static const std::array<std::string, kCannedMeasurements> replies = [] {
    std::array<std::string, kCannedMeasurements> out;
    for (int k = 0; k < kCannedMeasurements; ++k) {
      std::string text = "1100000000000100\r\n";
      int check = 0;
      for (int i = 0; i < kValues; ++i) {
        // Eleven pale samples, each a smooth curve of its own.
        const double percent = 20.0 + 5.0 * k + 50.0 * i / (kValues - 1) - 0.4 * k * (i % 7);
        char field[16];
        plat::FormatDecimal(field, sizeof field, "%6.2f", percent);
        text += field;
        check += static_cast<int>(percent);
        text += (i % 6) == 5 || i == kValues - 1 ? "\r\n" : ",";
      }
      text += static_cast<char>('0' + check % 10);
      text += "\r\n";
      out[k] = std::move(text);
    }
    return out;
  }();
  // The second modulo handles negative indexes: -1 gives -1, then 10, the last reply.
  const int i = ((index % kCannedMeasurements) + kCannedMeasurements) % kCannedMeasurements;
  return replies[static_cast<std::size_t>(i)];
}

namespace {

// The real instrument's raw status, status texts and what they decode to,
// across an emulation in the same load: the real instrument is never taken
// for calibrated because an emulation calibrated.
struct RealState {
  char raw[kRawStatusLength + 1];
  hubrix::later::RealStatus status;
};

void TakeReal(RealState& r) {
  std::memcpy(r.raw, g_szRawStatus, sizeof r.raw);
  r.status.Take();
}

void GiveReal(const RealState& r) {
  std::memcpy(g_szRawStatus, r.raw, sizeof r.raw);
  r.status.Give();
}

}  // namespace

void FollowEmulation() {
  // Static, so the copy taken on entering emulation is still there when a later call leaves it.
  static hubrix::later::RealStateKeeper<RealState> keeper(TakeReal, GiveReal);
  keeper.Follow();
}

int SendCommand(const char* command, std::string& reply, int lines, int timeoutMs,
                const TransactionOptions& options) {
  FollowEmulation();
  CCommMutexLock guard;
  const std::string text = command != nullptr ? command : "";
  std::string answer;
  int result = 0;
  // Both flags must be set; with only one of them the command goes to the real port.
  if (stComm.bEmulationMode != 0 && stComm.bShowEmulationStatus != 0) {
    result = options.emulate != nullptr ? options.emulate(text.c_str(), answer) : 0;
  } else {
    CCommChannel& channel = TheCommChannel();
    // A terminator takes precedence over a separator count in the channel, so the multi-line rule
    // has to clear it. With `lines` 9 the reply ends at the ninth CR LF.
    if (lines < 2) {
      channel.SetSeparatorCount(0);
      channel.SetSeparator("");
      channel.SetTerminator("\r\n");
    } else {
      channel.SetSeparatorCount(lines);
      channel.SetSeparator("\r\n");
      channel.SetTerminator("");
    }
    channel.SetTimeout(timeoutMs);
    const int tries = std::max(options.tries, 1);
    for (int attempt = 0; attempt < tries; ++attempt) {
      answer.clear();
      result = channel.Transact(text, answer);
      // Nothing at all came back: the instrument did not answer.
      if (answer.empty() && (result == 0 || result == 2)) result = kNoReply;
      if (result == 0) break;
    }
  }
  if (result != 0) return result;
  while (!answer.empty() && (answer.back() == '\r' || answer.back() == '\n' ||
                             (options.stripSpaces && answer.back() == ' ')))
    answer.pop_back();
  reply = std::move(answer);
  return 0;
}

int WaitUntilReady(const ReadinessOptions& options) {
  int result = kLowVoltage;
  for (int attempt = 0; attempt < std::max(options.tries, 1); ++attempt) {
    std::string status;
    result = options.read != nullptr ? options.read(status) : 0;
    if (result == 0) {
      // A status too short to have position 12 is treated like a low voltage and tried again.
      if (status.size() > 12 && status[12] == '0') return 0;
      result = kLowVoltage;
    }
    if (result == kLowVoltage || options.waitAfterEveryFailure) plat::Sleep(kReadinessWaitMs);
  }
  if (result == kLowVoltage && options.lowVoltageText != 0) MessageBoxById(options.lowVoltageText, MB_OK);
  return result;
}

}  // namespace hubrix::v68
