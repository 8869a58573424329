// The ANSI code page (Windows-1252) and UTF-16 (char16_t).
//
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which Windows-1252 leaves undefined,
// map to the characters U+0081 ... of the same number and back, so every byte
// survives a round trip.  A character Windows-1252 cannot show becomes '?'.
#pragma once
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

// One Windows-1252 byte as a character, and back ('?' when it has no byte;
// `mapped` tells which when given).
PLAT_API char16_t AnsiCharToUtf16(unsigned char c);
PLAT_API char Utf16CharToAnsi(char16_t c, bool* mapped = nullptr);

// Each byte to its Windows-1252 character.
PLAT_API std::u16string AnsiToUtf16(std::string_view ansi);
// Each character to its Windows-1252 byte; characters with none become '?'
// (a surrogate pair is one character, one '?').
PLAT_API std::string Utf16ToAnsi(std::u16string_view text);

// UTF-8 conversions for logs, consoles and source texts.  Malformed input
// (bad sequences, lone surrogates) becomes U+FFFD.
PLAT_API std::string Utf16ToUtf8(std::u16string_view text);
PLAT_API std::u16string Utf8ToUtf16(std::string_view text);
PLAT_API std::string AnsiToUtf8(std::string_view ansi);
PLAT_API std::string Utf8ToAnsi(std::string_view utf8);

// Case-insensitive comparison and case mapping of ANSI texts (ASCII letters
// and the accented letters of Windows-1252; other bytes stay as they are).
PLAT_API char ToUpper(char c);
PLAT_API char ToLower(char c);
PLAT_API bool EqualNoCase(std::string_view a, std::string_view b);
PLAT_API std::string ToUpper(std::string_view s);
PLAT_API std::string ToLower(std::string_view s);

}  // namespace plat
