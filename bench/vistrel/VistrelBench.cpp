// Whole-process benchmark of the Vistrel driver's main path: connect,
// calibrate and measure against the numbered-message instrument model paced
// at 9600 baud, the model in a child process (this program started again
// with --model) so the CPU time measured is the driver's alone.
//
// For the whole cycle it compares
//   wall time  with  line time (bytes the instrument sent x 10 bits / baud)
//                    + the instrument's own delays + the driver's 2 s
//                    settling wait per measurement
// (target within 5 %) and the process CPU time with the wall time (under
// 2 %).  The measured values are checked against what the model sent.
//
//   vistrel_bench [--driver <path to Vistrel.so>] [--measurements N]
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SorviModel.h"
#include "plat/clock.h"
#include "plat/module.h"
#include "plat/rc.h"
#include "plat/ui_script.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using hubrix::sim::SorviModel;

constexpr std::uint32_t kBaud = 9600;
constexpr double kMaxDeviation = 0.05;
constexpr double kMaxCpuShare = 0.02;
constexpr double kSettleSeconds = 2.0;  // the driver's wait after M
constexpr const char* kPort = "COM3";

// The instrument's own time before it answers (ms), by message number.
const std::map<int, std::uint32_t> kDelays = {{0, 5}, {181, 5}, {7, 5}, {33, 700}, {32, 900}, {184, 10}};

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

int MessageNumber(const std::string& text) { return text.size() > 2 ? std::atoi(text.c_str() + 2) : -1; }

// Serves the model until stdin ends.  "clear" -> "ok"; "stats" -> "<bytes
// sent> <bytes received> <message numbers...>".
int ServeModel() {
  SorviModel model(SorviModel::Table::kHandHeld);
  model.SetBaud(kBaud);
  for (const auto& [number, ms] : kDelays) model.SetDelay(number, ms);
  if (!model.Create(kPort)) {
    std::printf("failed\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "clear") {
      model.Peer().WaitIdle(10000);
      model.ClearLog();
      std::printf("ok\n");
    } else if (line == "stats") {
      model.Peer().WaitIdle(10000);
      std::printf("%zu %zu", model.Peer().Sent().size(), model.Peer().Received().size());
      for (const auto& m : model.Messages()) std::printf(" %d", MessageNumber(m.text));
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

struct Instrument {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;

  bool Start(const char* self) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return false;
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
      dup2(down[0], 0);
      dup2(up[1], 1);
      close(down[0]);
      close(down[1]);
      close(up[0]);
      close(up[1]);
      execl("/proc/self/exe", self, "--model", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(down[0]);
    close(up[1]);
    to = fdopen(down[1], "w");
    from = fdopen(up[0], "r");
    return Ask("") == "ready";
  }
  std::string Ask(const std::string& request) {
    if (!request.empty()) {
      std::fprintf(to, "%s\n", request.c_str());
      std::fflush(to);
    }
    char buf[8192];
    if (!std::fgets(buf, sizeof buf, from)) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  ~Instrument() {
    if (to) std::fclose(to);
    if (from) std::fclose(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

struct Totals {
  double wall = 0, cpu = 0, expected = 0;
  bool ok = true;
};

// One step: its wall and CPU time against the line time of the replies,
// the instrument's delays and the driver's waits.
void RunStep(Instrument& instrument, const char* name, double driverWaits, Totals& totals,
             const std::function<int()>& step) {
  if (instrument.Ask("clear") != "ok") {
    totals.ok = false;
    return;
  }
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = Clock::now();
  const int result = step();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  std::istringstream stats(instrument.Ask("stats"));
  std::size_t sent = 0, received = 0;
  stats >> sent >> received;
  double delays = 0;
  std::string numbers;
  for (int n; stats >> n;) {
    const auto it = kDelays.find(n);
    if (it != kDelays.end()) delays += it->second / 1000.0;
    numbers += " " + std::to_string(n);
  }
  const double expected = sent * 10.0 / kBaud + delays + driverWaits;
  std::printf("%-11s result %3d  wall %6.3f s  expected %6.3f s (%zu + %zu bytes, delays %.3f s, waits %.1f s)  "
              "cpu %.4f s  messages%s\n",
              name, result, wall, expected, received, sent, delays, driverWaits, cpu, numbers.c_str());
  totals.wall += wall;
  totals.cpu += cpu;
  totals.expected += expected;
  totals.ok = totals.ok && result == 0;
}

int RunBenchmark(const char* self, const std::string& driverPath, int measurements) {
  if (!fs::exists(driverPath)) {
    std::printf("driver not built: %s\n", driverPath.c_str());
    return 0;
  }
  char tmpl[] = "/tmp/vistrel-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string home = tmpl;
  setenv("HUBRIX_HOME", home.c_str(), 1);
  setenv("HUBRIX_UI", "scripted", 1);
  unsetenv("HUBRIX_TIME_SCALE");
  const fs::path copy = fs::path(home) / "drivers" / "Vistrel" / fs::path(driverPath).filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file(driverPath, copy);

  int failures = 0;
  {
    Instrument instrument;
    if (!instrument.Start(self)) {
      std::printf("the instrument model did not start\n");
      fs::remove_all(home);
      return 1;
    }
    std::vector<std::string> unexpected;
    plat::ui::ScriptedSession ui([&](const std::string& m) { unexpected.push_back(m); });
    plat::HMODULE module = plat::LoadModule(copy.string());
    if (module == nullptr) {
      std::printf("cannot load %s: %s\n", copy.c_str(), plat::LastModuleError().c_str());
      fs::remove_all(home);
      return 1;
    }
    auto fn = [&](const char* name) { return plat::FindExport(module, name); };
    reinterpret_cast<int (*)(plat::HMODULE)>(fn("StoreDriverInstance"))(module);
    reinterpret_cast<int (*)(int)>(fn("SetEmulationMode"))(0);
    reinterpret_cast<int (*)(const char*)>(fn("SetPort"))(kPort);
    reinterpret_cast<int (*)(int)>(fn("SetBaudRate"))(static_cast<int>(kBaud));
    auto initialize = reinterpret_cast<int (*)()>(fn("InitializeDriver"));
    auto calibrate = reinterpret_cast<int (*)()>(fn("PerformCalibration"));
    auto measure = reinterpret_cast<int (*)(double*)>(fn("PerformMeasurement"));

    std::printf("Vistrel driver %s against the model at %u baud\n", driverPath.c_str(), kBaud);
    Totals totals;
    RunStep(instrument, "connect", 0, totals, [&] { return initialize(); });
    ui->AnswerMessageBox("WHITE", IDOK);
    RunStep(instrument, "calibrate", 0, totals, [&] { return calibrate(); });
    for (int n = 0; n < measurements; ++n) {
      std::vector<double> data(48, -1.0);  // a guard behind the 40 values
      char name[32];
      std::snprintf(name, sizeof name, "measure %d", n + 1);
      RunStep(instrument, name, kSettleSeconds, totals, [&] { return measure(data.data()); });
      const auto sent = SorviModel::DefaultSpectrum(n);
      int wrong = 0;
      for (int i = 0; i < SorviModel::kValues; ++i)
        if (std::fabs(data[2 + i] - std::max(sent[i], 0.001)) > 1e-9) ++wrong;
      for (std::size_t i = 40; i < data.size(); ++i)
        if (data[i] != -1.0) ++wrong;
      if (wrong > 0) {
        std::printf("%-11s %d values differ from what the instrument sent\n", "", wrong);
        ++failures;
      }
    }
    const double deviation = totals.expected > 0 ? (totals.wall - totals.expected) / totals.expected : 0;
    const double share = totals.wall > 0 ? totals.cpu / totals.wall : 0;
    const bool timeOk = std::fabs(deviation) <= kMaxDeviation;
    const bool cpuOk = share < kMaxCpuShare;
    std::printf("whole cycle wall %.3f s, expected %.3f s: deviation %+.2f %% (%s); cpu %.4f s = %.2f %% (%s)\n",
                totals.wall, totals.expected, deviation * 100, timeOk ? "within 5 %" : "MISSES 5 %", totals.cpu,
                share * 100, cpuOk ? "under 2 %" : "MISSES 2 %");
    failures += !totals.ok + !timeOk + !cpuOk;
    ui->WaitIdle(1000);
    for (const auto& m : unexpected) {
      std::printf("operator: %s\n", m.c_str());
      ++failures;
    }
    plat::FreeModule(module);
  }
  fs::remove_all(home);
  std::printf("%s\n", failures == 0 ? "all targets met" : "targets missed or steps failed");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) return ServeModel();
  std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Vistrel/Vistrel" + plat::ModuleSuffix();
  int measurements = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--driver") == 0) {
      driver = argv[i + 1];
    } else if (std::strcmp(argv[i], "--measurements") == 0) {
      measurements = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--driver <path>] [--measurements N]\n", argv[0]);
      return 2;
    }
  }
  return RunBenchmark(argv[0], driver, measurements);
}
