// The marker of a value a dispatcher did not write: the exports hand ReadHead
// an array of their own filled with it, so that they see which values a
// measurement wrote (a dispatcher that does not handle an operation answers
// 0 and writes nothing).  A NaN with a payload of its own, compared bit for
// bit.
#pragma once
#include <cstdint>
#include <cstring>

inline const double kNotMeasured = [] {
  const std::uint64_t bits = 0x7FF8'0000'4E4D'5244ULL;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}();

inline bool IsNotMeasured(double value) { return std::memcmp(&value, &kNotMeasured, sizeof value) == 0; }
