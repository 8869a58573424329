// The Vistrel driver's emulated instrument: canned replies per table key and
// six canned spectra in turn.
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/number.h"

#include "Vistrel.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "text/TextHelpers.h"

namespace vistrel {

namespace {

// Answers each table key with fixed text in the instrument's own reply form, so the parsers in
// VistrelModule.cpp handle it like a real reply. EmulateKey picks the text and copies it, bounded,
// into the caller's buffer. It shares two globals with the driver: the raw status, whose first
// letter a calibration changes, and the sample counter that steps through the spectra.
constexpr char kDeviceInformation[] =
    ": 182 86 105 115 116 114 101 108 0 0 0 0 0 0 0 0 0 0 0 80 51 54 46 54 52 46 48 48 10717 0 49 46 51 50 0 0 0 0 "
    "0 0 0 0 22 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n";

std::string MakeSpectrumReply(int index) {
  static const double base[kCannedSpectra] = {0.0610, 0.1940, 0.3320, 0.4580, 0.6030, 0.7350};
  static const double slope[kCannedSpectra] = {0.0036, 0.0118, -0.0041, 0.0077, 0.0031, -0.0055};
  std::string reply = ": 185 9 0";
  for (int i = 0; i < kMeasuredValues; ++i) {
    char field[16];
    plat::FormatDecimal(field, sizeof field, " %.4f", base[index] + slope[index] * i);
    reply += field;
  }
  // With the colon as token 0, the values take tokens 4 to 39 and this tail 40 to 44. ReadSpectrum
  // refuses a reply whose token 40 starts with 0 or whose token 44 does not.
  return reply + " 1 1 1 2 0\r\n";
}

void ResetShortRawStatus() {
  // A status of six letters or fewer goes back to uncalibrated; one padded to 16 characters is
  // left alone.
  if (std::strlen(g_szRawStatus) < 7) std::strcpy(g_szRawStatus, "XREILL");
}

int Reply(const char* text, char* reply, std::size_t size) {
  CopyBoundedText(reply, size, text);
  return RESULT_OK;
}

}  // namespace

int EmulateKey(char key, char* reply, std::size_t size) {
  static const std::string spectra[kCannedSpectra] = {MakeSpectrumReply(0), MakeSpectrumReply(1),
                                                      MakeSpectrumReply(2), MakeSpectrumReply(3),
                                                      MakeSpectrumReply(4), MakeSpectrumReply(5)};
  switch (key) {
    case 'S':
      ResetShortRawStatus();
      return Reply(": 11 2 1 0 0 3\r\n", reply, size);
    case 'C':
      ResetShortRawStatus();
      g_szRawStatus[0] = 'D';
      return Reply(": 37 19\r\n", reply, size);
    case 'M':
      return Reply(": 37 0\r\n", reply, size);
    case 'D': {
      // An index out of range restarts at 0, and after 5 the counter wraps to 0.
      if (g_nEmulatedSample < 0 || g_nEmulatedSample >= kCannedSpectra) g_nEmulatedSample = 0;
      const int index = g_nEmulatedSample;
      g_nEmulatedSample = (g_nEmulatedSample + 1) % kCannedSpectra;
      return Reply(spectra[index].c_str(), reply, size);
    }
    case 'Q':
      return Reply(": 18 1 9\r\n", reply, size);
    case 'R':
      return Reply(": 31 0 0\r\n", reply, size);
    case 'V':
      return Reply(kDeviceInformation, reply, size);
    case 'L':
    case 'F':
      return Reply(": 11 3 1 3 0 1\r\n", reply, size);
    default:
      return Reply(": 11 2 1 0 0 3\r\n", reply, size);
  }
}

}  // namespace vistrel
