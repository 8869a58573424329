#include "text/TextHelpers.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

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

double LeadingDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  bool digits = false;
  while (j < text.size() && IsDigit(text[j])) ++j, digits = true;
  if (j < text.size() && text[j] == '.') {
    ++j;
    while (j < text.size() && IsDigit(text[j])) ++j, digits = true;
  }
  if (!digits) return 0.0;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (k < text.size() && IsDigit(text[k])) {
      while (k < text.size() && IsDigit(text[k])) ++k;
      j = k;
    }
  }
  // Only the characters checked above reach strtod, so it reads exactly them.
  const std::string number(text.substr(i, j - i));
  errno = 0;
  const double value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return 0.0;
  return std::isfinite(value) ? value : 0.0;
}
