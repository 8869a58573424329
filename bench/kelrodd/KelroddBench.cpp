// Whole-process benchmark of the Kelrodd driver's main path: connect,
// calibrate and measure against the instrument model paced at 9600 baud
// (bench/common/LineBench.h says what is measured).  The targets (within
// 5 % of line time plus the instrument's delays, CPU under 2 %) are judged
// over the whole cycle; the values are checked against what the model sent.
//
//   kelrodd_bench [--driver <path to Kelrodd.so>] [--measurements N]
//
// Without a built driver it says "driver not built" and exits 0.  Exit 1
// when a target is missed or a step fails.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "KelroddModel.h"
#include "LineBench.h"
#include "plat/module.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::KelroddModel;

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for calibrations and measurements.
const bench::LineSetup kLine = {9600,
                                {{KelroddModel::kVersion, 5},
                                 {KelroddModel::kSerial, 5},
                                 {KelroddModel::kIdentity, 5},
                                 {KelroddModel::kStatus, 5},
                                 {KelroddModel::kWhite, 800},
                                 {KelroddModel::kBlack, 800},
                                 {KelroddModel::kMeasure, 1200}}};

int ServeKelrodd() {
  KelroddModel model;
  model.SetBaud(kLine.baud);
  for (const auto& [command, ms] : kLine.delays) model.SetDelay(static_cast<KelroddModel::Command>(command), ms);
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
    for (const auto& c : model.Commands()) keys.push_back(c[0] == '1' ? 'M' : c[0]);
    return keys;
  };
  return bench::ServeModel(served);
}

int WrongValues(int n, const std::vector<double>& data, int count) {
  if (count != KelroddModel::kValues) {
    std::printf("the driver announces %d values, the instrument sends %d\n", count, KelroddModel::kValues);
    return 1;
  }
  const auto sent = KelroddModel::DefaultValues(n);
  int wrong = 0;
  for (int i = 0; i < KelroddModel::kValues; ++i)
    if (std::fabs(data[static_cast<std::size_t>(i)] - std::max(sent[static_cast<std::size_t>(i)], 0.001) * 0.01) >
        1e-9)
      ++wrong;
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Kelrodd/Kelrodd" + plat::ModuleSuffix();
  return bench::BenchMain(argc, argv, driver, ServeKelrodd, {"Kelrodd", "COM3", &kLine, 3, WrongValues});
}
