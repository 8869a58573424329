// Calibration expiry and the calibration page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <plat/clock.h>
#include <plat/module.h>
#include <plat/profile.h>
#include <plat/ui_script.h>

#include "TestHome.h"
#include "exports/InstrumentDescriptor.h"
#include "panel/CalibrationPage.h"
#include "res/CoreResourceIds.h"
#include "settings/CalibrationExpiry.h"

namespace prof = plat::profile;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Expiry : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = hubrix::test::CurrentHome() + "/Expiry.INI";
    prof::SetModuleProfileName(&plat::ThisModule(), ini_);
  }
  void TearDown() override {
    plat::SetClockOffset(0);
    prof::SetModuleProfileName(&plat::ThisModule(), plat::ThisModule().name);
  }
  std::string Get(const char* key) { return prof::GetString("CALIBRATION", key, "<missing>", ini_); }
  void Put(const char* key, const std::string& value) { prof::WriteString("CALIBRATION", key, value, ini_); }
  // The calibration `secondsAgo` seconds before now, with a time limit.
  void CalibratedAgo(int secondsAgo, int hours, int minutes) {
    expiry_.WriteLimits(hours, minutes, 250);
    expiry_.SetTimeLimitEnabled(1);
    plat::SetClockOffset(-secondsAgo);
    ASSERT_EQ(expiry_.Restart(), 0);
    plat::SetClockOffset(0);
  }

  std::string ini_;
  CCalibrationExpiry expiry_;
};

TEST_F(Expiry, DefaultsAndRestart) {
  int h = 0, m = 0, n = 0;
  expiry_.ReadLimits(h, m, n);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(n, 250);
  EXPECT_EQ(Get("HOURS"), "4");  // every read writes its value back
  expiry_.WriteMeasurementCount(7);
  ASSERT_EQ(expiry_.Restart(), 0);
  const auto date = expiry_.ReadDate();
  const auto expiration = expiry_.ReadExpiration();
  ASSERT_TRUE(date && expiration);
  EXPECT_EQ(*expiration - *date, 4 * 3600);
  EXPECT_EQ(Get("DATE"), plat::FormatTime(*date));
  EXPECT_EQ(expiry_.ReadMeasurementCount(), 0);
  EXPECT_EQ(expiry_.IsExpired(), 0);  // no limit enabled
}

TEST_F(Expiry, TimeLimit) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  struct Case {
    int secondsAgo;
    int expired;
  };
  for (const Case c : {Case{30, 0}, Case{61, 1}}) {
    CalibratedAgo(c.secondsAgo, 0, 1);
    if (c.expired) ui->AnswerMessageBox("The calibration has expired.", IDOK);
    EXPECT_EQ(expiry_.IsExpired(), c.expired) << c.secondsAgo;
    EXPECT_EQ(Get("DATE").empty(), c.expired == 1) << c.secondsAgo;
  }
  // EXPIRATION stays: the message comes at every check until a new calibration.
  ui->AnswerMessageBox("must be recalibrated", IDOK);
  EXPECT_EQ(expiry_.IsExpired(), 1);
  EXPECT_TRUE(ui->WaitIdle());
  EXPECT_TRUE(ui->LogContains(kCalibrationExpiredText));
}

TEST_F(Expiry, ExpirationThatDoesNotParseNeverExpiresByTime) {
  for (const char* text : {"", "not a date", "13/45/2026 99:00:00"}) {
    Put("EXPIRATION", text);
    expiry_.SetTimeLimitEnabled(1);
    plat::SetClockOffset(10L * 365 * 86400);
    EXPECT_EQ(expiry_.IsExpired(), 0) << text;
  }
}

TEST_F(Expiry, MeasurementLimitRefusesTheFourth) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  expiry_.WriteLimits(4, 0, 3);
  expiry_.SetMeasurementLimitEnabled(1);
  ASSERT_EQ(expiry_.Restart(), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expiry_.IsExpired(), 0) << i;
    expiry_.CountMeasurement();
  }
  ui->AnswerMessageBox("expired", IDOK);
  EXPECT_EQ(expiry_.IsExpired(), 1);
  EXPECT_EQ(Get("MEASUREMENT_COUNT"), "3");
  // A calibration restarts the count.
  ASSERT_EQ(expiry_.Restart(), 0);
  EXPECT_EQ(expiry_.IsExpired(), 0);
}

TEST(CalibrationPage, Validation) {
  struct Case {
    int time, meas, hours, minutes, count;
    int text, focus;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 250, IDS_EXPIRY_ZERO_TIME, 0},
      {1, 0, 1, 60, 250, IDS_EXPIRY_MINUTES, 0},
      {1, 0, 1, -1, 250, IDS_EXPIRY_MINUTES, 0},
      {1, 0, 721, 0, 250, IDS_EXPIRY_HOURS, IDC_EXPIRY_HOURS},
      {1, 0, 720, 59, 0, 0, 0},
      {0, 1, 0, 0, 10001, IDS_EXPIRY_MEASUREMENTS, IDC_EXPIRY_COUNT},
      {0, 1, 0, 0, 0, IDS_EXPIRY_MEASUREMENTS, IDC_EXPIRY_COUNT},
      {0, 1, 0, 0, 10000, 0, 0},
      {0, 1, 0, 0, 1, 0, 0},
      {1, 1, 0, 1, 0, IDS_EXPIRY_MEASUREMENTS, IDC_EXPIRY_COUNT},  // both limits: both checked
      {0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CCalibrationPage page;
    page.m_bTimeLimit = c.time;
    page.m_bMeasurementLimit = c.meas;
    page.m_nHours = c.hours;
    page.m_nMinutes = c.minutes;
    page.m_nMeasurements = c.count;
    int focus = -1;
    EXPECT_EQ(page.Validate(&focus), c.text) << c.hours << ":" << c.minutes << " " << c.count;
    EXPECT_EQ(focus, c.focus);
  }
}

// The page on a sheet: a refused value keeps it open with its text; OK
// writes the limits and moves EXPIRATION to the last DATE plus the new span.
TEST_F(Expiry, PageOkMovesTheExpiration) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  CalibratedAgo(3600, 4, 0);
  const auto date = expiry_.ReadDate();
  ASSERT_TRUE(date);

  CCalibrationPage page;  // outlives the sheet that holds it
  plat::ui::PropertySheet sheet("Test");
  sheet.AddPage(&page);
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_HOURS, "0");
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_MINUTES, "0");
  ui->Ok(IDD_CALIBRATION_PAGE);
  ui->AnswerMessageBox("cannot be 0:00", IDOK);
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_HOURS, "2");
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_MINUTES, "30");
  ui->Check(IDD_CALIBRATION_PAGE, IDC_EXPIRY_MEASUREMENTS, true);
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_COUNT, "12");
  ui->Ok(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(ui->WaitIdle());

  EXPECT_EQ(Get("HOURS"), "2");
  EXPECT_EQ(Get("MINUTES"), "30");
  EXPECT_EQ(Get("MEASUREMENTS"), "12");
  EXPECT_EQ(Get("bTIME"), "1");
  EXPECT_EQ(Get("bMEASUREMENTS"), "1");
  const auto expiration = expiry_.ReadExpiration();
  ASSERT_TRUE(expiration);
  EXPECT_EQ(*expiration - *date, 2 * 3600 + 30 * 60);
}

TEST_F(Expiry, PageCancelWritesNothing) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  expiry_.WriteLimits(4, 0, 250);
  CCalibrationPage page;  // outlives the sheet that holds it
  plat::ui::PropertySheet sheet("Test");
  sheet.AddPage(&page);
  ui->Check(IDD_CALIBRATION_PAGE, IDC_EXPIRY_TIME, true);
  ui->SetText(IDD_CALIBRATION_PAGE, IDC_EXPIRY_HOURS, "9");
  ui->Cancel(IDD_CALIBRATION_PAGE);
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(Get("HOURS"), "4");
  EXPECT_EQ(Get("bTIME"), "0");  // read (and written back) when the page opened
}

// In emulation the record is the emulation's, in memory: it starts from the
// file, every step (restart, count, expiry, the page's limits) changes only
// it, and the file stays byte for byte; out of emulation the file's record
// is what every question reads again.
TEST_F(Expiry, EmulationKeepsItsRecordInMemory) {
  plat::ui::ScriptedSession ui([](const std::string& m) { ADD_FAILURE() << m; });
  const std::time_t now = plat::Now();
  const std::string date = plat::FormatTime(now - 3 * 86400);
  Put("MEASUREMENTS", "1");
  Put("bMEASUREMENTS", "1");
  Put("MEASUREMENT_COUNT", "1");
  Put("DATE", date);
  Put("EXPIRATION", plat::FormatTime(now - 2 * 86400));
  const std::string before = Slurp(ini_);

  struct EmulationOn {
    EmulationOn() { stComm.bEmulationMode = 1; }
    ~EmulationOn() { stComm.bEmulationMode = 0; }
  };
  {
    EmulationOn on;
    EXPECT_EQ(expiry_.ReadMeasurementCount(), 1);  // the file's record to start from
    ASSERT_EQ(expiry_.Restart(), 0);
    EXPECT_EQ(expiry_.ReadMeasurementCount(), 0);
    EXPECT_EQ(expiry_.IsExpired(), 0);
    EXPECT_EQ(expiry_.CountMeasurement(), 0);
    ui->AnswerMessageBox("The calibration has expired.", IDOK);
    EXPECT_EQ(expiry_.IsExpired(), 1);
    EXPECT_FALSE(expiry_.ReadDate().has_value());  // cleared, in memory
    expiry_.WriteLimits(8, 30, 500);
    expiry_.SetTimeLimitEnabled(1);
    int h = 0, m = 0, n = 0;
    expiry_.ReadLimits(h, m, n);
    EXPECT_EQ(h * 100 + m, 830);
    EXPECT_EQ(n, 500);
    EXPECT_TRUE(ui->WaitIdle());
    EXPECT_EQ(Slurp(ini_), before);
  }
  // Out of emulation: the real record, as it was.
  EXPECT_EQ(expiry_.ReadMeasurementCount(), 1);
  EXPECT_EQ(expiry_.GetTimeLimitEnabled(), 0);
  EXPECT_EQ(Get("DATE"), date);
  // A new emulation starts again from the file, not from the last one.
  {
    EmulationOn on;
    EXPECT_EQ(expiry_.ReadMeasurementLimit(), 1);
  }
}

}  // namespace
