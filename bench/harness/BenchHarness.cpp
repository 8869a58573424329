/*
 * Measures how long a driver's connect, calibrate and measure calls take compared with the line
 * time and delays of an instrument model, and checks the values they return. The model lives in a
 * child process, so its CPU time stays apart; Instrument exchanges one request and one answer line
 * at a time with it over pipes. RunCycle follows a CycleSpec: temporary home, child, scripted
 * operator, driver, then one RunPhase per timed call. The home must come first, because it sets
 * the environment that the child and the driver see. Missed targets and failed checks raise one
 * counter that decides the exit status.
 */
#include "BenchHarness.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <algorithm>
#include <signal.h>

#include "plat/rc.h"
#include "plat/ui_script.h"
#include <type_traits>

#include "plat/module.h"

namespace hubrix::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

int ServeModel(const ServedModel& model) {
  std::printf("ready\n");
  // A pipe makes standard output fully buffered, so every answer needs a flush; otherwise the
  // parent waits in Ask for good.
  std::fflush(stdout);
  // Ends when the parent closes its side. A line that is neither clear nor stats gets no answer,
  // so Ask must not send one.
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "clear") {
      model.waitIdle();
      model.clearLog();
      std::printf("ok\n");
    } else if (line == "stats") {
      model.waitIdle();
      std::printf("%zu %zu %.6f", model.sentBytes(), model.receivedBytes(), CpuSeconds(RUSAGE_SELF));
      for (char c : model.commandKeys()) std::printf(" %c", c);
      std::printf("\n");
    }
    std::fflush(stdout);
  }
  return 0;
}

bool Instrument::Start(const char* self) {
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
    // _exit skips the exit handlers and the stdio buffers copied from the parent, whose pending
    // text would otherwise land in the answer pipe.
    _exit(127);
  }
  close(down[0]);
  close(up[1]);
  to = fdopen(down[1], "w");
  from = fdopen(up[0], "r");
  return Ask("") == "ready";
}

std::string Instrument::Ask(const std::string& request) {
  if (!request.empty()) {
    std::fprintf(to, "%s\n", request.c_str());
    std::fflush(to);
  }
  // One fgets takes up to 4095 characters, so an answer has to fit in that; the rest would be read
  // as the answer to the next request.
  char buf[4096];
  // A child that has gone gives an empty string here, which matches neither "ready" nor "ok".
  if (!std::fgets(buf, sizeof buf, from)) return {};
  std::string s(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

Instrument::~Instrument() {
  if (to) std::fclose(to);
  if (from) std::fclose(from);
  if (pid > 0) waitpid(pid, nullptr, 0);
}

bool Phase::TimeOk() const { return std::fabs(Deviation()) <= kMaxDeviation; }

// Sums the raw times, not the ratios, so deviation and CPU share of a total are weighted by phase
// length. One failed phase keeps ok false for good.
void Phase::Add(const Phase& p) {
  wall += p.wall, cpu += p.cpu, lineTime += p.lineTime, delays += p.delays;
  sent += p.sent, commands += p.commands;
  ok = ok && p.ok;
}

void Phase::Print(const char* name, const char* result) const {
  std::printf(
      "%-12s %s  wall %7.3f s  expected %7.3f s (line %6.3f s for %4zu bytes + delays %5.3f s, %2zu commands)"
      "  deviation %+6.2f %% %s  cpu %.4f s = %.2f %%\n",
      name, result, wall, Expected(), lineTime, sent, delays, commands, Deviation() * 100,
      TimeOk() ? "within 5 %" : "over 5 %", cpu, CpuShare() * 100);
}

Phase RunPhase(Instrument& instrument, const char* name, const std::map<char, std::uint32_t>& delays,
               std::uint32_t baud, const std::function<int()>& step) {
  Phase p;
  // Clears the log before the clocks start, since the child may first wait for its line to go
  // quiet.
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
  std::istringstream in(instrument.Ask("stats"));
  std::size_t received = 0;
  double modelCpu = 0;
  in >> p.sent >> received >> modelCpu;
  std::string keys;
  // Extraction skips blanks, so "B W M" ends up as "BWM", one letter per command.
  for (char c; in >> c;) keys += c;
  p.commands = keys.size();
  p.lineTime = p.sent * 10.0 / baud;
  for (char c : keys) {
    auto it = delays.find(c);
    if (it != delays.end()) p.delays += it->second / 1000.0;
  }
  p.ok = result == 0;
  char r[32];
  std::snprintf(r, sizeof r, "result %3d", result);
  p.Print(name, r);
  std::printf("%-12s commands %s, %zu bytes to the instrument\n", "", keys.c_str(), received);
  return p;
}

int JudgeCycle(const Phase& total) {
  total.Print("whole cycle", "          ");
  const bool cpuOk = total.CpuShare() < kMaxCpuShare;
  std::printf("%-12s wall time %s the line time plus delays (target within %.0f %%); cpu share %.2f %%: %s (target "
              "under %.0f %%)\n",
              "", total.TimeOk() ? "is within 5 % of" : "MISSES", kMaxDeviation * 100, total.CpuShare() * 100,
              cpuOk ? "ok" : "MISSED", kMaxCpuShare * 100);
  if (!total.ok) std::printf("%-12s a step failed\n", "");
  return !total.ok + !total.TimeOk() + !cpuOk;
}

bool BenchDriver::Load(const std::string& path, const char* port, std::uint32_t baud) {
  // Stored in the member at once, so the destructor unloads the library even when an export is
  // missing and Load returns false.
  module = plat::LoadModule(path);
  plat::HMODULE handle = module;
  if (!handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), plat::LastModuleError().c_str());
    return false;
  }
  bool ok = true;
  auto find = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(plat::FindExport(handle, name));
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
  // No export is called unless all were found, so the calls below and those in RunCycle meet no
  // null pointer.
  if (!ok) return false;
  StoreDriverInstance(handle);
  SetEmulationMode(0);
  SetPort(port);
  SetBaudRate(static_cast<int>(baud));
  return true;
}

BenchDriver::~BenchDriver() {
  if (module) plat::FreeModule(module);
}

BenchHome::BenchHome(const std::string& driverPath, const std::string& folder) {
  char tmpl[] = "/tmp/hubrix-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return;
  home_ = tmpl;
  setenv("HUBRIX_HOME", home_.c_str(), 1);
  setenv("HUBRIX_UI", "scripted", 1);
  unsetenv("HUBRIX_TIME_SCALE");
  const fs::path copy = fs::path(home_) / "drivers" / folder / fs::path(driverPath).filename();
  fs::create_directories(copy.parent_path());
  // With an error code a failed copy does not throw; copy_ just stays empty.
  std::error_code ec;
  fs::copy_file(driverPath, copy, ec);
  if (!ec) copy_ = copy.string();
}

BenchHome::~BenchHome() {
  std::error_code ec;
  if (!home_.empty()) fs::remove_all(home_, ec);
}

int RunCycle(const char* self, const CycleSpec& spec) {
  if (!fs::exists(spec.driverPath)) {
    std::printf("driver not built: %s\n", spec.driverPath.c_str());
    return 0;
  }
  BenchHome home(spec.driverPath, spec.folder);
  if (!home.Ok()) return 1;
  Instrument instrument;
  if (!instrument.Start(self)) {
    std::printf("the instrument model did not start\n");
    return 1;
  }
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui([&](const std::string& m) { unexpected.push_back(m); });
  // Declared last, so it is destroyed first: the library is unloaded while the session, the child
  // and the home still exist.
  BenchDriver d;
  if (!d.Load(home.DriverCopy(), spec.port, spec.baud)) return 1;

  std::printf("%s driver %s against the model at %u baud, delays", spec.model.c_str(), spec.driverPath.c_str(),
              spec.baud);
  for (const auto& [c, ms] : spec.delays) std::printf(" %c %u ms", c, ms);
  std::printf("\n");

  int failures = 0;
  Phase total;
  for (const auto& [text, button] : spec.connectAnswers) ui->AnswerMessageBox(text, button);
  total.Add(RunPhase(instrument, "connect", spec.delays, spec.baud, [&] { return d.InitializeDriver(); }));
  // Queued ahead of the call, since this thread is inside the driver while the prompts appear and
  // cannot add answers then.
  for (const auto& [text, button] : spec.calibrateAnswers) ui->AnswerMessageBox(text, button);
  total.Add(RunPhase(instrument, "calibrate", spec.delays, spec.baud, [&] { return d.PerformCalibration(); }));

  const int count = d.GetAngleCount() * d.GetWavelengthCount();
  // A wrong count is one failure but does not stop the cycle; the buffer and the checks below go
  // by spec.values, not by the driver's count.
  if (count != spec.values) {
    std::printf("the driver announces %d values, the instrument sends %d\n", count, spec.values);
    ++failures;
  }
  for (int n = 0; n < spec.measurements; ++n) {
    std::vector<double> data(static_cast<std::size_t>(spec.values) + 8, -1.0);  // with a guard behind
    char name[32];
    std::snprintf(name, sizeof name, "measure %d", n + 1);
    total.Add(RunPhase(instrument, name, spec.delays, spec.baud, [&] { return d.PerformMeasurement(data.data()); }));
    const std::vector<double> sent = spec.sent(n);
    int wrong = 0;
    // The expected value is the sent one, raised to at least 0.001, times 0.01: 85.0 becomes 0.85
    // and 0 becomes 0.00001. The tolerance of 1e-9 absorbs rounding.
    for (int i = 0; i < spec.values; ++i)
      if (std::fabs(data[i] - std::max(sent[i], 0.001) * 0.01) > 1e-9) ++wrong;
    // The eight entries behind the values must still hold -1.0; a changed one means the driver
    // wrote too far.
    for (std::size_t i = static_cast<std::size_t>(spec.values); i < data.size(); ++i)
      if (data[i] != -1.0) ++wrong;
    if (wrong > 0) {
      std::printf("%-12s %d values differ from what the instrument sent\n", "", wrong);
      ++failures;
    } else {
      std::printf("%-12s %d values as the instrument sent them\n", "", spec.values);
    }
  }
  failures += JudgeCycle(total);
  ui->WaitIdle(1000);
  for (const auto& m : unexpected) {
    std::printf("operator: %s\n", m.c_str());
    ++failures;
  }
  std::printf("%s\n", failures == 0 ? "all targets met" : "targets missed or steps failed");
  return failures == 0 ? 0 : 1;
}

int BenchMain(int argc, char** argv, CycleSpec spec, const std::function<int()>& serveModel) {
  signal(SIGPIPE, SIG_IGN);
  // Tested before the option loop, which takes arguments in pairs and would pass over a lone
  // --model.
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) return serveModel();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--driver") == 0) {
      spec.driverPath = argv[i + 1];
    } else if (std::strcmp(argv[i], "--measurements") == 0) {
      // Text that is not a number gives 0 from atoi, which max raises to one measurement.
      spec.measurements = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--driver <path>] [--measurements N]\n", argv[0]);
      return 2;
    }
  }
  return RunCycle(argv[0], spec);
}

}  // namespace hubrix::bench
