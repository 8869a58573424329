// The Ostile driver's emulation: answers every command without an
// instrument, cycles through eight canned measurements and holds a canned
// stored sample.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/number.h"

#include "Ostile.h"
#include "angles/AngleModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

namespace {

namespace am = hubrix::angles;

constexpr int kCannedMeasurements = 8;
// Sixteen characters, the form a status line has, put at the head of each angle's block in a
// canned measurement.
constexpr char kCannedStatus[] = "110100000h0k0000";

// Percent value of canned sample `n`, angle `a`, step `s`.
double CannedValue(int n, int a, int s) {
  static constexpr double kFirst[] = {2.010, 1.880, 1.840, 6.610, 23.290, 37.400};
  // Sample 0 opens with fixed values so that a test can compare exact numbers: 2.010 percent reads
  // back as 0.0201.
  if (n == 0 && a == 0 && s < 6) return kFirst[s];
  const double edge = 7.0 + 2.0 * n;
  // An S-shaped curve whose midpoint is at step `edge`. For n = 0, a = 0 and s = 7 the exponential
  // is 1, giving 2 + 62 / 2 = 33. Each later sample moves the midpoint two steps up and lowers the
  // top by 3, so no two samples are equal.
  const double v = 2.0 + (62.0 - 3.0 * n) / (1.0 + std::exp(-(s - edge) / 1.8)) - 1.5 * a;
  // At low steps the third angle and the fourth would fall below zero (2 - 4.5 for a = 3), so the
  // curve is held at 1.
  return std::max(v, 1.0);
}

std::string CannedMeasurement(int n) {
  std::string out;
  char value[16];
  for (int a = 0; a < am::kAngles; ++a) {
    out += std::string(kCannedStatus) + "\n";
    for (int s = 0; s < am::kSteps; ++s) {
      plat::FormatDecimal(value, sizeof value, "%.3f", CannedValue(n, a, s));
      out += value;
      // Six values a line; the last step also ends its line, so 40 steps make six full lines and
      // one of four.
      out += (s % 6 == 5 || s == am::kSteps - 1) ? "\n" : ", ";
    }
    out += "#\n";
  }
  out.pop_back();  // the reader leaves the final LF off
  return out;
}

// The canned stored sample: its name, then 160 values one a line.
std::string CannedStoredSample(const char* name) {
  static constexpr double kFirst[] = {59.80, 63.38, 70.34, 74.85};
  std::string out = std::string(name) + "\r\n";
  char value[16];
  for (int i = 0; i < am::kValues; ++i) {
    const double v = i < 4 ? kFirst[i] : 60.0 + 18.0 * std::sin(0.11 * i);
    plat::FormatDecimal(value, sizeof value, "%.2f", v);
    out += value;
    if (i + 1 < am::kValues) out += "\r\n";
  }
  return out;
}

void Put(char* reply, std::size_t size, const std::string& text) {
  // One byte is kept for the terminator and a longer text is cut. `size` must not be 0, or `size -
  // 1` would wrap round; EmulateOstileReply checks that first.
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(reply, text.data(), n);
  reply[n] = '\0';
}

}  // namespace

int EmulateOstileReply(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  const std::string c = command != nullptr ? command : "";
  if (c == "v") {
    Put(reply, size, "M0.0.33-A");
  } else if (c == "R") {
    Put(reply, size, "G12345");
  } else if (c == "S") {
    Put(reply, size, am::EmulatedStatusLines(-1, "1100000000000000", 4));
  } else if (c == "C") {
    Put(reply, size, am::EmulatedStatusLines(0, "1000000000000000", 4));
  } else if (c == "B") {
    Put(reply, size, am::EmulatedStatusLines(1, "0100000000000000", 4));
  } else if (c == "M") {
    // The second remainder brings a negative counter into range: -1 gives -1, then 7. The stored n
    // + 1 may be 8, which the next "M" reads as 0.
    const int n = ((g_nEmulatedSample % kCannedMeasurements) + kCannedMeasurements) % kCannedMeasurements;
    Put(reply, size, CannedMeasurement(n));
    g_nEmulatedSample = n + 1;
  } else if (c == "X" || c == "Y") {
    Put(reply, size, "1");
  } else if (c == "K") {
    Put(reply, size, "43\n");
  } else if (c == "E") {
    Put(reply, size, "0\n");
  } else if (c == "H\r" || c == "J\r") {
    Put(reply, size, "\r");
  } else if (c == "Z") {
    Put(reply, size, "");
  } else if (c == "U") {
    Put(reply, size, CannedStoredSample("STAND-1"));
  } else if (c == "W" || c == "n") {
    Put(reply, size, CannedStoredSample("TRIAL-1"));
  } else {
    // A command not listed above, and a null or empty one, gets the same answer as "R".
    Put(reply, size, "G12345");
  }
  return RESULT_OK;
}
