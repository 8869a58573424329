// Whole-process benchmark of the Brevan driver's main path: connect,
// calibrate (black trap and white tile) and measure against the instrument
// model paced at 19200 baud, on the benchmarks' common cycle (bench/common):
// wall time against the line time plus the model's delays, CPU share, and
// the values checked against the conversion of the blocks the model sent.
//
//   brevan_bench [--driver <path to Brevan.so>] [--measurements N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Brevan.h"
#include "BrevanModel.h"
#include "LineBench.h"
#include "plat/module.h"

using namespace brevan;

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::BrevanModel;

constexpr int kPulses[kChannels] = {82,  115, 148, 179, 209, 239, 268, 296, 323, 350, 377,
                                    404, 431, 458, 485, 512, 540, 567, 595, 622, 649, 675,
                                    702, 728, 755, 782, 810, 837, 864, 891, 919};
constexpr double kTile = 85.0;

// The instrument's own time before it answers (ms): a little for a query,
// the lamp and the read-out for an energy block.
const bench::LineSetup kLine = {19200, {{'I', 5}, {'R', 5}, {'C', 5}, {'D', 400}}};

BrevanModel::Block MakeBlock(BrevanModel::Viewport what) {
  BrevanModel::Block b(BrevanModel::kSamples);
  for (int i = 0; i < BrevanModel::kSamples; ++i) {
    const double x = (i - 500) / 300.0;
    switch (what) {
      case BrevanModel::kBlackTrap: b[i] = static_cast<std::uint16_t>(40 + (i % 7)); break;
      case BrevanModel::kWhiteTile: b[i] = static_cast<std::uint16_t>(12000 + 25000 * std::exp(-x * x)); break;
      default: b[i] = static_cast<std::uint16_t>(600 + 15000 * std::exp(-x * x) * (0.3 + 0.6 * i / 1000.0)); break;
    }
  }
  return b;
}

int ServeBrevan() {
  BrevanModel model;
  model.SetBaud(kLine.baud);
  for (const auto& [command, ms] : kLine.delays) model.SetDelay(static_cast<BrevanModel::Command>(command), ms);
  for (auto what : {BrevanModel::kBlackTrap, BrevanModel::kWhiteTile, BrevanModel::kSample})
    model.SetBlock(what, MakeBlock(what));
  // The operator puts the black trap and then the white tile in the
  // viewport for the calibration; the sample stays there afterwards.
  model.QueuePlacements({BrevanModel::kBlackTrap, BrevanModel::kWhiteTile, BrevanModel::kSample});
  if (!model.Create("COM3")) {
    std::printf("failed\n");
    return 1;
  }
  return bench::ServeModel(bench::PeerServedModel(model));
}

// The settings the driver needs before it connects: no warning question
// before each measurement, pulse numbers and tile values.
void WriteSettings(const std::string& folder) {
  std::ofstream f(folder + "/Brevan.INI", std::ios::binary);
  f << "[MAIN]\r\nEMULATION_MODE=0\r\nWARNINGS=0\r\n";
  f << "[PULSE_DATA]\r\n";
  for (int c = 0; c < kChannels; ++c) f << "LAV_" << ChannelWavelength(c) << "=" << kPulses[c] << "\r\n";
  f << "[WHITE_TILE_VALUES]\r\n";
  for (int c = 0; c < kChannels; ++c) f << "LAV_SCI_" << ChannelWavelength(c) << "=85.00\r\n";
}

Energies Convert(const BrevanModel::Block& block) {
  Samples s{};
  std::copy(block.begin(), block.end(), s.begin());
  Pulses p{};
  std::copy(std::begin(kPulses), std::end(kPulses), p.begin());
  Energies e{};
  ConvertEnergies(s, p, e);
  return e;
}

int WrongValues(int, const std::vector<double>& data, int count) {
  TileValues tiles{};
  tiles.fill(kTile);
  double expected[kSteps] = {};
  ComputeReflectance(expected, Convert(MakeBlock(BrevanModel::kSample)), Convert(MakeBlock(BrevanModel::kBlackTrap)),
                     Convert(MakeBlock(BrevanModel::kWhiteTile)), tiles);
  int wrong = count == kSteps ? 0 : 1;
  for (int i = 0; i < std::min(count, kSteps); ++i) wrong += data[static_cast<std::size_t>(i)] != expected[i];
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Brevan/Brevan" + plat::ModuleSuffix();
  bench::Cycle cycle{"Brevan", "COM3", &kLine, 3, WrongValues};
  cycle.calibrateAnswers = {{"Black Trap", IDOK}, {"WHITE Calibration Tile", IDOK}};
  cycle.prepare = WriteSettings;
  return bench::BenchMain(argc, argv, driver, ServeBrevan, cycle);
}
