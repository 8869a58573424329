// The intercept's instrument models, spoken to over their pseudo-terminals as
// an application would.  The layouts are checked field by field here because
// the intercept's parsers and re-encoders are tested against them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "HalsetModel.h"
#include "KelwynModel.h"
#include "NorburyModel.h"
#include "plat/clock.h"
#include "plat/number.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::HalsetModel;
using hubrix::sim::KelwynModel;
using hubrix::sim::ModelLine;
using hubrix::sim::NorburyModel;
using plat::serial::Port;

// Takes integers so that a 0x00 can stand among the bytes, where a plain string literal would end.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// An application's end of the line.
class App {
 public:
  // The model must already have been created as COM3, since the port is opened here. Pacing is
  // switched off first so long replies are not held to the baud rate.
  explicit App(ModelLine& line) {
    line.SetBaud(0);
    EXPECT_TRUE(port_.Open("COM3"));
  }
  // A failed ASSERT leaves only this function; Transact and Quiet still go on to their Read.
  void Write(const std::string& s) {
    plat::DWORD n = 0;
    ASSERT_TRUE(port_.Write(s.data(), static_cast<plat::DWORD>(s.size()), &n));
    ASSERT_EQ(n, s.size());
  }
  // Reads until `count` bytes came or nothing came for `quietMs`.
  std::string Read(std::size_t count, plat::DWORD quietMs = 3000) {
    EXPECT_TRUE(port_.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, quietMs, 0, 3000}));
    std::string got;
    char buf[512];
    while (got.size() < count) {
      plat::DWORD n = 0;
      // Asks for no more than is missing, so surplus bytes are left for the next Read. A failure
      // or an empty read ends the loop and returns a short string, which the callers' comparisons
      // catch.
      if (!port_.Read(buf, static_cast<plat::DWORD>(std::min<std::size_t>(sizeof buf, count - got.size())), &n) || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }
  std::string Transact(const std::string& command, std::size_t count) {
    Write(command);
    return Read(count);
  }
  // What a command gets within a short quiet time (for commands without answer).
  std::string Quiet(const std::string& command) {
    Write(command);
    // A single byte is enough to prove an answer, so there is no need to know how long an unwanted
    // one would be.
    return Read(1, 200);
  }

 private:
  Port port_;
};

class Models : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(1.0); }
  void TearDown() override { plat::SetTimeScale(0); }
};

// ---- Kelwyn / Kelbrook and Kelgard ----

// The value fields of a Kelwyn reply at their fixed places: the first at 18,
// 7 apart, 8 across a line end.
std::vector<double> KelwynFields(const std::string& reply) {
  std::vector<double> v;
  std::size_t at = 18;
  for (int i = 0; i < 40; ++i) {
    // The fallback keeps forty entries when a field cannot be parsed, so later fields keep their
    // index.
    v.push_back(plat::ReadDecimal(reply.substr(at, 6)).value_or(0.0));
    // Field 6 therefore starts at 18 + 5 * 7 + 8 = 61, the first place on the second line.
    at += (i % 6 == 5) ? 8 : 7;
  }
  return v;
}

TEST_F(Models, KelwynAnswersItsCommands) {
  KelwynModel model;
  ASSERT_TRUE(model.Create("COM3"));
  App app(model.Line());
  const struct {
    std::string command, reply;
  } cases[] = {
      {"S", "1100000000000000\r\n"},
      {"R", "CB0417\r\n"},
      {"1", "10\r\n"},
      {"2", "20\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(app.Transact(c.command, c.reply.size()), c.reply) << c.command;
  // "2" was sent after "1", and the model keeps just the latest.
  EXPECT_EQ(model.Interval(), '2');
  // None of these four bytes is a command, so they are missing from the log checked next as well
  // as unanswered.
  EXPECT_EQ(app.Quiet("\r\nvX"), "");
  EXPECT_EQ(model.Line().Commands(), (std::vector<std::string>{"S", "R", "1", "2"}));
}

TEST_F(Models, KelwynMeasurementLayout) {
  KelwynModel model;
  ASSERT_TRUE(model.Create("COM3"));
  App app(model.Line());
  KelwynModel::Values v = KelwynModel::DefaultValues();
  v[0] = 1.5;
  v[6] = 100.0;  // the widest value, at the start of a line
  v[39] = 0.0;
  model.SetMeasurement(v);
  // The CR is not part of a Kelwyn command and must not disturb the reply.
  const std::string reply = app.Transact("M\r", 308);
  ASSERT_EQ(reply.size(), 308u);
  EXPECT_EQ(reply.substr(0, 18), "1100000000000000\r\n");
  EXPECT_EQ(reply.substr(18, 7), "  1.50,");
  // A full line is 6 * 6 + 5 commas + 2 = 43 bytes, so value 6 opens the second line.
  EXPECT_EQ(reply.substr(18 + 43, 7), "100.00,");
  // Six full lines lead to the seventh, and three fields of 7 bytes lead to its fourth and last
  // value.
  EXPECT_EQ(reply.substr(18 + 6 * 43 + 21, 8), "  0.00\r\n");
  const auto fields = KelwynFields(reply);
  // Exact comparison works because the chosen values have at most two decimals.
  for (int i = 0; i < 40; ++i) EXPECT_DOUBLE_EQ(fields[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(i)]) << i;
  // Every line ends CR LF; the last holds the check character alone.
  EXPECT_EQ(reply.substr(305), std::string(1, reply[305]) + "\r\n");
  unsigned sum = 0;
  for (std::size_t i = 0; i < 305; ++i) sum += static_cast<unsigned char>(reply[i]);
  const unsigned check = static_cast<unsigned char>(reply[305]);
  // The sum plus the check character is 0 modulo 256, or 32 when the model had to lift the
  // character out of the control range.
  EXPECT_TRUE(((sum + check) & 0xFF) == 0 || ((sum + check - 32) & 0xFF) == 0);
  EXPECT_GE(check, 32u);
  EXPECT_EQ(model.Measurements(), 1);
}

TEST_F(Models, CheckCharacterTable) {
  // The rows cover both sides of the limit: a sum of 1 gives 255 unchanged, while 240 gives 16 and
  // is raised to 48.
  const struct {
    std::string text;
    std::size_t count;
    char check;
  } cases[] = {
      {"", 0, 32},                     // 0 is below 32
      {"\x01", 1, static_cast<char>(0xFF)},
      {std::string(1, '\xF0'), 1, 16 + 32},
      {"AB", 5, static_cast<char>(256 - 65 - 66)},  // past the end counts 0
      {"AB", 1, static_cast<char>(256 - 65)},
  };
  for (const auto& c : cases) EXPECT_EQ(KelwynModel::CheckCharacter(c.text, c.count), c.check) << c.text;
}

TEST_F(Models, KelgardRepliesEndWithPrompt) {
  KelwynModel model(KelwynModel::Form::Kelgard);
  model.SetSerialNumber("XL0042");
  ASSERT_TRUE(model.Create("COM3"));
  App app(model.Line());
  // The counts include the prompt: 16 + 2 + 1 = 19 here and 6 + 2 + 1 = 9 for the serial number.
  EXPECT_EQ(app.Transact("S\r", 19), "1100000000000000\r\n>");
  EXPECT_EQ(app.Transact("R\r", 9), "XL0042\r\n>");
  EXPECT_EQ(app.Quiet("S"), "");  // no CR yet: not a command
  // The "S" from the step before is still pending, so this CR completes it and brings the status.
  EXPECT_EQ(app.Transact("\r", 19), "1100000000000000\r\n>");
  KelwynModel::Values v = KelwynModel::DefaultValues();
  v[5] = 100.0;
  model.SetMeasurement(v);
  const std::string reply = app.Transact("M\r", 422);
  ASSERT_EQ(reply.size(), 422u);
  EXPECT_EQ(reply.substr(18, 10), "  50.000, ");
  // Value 5 ends the first line, so CR LF takes the place of the comma and blank.
  EXPECT_EQ(reply.substr(18 + 5 * 10, 10), " 100.000\r\n");
  // A full line is 6 * 8 + 5 * 2 + 2 = 60 bytes, so the seventh starts at 18 + 360 = 378. The
  // digits are taken from the reply itself, which leaves the separators around them as what is
  // tested.
  EXPECT_EQ(reply.substr(378 + 28, 12), ", " + reply.substr(378 + 30, 8) + "\r\n");  // four on the last line
  EXPECT_EQ(reply.substr(419), "\r\n>");
  EXPECT_EQ(reply[418], KelwynModel::CheckCharacter(reply, 418));
}

// ---- Norbury ----

TEST_F(Models, NorburyChecksumOfAKnownFrame) {
  // The payload's bytes add up to 1680, which is 0x0690; the leading star is not in the sum.
  EXPECT_EQ(NorburyModel::Frame("INR000xxxx1xxxxa6.01"), "*INR000xxxx1xxxxa6.010690:\r\n");
  // Bytes above 127 count negative; the sum keeps its low 16 bits.
  EXPECT_EQ(NorburyModel::Checksum("\x80"), "FF80");
  EXPECT_EQ(NorburyModel::Checksum(""), "0000");
}

TEST_F(Models, NorburyAnswersFramedCommands) {
  NorburyModel model;
  ASSERT_TRUE(model.Create("COM3"));
  App app(model.Line());
  EXPECT_EQ(app.Transact("*:\r\n", 3), "?\r\n");
  // Blanks and stars are both padding, which leaves the unknown command "Q".
  EXPECT_EQ(app.Transact("Q   ****:\r\n", 3), "?\r\n");
  // The frame is 1 + 20 + 4 + 3 = 28 bytes, and its checksum covers the record with the 'B'
  // already in place.
  EXPECT_EQ(app.Transact("B1R0****:\r\n", 28), NorburyModel::Frame("INB000xxxx1xxxxs2.10"));

  NorburyModel::Values w{};
  // Quarters are exact in binary and in three decimals, so the expected text involves no rounding.
  for (int i = 0; i < 40; ++i) w[static_cast<std::size_t>(i)] = 80.0 + 0.25 * i;
  model.SetWhiteValues(w);
  const std::string white = app.Transact("W1E0****:\r\n", 366);
  ASSERT_EQ(white.size(), NorburyModel::kFrameLength);
  EXPECT_EQ(white.substr(0, 23), "*INR000xxxx1xxxxs2.10\r\n");
  EXPECT_EQ(white.substr(23, 42), "080.000,080.250,080.500,080.750,081.000,\r\n");

  NorburyModel::Values v{};
  for (int i = 0; i < 40; ++i) v[static_cast<std::size_t>(i)] = i + 0.5;
  v[39] = 100.0;
  model.SetMeasurement(v);
  // This alters the stored record, so the 'E' at 0 also shows in the calibration replies further
  // down.
  model.SetSpecularExcluded(true);
  // One command has trailing padding and the other a leading star; both reduce to the M<d>@<d>
  // pattern.
  for (const std::string command : {"M1@0****:\r\n", "*M2@1:\r\n"}) {
    const std::string m = app.Transact(command, 366);
    ASSERT_EQ(m.size(), 366u) << command;
    EXPECT_EQ(m.substr(0, 23), "*ENR000xxxx1xxxxs2.10\r\n");
    EXPECT_EQ(m.substr(23, 42), "000.500,001.500,002.500,003.500,004.500,\r\n");
    EXPECT_EQ(m.substr(23 + 7 * 42, 42), "035.500,036.500,037.500,038.500,100.000,\r\n");
    // The payload starts behind the star and is 22 + 8 * 42 = 358 bytes, which puts the checksum
    // at 359.
    const std::string payload = m.substr(1, 20 + 2 + 336);
    EXPECT_EQ(m.substr(359), NorburyModel::Checksum(payload) + ":\r\n");
  }
  EXPECT_EQ(model.Measurements(), 2);

  model.SetCalibrationFails(true);
  EXPECT_EQ(app.Transact("B1R0****:\r\n", 28).substr(0, 21), "*ENB000xxEx1xxxxs2.10");
  // Character 2 is 'R' again: the 'B' of the black calibration did not stay in the stored record.
  EXPECT_EQ(app.Transact("W1E0****:\r\n", 366).substr(0, 21), "*ENR000xxEx1xxxxs2.10");
  // Failed calibrations are counted like successful ones.
  EXPECT_EQ(model.BlackCalibrations(), 2);
  EXPECT_EQ(model.WhiteCalibrations(), 2);
}

// ---- Halset ----

TEST_F(Models, HalsetCheckByteAndFrames) {
  EXPECT_EQ(HalsetModel::CommandFrame("\x70"), Bytes({0x01, 0xAA, 0x01, 0x70, 0xD8}));
  EXPECT_EQ(HalsetModel::CommandFrame("56754gzq").size(), 12u);
  // 99.999 percent scales to 32767.67 and is cut to 32767, the value at which 100 and 150 are
  // held; the negative side reaches -32768 exactly at -100.
  const struct {
    double percent;
    int raw;
  } cases[] = {{50.0, 16384}, {0.0, 0}, {-50.0, -16384}, {99.999, 32767}, {100.0, 32767}, {150.0, 32767}, {-100.0, -32768}, {-200.0, -32768}};
  for (const auto& c : cases) EXPECT_EQ(HalsetModel::Encode(c.percent), c.raw) << c.percent;
}

TEST_F(Models, HalsetAnswersWakeSerialAndMeasurement) {
  HalsetModel model;
  ASSERT_TRUE(model.Create("COM3"));
  App app(model.Line());
  EXPECT_EQ(app.Transact(HalsetModel::CommandFrame("\x70"), 1), "\x06");
  EXPECT_EQ(app.Quiet("\r"), "");
  EXPECT_EQ(app.Transact("174173i\r", 8), "12\r\n34\r\n");
  std::string badCheck = HalsetModel::CommandFrame("\x70");
  // Flipping one bit of the check byte leaves the length right, so the whole frame is consumed and
  // the next command starts at its own first byte.
  badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
  EXPECT_EQ(app.Quiet(badCheck), "");

  HalsetModel::Values v = HalsetModel::DefaultValues();
  v[0] = 50.0;
  v[30] = 100.0;
  model.SetMeasurement(v);
  const std::string m = app.Transact(HalsetModel::CommandFrame("56754gzq"), 72);
  ASSERT_EQ(m.size(), 72u);
  // 50 percent is 16384, or 0x4000, directly behind the three header bytes.
  EXPECT_EQ(m.substr(0, 5), Bytes({0x06, 0x02, 0x44, 0x40, 0x00}));
  // Value 30 sits at 3 + 30 * 2 = 63, and 100 percent is held to 0x7FFF.
  EXPECT_EQ(m.substr(63, 2), Bytes({0x7F, 0xFF}));
  EXPECT_EQ(m.substr(65, 6), Bytes({0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
  EXPECT_EQ(static_cast<unsigned char>(m[71]), HalsetModel::CheckByte(m.substr(2, 69)));
  // The log also lists commands that got no answer, so "\r" and "bad-check" appear in their turn.
  EXPECT_EQ(model.Line().Commands(), (std::vector<std::string>{"wake", "\r", "serial", "bad-check", "measure"}));
  // The wake-up with the wrong check byte was not counted.
  EXPECT_EQ(model.Wakes(), 1);
  EXPECT_EQ(model.Measurements(), 1);
}

// ---- line faults, the same for every model ----

TEST_F(Models, SilenceEchoGarbageAndReplacedReplies) {
  NorburyModel model;
  ASSERT_TRUE(model.Create("COM3"));
  App app(model.Line());
  ModelLine& line = model.Line();

  line.SetSilent(true);
  // This model answers even an empty command, so the silence can come only from the line setting.
  EXPECT_EQ(app.Quiet("*:\r\n"), "");
  line.SetSilent(false);

  line.SetEcho(true);
  // Four echoed bytes come ahead of the three of the answer.
  EXPECT_EQ(app.Transact("*:\r\n", 7), "*:\r\n?\r\n");
  line.SetEcho(false);

  line.SetGarbage(true);
  const std::string garbled = app.Transact("M1@0****:\r\n", 366);
  // Garbling changes the content and keeps the length, so a reader waiting for 366 bytes still
  // gets them.
  EXPECT_EQ(garbled.size(), 366u);
  EXPECT_NE(garbled.substr(0, 21), "*INR000xxxx1xxxxs2.10");
  line.SetGarbage(false);

  // The key is the command without its padding, as Take names it.
  line.SetReply("M1@0", "*short:\r\n");
  EXPECT_EQ(app.Transact("M1@0****:\r\n", 9), "*short:\r\n");
  line.SetReply("M1@0", std::nullopt);
  line.SetSplit(100, 20);
  // The reply now comes as 100, 100, 100 and 66 bytes, which Read joins again across the pauses.
  EXPECT_EQ(app.Transact("M1@0****:\r\n", 366).size(), 366u);
  EXPECT_EQ(model.Measurements(), 3);  // the garbled and the replaced ones count too
}

}  // namespace
