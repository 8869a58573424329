// Whole-process benchmark of the Kelmor driver's main path: connect,
// calibrate and measure against the instrument model paced at 9600 baud, on
// the benchmarks' common cycle (bench/common): wall time against the line
// time plus the instrument's own delays, CPU share, and the values checked
// against what the model sent.
//
//   kelmor_bench [--driver <path to Kelmor.so>] [--measurements N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "KelmorModel.h"
#include "LineBench.h"
#include "plat/module.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::KelmorModel;

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for the calibration and the measurement.
const bench::LineSetup kLine = {9600, {{'v', 5}, {'1', 5}, {'R', 5}, {'S', 5}, {'C', 800}, {'M', 1200}}};

int ServeKelmor() {
  KelmorModel model;
  model.SetBaud(kLine.baud);
  for (const auto& [key, ms] : kLine.delays) model.SetDelay(key, ms);
  if (!model.Create("COM3")) {
    std::printf("failed\n");
    return 1;
  }
  bench::ServedModel served;
  served.waitIdle = [&] { model.WaitIdle(10000); };
  served.clear = [&] { model.ClearLog(); };
  served.sent = [&] { return model.Peer().Sent().size(); };
  served.received = [&] { return model.Peer().Received().size(); };
  served.commands = [&] {
    std::vector<char> keys;
    for (const auto& c : model.Commands()) keys.push_back(c[0]);
    return keys;
  };
  return bench::ServeModel(served);
}

int WrongValues(int n, const std::vector<double>& data, int count) {
  const KelmorModel::Values sent = KelmorModel::DefaultValues(n);
  int wrong = count == KelmorModel::kSteps ? 0 : 1;
  for (int i = 0; i < std::min(count, KelmorModel::kSteps); ++i) {
    if (std::fabs(data[static_cast<std::size_t>(i)] - std::max(sent[i], 0.001) * 0.01) > 1e-9) ++wrong;
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Kelmor/Kelmor" + plat::ModuleSuffix();
  return bench::BenchMain(argc, argv, driver, ServeKelmor, {"Kelmor", "COM3", &kLine, 3, WrongValues});
}
