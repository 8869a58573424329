// Whole-process benchmark of the Yarrix driver's main path: connect,
// calibrate and measure against the family's instrument model paced at
// 2400 baud, the model in its own process (bench/common).  The targets
// (wall time within 5 % of the line time plus the instrument's delays, CPU
// under 2 % of the wall time) are judged over the whole cycle; the measured
// values are checked against what the model sent.
//
//   yarrix_bench [--driver <path to Yarrix.so>] [--measurements N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "LineBench.h"
#include "YarrixModel.h"

namespace bench = hubrix::bench;
using hubrix::sim::YarrixModel;

namespace {

// 'w' the wake-up; the flash and its processing for calibrations and measurements.
const bench::LineSetup kLine{2400, {{'w', 5}, {'r', 5}, {'s', 5}, {'c', 800}, {'m', 1200}}};

int ServeYarrix() {
  YarrixModel model;
  model.SetBaud(kLine.baud);
  for (const auto& [key, ms] : kLine.delays) model.SetDelay(key == 'w' ? '\r' : key, ms);
  if (!model.Create("COM3")) {
    std::printf("failed\n");
    return 1;
  }
  bench::ServedModel served;
  served.waitIdle = [&] { model.Peer().WaitIdle(10000); };
  served.clear = [&] { model.ClearLog(); };
  served.sent = [&] { return model.Peer().Sent().size(); };
  served.received = [&] { return model.Peer().Received().size(); };
  served.commands = [&] {
    std::vector<char> keys;
    for (const auto& c : model.Commands()) keys.push_back(c == "\r" ? 'w' : c[0]);
    return keys;
  };
  return bench::ServeModel(served);
}

int WrongValues(int n, const std::vector<double>& data, int count) {
  const auto sent = YarrixModel::DefaultValues(n);
  int wrong = count == YarrixModel::kValues ? 0 : 1;
  for (int i = 0; i < std::min(count, YarrixModel::kValues); ++i)
    if (std::fabs(data[static_cast<std::size_t>(i)] - std::max(sent[static_cast<std::size_t>(i)], 0.001) * 0.01) > 1e-9)
      ++wrong;
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Yarrix/Yarrix" + plat::ModuleSuffix();
  return bench::BenchMain(argc, argv, driver, ServeYarrix, {"Yarrix", "COM3", &kLine, 3, WrongValues});
}
