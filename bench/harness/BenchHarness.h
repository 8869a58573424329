// What the whole-process driver benchmarks share: the instrument model in a
// child process (this program started again with --model), so the CPU time
// measured is the application's and the driver's alone; phases timed against
// line time plus the instrument's own delays; a home of the benchmark's own.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plat/module.h"

namespace hubrix::bench {

inline constexpr double kMaxDeviation = 0.05;
inline constexpr double kMaxCpuShare = 0.02;

// CPU seconds (user and system) of RUSAGE_SELF or RUSAGE_CHILDREN.
double CpuSeconds(int who);

// The model side: what the serving loop asks of the model.
struct ServedModel {
  std::function<void()> waitIdle;
  std::function<void()> clearLog;
  std::function<std::size_t()> sentBytes;
  std::function<std::size_t()> receivedBytes;
  std::function<std::vector<char>()> commandKeys;  // one key per command, in order
};

// Prints "ready" and serves until stdin ends.  Requests, one a line:
//   clear  -> "ok"           forget what was sent and received
//   stats  -> "<sent bytes> <received bytes> <cpu s> <command keys...>"
int ServeModel(const ServedModel& model);

// The application side's handle on the model process.
struct Instrument {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;

  bool Start(const char* self);
  // Sends a request (none when empty) and returns the answer line.
  std::string Ask(const std::string& request);
  ~Instrument();
};

// Times of one phase, or of all together.
struct Phase {
  double wall = 0, cpu = 0, lineTime = 0, delays = 0;
  std::size_t sent = 0, commands = 0;
  bool ok = true;  // every step succeeded
  double Expected() const { return lineTime + delays; }
  double Deviation() const { return Expected() > 0 ? (wall - Expected()) / Expected() : 0; }
  double CpuShare() const { return wall > 0 ? cpu / wall : 0; }
  bool TimeOk() const;
  void Add(const Phase& p);
  void Print(const char* name, const char* result) const;
};

// Runs one phase (step's result 0: success) and reports it.
Phase RunPhase(Instrument& instrument, const char* name, const std::map<char, std::uint32_t>& delays,
               std::uint32_t baud, const std::function<int()>& step);

// Prints the verdict over the whole cycle; the number of targets missed
// (time, CPU share, a failed step).
int JudgeCycle(const Phase& total);

// The driver's exports the benchmarks use, found by plain name.
struct BenchDriver {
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

  // Loads the library and finds the exports; false (said on stderr) when
  // one is missing.  Then hands the handle over and sets the port.
  bool Load(const std::string& path, const char* port, std::uint32_t baud);
  ~BenchDriver();
};

// A temporary HUBRIX_HOME with a copy of the driver library in
// drivers/<folder>/ (its settings file next to it is the benchmark's own);
// the scripted operator; removed again at the end.
class BenchHome {
 public:
  BenchHome(const std::string& driverPath, const std::string& folder);
  ~BenchHome();
  bool Ok() const { return !copy_.empty(); }
  const std::string& DriverCopy() const { return copy_; }

 private:
  std::string home_, copy_;
};

// One benchmark: connect, calibrate, then `measurements` measurements, each
// checked against what the model sent.
struct CycleSpec {
  std::string model;   // for the report
  std::string folder;  // drivers/<folder>/ in the benchmark's home
  std::string driverPath;
  const char* port = "COM3";
  std::uint32_t baud = 9600;
  std::map<char, std::uint32_t> delays;  // the instrument's own time per command key
  // Operator answers (text the box contains, button) for each step.
  std::vector<std::pair<std::string, int>> connectAnswers, calibrateAnswers;
  int values = 40;  // values per measurement
  // The percent values the model sends for measurement n (from 0).
  std::function<std::vector<double>(int n)> sent;
  int measurements = 3;
};

// Runs the cycle and reports it; 0 when every target was met.
int RunCycle(const char* self, const CycleSpec& spec);

// The benchmark program: "--model" serves the model (`serveModel`);
// otherwise [--driver <path>] [--measurements N] run the cycle.  Without a
// built driver it says "driver not built" and returns 0.
int BenchMain(int argc, char** argv, CycleSpec spec, const std::function<int()>& serveModel);

}  // namespace hubrix::bench
