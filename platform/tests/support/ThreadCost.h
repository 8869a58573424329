// Test support: what a wait cost the calling thread, to show that it blocks
// in the kernel rather than spinning or polling.  Speed is not measured
// here (bench/ does that): a blocking wait uses a small share of the time
// it waits, however slow the machine or heavy the sanitizer, and wakes only
// a few times; a spinning one uses the processor for the whole wait, and a
// polling one wakes at every look.
#pragma once
#include <sys/resource.h>
#include <time.h>

namespace hubrix::test {

// Processor time of the calling thread, ms.
inline double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Times the calling thread gave up the processor of its own accord: each
// block in the kernel that ended counts one.
inline long ThreadWakeUps() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

// The most wake-ups a blocking wait shows: its own start (a helper thread,
// a file lock) and the end of the wait.  A wait that polls every few ms
// over the hundreds of ms these tests wait shows far more.
constexpr long kBlockingWakeUps = 10;

}  // namespace hubrix::test
