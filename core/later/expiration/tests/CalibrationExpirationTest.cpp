// Calibration expiration of the later generations: limits, count, dates and
// the calibration file they live in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <plat/clock.h>
#include <plat/home.h>
#include <plat/profile.h>
#include <plat/ui_script.h>

#include "TestHome.h"
#include "expiration/CalibrationExpiration.h"
#include "exports/InstrumentDescriptorEx.h"

namespace prof = plat::profile;

namespace {

class Expiration : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = hubrix::test::CurrentHome() + "/drivers/Norbury";
    std::filesystem::create_directories(folder_);
    exp_.SetDriverFiles(folder_, "Norbury");
  }
  void TearDown() override {
    plat::SetClockOffset(0);
    stComm.bEmulationMode = 0;
  }

  std::string File(const char* name) const { return folder_ + "/" + name; }
  std::string Get(const char* key, const char* file = "QV1234.INI") {
    return prof::GetString("CALIBRATION", key, "<missing>", File(file));
  }
  void Put(const char* key, const std::string& value, const char* file = "QV1234.INI") {
    prof::WriteString("CALIBRATION", key, value, File(file));
  }
  // Calibrated at `at` (seconds from now) with these limits.
  void CalibrateAt(long long at, int hours, int minutes, int measurements) {
    exp_.SetLimits(hours, minutes, measurements);
    plat::SetClockOffset(at);
    ASSERT_EQ(exp_.Restart(), 0);
    plat::SetClockOffset(0);
  }

  plat::ui::ScriptedSession ui{[](const std::string& m) { ADD_FAILURE() << m; }};
  std::string folder_;
  CCalibrationExpiration exp_;
};

TEST_F(Expiration, FileChoice) {
  struct Case {
    const char* serial;
    const char* file;
  };
  const Case cases[] = {
      {"QV1234", "QV1234.INI"},
      {"", "Norbury.INI"},
      {"QV..\\..\\x", "Norbury.INI"},  // never a path
      {"QV1/x", "Norbury.INI"},
  };
  for (const Case& c : cases) {
    CCalibrationExpiration exp;
    exp.SetDriverFiles(folder_, "Norbury");
    exp.Load(c.serial);
    EXPECT_EQ(exp.IniPath(), folder_ + "\\" + c.file) << c.serial;
    // The file was made and holds every key with its default.
    EXPECT_EQ(Get("HOURS", c.file), "4");
    EXPECT_EQ(Get("MINUTES", c.file), "0");
    EXPECT_EQ(Get("MEASUREMENTS", c.file), "250");
    EXPECT_EQ(Get("bTIME", c.file), "0");
    EXPECT_EQ(Get("MEASUREMENT_COUNT", c.file), "0");
  }
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/x.INI"));
}

TEST_F(Expiration, LimitsRefuseOnceTheyPass) {
  struct Case {
    const char* name;
    int hours, minutes, measurements;
    bool time, count;
    long long calibratedAt;  // seconds from now
    int measurementsTaken;   // counted before the check
    int expired;
  };
  const Case cases[] = {
      // Calibrated a second ahead of the check, so a tick between the two
      // still checks within the calibration second.
      {"0 h 0 min within the calibration second", 0, 0, 250, true, false, 1, 0, 0},
      {"0 h 0 min a second later", 0, 0, 250, true, false, -1, 0, 1},
      {"4 h not yet passed", 4, 0, 250, true, false, -4 * 3600 + 5, 0, 0},
      {"4 h passed", 4, 0, 250, true, false, -4 * 3600 - 1, 0, 1},
      {"time passed but its limit off", 0, 0, 250, false, false, -60, 0, 0},
      {"the 250th measurement is allowed", 4, 0, 250, false, true, 0, 249, 0},
      {"the 251st is refused", 4, 0, 250, false, true, 0, 250, 1},
      {"count passed but its limit off", 4, 0, 250, false, false, 0, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exp_.Load("QV1234");
    exp_.SetTimeLimitEnabled(c.time);
    exp_.SetMeasurementLimitEnabled(c.count);
    CalibrateAt(c.calibratedAt, c.hours, c.minutes, c.measurements);
    for (int i = 0; i < c.measurementsTaken; ++i) exp_.CountMeasurement();
    if (c.expired != 0) ui->AnswerMessageBox("The calibration has expired.", IDOK);
    EXPECT_EQ(exp_.IsExpired(), c.expired);
    EXPECT_EQ(ui->Pending(), 0u);
    if (c.expired != 0) {
      // The date is gone from memory and from the file, and a save does not bring it back.
      EXPECT_FALSE(exp_.CalibrationDate());
      EXPECT_EQ(Get("CALIBRATION_DATE"), "");
      exp_.Save();
      EXPECT_EQ(Get("CALIBRATION_DATE"), "");
    } else {
      EXPECT_NE(Get("CALIBRATION_DATE"), "");
    }
  }
}

TEST_F(Expiration, DatesParseInTheirOwnFormOnly) {
  struct Case {
    const char* text;
    bool readAsNow;
  };
  const Case cases[] = {
      {"12/17/2030 10:24:11", false},
      {"garbage", true},
      {"", true},
      {"13/45/2030 10:24:11", true},
      {"2030-12-17 10:24:11", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Put("EXPIRATION", c.text);
    Put("bTIME", "1");
    const std::time_t before = plat::Now();
    exp_.Load("QV1234");
    ASSERT_TRUE(exp_.Expiration());
    if (c.readAsNow) {
      EXPECT_GE(*exp_.Expiration(), before);
      // With the time limit on, a measurement a moment later is refused.
      plat::SetClockOffset(2);
      ui->AnswerMessageBox("The calibration has expired.", IDOK);
      EXPECT_EQ(exp_.IsExpired(), 1);
      plat::SetClockOffset(0);
    } else {
      std::time_t expected = 0;
      ASSERT_TRUE(plat::ParseTime(c.text, expected));
      EXPECT_EQ(*exp_.Expiration(), expected);
      EXPECT_EQ(exp_.IsExpired(), 0);
    }
  }
}

TEST_F(Expiration, ABlankCalibrationDateIsNeverCalibrated) {
  // A calibration that expired by time: its date is blank in the file.
  exp_.Load("QV1234");
  exp_.SetTimeLimitEnabled(1);
  CalibrateAt(-5 * 3600, 4, 0, 250);
  const std::string expiration = Get("EXPIRATION");
  ui->AnswerMessageBox("The calibration has expired.", IDOK);
  ASSERT_EQ(exp_.IsExpired(), 1);
  ASSERT_EQ(Get("CALIBRATION_DATE"), "");
  struct Case {
    const char* name;
    const char* date;  // CALIBRATION_DATE as the file holds it
  };
  const Case cases[] = {{"blank", ""}, {"unreadable", "garbage"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("CALIBRATION_DATE", c.date);
    // What a calibration page's OK does with the same limits: load, set the
    // limits and the span from the calibration date, save; then the reload
    // the control panel runs.
    CCalibrationExpiration page;
    page.SetDriverFiles(folder_, "Norbury");
    page.Load("QV1234");
    EXPECT_FALSE(page.CalibrationDate());
    page.SetLimits(4, 0, 250);
    page.SetExpirationSpan(4 * 3600);
    page.SetTimeLimitEnabled(1);
    page.Save();
    EXPECT_EQ(Get("CALIBRATION_DATE"), "");
    EXPECT_EQ(Get("EXPIRATION"), expiration);  // not extended
    exp_.Load("QV1234");
    EXPECT_FALSE(exp_.CalibrationDate());
    ui->AnswerMessageBox("The calibration has expired.", IDOK);
    EXPECT_EQ(exp_.IsExpired(), 1);
    EXPECT_EQ(ui->Pending(), 0u);
  }
  // A new calibration counts from its own date again.
  CalibrateAt(0, 4, 0, 250);
  EXPECT_NE(Get("CALIBRATION_DATE"), "");
  EXPECT_EQ(exp_.IsExpired(), 0);
}

TEST_F(Expiration, StateSurvivesReloads) {
  exp_.Load("QV1234");
  exp_.SetMeasurementLimitEnabled(1);
  CalibrateAt(-100, 4, 0, 250);
  // The restart reached the file at once.
  EXPECT_EQ(Get("CALIBRATION_DATE"), plat::FormatTime(*exp_.CalibrationDate()));
  EXPECT_EQ(Get("MEASUREMENT_COUNT"), "0");
  const auto date = exp_.CalibrationDate();
  exp_.CountMeasurement();
  exp_.CountMeasurement();
  exp_.CountMeasurement();
  // A second object stands for the next driver load.
  exp_.Reload("QV1234");
  EXPECT_EQ(exp_.MeasurementCount(), 3);
  EXPECT_EQ(exp_.CalibrationDate(), date);
  EXPECT_EQ(exp_.GetMeasurementLimitEnabled(), 1);
  CCalibrationExpiration next;
  next.SetDriverFiles(folder_, "Norbury");
  next.Load("QV1234");
  EXPECT_EQ(next.MeasurementCount(), 3);
  EXPECT_EQ(next.CalibrationDate(), date);
}

static std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every step of an emulation works on the emulation's own state: the
// instrument's file (or a file for a serial number that has none) is never
// made or written, and out of emulation the state is the file's again,
// whether a load or the next step follows.
TEST_F(Expiration, EmulationKeepsItsStateInMemory) {
  exp_.Load("QV1234");
  exp_.SetMeasurementLimitEnabled(1);
  CalibrateAt(-100, 4, 0, 2);
  exp_.CountMeasurement();
  exp_.Save();
  const std::string record = Slurp(File("QV1234.INI"));

  struct Case {
    const char* name;
    bool reload;  // out of emulation through a load, else through the next step
  } cases[] = {{"left by a load", true}, {"left without a load", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stComm.bEmulationMode = 1;
    exp_.Reload("QV1234");
    exp_.CountMeasurement();  // the emulation's limit is reached
    ui->AnswerMessageBox("The calibration has expired.", 1);
    EXPECT_EQ(exp_.IsExpired(), 1);
    EXPECT_EQ(exp_.Restart(), 0);
    exp_.CountMeasurement();
    EXPECT_EQ(exp_.ClearCalibrationDate(), 0);
    exp_.Save();
    exp_.Reload("NEW1");  // a serial number without a file
    EXPECT_FALSE(std::filesystem::exists(File("NEW1.INI")));
    exp_.Reload("QV1234");
    EXPECT_EQ(Slurp(File("QV1234.INI")), record);

    stComm.bEmulationMode = 0;
    if (c.reload) exp_.Reload("QV1234");
    EXPECT_EQ(exp_.IsExpired(), 0);  // one of two counted: the file's count
    EXPECT_EQ(exp_.MeasurementCount(), 1);
    EXPECT_EQ(Slurp(File("QV1234.INI")), record);
  }
}

TEST_F(Expiration, SuspendedLimitsLeaveTheFilesFlags) {
  Put("bTIME", "1");
  Put("bMEASUREMENTS", "1");
  exp_.Load("QV1234");
  exp_.SuspendLimits();
  EXPECT_EQ(exp_.GetTimeLimitEnabled(), 0);
  EXPECT_EQ(exp_.GetMeasurementLimitEnabled(), 0);
  exp_.Save();
  EXPECT_EQ(Get("bTIME"), "1");
  EXPECT_EQ(Get("bMEASUREMENTS"), "1");
  // For the rest of this load the limits stay off, also across a reload.
  exp_.Reload("QV1234");
  EXPECT_EQ(exp_.GetTimeLimitEnabled(), 0);
  EXPECT_EQ(Get("bTIME"), "1");
  CCalibrationExpiration next;
  next.SetDriverFiles(folder_, "Norbury");
  next.Load("QV1234");
  EXPECT_EQ(next.GetTimeLimitEnabled(), 1);
  EXPECT_EQ(next.GetMeasurementLimitEnabled(), 1);
}

TEST_F(Expiration, ReadLimitsAndSpan) {
  int h = -1, m = -1, n = -1;
  exp_.ReadLimits(&h, &m, &n);  // before a file was chosen: the defaults
  EXPECT_EQ(h, 4);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(n, 250);
  Put("HOURS", "2");
  Put("MINUTES", "30");
  Put("MEASUREMENTS", "70000");  // a 16-bit key
  exp_.Load("QV1234");
  exp_.ReadLimits(&h, &m, &n);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(m, 30);
  EXPECT_EQ(n, 70000 & 0xFFFF);
  exp_.Restart();
  EXPECT_EQ(*exp_.Expiration() - *exp_.CalibrationDate(), 2 * 3600 + 30 * 60);
  exp_.SetExpirationSpan(60);
  EXPECT_EQ(*exp_.Expiration() - *exp_.CalibrationDate(), 60);
  const auto expiration = exp_.Expiration();
  exp_.SetExpirationSpan(std::nullopt);  // an invalid span changes nothing
  EXPECT_EQ(exp_.Expiration(), expiration);
}

}  // namespace
