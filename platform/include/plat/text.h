// The ANSI code page (Windows-1252) and UTF-16 (char16_t).
#pragma once
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

// Each byte to its Windows-1252 character (undefined bytes map to U+0080-U+009F as themselves).
PLAT_API std::u16string AnsiToUtf16(std::string_view ansi);
// Each unit to its Windows-1252 byte; characters with none become '?'.
PLAT_API std::string Utf16ToAnsi(std::u16string_view text);
// UTF-8 conversions for logs and consoles.
PLAT_API std::string Utf16ToUtf8(std::u16string_view text);
PLAT_API std::u16string Utf8ToUtf16(std::string_view text);
PLAT_API std::string AnsiToUtf8(std::string_view ansi);

// Case-insensitive comparison of ANSI texts (ASCII letters and the
// Windows-1252 accented letters).
PLAT_API bool EqualNoCase(std::string_view a, std::string_view b);
PLAT_API std::string ToUpper(std::string_view s);
PLAT_API std::string ToLower(std::string_view s);

}  // namespace plat
