// The Hollin driver's emulated instrument: status and calibration replies,
// and six canned samples of 40 points (330 nm to 720 nm) read one by one.
#include <cstdio>
#include <cstring>

#include "plat/number.h"

#include "Hollin.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "text/TextHelpers.h"

namespace hollin {

namespace {

int g_nEmulatedPoint = 0;

int Reply(const char* text, char* reply, std::size_t size) {
  CopyBoundedText(reply, size, text);
  return RESULT_OK;
}

// Raw status characters 2 and 3 from the specular and UV settings.
void MarkOptics() {
  g_szRawStatus[2] = stComm.bSCESupported ? 'E' : 'I';
  g_szRawStatus[3] = stComm.nUVPosition != 0 ? 'I' : 'O';
}

// Point `n` of sample `sample` in percent: smooth curves, one per sample.
double CannedPercent(int sample, int n) {
  static const double base[kCannedSamples] = {8.5, 21.0, 35.25, 48.75, 62.5, 77.0};
  static const double slope[kCannedSamples] = {0.35, 1.1, -0.3, 0.65, 0.2, -0.45};
  return base[sample] + slope[sample] * n;
}

}  // namespace

int EmulateCommand(const char* command, char* reply, std::size_t size) {
  if (std::strcmp(command, kStatusCommand) == 0) {
    if (std::strlen(g_szRawStatus) < 20) std::strcpy(g_szRawStatus, "CRIILL");
    MarkOptics();
    return Reply("m\r", reply, size);
  }
  if (std::strcmp(command, kCalibrateCommand) == 0) {
    if (std::strlen(g_szRawStatus) < 6) std::strcpy(g_szRawStatus, "CRIILL");
    g_szRawStatus[0] = 'C';
    g_szRawStatus[1] = 'R';
    MarkOptics();
    return Reply("K\r", reply, size);
  }
  if (std::strcmp(command, kStartCommand) == 0) {
    g_nEmulatedPoint = 0;
    return Reply("M\r", reply, size);
  }
  if (std::strcmp(command, kPointCommand) == 0) {
    if (g_nEmulatedSample < 0 || g_nEmulatedSample >= kCannedSamples) g_nEmulatedSample = 0;
    const int n = g_nEmulatedPoint < kCannedPoints ? g_nEmulatedPoint : kCannedPoints - 1;
    if (g_nEmulatedPoint < kCannedPoints) ++g_nEmulatedPoint;
    char point[32];
    plat::FormatDecimal(point, sizeof point, "%3d:%7.2f\r", 330 + 10 * n, CannedPercent(g_nEmulatedSample, n));
    return Reply(point, reply, size);
  }
  if (std::strcmp(command, kEndCommand) == 0) {
    g_nEmulatedSample = (g_nEmulatedSample + 1) % kCannedSamples;
    g_nEmulatedPoint = 0;
    return Reply("\x06", reply, size);
  }
  return Reply("H00000", reply, size);
}

}  // namespace hollin
