#include "LineReplyFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "plat/number.h"

#include "text/TextHelpers.h"

namespace hubrix::intercept {

const LineReplyLayout kKelwynLayout{308, 6, 2, ",", 305, false};
const LineReplyLayout kKelgardLayout{422, 8, 3, ", ", 419, true};

namespace {

constexpr std::size_t kStatusMax = 80;
constexpr int kValueLines = 7;
constexpr int kValuesPerLine = 6;

// Tokens of a bounded text split at any of the delimiters, in the manner of
// a repeated strtok over the same text (each call takes its own set).
class Tokens {
 public:
  explicit Tokens(std::string_view text) : m_text(text) {}
  std::string_view Next(const char* delimiters) {
    auto isDelimiter = [&](char c) { return std::strchr(delimiters, c) != nullptr; };
    while (m_pos < m_text.size() && isDelimiter(m_text[m_pos])) ++m_pos;
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && !isDelimiter(m_text[m_pos])) ++m_pos;
    const std::string_view token = m_text.substr(start, m_pos - start);
    if (m_pos < m_text.size()) ++m_pos;  // the delimiter that ended it
    return token;
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

}  // namespace

LineReply ParseLineReply(const char* reply, std::size_t length) {
  LineReply parsed;
  if (reply == nullptr) return parsed;
  Tokens tokens(std::string_view(reply, strnlen(reply, length)));
  parsed.status = std::string(tokens.Next(" \r\n,").substr(0, kStatusMax));
  // The value lines joined with a blank, so a line's first value never
  // runs into the last value of the line before.
  std::string joined;
  for (int line = 0; line < kValueLines; ++line) {
    if (line > 0) joined += ' ';
    joined += tokens.Next("\r\n");
  }
  parsed.check = std::string(tokens.Next(" \r\n"));
  Tokens fields(joined);
  for (double& value : parsed.values) value = LeadingDecimal(fields.Next(", \r\n"));
  return parsed;
}

char LineReplyCheck(const std::string& text, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < std::min(count, text.size()); ++i) sum += static_cast<unsigned char>(text[i]);
  unsigned check = (0u - sum) & 0xFFu;
  if (check < 32) check += 32;
  return static_cast<char>(check);
}

std::string EncodeLineReply(const LineReply& reply, const LineReplyLayout& layout) {
  // The largest and smallest values the field holds.
  const double scale = std::pow(10.0, layout.precision);
  const double high = (std::pow(10.0, layout.width - 1 - layout.precision) * scale - 1) / scale;
  const double low = -(std::pow(10.0, layout.width - 2 - layout.precision) * scale - 1) / scale;
  std::string text = reply.status + "\r\n";
  char field[32];
  for (int i = 0; i < LineReply::kValues; ++i) {
    double value = reply.values[static_cast<std::size_t>(i)];
    if (!std::isfinite(value)) value = 0.0;
    value = std::clamp(value, low, high);
    plat::FormatDecimal(field, sizeof field, "%*.*f", layout.width, layout.precision, value);
    text += field;
    if (i + 1 == LineReply::kValues) break;
    text += (i + 1) % kValuesPerLine == 0 ? "\r\n" : layout.separator;
  }
  text += "\r\n";
  const char check = LineReplyCheck(text, layout.checkCount);
  text += reply.check.empty() ? std::string(1, check) : check + reply.check.substr(1);
  text += "\r\n";
  if (layout.prompt) text += '>';
  text.resize(layout.length, '\0');
  return text;
}

int SpecularFromStatus(const std::string& status) { return status.size() > 3 && status[3] == '1' ? 0 : 1; }

}  // namespace hubrix::intercept
