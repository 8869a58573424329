// Whole-process benchmark of the Vistrel driver's main path: connect,
// calibrate and measure against the numbered-message instrument model paced
// at 9600 baud, on the benchmarks' common cycle (bench/common): wall time
// against the line time plus the instrument's own delays and the driver's
// settling wait after each M, CPU share, and the values checked against what
// the model sent.
//
//   vistrel_bench [--driver <path to Vistrel.so>] [--measurements N]
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "LineBench.h"
#include "SorviModel.h"
#include "plat/module.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::SorviModel;

// The hand-held message set by the letter the harness reports a command by.
const std::map<int, char> kMessageKeys = {{0, 'S'},   {33, 'C'}, {32, 'M'},  {184, 'D'}, {7, 'Q'},
                                          {90, 'R'},  {181, 'V'}, {22, 'L'}, {178, 'F'}};

// The instrument's own time before it answers (ms): a little for a query,
// the flash and its processing for the calibration and the measurement.
const std::map<char, std::uint32_t> kModelDelays = {{'S', 5}, {'V', 5}, {'Q', 5},
                                                    {'C', 700}, {'M', 900}, {'D', 10}};
// The driver lets the instrument settle for 2000 ms after M before it asks
// for the spectrum: that wait is part of the time a measurement must take.
constexpr std::uint32_t kSettleMs = 2000;

bench::LineSetup MakeLine() {
  bench::LineSetup line{9600, kModelDelays};
  line.delays['M'] += kSettleMs;
  return line;
}
const bench::LineSetup kLine = MakeLine();

int ServeVistrel() {
  SorviModel model(SorviModel::Table::kHandHeld);
  model.SetBaud(kLine.baud);
  for (const auto& [number, key] : kMessageKeys) {
    const auto delay = kModelDelays.find(key);
    if (delay != kModelDelays.end()) model.SetDelay(number, delay->second);
  }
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
    for (const auto& m : model.Messages()) {
      const int number = m.text.size() > 2 ? std::atoi(m.text.c_str() + 2) : -1;
      const auto key = kMessageKeys.find(number);
      keys.push_back(key != kMessageKeys.end() ? key->second : '?');
    }
    return keys;
  };
  return bench::ServeModel(served);
}

// Values 380 nm to 730 nm (indices 2 to 37) as the instrument sent them,
// floored; the two at each end extrapolated from them.
int WrongValues(int n, const std::vector<double>& data, int count) {
  const SorviModel::Spectrum sent = SorviModel::DefaultSpectrum(n);
  int wrong = count == 40 ? 0 : 1;
  for (int i = 0; i < SorviModel::kValues && 2 + i < count; ++i) {
    if (std::fabs(data[static_cast<std::size_t>(2 + i)] - std::max(sent[static_cast<std::size_t>(i)], 0.001)) > 1e-9)
      ++wrong;
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Vistrel/Vistrel" + plat::ModuleSuffix();
  return bench::BenchMain(argc, argv, driver, ServeVistrel, {"Vistrel", "COM3", &kLine, 3, WrongValues});
}
