// Whole-process benchmark of the Kelmor driver's main path: connect,
// calibrate and measure against the instrument model paced at 9600 baud.
//
// The driver library is loaded as an application loads it, the operator's
// prompts are answered by a scripted operator, and the model runs in a child
// process (bench/harness).  Each phase, and the whole cycle, compares the
// wall time with the line time (bytes the instrument sent x 10 bits / baud)
// plus the instrument's own delays, and the process CPU time with the wall
// time; the targets (within 5 %, under 2 %) are judged over the whole cycle.
// The measured values are checked against what the model sent.
//
//   kelmor_bench [--driver <path to Kelmor.so>] [--measurements N]
//
// Without a built driver it says "driver not built" and exits 0.  Exit 1
// when a target is missed or a step fails.
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "KelmorModel.h"
#include "plat/module.h"
#include "plat/rc.h"
#include "plat/ui_script.h"

namespace {

namespace fs = std::filesystem;
using hubrix::sim::KelmorModel;
using namespace hubrix::bench;

constexpr std::uint32_t kBaud = 9600;
constexpr const char* kPort = "COM3";

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for calibrations and measurements.
const std::map<char, std::uint32_t> kDelays = {
    {'v', 5}, {'1', 5}, {'R', 5}, {'S', 5}, {'C', 800}, {'M', 1200},
};

int ServeKelmorModel() {
  KelmorModel model;
  model.SetBaud(kBaud);
  for (const auto& [command, ms] : kDelays) model.SetDelay(command, ms);
  if (!model.Create(kPort)) {
    std::printf("failed\n");
    return 1;
  }
  return ServeModel({
      [&] { model.WaitIdle(10000); },
      [&] { model.ClearLog(); },
      [&] { return model.Peer().Sent().size(); },
      [&] { return model.Peer().Received().size(); },
      [&] {
        std::vector<char> keys;
        for (const auto& c : model.Commands()) keys.push_back(c[0]);
        return keys;
      },
  });
}

int RunBenchmark(const char* self, const std::string& driverPath, int measurements) {
  if (!fs::exists(driverPath)) {
    std::printf("driver not built: %s\n", driverPath.c_str());
    return 0;
  }
  BenchHome home(driverPath, "Kelmor");
  if (!home.Ok()) return 1;
  int failures = 0;
  Instrument instrument;
  if (!instrument.Start(self)) {
    std::printf("the instrument model did not start\n");
    return 1;
  }
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui([&](const std::string& m) { unexpected.push_back(m); });
  BenchDriver d;
  if (!d.Load(home.DriverCopy(), kPort, kBaud)) return 1;

  std::printf("Kelmor driver %s against the model at %u baud, delays", driverPath.c_str(), kBaud);
  for (const auto& [c, ms] : kDelays) std::printf(" %c %u ms", c, ms);
  std::printf("\n");

  // The instrument starts uncalibrated: connecting asks whether to
  // calibrate now; the operator says no and calibrates as the next step.
  ui->AnswerMessageBox("Do you want to calibrate it?", IDNO);
  Phase total;
  total.Add(RunPhase(instrument, "connect", kDelays, kBaud, [&] { return d.InitializeDriver(); }));
  ui->AnswerMessageBox("WHITE", IDOK);
  total.Add(RunPhase(instrument, "calibrate", kDelays, kBaud, [&] { return d.PerformCalibration(); }));

  const int count = d.GetAngleCount() * d.GetWavelengthCount();
  if (count != KelmorModel::kSteps) {
    std::printf("the driver announces %d values, the instrument sends %d\n", count, KelmorModel::kSteps);
    ++failures;
  }
  for (int n = 0; n < measurements; ++n) {
    std::vector<double> data(KelmorModel::kSteps + 8, -1.0);  // with a guard behind
    char name[32];
    std::snprintf(name, sizeof name, "measure %d", n + 1);
    total.Add(RunPhase(instrument, name, kDelays, kBaud, [&] { return d.PerformMeasurement(data.data()); }));
    const auto sent = KelmorModel::DefaultValues(n);
    int wrong = 0;
    for (int i = 0; i < KelmorModel::kSteps; ++i)
      if (std::fabs(data[i] - std::max(sent[i], 0.001) * 0.01) > 1e-9) ++wrong;
    for (std::size_t i = KelmorModel::kSteps; i < data.size(); ++i)
      if (data[i] != -1.0) ++wrong;
    if (wrong > 0) {
      std::printf("%-12s %d values differ from what the instrument sent\n", "", wrong);
      ++failures;
    } else {
      std::printf("%-12s %d values as the instrument sent them\n", "", KelmorModel::kSteps);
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

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) return ServeKelmorModel();
  std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Kelmor/Kelmor" + plat::ModuleSuffix();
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
