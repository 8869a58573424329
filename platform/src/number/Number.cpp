// The one place where floating-point numbers become text and back.  It binds
// the "C" locale to the calling thread for the duration of each conversion
// (uselocale is per thread), so other threads and the process locale are
// never touched.
#include "plat/number.h"

#include <errno.h>
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <cmath>

namespace plat {
namespace {

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// Binds the "C" locale to this thread while it lives.
class CLocaleScope {
 public:
  CLocaleScope() : m_old(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(m_old); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t m_old;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> ReadDecimal(std::string_view text, std::size_t* used) {
  if (used != nullptr) *used = 0;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::size_t j = i;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
  bool digits = false;
  while (j < text.size() && IsDigit(text[j])) ++j, digits = true;
  if (j < text.size() && text[j] == '.') {
    ++j;
    while (j < text.size() && IsDigit(text[j])) ++j, digits = true;
  }
  if (!digits) return std::nullopt;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (k < text.size() && IsDigit(text[k])) {
      while (k < text.size() && IsDigit(text[k])) ++k;
      j = k;
    }
  }
  // Only the characters checked above reach strtod_l, so it reads exactly them.
  const std::string number(text.substr(i, j - i));
  errno = 0;
  const double value = strtod_l(number.c_str(), nullptr, CLocale());
  if ((errno == ERANGE && std::isinf(value)) || !std::isfinite(value)) return std::nullopt;
  if (used != nullptr) *used = j;
  return value;
}

std::optional<double> ReadWholeDecimal(std::string_view text) {
  std::size_t used = 0;
  const std::optional<double> value = ReadDecimal(text, &used);
  if (!value) return std::nullopt;
  while (used < text.size() && IsBlank(text[used])) ++used;
  if (used != text.size()) return std::nullopt;
  return value;
}

namespace {
// vsnprintf with the "C" locale bound to this thread.
int FormatInC(char* out, std::size_t size, const char* format, va_list args) {
  CLocaleScope c;
  return vsnprintf(out, size, format, args);
}
}  // namespace

int FormatDecimal(char* out, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = FormatInC(out, size, format, args);
  va_end(args);
  return n;
}

std::string DecimalText(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  char small[128];
  const int n = FormatInC(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(n));
  } else if (n >= 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    FormatInC(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace plat
