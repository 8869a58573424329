/*
 * Turns Norbury commands and replies into framed text and back, without touching a port or keeping
 * state. A measurement reply is split into a status token and value lines, its values are
 * corrected by the caller, and the frame is then built again with a fresh checksum. Calibration
 * replies are unframed first and then read by the same value reader. The parsers yield blanks and
 * zeros for what is absent, so callers judge completeness by the value count or the status length.
 */
#include "NorburyProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plat/number.h"

namespace hubrix::intercept {
namespace {

// Tokens of `text` split at any of `delimiters`, empty ones skipped.
std::vector<std::string_view> Tokens(std::string_view text, std::string_view delimiters) {
  // The tokens are views into text, so the caller must keep the underlying characters alive while
  // it uses them.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < text.size()) {
    at = text.find_first_not_of(delimiters, at);
    if (at == std::string_view::npos) break;
    std::size_t end = text.find_first_of(delimiters, at);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// Looks at no more than 64 characters; a field that cannot be read as a number counts as 0.0 and
// still takes its place among the values.
double ReadNumber(std::string_view field) {
  return plat::ReadDecimal(field.substr(0, 64)).value_or(0.0);
}

// The 40 values of value-line tokens.
int ReadValues(const std::vector<std::string_view>& lines, NorburyValues& values) {
  // The blank put after each line separates its last value from the first of the next, even when
  // the line does not end with a comma.
  std::string joined;
  for (auto line : lines) {
    joined += line;
    joined += ' ';
  }
  values.fill(0.0);
  int n = 0;
  for (auto field : Tokens(joined, ", \r\n")) {
    if (n == kNorburySteps) break;
    values[static_cast<std::size_t>(n++)] = ReadNumber(field);
  }
  return n;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FormatNorburyCommand(std::string_view command) {
  std::string out(command);
  // "*" becomes "*:\r\n", "B1R0" becomes "B1R0****:\r\n", and "M" is first padded to "M   ".
  if (!out.empty() && out[0] == '*') return out + ":\r\n";
  if (out.size() < 4) out.resize(4, ' ');
  return out + "****:\r\n";
}

int UnframeNorburyReply(std::string_view reply, std::string& out) {
  out.clear();
  if (reply.empty() || reply.substr(0, 3) == "?\r\n") return 1;
  std::size_t begin = reply.find_first_not_of('*');
  if (begin == std::string_view::npos) begin = reply.size();
  std::size_t end = reply.find_last_not_of(":\r\n");
  // The end is never allowed before the beginning: for "**:\r\n" both are 2, which gives an empty
  // text instead of a negative length.
  end = end == std::string_view::npos ? begin : std::max(begin, end + 1);
  out.assign(reply.substr(begin, end - begin));
  return 0;
}

bool IsNorburyMeasurementCommand(const char* command, int length) {
  if (command == nullptr) return false;
  for (int at = 0; at <= 1; ++at) {
    // Checked before the characters are read, so a chunk of 3 bytes is tested at position 0 only.
    if (length < at + 3) break;
    if (command[at] == 'M' && IsDigit(command[at + 1]) && command[at + 2] == '@') return true;
  }
  return false;
}

bool IsNorburyWhiteCommand(const char* command, int length) {
  if (command == nullptr) return false;
  return (length > 0 && command[0] == 'W') || (length > 1 && command[1] == 'W');
}

NorburyFrame ParseNorburyFrame(std::string_view reply) {
  NorburyFrame frame;
  const auto tokens = Tokens(reply, " \r\n");
  if (tokens.empty()) return frame;
  frame.status.assign(tokens[0].substr(0, 21));
  // Tokens 1 to 8 are the value lines, 40 values at five a line; the checksum that follows as
  // token 9 must not be read as a value. The min keeps a short reply within its tokens.
  std::vector<std::string_view> lines(tokens.begin() + 1, tokens.begin() + std::min<std::size_t>(tokens.size(), 9));
  frame.valueCount = ReadValues(lines, frame.values);
  return frame;
}

int NorburySpecularTable(std::string_view status) {
  const std::size_t at = status.find_first_not_of('*');
  return at != std::string_view::npos && status[at] == 'E' ? 1 : 0;
}

std::string NorburyChecksum(std::string_view text) {
  std::int32_t sum = 0;
  // CR and LF count too. The cast fixes the sign whatever the platform's char is: "A" gives
  // "0041", while a single byte 0xFF counts as -1 and gives "FFFF".
  for (char c : text)
    if (c != '*') sum += static_cast<std::int8_t>(c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%4.4X", static_cast<unsigned>(sum) & 0xFFFFu);
  return buf;
}

std::string BuildNorburyFrame(std::string_view status, const NorburyValues& values) {
  std::string out(status);
  out += "\r\n";
  for (int i = 0; i < kNorburySteps; ++i) {
    char buf[32];
    // Seven characters hold -99.999 to 999.999; a NaN is written as 0.
    double v = values[static_cast<std::size_t>(i)];
    // The comparison v == v is false only for a NaN. The clamp keeps each value at seven
    // characters and a comma, so a 21-character status gives 21 + 2 + 40 * 8 + 8 * 2 + 4 + 3 = 366
    // bytes.
    v = v == v ? std::clamp(v, -99.999, 999.999) : 0.0;
    plat::FormatDecimal(buf, sizeof buf, "%07.3f,", v);
    out += buf;
    if (i % 5 == 4) out += "\r\n";
  }
  out += NorburyChecksum(out);
  out += ":\r\n";
  return out;
}

int ReadNorburyBlackReply(std::string_view unframed, std::string& status) {
  status.assign(unframed.substr(0, 20));
  // This length check must precede the next line, which reads positions 2 and 8.
  if (status.size() < 20) return 1;
  return (status[2] == 'x' || status[2] == 'E' || status[8] == 'E') ? 1 : 0;
}

int ReadNorburyWhiteReply(std::string_view unframed, std::string& status, NorburyValues& values, int& valueCount) {
  const auto tokens = Tokens(unframed, " \r\n");
  status.clear();
  values.fill(0.0);
  valueCount = 0;
  if (tokens.empty()) return 1;
  status.assign(tokens[0].substr(0, 20));
  std::vector<std::string_view> lines(tokens.begin() + 1, tokens.begin() + std::min<std::size_t>(tokens.size(), 9));
  valueCount = ReadValues(lines, values);
  // The values are already filled in when a short or failed record returns 1, so the caller must
  // look at the result before using them.
  if (status.size() < 20) return 1;
  return (status[2] == 'x' || status[2] == 'E' || status[2] == 'B' || status[8] == 'E') ? 1 : 0;
}

bool IsNorburyTableValid(const NorburyValues& values, double low, double high) {
  // Both comparisons are false for a NaN, so a table holding one is not valid.
  return std::all_of(values.begin(), values.end(), [&](double v) { return v >= low && v <= high; });
}

void ApplyNorburyWhiteTile(NorburyValues& values, const NorburyValues& instrument, const NorburyValues& factory) {
  // A value of 50 with instrument 80 and factory 84 becomes 52.5. Undoing it needs the same two
  // tables, since the skipped wavelengths must be the same ones.
  for (std::size_t i = 0; i < values.size(); ++i)
    if (instrument[i] > 0.0 && factory[i] > 0.0) values[i] = values[i] / instrument[i] * factory[i];
}

void UndoNorburyWhiteTile(NorburyValues& values, const NorburyValues& instrument, const NorburyValues& factory) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (instrument[i] > 0.0 && factory[i] > 0.0) values[i] = values[i] / factory[i] * instrument[i];
}

}  // namespace hubrix::intercept
