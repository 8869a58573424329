// The emulated instrument: canned replies to the framed commands, so that
// the driver can be used without one.  Nothing reaches the port but the
// transaction's closing wake-up.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "plat/number.h"

#include "Gen2.h"

namespace gen2 {
namespace {

// Must match the curves in `Sample`, whose default branch serves index 5; a larger count would
// only repeat the grey one.
constexpr int kSamples = 6;
// Every canned reply begins with one character and a six-character prefix, which `EmulateReply`
// overwrites in place; a new reply must keep that layout.
constexpr char kPlainReply[] = "*INR000xxxx1xxxxa6.010690:\r\n";

int g_nextSample = 0;

using Curve = std::vector<double>;

// Writes 40 values as eight lines of five, so `v` must hold at least 40. Each is zero-padded to
// seven characters with three decimals: 69.66 becomes "069.660,".
std::string ValueLines(const Curve& v) {
  std::string out;
  char field[32];
  for (int line = 0; line < 8; ++line) {
    for (int k = 0; k < 5; ++k) {
      plat::FormatDecimal(field, sizeof field, "%07.3f,", v[line * 5 + k]);
      out += field;
    }
    out += "\r\n";
  }
  return out;
}

// Percent reflectance from 360 nm to 750 nm: the samples' curves.
Curve Sample(int k) {
  Curve v(kWhiteValueCount);
  // Starting values for white and blue only. The fifth equals the formula's value at x = 4 (8.5 +
  // 12.94 = 21.44 for blue), so the curve continues without a jump.
  const double first[2][5] = {{69.66, 75.74, 80.03, 83.26, 84.94}, {39.07, 35.09, 31.30, 25.30, 21.44}};
  for (int i = 0; i < kWhiteValueCount; ++i) {
    // One step is 10 nm from 360 nm, so the red curve's midpoint at x = 22 lies at 580 nm, where
    // it gives 45.
    const double x = i;
    switch (k) {
      case 0: v[i] = i < 5 ? first[0][i] : 84.94 + 5.0 * (1.0 - std::exp(-(x - 4) / 6.0)); break;   // white
      case 1: v[i] = i < 5 ? first[1][i] : 8.5 + 12.94 * std::exp(-(x - 4) / 4.0); break;           // blue
      case 2: v[i] = 5.0 + 80.0 / (1.0 + std::exp(-(x - 22) / 2.5)); break;                         // red
      case 3: v[i] = 10.0 + 50.0 * std::exp(-((x - 15) / 6.0) * ((x - 15) / 6.0)); break;           // green
      case 4: v[i] = 8.0 + 78.0 / (1.0 + std::exp(-(x - 12) / 2.0)); break;                         // yellow
      default: v[i] = 45.0 + 0.05 * x; break;                                                       // grey
    }
  }
  return v;
}

// The tables fix both ends; the middle starts from the fifth value, 80.938, and levels off towards
// 89.038.
Curve WhiteTile() {
  const double first[5] = {57.599, 65.088, 71.253, 76.584, 80.938};
  const double last[5] = {88.813, 88.683, 88.536, 88.411, 88.229};
  Curve v(kWhiteValueCount);
  for (int i = 0; i < kWhiteValueCount; ++i) {
    if (i < 5) v[i] = first[i];
    else if (i >= 35) v[i] = last[i - 35];
    else v[i] = 80.938 + 8.1 * (1.0 - std::exp(-(i - 4) / 5.0));
  }
  return v;
}

// The replies are built once, on the first call, and kept. `k` is not checked and must be from 0
// to `kSamples` - 1.
const std::string& MeasurementReply(int k) {
  static const std::vector<std::string> replies = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kSamples; ++i) out.push_back("*INR004xxxx1xxxxx1.46\r\n" + ValueLines(Sample(i)) + "0000:\r\n");
    return out;
  }();
  return replies[k];
}

const std::string& WhiteReply() {
  static const std::string reply = "*INR000xxxx1xxxxa6.01\r\n" + ValueLines(WhiteTile()) + "471B:\r\n";
  return reply;
}

// The body is filler without any numbers, so no table values can be read from it.
const std::string& TableReply() {
  static const std::string reply = [] {
    std::string out = "*INR000xxxx1xxxxa6.01\r\nRINR000\r\n";
    for (int i = 0; i < 7; ++i) out += "xxxxxxx\r\n";
    return out + "2022:\r\n";
  }();
  return reply;
}

// Character `i` of the command, or a space when it has none.
char At(const std::string& command, std::size_t i) { return i < command.size() ? command[i] : ' '; }

}  // namespace

void ResetEmulation() { g_nextSample = 0; }

void EmulatedWhiteTile(double* out) {
  if (out == nullptr) return;
  // The values as the emulated white step reports them.
  const Curve tile = WhiteTile();
  // Rounded to the three decimals that `ValueLines` prints, so that both agree: the sixth value,
  // 82.40628, becomes 82.406.
  for (int i = 0; i < kWhiteValueCount; ++i) out[i] = std::round(tile[i] * 1000.0) / 1000.0;
}

void EmulateReply(const std::string& framed, std::string& reply) {
  // Every command, even an unknown one, first puts all three status strings back to their initial
  // text.
  for (char* text : {g_szInstrumentStatus, g_szCalibrationStatus, g_szMeasurementStatus})
    std::memcpy(text, kInitialStatusText, sizeof kInitialStatusText);
  // The branches below patch single characters of this prefix from the command: one beginning with
  // W whose third character is T turns it into "INT000".
  char prefix[] = "INR000";
  // The command as framed, less its padding and end.
  std::string command = framed.substr(0, framed.find_first_of(" *:"));
  if (!framed.empty() && framed[0] == '*') command.clear();

  reply.clear();
  // An empty command yields a space here, matches no branch and is answered with the bare prefix.
  const char first = At(command, 0);
  if (command == "HC") {
    reply = TableReply();
  } else if (first == 'A') {
    reply = kPlainReply;
    prefix[1] = At(command, 1);
  } else if (first == 'B') {
    reply = "*INB000xxxx1xxxxa6.010680:\r\n";
    prefix[2] = 'B';
  } else if (first == 'F') {
    reply = kPlainReply;
    prefix[5] = At(command, 3);
  } else if (first == 'G') {
    reply = kPlainReply;
    prefix[0] = At(command, 1);
  } else if (first == 'M') {
    // The sample is taken before the index moves on, so the seventh measurement returns the first
    // curve again.
    reply = MeasurementReply(g_nextSample);
    g_nextSample = (g_nextSample + 1) % kSamples;
  } else if (first == 'R') {
    reply = kPlainReply;
    stComm.bCalibrated = 1;
  } else if (first == 'S') {
    reply = kPlainReply;
  } else if (first == 'W') {
    reply = WhiteReply();
    prefix[2] = At(command, 2);
    stComm.bCalibrated = 1;
  }
  // Every reply starts from the same prefix.
  if (reply.empty()) {
    reply = prefix;
  } else {
    // Replaces exactly the six characters after the leading "*", keeping the reply's length. A
    // measurement's "INR004" thus goes out as "INR000".
    reply.replace(1, 6, prefix);
  }
}

}  // namespace gen2
