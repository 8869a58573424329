// Calibration expiration of the later generations: the limits, the count of
// measurements and the two dates of one instrument, kept in memory and
// stored in the [CALIBRATION] section of the instrument's own calibration
// file <serial>.INI (else <model>.INI) in the driver's folder.
//
// What changes the expiry state reaches the file at once where losing it
// would let an expired calibration pass: Restart saves, ClearCalibrationDate
// clears the date in memory and in the file.  The count is saved by Save;
// callers save before they load again (Reload), so nothing held in memory is
// dropped by a reload.
//
// In emulation the state is the emulation's own: it starts from what the
// instrument's file holds, and is kept in memory only.  No emulated step
// (a load, a calibration, a counted measurement, an expiry) makes, writes,
// counts against or clears the file; the next load out of emulation reads
// the file as the real instrument left it.
#pragma once
#include <ctime>
#include <optional>
#include <string>

class CCalibrationExpiration {
 public:
  // A local date-time; empty for the null date.
  using DateTime = std::optional<std::time_t>;

  static constexpr int kDefaultHours = 4;
  static constexpr int kDefaultMinutes = 0;
  static constexpr int kDefaultMeasurements = 250;

  CCalibrationExpiration();

  // Where the calibration files live and the model whose INI is the fallback.
  void SetDriverFiles(std::string folder, std::string model);
  const std::string& IniPath() const { return m_iniPath; }

  // Chooses the file (<folder>\<serial>.INI, created when missing; the
  // model's INI when the serial is empty, not a serial number's letters and
  // digits, or its file cannot be made) and reads [CALIBRATION] (each key
  // written back).  A blank or unreadable CALIBRATION_DATE is no date
  // (never calibrated, or expired); an unreadable EXPIRATION reads as now.  0.
  int Load(const char* serial);
  // Save, then Load: what memory holds reaches the file before it is read.
  int Reload(const char* serial);
  // Around a connection that may calibrate: a Restart between the two
  // counts for the instrument the connection found, whose file EndConnect
  // reloads (Reload(serial)); then the Restart takes effect and is saved
  // there, not in the file memory held before.
  void BeginConnect();
  int EndConnect(const char* serial);
  // Whether the state in memory is an emulation's (never written).
  bool Emulated() const { return m_bEmulated; }
  // Writes the state (nothing before a Load chose a file, unless
  // SetSaveWithoutFile: then to the module's own settings file; nothing
  // while the state is an emulation's, nor in emulation before a file was
  // read).  While the
  // limits are suspended the flags are written as the file had them.
  int Save();
  // The 6.8 drivers keep the state in their own settings file also when the
  // host never chose a calibration file.
  void SetSaveWithoutFile(bool save) { m_bSaveWithoutFile = save; }

  // 1 when an enabled limit has passed: the expiry message, the calibration
  // date cleared.  0 otherwise.
  int IsExpired();

  int GetTimeLimitEnabled() const { return m_bTime; }
  int GetMeasurementLimitEnabled() const { return m_bMeasurements; }
  int SetTimeLimitEnabled(int enabled);
  int SetMeasurementLimitEnabled(int enabled);
  // The limits are off for the rest of this load (a driver configured to
  // profile); the file keeps its flags.
  void SuspendLimits();
  bool LimitsSuspended() const { return m_bSuspended; }

  int CountMeasurement();
  int MeasurementCount() const { return m_nCount; }
  // After a successful calibration: date now, count 0, expiration date +
  // the time limit; saved at once.  0.
  int Restart();
  int SetLimits(int hours, int minutes, int measurements);
  void GetLimits(int& hours, int& minutes, int& measurements) const;
  // Expiration = calibration date + `seconds` when both are valid; without
  // a calibration date (never calibrated, or expired) the expiration stays
  // as it is.  0.
  int SetExpirationSpan(std::optional<long long> seconds);
  // HOURS, MINUTES, MEASUREMENTS from the file (defaults 4, 0, 250).  0.
  int ReadLimits(int* hours, int* minutes, int* measurements);
  // Clears the calibration date in memory and writes it empty.  0.
  int ClearCalibrationDate();

  DateTime CalibrationDate() const { return m_calibrationDate; }
  DateTime Expiration() const { return m_expiration; }

 private:
  template <class Section>
  void LoadKeys(Section& section);
  // Before a step on the state: in emulation the state becomes the
  // emulation's (what a real session left unsaved is saved first); out of
  // it, an emulation's state gives way to the instrument's file.
  void FollowEmulation();

  std::string m_folder;
  std::string m_model;
  std::string m_iniPath;
  int m_nHours = kDefaultHours;
  int m_nMinutes = kDefaultMinutes;
  int m_nMeasurements = kDefaultMeasurements;
  int m_bTime = 0;
  int m_bMeasurements = 0;
  int m_nCount = 0;
  DateTime m_expiration;
  DateTime m_calibrationDate;
  // The flags as the file has them, written while the limits are suspended.
  bool m_bSuspended = false;
  bool m_bSaveWithoutFile = false;
  bool m_bEmulated = false;
  bool m_connecting = false;
  bool m_restartOwed = false;
  int m_bFileTime = 0;
  int m_bFileMeasurements = 0;
};

// The module's one calibration expiration.
CCalibrationExpiration& TheCalibrationExpiration();

// The message IsExpired shows.
inline constexpr const char kCalibrationExpiredMessage[] =
    "The calibration has expired. The instrument must be recalibrated before taking measurements.";
