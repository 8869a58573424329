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

// The scale in force (1.0 unless HUBRIX_TIME_SCALE says otherwise; the
// variable is read once, at the first use of the clock; a value that is not
// a positive number counts as 1).
PLAT_API double TimeScale();
// Sets the scale for this process (tests); 0 or less restores the environment's.
// The tick count goes on from where it stands, at the new rate.
PLAT_API void SetTimeScale(double scale);

// Monotonic milliseconds in scaled time, wrapping at 2^32 like the original.
// At scale 1 it is the system's monotonic clock in milliseconds.
PLAT_API std::uint32_t TickCount();
// The same without wrapping.
PLAT_API std::uint64_t TickCount64();
// Real milliseconds for `ms` of scaled time, rounded up (kInfinite stays
// kInfinite; a positive wait never becomes 0).
PLAT_API std::int64_t RealMs(std::uint32_t ms);
// Sleeps `ms` of scaled time in the kernel (0 yields; kInfinite never returns).
PLAT_API void Sleep(std::uint32_t ms);

// Wall-clock seconds since the epoch (a test may shift it by an offset).
PLAT_API std::time_t Now();
PLAT_API void SetClockOffset(std::int64_t seconds);

// Local time as text: "%m/%d/%Y %H:%M:%S" unless another strftime format is
// given (null: the default); "" when the time cannot be converted.
PLAT_API std::string FormatTime(std::time_t t, const char* format = "%m/%d/%Y %H:%M:%S");
// Parses the system's date texts as local time: "M/D/YYYY" with one or two
// digits for month and day, optionally followed by "H:MM" or "H:MM:SS"
// ("12/17/2026 10:24:11", "12/17/2026" is midnight), blanks around allowed.
// False, and `out` untouched, when the text is not a valid date and time
// ("13/45/2020", "02/30/2021", "", garbage, anything after the time).
PLAT_API bool ParseTime(std::string_view text, std::time_t& out);

}  // namespace plat
