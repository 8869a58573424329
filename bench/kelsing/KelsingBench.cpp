// Whole-process benchmark of the Kelsing driver's main path: connect,
// calibrate and measure against the instrument model paced at 2400 baud
// (bench/common/LineBench.h says what is measured).  The targets (within
// 5 % of line time plus the instrument's delays, CPU under 2 %) are judged
// over the whole cycle; the values are checked against what the model sent.
//
//   kelsing_bench [--driver <path to Kelsing.so>] [--measurements N]
//
// Without a built driver it says "driver not built" and exits 0.  Exit 1
// when a target is missed or a step fails.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "KelsingInstrument.h"
#include "LineBench.h"
#include "plat/module.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::KelsingInstrument;

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for the calibration and the measurement.
const bench::LineSetup kLine = {
    2400, {{'r', 5}, {'s', 5}, {'v', 5}, {'o', 5}, {'t', 5}, {'c', 900}, {'b', 900}, {'m', 1100}}};

// The values of measurement n: a curve of its own each time.
KelsingInstrument::Values Sample(int n) {
  KelsingInstrument::Values v{};
  for (int i = 0; i < KelsingInstrument::kValues; ++i) v[static_cast<std::size_t>(i)] = 10.0 + 2.0 * n + 3.3 * i;
  return v;
}

int ServeKelsing() {
  KelsingInstrument model;
  for (const auto& [key, ms] : kLine.delays) model.Line().SetDelay(std::string(1, key), ms);
  model.SetValues(Sample(0));
  if (!model.Create("COM3")) {
    std::printf("failed\n");
    return 1;
  }
  int measured = 0;
  bench::ServedModel served;
  served.waitIdle = [&] { model.Line().WaitIdle(10000); };
  served.clear = [&] {
    model.Line().ClearLog();
    model.SetValues(Sample(measured));
  };
  served.sent = [&] { return model.Line().Peer().Sent().size(); };
  served.received = [&] { return model.Line().Peer().Received().size(); };
  served.commands = [&] {
    std::vector<char> keys;
    for (const std::string& key : model.Line().Commands()) {
      if (!key.empty()) keys.push_back(key[0]);
    }
    if (std::find(keys.begin(), keys.end(), 'm') != keys.end()) ++measured;
    return keys;
  };
  return bench::ServeModel(served);
}

int WrongValues(int n, const std::vector<double>& data, int count) {
  int wrong = 0;
  const KelsingInstrument::Values sent = Sample(n);
  for (int i = 0; i < std::min(count, KelsingInstrument::kValues); ++i) {
    const double expected = std::max(sent[static_cast<std::size_t>(i)], 0.001) * 0.01;
    if (std::fabs(data[static_cast<std::size_t>(i)] - expected) > 0.00006) ++wrong;
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Kelsing/Kelsing" + plat::ModuleSuffix();
  // A session's worth: connect, calibrate, five measurements.
  bench::Cycle cycle{"Kelsing", "COM3", &kLine, 5, WrongValues};
  cycle.connectAnswers = {{"Do you want to calibrate it?", IDNO}};
  cycle.calibrateAnswers = {{"WHITE", IDOK}};
  return bench::BenchMain(argc, argv, driver, ServeKelsing, cycle);
}
