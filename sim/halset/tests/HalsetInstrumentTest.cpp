// The Halset instrument model spoken to over its pseudo-terminal the way a
// driver would: held lines run by "g", registers, writes, the wake-up frame,
// the 668-character measurement, calibration by the operator and the
// triggered measurement with each model's key notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "HalsetInstrument.h"
#include "HalsetModel.h"
#include "plat/clock.h"
#include "plat/number.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::HalsetInstrument;
using hubrix::sim::HalsetModel;
using Model = HalsetInstrument::Model;
using Operator = HalsetInstrument::Operator;
using Commands = std::vector<std::string>;

// The driver's end: writes a command and collects what comes back.
class Host {
 public:
  explicit Host(HalsetInstrument& instrument) {
    instrument.Line().SetBaud(0);
    EXPECT_TRUE(port_.Open("COM7"));
  }
  // Sends `command`, then reads until `want` bytes came or the line stayed
  // quiet for `quietMs` (scaled).
  std::string Ask(const std::string& command, std::size_t want, plat::DWORD quietMs = 3000) {
    plat::DWORD n = 0;
    EXPECT_TRUE(port_.Write(command.data(), static_cast<plat::DWORD>(command.size()), &n));
    EXPECT_TRUE(port_.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, quietMs, 0, 3000}));
    std::string got;
    char buf[256];
    while (got.size() < want) {
      const auto room = static_cast<plat::DWORD>(std::min(sizeof buf, want - got.size()));
      if (!port_.Read(buf, room, &n) || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }
  // What a command gets within a short quiet time (commands without answer).
  std::string Nothing(const std::string& command) { return Ask(command, 1, 150); }

 private:
  plat::serial::Port port_;
};

class Halset : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetTimeScale(1.0); }
  void TearDown() override { plat::SetTimeScale(0); }
};

TEST_F(Halset, CommandsThatAnswerAtOnce) {
  HalsetInstrument instrument;
  instrument.SetRegister("0F8", 7);
  instrument.SetSerialRegisters(0x0A, 0xBC);
  ASSERT_TRUE(instrument.Create("COM7"));
  Host host(instrument);
  const struct {
    std::string command, reply;
  } cases[] = {
      {"004i\r", "03\r\n"},            // calibrated
      {"19Bi\r", "01\r\n"},            // medium aperture, either case
      {"0f8i\r", "07\r\n"},
      {"3ffi\r", "00\r\n"},            // a register never set
      {"174173i\r", "0A\r\nBC\r\n"},   // two hexadecimal tokens
      {"v\r", "Halwin Ver. 2.10.417\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.Ask(c.command, c.reply.size()), c.reply) << c.command;
  EXPECT_EQ(instrument.Line().Commands(), (Commands{"r004", "r19b", "r0f8", "r3ff", "serial", "v"}));
}

TEST_F(Halset, HeldLinesRunOnlyWithG) {
  HalsetInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM7"));
  Host host(instrument);
  for (const char* silent : {"\r", "m\r", "1k\r", "22y\r", "p\r", "x\r", "zz\r", "g\r"})
    EXPECT_EQ(host.Nothing(silent), "") << silent;
  EXPECT_EQ(host.Ask("m\rg\r", 668).size(), HalsetInstrument::kMeasurementLength);
  EXPECT_EQ(host.Nothing("p\rg\r"), "");
  EXPECT_EQ(host.Ask("m\rv\rg\r", 22), "Halwin Ver. 2.10.417\r\n");  // "g" after "v" runs nothing
  EXPECT_EQ(instrument.Measurements(), 1);
  EXPECT_EQ(instrument.Line().Commands(), (Commands{"cr", "g", "m", "p", "v", "g"}));
}

TEST_F(Halset, RegisterWrites) {
  HalsetInstrument instrument;
  instrument.SetReadOnly("0f1");
  ASSERT_TRUE(instrument.Create("COM7"));
  Host host(instrument);
  EXPECT_EQ(host.Nothing("xhvizljd\r010fdl0\rlm\r"), "");
  EXPECT_EQ(host.Nothing("xhvizljd\r1f0DBl0\rlm\r"), "");
  EXPECT_EQ(host.Nothing("020f7l0\r"), "");                  // not opened: ignored
  EXPECT_EQ(host.Nothing("xhvizljd\r010f1l0\rlm\r"), "");    // read-only
  EXPECT_EQ(host.Nothing("xhvizljd\rzz0f6l0\rlm\r"), "");    // not a value
  EXPECT_EQ(instrument.Register("0fd"), 1);
  EXPECT_EQ(instrument.Register("0db"), 0x1f);
  EXPECT_EQ(instrument.Register("0f7"), 1);
  EXPECT_EQ(instrument.Register("0f1"), 0);
  EXPECT_EQ(host.Ask("0dbi\r", 4), "31\r\n");                // read back in decimal
  EXPECT_EQ(instrument.Line().Commands(), (Commands{"w0fd", "w0db", "r0db"}));
}

TEST_F(Halset, WakeFrame) {
  EXPECT_EQ(HalsetModel::CommandFrame("\x70"), std::string("\x01\xAA\x01\x70\xD8", 5));
  EXPECT_EQ(HalsetModel::CheckByte(std::string("\x02\x06", 2)), 0);
  HalsetInstrument instrument;
  ASSERT_TRUE(instrument.Create("COM7"));
  Host host(instrument);
  EXPECT_EQ(host.Nothing(std::string("\x01\xAA\x01\x70\xD9", 5)), "");  // wrong check byte
  EXPECT_EQ(host.Nothing(HalsetModel::CommandFrame("\x71")), "");        // another payload
  EXPECT_EQ(host.Ask(std::string("\x01\xAA\x01\x70\xD8", 5), 1), "\x06");
  EXPECT_EQ(host.Ask("004i\r", 4), "03\r\n");  // lines still understood after frames
  EXPECT_EQ(instrument.Wakes(), 1);
  EXPECT_EQ(instrument.Line().Commands(), (Commands{"bad-frame", "frame", "wake", "r004"}));
}

TEST_F(Halset, MeasurementLayout) {
  HalsetInstrument instrument(Model::kHalsey);
  HalsetInstrument::Values v = HalsetInstrument::DefaultValues();
  v[0] = 0.0;
  v[30] = 101.25;
  instrument.SetMeasurement(v);
  const std::string text = instrument.MeasurementText();
  ASSERT_EQ(text.size(), 668u);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 1u + 31u + 3u);
  EXPECT_EQ(lines[0].rfind("HALSEY SPECTRAL DATA", 0), 0u);
  for (int i = 0; i < 31; ++i) {
    const std::string& line = lines[static_cast<std::size_t>(1 + i)];
    EXPECT_EQ(std::stoi(line), 400 + 10 * i);
    EXPECT_DOUBLE_EQ(plat::ReadDecimal(line.substr(line.find('S') + 1)).value_or(0.0), v[static_cast<std::size_t>(i)])
        << line;
  }
  EXPECT_EQ(lines[32], "AVG S  47.500");  // trailing lines carry numbers too

  // Short, silent and echoing lines come from the line itself.
  ASSERT_TRUE(instrument.Create("COM7"));
  Host host(instrument);
  EXPECT_EQ(host.Ask("m\rg\r", 668), text);
  instrument.Line().SetReply("m", text.substr(0, 100));
  EXPECT_EQ(host.Ask("m\rg\r", 669, 300), text.substr(0, 100));
  instrument.Line().SetReply("m", std::nullopt);
  instrument.Line().SetEcho(true);
  EXPECT_EQ(host.Ask("004i\r", 9), "004i\r03\r\n");
  instrument.Line().SetEcho(false);
  instrument.Line().SetSilent(true);
  EXPECT_EQ(host.Nothing("004i\r"), "");
}

TEST_F(Halset, CalibrationByTheOperator) {
  const struct {
    const char* what;
    Operator op;
    int reads;
    std::vector<std::string> states;  // register 004 at each read in calibration mode
  } cases[] = {
      {"calibrates now", Operator::kCalibratesNow, 1, {"03", "03"}},
      {"calibrates at the third look", Operator::kCalibratesLater, 3, {"00", "00", "03", "03"}},
      {"never", Operator::kNever, 1, {"00", "00", "00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HalsetInstrument instrument;
    instrument.SetRegister("004", 0);
    instrument.SetOperator(c.op, c.reads);
    ASSERT_TRUE(instrument.Create("COM7"));
    Host host(instrument);
    EXPECT_EQ(host.Ask("004i\r", 4), "00\r\n");  // outside calibration mode nothing changes
    EXPECT_EQ(host.Nothing("22y\rg\r"), "");
    EXPECT_TRUE(instrument.InCalibrationMode());
    for (const std::string& s : c.states) EXPECT_EQ(host.Ask("004i\r", 4), s + "\r\n");
    EXPECT_EQ(instrument.InCalibrationMode(), c.op == Operator::kNever);
  }
}

TEST_F(Halset, TriggerWaitsForTheKey) {
  for (Model model : {Model::kHalwin, Model::kHalsey}) {
    HalsetInstrument instrument(model);
    instrument.SetKeyPress(100, 50);
    ASSERT_TRUE(instrument.Create("COM7"));
    Host host(instrument);
    const std::string notice = model == Model::kHalwin ? "k4\r\n" : "k";
    EXPECT_EQ(instrument.KeyNotice(), notice);
    EXPECT_EQ(host.Ask("1k\rg\r", notice.size() + 668), notice + instrument.MeasurementText());
    instrument.SetKeyPress(std::nullopt);
    EXPECT_EQ(host.Nothing("1k\rg\r"), "");  // nobody presses the key
    EXPECT_EQ(host.Ask("004i\r", 4), "03\r\n");
    EXPECT_EQ(instrument.Line().Commands(), (Commands{"1k", "1k", "r004"}));
  }
}

}  // namespace
