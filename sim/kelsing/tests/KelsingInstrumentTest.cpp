// The Kelsing instrument model spoken to over its pseudo-terminal the way a
// driver would: one line and a prompt per command, mode changes, calibration
// with its refusals, and the 147-character measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KelsingInstrument.h"
#include "plat/clock.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::KelsingInstrument;
using Commands = std::vector<std::string>;

// Opens "COM4" when constructed, so the instrument must have been created under that name first.
class Host {
 public:
  explicit Host(KelsingInstrument& instrument) {
    // At 2400 baud and ten bits a byte, a measurement with its prompt (149 bytes) would take about
    // 0.6 s.
    instrument.Line().SetBaud(0);
    EXPECT_TRUE(port_.Open("COM4"));
  }
  // Sends `command` CR and reads up to the prompt.
  std::string Ask(const std::string& command) {
    const std::string bytes = command + "\r";
    plat::DWORD n = 0;
    EXPECT_TRUE(port_.Write(bytes.data(), static_cast<plat::DWORD>(bytes.size()), &n));
    EXPECT_TRUE(port_.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, 3000, 0, 3000}));
    std::string got;
    char c;
    // Reads byte by byte so that nothing after the prompt is consumed. After 3 s of quiet it
    // returns what it has, and the caller's comparison fails.
    while (got.empty() || got.back() != '>') {
      if (!port_.Read(&c, 1, &n) || n == 0) break;
      got += c;
    }
    return got;
  }

 private:
  plat::serial::Port port_;
};

class Kelsing : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(1.0); }
  void TearDown() override { plat::SetTimeScale(0); }
};

TEST_F(Kelsing, LinesEndWithCrAndThePrompt) {
  KelsingInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM4"));
  Host host(instrument);
  const struct {
    std::string command, reply;
  } cases[] = {
      {"r", "204711\r>"}, {"s", "XRIIL\r>"}, {"v", "KS 2.07\r>"}, {"q", "?\r>"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.Ask(c.command), c.reply) << c.command;
  // The log holds keys, not the received text, so "q" appears as "?".
  EXPECT_EQ(instrument.Line().Commands(), (Commands{"r", "s", "v", "?"}));
}

TEST_F(Kelsing, CalibrationFollowsModeAndPositions) {
  KelsingInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM4"));
  Host host(instrument);
  const struct {
    const char* setUp;  // "filter", "refuse", "" or a command to send first
    std::string command, status;
  } cases[] = {
      {"", "c", "CRIIL\r>"},
      {"filter", "c", "XRIOL\r>"},   // reflectance needs the UV filter out
      {"", "b", "XRIIL\r>"},         // transmission command in reflectance
      {"t", "b", "CTIIL\r>"},
      {"refuse", "c", "XRIIL\r>"},
  };
  // Filter, refusal and mode are reset for each case, but the calibration is not. The first case
  // leaves it at 'C' and "o" in reflectance keeps it, so the second case also shows that a refusal
  // takes it away.
  for (const auto& c : cases) {
    instrument.SetFilter('I');
    instrument.SetRefuseCalibration(false);
    host.Ask("o");
    if (std::string(c.setUp) == "filter") instrument.SetFilter('O');
    if (std::string(c.setUp) == "refuse") instrument.SetRefuseCalibration(true);
    if (std::string(c.setUp) == "t") host.Ask("t");
    EXPECT_EQ(host.Ask(c.command), c.status) << c.command << " " << c.setUp;
  }
}

TEST_F(Kelsing, AModeChangeLosesTheCalibration) {
  KelsingInstrument instrument;
  instrument.SetCalibrated(true);
  ASSERT_TRUE(instrument.Create("COM4"));
  Host host(instrument);
  // The instrument starts in reflectance, so "o" changes nothing and the calibration stays; "t" is
  // a real change.
  EXPECT_EQ(host.Ask("o"), "CRIIL\r>");
  EXPECT_EQ(host.Ask("t"), "XTIIL\r>");
}

TEST_F(Kelsing, MeasurementIs147CharactersWithoutCr) {
  KelsingInstrument instrument;
  instrument.SetCalibrated(true);
  KelsingInstrument::Values next{};
  next.fill(50.0);
  // Only one set is queued, so the second "m" falls back to the default values.
  instrument.QueueValues(next);
  ASSERT_TRUE(instrument.Create("COM4"));
  Host host(instrument);
  std::string reply = host.Ask("m");
  ASSERT_EQ(reply.size(), KelsingInstrument::kMeasurementLength + 2);
  EXPECT_EQ(reply.substr(0, 7), "CRIIL,,");
  // The first CR is at index 147, so there is none inside the measurement; CR and ">" account for
  // the 2 extra characters.
  EXPECT_EQ(reply.find('\r'), KelsingInstrument::kMeasurementLength);
  EXPECT_EQ(reply.substr(7, 7), " 50.00,");
  reply = host.Ask("m");
  EXPECT_EQ(reply.substr(7, 7), "  7.20,");
  // The status and its commas take 7 characters and each value with its separator 7 more, so the
  // fifth value starts at 35. It is 7.2 + 4 x 4.35 = 24.60 and ends its line.
  EXPECT_EQ(reply.substr(7 + 7 * 4, 7), " 24.60\n");
  EXPECT_EQ(instrument.Measurements(), 2);
}

}  // namespace
