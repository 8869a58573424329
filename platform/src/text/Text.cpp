/*
 * Converts text between Windows-1252, UTF-16 and UTF-8, and changes the case of Windows-1252
 * letters. The string conversions read one character at a time, as a byte or through NextUtf16 or
 * NextUtf8, and append it in the target encoding. Conversions do not fail: malformed Unicode
 * becomes U+FFFD, and what Windows-1252 cannot hold becomes '?'. Apart from constant tables there
 * is no shared state.
 */
#include "plat/text.h"

#include <cstdint>

namespace plat {
namespace {

// Windows-1252 0x80-0x9F; the five undefined bytes map to themselves.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr char32_t kReplacement = 0xFFFD;

// Does not check `cp`: the callers pass decoded values, which are at most 0x10FFFF and never
// surrogates. U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits,
// 0x29, give 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads one code point of UTF-16 at text[i], advancing i.
char32_t NextUtf16(std::u16string_view text, std::size_t& i) {
  char16_t c = text[i++];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      char32_t lo = text[i++];
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (lo - 0xDC00);
    }
    // Only the high half has been consumed, so the unit after it is read as a character of its
    // own.
    return kReplacement;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return kReplacement;
  return c;
}

// Reads one code point of UTF-8 at text[i], advancing i; malformed input
// (overlong forms, surrogates, truncated sequences) gives U+FFFD for one byte.
char32_t NextUtf8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // The lead byte tells the length; a stray continuation byte or 0xF8 and above gives 0.
  int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return kReplacement;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four.
  char32_t cp = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char cont = byte(i + k);
    if ((cont & 0xC0) != 0x80) {
      // Skips the lead byte alone, so the byte that broke the sequence is read again: E2 41 42
      // gives U+FFFD, 'A', 'B'.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (cont & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

// The reverse of the pair arithmetic in NextUtf16: 0x1F600 less 0x10000 is 0xF600, whose upper ten
// bits give D83D and lower ten DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// The range test comes before the cast, which would otherwise cut U+10041 down to 'A'.
char CodePointToAnsi(char32_t cp) {
  return cp <= 0xFFFF ? Utf16CharToAnsi(static_cast<char16_t>(cp)) : '?';
}

// The other-case partner of a Windows-1252 letter, or the byte itself.
unsigned char OtherCase(unsigned char c, bool toUpper) {
  if (toUpper) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    // 0xF7 and its counterpart 0xD7 are the division and multiplication signs, not a letter pair.
    // The sharp s, 0xDF, lies outside both ranges and stays as it is.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
      case 0x9A: return 0x8A;  // s caron
      case 0x9C: return 0x8C;  // oe
      case 0x9E: return 0x8E;  // z caron
      case 0xFF: return 0x9F;  // y diaeresis
      default: return c;
    }
  }
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

}  // namespace

char16_t AnsiCharToUtf16(unsigned char c) {
  return (c >= 0x80 && c <= 0x9F) ? kHigh[c - 0x80] : static_cast<char16_t>(c);
}

// `mapped` may be null; it tells a '?' that stands for an unmappable character from a real one.
// Every byte survives the trip through AnsiCharToUtf16 and back, the undefined ones included: 0x81
// is found at kHigh[1].
char Utf16CharToAnsi(char16_t c, bool* mapped) {
  if (mapped != nullptr) *mapped = true;
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int k = 0; k < 32; ++k) {
    if (kHigh[k] == c) return static_cast<char>(0x80 + k);
  }
  if (mapped != nullptr) *mapped = false;
  return '?';
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  std::u16string out;
  out.reserve(ansi.size());
  for (char c : ansi) out += AnsiCharToUtf16(static_cast<unsigned char>(c));
  return out;
}

// The result can be shorter than the input, since a surrogate pair gives a single '?'.
std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDFFF) {
      NextUtf16(text, i);  // a pair (or a lone half) is one character
      out += '?';
    } else {
      out += Utf16CharToAnsi(c);
      ++i;
    }
  }
  return out;
}

// The reserved size is only a start: one UTF-16 unit can take up to three bytes.
std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
  return out;
}

// One unit per byte is enough room: even a four-byte sequence gives only two units.
std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf16(out, NextUtf8(text, i));
  return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, AnsiCharToUtf16(static_cast<unsigned char>(c)));
  return out;
}

// Each malformed byte yields U+FFFD, which has no Windows-1252 form and so ends as '?'.
std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) out += CodePointToAnsi(NextUtf8(utf8, i));
  return out;
}

// The casts keep bytes from 0x80 up positive where char is signed; the range tests in OtherCase
// depend on that.
char ToUpper(char c) {
  return static_cast<char>(OtherCase(static_cast<unsigned char>(c), true));
}

char ToLower(char c) {
  return static_cast<char>(OtherCase(static_cast<unsigned char>(c), false));
}

// Compares byte by byte after raising both sides to upper case, so lengths must match and two
// empty strings are equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToUpper(a[i]) != ToUpper(b[i])) return false;
  }
  return true;
}

// Meant for Windows-1252 text: in UTF-8 the lead byte 0xE2 would turn into 0xC2 and break the
// character.
std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpper(c);
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToLower(c);
  return out;
}

}  // namespace plat
