// The 6.8 line's instrument model, spoken to over its pseudo-terminal.
#include <gtest/gtest.h>

#include <string>

#include "KelwynModel.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::KelwynModel;
using plat::serial::Port;

// Counts complete CR LF pairs; stepping by 2 moves past the pair just found. "u\r\nCB" counts as
// 1, as its second line is unfinished.
int CountLines(const std::string& s) {
  int n = 0;
  for (std::size_t i = 0; (i = s.find("\r\n", i)) != std::string::npos; i += 2) ++n;
  return n;
}

class Model : public ::testing::Test {
 protected:
  void Open(KelwynModel& model) {
    plat::SetTimeScale(1.0);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    ASSERT_TRUE(port.Open("COM3"));
    // By the Win32 timeout rules these values make a read return at once with the bytes already
    // there, or wait up to 3000 ms for the first one. Ask depends on that: a read of zero bytes
    // means the line is quiet.
    ASSERT_TRUE(port.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, 3000, 0, 3000}));
  }
  void TearDown() override { plat::SetTimeScale(0); }
  // Sends one command and reads until `lines` lines came (or the line is quiet).
  std::string Ask(const std::string& command, int lines = 1) {
    plat::DWORD n = 0;
    EXPECT_TRUE(port.Write(command.data(), static_cast<plat::DWORD>(command.size()), &n));
    std::string got;
    char buf[512];
    // A reply may come in several reads, so they are gathered until enough lines are complete.
    // With lines at 0 nothing is read.
    while (CountLines(got) < lines) {
      n = 0;
      if (!port.Read(buf, sizeof buf, &n) || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }
  Port port;
};

TEST_F(Model, PlainInstrument) {
  KelwynModel model;
  Open(model);
  struct Row {
    std::string command;
    std::string reply;
  };
  // Order matters: "C" changes the stored status, so the second "S" expects a different reply from
  // the first.
  const Row rows[] = {
      {"v", "V2.7.0\r\n"},
      {"1", "10\r\n"},
      {"R", "CB1234\r\n"},
      {"X", "XA0691\r\n"},
      {"S", "0000000000000000\r\n"},
      {"C", "1100000000000000\r\n"},
      {"S", "1100000000000000\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(Ask(row.command), row.reply);
  }
  EXPECT_EQ(model.Commands(), "v1RXSCS");
  // Letters of the UV variant are not this instrument's.
  model.ClearLog();
  model.SetStatus("1100000000000000");
  // Nothing is read here; an answer to "B" would turn up in front of the status in the next Ask.
  Ask("B", 0);
  EXPECT_EQ(Ask("S"), "1100000000000000\r\n");
}

TEST_F(Model, MeasurementLayout) {
  KelwynModel model;
  Open(model);
  KelwynModel::Values v{};
  for (int i = 0; i < KelwynModel::kSteps; ++i) v[i] = i * 2.5;
  v[0] = -1.25;
  model.SetMeasurement(v);
  model.SetStatus("1100000000000000");
  const std::string reply = Ask("M", 9);
  // 18 for the status line, 240 for forty fields, 33 commas, 14 for seven line ends and 3 for the
  // check line make 308.
  ASSERT_EQ(reply.size(), 308u);
  EXPECT_EQ(CountLines(reply), 9);
  EXPECT_EQ(reply.substr(0, 18), "1100000000000000\r\n");
  EXPECT_EQ(reply.substr(18, 14), " -1.25,  2.50,");
  // After six values a line ends: value 6 starts 8 further on.
  EXPECT_EQ(reply.substr(53, 8), " 12.50\r\n");
  EXPECT_EQ(reply.substr(61, 6), " 15.00");
  // The last value line holds four values.
  EXPECT_EQ(reply.substr(297, 8), " 97.50\r\n");
  EXPECT_EQ(reply.substr(306), "\r\n");
}

TEST_F(Model, UVInstrument) {
  KelwynModel model(KelwynModel::Variant::kUV);
  Open(model);
  model.SetBusyReads(1);
  EXPECT_EQ(Ask("R"), "u\r\n");
  EXPECT_EQ(Ask("R"), "CB1234\r\n");
  // White refused while the UV filter is excluded.
  model.SetStatusChar(4, '1');
  EXPECT_EQ(Ask("C"), "0000100000000000\r\n");
  model.SetStatusChar(4, '0');
  EXPECT_EQ(Ask("C"), "1000000000000000\r\n");
  EXPECT_EQ(Ask("B"), "1100000000000000\r\n");
  model.SetBlackFailure(true);
  EXPECT_EQ(Ask("B"), "1800000000000000\r\n");
  EXPECT_EQ(Ask("K"), "1801000000000000\r\n");
  EXPECT_EQ(Ask("J"), "1800000000000000\r\n");
  model.SetNoFlash(true);
  // The 'N' is put only in the measurement's copy of the status; the "S" below shows position 12
  // from the stored text.
  EXPECT_EQ(Ask("M", 9).substr(0, 16), "180000000000N000");
  model.SetLowFlash(true);
  EXPECT_EQ(Ask("S"), "1800000000001000\r\n");
}

}  // namespace
