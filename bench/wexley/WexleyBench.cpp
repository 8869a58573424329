// Whole-process benchmark of the Wexley driver's main path: connect,
// standardise (black, white and gray tile) and measure against the
// instrument model paced at 9600 baud, on the benchmarks' common cycle
// (bench/common): wall time against the line time plus the instrument's own
// delays, CPU share, and the values checked against the fields the model
// sent.
//
//   wexley_bench [--driver <path to Wexley.so>] [--measurements N]
#include <cstdio>
#include <string>
#include <vector>

#include "LineBench.h"
#include "WexleyModel.h"
#include "plat/module.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::WexleyModel;

// The instrument's own time before it answers (ms): a little for a query or
// a mode selection, the flash and its processing for a tile reading and a
// measurement.
const bench::LineSetup kLine = {9600, {{'A', 5}, {'E', 5}, {'z', 5}, {'c', 5}, {'a', 100},
                                       {'T', 1000}, {'V', 1000}, {'U', 1000}, {'W', 1200}}};

int ServeWexley() {
  WexleyModel model;
  model.Peer().SetBaud(kLine.baud);
  for (const auto& [letter, ms] : kLine.delays) model.SetDelay(letter, ms);
  if (!model.Create("COM4")) {
    std::printf("failed\n");
    return 1;
  }
  std::size_t seen = 0;  // commands before the last clear
  bench::ServedModel served;
  served.waitIdle = [&] { model.Peer().WaitIdle(10000); };
  served.clear = [&] {
    model.Peer().ClearLog();
    seen = model.Commands().size();
  };
  served.sent = [&] { return model.Peer().Sent().size(); };
  served.received = [&] { return model.Peer().Received().size(); };
  served.commands = [&] {
    const auto all = model.Commands();
    std::vector<char> keys;
    for (std::size_t i = seen; i < all.size(); ++i) keys.push_back(all[i][0]);
    return keys;
  };
  return bench::ServeModel(served);
}

// The odd fields / 10000 at 380 to 750 nm; the two ends extrapolated.
int WrongValues(int, const std::vector<double>& data, int count) {
  const WexleyModel::Fields fields = WexleyModel::DefaultFields();
  int wrong = count == 40 ? 0 : 1;
  for (int i = 2; i < 40 && i < count; ++i)
    wrong += data[static_cast<std::size_t>(i)] != fields[static_cast<std::size_t>(2 * (i - 2) + 1)] / 10000.0;
  for (int i = 0; i < 2; ++i) wrong += !(data[static_cast<std::size_t>(i)] > 0);
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Wexley/Wexley" + plat::ModuleSuffix();
  bench::Cycle cycle{"Wexley", "COM4", &kLine, 3, WrongValues};
  cycle.calibrateAnswers = {{"BLACK Calibration Tile", IDOK}, {"WHITE Calibration Tile", IDOK},
                            {"GRAY Calibration Tile", IDOK}};
  return bench::BenchMain(argc, argv, driver, ServeWexley, cycle);
}
