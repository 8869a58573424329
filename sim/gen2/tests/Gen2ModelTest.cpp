// The second-generation model, spoken to over its pseudo-terminal: frames
// written to the port, replies read until their end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Gen2Model.h"
#include "TestHome.h"
#include "plat/clock.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::Gen2Model;
using plat::serial::Port;

bool Ends(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetTimeScale(1.0);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    ASSERT_TRUE(port.Open("COM3"));
    ASSERT_TRUE(port.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, 3000, 0, 3000}));
  }
  void TearDown() override { plat::SetTimeScale(0); }

  // Sends a frame and reads until ":\r\n" or "?\r\n" ends the reply (or the
  // line stays quiet).
  std::string Frame(const std::string& frame) {
    plat::DWORD n = 0;
    EXPECT_TRUE(port.Write(frame.data(), static_cast<plat::DWORD>(frame.size()), &n));
    std::string got;
    char buf[512];
    while (!Ends(got, ":\r\n") && !Ends(got, "?\r\n")) {
      n = 0;
      if (!port.Read(buf, sizeof buf, &n) || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }
  std::string Cmd(std::string command) {
    while (command.size() < 4) command += ' ';
    return Frame(command + "****:\r\n");
  }

  Gen2Model model;
  Port port;
};

std::vector<std::string> Lines(const std::string& reply) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t e; (e = reply.find("\r\n", at)) != std::string::npos; at = e + 2) out.push_back(reply.substr(at, e - at));
  return out;
}

TEST_F(Model, FramesAndRecords) {
  const std::string status = "INR000x0xx1xxxxs6.01";
  struct Case {
    std::string frame, reply;
  } cases[] = {
      {"*:\r\n", "?\r\n"},
      {"S   ****:\r\n", "*" + status + "0690:\r\n"},
      {"H   ****:\r\n", "*" + status + "\r\nAA005AYYYYN000BF3601040000L364071YNYY000:\r\n"},
      {"SX  ****:\r\n", "*Nxxxxxxxxxxxxxxxxxxx:\r\n"},
      {"ZZ  ****:\r\n", "?\r\n"},
      {"*S:\r\n", "?\r\n"},
      {"S:\r\n", "?\r\n"},  // no "****": not a command frame
  };
  for (const auto& c : cases) EXPECT_EQ(Frame(c.frame), c.reply) << c.frame;
  // The capability record sits at offset 22 of the payload.
  std::string h = Cmd("H");
  EXPECT_EQ(h.substr(1 + 22, 40), model.Capabilities());
}

TEST_F(Model, NorwickLetterAnswersNoHeadOrPlate) {
  model.SetModelLetter('x');
  EXPECT_EQ(Cmd("H"), "?\r\n");
  EXPECT_EQ(Cmd("SX"), "?\r\n");
  model.SetModelLetter('s');
  model.SetCapabilities("AA005AYYYYN000BF3601040000L364071NNYY000");  // 33 "N"
  EXPECT_EQ(Cmd("SX"), "?\r\n");
}

TEST_F(Model, BlackThenWhiteWritesTheRecordFromTheOptics) {
  EXPECT_EQ(Cmd("GE").substr(1, 1), "E");
  EXPECT_EQ(Cmd("AS").substr(2, 1), "S");
  Cmd("F001");
  Gen2Model::Values tile{};
  for (int i = 0; i < 40; ++i) tile[i] = 60.0 + i * 0.75;
  model.SetWhiteTile(tile);
  EXPECT_EQ(Cmd("B1R3").substr(3, 1), "B");
  std::string w = Cmd("W1RE");
  auto lines = Lines(w);
  ASSERT_EQ(lines.size(), 10u);  // status, 8 value lines, field with ":"
  EXPECT_EQ(lines[0].substr(1, 3), "ESR");
  EXPECT_EQ(lines[1].substr(0, 40), "060.000,060.750,061.500,062.250,063.000,");
  EXPECT_EQ(lines[9], "471B:");
  EXPECT_EQ(model.Record(3), "RESR001");
  std::string hc = Cmd("HC");
  auto rec = Lines(hc);
  ASSERT_EQ(rec.size(), 10u);
  EXPECT_EQ(rec[4], "RESR001");
  EXPECT_EQ(rec[1], "xxxxxxx");
  EXPECT_EQ(rec[9], "2022:");
}

TEST_F(Model, FaultsOnRequest) {
  // A failed white step: "E" at 8, record untouched.
  Cmd("B1R0");
  model.FailCalibration('W', 1);
  std::string w = Cmd("W1RE");
  EXPECT_EQ(w[1 + 8], 'E');
  EXPECT_EQ(model.Record(0), "xxxxxxx");
  // The black step stands: the white step repeats alone; a second white
  // step then lacks its black step.
  EXPECT_EQ(Cmd("W1RE")[1 + 8], 'x');
  EXPECT_EQ(model.Record(0), "RINR000");
  EXPECT_EQ(Cmd("W1RE")[1 + 8], 'E');
  // Records beyond the highest index are refused.
  model.SetCapabilities("AA005AYYYYN000BF3601040000L364011YNYY000");
  EXPECT_EQ(Cmd("B1R2"), "?\r\n");
  EXPECT_EQ(Cmd("M1@2"), "?\r\n");
  // "?" n times, then the answer.
  model.RejectCommands(2);
  EXPECT_EQ(Cmd("S"), "?\r\n");
  EXPECT_EQ(Cmd("S"), "?\r\n");
  EXPECT_EQ(Cmd("S").substr(0, 4), "*INR");
  // Undetermined until the optics are set; lasting whatever is sent.
  model.SetUndetermined(false);
  EXPECT_EQ(Cmd("S").substr(1, 2), "xx");
  EXPECT_EQ(Cmd("GI").substr(1, 2), "IN");
  model.SetUndetermined(true);
  Cmd("GI");
  EXPECT_EQ(Cmd("AN").substr(1, 2), "xx");
  // A cut reply.
  model.CutNextReply(10);
  plat::DWORD n = 0;
  std::string f = "S   ****:\r\n";
  ASSERT_TRUE(port.Write(f.data(), static_cast<plat::DWORD>(f.size()), &n));
  ASSERT_TRUE(port.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, 300, 0, 3000}));
  std::string got;
  char buf[64];
  while (port.Read(buf, sizeof buf, &n) && n > 0) got.append(buf, n);
  EXPECT_EQ(got, "*xxR000x0x");
}

TEST_F(Model, MeasurementCarriesFortyValues) {
  Gen2Model::Values v{};
  for (int i = 0; i < 40; ++i) v[i] = i * 2.5;
  model.SetMeasurement(v);
  auto lines = Lines(Cmd("M3@0"));
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1], "000.000,002.500,005.000,007.500,010.000,");
  EXPECT_EQ(lines[8], "087.500,090.000,092.500,095.000,097.500,");
  EXPECT_EQ(lines[9], "0000:");
  EXPECT_EQ(model.Measurements(), 1);
}

}  // namespace
