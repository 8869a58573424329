// Numbered text messages, the protocol of instruments that take requests
// "; <message number> <parameters>" CR LF, each sent after a block of 151
// bytes 0xFF that wakes the instrument's line, and answer one line
// ": <reply number> <values>" ending LF.
//
// The preamble is module state: empty until the driver's connection builds
// it (RebuildPreamble), so requests sent before the first connection go
// without it.  Reply lines keep their CR; every parser splits a reply at
// space, comma, CR, LF and tab.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMessagePreambleLength = 151;
inline constexpr char kMessageSeparators[] = " ,\r\n\t";

// (Re)builds the preamble: 151 bytes 0xFF.
void RebuildMessagePreamble();
// The preamble as it stands (empty before the first rebuild).
const std::string& MessagePreamble();
// What goes on the wire for a message text: the preamble, then the text.
std::string WireMessage(std::string_view text);

// One exchange on g_port, which must be open: up to `attempts` times while
// the result is not 0, write the preamble and `text`, wait until the output
// queue is empty and read one reply line to LF (the LF removed, a CR before
// it kept) with `timeoutMs` allowed between bytes; the input is purged after
// each read.  A reply longer than the buffer ends the read with 111 and the
// rest is discarded.  Results: 0, 2 (time-out or the connect dialog's
// Cancel), 111 (write failed, or the reply did not fit).
int ExchangeMessage(std::string_view text, char* reply, std::size_t size, int attempts,
                    std::uint32_t timeoutMs);

// The tokens of a reply, split at kMessageSeparators (empty tokens dropped).
std::vector<std::string_view> SplitMessageReply(std::string_view reply);
// True when the tokens start ":" and the reply number `number`.
bool IsMessageReply(const std::vector<std::string_view>& tokens, int number);
// Token `index` ("" when the reply has fewer tokens).
std::string_view MessageToken(const std::vector<std::string_view>& tokens, std::size_t index);
// The number a token starts with (".6966", "12", "-3"), by the core's
// leading-decimal rule; 0 when it starts with no number.
double MessageNumber(std::string_view token);
// The integer a token is, or `fallback` when it is not a whole decimal number.
int MessageInt(std::string_view token, int fallback);
