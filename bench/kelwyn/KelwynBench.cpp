// Whole-process benchmark of the Kelwyn driver's main path: connect,
// calibrate and measure against the instrument model paced at 9600 baud
// (bench/common/LineBench.h says what is measured).  The targets (within
// 5 % of line time plus the instrument's delays, CPU under 2 %) are judged
// over the whole cycle; the values are checked against what the model sent.
//
//   kelwyn_bench [--driver <path to Kelwyn.so>] [--measurements N]
//
// Without a built driver it says "driver not built" and exits 0.  Exit 1
// when a target is missed or a step fails.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "KelwynModel.h"
#include "LineBench.h"
#include "plat/module.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::KelwynModel;

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for the calibration and the measurement.
const bench::LineSetup kLine = {9600, {{'v', 5}, {'1', 5}, {'R', 5}, {'S', 5}, {'C', 800}, {'M', 1200}}};

// The values of measurement n: a curve of its own each time.
KelwynModel::Values Sample(int n) {
  KelwynModel::Values v{};
  for (int i = 0; i < KelwynModel::kSteps; ++i) v[static_cast<std::size_t>(i)] = 10.0 + 2.0 * n + 1.7 * i;
  return v;
}

int ServeKelwyn() {
  KelwynModel model;
  model.SetBaud(kLine.baud);
  for (const auto& [key, ms] : kLine.delays) model.SetDelay(key, ms);
  model.SetMeasurement(Sample(0));
  if (!model.Create("COM3")) {
    std::printf("failed\n");
    return 1;
  }
  // Every measurement gets the next curve.
  int measured = 0;
  bench::ServedModel served;
  served.waitIdle = [&] { model.Peer().WaitIdle(10000); };
  served.clear = [&] {
    model.ClearLog();
    model.SetMeasurement(Sample(measured));
  };
  served.sent = [&] { return model.Peer().Sent().size(); };
  served.received = [&] { return model.Peer().Received().size(); };
  served.commands = [&] {
    std::vector<char> keys;
    for (char c : model.Commands()) keys.push_back(c);
    if (std::find(keys.begin(), keys.end(), 'M') != keys.end()) ++measured;
    return keys;
  };
  return bench::ServeModel(served);
}

int WrongValues(int n, const std::vector<double>& data, int count) {
  int wrong = 0;
  const KelwynModel::Values sent = Sample(n);
  for (int i = 0; i < count; ++i) {
    const double expected = std::max(sent[static_cast<std::size_t>(i)], 0.001) * 0.01;
    if (std::fabs(data[static_cast<std::size_t>(i)] - expected) > 0.00006) ++wrong;
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Kelwyn/Kelwyn" + plat::ModuleSuffix();
  // A session's worth: connect, calibrate, five measurements.
  bench::Cycle cycle{"Kelwyn", "COM3", &kLine, 5, WrongValues};
  cycle.calibrateAnswers = {{"WHITE", IDOK}};
  return bench::BenchMain(argc, argv, driver, ServeKelwyn, cycle);
}
