// The Norbury line's framing and frames as the intercept handles them.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "plat/number.h"

#include "NorburyProtocol.h"

namespace {

using namespace hubrix::intercept;

// A step of 0 gives a flat table, which the white-tile and validity tests use as their starting
// point.
NorburyValues Ramp(double start, double step) {
  NorburyValues v{};
  for (int i = 0; i < kNorburySteps; ++i) v[static_cast<std::size_t>(i)] = start + step * i;
  return v;
}

// Short commands are padded with blanks to four characters before the stars, and longer ones are
// not cut. A command that starts with '*' gets only the colon and the line end.
TEST(NorburyProtocol, FramesCommands) {
  const struct {
    std::string command, framed;
  } cases[] = {
      {"B1R0", "B1R0****:\r\n"}, {"S", "S   ****:\r\n"}, {"HC", "HC  ****:\r\n"},
      {"*", "*:\r\n"},          {"*X1", "*X1:\r\n"},     {"LONGER", "LONGER****:\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNorburyCommand(c.command), c.framed) << c.command;
}

// Result 1 stands for an empty reply or the "?" answer. Otherwise leading stars, trailing colons
// and line ends come off, and a reply with nothing left after that still gives 0.
TEST(NorburyProtocol, UnframesReplies) {
  const struct {
    std::string reply;
    int result;
    std::string out;
  } cases[] = {
      {"", 1, ""},
      {"?\r\n", 1, ""},
      {"*INR000xxxx1xxxxa6.010690:\r\n", 0, "INR000xxxx1xxxxa6.010690"},
      {"**AB::\r\n\r\n", 0, "AB"},
      {"***:\r\n", 0, ""},
      {"plain", 0, "plain"},
  };
  for (const auto& c : cases) {
    // The stale value shows that out is emptied on failure too.
    std::string out = "old";
    EXPECT_EQ(UnframeNorburyReply(c.reply, out), c.result) << c.reply;
    EXPECT_EQ(out, c.out) << c.reply;
  }
}

// A command counts when it starts at the first or second character of the chunk, no later. For a
// white command the 'W' alone is enough.
TEST(NorburyProtocol, RecognisesCommandsWithinTheChunk) {
  const struct {
    std::string chunk;
    bool measure, white;
  } cases[] = {
      {"M1@0****:\r\n", true, false},
      {"xM1@0", true, false},  // one character before it
      {"xyM1@0", false, false},
      {"MA@0", false, false},  // a letter where the digit goes
      {"M1", false, false},    // cut short: nothing read past it
      {"M", false, false},
      {"", false, false},
      {"W1E0****:\r\n", false, true},
      {"*W", false, true},
      {"**W", false, false},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.chunk.size());
    EXPECT_EQ(IsNorburyMeasurementCommand(c.chunk.data(), n), c.measure) << c.chunk;
    EXPECT_EQ(IsNorburyWhiteCommand(c.chunk.data(), n), c.white) << c.chunk;
  }
  // The length bounds the look, not a terminating zero.
  EXPECT_FALSE(IsNorburyMeasurementCommand("xM1@0", 3));
  EXPECT_FALSE(IsNorburyWhiteCommand("xW", 1));
}

TEST(NorburyProtocol, FrameParsedAndBuiltKeepsItsLayout) {
  // A 366-byte instrument frame, built here from its layout.
  const NorburyValues v = Ramp(0.5, 2.25);
  std::string payload = "ENR000xxxx1xxxxs2.10\r\n";
  for (int i = 0; i < kNorburySteps; ++i) {
    char buf[16];
    plat::FormatDecimal(buf, sizeof buf, "%07.3f,", v[static_cast<std::size_t>(i)]);
    payload += buf;
    if (i % 5 == 4) payload += "\r\n";
  }
  // The length adds up as 1 for the star, 22 for the record line, 40 fields of 8, 8 line ends of
  // 2, 4 checksum digits and 3 closing characters: 366.
  const std::string frame = "*" + payload + NorburyChecksum(payload) + ":\r\n";
  ASSERT_EQ(frame.size(), 366u);

  const NorburyFrame parsed = ParseNorburyFrame(frame);
  EXPECT_EQ(parsed.status, "*ENR000xxxx1xxxxs2.10");  // the whole record kept
  EXPECT_EQ(parsed.valueCount, 40);
  // Exact comparison works because the values are multiples of 0.25 from 0.5 to 88.25, which three
  // decimals and a double both hold without rounding.
  for (int i = 0; i < kNorburySteps; ++i) EXPECT_DOUBLE_EQ(parsed.values[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(i)]);
  EXPECT_EQ(NorburySpecularTable(parsed.status), 1);
  EXPECT_EQ(BuildNorburyFrame(parsed.status, parsed.values), frame);
}

TEST(NorburyProtocol, ChecksumIsTheLow16BitsOfSignedBytes) {
  // The character codes add up to 1680, which is 0x690, written as four upper-case hexadecimal
  // digits.
  EXPECT_EQ(NorburyChecksum("INR000xxxx1xxxxa6.01"), "0690");
  EXPECT_EQ(NorburyChecksum("*I*"), "0049");    // '*' is left out
  EXPECT_EQ(NorburyChecksum("\xFF"), "FFFF");  // -1
  EXPECT_EQ(NorburyChecksum(std::string(600, 'z')), "1DF0");  // 73200 = 0x11DF0
}

// The status ends at the first line end or after 21 characters, whichever comes first. A last
// value without its comma still counts, and the values past the count are zero.
TEST(NorburyProtocol, ShortAndGarbledRepliesGiveZeros) {
  const struct {
    std::string reply;
    std::string status;
    int count;
  } cases[] = {
      {"", "", 0},
      {"*INR", "*INR", 0},
      {"*INR000xxxx1xxxxs2.10\r\n001.000,002.000", "*INR000xxxx1xxxxs2.10", 2},
      {"\r\n \r\n", "", 0},
      {std::string(500, 'q'), std::string(21, 'q'), 0},
  };
  for (const auto& c : cases) {
    const NorburyFrame f = ParseNorburyFrame(c.reply);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.valueCount, c.count);
    for (int i = c.count; i < kNorburySteps; ++i) EXPECT_EQ(f.values[static_cast<std::size_t>(i)], 0.0);
    EXPECT_EQ(NorburySpecularTable(f.status), 0);
  }
  // Still a full frame when built again.
  EXPECT_EQ(BuildNorburyFrame("*INR000xxxx1xxxxs2.10", NorburyValues{}).size(), 366u);
}

TEST(NorburyProtocol, ValuesHeldToTheirField) {
  NorburyValues v{};
  v[0] = 1234.5;
  v[1] = -150.0;
  v[2] = std::numeric_limits<double>::quiet_NaN();
  const std::string built = BuildNorburyFrame("*I", v);
  // The fields start at 4, after "*I" and its line end. Each is seven characters and a comma, so a
  // value too wide is held to the nearest one that fits, and NaN is written as zero.
  EXPECT_EQ(built.substr(4, 24), "999.999,-99.999,000.000,");
  // The record here has 2 characters instead of the full 21, hence 19 fewer; the value fields keep
  // their width.
  EXPECT_EQ(built.size(), 366u - 19u);
}

// Both readers return 0 for success and 1 for failure. The white result judges the status record
// only: the second case gives 0 with no values at all, so a caller has to look at the count as
// well.
TEST(NorburyProtocol, CalibrationRepliesTakeTheFirst20Characters) {
  const struct {
    std::string reply;
    int black, white;
  } cases[] = {
      {"INB000xxxx1xxxxs2.100690", 0, 1},  // 'B' at 2: a black state, not a white success
      {"INR000xxxx1xxxxs2.100690", 0, 0},
      {"INx000xxxx1xxxxs2.10", 1, 1},
      {"INE000xxxx1xxxxs2.10", 1, 1},
      {"INR000xxEx1xxxxs2.10", 1, 1},
      {"xINR000xxEx1xxxxs2.1", 0, 0},  // shifted by one the 'E' is at 9
      {"INR000xxx", 1, 1},             // short
      {"", 1, 1},
  };
  for (const auto& c : cases) {
    std::string status;
    EXPECT_EQ(ReadNorburyBlackReply(c.reply, status), c.black) << c.reply;
    NorburyValues values{};
    int count = -1;
    EXPECT_EQ(ReadNorburyWhiteReply(c.reply, status, values, count), c.white) << c.reply;
    EXPECT_EQ(count, 0);
  }
}

TEST(NorburyProtocol, WhiteReplyCarriesFortyValues) {
  std::string reply = "INR000xxxx1xxxxs2.10\r\n";
  for (int i = 0; i < 40; ++i) reply += "091.500," + std::string(i % 5 == 4 ? "\r\n" : "");
  // These four characters after the last line end are not taken for a 41st value.
  reply += "1A2B";
  std::string status;
  NorburyValues values{};
  int count = 0;
  EXPECT_EQ(ReadNorburyWhiteReply(reply, status, values, count), 0);
  EXPECT_EQ(status, "INR000xxxx1xxxxs2.10");
  EXPECT_EQ(count, 40);
  EXPECT_TRUE(IsNorburyTableValid(values, 10.0, 120.0));
}

// The correction is value / instrument * factory, here 50 / 80 * 90 = 56.25. Where either table
// value is not above zero the value stays as it is, which avoids a division by zero both here and
// when undoing. The undo skips the same places, so with the same two tables it gives the first
// values back.
TEST(NorburyProtocol, WhiteTileCorrectionSkipsValuesNotAboveZero) {
  NorburyValues values = Ramp(50.0, 0.0), instrument = Ramp(80.0, 0.0), factory = Ramp(90.0, 0.0);
  instrument[1] = 0.0;
  factory[2] = 0.0;
  factory[3] = -1.0;
  NorburyValues corrected = values;
  ApplyNorburyWhiteTile(corrected, instrument, factory);
  EXPECT_DOUBLE_EQ(corrected[0], 50.0 / 80.0 * 90.0);
  EXPECT_EQ(corrected[1], 50.0);
  EXPECT_EQ(corrected[2], 50.0);
  EXPECT_EQ(corrected[3], 50.0);
  UndoNorburyWhiteTile(corrected, instrument, factory);
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(corrected[i], values[i], 1e-9);
}

TEST(NorburyProtocol, TableValidity) {
  const struct {
    double value;
    bool eprom, factory;
  } cases[] = {{10.0, true, true}, {9.999, false, true}, {120.0, true, false}, {120.001, false, false},
               {0.0, false, true}, {-1.0, false, false}, {100.0, true, true}};
  for (const auto& c : cases) {
    NorburyValues v = Ramp(50.0, 0.0);
    // One value out of range makes the whole table invalid, wherever it stands; the other 39 are
    // 50, inside both ranges. The limits themselves belong to the range.
    v[17] = c.value;
    EXPECT_EQ(IsNorburyTableValid(v, 10.0, 120.0), c.eprom) << c.value;
    EXPECT_EQ(IsNorburyTableValid(v, 0.0, 100.0), c.factory) << c.value;
  }
}

}  // namespace
