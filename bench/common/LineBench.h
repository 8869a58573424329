// What the whole-process driver benchmarks share.
//
// The program loads a driver library as an application does (by path,
// exports by plain name) and answers the operator prompts with a scripted
// operator.  The instrument model runs in a child process (the program
// started again with --model), so the CPU time measured is the application's
// and the driver's alone.  For every phase, and for the whole cycle, it
// compares
//   wall time  with  line time (bytes the instrument sent x 10 bits / baud)
//                    + the instrument's own delays for the commands it got
// and the process CPU time with the wall time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plat/module.h"
#include "plat/rc.h"

namespace hubrix::bench {

inline constexpr double kMaxDeviation = 0.05;
inline constexpr double kMaxCpuShare = 0.02;

double CpuSeconds();

// ---- the instrument process ----

// What the child process serves: the model's log and its clearing.  Each
// command is reported by its key letter.
struct ServedModel {
  std::function<void()> waitIdle;  // until every reply has gone out
  std::function<void()> clear;
  std::function<std::size_t()> sent, received;
  std::function<std::vector<char>()> commands;
};
// Answers the parent's requests on stdin until it ends ("ready" first):
//   clear  -> "ok"           forget what was sent and received
//   stats  -> "<sent bytes> <received bytes> <cpu s> <commands...>"
int ServeModel(const ServedModel& model);

// What a model on a PtyPeer serves (Peer(), ClearLog(), Commands()): its
// peer's log and its commands, each reported by `key` (the first letter
// unless given).
template <class Model, class Key>
ServedModel PeerServedModel(Model& model, Key key) {
  ServedModel served;
  served.waitIdle = [&model] { model.Peer().WaitIdle(10000); };
  served.clear = [&model] { model.ClearLog(); };
  served.sent = [&model] { return model.Peer().Sent().size(); };
  served.received = [&model] { return model.Peer().Received().size(); };
  served.commands = [&model, key] {
    std::vector<char> keys;
    for (const auto& c : model.Commands()) keys.push_back(key(c));
    return keys;
  };
  return served;
}
template <class Model>
ServedModel PeerServedModel(Model& model) {
  return PeerServedModel(model, [](const std::string& c) { return c.empty() ? '?' : c[0]; });
}

class InstrumentProcess {
 public:
  ~InstrumentProcess();
  // Starts `self` with --model and waits for its "ready".
  bool Start(const char* self);
  // Sends a request (none when empty) and returns the answer line.
  std::string Ask(const std::string& request);

 private:
  int pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
};

// ---- the application process ----

// The driver's exports the benchmarks use.
struct DriverExports {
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
  bool Load(const std::string& path);
};

// The line and the instrument's own delays (ms) by command letter.
struct LineSetup {
  std::uint32_t baud = 9600;
  std::map<char, std::uint32_t> delays;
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

// Runs one phase and reports it.
Phase RunPhase(InstrumentProcess& instrument, const LineSetup& line, const char* name,
               const std::function<int()>& step);

// A home of its own (HUBRIX_HOME, scripted operator, no time scale) with a
// copy of the driver in it, so the driver's settings file is the bench's;
// removed at the end.
class BenchHome {
 public:
  BenchHome(const std::string& model, const std::string& driverPath);
  ~BenchHome();
  bool Ok() const { return !copy_.empty(); }
  const std::string& DriverCopy() const { return copy_; }

 private:
  std::string home_, copy_;
};

// A scratch home (HUBRIX_HOME, no time scale) for a benchmark that loads no
// driver; removed at the end.
class ScratchHome {
 public:
  ScratchHome();
  ~ScratchHome();
  bool Ok() const { return !home_.empty(); }

 private:
  std::string home_;
};

// The verdict over the whole cycle; the number of targets missed.
int Judge(const Phase& total);

// The main path of a driver against its model on `port`: connect (the
// operator declines the calibration it offers), calibrate (the operator
// answers the white and the black prompt), then `measurements` measurements,
// each checked by `wrongValues` (measurement n from 0, the values the
// driver wrote, the count it announced; a guard follows them).  0 when
// every target was met.
// An operator's answer: the button for a message box whose text holds `text`.
struct Answer {
  const char* text;
  int button;
};
struct Cycle {
  const char* model;
  const char* port;
  const LineSetup* line;
  int measurements = 3;
  std::function<int(int n, const std::vector<double>& data, int count)> wrongValues;
  // The operator's answers while connecting and while calibrating.
  std::vector<Answer> connectAnswers = {{"Do you want to calibrate it?", IDNO}};
  std::vector<Answer> calibrateAnswers = {{"WHITE", IDOK}, {"ZERO", IDOK}};
  // Runs on the folder of the driver's copy before it loads (its settings
  // file, for example); none when empty.
  std::function<void(const std::string& folder)> prepare = {};
};
int RunCycle(const char* self, const std::string& driverPath, const Cycle& cycle);

// The program: with --model it serves the instrument (`serve`), else it
// runs the cycle on the driver <build>/drivers/<model>/<model> (--driver
// another, --measurements N).
int BenchMain(int argc, char** argv, const std::string& defaultDriver, const std::function<int()>& serve,
              Cycle cycle);

}  // namespace hubrix::bench
