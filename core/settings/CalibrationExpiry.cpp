#include "settings/CalibrationExpiry.h"

#include <limits>
#include <string>

#include <plat/clock.h>
#include <plat/rc.h>

#include "panel/MessageBox.h"
#include "settings/SettingsSection.h"

namespace {

constexpr const char kSection[] = "CALIBRATION";

CCalibrationExpiry::DateTime ReadDateKey(const char* key) {
  CSettingsSection section(kSection);
  std::string text;
  section.ExchangeString(key, text, false);
  std::time_t t = 0;
  if (!plat::ParseTime(text, t)) return std::nullopt;
  return t;
}

int ReadIntKey(const char* key, int def) {
  CSettingsSection section(kSection);
  int value = def;
  section.ExchangeInt(key, value, false);
  return value;
}

int WriteIntKey(const char* key, int value) {
  CSettingsSection section(kSection);
  section.ExchangeInt(key, value, true);
  return 0;
}

CCalibrationExpiry::DateTime CurrentTime() {
  std::time_t now = plat::Now();
  if (now == static_cast<std::time_t>(-1)) return std::nullopt;
  return now;
}

}  // namespace

CCalibrationExpiry::Span CCalibrationExpiry::MakeSpan(int hours, int minutes) {
  if (hours < 0 || minutes < 0) return std::nullopt;
  return static_cast<long long>(hours) * 3600 + static_cast<long long>(minutes) * 60;
}

int CCalibrationExpiry::WriteLimits(int hours, int minutes, int measurements) {
  CSettingsSection section(kSection);
  section.ExchangeShort("HOURS", hours, true);
  section.ExchangeShort("MINUTES", minutes, true);
  section.ExchangeShort("MEASUREMENTS", measurements, true);
  return 0;
}

int CCalibrationExpiry::ReadLimits(int& hours, int& minutes, int& measurements) {
  CSettingsSection section(kSection);
  hours = 4;
  minutes = 0;
  measurements = 250;
  section.ExchangeShort("HOURS", hours, false);
  section.ExchangeShort("MINUTES", minutes, false);
  section.ExchangeShort("MEASUREMENTS", measurements, false);
  return 0;
}

CCalibrationExpiry::DateTime CCalibrationExpiry::ReadDate() { return ReadDateKey("DATE"); }

CCalibrationExpiry::DateTime CCalibrationExpiry::ReadExpiration() { return ReadDateKey("EXPIRATION"); }

int CCalibrationExpiry::SetExpirationSpan(const Span& span) {
  if (!span) return 1;
  const DateTime date = ReadDate();
  if (!date) return 1;
  if (*span > std::numeric_limits<std::time_t>::max() - *date) return 1;
  std::string text = plat::FormatTime(*date + static_cast<std::time_t>(*span));
  CSettingsSection section(kSection);
  section.ExchangeString("EXPIRATION", text, true);
  return 0;
}

int CCalibrationExpiry::ReadMeasurementLimit() {
  CSettingsSection section(kSection);
  int limit = 250;
  section.ExchangeShort("MEASUREMENTS", limit, false);
  return limit;
}

int CCalibrationExpiry::ReadMeasurementCount() { return ReadIntKey("MEASUREMENT_COUNT", 0); }

int CCalibrationExpiry::WriteMeasurementCount(int count) { return WriteIntKey("MEASUREMENT_COUNT", count); }

int CCalibrationExpiry::ClearDate() {
  CSettingsSection section(kSection);
  std::string empty;
  section.ExchangeString("DATE", empty, true);
  return 0;
}

int CCalibrationExpiry::GetTimeLimitEnabled() { return ReadIntKey("bTIME", 0); }

int CCalibrationExpiry::SetTimeLimitEnabled(int enabled) { return WriteIntKey("bTIME", enabled); }

int CCalibrationExpiry::GetMeasurementLimitEnabled() { return ReadIntKey("bMEASUREMENTS", 0); }

int CCalibrationExpiry::SetMeasurementLimitEnabled(int enabled) {
  return WriteIntKey("bMEASUREMENTS", enabled);
}

int CCalibrationExpiry::CountMeasurement() {
  const int count = ReadMeasurementCount();
  WriteMeasurementCount(count < std::numeric_limits<int>::max() ? count + 1 : count);
  return 0;
}

int CCalibrationExpiry::ResetMeasurementCount() { return WriteMeasurementCount(0); }

int CCalibrationExpiry::Restart() {
  int result = 1;
  if (const DateTime now = CurrentTime()) {
    std::string text = plat::FormatTime(*now);
    {
      CSettingsSection section(kSection);
      section.ExchangeString("DATE", text, true);
    }
    int hours = 0, minutes = 0, measurements = 0;
    ReadLimits(hours, minutes, measurements);
    const Span span = MakeSpan(hours, minutes);
    if (span) SetExpirationSpan(span);
    result = span ? 0 : 1;
  }
  ResetMeasurementCount();
  return result;
}

int CCalibrationExpiry::IsExpired() {
  bool expired = false;
  if (GetTimeLimitEnabled() != 0) {
    const DateTime now = CurrentTime();
    const DateTime expiration = ReadExpiration();
    if (now && expiration && *now > *expiration) expired = true;
  }
  if (GetMeasurementLimitEnabled() != 0) {
    if (ReadMeasurementCount() >= ReadMeasurementLimit()) expired = true;
  }
  if (!expired) return 0;
  MessageBoxText(kCalibrationExpiredText, MB_OK);
  ClearDate();
  return 1;
}
