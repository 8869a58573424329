/*
 * Converts text between raw and escaped form, with one template per direction serving both byte
 * and UTF-16 strings. Both directions share the letter table, so Unescape gives back what Escape
 * was given.
 */
#include "translation/TranslationText.h"

namespace {

constexpr char kLetters[] = "abtnvfr";  // the escapes of characters 7 to 13

template <class Ch>
bool IsControl(Ch c) {
  return c >= 7 && c <= 13;
}

template <class Ch>
int ControlOfLetter(Ch c) {
  // Stops before the table's terminating zero, which would otherwise turn a NUL character into 14.
  for (int i = 0; i < 7; ++i) {
    if (c == static_cast<Ch>(kLetters[i])) return 7 + i;
  }
  return -1;
}

template <class Ch>
std::basic_string<Ch> EscapeImpl(std::basic_string_view<Ch> raw) {
  std::basic_string<Ch> out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const Ch c = raw[i];
    if (IsControl(c)) {
      out += static_cast<Ch>('\\');
      out += static_cast<Ch>(kLetters[c - 7]);
    } else if (c == static_cast<Ch>('\\')) {
      out += c;
      if (i + 1 < raw.size()) {
        const Ch next = raw[i + 1];
        // A control character counts too, since its own escape starts with a backslash: backslash
        // plus newline becomes three backslashes and "n", not two.
        if (next == c || IsControl(next) || ControlOfLetter(next) >= 0) out += c;
      }
    } else {
      out += c;
    }
  }
  return out;
}

template <class Ch>
std::basic_string<Ch> UnescapeImpl(std::basic_string_view<Ch> text) {
  std::basic_string<Ch> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Ch c = text[i];
    // A backslash at the very end has nothing to pair with and stays, matching Escape, which
    // leaves it single.
    if (c != static_cast<Ch>('\\') || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const Ch next = text[++i];
    const int control = ControlOfLetter(next);
    if (control >= 0) {
      out += static_cast<Ch>(control);
    } else if (next == c) {
      out += c;
    } else {
      out += c;
      out += next;
    }
  }
  return out;
}

}  // namespace

std::string Escape(std::string_view raw) { return EscapeImpl(raw); }
std::u16string Escape(std::u16string_view raw) { return EscapeImpl(raw); }
std::string Unescape(std::string_view escaped) { return UnescapeImpl(escaped); }
std::u16string Unescape(std::u16string_view escaped) { return UnescapeImpl(escaped); }
