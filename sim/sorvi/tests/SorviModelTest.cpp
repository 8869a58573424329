// The numbered-message model, spoken to over its pseudo-terminal: messages
// written with and without the wake-up block, replies read back.
#include <gtest/gtest.h>

#include <string>

#include "SorviModel.h"
#include "plat/clock.h"
#include "plat/serial.h"

namespace {

using hubrix::sim::SorviModel;
using plat::serial::Port;

// The default wake-up block sent ahead of a message. A run of 150 such bytes is still too short,
// as the bench-set test for unanswered messages shows.
const std::string kWake(SorviModel::kPreambleBytes, '\xFF');

class SorviModelTest : public ::testing::Test {
 protected:
  void Start(SorviModel::Table table) {
    plat::SetTimeScale(1.0);
    model = std::make_unique<SorviModel>(table);
    ASSERT_TRUE(model->Create("COM3"));
    model->SetBaud(0);
    ASSERT_TRUE(port.Open("COM3"));
    Within(3000);
  }
  void TearDown() override { plat::SetTimeScale(0); }
  // Follows the Win32 timeout pattern: with both leading fields at the maximum, a read returns as
  // soon as a byte is there and waits at most ms for the first one.
  void Within(plat::DWORD ms) {
    ASSERT_TRUE(port.SetTimeouts({plat::serial::kMaxDword, plat::serial::kMaxDword, ms, 0, 3000}));
  }
  // Sends a message and reads one reply line ("" when none comes).
  std::string Ask(const std::string& message, bool wake = true) {
    const std::string bytes = (wake ? kWake : std::string()) + message + "\r\n";
    plat::DWORD n = 0;
    EXPECT_TRUE(port.Write(bytes.data(), static_cast<plat::DWORD>(bytes.size()), &n));
    // Reading single bytes stops exactly at the line feed, so nothing of a later reply is taken. A
    // timeout ends the loop too and returns what has arrived, which is how silence becomes "".
    std::string got;
    char c = 0;
    while (got.find('\n') == std::string::npos && port.Read(&c, 1, &n) && n == 1) got += c;
    return got;
  }

  std::unique_ptr<SorviModel> model;
  Port port;
};

TEST_F(SorviModelTest, BenchSetAnswersItsMessages) {
  Start(SorviModel::Table::kBench);
  struct Case {
    const char* message;
    const char* reply;
  };
  // The order matters, because all cases talk to one model: "; 22 2 0 5 1" changes the settings
  // that the second "; 0" reports.
  const Case cases[] = {
      {"; 0", ": 11 3 1 0 0 1\r\n"},
      {"; 22 2 0 5 1", ": 31   0\r\n"},
      {"; 0", ": 11 2 0 5 1 1\r\n"},
      {"; 34 9 1", ": 37 0\r\n"},
      {"; 32", ": 37 0\r\n"},
      {"; 7", ": 18 1 9\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(c.message), c.reply) << c.message;
  // Counted before the spectrum is asked for, so the totals cover the table's six messages only.
  EXPECT_EQ(model->Calibrations(), 1);
  EXPECT_EQ(model->Measurements(), 1);
  const std::string data = Ask("; 5 9 0");
  EXPECT_EQ(data, SorviModel::BenchSpectrumReply(SorviModel::DefaultSpectrum(0)));
  EXPECT_EQ(data.substr(0, 18), ": 16  9 0    .0500");
  EXPECT_EQ(model->Messages().back().preamble, SorviModel::kPreambleBytes);
}

TEST_F(SorviModelTest, HandHeldSetAnswersItsMessages) {
  Start(SorviModel::Table::kHandHeld);
  // With one busy poll set, the first "; 7" below ends in 8 and the second in 9.
  model->SetBusyPolls(1);
  model->SetSerialNumber(4242);
  EXPECT_EQ(Ask("; 22 1 1 3 0"), ": 11 1 1 3 0 1\r\n");
  EXPECT_EQ(Ask("; 178 2"), ": 11 1 1 3 0 2\r\n");
  EXPECT_EQ(Ask("; 7"), ": 18 1 8\r\n");
  EXPECT_EQ(Ask("; 7"), ": 18 1 9\r\n");
  EXPECT_EQ(Ask("; 33"), ": 37 0\r\n");
  const std::string info = Ask("; 181");
  EXPECT_EQ(info.substr(0, 27), ": 182 86 105 115 116 114 10");
  // Token 29 is the serial number.
  std::size_t at = 0;
  // Token 0 is the leading ":". Each pass moves to the character after the next space, so 29
  // passes land on token 29. The space in "4242 " proves that the number ends there.
  for (int token = 0; token < 29; ++token) at = info.find(' ', at) + 1;
  EXPECT_EQ(info.substr(at, 5), "4242 ");
  model->SetSpectrum(SorviModel::Spectrum{});
  model->SetDataTail("0 1 1 2 0");
  const std::string data = Ask("; 184 9 0");
  EXPECT_EQ(data.substr(0, 23), ": 185 9 0 0.0000 0.0000");
  EXPECT_EQ(data.substr(data.size() - 12), " 0 1 1 2 0\r\n");
}

TEST_F(SorviModelTest, MessagesWithoutTheWholeWakeUpBlockOrOutsideTheSetGetNoAnswer) {
  Start(SorviModel::Table::kBench);
  // Silence is expected from the next five messages and each one waits out the full timeout, so it
  // is kept short.
  Within(200);
  EXPECT_EQ(Ask("; 0", false), "");
  EXPECT_EQ(Ask(std::string(150, '\xFF') + "; 0", false), "");
  EXPECT_EQ(Ask("; 181"), "");     // the hand-held set's
  EXPECT_EQ(Ask("; 22 1"), "");    // too few parameters
  EXPECT_EQ(Ask("junk"), "");
  const auto messages = model->Messages();
  // Unanswered messages are logged as well, together with the number of wake-up bytes that came
  // before them.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0].preamble, 0u);
  EXPECT_EQ(messages[1].preamble, 150u);
  model->SetPreambleRequired(false);
  Within(3000);
  EXPECT_EQ(Ask("; 0", false), ": 11 3 1 0 0 1\r\n");
}

}  // namespace

namespace {

// An extra answer serves a message outside the set, with or without the
// wake-up block, until it is removed.
TEST_F(SorviModelTest, ExtraAnswersServeMessagesOutsideTheSet) {
  Start(SorviModel::Table::kHandHeld);
  Within(300);
  EXPECT_EQ(Ask("; 177 1 1", false), "");
  Within(3000);
  model->SetExtraAnswer(177, std::string(": 31 0\r\n"));
  EXPECT_EQ(Ask("; 177 1 1", false), ": 31 0\r\n");
  EXPECT_EQ(Ask("; 177 1 1"), ": 31 0\r\n");
  // The last request carries the full wake-up block, so its silence can only come from the removed
  // answer.
  model->SetExtraAnswer(177, std::nullopt);
  Within(300);
  EXPECT_EQ(Ask("; 177 1 1"), "");
}

}  // namespace
