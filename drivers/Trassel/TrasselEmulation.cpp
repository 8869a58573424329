// The Trassel driver's emulation: answers every command without an
// instrument and cycles through twelve canned measurements drawn from a
// table of 36 angle blocks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plat/number.h"

#include "Trassel.h"
#include "angles/AngleModule.h"
#include "exports/DriverCodes.h"
#include "exports/InstrumentDescriptor.h"

namespace {

namespace am = hubrix::angles;

constexpr char kCannedStatus[] = "110100000h0k0000";
constexpr int kTableBlocks = 36;
constexpr int kBlocksPerReply = 4;
constexpr int kCannedMeasurements = 12;

// The five distinct blocks: their first values; the rest of each curve
// settles towards `plateau`.
struct BlockShape {
  std::vector<double> start;
  double plateau;
};
const std::array<BlockShape, 5>& Shapes() {
  static const std::array<BlockShape, 5> shapes = {{
      {{88.23, 61.56, 40.01, 31.13, 26.20, 23.60}, 21.5},  // A
      {{76.21, 53.68, 34.48}, 24.0},                       // B
      {{72.11, 52.30, 34.94}, 26.5},                       // C
      {{68.81, 49.73, 33.10}, 22.0},                       // D
      {{}, 0.10},                                          // Z: forty values 0.10
  }};
  return shapes;
}

// The table: A B C, ten times A D C, then Z Z Z.
int TableShape(int block) {
  if (block < 3) return block;
  if (block >= 33) return 4;
  static constexpr int kRepeat[] = {0, 3, 2};
  return kRepeat[(block - 3) % 3];
}

std::string BlockText(int shape) {
  const BlockShape& s = Shapes()[static_cast<std::size_t>(shape)];
  std::string out = std::string(kCannedStatus) + "\n";
  char value[16];
  double last = s.start.empty() ? s.plateau : s.start.back();
  for (int i = 0; i < am::kSteps; ++i) {
    double v = s.plateau;
    if (static_cast<std::size_t>(i) < s.start.size()) {
      v = s.start[static_cast<std::size_t>(i)];
    } else if (!s.start.empty()) {
      const double k = static_cast<double>(i + 1 - static_cast<int>(s.start.size()));
      v = s.plateau + (last - s.plateau) * std::exp(-k / 3.0);
    }
    plat::FormatDecimal(value, sizeof value, "%6.2f", v);
    out += value;
    out += (i % 6 == 5 || i == am::kSteps - 1) ? "\n" : ", ";
  }
  return out + "#\n";
}

void Put(char* reply, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(reply, text.data(), n);
  reply[n] = '\0';
}

}  // namespace

int EmulateTrasselReply(const char* command, char* reply, std::size_t size) {
  if (reply == nullptr || size == 0) return RESULT_REQUEST_FAILED;
  const std::string c = command != nullptr ? command : "";
  if (c == "v") {
    Put(reply, size, "M0.0.33-A");
  } else if (c == "X") {
    Put(reply, size, "1");
  } else if (c == "S") {
    std::string line = am::EmulatedStatusLines(-1, "1100000000000000", 1);
    line.pop_back();
    Put(reply, size, line);
  } else if (c == "C") {
    Put(reply, size, am::EmulatedStatusLines(0, "1000000000000000", 4));
  } else if (c == "B") {
    Put(reply, size, am::EmulatedStatusLines(1, "0100000000000000", 4));
  } else if (c == "1\r") {
    // Measurement k holds blocks 3k to 3k+3; the last one wraps round the table.
    const int k = ((g_nEmulatedSample % kCannedMeasurements) + kCannedMeasurements) % kCannedMeasurements;
    std::string text;
    for (int b = 0; b < kBlocksPerReply; ++b) text += BlockText(TableShape((3 * k + b) % kTableBlocks));
    text.pop_back();  // the reader leaves the final LF off
    Put(reply, size, text);
    g_nEmulatedSample = k + 1;
  } else {
    Put(reply, size, "G000");
  }
  return RESULT_OK;
}
