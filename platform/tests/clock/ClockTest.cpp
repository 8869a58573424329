/*
 * Tests the program clock: parsing and formatting local times, the offset added to the system
 * time, and the scale that shortens sleeps and speeds up ticks. Scale and offset are settings of
 * the whole process, so the fixture resets both after each test. The scale taken from the
 * environment is tested in child processes, which print what they took.
 */
#include <time.h>

#include <chrono>

#include <gtest/gtest.h>

#include "Child.h"
#include "plat/clock.h"

using hubrix::test::Child;
using hubrix::test::HelperProgram;

namespace {

// Each test leaves the clock as the environment set it.
class Clock : public ::testing::Test {
 protected:
  void TearDown() override {
    // 0 returns to the environment's scale; it is not a scale of zero.
    plat::SetTimeScale(0);
    plat::SetClockOffset(0);
  }
};

// Measured on steady_clock, which neither the scale nor the offset touches.
double RealMsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(Clock, ParseAndFormatTable) {
  struct Case {
    const char* text;
    bool valid;
    const char* formatted;  // FormatTime of the parsed value
  } cases[] = {
      {"12/17/2026 10:24:11", true, "12/17/2026 10:24:11"},
      {"01/01/2000", true, "01/01/2000 00:00:00"},  // a date alone is midnight
      {"02/29/2024 23:59:59", true, "02/29/2024 23:59:59"},
      {" 1/2/2020 3:04:05 ", true, "01/02/2020 03:04:05"},
      {"12/17/2026 10:24", true, "12/17/2026 10:24:00"},
      {"02/29/2023 00:00:00", false, nullptr},  // not a leap year
      {"13/45/2020", false, nullptr},
      {"12/32/2020 10:00:00", false, nullptr},
      {"00/10/2020", false, nullptr},
      {"04/31/2021", false, nullptr},
      {"12/17/2026 24:00:00", false, nullptr},
      {"12/17/2026 10:60:00", false, nullptr},
      {"12/17/2026 10:00:60", false, nullptr},
      {"12/17/26", false, nullptr},  // the year has four digits
      {"12/17/2026 10:24:11 PM", false, nullptr},
      {"12/17/2026 10", false, nullptr},
      {"123/17/2026", false, nullptr},
      {"12-17-2026", false, nullptr},
      {"garbage", false, nullptr},
      {"", false, nullptr},
      {"   ", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::time_t t = 12345;
    ASSERT_EQ(plat::ParseTime(c.text, t), c.valid);
    if (c.valid) {
      EXPECT_EQ(plat::FormatTime(t), c.formatted);
    } else {
      EXPECT_EQ(t, 12345);  // untouched
    }
  }
}

TEST_F(Clock, ParsedTimeIsLocalTime) {
  std::time_t t = 0;
  ASSERT_TRUE(plat::ParseTime("07/04/2021 15:30:45", t));
  struct tm local;
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0: 121 is 2021 and 6 is July.
  EXPECT_EQ(local.tm_year, 121);
  EXPECT_EQ(local.tm_mon, 6);
  EXPECT_EQ(local.tm_mday, 4);
  EXPECT_EQ(local.tm_hour, 15);
  EXPECT_EQ(local.tm_min, 30);
  EXPECT_EQ(local.tm_sec, 45);
}

TEST_F(Clock, FormatWithOtherFormats) {
  std::time_t t = 0;
  ASSERT_TRUE(plat::ParseTime("03/09/2011 08:07:06", t));
  EXPECT_EQ(plat::FormatTime(t, "%Y-%m-%d"), "2011-03-09");
  // %b gives "Mar" in the C locale, in which a program starts.
  EXPECT_EQ(plat::FormatTime(t, "%d-%b-%Y %H:%M:%S"), "09-Mar-2011 08:07:06");
  // strftime returns 0 both for an empty result and for a buffer that is too small, so an empty
  // format and a 3000-character result are both tried here.
  EXPECT_EQ(plat::FormatTime(t, ""), "");
  EXPECT_EQ(plat::FormatTime(t, nullptr), "03/09/2011 08:07:06");
  EXPECT_EQ(plat::FormatTime(t, std::string(3000, 'x').c_str()), std::string(3000, 'x'));
}

TEST_F(Clock, NowFollowsTheOffset) {
  // Bracketed by the system's own clock, so no delay between the calls matters.
  for (std::time_t offset : {3600, 0}) {
    // The second round, with 0, shows that an offset can be taken back.
    plat::SetClockOffset(offset);
    const std::time_t before = time(nullptr);
    const std::time_t now = plat::Now();
    const std::time_t after = time(nullptr);
    EXPECT_GE(now, before + offset) << offset;
    EXPECT_LE(now, after + offset) << offset;
  }
}

TEST_F(Clock, RealMsUnderScale) {
  plat::SetTimeScale(0.01);
  EXPECT_DOUBLE_EQ(plat::TimeScale(), 0.01);
  // At 0.01, 15000 gives 150, and 150 gives 1.5, rounded up to 2. A wait of 1 becomes 1 and not 0,
  // so a short wait does not vanish; 0 and kInfinite stay as they are.
  struct {
    std::uint32_t scaled;
    std::int64_t real;
  } cases[] = {{15000, 150}, {1000, 10}, {150, 2}, {1, 1}, {0, 0}, {plat::kInfinite, plat::kInfinite}};
  for (const auto& c : cases) EXPECT_EQ(plat::RealMs(c.scaled), c.real) << c.scaled;
  plat::SetTimeScale(1);
  EXPECT_EQ(plat::RealMs(15000), 15000);
}

TEST_F(Clock, ScaledSleepTakesAHundredthAndTicksRunFaster) {
  plat::SetTimeScale(0.01);
  auto t0 = std::chrono::steady_clock::now();
  std::uint64_t tick0 = plat::TickCount64();
  plat::Sleep(5000);
  double real = RealMsSince(t0);
  std::uint64_t ticks = plat::TickCount64() - tick0;
  // Unscaled the sleep would take 5 s: anything well below shows the scale,
  // with seconds to spare for a loaded machine.
  EXPECT_GE(real, 49.0);
  EXPECT_LT(real, 4000.0);
  // Ticks count scaled time, 100 per real millisecond here: the 50 ms sleep gives 5000, and the
  // 4000 ms limit matches 400000.
  EXPECT_GE(ticks, 5000u);
  EXPECT_LT(ticks, 400000u);
}

// Dividing all the time since the start by the current scale would fail here: 10 s at 0.01 would
// read as 1,000,000 and, after a change to 1.0, as 10,000.
TEST_F(Clock, TicksNeverGoBackWhenTheScaleChanges) {
  std::uint64_t last = plat::TickCount64();
  for (double scale : {0.01, 1.0, 0.001, 2.0, 0.0}) {
    plat::SetTimeScale(scale);
    std::uint64_t now = plat::TickCount64();
    EXPECT_GE(now, last) << scale;
    last = now;
  }
  EXPECT_EQ(static_cast<std::uint32_t>(plat::TickCount64()) - plat::TickCount(), 0u);
}

// Each case runs in a new process, so the scale comes from the variable and not from a
// SetTimeScale call made here. Text that is no number, a negative number, zero and an empty value
// all give 1.
TEST_F(Clock, ScaleFromTheEnvironment) {
  struct {
    const char* env;
    const char* shown;
  } cases[] = {{"0.01", "scale 0.01"}, {"2", "scale 2"}, {"abc", "scale 1"}, {"-1", "scale 1"},
               {"0", "scale 1"}, {"", "scale 1"}};
  for (const auto& c : cases) {
    Child child;
    ASSERT_TRUE(child.Start(HelperProgram(), {"plat_child", "scale"},
                            {std::string("HUBRIX_TIME_SCALE=") + c.env}));
    std::string line;
    ASSERT_TRUE(child.ReadLine(line));
    EXPECT_EQ(line, c.shown) << c.env;
  }
}

}  // namespace
