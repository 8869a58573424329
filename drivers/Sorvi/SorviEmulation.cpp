// The Sorvi drivers' emulated instrument: canned replies per table key and
// six canned spectra in turn.
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/number.h"

#include "Sorvi.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"
#include "text/TextHelpers.h"

namespace sorvi {

namespace {

// Six smooth reflectance curves (fractions, 380 nm to 730 nm), each written
// as the instrument writes it: "    .6966".
std::string MakeSpectrumReply(int index) {
  // With the colon and the message number, this header makes four tokens, so the first value is
  // token 4, where ParseSpectrum starts reading.
  std::string reply = ": 16  9 0";
  for (int i = 0; i < kMeasuredValues; ++i) {
    const double base[kCannedSpectra] = {0.0520, 0.1810, 0.3150, 0.4470, 0.5830, 0.7120};
    const double slope[kCannedSpectra] = {0.0041, 0.0125, -0.0032, 0.0089, 0.0027, -0.0061};
    // The curves stay between 0.0520 and 0.7585, the last being curve 3 at i = 35: 0.4470 + 0.0089
    // * 35. With values below 1, the zero to blank is at field[3].
    const double v = base[index] + slope[index] * i;
    char field[16];
    plat::FormatDecimal(field, sizeof field, "%9.4f", v);
    if (field[3] == '0' && field[4] == '.') field[3] = ' ';  // "    .6966"
    reply += field;
  }
  reply += "  1   0\r\n";
  return reply;
}

const std::string* SpectrumReplies() {
  // Built once on first use and kept until the program ends, so the pointers from
  // CannedSpectrumReply stay valid.
  static const std::string replies[kCannedSpectra] = {
      MakeSpectrumReply(0), MakeSpectrumReply(1), MakeSpectrumReply(2),
      MakeSpectrumReply(3), MakeSpectrumReply(4), MakeSpectrumReply(5)};
  return replies;
}

void ResetShortRawStatus() {
  // Makes sure there are six characters before case 'C' overwrites the first one.
  if (std::strlen(g_szRawStatus) < 6) std::strcpy(g_szRawStatus, "DREILL");
}

void Reply(const char* text, char* reply, std::size_t size) {
  CopyBoundedText(reply, size, text);
}

}  // namespace

const char* CannedSpectrumReply(int index) {
  // An index outside 0 to 5 gives the first spectrum.
  return SpectrumReplies()[index >= 0 && index < kCannedSpectra ? index : 0].c_str();
}

int EmulateMessage(char key, char* reply, std::size_t size) {
  switch (key) {
    case 'C':
      ResetShortRawStatus();
      g_szRawStatus[0] = 'D';
      Reply(": 37 0\r\n", reply, size);
      break;
    case 'M':
      Reply(": 37 0\r\n", reply, size);
      break;
    case 'D':
      // The counter is shared with other code, so it is brought into range before use; after 5 it
      // returns to 0.
      if (g_nEmulatedSample < 0 || g_nEmulatedSample >= kCannedSpectra) g_nEmulatedSample = 0;
      Reply(CannedSpectrumReply(g_nEmulatedSample), reply, size);
      g_nEmulatedSample = (g_nEmulatedSample + 1) % kCannedSpectra;
      break;
    case 'L':
      Reply(": 31   0\r\n", reply, size);
      break;
    case 'Q':
      Reply(": 18 1 9\r\n", reply, size);
      break;
    case 'S':
    // Typed messages are passed by their first character, normally ';', and so get the status
    // reply as well.
    default:
      ResetShortRawStatus();
      // Reads as density 3, white 1, illuminant 0, observer 0 and filter 1, which passes both
      // checks made before a measurement.
      Reply(": 11 3 1 0 0 1\r\n", reply, size);
      break;
  }
  return RESULT_OK;
}

}  // namespace sorvi
