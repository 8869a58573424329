// The intercept's values under HKLM Software\Tavrell\Spectrophotometers\.
// Every value is a text read with a 128-byte buffer; a number is such a text
// holding a decimal integer in digits, read by one rule wherever the
// intercept reads one.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace hubrix::intercept {

// A text value; empty when missing, not a text, or filling its 128-byte
// buffer.
std::string ReadInterceptSetting(const char* name);

// A registry text read as a decimal number: the rule of
// ReadInterceptNumber, for a value under another key.
std::optional<int> RegistryNumber(std::string_view text);

// A text value read as a decimal number: digits, with a minus sign before
// them for a negative one; blanks may stand around it, leading zeros count
// for nothing ("01" is 1).  Nothing when the value is missing, empty, too
// long, or no such number ("1x", "1.0", "1.5", "1e1", "0x1", "+1", a number
// beyond an int).
std::optional<int> ReadInterceptNumber(const char* name);

// ReadInterceptNumber, `fallback` when that gives nothing or a number
// outside `low` to `high`; the value in effect is written back as its
// decimal text (without a terminating zero) when the key can be opened for
// writing.
int ReadInterceptNumberInRange(const char* name, int low, int high, int fallback);

}  // namespace hubrix::intercept
