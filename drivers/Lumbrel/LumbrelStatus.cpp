/*
 * Maps status letters 0 and 3 to text numbers for six controls.
 */
#include "LumbrelStatus.h"

#include <cstring>

namespace lumbrel {

std::array<StatusField, 6> StatusFields(const char* raw) {
  const std::size_t length = raw != nullptr ? std::strlen(raw) : 0;
  // Reading past the end gives '\0', so null and short input match neither letter.
  auto at = [&](std::size_t i) { return i < length ? raw[i] : '\0'; };
  return {{{1022, at(0) == 'X' ? 102u : 103u},
           {1015, 106},
           {1016, 108},
           {1017, at(3) == 'I' ? 107u : 108u},
           {1020, 110},
           {1021, 110}}};
}

}  // namespace lumbrel
