/*
 * Moves texts in and out of fixed buffers and judges the numbers in them. The two copying
 * functions differ on a text that is too long: one refuses it whole, the other cuts it. The two
 * number functions share plat::ReadDecimal, and RefusedDecimal tells apart cases that
 * LeadingDecimal turns into the same 0.
 */
#include "text/TextHelpers.h"

#include <cstring>
#include <string>

#include "plat/number.h"

bool SetBoundedText(char* field, std::size_t size, const char* text) {
  if (field == nullptr || size == 0 || text == nullptr) return false;
  // Looks at no more than size bytes, so n == size means no NUL was found in time. With size 8,
  // "1234567" is stored and "12345678" refused.
  const std::size_t n = strnlen(text, size);
  if (n >= size) return false;  // does not fit: refused, the field keeps its value
  std::memmove(field, text, n + 1);
  return true;
}

void CopyBoundedText(char* buffer, std::size_t size, const char* text) {
  if (buffer == nullptr || size == 0) return;
  if (text == nullptr) text = "";
  const std::size_t n = strnlen(text, size - 1);
  // memmove, because the text may lie inside the buffer itself.
  std::memmove(buffer, text, n);
  buffer[n] = '\0';
}

double LeadingDecimal(std::string_view text) { return plat::ReadDecimal(text).value_or(0.0); }

bool RefusedDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = text.substr(i);
  auto startsWith = [&](std::string_view word) {
    if (rest.size() < word.size()) return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so the words passed in must
    // be in lower case.
    for (std::size_t k = 0; k < word.size(); ++k)
      if ((rest[k] | 0x20) != word[k]) return false;
    return true;
  };
  if (startsWith("nan") || startsWith("inf")) return true;
  auto digit = [&](std::size_t k) { return k < rest.size() && rest[k] >= '0' && rest[k] <= '9'; };
  const bool number = digit(0) || (!rest.empty() && rest[0] == '.' && digit(1));
  // "1e999" starts as a number but has no value, so it is refused; "abc" and "." do not start as
  // one and pass as texts that read as 0.
  return number && !plat::ReadDecimal(text).has_value();
}
