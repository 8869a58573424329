// The measurement reply of the line-reply instruments, as the intercept
// reads and rebuilds it: a status line, 40 percent values six to a line
// (four on the seventh), and a line holding the check character.
//
//   Kelwyn, Kelbrook (308 bytes): values "%6.2f" joined by ','.
//   Kelgard (422 bytes): values "%8.3f" joined by ", ", a closing '>'.
//
// Parsing reads only within the reply's length (and stops at a NUL byte);
// missing tokens read as empty texts and values 0.0.
#pragma once
#include <array>
#include <cstddef>
#include <string>

namespace hubrix::intercept {

struct LineReplyLayout {
  std::size_t length;      // the whole reply
  int width;               // of a value field
  int precision;           // decimals
  const char* separator;   // between values of one line
  std::size_t checkCount;  // bytes the check character sums
  bool prompt;             // a closing '>'
};

extern const LineReplyLayout kKelwynLayout;
extern const LineReplyLayout kKelgardLayout;

struct LineReply {
  static constexpr int kValues = 40;
  std::string status;  // at most 80 characters
  std::string check;   // the check line's token
  std::array<double, kValues> values{};  // percent, 360 nm to 750 nm
};

LineReply ParseLineReply(const char* reply, std::size_t length);
// The reply in the layout, with a new check character; exactly
// layout.length bytes (cut, or filled with zero bytes).  Values are clamped
// to what their field holds.
std::string EncodeLineReply(const LineReply& reply, const LineReplyLayout& layout);
// 0 minus the sum of the first `count` bytes of `text` (bytes past its end
// count as 0), modulo 256; 32 added when below 32.
char LineReplyCheck(const std::string& text, std::size_t count);
// The profile correction's specular argument from the status token's fourth
// character: '1' gives 0, anything else (normally '0') 1.
int SpecularFromStatus(const std::string& status);

}  // namespace hubrix::intercept
