// The text helpers every driver uses: one rule for storing a text into a
// fixed field, one for copying a text out into a caller's buffer, and one
// reader of a leading decimal number.
#pragma once
#include <cstddef>
#include <string_view>

// Stores a NUL-terminated text into a fixed field of `size` bytes.  The rule
// for every text that comes from outside (port name, language, INI texts,
// instrument replies kept in the state block): a text that does not fit
// (size - 1 characters at most) is refused, the field keeps its value, and the
// result is false.  A null field or text is refused too.
bool SetBoundedText(char* field, std::size_t size, const char* text);
template <std::size_t N>
bool SetBoundedText(char (&field)[N], const char* text) {
  return SetBoundedText(field, N, text);
}

// Copies `text` (null: "") out into a caller's buffer of `size` bytes: cut to
// size - 1 characters and always NUL-terminated; nothing is written beyond
// `size` bytes.  A null buffer or a size of 0 is left alone.  The text may
// overlap the buffer.
void CopyBoundedText(char* buffer, std::size_t size, const char* text);
template <std::size_t N>
void CopyBoundedText(char (&buffer)[N], const char* text) {
  CopyBoundedText(buffer, N, text);
}

// The decimal number a text starts with ("12.5abc" is 12.5, " -3e2," is
// -300): blanks, an optional sign, digits with an optional decimal point (at
// least one digit), an optional exponent.  A text that does not start with
// such a number, or whose number lies outside the range of a double, gives 0.
// Hexadecimal, "inf" and "nan" are not numbers here.
double LeadingDecimal(std::string_view text);

// Whether a value an instrument sent is a bad reply rather than a text that
// LeadingDecimal reads: it starts (after blanks and a sign) with "nan" or
// "inf" in any case, or with a number beyond the range of a double ("1e999").
// Such a value never reaches a caller's array.
bool RefusedDecimal(std::string_view text);
