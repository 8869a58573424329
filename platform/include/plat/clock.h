// The platform clock.  Every sleep, wait and time-out of the system goes
// through here.  HUBRIX_TIME_SCALE (tests only, e.g. 0.01) scales them all:
// a wait of 15000 ms then lasts 150 ms of real time, and TickCount() runs
// 100 times faster, so code that measures elapsed ticks sees the same numbers.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "plat/export.h"

namespace plat {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The scale in force (1.0 unless HUBRIX_TIME_SCALE says otherwise).
PLAT_API double TimeScale();
// Sets the scale for this process (tests); 0 or less restores the environment's.
PLAT_API void SetTimeScale(double scale);

// Monotonic milliseconds in scaled time, wrapping at 2^32 like the original.
PLAT_API std::uint32_t TickCount();
// The same without wrapping.
PLAT_API std::uint64_t TickCount64();
// Real milliseconds for `ms` of scaled time (kInfinite stays kInfinite; a
// positive wait never becomes 0).
PLAT_API std::int64_t RealMs(std::uint32_t ms);
// Sleeps `ms` of scaled time.
PLAT_API void Sleep(std::uint32_t ms);

// Wall-clock seconds since the epoch (a test may shift it by an offset).
PLAT_API std::time_t Now();
PLAT_API void SetClockOffset(std::int64_t seconds);

// Local time as text: "%m/%d/%Y %H:%M:%S" unless another strftime format is given.
PLAT_API std::string FormatTime(std::time_t t, const char* format = "%m/%d/%Y %H:%M:%S");
// Parses the system's date texts ("12/17/2026 10:24:11", and a date alone)
// as local time; false when the text is not a valid date.
PLAT_API bool ParseTime(std::string_view text, std::time_t& out);

}  // namespace plat
