// Calibration expiry: refuses measurements once the calibration is too old,
// by elapsed time, by number of measurements, or both.  Stateless: every
// question re-reads the `CALIBRATION` section of the driver's settings INI
// (and writes the value back, as every settings read does).
//
// In emulation the section is the emulation's own and lives in memory only:
// it starts from what the file holds (read, never written), and no emulated
// step (a calibration, a counted measurement, an expiry, the calibration
// page's limits) writes, counts against or clears the real instrument's
// record.  Out of emulation the file is read again as the real steps left it.
#pragma once
#include <ctime>
#include <optional>

class CCalibrationExpiry {
 public:
  // A local date-time; empty when the text is not a valid date.
  using DateTime = std::optional<std::time_t>;
  // A span in seconds; empty when invalid.
  using Span = std::optional<long long>;

  static Span MakeSpan(int hours, int minutes);

  int WriteLimits(int hours, int minutes, int measurements);
  int ReadLimits(int& hours, int& minutes, int& measurements);
  DateTime ReadDate();
  DateTime ReadExpiration();
  // EXPIRATION = DATE + span: 0; an invalid span or sum writes nothing: 1.
  int SetExpirationSpan(const Span& span);
  int ReadMeasurementLimit();
  int ReadMeasurementCount();
  int WriteMeasurementCount(int count);
  int ClearDate();
  int GetTimeLimitEnabled();
  int SetTimeLimitEnabled(int enabled);
  int GetMeasurementLimitEnabled();
  int SetMeasurementLimitEnabled(int enabled);
  int CountMeasurement();
  int ResetMeasurementCount();
  // After a successful calibration: DATE = now, EXPIRATION = now + the time
  // limit, count reset.  0; 1 when the time or the span is invalid.
  int Restart();
  // 1 when a limit that is enabled has passed: shows the expiry message and
  // clears DATE.  0 otherwise.
  int IsExpired();
};

// The message IsExpired shows.
constexpr const char kCalibrationExpiredText[] =
    "The calibration has expired. The instrument must be recalibrated before taking measurements.";
