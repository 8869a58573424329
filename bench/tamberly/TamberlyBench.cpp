// Whole-process benchmark of the Tamberly driver's main path: connection
// with black and white standardization on the operator's word, then three
// measurements, against the Tamberly model paced at 9600 baud in its own
// process (bench/common).  The expected time is the line time of what the
// instrument sent and its own delays (standardizing, measuring); the targets
// (wall time within 5 %, CPU under 2 % of the wall time) are judged over the
// whole cycle, and the values are checked against what the model sent.
//
//   tamberly_bench [--driver-dir <folder holding Tamberly/>]
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/module.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "LineBench.h"
#include "TamberlyInstrument.h"

namespace bench = hubrix::bench;
namespace fs = std::filesystem;
using hubrix::sim::TamberlyInstrument;

namespace {

constexpr std::uint32_t kStandardizeMs = 400;
constexpr std::uint32_t kMeasuringMs = 300;

// Keys: 'B' black standardization, 'W' white, 'H' a measurement.
const bench::LineSetup kLine{9600, {{'B', kStandardizeMs}, {'W', kStandardizeMs}, {'H', kMeasuringMs}}};

constexpr int kSerialDialog = 9003;
constexpr int kSerialEdit = 9004;

char Key(const std::string& command) {
  if (command == "I0") return 'B';
  if (command == "I1") return 'W';
  if (command == "H") return 'H';
  return command.empty() ? '?' : 'r';
}

int Serve() {
  TamberlyInstrument model;
  model.Line().SetBaud(kLine.baud);
  model.Line().SetDelay("I0", kStandardizeMs);
  model.Line().SetDelay("I1", kStandardizeMs);
  model.Line().SetDelay("H", kMeasuringMs);
  TamberlyInstrument::Mode mode;
  mode.uv = "0001";
  mode.lens = "06D6";
  mode.plate = "06D6";
  mode.flags = "100";  // exists, not standardized
  model.SetMode(0, mode);
  model.SetCurrentSlot(0);
  if (!model.Create("COM3")) {
    std::printf("failed\n");
    return 1;
  }
  return bench::ServeModel(bench::PeerServedModel(model.Line(), Key));
}

// The 20 values at 20 nm as the driver must report what the model sent.
int WrongValues(const std::vector<double>& data) {
  const auto sent = TamberlyInstrument::DefaultValues();
  int wrong = 0;
  for (int k = 2; k <= 17; ++k)
    if (std::fabs(data[static_cast<std::size_t>(k)] - sent[static_cast<std::size_t>(2 * (k - 2))]) > 1e-4) ++wrong;
  for (int k : {0, 1, 18, 19}) wrong += data[static_cast<std::size_t>(k)] != 0.0;
  for (std::size_t i = 20; i < data.size(); ++i) wrong += data[i] != -1.0;  // the guard
  return wrong;
}

int Run(const char* self, const std::string& driverPath) {
  if (!fs::exists(driverPath)) {
    std::printf("driver not built: %s\n", driverPath.c_str());
    return 0;
  }
  bench::BenchHome home("Tamberly", driverPath);
  if (!home.Ok()) return 1;
  bench::InstrumentProcess instrument;
  if (!instrument.Start(self)) {
    std::printf("the instrument model did not start\n");
    return 1;
  }
  std::vector<std::string> unexpected;
  plat::ui::ScriptedSession ui([&](const std::string& m) { unexpected.push_back(m); });
  plat::HMODULE module = plat::LoadModule(home.DriverCopy());
  if (module == nullptr) {
    std::printf("cannot load %s\n", home.DriverCopy().c_str());
    return 1;
  }
  auto find = [&](const char* name) { return plat::FindExport(module, name); };
  auto store = reinterpret_cast<int (*)(plat::HMODULE)>(find("StoreDriverInstance"));
  auto setPort = reinterpret_cast<int (*)(const char*)>(find("SetPort"));
  auto setBaud = reinterpret_cast<int (*)(int)>(find("SetBaudRate"));
  auto readHead = reinterpret_cast<int (*)(int, double*, int*, char*)>(find("ReadHead"));
  if (store == nullptr || setPort == nullptr || setBaud == nullptr || readHead == nullptr) {
    std::printf("Tamberly lacks its exports\n");
    return 1;
  }
  store(module);
  setPort("COM3");
  setBaud(static_cast<int>(kLine.baud));
  std::printf("Tamberly driver %s against the model at %u baud, delays", driverPath.c_str(), kLine.baud);
  for (const auto& [c, ms] : kLine.delays) std::printf(" %c %u ms", c, ms);
  std::printf("\n");

  int failures = 0;
  char status[8192];
  bench::Phase total;
  ui->SetText(kSerialDialog, kSerialEdit, "QZ12345");
  ui->Ok(kSerialDialog);
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDYES);
  ui->AnswerMessageBox("Black Glass", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  total.Add(bench::RunPhase(instrument, kLine, "connect", [&] { return readHead(0, nullptr, nullptr, status); }));
  for (int n = 0; n < 3; ++n) {
    std::vector<double> data(48, -1.0);
    char name[32];
    std::snprintf(name, sizeof name, "measure %d", n + 1);
    total.Add(bench::RunPhase(instrument, kLine, name, [&] { return readHead(8, data.data(), nullptr, status); }));
    const int wrong = WrongValues(data);
    if (wrong > 0) std::printf("%-12s %d values differ from what the instrument sent\n", "", wrong);
    else std::printf("%-12s 20 values as the instrument sent them\n", "");
    failures += wrong > 0;
  }
  failures += bench::Judge(total);
  ui->WaitIdle(1000);
  for (const auto& m : unexpected) {
    std::printf("operator: %s\n", m.c_str());
    ++failures;
  }
  plat::FreeModule(module);
  std::printf("Tamberly: %s\n", failures == 0 ? "all targets met" : "targets missed or steps failed");
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "--model") == 0) return Serve();
  std::string folder = HUBRIX_BENCH_DRIVER_DIR;
  if (argc == 3 && std::strcmp(argv[1], "--driver-dir") == 0) {
    folder = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--driver-dir <folder holding Tamberly/>]\n", argv[0]);
    return 2;
  }
  return Run(argv[0], folder + "/Tamberly/Tamberly" + plat::ModuleSuffix()) == 0 ? 0 : 1;
}
