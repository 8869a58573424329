#include "text/TextHelpers.h"

#include <cstring>
#include <string>

#include "plat/number.h"

bool SetBoundedText(char* field, std::size_t size, const char* text) {
  if (field == nullptr || size == 0 || text == nullptr) return false;
  const std::size_t n = strnlen(text, size);
  if (n >= size) return false;  // does not fit: refused, the field keeps its value
  std::memmove(field, text, n + 1);
  return true;
}

void CopyBoundedText(char* buffer, std::size_t size, const char* text) {
  if (buffer == nullptr || size == 0) return;
  if (text == nullptr) text = "";
  const std::size_t n = strnlen(text, size - 1);
  std::memmove(buffer, text, n);
  buffer[n] = '\0';
}

double LeadingDecimal(std::string_view text) { return plat::ReadDecimal(text).value_or(0.0); }
