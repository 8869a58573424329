// The Halset-line object against the Halset model on a pseudo-terminal:
// wake-up and serial number, measurement commands, the 72-byte frame
// rebuilt with the substitute profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HalsetModel.h"
#include "HalsetSeries.h"
#include "LineTestSupport.h"

namespace {

using hubrix::intercept::CHalsetSeries;
using hubrix::sim::HalsetModel;
using namespace line_test;

class HalsetLine : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    plat::SetTimeScale(0.25);  // the serial read's 1000 ms: 250 ms on a loaded machine
    ASSERT_TRUE(model.Create("COM7"));
  }
  HalsetModel model;
};

TEST_F(HalsetLine, InitializeWakesAndReadsTheSerialNumber) {
  CHalsetSeries series("Halwin");
  EXPECT_EQ(series.Initialize(), kRelayStart);
  EXPECT_EQ(series.SerialNumber(), "Halwin004660");
  EXPECT_EQ(Runs(model.Line().Commands()), (std::vector<std::string>{"wake", "\r", "serial"}));
  const std::string file = "C:\\Drivers\\Halwin\\Halwin004660.INI";
  EXPECT_EQ(IniValue(file, "MAIN", "MeasurementCount"), "0");
  EXPECT_EQ(IniValue(file, "MAIN", "CalventoCount"), "0");
  // Asked again: the number kept, nothing sent.
  std::string serial;
  EXPECT_EQ(series.GetSerialNumber(serial), 0);
  EXPECT_EQ(serial, "Halwin004660");
  EXPECT_EQ(Runs(model.Line().Commands()).size(), 3u);
}

TEST_F(HalsetLine, ABadSerialReplyStoresNothing) {
  const struct {
    const char* what;
    std::optional<std::string> reply;
    bool silent, garbage, echo;
    int status;
  } cases[] = {
      {"silence", std::nullopt, true, false, false, 2},
      {"one line", std::string("1234\r\n\r\n"), false, false, false, 1},
      {"not hexadecimal", std::string("1G\r\n34\r\n"), false, false, false, 1},
      {"garbled", std::nullopt, false, true, false, 1},
      {"short", std::string("12\r\n"), false, false, false, 2},
      {"the command echoed", std::nullopt, false, false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(model.Line().WaitIdle());  // nothing left over from the case before
    model.Line().SetSilent(c.silent);
    model.Line().SetGarbage(c.garbage);
    model.Line().SetEcho(c.echo);
    model.Line().SetReply("serial", c.reply);
    CHalsetSeries series("Halsey");
    const int status = series.Initialize();
    if (c.garbage)
      EXPECT_NE(status, 0);
    else
      EXPECT_EQ(status, c.status);
    EXPECT_EQ(series.SerialNumber(), "");
  }
}

TEST_F(HalsetLine, RecognisesTheMeasurementCommand) {
  CHalsetSeries series("Halwin");
  const std::string measure = HalsetModel::CommandFrame("56754gzq");
  const std::string other = HalsetModel::CommandFrame("xhvizljd");
  const struct {
    std::string chunk;
    int pending;
  } cases[] = {
      {measure.substr(0, 11), 0},  // 11 bytes never
      {measure, 1},
      {other, 1},                  // pending stays until the reply is taken
  };
  LogFile log;
  for (const auto& c : cases) EXPECT_EQ(series.DetectMeasurement(c.chunk.data(), static_cast<int>(c.chunk.size())), c.pending);
  // Logged once: the 11-byte chunk is not looked at, the third not while pending.
  const std::string text = log.Text();
  const std::string line = "CHalsetSeries::DetectMeasurement: \x01\xAA\x08" "56754gzq";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_NE(text.find("   Command Length: 12   Start: 3\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Command Length: 11"), std::string::npos) << text;
  EXPECT_EQ(series.IsMeasurementReply(72), 1);
  EXPECT_EQ(series.IsMeasurementReply(71), 0);
  series.SetMeasurementPending(0);
  EXPECT_EQ(series.DetectMeasurement(other.data(), static_cast<int>(other.size())), 0);
  EXPECT_EQ(series.IsMeasurementReply(72), 0);
  EXPECT_EQ(series.IsMeasurementData("", 72), 1);
  plat::VSP_TIMEOUTS t{};
  EXPECT_EQ(series.GetVirtualPortTimeouts(&t), 0);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 50u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 500u);
}

TEST_F(HalsetLine, TheFrameRebuiltWithTheProfile) {
  CHalsetSeries series("Halwin");
  ASSERT_EQ(series.Initialize(), kRelayStart);
  HalsetModel::Values v = HalsetModel::DefaultValues();
  v[0] = 50.0;
  v[30] = 100.0;
  const std::string frame = HalsetModel::MeasurementFrame(v, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Process(series, frame), frame);  // profiling off
  series.EnableCalvento();
  EXPECT_EQ(Process(series, frame), frame);  // no profile: the same values again
  // Halved and 1 added: the header and trailer kept, a new check byte.
  InstallProfile("Halwin004660", 1.0);
  const std::string out = Process(series, frame);
  ASSERT_EQ(out.size(), 72u);
  EXPECT_EQ(out.substr(0, 3), frame.substr(0, 3));
  EXPECT_EQ(out.substr(65, 6), frame.substr(65, 6));
  EXPECT_EQ(static_cast<unsigned char>(out[71]), HalsetModel::CheckByte(out.substr(2, 69)));
  const auto word = [&](int k) {
    return static_cast<int16_t>((static_cast<unsigned char>(out[3 + 2 * k]) << 8) | static_cast<unsigned char>(out[4 + 2 * k]));
  };
  EXPECT_NEAR(word(0), HalsetModel::Encode(26.0), 2);
  EXPECT_NEAR(word(30), HalsetModel::Encode(51.0), 2);
  // A reply of another length passes as it came.
  EXPECT_EQ(Process(series, frame.substr(0, 40)), frame.substr(0, 40));
}

}  // namespace
