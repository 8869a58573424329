// The form in which instruments write a number with a fixed count of
// decimals ("069.660", "-00.500", "2039.00").  A reply field is read as a
// number only in its instrument's own form, never up to the first character
// that is not one.
#pragma once
#include <cstddef>
#include <string_view>

// True when `field` is an optional minus, at least one digit, a decimal point
// and exactly `decimals` digits, with nothing before or after.
inline bool IsFixedPointField(std::string_view field, std::size_t decimals) {
  std::size_t at = 0;
  if (at < field.size() && field[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < field.size() && field[at] >= '0' && field[at] <= '9') ++at;
  if (at == digits || at >= field.size() || field[at] != '.' || field.size() - at - 1 != decimals) return false;
  for (++at; at < field.size(); ++at)
    if (field[at] < '0' || field[at] > '9') return false;
  return true;
}
