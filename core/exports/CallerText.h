// Reading a caller's text safely: the flag operations (UV check,
// transmission check, a measurement's "not measured below 400 nm" letter)
// look at one character of a text the caller may pass as null or short.
#pragma once
#include <cstddef>

// Character `index` of `text`; '\0' when the text is null or ends before it.
inline char CallerTextChar(const char* text, std::size_t index) {
  if (text == nullptr) return '\0';
  for (std::size_t i = 0; i < index; ++i) {
    if (text[i] == '\0') return '\0';
  }
  return text[index];
}
