/*
 * Keeps two independent kinds of time: a scaled monotonic clock behind tick counts and waits, and
 * a wall clock shifted by a settable offset in seconds. Tick reads and scale changes share one
 * mutex-guarded clock object, created on first use; sleeping reads its scale once through RealMs
 * and then waits in real time. The wall-clock offset is a separate atomic that the scale doesn't
 * touch. Text conversion works in local time, and parsing consumes a string view from the front
 * through small helpers.
 */
#include "plat/clock.h"
#include "plat/number.h"

#include <errno.h>
#include <stdlib.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>

namespace plat {
namespace {

double ScaleFromEnvironment() {
  const char* env = getenv("HUBRIX_TIME_SCALE");
  if (env == nullptr || *env == '\0') return 1.0;
  const std::optional<double> v = ReadWholeDecimal(env);
  if (!v || *v <= 0.0) return 1.0;
  return *v;
}

std::int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The scaled clock runs piecewise: from the moment the scale last changed
// it advances by real elapsed time divided by the scale, so a change of
// scale never makes it jump or run backwards.  At scale 1 it matches the
// monotonic clock in milliseconds.
struct ScaledClock {
  // Guards scale and the two base values, which must change together; envScale is fixed at
  // construction.
  std::mutex m;
  double envScale;
  double scale;
  std::int64_t baseRealNs;
  double baseScaledMs;

  ScaledClock() : envScale(ScaleFromEnvironment()), scale(envScale) {
    baseRealNs = MonotonicNs();
    baseScaledMs = static_cast<double>(baseRealNs) / 1e6;
  }

  // The caller holds m. With scale 0.1, 50 real ms after the base add 500 scaled ms.
  double NowLocked(std::int64_t realNs) const {
    return baseScaledMs + static_cast<double>(realNs - baseRealNs) / 1e6 / scale;
  }
};

ScaledClock& Clock() {
  // Never destroyed: threads may still ask for the time while the process ends.
  static ScaledClock* clock = new ScaledClock;
  return *clock;
}

std::atomic<std::int64_t> g_clockOffset{0};

// On failure both `s` and `out` are left unchanged. With maxDigits 2, "123" fails instead of
// yielding 12 and leaving the 3 behind.
bool ReadNumber(std::string_view& s, int minDigits, int maxDigits, int& out) {
  int n = 0;
  int value = 0;
  while (n < static_cast<int>(s.size()) && n < maxDigits &&
         std::isdigit(static_cast<unsigned char>(s[n]))) {
    value = value * 10 + (s[n] - '0');
    ++n;
  }
  if (n < minDigits) return false;
  // More digits than allowed: not one of our texts.
  if (n < static_cast<int>(s.size()) && std::isdigit(static_cast<unsigned char>(s[n]))) return false;
  s.remove_prefix(n);
  out = value;
  return true;
}

bool Expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

void SkipBlanks(std::string_view& s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
}

// `month` must be 1 to 12, since it indexes the table; ParseTime tests that earlier in the same
// condition.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

double TimeScale() {
  ScaledClock& c = Clock();
  std::lock_guard<std::mutex> lock(c.m);
  return c.scale;
}

void SetTimeScale(double scale) {
  ScaledClock& c = Clock();
  std::lock_guard<std::mutex> lock(c.m);
  std::int64_t now = MonotonicNs();
  // The elapsed stretch must be settled at the old scale before the base and scale move; otherwise
  // it would be divided by the new scale and the clock would jump.
  c.baseScaledMs = c.NowLocked(now);
  c.baseRealNs = now;
  // Zero, negative, NaN or infinite input restores the scale taken from the environment.
  c.scale = (scale > 0.0 && std::isfinite(scale)) ? scale : c.envScale;
}

std::uint64_t TickCount64() {
  ScaledClock& c = Clock();
  std::int64_t now = MonotonicNs();
  std::lock_guard<std::mutex> lock(c.m);
  double ms = c.NowLocked(now);
  return ms <= 0.0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Wraps to 0 after 2^32 scaled ms, about 49.7 days.
std::uint32_t TickCount() { return static_cast<std::uint32_t>(TickCount64()); }

std::int64_t RealMs(std::uint32_t ms) {
  if (ms == kInfinite) return kInfinite;
  if (ms == 0) return 0;
  // Rounds up so a short wait doesn't shrink to none: 5 ms at scale 0.1 is 0.5, which becomes 1.
  double real = std::ceil(static_cast<double>(ms) * TimeScale());
  if (real < 1.0) return 1;
  // A scale above 1 may stretch a finite wait past kInfinite; it stays finite.
  if (real >= static_cast<double>(kInfinite)) return static_cast<std::int64_t>(kInfinite) - 1;
  return static_cast<std::int64_t>(real);
}

void Sleep(std::uint32_t ms) {
  if (ms == kInfinite) {
    for (;;) pause();
  }
  std::int64_t real = RealMs(ms);
  if (real <= 0) {
    sched_yield();
    return;
  }
  // An absolute deadline lets the wait resume after a signal without growing longer. A scale
  // change during the sleep doesn't move it.
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += real / 1000;
  deadline.tv_nsec += (real % 1000) * 1000000;
  // Both addends are below one second, so a single carry is enough.
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::time_t Now() { return time(nullptr) + static_cast<std::time_t>(g_clockOffset.load()); }

void SetClockOffset(std::int64_t seconds) { g_clockOffset.store(seconds); }

std::string FormatTime(std::time_t t, const char* format) {
  if (format == nullptr) format = "%m/%d/%Y %H:%M:%S";
  if (*format == '\0') return {};
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return {};
  // strftime gives 0 both for "too small" and for an empty result; a bounded
  // number of larger tries tells them apart well enough.
  for (std::size_t size = 64; size <= 16384; size *= 4) {
    std::string out(size, '\0');
    std::size_t n = strftime(out.data(), out.size(), format, &local);
    if (n > 0) {
      out.resize(n);
      return out;
    }
  }
  return {};
}

bool ParseTime(std::string_view text, std::time_t& out) {
  std::string_view s = text;
  SkipBlanks(s);
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(s, 1, 2, month) || !Expect(s, '/') || !ReadNumber(s, 1, 2, day) ||
      !Expect(s, '/') || !ReadNumber(s, 4, 4, year)) {
    return false;
  }
  SkipBlanks(s);
  if (!s.empty()) {
    if (!ReadNumber(s, 1, 2, hour) || !Expect(s, ':') || !ReadNumber(s, 1, 2, minute)) return false;
    // Seconds are optional, but a second colon requires them: "12:30" passes and "12:30:" fails.
    if (!s.empty() && s.front() == ':' && (s.remove_prefix(1), !ReadNumber(s, 1, 2, second))) {
      return false;
    }
    SkipBlanks(s);
    if (!s.empty()) return false;
  }
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime decide whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  // A result of -1 is also the valid time one second before the epoch, so errno is cleared first
  // to tell it from a failure.
  errno = 0;
  std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && errno != 0) return false;
  out = t;
  return true;
}

}  // namespace plat
