// The Halset line's binary frames as the intercept handles them.
#include <gtest/gtest.h>

#include <string>

#include "HalsetProtocol.h"

namespace {

using namespace hubrix::intercept;

// Checks the Halset frame functions on byte strings in memory, with no port involved. Bytes and
// Frame build the input: Bytes keeps zero bytes, since it appends one character at a time, and
// Frame lays out a whole 72-byte measurement reply. The tests go from the check byte and command
// recognition to decoding a reply into 40 percent values and building a reply from them again, and
// end with the serial number. Frame takes its last byte from HalsetCheckByte, so the frame tests
// rely on the check-byte cases being right.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// A measurement frame built here from its layout: raw words for 400-700 nm.
std::string Frame(const std::array<int, 31>& raw, const std::string& trailer = Bytes({1, 2, 3, 4, 5, 6})) {
  // The layout is 3 header bytes, 31 words of 2 bytes with the high byte first, 6 trailer bytes
  // and the check byte: 3 + 62 + 6 + 1 = 72.
  std::string f = Bytes({0x06, 0x02, 0x44});
  for (int w : raw) {
    f += static_cast<char>((w >> 8) & 0xFF);
    f += static_cast<char>(w & 0xFF);
  }
  f += trailer;
  // The check byte comes last because it covers the trailer too. It starts at byte 2, leaving out
  // 06 02.
  f += static_cast<char>(HalsetCheckByte(f.substr(2)));
  return f;
}

// The expected values fit a sum that turns left by one bit and is then XORed with the next byte,
// once the leading 01, 02 and 06 bytes are skipped. For 01 AA 01 70: AA turns to 55, XOR 01 gives
// 54, which turns to A8, and XOR 70 gives D8.
TEST(HalsetProtocol, CheckByte) {
  const struct {
    std::string bytes;
    int check;
  } cases[] = {
      {Bytes({0x01, 0xAA, 0x01, 0x70}), 0xD8},
      {Bytes({0x06, 0x02, 0x01}), 0x00},  // all skipped
      {"", 0x00},
      {Bytes({0x80}), 0x80},
      {Bytes({0x80, 0x00}), 0x01},  // bit 7 comes round to bit 0
      {Bytes({0x44, 0x01}), 0x89},  // a 0x01 after the first other byte counts
  };
  for (const auto& c : cases) EXPECT_EQ(HalsetCheckByte(c.bytes), c.check);
  EXPECT_EQ(HalsetWakeFrame(), Bytes({0x01, 0xAA, 0x01, 0x70, 0xD8}));
}

TEST(HalsetProtocol, RecognisesTheMeasurementCommand) {
  // A command is 3 header bytes, 8 payload bytes and the check byte, 12 in all. It may start later
  // in the chunk, as after "zz", but its payload must be complete and match.
  std::string frame = Bytes({0x01, 0xAA, 0x08}) + "56754gzq";
  frame += static_cast<char>(HalsetCheckByte(frame));
  const struct {
    std::string chunk;
    bool measure;
  } cases[] = {
      {frame, true},
      {"zz" + frame, true},
      {frame.substr(0, 11), false},  // 11 bytes never
      {Bytes({0x01, 0xAA, 0x08}) + "56754gzx" + "c", false},
      {"0123456789AB" + Bytes({0x01, 0xAA, 0x08}) + "5675", false},  // payload cut short
      {std::string(20, 'a'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHalsetMeasurementCommand(c.chunk.data(), static_cast<int>(c.chunk.size())), c.measure);
  // The payload starts at 3, right after the header. One byte less than a whole command gives -1.
  EXPECT_EQ(HalsetPayloadStart(frame.data(), 12), 3);
  EXPECT_EQ(HalsetPayloadStart(frame.data(), 11), -1);
}

// The 31 words land in slots 4 to 34 of the 40 values, as signed fractions of 32768 in percent:
// 16384 becomes 50 and 0xC000 becomes -50. The slots outside are set to 0.
TEST(HalsetProtocol, DecodesAndRebuildsTheFrame) {
  std::array<int, 31> raw{};
  for (int k = 0; k < 31; ++k) raw[static_cast<std::size_t>(k)] = 1000 * k;
  raw[0] = 16384;
  raw[1] = 0xC000;  // -16384
  const std::string frame = Frame(raw);
  ASSERT_EQ(frame.size(), kHalsetFrameLength);
  HalsetValues v{};
  ASSERT_TRUE(DecodeHalsetFrame(frame.data(), frame.size(), v));
  EXPECT_DOUBLE_EQ(v[4], 50.0);
  EXPECT_DOUBLE_EQ(v[5], -50.0);
  for (int i : {0, 1, 2, 3, 35, 36, 39}) EXPECT_EQ(v[static_cast<std::size_t>(i)], 0.0);
  // Unchanged values and the same reply must give back every byte, trailer and check byte
  // included.
  EXPECT_EQ(BuildHalsetFrame(v, frame.data(), frame.size()), frame);
}

// Values are cut toward zero and held to the signed 16-bit range. 99.99 * 327.68 is 32764.7 and
// gives 7F FC, while 100 would be 32768 and is held at 7F FF instead of wrapping to a negative
// word.
TEST(HalsetProtocol, EncodingHeldToSixteenBits) {
  const struct {
    double percent;
    int hi, lo;
  } cases[] = {{100.0, 0x7F, 0xFF}, {250.0, 0x7F, 0xFF}, {-100.0, 0x80, 0x00}, {-300.0, 0x80, 0x00},
               {99.99, 0x7F, 0xFC}, {-0.001, 0x00, 0x00}};
  for (const auto& c : cases) {
    HalsetValues v{};
    v[4] = c.percent;
    // With no reply to copy from, a full 72-byte frame is still built.
    const std::string f = BuildHalsetFrame(v, nullptr, 0);
    ASSERT_EQ(f.size(), 72u);
    EXPECT_EQ(static_cast<unsigned char>(f[3]), c.hi) << c.percent;
    EXPECT_EQ(static_cast<unsigned char>(f[4]), c.lo) << c.percent;
    HalsetValues back{};
    ASSERT_TRUE(DecodeHalsetFrame(f.data(), f.size(), back));
    // The limit is -0.01 and not 0 because -0.001 encodes to the word 0 and so comes back as not
    // negative.
    EXPECT_EQ(back[4] >= 0, c.percent >= -0.01) << "the sign survives " << c.percent;
  }
}

TEST(HalsetProtocol, EveryWordSurvivesDecodingAndEncoding) {
  // The step equals the number of words in a frame, so successive frames cover the whole 16-bit
  // range without a gap. Since encoding cuts off fractions, a decoded value slightly too small
  // would come back one word off.
  for (int w = -32768; w <= 32767; w += 31) {
    std::array<int, 31> raw{};
    // The mask wraps the last frame, which starts at 32766, round into the negative words.
    for (int k = 0; k < 31; ++k) raw[static_cast<std::size_t>(k)] = (w + k) & 0xFFFF;
    const std::string frame = Frame(raw);
    HalsetValues v{};
    ASSERT_TRUE(DecodeHalsetFrame(frame.data(), frame.size(), v));
    ASSERT_EQ(BuildHalsetFrame(v, frame.data(), frame.size()), frame) << w;
  }
}

TEST(HalsetProtocol, FramesWithoutTheirValuesRebuildZeros) {
  // Header and words need 65 bytes. The 64-byte reply is one short, and the one with the header at
  // offset 10 would need 75 bytes but has 72.
  std::array<int, 31> raw{};
  raw.fill(20000);
  const std::string good = Frame(raw);
  const struct {
    std::string reply;
  } cases[] = {
      {std::string(72, '\x05')},           // no 06 02
      {good.substr(0, 64)},                // the values run past the end
      {std::string(10, 'x') + good.substr(0, 62)},
      {""},
  };
  for (const auto& c : cases) {
    HalsetValues v{};
    // Starting from 7 shows that a failed decode clears the values itself.
    v.fill(7.0);
    EXPECT_FALSE(DecodeHalsetFrame(c.reply.data(), c.reply.size(), v));
    for (double x : v) EXPECT_EQ(x, 0.0);
    const std::string built = BuildHalsetFrame(v, c.reply.data(), c.reply.size());
    ASSERT_EQ(built.size(), 72u);
    EXPECT_EQ(built.substr(0, 65), Bytes({0x06, 0x02, 0x44}) + std::string(62, '\0'));
    std::string trailer;  // bytes 65-70 of the reply, 0 where it is shorter
    for (std::size_t p = 65; p <= 70; ++p) trailer += p < c.reply.size() ? c.reply[p] : '\0';
    EXPECT_EQ(built.substr(65, 6), trailer);
    // The check byte is computed anew over bytes 2 to 70, even when the values are zeros.
    EXPECT_EQ(static_cast<unsigned char>(built[71]), HalsetCheckByte(built.substr(2, 69)));
  }
  // A zero byte among the values does not end the frame.
  raw[0] = 0;
  const std::string zeros = Frame(raw);
  HalsetValues v{};
  ASSERT_TRUE(DecodeHalsetFrame(zeros.data(), zeros.size(), v));
  EXPECT_NEAR(v[5], 20000 / 327.68, 1e-9);
}

// The two lines are the high and low byte in hexadecimal: 12 and 34 make 0x1234, which is 4660.
// For ff and 1ff the total is 65535 and the expected text ends in 005535, so just the last four
// decimal digits follow the two zeros.
TEST(HalsetProtocol, SerialNumberFromTheRegisters) {
  const struct {
    std::string reply;
    int result;
    std::string serial;
  } cases[] = {
      {"12\r\n34\r\n", 0, "Halwin004660"},
      {"12\r\n34", 0, "Halwin004660"},
      {"ff\r\n1ff\r\n", 0, "Halwin005535"},  // 65280 + 255; low kept to 8 bits
      {"0\n0\n", 0, "Halwin000000"},
      {"12\r\n", 1, "old"},
      {"", 1, "old"},
      {"12\r\nzz\r\n", 1, "old"},  // not hexadecimal
      {"\x06\x02\x44\r\n\x01\r\n", 1, "old"},
  };
  for (const auto& c : cases) {
    // The starting text shows that a refused reply, result 1, leaves the caller's serial number
    // alone.
    std::string serial = "old";
    EXPECT_EQ(ParseHalsetSerialReply(c.reply, "Halwin", serial), c.result) << c.reply;
    EXPECT_EQ(serial, c.serial) << c.reply;
  }
}

}  // namespace
