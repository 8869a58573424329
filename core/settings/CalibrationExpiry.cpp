/*
 * Keeps the calibration's limits, time stamps and measurement count in one settings section and
 * decides whether the calibration has run out. Every access goes through a short-lived Record,
 * which chooses its store when built: the settings section, or the in-memory key list while
 * emulating. Restart stamps DATE, derives EXPIRATION from it and the stored limits, and zeroes the
 * count; CountMeasurement raises the count, and IsExpired compares both. New limits in hours and
 * minutes therefore move EXPIRATION only when it is computed again.
 */
#include "settings/CalibrationExpiry.h"

#include <strings.h>

#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <plat/clock.h>
#include <plat/profile.h>
#include <plat/rc.h>

#include "exports/InstrumentDescriptor.h"
#include "panel/MessageBox.h"
#include "settings/SettingsSection.h"

namespace {

constexpr const char kSection[] = "CALIBRATION";

// The expiry keys as the emulation holds them: in memory only.  A key the
// emulation has not written yet reads as the instrument's file has it,
// read without writing anything; what the emulation writes stays here.  The
// keys are dropped when emulation ends, so the real instrument's record (which
// no emulated step touched) is what the next question reads.
class EmulatedRecord {
 public:
  // Brings the record in line with the emulation flag: dropped out of
  // emulation.  True while emulating.
  bool Follow() {
    if (stComm.bEmulationMode != 0) return true;
    m_keys.clear();
    return false;
  }
  // The first read of a key stores its result, so `def` has no effect on later reads. The sign is
  // taken off by hand because from_chars accepts no minus for an unsigned: "-5" parses as 5 and
  // returns 4294967291, which a cast to int turns back into -5. Text without leading digits, or
  // too large for an unsigned, reads as 0.
  unsigned Int(const char* key, int def) {
    if (const std::string* text = Find(key)) {
      unsigned value = 0;
      const char* first = text->c_str();
      bool negative = *first == '-';
      if (negative) ++first;
      std::from_chars(first, text->c_str() + text->size(), value);
      return negative ? 0u - value : value;
    }
    const unsigned value = plat::profile::GetAppInt(kSection, key, def);
    Put(key, std::to_string(static_cast<int>(value)));
    return value;
  }
  std::string Text(const char* key, const std::string& def) {
    if (const std::string* text = Find(key)) return *text;
    std::string value = plat::profile::GetAppString(kSection, key, def);
    Put(key, value);
    return value;
  }
  void Put(const char* key, std::string value) {
    for (auto& [name, text] : m_keys) {
      if (strcasecmp(name.c_str(), key) == 0) {
        text = std::move(value);
        return;
      }
    }
    m_keys.emplace_back(key, std::move(value));
  }

 private:
  // The pointer goes into m_keys and holds only until the next Put, which may move the entries or
  // replace the text. Key names match without regard to case.
  const std::string* Find(const char* key) const {
    for (const auto& [name, text] : m_keys) {
      if (strcasecmp(name.c_str(), key) == 0) return &text;
    }
    return nullptr;
  }
  std::vector<std::pair<std::string, std::string>> m_keys;
};

EmulatedRecord& TheEmulatedRecord() {
  static EmulatedRecord record;  // the module's own, built on first use
  return record;
}

// The CALIBRATION section as every expiry question reads and writes it:
// the settings INI (each read written back), or in emulation the record in
// memory above.
class Record {
 public:
  // The emulation flag is asked once here, so all exchanges through one Record use the same store
  // even if the flag changes meanwhile.
  Record() : m_emulated(TheEmulatedRecord().Follow()), m_section(kSection) {}
  void ExchangeShort(const char* key, int& value, bool store) {
    if (!m_emulated) {
      m_section.ExchangeShort(key, value, store);
      return;
    }
    EmulatedRecord& record = TheEmulatedRecord();
    if (!store) {
      const unsigned read = record.Int(key, value & 0xFFFF);
      // Only the low 16 bits are replaced; the caller's upper half stays. Loading 5 into
      // 0x00010004 gives 0x00010005. The half is unsigned: -1 is stored as 65535, and loading that
      // into 4 gives 65535.
      value = static_cast<int>((static_cast<unsigned>(value) & 0xFFFF0000u) | (read & 0xFFFFu));
    }
    record.Put(key, std::to_string(static_cast<unsigned>(value) & 0xFFFFu));
  }
  void ExchangeInt(const char* key, int& value, bool store) {
    if (!m_emulated) {
      m_section.ExchangeInt(key, value, store);
      return;
    }
    EmulatedRecord& record = TheEmulatedRecord();
    if (!store) value = static_cast<int>(record.Int(key, value));
    record.Put(key, std::to_string(value));
  }
  void ExchangeString(const char* key, std::string& text, bool store) {
    if (!m_emulated) {
      m_section.ExchangeString(key, text, store);
      return;
    }
    EmulatedRecord& record = TheEmulatedRecord();
    if (!store) text = record.Text(key, text);
    record.Put(key, text);
  }

 private:
  bool m_emulated;
  CSettingsSection m_section;
};

// A text that does not parse becomes an empty optional rather than time 0, so callers can tell a
// missing date from an early one.
CCalibrationExpiry::DateTime ReadDateKey(const char* key) {
  Record section;
  std::string text;
  section.ExchangeString(key, text, false);
  std::time_t t = 0;
  if (!plat::ParseTime(text, t)) return std::nullopt;
  return t;
}

int ReadIntKey(const char* key, int def) {
  Record section;
  int value = def;
  section.ExchangeInt(key, value, false);
  return value;
}

int WriteIntKey(const char* key, int value) {
  Record section;
  section.ExchangeInt(key, value, true);
  return 0;
}

CCalibrationExpiry::DateTime CurrentTime() {
  std::time_t now = plat::Now();
  // -1 is the C library's mark for an unavailable clock; as a plain number it would pass for a
  // date before every expiration.
  if (now == static_cast<std::time_t>(-1)) return std::nullopt;
  return now;
}

}  // namespace

CCalibrationExpiry::Span CCalibrationExpiry::MakeSpan(int hours, int minutes) {
  if (hours < 0 || minutes < 0) return std::nullopt;
  // Widened before multiplying, since large hours would overflow an int. 4 hours 30 minutes give
  // 14400 + 1800 = 16200 seconds. Minutes above 59 are accepted, and 0 and 0 make a valid span of
  // zero.
  return static_cast<long long>(hours) * 3600 + static_cast<long long>(minutes) * 60;
}

int CCalibrationExpiry::WriteLimits(int hours, int minutes, int measurements) {
  Record section;
  section.ExchangeShort("HOURS", hours, true);
  section.ExchangeShort("MINUTES", minutes, true);
  section.ExchangeShort("MEASUREMENTS", measurements, true);
  return 0;
}

int CCalibrationExpiry::ReadLimits(int& hours, int& minutes, int& measurements) {
  Record section;
  // The incoming values serve as defaults for keys that are absent, so they must be set before the
  // exchanges: 4 hours and 250 measurements.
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
  // Compares against the room left above DATE instead of adding first: for a date from 1970 on, a
  // sum too large for time_t is refused before it is formed.
  if (*span > std::numeric_limits<std::time_t>::max() - *date) return 1;
  std::string text = plat::FormatTime(*date + static_cast<std::time_t>(*span));
  Record section;
  section.ExchangeString("EXPIRATION", text, true);
  return 0;
}

int CCalibrationExpiry::ReadMeasurementLimit() {
  Record section;
  int limit = 250;
  section.ExchangeShort("MEASUREMENTS", limit, false);
  return limit;
}

int CCalibrationExpiry::ReadMeasurementCount() { return ReadIntKey("MEASUREMENT_COUNT", 0); }

int CCalibrationExpiry::WriteMeasurementCount(int count) { return WriteIntKey("MEASUREMENT_COUNT", count); }

// Only DATE is emptied. EXPIRATION and the count stay, and IsExpired looks at those, so a limit
// that has passed keeps answering 1 until Restart or a settings change.
int CCalibrationExpiry::ClearDate() {
  Record section;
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
  // Stays at the largest int, because a wrapped, negative count would fall below the limit again.
  WriteMeasurementCount(count < std::numeric_limits<int>::max() ? count + 1 : count);
  return 0;
}

int CCalibrationExpiry::ResetMeasurementCount() { return WriteMeasurementCount(0); }

int CCalibrationExpiry::Restart() {
  int result = 1;
  if (const DateTime now = CurrentTime()) {
    std::string text = plat::FormatTime(*now);
    {
      Record section;
      // DATE has to be stored before SetExpirationSpan below, which reads it back as the start of
      // the span.
      section.ExchangeString("DATE", text, true);
    }
    int hours = 0, minutes = 0, measurements = 0;
    ReadLimits(hours, minutes, measurements);
    const Span span = MakeSpan(hours, minutes);
    if (span) SetExpirationSpan(span);
    result = span ? 0 : 1;
  }
  // Runs even when the clock failed; DATE and EXPIRATION then keep their former values and the
  // result is 1.
  ResetMeasurementCount();
  return result;
}

int CCalibrationExpiry::IsExpired() {
  bool expired = false;
  if (GetTimeLimitEnabled() != 0) {
    const DateTime now = CurrentTime();
    const DateTime expiration = ReadExpiration();
    // Expires only after the stored second has passed, not on it. Without a readable clock or
    // expiration the time limit does not apply.
    if (now && expiration && *now > *expiration) expired = true;
  }
  if (GetMeasurementLimitEnabled() != 0) {
    // With a limit of 250, counts 0 to 249 pass and a count of 250 expires; a limit of 0 expires
    // at once.
    if (ReadMeasurementCount() >= ReadMeasurementLimit()) expired = true;
  }
  if (!expired) return 0;
  MessageBoxText(kCalibrationExpiredText, MB_OK);
  ClearDate();
  return 1;
}
