// KelbrookUV's instrument simulator, command by command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <plat/rc.h>
#include <plat/ui_script.h>

#include "InstrumentSimulator.h"
#include "TestHome.h"
#include "V68Protocol.h"

// Calls the simulator directly, without the driver, and compares result, reply and status after
// each command. State carries over from one command to the next within a test, so the expected
// strings hold only in the order given. Message boxes that were not announced fail the test.
void SetDriverDefaults() {}
void ExchangeInstrumentSettings(bool) {}

namespace {

struct Step {
  const char* command;
  int result;
  const char* reply;   // nullptr: not checked
  const char* status;  // afterwards
};

// The reply starts as "stale", so a command that leaves the caller's old text in place is noticed.
void RunSteps(CInstrumentSimulator& sim, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    std::string reply = "stale";
    EXPECT_EQ(sim.Answer(s.command, reply), s.result);
    if (s.reply != nullptr) {
      EXPECT_EQ(reply, s.reply);
    }
    EXPECT_EQ(sim.Status(), s.status);
  }
}

TEST(Simulator, Commands) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  CInstrumentSimulator sim;
  // Each row builds on the one before. "C" calibrates mode '0' only, so "T1" shows "99" in the
  // first two positions until "B" calibrates mode '1', and "T0" finds mode '0' still calibrated.
  // "X\r\n" and "E1 x" check that only the first token selects the command.
  RunSteps(sim, {
               {"S", 0, "9900000000000000", "9900000000000000"},
               {"R", 0, "XA0691", "9900000000000000"},
               {"X\r\n", 0, "XA0691", "9900000000000000"},
               {"V", 0, "XA1234", "9900000000000000"},
               // The reply is the status before position 1 changed.
               {"C", 0, "1900000000000000", "1100000000000000"},
               {"K", 0, "1101000050000000", "1101000050000000"},
               {"J", 0, "1100000050000000", "1100000050000000"},
               {"T1", 0, "9910000050000000", "9910000050000000"},
               {"B", 0, "1910000050000000", "1110000050000000"},
               {"T0", 0, "1100000050000000", "1100000050000000"},
               {"E1 x", 0, "1101000050000000", "1101000050000000"},
               {"I", 0, "1101000050000000", "1101000050000000"},
               {"L", 0, "1101000050000000", "1101000050000000"},
           });
  std::string reply;
  // None of the steps above sent "M", so the measurements start at index 0 here.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(sim.Answer("M", reply), 0);
    EXPECT_EQ(reply, hubrix::v68::CannedMeasurement(i));
  }
}

TEST(Simulator, UVLevelStaysWithinItsFourDigits) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  CInstrumentSimulator sim;
  struct Case {
    const char* command;
    int level;
    const char* status;  // after "K"
  };
  // The level runs on from the initial 500: 500 + 100 = 600, 600 - 9999 stops at 0, 0 + 9999 =
  // 9999, one more stays at 9999, and 9999 - 10 = 9989. "K" writes it as four digits from position
  // 7, so 600 appears as "0600".
  const Case cases[] = {
      {"UV010100", 600, "9901000060000000"},
      {"UV009999", 0, "9901000000000000"},
      {"UV019999", 9999, "9901000999900000"},
      {"UV010001", 9999, "9901000999900000"},
      {"UV000010", 9989, "9901000998900000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string reply = "stale";
    EXPECT_EQ(sim.Answer(c.command, reply), 0);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(sim.UVLevel(), c.level);
    ASSERT_EQ(sim.Answer("K", reply), 0);
    EXPECT_EQ(reply, c.status);
  }
}

TEST(Simulator, UnknownCommandsAreShownAndFail) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  CInstrumentSimulator sim;
  // Covers unknown letters, a direction other than 00 or 01, and a level that is not a number. "v"
  // shows that case counts, since "V" is known.
  for (const char* command : {"G", "UV02" "0001", "UV00abcd", "Q", "v"}) {
    SCOPED_TRACE(command);
    ui->AnswerMessageBox("unknown command was received in the spectrophotometer simulator", IDOK);
    std::string reply = "stale";
    EXPECT_EQ(sim.Answer(command, reply), 1);
    EXPECT_EQ(reply, "");
    EXPECT_TRUE(ui->WaitIdle());
  }
  // Failed commands must leave the status as it was at the start.
  EXPECT_EQ(sim.Status(), hubrix::v68::kDefaultRawStatus);
}

}  // namespace
