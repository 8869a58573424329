// Whole-process benchmark of Reapit: with 500 processes of our own running
// besides whatever else runs, the wall time from Reapit's start until its
// target has ended (the slowest of a few runs).  Target: within 1 s.
//
//   reapit_bench [--processes N] [--runs N]
//
// Every process it starts is ended before it exits, and killed by the
// kernel should the benchmark itself be killed.  Exit 1 when the target is
// missed or a step fails.
#include <plat/number.h>
#include <plat/process.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ChildProcesses.h"

namespace {

namespace fs = std::filesystem;
using hubrix::reaper::ChildSet;
using hubrix::reaper::EnvironmentWithout;
using Clock = std::chrono::steady_clock;

constexpr double kTargetMs = 1000.0;

struct TempHome {
  std::string path;
  TempHome() {
    std::string t = (fs::temp_directory_path() / "hubrix-bench-XXXXXX").string();
    if (mkdtemp(t.data()) != nullptr) path = t;
  }
  ~TempHome() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int processes = 500, runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--processes") == 0) processes = std::max(0, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  TempHome home;
  if (home.path.empty()) {
    std::printf("no temporary folder\n");
    return 1;
  }
  // Names unique to this run, so no other program is ever ended.
  const std::string stem = "rpb" + std::to_string(getpid());
  const std::string bin = home.path + "/bin";
  ChildSet children;
  for (int i = 0; i < processes; ++i) {
    if (children.StartNamed(bin, stem + "f") < 0) {
      std::printf("could not start process %d of %d\n", i + 1, processes);
      return 1;
    }
  }
  const std::vector<std::string> env =
      EnvironmentWithout({"HUBRIX_HOME", "HUBRIX_UI", "HUBRIX_TIME_SCALE"}, {"HUBRIX_HOME=" + home.path});
  double worst = 0;
  std::size_t running = 0;
  for (int r = 0; r < runs; ++r) {
    const pid_t target = children.StartNamed(bin, stem + "t");
    if (target < 0) {
      std::printf("could not start the target\n");
      return 1;
    }
    running = plat::EnumerateProcesses().size();
    ChildSet reapit;
    const Clock::time_point start = Clock::now();
    const pid_t pid = reapit.Start(REAPIT_PROGRAM, {stem + "t"}, env);
    if (pid < 0 || !children.WaitEnded(target, 30000)) {
      std::printf("Reapit did not end its target\n");
      return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    worst = std::max(worst, ms);
    if (!reapit.WaitEnded(pid, 30000)) {
      std::printf("Reapit did not end\n");
      return 1;
    }
  }
  std::fputs(plat::DecimalText("Reapit ended its target %.0f ms after its start (slowest of %d runs, %zu processes running; "
              "target %.0f ms)\n",
              worst, runs, running, kTargetMs).c_str(), stdout);
  return worst <= kTargetMs ? 0 : 1;
}
