// Helper program for the platform tests, run as a child process:
//   plat_child lock <name> [ms]  prints "waiting", locks the named mutex
//                                (ms of scaled time, default no limit), prints
//                                "result <code> elapsed <real ms> cpu <ms>
//                                wakes <n>" (the process's processor time, the
//                                waiting thread's voluntary wake-ups);
//                                when it owns the lock it waits for a line
//                                "unlock" or the end of its input, unlocks
//                                and prints "unlocked <0|1>".
//   plat_child hide-exe          makes its /proc entry unreadable to others,
//                                prints "ready", waits for the end of its input.
//   plat_child name-of <pid>     (dropping root first) prints "name <name>
//                                path <path>" as the process finder sees <pid>,
//                                or "missing".
//   plat_child scale             prints "scale <TimeScale()>".
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "ThreadCost.h"
#include "plat/clock.h"
#include "plat/number.h"
#include "plat/process.h"
#include "plat/sync.h"

namespace {

double Ms(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void WaitForInputEnd() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "unlock") return;
  }
}

int Lock(const char* name, std::uint32_t ms) {
  plat::NamedMutex mutex(name);
  printf("waiting\n");
  fflush(stdout);
  double real0 = Ms(CLOCK_MONOTONIC), cpu0 = Ms(CLOCK_PROCESS_CPUTIME_ID);
  const long wakes0 = hubrix::test::ThreadWakeUps();
  std::uint32_t r = mutex.Lock(ms);
  const long wakes = hubrix::test::ThreadWakeUps() - wakes0;
  std::fputs(plat::DecimalText("result %u elapsed %.0f cpu %.0f wakes %ld\n", r, Ms(CLOCK_MONOTONIC) - real0,
         Ms(CLOCK_PROCESS_CPUTIME_ID) - cpu0, wakes).c_str(), stdout);
  fflush(stdout);
  if (r != plat::kWaitObject0 && r != plat::kWaitAbandoned) return 0;
  WaitForInputEnd();
  printf("unlocked %d\n", mutex.Unlock() ? 1 : 0);
  fflush(stdout);
  return 0;
}

int NameOf(int pid) {
  if (geteuid() == 0) {
    // Without root's rights another user's /proc/<pid>/exe cannot be read.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) {
      perror("dropping root");
      return 2;
    }
  }
  for (const plat::ProcessInfo& p : plat::EnumerateProcesses()) {
    if (p.pid == pid) {
      printf("name %s path %s\n", p.name.c_str(), p.path.c_str());
      return 0;
    }
  }
  printf("missing\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "lock") == 0) {
    return Lock(argv[2], argc >= 4 ? static_cast<std::uint32_t>(strtoul(argv[3], nullptr, 10))
                                    : plat::kInfinite);
  }
  if (argc >= 2 && strcmp(argv[1], "hide-exe") == 0) {
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    printf("ready\n");
    fflush(stdout);
    WaitForInputEnd();
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "name-of") == 0) return NameOf(atoi(argv[2]));
  if (argc >= 2 && strcmp(argv[1], "scale") == 0) {
    std::fputs(plat::DecimalText("scale %g\n", plat::TimeScale()).c_str(), stdout);
    return 0;
  }
  fprintf(stderr, "usage: plat_child lock <name> [ms] | hide-exe | name-of <pid> | scale\n");
  return 2;
}
