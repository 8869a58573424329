/*
 * Sends numbered text messages over g_port and takes their one-line replies apart. ExchangeMessage
 * puts the preamble before the text and repeats the exchange until it succeeds or the attempts run
 * out; the caller then splits the reply, checks its number with IsMessageReply and converts single
 * tokens. The tokens are views into the reply buffer, so they are valid only while that buffer is
 * unchanged.
 */
#include "instrument/NumberedMessage.h"

#include <charconv>
#include <cstring>

#include "exports/DriverCodes.h"
#include "serial/SerialPort.h"
#include "text/TextHelpers.h"

namespace {

std::string g_preamble;

// After a reply that did not fit: reads and drops what still comes of it, up
// to its LF or a quiet line, so the next exchange starts clean.
void DiscardRestOfLine(std::uint32_t timeoutMs) {
  char scratch[256];
  constexpr int kMaxPieces = 4096;  // 1 MB of noise at most
  for (int i = 0; i < kMaxPieces; ++i) {
    std::memset(scratch, 0, sizeof scratch);
    // RESULT_REQUEST_FAILED means the piece filled up without an LF and more may follow; any other
    // result ends the discarding.
    if (g_port.ReadLines(scratch, sizeof scratch, 1, timeoutMs) != RESULT_REQUEST_FAILED) return;
  }
}

}  // namespace

void RebuildMessagePreamble() { g_preamble.assign(kMessagePreambleLength, '\xFF'); }

const std::string& MessagePreamble() { return g_preamble; }

// Adds no line end, so `text` has to bring its own CR LF.
std::string WireMessage(std::string_view text) {
  std::string wire = g_preamble;
  wire.append(text);
  return wire;
}

int ExchangeMessage(std::string_view text, char* reply, std::size_t size, int attempts,
                    std::uint32_t timeoutMs) {
  if (reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  const std::string wire = WireMessage(text);
  // The result when `attempts` is zero or less.
  int result = RESULT_REQUEST_FAILED;
  for (int i = 0; i < attempts && (i == 0 || result != RESULT_OK); ++i) {
    std::memset(reply, 0, size);
    // Passed as a C string, so a NUL inside `text` would end the message there; the 0xFF bytes are
    // no obstacle.
    result = g_port.Write(wire.c_str());
    // A failed write uses up an attempt.
    if (result != RESULT_OK) continue;
    result = g_port.WaitForTransmit();
    if (result != RESULT_OK) break;  // the connect dialog was cancelled
    result = g_port.ReadLines(reply, size, 1, timeoutMs);
    // With the port closed there is no rest of a line to read.
    if (result == RESULT_REQUEST_FAILED && g_port.IsOpen()) DiscardRestOfLine(timeoutMs);
  }
  return result;
}

std::vector<std::string_view> SplitMessageReply(std::string_view reply) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < reply.size()) {
    i = reply.find_first_not_of(kMessageSeparators, i);
    // Only separators were left, such as the CR kept at the end of a reply.
    if (i == std::string_view::npos) break;
    std::size_t end = reply.find_first_of(kMessageSeparators, i);
    if (end == std::string_view::npos) end = reply.size();
    tokens.push_back(reply.substr(i, end - i));
    i = end;
  }
  return tokens;
}

std::string_view MessageToken(const std::vector<std::string_view>& tokens, std::size_t index) {
  return index < tokens.size() ? tokens[index] : std::string_view{};
}

bool IsMessageReply(const std::vector<std::string_view>& tokens, int number) {
  // The fallback -1 keeps a missing or malformed number from matching any reply number of 0 or
  // more.
  return MessageToken(tokens, 0) == ":" && MessageInt(MessageToken(tokens, 1), -1) == number;
}

double MessageNumber(std::string_view token) { return LeadingDecimal(token); }

int MessageInt(std::string_view token, int fallback) {
  int value = 0;
  const char* first = token.data();
  const char* last = first + token.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  // The whole token must be consumed: "12" gives 12, while "12a", "+5" and a value too large for
  // int give the fallback.
  return token.empty() || ec != std::errc() || ptr != last ? fallback : value;
}
