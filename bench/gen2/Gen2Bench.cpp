// Whole-process benchmark of a second-generation driver's main path:
// connect, calibrate (black and white) and measure against the instrument
// model at 19200 baud, on the benchmarks' common cycle (bench/common): wall
// time against the line time plus the instrument's own delays, CPU share,
// and the values checked against what the model sent and the white-tile
// tables.
//
//   gen2_bench [--driver <path to Norwick.so>] [--measurements N]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Gen2Model.h"
#include "LineBench.h"
#include "plat/module.h"
#include "plat/number.h"
#include "plat/profile.h"

namespace {

namespace bench = hubrix::bench;
using hubrix::sim::Gen2Model;

// The instrument's own time before it answers (ms): a little for a query,
// the flashes and their processing for the calibration steps and the
// measurement.
const bench::LineSetup kLine = {19200, {{'S', 5}, {'H', 5}, {'B', 600}, {'W', 800}, {'M', 900}}};

constexpr char kSerial[] = "QV1234";

double FactorySci(int i) { return 94.0 - 0.1 * i; }

int ServeGen2() {
  Gen2Model model;
  model.SetBaud(kLine.baud);
  model.SetModelLetter('x');
  for (const auto& [key, ms] : kLine.delays) model.SetDelay(key, ms);
  if (!model.Create("COM3")) {
    std::printf("failed\n");
    return 1;
  }
  return bench::ServeModel(bench::PeerServedModel(model));
}

// The serial number in the driver's settings, the tile's factory values in
// its calibration file, and the instrument's own tile values as an earlier
// calibration left them (a first connection writes 40 more keys).
void Prepare(const std::string& folder) {
  namespace prof = plat::profile;
  const std::string ini = (std::filesystem::path(folder) / "Norwick.INI").string();
  prof::WriteString("MAIN", "SERIALNUMBER", kSerial, ini);
  const std::string calibration = (std::filesystem::path(folder) / (std::string(kSerial) + ".INI")).string();
  for (int i = 0; i < Gen2Model::kSteps; ++i) {
    char value[32];
    plat::FormatDecimal(value, sizeof value, "%3.3f", FactorySci(i));
    const std::string nm = std::to_string(360 + 10 * i);
    prof::WriteString("FACTORY_WhiteTileData", "SCI_" + nm, value, calibration);
    prof::WriteString("FACTORY_WhiteTileData", "SCE_" + nm, value, calibration);
    plat::FormatDecimal(value, sizeof value, "%3.3f", Gen2Model::DefaultWhiteTile()[i]);
    prof::WriteString("EPROM_WhiteTileData", "EPROM_" + nm, value, calibration);
  }
}

int WrongValues(int, const std::vector<double>& data, int count) {
  const auto sample = Gen2Model::DefaultMeasurement();
  const auto tile = Gen2Model::DefaultWhiteTile();
  int wrong = count == Gen2Model::kSteps ? 0 : 1;
  for (int i = 0; i < std::min(count, Gen2Model::kSteps); ++i) {
    const double expected = std::max(Gen2Model::AsSent(sample[i]), 0.001) * 0.01 / Gen2Model::AsSent(tile[i]) * FactorySci(i);
    if (std::fabs(data[static_cast<std::size_t>(i)] - expected) > 1e-12) ++wrong;
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Norwick/Norwick" + plat::ModuleSuffix();
  bench::Cycle cycle{"Norwick", "COM3", &kLine, 3, WrongValues};
  cycle.connectAnswers = {};
  cycle.calibrateAnswers = {{"BLACK", IDOK}, {"WHITE", IDOK}};
  cycle.prepare = Prepare;
  return bench::BenchMain(argc, argv, driver, ServeGen2, cycle);
}
