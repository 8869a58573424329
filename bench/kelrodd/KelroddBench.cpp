// Whole-process benchmark of the Kelrodd driver's main path: connect,
// calibrate and measure against the instrument model paced at 9600 baud.
//
// The program loads the driver library as an application does (by path,
// exports by plain name) and answers the operator prompts with a scripted
// operator.  The instrument model runs in a child process (this program
// started again with --model), so the CPU time measured is the application's
// and the driver's alone.  For every phase, and for the whole cycle, it
// compares
//   wall time  with  line time (bytes the instrument sent x 10 bits / baud)
//                    + the instrument's own delays for the commands it got
// and the process CPU time with the wall time.  The targets (within 5 %,
// under 2 %) are judged over the whole cycle.  The measured values are
// checked against what the model sent.
//
//   kelrodd_bench [--driver <path to Kelrodd.so>] [--measurements N]
//
// Without a built driver it says "driver not built" and exits 0.  Exit 1
// when a target is missed or a step fails.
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

#include "KelroddModel.h"
#include "plat/clock.h"
#include "plat/module.h"
#include "plat/rc.h"
#include "plat/ui_script.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using hubrix::sim::KelroddModel;

constexpr std::uint32_t kBaud = 9600;
constexpr double kMaxDeviation = 0.05;
constexpr double kMaxCpuShare = 0.02;
constexpr const char* kPort = "COM3";

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for calibrations and measurements.
const std::map<char, std::uint32_t> kDelays = {
    {KelroddModel::kVersion, 5}, {KelroddModel::kSerial, 5}, {KelroddModel::kIdentity, 5},
    {KelroddModel::kStatus, 5},  {KelroddModel::kWhite, 800}, {KelroddModel::kBlack, 800},
    {KelroddModel::kMeasure, 1200},
};

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// ---- the instrument process ----

// Serves the model on kPort until stdin ends.  Requests, one a line:
//   clear  -> "ok"           forget what was sent and received
//   stats  -> "<sent bytes> <received bytes> <cpu s> <commands...>"
int ServeModel() {
  KelroddModel model;
  model.SetBaud(kBaud);
  for (const auto& [command, ms] : kDelays) model.SetDelay(static_cast<KelroddModel::Command>(command), ms);
  if (!model.Create(kPort)) {
    std::printf("failed\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "clear") {
      model.WaitIdle(10000);
      model.ClearLog();
      std::printf("ok\n");
    } else if (line == "stats") {
      model.WaitIdle(10000);
      std::printf("%zu %zu %.6f", model.Peer().Sent().size(), model.Peer().Received().size(),
                  CpuSeconds(RUSAGE_SELF));
      for (const auto& c : model.Commands()) std::printf(" %c", c[0] == '1' ? 'M' : c[0]);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

// ---- the application process ----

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
  // Sends a request (none when empty) and returns the answer line.
  std::string Ask(const std::string& request) {
    if (!request.empty()) {
      std::fprintf(to, "%s\n", request.c_str());
      std::fflush(to);
    }
    char buf[4096];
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

struct Stats {
  std::size_t sent = 0, received = 0;
  double cpu = 0;
  std::vector<char> commands;
};

Stats ParseStats(const std::string& line) {
  Stats s;
  std::istringstream in(line);
  in >> s.sent >> s.received >> s.cpu;
  for (char c; in >> c;) s.commands.push_back(c);
  return s;
}

// The driver's exports this benchmark uses.
struct Driver {
  plat::HMODULE module = nullptr;
  int (*StoreDriverInstance)(plat::HMODULE) = nullptr;
  int (*SetEmulationMode)(int) = nullptr;
  int (*SetPort)(const char*) = nullptr;
  int (*SetBaudRate)(int) = nullptr;
  int (*InitializeDriver)() = nullptr;
  int (*PerformCalibration)() = nullptr;
  int (*PerformMeasurement)(double*) = nullptr;
  int (*GetAngleCount)() = nullptr;
  int (*GetWavelengthCount)() = nullptr;

  bool Load(const std::string& path) {
    module = plat::LoadModule(path);
    if (!module) {
      std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), plat::LastModuleError().c_str());
      return false;
    }
    bool ok = true;
    auto find = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(plat::FindExport(module, name));
      if (!fn) {
        std::fprintf(stderr, "export %s missing\n", name);
        ok = false;
      }
    };
    find(StoreDriverInstance, "StoreDriverInstance");
    find(SetEmulationMode, "SetEmulationMode");
    find(SetPort, "SetPort");
    find(SetBaudRate, "SetBaudRate");
    find(InitializeDriver, "InitializeDriver");
    find(PerformCalibration, "PerformCalibration");
    find(PerformMeasurement, "PerformMeasurement");
    find(GetAngleCount, "GetAngleCount");
    find(GetWavelengthCount, "GetWavelengthCount");
    return ok;
  }
};

// Times of one phase, or of all together.
struct Phase {
  double wall = 0, cpu = 0, lineTime = 0, delays = 0;
  std::size_t sent = 0, commands = 0;
  bool ok = true;  // every step succeeded
  double Expected() const { return lineTime + delays; }
  double Deviation() const { return Expected() > 0 ? (wall - Expected()) / Expected() : 0; }
  double CpuShare() const { return wall > 0 ? cpu / wall : 0; }
  bool TimeOk() const { return std::fabs(Deviation()) <= kMaxDeviation; }
  void Add(const Phase& p) {
    wall += p.wall, cpu += p.cpu, lineTime += p.lineTime, delays += p.delays;
    sent += p.sent, commands += p.commands;
    ok = ok && p.ok;
  }
  void Print(const char* name, const char* result) const {
    std::printf(
        "%-12s %s  wall %7.3f s  expected %7.3f s (line %6.3f s for %4zu bytes + delays %5.3f s, %2zu commands)"
        "  deviation %+6.2f %% %s  cpu %.4f s = %.2f %%\n",
        name, result, wall, Expected(), lineTime, sent, delays, commands, Deviation() * 100,
        TimeOk() ? "within 5 %" : "over 5 %", cpu, CpuShare() * 100);
  }
};

// Runs one phase and reports it.  The targets are judged over the whole
// cycle: the connect phase lasts a few tens of ms, where the fixed costs of
// opening the port weigh more than they do in the run.
Phase RunPhase(Instrument& instrument, const char* name, const std::function<int()>& step) {
  Phase p;
  if (instrument.Ask("clear") != "ok") {
    std::printf("%-12s instrument process lost\n", name);
    p.ok = false;
    return p;
  }
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  const auto t0 = Clock::now();
  const int result = step();
  p.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  p.cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
  const Stats s = ParseStats(instrument.Ask("stats"));
  p.sent = s.sent;
  p.commands = s.commands.size();
  p.lineTime = s.sent * 10.0 / kBaud;
  for (char c : s.commands) {
    auto it = kDelays.find(c);
    if (it != kDelays.end()) p.delays += it->second / 1000.0;
  }
  p.ok = result == 0;
  char r[32];
  std::snprintf(r, sizeof r, "result %3d", result);
  p.Print(name, r);
  std::printf("%-12s commands %s, %zu bytes to the instrument\n", "", std::string(s.commands.begin(), s.commands.end()).c_str(),
              s.received);
  return p;
}

int RunBenchmark(const char* self, const std::string& driverPath, int measurements) {
  if (!fs::exists(driverPath)) {
    std::printf("driver not built: %s\n", driverPath.c_str());
    return 0;
  }
  // A home of our own, and a copy of the driver in it, so the driver's
  // settings file next to the library is ours too.
  char tmpl[] = "/tmp/kelrodd-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string home = tmpl;
  setenv("HUBRIX_HOME", home.c_str(), 1);
  setenv("HUBRIX_UI", "scripted", 1);
  unsetenv("HUBRIX_TIME_SCALE");
  const fs::path copy = fs::path(home) / "drivers" / "Kelrodd" / fs::path(driverPath).filename();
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
    Driver d;
    if (!d.Load(copy.string())) {
      fs::remove_all(home);
      return 1;
    }
    d.StoreDriverInstance(d.module);
    d.SetEmulationMode(0);
    d.SetPort(kPort);
    d.SetBaudRate(static_cast<int>(kBaud));

    std::printf("Kelrodd driver %s against the model at %u baud, delays", driverPath.c_str(), kBaud);
    for (const auto& [c, ms] : kDelays) std::printf(" %c %u ms", c, ms);
    std::printf("\n");

    // The instrument starts uncalibrated: connecting asks whether to
    // calibrate now; the operator says no and calibrates as the next step.
    ui->AnswerMessageBox("Do you want to calibrate it?", IDNO);
    Phase total;
    total.Add(RunPhase(instrument, "connect", [&] { return d.InitializeDriver(); }));
    ui->AnswerMessageBox("WHITE", IDOK);
    ui->AnswerMessageBox("ZERO", IDOK);
    total.Add(RunPhase(instrument, "calibrate", [&] { return d.PerformCalibration(); }));

    const int count = d.GetAngleCount() * d.GetWavelengthCount();
    if (count != KelroddModel::kValues) {
      std::printf("the driver announces %d values, the instrument sends %d\n", count, KelroddModel::kValues);
      ++failures;
    }
    for (int n = 0; n < measurements; ++n) {
      std::vector<double> data(KelroddModel::kValues + 8, -1.0);  // with a guard behind
      char name[32];
      std::snprintf(name, sizeof name, "measure %d", n + 1);
      total.Add(RunPhase(instrument, name, [&] { return d.PerformMeasurement(data.data()); }));
      const auto sent = KelroddModel::DefaultValues(n);
      int wrong = 0;
      for (int i = 0; i < KelroddModel::kValues; ++i)
        if (std::fabs(data[i] - std::max(sent[i], 0.001) * 0.01) > 1e-9) ++wrong;
      for (std::size_t i = KelroddModel::kValues; i < data.size(); ++i)
        if (data[i] != -1.0) ++wrong;
      if (wrong > 0) {
        std::printf("%-12s %d values differ from what the instrument sent\n", "", wrong);
        ++failures;
      } else {
        std::printf("%-12s %d values as the instrument sent them\n", "", KelroddModel::kValues);
      }
    }
    total.Print("whole cycle", "          ");
    const bool cpuOk = total.CpuShare() < kMaxCpuShare;
    std::printf("%-12s wall time %s the line time plus delays (target within %.0f %%); cpu share %.2f %%: %s (target "
                "under %.0f %%)\n",
                "", total.TimeOk() ? "is within 5 % of" : "MISSES", kMaxDeviation * 100, total.CpuShare() * 100,
                cpuOk ? "ok" : "MISSED", kMaxCpuShare * 100);
    if (!total.ok) std::printf("%-12s a step failed\n", "");
    failures += !total.ok + !total.TimeOk() + !cpuOk;
    ui->WaitIdle(1000);
    for (const auto& m : unexpected) {
      std::printf("operator: %s\n", m.c_str());
      ++failures;
    }
    plat::FreeModule(d.module);
  }
  fs::remove_all(home);
  std::printf("%s\n", failures == 0 ? "all targets met" : "targets missed or steps failed");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) return ServeModel();
  std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Kelrodd/Kelrodd" + plat::ModuleSuffix();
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
