#include "curve/ReflectanceCurve.h"

#include <cmath>

namespace {

constexpr double kThird = 0.3333333333333333;

// A value that is not positive or not a finite number is taken as the
// reflectance floor; a positive one below the floor is a valid reading of a
// dark sample and stays as it is.
double Floored(double v) { return v > 0 && std::isfinite(v) ? v : kReflectanceFloor; }

}  // namespace

int ExtrapolateSpectrum(double* values, int index, unsigned count, int direction) {
  if (values == nullptr) return 0;
  // s points from the new values back into the known data.
  const long s = direction <= 0 ? 1 : -1;
  for (long k = 0; k < static_cast<long>(count); ++k) {
    const long anchor = index - k * s;
    const long reference = index + 3 * s - k * s;
    const long target = index - s - k * s;
    if (target < 0 || reference < 0) break;
    const double c = Floored(values[anchor]);
    const double e = Floored(values[reference]);
    const double f = (c - e) * kThird;
    double total = 0;
    for (int j = 0; j < 3; ++j) total += (e + (j + 1) * f) / (e + j * f);
    values[target] = c * (total * kThird);
  }
  return 0;
}

int Interpolate20To10nm(const double* source, int count, double* destination, int total) {
  if (source == nullptr || destination == nullptr || count < 2 || total != 2 * count) return -1;
  for (int i = 0; i < count; ++i) destination[2 * i] = source[i];
  for (int j = 1; j <= total - 3; j += 2) destination[j] = (destination[j - 1] + destination[j + 1]) * 0.5;
  destination[total - 1] = 2 * destination[total - 2] - destination[total - 3];
  return 0;
}

void ApplyUvExcludedFloor(double* values, int intervalNm) {
  if (values == nullptr || (intervalNm != 10 && intervalNm != 20)) return;
  for (int i = 0; 360 + i * intervalNm < 400; ++i) values[i] = kUvExcludedFloor;
}
