// Whole-process benchmark of the Trassel driver's main path: connect,
// calibrate and measure against the instrument model paced at 9600 baud
// (bench/common/LineBench.h says what is measured).  The targets (within
// 5 % of line time plus the instrument's delays, CPU under 2 %) are judged
// over the whole cycle; the values are checked against what the model sent.
//
//   trassel_bench [--driver <path to Trassel.so>] [--measurements N]
//
// Without a built driver it says "driver not built" and exits 0.  Exit 1
// when a target is missed or a step fails.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "LineBench.h"
#include "TrasselModel.h"
#include "plat/module.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::TrasselModel;

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for calibrations and measurements.
const bench::LineSetup kLine = {9600, {{'v', 5}, {'R', 5}, {'X', 5}, {'S', 5}, {'C', 800}, {'B', 800}, {'M', 1200}}};

char Key(const std::string& command) { return command == "1\r" || command == "P" ? 'M' : command[0]; }

int ServeTrassel() {
  TrasselModel model;
  model.SetBaud(kLine.baud);
  for (const auto& [key, ms] : kLine.delays) model.SetDelay(key == 'M' ? "1\r" : std::string(1, key), ms);
  model.SetStatusLine("0001000000000000");  // uncalibrated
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
    for (const auto& c : model.Commands()) keys.push_back(Key(c));
    return keys;
  };
  return bench::ServeModel(served);
}

// Three blocks as sent, the fourth angle repeating the third.
int WrongValues(int n, const std::vector<double>& data, int count) {
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    const double sent = TrasselModel::DefaultBlock(n, std::min(i / 40, 2))[static_cast<std::size_t>(i % 40)];
    if (std::fabs(data[static_cast<std::size_t>(i)] - std::max(sent, 0.001) * 0.01) > 1e-9) ++wrong;
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Trassel/Trassel" + plat::ModuleSuffix();
  return bench::BenchMain(argc, argv, driver, ServeTrassel, {"Trassel", "COM3", &kLine, 3, WrongValues});
}
