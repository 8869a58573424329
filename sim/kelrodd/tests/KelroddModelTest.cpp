// The Kelrodd-family model, spoken to over its pseudo-terminal as an
// application would: commands written to the port, replies read from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "KelroddModel.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "plat/number.h"
#include "plat/serial.h"
#include "plat/vserial.h"

namespace {

using hubrix::sim::KelroddModel;
using plat::serial::Port;
using Clock = std::chrono::steady_clock;

// Returns the text before each LF, without the LF. Whatever follows the last LF is dropped, so
// "a\nb" gives only "a" and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1)
    out.push_back(text.substr(at, lf - at));
  return out;
}

std::size_t CountLf(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    // The timing tests compare scaled pauses with steady-clock milliseconds, so the scale has to
    // be 1 before the instrument starts.
    plat::SetTimeScale(1.0);
    ASSERT_TRUE(model.Create("COM3"));
    // Without this a measurement would be paced at 9600 baud: its 1328 bytes, ten bits each, take
    // about 1.4 s. DelayComesBeforeAPacedReply turns pacing back on for itself.
    model.SetBaud(0);
    ASSERT_TRUE(port.Open("COM3"));
    ReadWithin(3000);
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // Reads return what is queued at once, else wait up to `ms` for a byte.
  void ReadWithin(plat::DWORD ms) {
    ASSERT_TRUE(port.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, ms, 0, 3000}));
  }
  // A fatal assertion in a helper leaves only the helper. After a failed write Transact still goes
  // on to read and waits out its timeout.
  void Write(const std::string& s) {
    plat::DWORD n = 0;
    ASSERT_TRUE(port.Write(s.data(), static_cast<plat::DWORD>(s.size()), &n));
    ASSERT_EQ(n, s.size());
  }
  // Reads until `lines` LFs have come or the line stays quiet.
  std::string ReadLines(std::size_t lines) {
    std::string got;
    char buf[512];
    // The timeout applies to each read, not to the whole reply, so a slow or split reply is still
    // collected as long as no gap exceeds it. Bytes beyond the wanted lines are kept, which lets
    // an exact comparison notice a surplus.
    while (CountLf(got) < lines) {
      plat::DWORD n = 0;
      if (!port.Read(buf, sizeof buf, &n) || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }
  std::string Transact(const std::string& command, std::size_t lines) {
    Write(command);
    return ReadLines(lines);
  }
  // What arrives within `ms` after `command` (for commands that get no answer).
  std::string Quiet(const std::string& command, plat::DWORD ms) {
    ReadWithin(ms);
    Write(command);
    // One LF is enough to end the wait, so an unwanted answer comes back as text and fails the
    // caller's comparison. Without an LF the wait lasts until the line has been quiet for `ms`.
    std::string got = ReadLines(1);
    // Back to SetUp's wait; otherwise the next Transact would give up after the short one.
    ReadWithin(3000);
    return got;
  }

  // Declared before the port, so the port is destroyed first, while the instrument still exists.
  KelroddModel model;
  Port port;
};

// The expected answer to "S", "C" and "B": for a 16-character status, 3 + 17 + 7 + 7 = 34 bytes.
// Counts of 1 and 0 end it with "W00001", LF, "K00000", LF.
std::string StatusReply(const std::string& status, int white, int black) {
  char counts[64];
  std::snprintf(counts, sizeof counts, "W%05d\nK%05d\n", white, black);
  return "OK\n" + status + "\n" + counts;
}

TEST_F(Model, AnswersEveryCommandOfItsTable) {
  struct Case {
    std::string command;
    std::size_t lines;
    std::string reply;
  } cases[] = {
      {"v", 1, "M0.0.33-A\n"},
      {"R", 1, "KD0417\n"},
      {"X", 1, "MA4X06\n"},
      {"S", 4, StatusReply("0010000000000000", 0, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(Transact(c.command, c.lines), c.reply) << c.command;

  // Configured texts, a serial number of five characters among them.
  model.SetVersion("M0.0.31-B");
  model.SetSerialNumber("12345");
  model.SetIdentity("ID0002");
  EXPECT_EQ(Transact("v", 1), "M0.0.31-B\n");
  EXPECT_EQ(Transact("R", 1), "12345\n");
  EXPECT_EQ(Transact("X", 1), "ID0002\n");
  // Four commands from the table and three after the texts were changed, in order of arrival. The
  // raw bytes are compared as well because bytes that are no command would show only there.
  EXPECT_EQ(model.Commands(), (std::vector<std::string>{"v", "R", "X", "S", "v", "R", "X"}));
  EXPECT_EQ(model.Peer().Received(), "vRXSvRX");

  // Clearing empties both logs but keeps the settings, so the version stays "M0.0.31-B" below.
  model.ClearLog();
  EXPECT_TRUE(model.Commands().empty());
  EXPECT_EQ(model.Peer().Received(), "");
  EXPECT_EQ(Transact("v", 1), "M0.0.31-B\n");
  EXPECT_TRUE(model.WaitCommands([](const auto& c) { return c == std::vector<std::string>{"v"}; }));
}

TEST_F(Model, IgnoresBytesThatAreNoCommand) {
  // The "1" is followed by "q"-like noise rather than CR, so it cannot form the other measure
  // command, and "x" is not "X" because commands are case-sensitive.
  EXPECT_EQ(Quiet("\r\nq1x", 150), "");
  EXPECT_EQ(Transact("\rv", 1), "M0.0.33-A\n");
  EXPECT_EQ(model.Commands(), std::vector<std::string>{"v"});
}

TEST_F(Model, CalibrationsSetTheirFlags) {
  EXPECT_FALSE(model.WhiteCalibrated());
  EXPECT_EQ(Transact("C", 4), StatusReply("1010000000000000", 1, 0));
  EXPECT_TRUE(model.WhiteCalibrated());
  EXPECT_FALSE(model.BlackCalibrated());
  EXPECT_EQ(Transact("B", 4), StatusReply("1110000000000000", 1, 1));
  EXPECT_EQ(Transact("S", 4), StatusReply("1110000000000000", 1, 1));

  // A refused calibration answers but leaves its flag.
  model.SetWhiteCalibrated(false);
  model.SetBlackCalibrated(false);
  // Clearing the flags above left the counts at 1 and 1. "C" therefore still raises the white
  // count to 2 while character 0 stays '0'; "B", which is not refused, sets character 1 again.
  model.SetCalibrationRefused(true, false);
  EXPECT_EQ(Transact("C", 4), StatusReply("0010000000000000", 2, 1));
  EXPECT_EQ(Transact("B", 4), StatusReply("0110000000000000", 2, 2));
  EXPECT_EQ(model.WhiteCalibrations(), 2);
  EXPECT_EQ(model.BlackCalibrations(), 2);
}

TEST_F(Model, StatusLineCharactersAreTheTestsToSet) {
  model.SetStatusChar(12, '1');  // flash voltage low
  model.SetStatusChar(7, '1');   // floating-point error
  model.SetStatusChar(99, '1');  // beyond the line: nothing
  EXPECT_EQ(Lines(Transact("S", 4)).at(1), "0010000100001000");
  model.SetStatusLine("short");
  EXPECT_EQ(Lines(Transact("S", 4)).at(1), "short");
  EXPECT_EQ(model.StatusLine(), "short");
}

TEST_F(Model, SerialNumberIsBusyTheFirstTimesAsked) {
  model.SetBusyReplies(2);
  EXPECT_EQ(Transact("R", 1), "u\n");
  EXPECT_EQ(Transact("R", 1), "u\n");
  EXPECT_EQ(Transact("R", 1), "KD0417\n");
  EXPECT_EQ(Transact("R", 1), "KD0417\n");
}

// The third number decides: 33 and 32 take "M", 31 and 5 take "1" CR. Each case sends the refused
// form first and then the accepted one, and the checks on the count and the log rely on that
// order.
TEST_F(Model, TakesOnlyTheMeasureCommandOfItsFirmware) {
  struct Case {
    std::string version, takes, refuses;
  } cases[] = {
      {"M0.0.33-A", "M", "1\r"},
      {"M0.0.32-A", "M", "1\r"},
      {"M0.0.31-A", "1\r", "M"},
      {"M1.2.5", "1\r", "M"},
      {"M2.7", "M", "1\r"},  // no third number: current firmware
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    model.SetVersion(c.version);
    EXPECT_EQ(model.MeasureCommand(), c.takes);
    EXPECT_EQ(KelroddModel::MeasureCommandFor(c.version), c.takes);
    // The count runs on through all cases, so only its growth is checked. Had the refused form
    // been answered too, it would have grown by 2.
    const int before = model.Measurements();
    EXPECT_EQ(Quiet(c.refuses, 150), "");
    EXPECT_EQ(CountLf(Transact(c.takes, 36)), 36u);
    EXPECT_EQ(model.Measurements(), before + 1);  // the other form was never taken
    const auto log = model.Commands();
    ASSERT_GE(log.size(), 2u);
    // The accepted command is the last entry of the log, which puts the refused one just before
    // it.
    EXPECT_EQ(log[log.size() - 2], c.refuses);  // logged all the same
  }
}

TEST_F(Model, OldFirmwareCommandMayArriveInTwoWrites) {
  model.SetVersion("M0.0.20-A");
  // A lone "1" has to stay pending until its CR arrives. The log then holds one entry, "1" CR, not
  // two fragments.
  EXPECT_EQ(Quiet("1", 100), "");
  EXPECT_EQ(CountLf(Transact("\r", 36)), 36u);
  EXPECT_EQ(model.Commands(), std::vector<std::string>{"1\r"});
}

// Reads a 36-line reply back the way the layout is documented.
struct Parsed {
  std::vector<std::string> status;
  std::vector<double> values;
};

// Returns through `out` because fatal assertions need a void function. It appends, so each reply
// needs a fresh Parsed.
void ParseLayout(const std::string& reply, Parsed& out) {
  const std::vector<std::string> lines = Lines(reply);
  ASSERT_EQ(lines.size(), 36u);
  ASSERT_EQ(CountLf(reply), 36u);
  // Lines() drops an unfinished tail, so only this check shows that nothing follows the last LF.
  ASSERT_EQ(reply.back(), '\n');
  // "%6.2f" values: six characters each, ", " between them.
  const std::regex six(R"(^([ \-0-9]{2}\d\.\d\d, ){5}[ \-0-9]{2}\d\.\d\d$)");
  const std::regex four(R"(^([ \-0-9]{2}\d\.\d\d, ){3}[ \-0-9]{2}\d\.\d\d$)");
  for (int block = 0; block < 4; ++block) {
    const int first = block * 9;
    out.status.push_back(lines[first]);
    for (int k = 1; k <= 7; ++k) {
      const std::string& line = lines[first + k];
      EXPECT_TRUE(std::regex_match(line, k == 7 ? four : six)) << "block " << block << " line " << k << ": " << line;
      // Splitting at the comma leaves the separator's space in front of the next number. A field
      // that can't be read counts as 0.0, so the number of values still comes out right and the
      // comparison with the sent values has to catch it.
      std::stringstream fields(line);
      for (std::string field; std::getline(fields, field, ',');)
        out.values.push_back(plat::ReadDecimal(field).value_or(0.0));
    }
    EXPECT_EQ(lines[first + 8], "#");
  }
}

TEST_F(Model, MeasurementHasTheFixedLayout) {
  model.SetWhiteCalibrated(true);
  KelroddModel::Values v{};
  for (int i = 0; i < KelroddModel::kValues; ++i) v[static_cast<std::size_t>(i)] = i * 0.61;  // 0.00 .. 96.99
  // Replaces the 3.05 the loop put here, which is why the last field of the first value line
  // checked below reads "0.00".
  v[5] = 0.0;
  v[6] = 100.0;
  v[7] = 12.345;  // sent as written: two decimals
  model.SetMeasurement(v);
  Parsed p;
  ParseLayout(Transact("M", 36), p);
  ASSERT_EQ(p.values.size(), 160u);
  EXPECT_EQ(p.status, std::vector<std::string>(4, "1010000000000000"));
  const auto sent = model.LastMeasurement();
  for (std::size_t i = 0; i < 160; ++i) {
    // Exact equality is meant: the model reports the values as rounded for sending, and reading
    // the same two-decimal text gives the same double. Against the unrounded input, half a unit of
    // the last decimal is allowed.
    EXPECT_EQ(p.values[i], sent[i]) << i;
    EXPECT_NEAR(sent[i], v[i], 0.005) << i;
  }
  EXPECT_EQ(sent[5], 0.0);
  EXPECT_EQ(sent[6], 100.0);
  EXPECT_EQ(sent[7], plat::ReadDecimal("12.35").value_or(0.0));  // as printf rounds the text

  // The first line of the reply, exactly.
  EXPECT_EQ(Lines(KelroddModel::MeasurementReply("1110000000000000", v)).at(1),
            "  0.00,   0.61,   1.22,   1.83,   2.44,   0.00");
}

TEST_F(Model, DefaultMeasurementsAreDeterministicAndDiffer) {
  Parsed first, second;
  ParseLayout(Transact("M", 36), first);
  ParseLayout(Transact("M", 36), second);
  EXPECT_EQ(model.Measurements(), 2);
  const auto d0 = KelroddModel::DefaultValues(0), d1 = KelroddModel::DefaultValues(1);
  EXPECT_EQ(std::vector<double>(d0.begin(), d0.end()), first.values);
  EXPECT_EQ(std::vector<double>(d1.begin(), d1.end()), second.values);
  EXPECT_EQ(model.LastMeasurement(), d1);
  EXPECT_NE(d0, d1);
  for (int n = 0; n < 12; ++n) {
    const auto d = KelroddModel::DefaultValues(n);
    for (std::size_t i = 0; i < d.size(); ++i) {
      EXPECT_GE(d[i], 4.0);
      EXPECT_LE(d[i], 90.0);
      if (i >= 40) {
        // Index i - 40 is the same wavelength at the previous angle. Both values are rounded to
        // two decimals, so their difference can be off by 0.01; the remaining 0.001 covers
        // floating-point error.
        EXPECT_NEAR(d[i - 40] - d[i], 1.0, 0.011);  // angles about one percent apart
      }
    }
  }
  model.SetMeasurement(d0);
  Parsed fixed;
  ParseLayout(Transact("M", 36), fixed);
  EXPECT_EQ(fixed.values, first.values);
  // The fixed measurement counted as well. Numbers 0 and 1 used the default curves and number 2
  // the fixed values, so the next one uses DefaultValues(3).
  model.ClearMeasurement();
  Parsed fourth;
  ParseLayout(Transact("M", 36), fourth);
  const auto d3 = KelroddModel::DefaultValues(3);
  EXPECT_EQ(fourth.values, std::vector<double>(d3.begin(), d3.end()));
}

TEST_F(Model, EchoesEveryByteWhenAsked) {
  model.SetEcho(true);
  EXPECT_EQ(Transact("v", 1), "vM0.0.33-A\n");
  EXPECT_EQ(Transact("S", 4), std::string("S").append(StatusReply("0010000000000000", 0, 0)));
  // The echo has no LF, so ReadLines returns it only after a further 150 ms of quiet.
  EXPECT_EQ(Quiet("q", 150), "q");  // no command, still echoed
}

TEST_F(Model, SilentLineReceivesButNeverAnswers) {
  model.SetSilent(true);
  EXPECT_EQ(Quiet("v", 200), "");
  EXPECT_EQ(model.Peer().Received(), "v");
  EXPECT_TRUE(model.Commands().empty());
  model.SetSilent(false);
  EXPECT_EQ(Transact("v", 1), "M0.0.33-A\n");
}

TEST_F(Model, RepliesCanBeReplaced) {
  model.SetReply(KelroddModel::kVersion, std::string("NAK\n"));
  model.SetReply(KelroddModel::kWhite, std::string());
  EXPECT_EQ(Transact("v", 1), "NAK\n");
  // No reply comes back to synchronise on; the 150 ms spent here also give the model time to set
  // the flag that the next line reads.
  EXPECT_EQ(Quiet("C", 150), "");
  EXPECT_TRUE(model.WhiteCalibrated());  // the state change happened all the same
  model.SetReply(KelroddModel::kVersion, std::nullopt);
  EXPECT_EQ(Transact("v", 1), "M0.0.33-A\n");
}

TEST_F(Model, GarbageKeepsTheLength) {
  model.SetGarbage(true);
  Write("R");
  // The LF may be replaced too, so ReadLines could wait in vain. The test counts bytes instead:
  // "KD0417" and LF make 7.
  ASSERT_TRUE(model.Peer().WaitSentCount(7));
  std::string got;
  char buf[16];
  plat::DWORD n = 0;
  while (got.size() < 7 && port.Read(buf, sizeof buf, &n) && n > 0) got.append(buf, n);
  EXPECT_EQ(got.size(), 7u);
  EXPECT_NE(got, "KD0417\n");
}

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

TEST_F(Model, SplitRepliesPauseBetweenPieces) {
  model.SetSplit(4, 60);
  EXPECT_EQ(Transact("S", 4), StatusReply("0010000000000000", 0, 0));
  std::vector<Clock::time_point> sent;
  for (const auto& e : model.Peer().Log())
    if (!e.received) sent.push_back(e.at);
  // The log has one entry per byte. These 34 bytes go out as eight pieces of 4 and one of 2, with
  // eight pauses between them.
  ASSERT_EQ(sent.size(), 3u + 17 + 7 + 7);
  // Bytes 4, 8 and so on up to 32 each start a piece, so each is compared with the last byte of
  // the piece before.
  for (std::size_t piece = 4; piece < sent.size(); piece += 4)
    EXPECT_GE(MsBetween(sent[piece - 1], sent[piece]), 60.0) << piece;
  // Bytes 0 to 3 belong to one piece and must not be held up by a pause.
  EXPECT_LT(MsBetween(sent[0], sent[3]), 50.0);
}

TEST_F(Model, DelayComesBeforeAPacedReply) {
  model.SetBaud(9600);
  model.SetDelay(KelroddModel::kMeasure, 150);
  EXPECT_EQ(model.Delay(KelroddModel::kMeasure), 150u);
  EXPECT_EQ(model.Delay(KelroddModel::kStatus), 0u);
  const std::string reply = Transact("M", 36);
  ASSERT_EQ(CountLf(reply), 36u);
  const auto log = model.Peer().Log();
  ASSERT_FALSE(log.empty());
  ASSERT_TRUE(log.front().received);
  const auto firstOut = std::find_if(log.begin(), log.end(), [](const auto& e) { return !e.received; });
  ASSERT_NE(firstOut, log.end());
  EXPECT_GE(MsBetween(log.front().at, firstOut->at), 150.0);
  // The reply takes its line time after the delay: 10 bits a byte at 9600
  // baud.  Counted from the command, not from the first byte: a first byte
  // that went out late lets the rest catch up.
  const double lineMs = static_cast<double>(reply.size() - 1) * 10.0 * 1000.0 / 9600.0;
  // The first byte needs no line time before it, hence size - 1. For 1328 bytes that is about 1382
  // ms, so the last byte may not leave earlier than about 1532 ms after the command.
  EXPECT_GE(MsBetween(log.front().at, log.back().at), 150.0 + lineMs - 0.01);
}

TEST_F(Model, HangsUpWhenACommandArrivesAndComesBack) {
  model.SetHangUpOn(KelroddModel::kMeasure);
  // Another command must be answered as usual and leave the hang-up armed.
  EXPECT_EQ(Transact("v", 1), "M0.0.33-A\n");
  Write("M");
  // The hang-up runs on another thread and the port notices it separately, so both are polled.
  ASSERT_TRUE(hubrix::test::WaitFor([&] { return model.HungUp(); }));
  plat::serial::CommStatus st{};
  EXPECT_TRUE(hubrix::test::WaitFor([&] { return !port.ClearError(nullptr, &st); }));
  EXPECT_EQ(plat::serial::LastError(), EIO);
  EXPECT_EQ(model.Measurements(), 0);

  ASSERT_TRUE(model.Reopen());
  EXPECT_FALSE(model.HungUp());
  // The open port still belongs to the line that hung up. The restored name is reached only by
  // opening it again, and the read timeouts are then set anew.
  ASSERT_TRUE(port.Close());
  ASSERT_TRUE(port.Open("COM3"));
  ReadWithin(3000);
  EXPECT_EQ(CountLf(Transact("M", 36)), 36u);  // once only
  model.HangUp();
  EXPECT_TRUE(model.HungUp());
}

TEST(ModelAttached, ServesAVirtualPortOfThisProcess) {
  plat::SetTimeScale(1.0);
  plat::VspApi api;
  ASSERT_EQ(api.AddSerialPort("COM9"), plat::kVspOk);
  {
    // The inner scope ends the port and then the model before the virtual port under them is
    // deleted.
    KelroddModel model;
    ASSERT_TRUE(model.Attach("COM9"));
    model.SetBaud(0);
    Port port;
    ASSERT_TRUE(port.Open("COM9"));
    // Unlike the fixture's timeouts, these make one read wait until all 7 bytes are there or 3 s
    // have passed.
    ASSERT_TRUE(port.SetTimeouts({0, 0, 3000, 0, 3000}));
    plat::DWORD n = 0;
    ASSERT_TRUE(port.Write("R", 1, &n));
    char buf[7];
    ASSERT_TRUE(port.Read(buf, sizeof buf, &n));
    EXPECT_EQ(std::string(buf, n), "KD0417\n");
  }
  EXPECT_EQ(api.DeleteSerialPort("COM9"), plat::kVspOk);
  plat::SetTimeScale(0);
}

TEST(ModelLifetime, GoesWhileAHangUpIsUnderWay) {
  plat::SetTimeScale(1.0);
  for (int i = 0; i < 3; ++i) {
    KelroddModel model;
    ASSERT_TRUE(model.Create("COM4"));
    model.SetHangUpOn(KelroddModel::kVersion);
    Port port;
    ASSERT_TRUE(port.Open("COM4"));
    plat::DWORD n = 0;
    ASSERT_TRUE(port.Write("v", 1, &n));
    // Returns once the command is logged, when the hang-up may still be running. The scope then
    // ends, port first, and the test passes if the model's destruction completes in each of the
    // three rounds.
    ASSERT_TRUE(model.WaitCommands([](const auto& c) { return !c.empty(); }));
  }
  plat::SetTimeScale(0);
}

}  // namespace
