/*
 * Times a driver library against an instrument model that runs in a child process, and turns the
 * result into an exit status. BenchMain picks the role: with --model the process answers requests
 * on its standard input, otherwise RunCycle plays the application. RunCycle starts the child,
 * loads a copy of the driver and wraps each timed driver call in RunPhase, which asks the child
 * over a pipe what it sent meanwhile. The phases add up in one total that Judge holds against the
 * limits. BenchHome has to come before the child and the driver, since both take their environment
 * from this process.
 */
#include "LineBench.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "plat/number.h"
#include "plat/rc.h"
#include "plat/ui_script.h"

namespace hubrix::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

int ServeModel(const ServedModel& model) {
  std::printf("ready\n");
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "clear") {
      // Replies still going out belong to the phase that ended; clearing before they are done
      // would charge them to the next one.
      model.waitIdle();
      model.clear();
      std::printf("ok\n");
    } else if (line == "stats") {
      model.waitIdle();
      std::fputs(plat::DecimalText("%zu %zu %.6f", model.sent(), model.received(), CpuSeconds()).c_str(), stdout);
      for (char c : model.commands()) std::printf(" %c", c);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

// Closing to_ comes first: it ends the child's input, so its getline loop returns and waitpid can
// collect it. Waiting before closing would block both processes.
InstrumentProcess::~InstrumentProcess() {
  if (to_) std::fclose(to_);
  if (from_) std::fclose(from_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
}

bool InstrumentProcess::Start(const char* self) {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    dup2(down[0], 0);
    dup2(up[1], 1);
    // The child must drop its copy of down[1] in particular. While it held a write end of its own
    // input, it would never see the end of file that stops ServeModel.
    close(down[0]);
    close(down[1]);
    close(up[0]);
    close(up[1]);
    execl("/proc/self/exe", self, "--model", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(down[0]);
  close(up[1]);
  to_ = fdopen(down[1], "w");
  from_ = fdopen(up[0], "r");
  // Nothing is sent here, only the greeting is read. A child that prints "failed" or exits at once
  // makes this false.
  return Ask("") == "ready";
}

std::string InstrumentProcess::Ask(const std::string& request) {
  if (!request.empty()) {
    std::fprintf(to_, "%s\n", request.c_str());
    std::fflush(to_);
  }
  char buf[4096];
  if (!std::fgets(buf, sizeof buf, from_)) return {};
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

bool DriverExports::Load(const std::string& path) {
  module = plat::LoadModule(path);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), plat::LastModuleError().c_str());
    return false;
  }
  bool ok = true;
  // Keeps going after a missing export so that one run names them all; ok remembers the failure.
  // The cast takes its type from the member passed in, so the declaration in DriverExports has to
  // match the library's function.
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

// Counts in both directions: with 2.00 s expected, 2.08 s (+4 %) passes, while 2.12 s and 1.88 s
// (6 % off) both fail.
bool Phase::TimeOk() const { return std::fabs(Deviation()) <= kMaxDeviation; }

void Phase::Add(const Phase& p) {
  wall += p.wall, cpu += p.cpu, lineTime += p.lineTime, delays += p.delays;
  sent += p.sent, commands += p.commands;
  ok = ok && p.ok;
}

void Phase::Print(const char* name, const char* result) const {
  std::fputs(plat::DecimalText(
      "%-12s %s  wall %7.3f s  expected %7.3f s (line %6.3f s for %4zu bytes + delays %5.3f s, %2zu commands)"
      "  deviation %+6.2f %% %s  cpu %.4f s = %.2f %%\n",
      name, result, wall, Expected(), lineTime, sent, delays, commands, Deviation() * 100,
      TimeOk() ? "within 5 %" : "over 5 %", cpu, CpuShare() * 100).c_str(), stdout);
}

Phase RunPhase(InstrumentProcess& instrument, const LineSetup& line, const char* name,
               const std::function<int()>& step) {
  Phase p;
  // Asked before the clocks start, because the child may first have to wait for its line to go
  // quiet.
  if (instrument.Ask("clear") != "ok") {
    std::printf("%-12s instrument process lost\n", name);
    p.ok = false;
    return p;
  }
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  const int result = step();
  // Both clocks are read before the stats request, whose waiting and parsing would otherwise be
  // charged to the driver.
  p.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  p.cpu = CpuSeconds() - cpu0;
  std::istringstream in(instrument.Ask("stats"));
  std::size_t received = 0;
  double modelCpu = 0;
  in >> p.sent >> received >> modelCpu;
  std::string commands;
  for (char c; in >> c;) commands += c;
  p.commands = commands.size();
  // A byte takes ten bits on the line, with start and stop bit: 960 bytes at 19200 baud give 0.5
  // s. Bytes sent to the instrument are not part of the expected time.
  p.lineTime = p.sent * 10.0 / line.baud;
  for (char c : commands) {
    auto it = line.delays.find(c);
    if (it != line.delays.end()) p.delays += it->second / 1000.0;
  }
  p.ok = result == 0;
  char r[32];
  std::snprintf(r, sizeof r, "result %3d", result);
  p.Print(name, r);
  std::printf("%-12s commands %s, %zu bytes to the instrument\n", "", commands.c_str(), received);
  return p;
}

// copy_ is set last, so Ok() holds only once the driver is in place. mkdtemp fills in the X
// characters within the string itself.
BenchHome::BenchHome(const std::string& model, const std::string& driverPath) {
  std::string tmpl = "/tmp/" + model + "-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) return;
  home_ = tmpl;
  setenv("HUBRIX_HOME", home_.c_str(), 1);
  setenv("HUBRIX_UI", "scripted", 1);
  unsetenv("HUBRIX_TIME_SCALE");
  const fs::path copy = fs::path(home_) / "drivers" / model / fs::path(driverPath).filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file(driverPath, copy);
  copy_ = copy.string();
}

BenchHome::~BenchHome() {
  std::error_code ec;
  if (!home_.empty()) fs::remove_all(home_, ec);
}

// Leaves HUBRIX_UI as it is, unlike BenchHome, and follows the system's temporary folder instead
// of a fixed /tmp.
ScratchHome::ScratchHome() {
  std::string tmpl = (fs::temp_directory_path() / "hubrix-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return;
  home_ = tmpl;
  setenv("HUBRIX_HOME", home_.c_str(), 1);
  unsetenv("HUBRIX_TIME_SCALE");
}

ScratchHome::~ScratchHome() {
  std::error_code ec;
  if (!home_.empty()) fs::remove_all(home_, ec);
}

int Judge(const Phase& total) {
  total.Print("whole cycle", "          ");
  const bool cpuOk = total.CpuShare() < kMaxCpuShare;
  std::fputs(plat::DecimalText("%-12s wall time %s the line time plus delays (target within %.0f %%); cpu share %.2f %%: %s (target "
              "under %.0f %%)\n",
              "", total.TimeOk() ? "is within 5 % of" : "MISSES", kMaxDeviation * 100, total.CpuShare() * 100,
              cpuOk ? "ok" : "MISSED", kMaxCpuShare * 100).c_str(), stdout);
  if (!total.ok) std::printf("%-12s a step failed\n", "");
  // Each missed condition counts one, so the result runs from 0 to 3: a cycle that is only too
  // slow gives 1.
  return !total.ok + !total.TimeOk() + !cpuOk;
}

int RunCycle(const char* self, const std::string& driverPath, const Cycle& cycle) {
  // An unbuilt driver counts as skipped and returns 0, so it does not fail the run.
  if (!fs::exists(driverPath)) {
    std::printf("driver not built: %s\n", driverPath.c_str());
    return 0;
  }
  BenchHome home(cycle.model, driverPath);
  if (!home.Ok()) return 1;
  int failures = 0;
  InstrumentProcess instrument;
  if (!instrument.Start(self)) {
    std::printf("the instrument model did not start\n");
    return 1;
  }
  // Declared ahead of the session whose callback appends to it, so it outlives that session.
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui([&](const std::string& m) { unexpected.push_back(m); });
  if (cycle.prepare) cycle.prepare(fs::path(home.DriverCopy()).parent_path().string());
  DriverExports d;
  if (!d.Load(home.DriverCopy())) return 1;
  d.StoreDriverInstance(d.module);
  d.SetEmulationMode(0);
  d.SetPort(cycle.port);
  d.SetBaudRate(static_cast<int>(cycle.line->baud));
  std::printf("%s driver %s against the model at %u baud, delays", cycle.model, driverPath.c_str(),
              cycle.line->baud);
  for (const auto& [c, ms] : cycle.line->delays) std::printf(" %c %u ms", c, ms);
  std::printf("\n");

  // The instrument starts uncalibrated: connecting asks whether to
  // calibrate now; the operator says no and calibrates as the next step.
  for (const Answer& a : cycle.connectAnswers) ui->AnswerMessageBox(a.text, a.button);
  Phase total;
  total.Add(RunPhase(instrument, *cycle.line, "connect", [&] { return d.InitializeDriver(); }));
  for (const Answer& a : cycle.calibrateAnswers) ui->AnswerMessageBox(a.text, a.button);
  total.Add(RunPhase(instrument, *cycle.line, "calibrate", [&] { return d.PerformCalibration(); }));

  const int count = d.GetAngleCount() * d.GetWavelengthCount();
  for (int n = 0; n < cycle.measurements; ++n) {
    std::vector<double> data(static_cast<std::size_t>(count) + 8, -1.0);  // with a guard behind
    char name[32];
    std::snprintf(name, sizeof name, "measure %d", n + 1);
    total.Add(RunPhase(instrument, *cycle.line, name, [&] { return d.PerformMeasurement(data.data()); }));
    int wrong = cycle.wrongValues(n, data, count);
    // With 31 values, entries 31 to 38 must still hold -1.0; a changed one shows that the driver
    // wrote past its announced count.
    for (std::size_t i = static_cast<std::size_t>(count); i < data.size(); ++i) wrong += data[i] != -1.0;
    if (wrong > 0) std::printf("%-12s %d values differ from what the instrument sent\n", "", wrong);
    else std::printf("%-12s %d values as the instrument sent them\n", "", count);
    failures += wrong > 0;
  }
  failures += Judge(total);
  ui->WaitIdle(1000);
  for (const auto& m : unexpected) {
    std::printf("operator: %s\n", m.c_str());
    ++failures;
  }
  plat::FreeModule(d.module);
  std::printf("%s\n", failures == 0 ? "all targets met" : "targets missed or steps failed");
  return failures == 0 ? 0 : 1;
}

int BenchMain(int argc, char** argv, const std::string& defaultDriver, const std::function<int()>& serve,
              Cycle cycle) {
  // If the child has died, writing to its pipe then fails instead of killing the benchmark, and
  // Ask returns an empty answer that RunPhase reports.
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) return serve();
  std::string driver = defaultDriver;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--driver") == 0) {
      driver = argv[i + 1];
    } else if (std::strcmp(argv[i], "--measurements") == 0) {
      cycle.measurements = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--driver <path>] [--measurements N]\n", argv[0]);
      return 2;
    }
  }
  return RunCycle(argv[0], driver, cycle);
}

}  // namespace hubrix::bench
