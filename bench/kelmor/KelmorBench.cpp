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
#include <cstring>
#include <string>
#include <vector>

#include "BenchHarness.h"
#include "KelmorModel.h"
#include "plat/module.h"
#include "plat/rc.h"

namespace {

using hubrix::sim::KelmorModel;
using namespace hubrix::bench;

constexpr std::uint32_t kBaud = 9600;
constexpr const char* kPort = "COM3";

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for the calibration and the measurement.
const std::map<char, std::uint32_t> kDelays = {
    {'v', 5}, {'1', 5}, {'R', 5}, {'S', 5}, {'C', 800}, {'M', 1200},
};

int ServeModelProcess() {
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

}  // namespace

int main(int argc, char** argv) {
  CycleSpec spec;
  spec.model = "Kelmor";
  spec.folder = "Kelmor";
  spec.driverPath = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Kelmor/Kelmor" + plat::ModuleSuffix();
  spec.port = kPort;
  spec.baud = kBaud;
  spec.delays = kDelays;
  // The instrument starts uncalibrated: connecting asks whether to
  // calibrate now; the operator says no and calibrates as the next step.
  spec.connectAnswers = {{"Do you want to calibrate it?", IDNO}};
  spec.calibrateAnswers = {{"WHITE", IDOK}};
  spec.values = KelmorModel::kSteps;
  spec.sent = [](int n) {
    const auto v = KelmorModel::DefaultValues(n);
    return std::vector<double>(v.begin(), v.end());
  };
  return BenchMain(argc, argv, spec, &ServeModelProcess);
}
