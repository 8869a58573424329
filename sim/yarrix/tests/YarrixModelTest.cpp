// The 20 nm family model spoken to over its pseudo-terminal as a program
// would: commands written to the port, replies read from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "YarrixModel.h"
#include "plat/clock.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::YarrixModel;
using plat::serial::Port;

std::size_t CountLf(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// Opens the model and a port on the same name, with the time scale at 1 for the length of a test.
class FamilyModel : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well.
  void Open(YarrixModel& model) {
    plat::SetTimeScale(1.0);
    ASSERT_TRUE(model.Create("COM3"));
    model.SetBaud(0);
    ASSERT_TRUE(port.Open("COM3"));
    ASSERT_TRUE(port.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, 3000, 0, 3000}));
  }
  void TearDown() override { plat::SetTimeScale(0); }
  // Reads until the expected number of line ends has come, since a reply may arrive in pieces. A
  // failed or empty read ends the wait, and the caller's comparison then shows the partial text.
  std::string Transact(const std::string& command, std::size_t lines) {
    plat::DWORD n = 0;
    EXPECT_TRUE(port.Write(command.data(), static_cast<plat::DWORD>(command.size()), &n));
    std::string got;
    char buf[512];
    while (CountLf(got) < lines) {
      if (!port.Read(buf, sizeof buf, &n) || n == 0) break;
      got.append(buf, n);
    }
    return got;
  }
  Port port;
};

// The cases share one model and depend on their order: "o" at the end shows 'C' only because "c"
// calibrated reflectance before "t" changed the mode.
TEST_F(FamilyModel, AnswersTheFamilyCommands) {
  YarrixModel model;
  ASSERT_NO_FATAL_FAILURE(Open(model));
  model.SetBusyReplies(1);
  struct Case {
    const char* command;
    std::size_t lines;
    const char* reply;
  } const cases[] = {
      {"\r\r\r\r", 1, "OK\n"},   // one wake-up for the run of four
      {"r\r", 1, "u\n"},         // busy once
      {"r\r", 1, "YX1234\n"},
      {"v\r", 1, "V2.10\n"},
      {"s\r", 1, "XRIIL\n"},
      {"b\r", 1, "XRIIL\n"},     // transmission calibration refused in reflectance
      {"c\r", 1, "CRIIL\n"},
      {"t\r", 1, "XTIIL\n"},     // transmission not calibrated yet
      {"b\r", 1, "BTIIL\n"},
      {"o\r", 1, "CRIIL\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Transact(c.command, c.lines), c.reply) << c.command;
  EXPECT_EQ(model.Commands(),
            (std::vector<std::string>{"\r", "r", "r", "v", "s", "b", "c", "t", "b", "o"}));
}

TEST_F(FamilyModel, MeasurementKeepsItsLayoutCalibratedOrNot) {
  YarrixModel model;
  ASSERT_NO_FATAL_FAILURE(Open(model));
  YarrixModel::Values v{};
  // Multiples of 5.25 are exact in binary and have at most two decimals, so the value read back
  // can be compared for equality.
  for (int i = 0; i < YarrixModel::kValues; ++i) v[i] = i * 5.25;
  model.SetMeasurement(v);
  const std::string uncalibrated = Transact("m\r", 3);
  EXPECT_EQ(uncalibrated.substr(0, 7), "XRIIL,\n");
  model.SetCalibrated('R', true);
  model.SetUvExcluded(true);
  model.SetLens('S');
  const std::string reply = Transact("m\r", 3);
  ASSERT_EQ(reply.size(), 148u);  // 147 and the last LF
  EXPECT_EQ(reply.substr(0, 7), "CRIOS,\n");
  EXPECT_EQ(reply.substr(7, 7), "  0.00,");
  // The status line takes 7 characters and nine values of 7 take 63, so the tenth, 9 * 5.25,
  // starts at 70.
  EXPECT_EQ(reply.substr(70, 8), " 47.25,\n");  // the tenth value ends the line
  EXPECT_EQ(reply.substr(141, 7), " 99.75\n");
  EXPECT_EQ(model.LastMeasurement()[19], 99.75);
}

// Included and excluded keep separate calibrations: excluding specular shows 'X' until it is
// calibrated as 'D', and going back finds the earlier 'C' untouched.
TEST_F(FamilyModel, YarrinCalibratesReflectancePerSpecularSetting) {
  YarrixModel model(YarrixModel::Variant::kYarrin);
  ASSERT_NO_FATAL_FAILURE(Open(model));
  EXPECT_EQ(Transact("c\r", 1), "CRIIL\n");
  model.SetSpecularExcluded(true);
  EXPECT_EQ(Transact("s\r", 1), "XREIL\n");
  EXPECT_EQ(Transact("c\r", 1), "DREIL\n");
  model.SetSpecularExcluded(false);
  EXPECT_EQ(Transact("s\r", 1), "CRIIL\n");
}

}  // namespace
