#include "CalibrationExpiration.h"

#include <utility>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>

#include "exports/InstrumentDescriptorEx.h"

#include "panel/MessageBox.h"
#include "settings/ModuleSettingsFile.h"
#include "settings/SettingsSection.h"

namespace {

constexpr const char kSection[] = "CALIBRATION";

// A serial number that may name a file: ASCII letters and digits only.
bool IsFileNameSafe(const std::string& serial) {
  if (serial.empty()) return false;
  for (unsigned char c : serial) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

std::string DateText(const CCalibrationExpiration::DateTime& date) {
  return date ? plat::FormatTime(*date) : std::string();
}

// A date in the fixed form it is written in; anything else reads as now.
std::time_t ParseDate(const std::string& text) {
  std::time_t t = 0;
  return plat::ParseTime(text, t) ? t : plat::Now();
}

// The calibration date: a blank (or unreadable) one means never calibrated
// (or expired), never "now", so that nothing counts from it.
CCalibrationExpiration::DateTime ParseCalibrationDate(const std::string& text) {
  std::time_t t = 0;
  if (plat::ParseTime(text, t)) return t;
  return std::nullopt;
}

// The [CALIBRATION] section of one calibration file for the life of the object.
class CalibrationSection {
 public:
  // Its keys go into the file together, as one change of it.
  explicit CalibrationSection(const std::string& path) : m_section(kSection) {
    m_section.PushProfileFile(path.c_str());
    m_section.CollectWrites();
  }
  ~CalibrationSection() {
    m_section.FlushWrites();
    m_section.PopProfileFile();
  }
  CSettingsSection* operator->() { return &m_section; }

 private:
  CSettingsSection m_section;
};

// The keys of one calibration file read without writing anything: what an
// emulation reads of a real instrument's file.  A missing file reads as
// the defaults and is not made.
class ReadOnlySection {
 public:
  explicit ReadOnlySection(const std::string& path) : m_file(plat::profile::ProfileFile(path)) {}
  void ExchangeShort(const char* key, int& value, bool) {
    value = static_cast<int>(plat::profile::GetInt(kSection, key, value & 0xFFFF, m_file) & 0xFFFFu);
  }
  void ExchangeInt(const char* key, int& value, bool) {
    value = static_cast<int>(plat::profile::GetInt(kSection, key, value, m_file));
  }
  void ExchangeString(const char* key, std::string& text, bool) {
    text = plat::profile::GetString(kSection, key, text, m_file);
  }
  ReadOnlySection* operator->() { return this; }

 private:
  std::string m_file;
};

bool EmulationOn() { return stComm.bEmulationMode != 0; }

}  // namespace

CCalibrationExpiration& TheCalibrationExpiration() {
  static CCalibrationExpiration expiration;  // built on first use, before any load
  return expiration;
}

CCalibrationExpiration::CCalibrationExpiration()
    : m_expiration(plat::Now()), m_calibrationDate(plat::Now()) {}

void CCalibrationExpiration::SetDriverFiles(std::string folder, std::string model) {
  m_folder = std::move(folder);
  m_model = std::move(model);
}

int CCalibrationExpiration::Load(const char* serial) {
  const std::string name = serial != nullptr ? serial : "";
  const std::string modelPath = m_folder + "\\" + m_model + ".INI";
  const std::string own = IsFileNameSafe(name) ? m_folder + "\\" + name + ".INI" : std::string();
  if (EmulationOn()) {
    // An emulation starts from what the instrument's file holds and keeps
    // its own calibration in memory: the file is read, never made or
    // written.  A second load of the same file keeps the emulated state.
    const std::string path = !own.empty() ? own : modelPath;
    if (m_bEmulated && path == m_iniPath) return 0;
    m_iniPath = path;
    m_bEmulated = true;
    ReadOnlySection section(m_iniPath);
    LoadKeys(section);
    return 0;
  }
  m_bEmulated = false;
  m_iniPath = modelPath;
  if (!own.empty() && OpenOrCreateFile(own)) m_iniPath = own;
  if (m_iniPath == modelPath) OpenOrCreateFile(modelPath);
  CalibrationSection section(m_iniPath);
  LoadKeys(section);
  return 0;
}

template <class Section>
void CCalibrationExpiration::LoadKeys(Section& section) {
  // Missing limits and count take their defaults; missing flags keep the
  // current ones.
  m_nHours = kDefaultHours;
  m_nMinutes = kDefaultMinutes;
  m_nMeasurements = kDefaultMeasurements;
  m_nCount = 0;
  section->ExchangeShort("HOURS", m_nHours, false);
  section->ExchangeShort("MINUTES", m_nMinutes, false);
  section->ExchangeShort("MEASUREMENTS", m_nMeasurements, false);
  std::string text;
  section->ExchangeString("EXPIRATION", text, false);
  m_expiration = ParseDate(text);
  text.clear();
  section->ExchangeString("CALIBRATION_DATE", text, false);
  m_calibrationDate = ParseCalibrationDate(text);
  int fileTime = m_bSuspended ? m_bFileTime : m_bTime;
  int fileMeasurements = m_bSuspended ? m_bFileMeasurements : m_bMeasurements;
  section->ExchangeInt("bTIME", fileTime, false);
  section->ExchangeInt("bMEASUREMENTS", fileMeasurements, false);
  m_bFileTime = fileTime;
  m_bFileMeasurements = fileMeasurements;
  if (!m_bSuspended) {
    m_bTime = fileTime;
    m_bMeasurements = fileMeasurements;
  }
  section->ExchangeInt("MEASUREMENT_COUNT", m_nCount, false);
}

int CCalibrationExpiration::Reload(const char* serial) {
  Save();
  return Load(serial);
}

void CCalibrationExpiration::FollowEmulation() {
  const bool on = EmulationOn();
  if (on && !m_bEmulated) {
    Save();  // what a real session left unsaved (its count) stays its own
    m_bEmulated = true;
  } else if (!on && m_bEmulated) {
    // Out of emulation without a new load: the instrument's own record
    // again, as the real steps left it.
    m_bEmulated = false;
    if (m_iniPath.empty()) return;
    OpenOrCreateFile(m_iniPath);
    CalibrationSection section(m_iniPath);
    LoadKeys(section);
  }
}

int CCalibrationExpiration::Save() {
  // An emulation's state is never written; nor, in emulation, a state no
  // file was read for (nothing of a real session to keep).
  if (m_bEmulated || (EmulationOn() && m_iniPath.empty())) return 0;
  if (m_iniPath.empty() && !m_bSaveWithoutFile) return 0;
  CalibrationSection section(m_iniPath);
  int fileTime = m_bSuspended ? m_bFileTime : m_bTime;
  int fileMeasurements = m_bSuspended ? m_bFileMeasurements : m_bMeasurements;
  section->ExchangeInt("bTIME", fileTime, true);
  section->ExchangeInt("bMEASUREMENTS", fileMeasurements, true);
  std::string date = DateText(m_calibrationDate);
  section->ExchangeString("CALIBRATION_DATE", date, true);
  std::string expiration = DateText(m_expiration);
  section->ExchangeString("EXPIRATION", expiration, true);
  section->ExchangeShort("HOURS", m_nHours, true);
  section->ExchangeShort("MINUTES", m_nMinutes, true);
  section->ExchangeShort("MEASUREMENTS", m_nMeasurements, true);
  section->ExchangeInt("MEASUREMENT_COUNT", m_nCount, true);
  return 0;
}

int CCalibrationExpiration::IsExpired() {
  FollowEmulation();
  bool expired = false;
  if (m_bTime != 0 && m_expiration && plat::Now() > *m_expiration) expired = true;
  if (m_bMeasurements != 0 && m_nCount >= m_nMeasurements) expired = true;
  if (!expired) return 0;
  MessageBoxText(kCalibrationExpiredMessage, MB_OK);
  ClearCalibrationDate();
  return 1;
}

int CCalibrationExpiration::SetTimeLimitEnabled(int enabled) {
  m_bTime = enabled;
  if (m_bSuspended) m_bFileTime = enabled;
  return 0;
}

int CCalibrationExpiration::SetMeasurementLimitEnabled(int enabled) {
  m_bMeasurements = enabled;
  if (m_bSuspended) m_bFileMeasurements = enabled;
  return 0;
}

void CCalibrationExpiration::SuspendLimits() {
  if (!m_bSuspended) {
    m_bFileTime = m_bTime;
    m_bFileMeasurements = m_bMeasurements;
    m_bSuspended = true;
  }
  m_bTime = 0;
  m_bMeasurements = 0;
}

int CCalibrationExpiration::CountMeasurement() {
  FollowEmulation();
  ++m_nCount;
  return 0;
}

int CCalibrationExpiration::Restart() {
  if (m_connecting) {
    // Counted for the instrument whose file the connection's reload chooses.
    m_restartOwed = true;
    return 0;
  }
  FollowEmulation();
  m_calibrationDate = plat::Now();
  m_nCount = 0;
  m_expiration = *m_calibrationDate + static_cast<std::time_t>(m_nHours) * 3600 +
                 static_cast<std::time_t>(m_nMinutes) * 60;
  Save();
  return 0;
}

int CCalibrationExpiration::SetLimits(int hours, int minutes, int measurements) {
  m_nHours = hours;
  m_nMinutes = minutes;
  m_nMeasurements = measurements;
  return 0;
}

void CCalibrationExpiration::GetLimits(int& hours, int& minutes, int& measurements) const {
  hours = m_nHours;
  minutes = m_nMinutes;
  measurements = m_nMeasurements;
}

int CCalibrationExpiration::SetExpirationSpan(std::optional<long long> seconds) {
  if (seconds && m_calibrationDate) m_expiration = *m_calibrationDate + static_cast<std::time_t>(*seconds);
  return 0;
}

int CCalibrationExpiration::ReadLimits(int* hours, int* minutes, int* measurements) {
  int h = kDefaultHours, m = kDefaultMinutes, n = kDefaultMeasurements;
  if (!m_iniPath.empty() && m_bEmulated) {
    ReadOnlySection section(m_iniPath);
    section->ExchangeShort("HOURS", h, false);
    section->ExchangeShort("MINUTES", m, false);
    section->ExchangeShort("MEASUREMENTS", n, false);
  } else if (!m_iniPath.empty()) {
    CalibrationSection section(m_iniPath);
    section->ExchangeShort("HOURS", h, false);
    section->ExchangeShort("MINUTES", m, false);
    section->ExchangeShort("MEASUREMENTS", n, false);
  }
  if (hours != nullptr) *hours = h;
  if (minutes != nullptr) *minutes = m;
  if (measurements != nullptr) *measurements = n;
  return 0;
}

int CCalibrationExpiration::ClearCalibrationDate() {
  FollowEmulation();
  m_calibrationDate.reset();
  if (!m_iniPath.empty() && !m_bEmulated) {
    CalibrationSection section(m_iniPath);
    std::string empty;
    section->ExchangeString("CALIBRATION_DATE", empty, true);
  }
  return 0;
}

void CCalibrationExpiration::BeginConnect() {
  m_connecting = true;
  m_restartOwed = false;
}

int CCalibrationExpiration::EndConnect(const char* serial) {
  m_connecting = false;
  Reload(serial);
  if (m_restartOwed) {
    m_restartOwed = false;
    Restart();
  }
  return 0;
}
