// The Kelrodd family's emulation: answers every command without an
// instrument, keeping a status line of its own, and cycles through eleven
// canned measurements.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/number.h"

#include "Kelrodd.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

namespace kelrodd {
namespace {

constexpr char kCannedStatus[] = "110100000h0k0000";
constexpr double kLowest = 4.31;
constexpr double kHighest = 87.91;

// Reflectance in percent of canned sample `n`, angle `a`, step `s`: smooth
// curves rising at a different wavelength for every sample, the four angles
// about one percent apart.
double CannedValue(int n, int a, int s) {
  const double nm = 360.0 + 10.0 * s;
  const double edge = 430.0 + 24.0 * n;
  const double low = kLowest + 0.9 * n;
  const double high = kHighest - 2.1 * n;
  const double v = low + (high - low) / (1.0 + std::exp(-(nm - edge) / 32.0)) - 1.0 * a;
  return std::clamp(v, kLowest, kHighest);
}

// One reply of 36 lines: per angle the status line, 40 values six to a line
// ("%6.2f", ", " between them) and "#".  The final LF is left off, as the
// reply reader leaves it.
std::string BuildCannedMeasurement(int n) {
  std::string reply;
  char value[16];
  for (int a = 0; a < kAngles; ++a) {
    reply += kCannedStatus;
    reply += '\n';
    for (int s = 0; s < kSteps; ++s) {
      plat::FormatDecimal(value, sizeof value, "%6.2f", CannedValue(n, a, s));
      reply += value;
      reply += (s % 6 == 5 || s == kSteps - 1) ? "\n" : ", ";
    }
    reply += "#\n";
  }
  reply.pop_back();
  return reply;
}

const std::array<std::string, kCannedMeasurements>& CannedMeasurements() {
  static const std::array<std::string, kCannedMeasurements> replies = [] {
    std::array<std::string, kCannedMeasurements> r;
    for (int n = 0; n < kCannedMeasurements; ++n) r[n] = BuildCannedMeasurement(n);
    return r;
  }();
  return replies;
}

void Put(char* reply, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(reply, text.data(), n);
  reply[n] = '\0';
}

}  // namespace

const char* CannedMeasurement(int index) {
  return CannedMeasurements()[static_cast<std::size_t>(index) % kCannedMeasurements].c_str();
}

int EmulateReply(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  const std::string c = command != nullptr ? command : "";
  if (c == "B") {
    Put(reply, size, hubrix::angles::EmulatedStatusLines(1, "0100000000000000", 4));
  } else if (c == "C") {
    Put(reply, size, hubrix::angles::EmulatedStatusLines(0, "1000000000000000", 4));
  } else if (c == "S") {
    Put(reply, size, hubrix::angles::EmulatedStatusLines(-1, "1100000000000000", 4));
  } else if (c == "M") {
    const int index = ((g_nEmulatedSample % kCannedMeasurements) + kCannedMeasurements) % kCannedMeasurements;
    Put(reply, size, CannedMeasurement(index));
    g_nEmulatedSample = index + 1;
  } else if (c == "v") {
    Put(reply, size, "M0.0.33-A");
  } else {
    Put(reply, size, "G12345");
  }
  return RESULT_OK;
}

}  // namespace kelrodd
