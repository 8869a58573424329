// Whole-process benchmark of the Halset drivers' main path, for each model:
// connect, calibration on the instrument, three measurements and a triggered
// measurement, against the instrument model paced at 9600 baud in its own
// process (bench/common).  The expected time is the line time of what the
// instrument sent, its own delays (measuring; the operator's key press and
// the measurement after it) and the protocol's own waits: 500 ms after every
// wake-up line and after "p", 750 ms after the wake-up frame.  The targets
// (wall time within 5 %, CPU under 2 % of the wall time) are judged over the
// whole cycle; the values are checked against what the model sent.
//
//   halset_bench [--driver-dir <folder holding Halwin/ and Halsey/>]
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <plat/module.h>
#include <plat/rc.h>
#include <plat/ui_script.h>

#include "HalsetInstrument.h"
#include "LineBench.h"

namespace bench = hubrix::bench;
namespace fs = std::filesystem;
using hubrix::sim::HalsetInstrument;

namespace {

constexpr std::uint32_t kMeasuringMs = 300;
constexpr std::uint32_t kKeyPressMs = 1000;
constexpr std::uint32_t kAfterKeyMs = 200;

// Keys: 'C' a wake-up line, 'W' the wake-up frame, 'p' the set-up command,
// 'm' a measurement, 'k' a triggered one (key press, then the measurement).
const bench::LineSetup kLine{9600, {{'C', 500}, {'W', 750}, {'p', 500}, {'m', kMeasuringMs},
                                    {'k', kKeyPressMs + kAfterKeyMs}}};
constexpr char kModelVariable[] = "HALSET_BENCH_MODEL";

char Key(const std::string& command) {
  if (command == "cr") return 'C';
  if (command == "wake") return 'W';
  if (command == "1k") return 'k';
  if (command == "22y") return 'y';
  return command.empty() ? '?' : command[0];
}

int Serve() {
  const char* name = std::getenv(kModelVariable);
  const bool halsey = name != nullptr && std::strcmp(name, "Halsey") == 0;
  HalsetInstrument model(halsey ? HalsetInstrument::Model::kHalsey : HalsetInstrument::Model::kHalwin);
  model.Line().SetBaud(kLine.baud);
  model.Line().SetDelay("m", kMeasuringMs);
  model.SetKeyPress(kKeyPressMs, kAfterKeyMs);
  model.SetRegister("004", 0);  // not calibrated until the operator calibrates
  if (!model.Create("COM3")) {
    std::printf("failed\n");
    return 1;
  }
  return bench::ServeModel(bench::PeerServedModel(model.Line(), Key));
}

// Values 0..39 as the driver must report what the model sent (indices 4 to 34).
int WrongValues(const std::vector<double>& data) {
  const auto sent = HalsetInstrument::DefaultValues();
  int wrong = 0;
  for (int k = 0; k < HalsetInstrument::kSteps; ++k)
    if (std::fabs(data[static_cast<std::size_t>(4 + k)] - sent[static_cast<std::size_t>(k)] * 0.01) > 1e-9) ++wrong;
  for (int i : {0, 1, 2, 3, 35, 36, 37, 38, 39})
    if (!(data[static_cast<std::size_t>(i)] > 0)) ++wrong;
  for (std::size_t i = 40; i < data.size(); ++i) wrong += data[i] != -1.0;  // the guard
  return wrong;
}

int RunModel(const char* self, const std::string& model, const std::string& driverPath) {
  if (!fs::exists(driverPath)) {
    std::printf("driver not built: %s\n", driverPath.c_str());
    return 0;
  }
  setenv(kModelVariable, model.c_str(), 1);
  bench::BenchHome home(model, driverPath);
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
    std::printf("%s lacks its exports\n", model.c_str());
    return 1;
  }
  store(module);
  setPort("COM3");
  setBaud(static_cast<int>(kLine.baud));
  std::printf("%s driver %s against the model at %u baud, waits and delays", model.c_str(), driverPath.c_str(),
              kLine.baud);
  for (const auto& [c, ms] : kLine.delays) std::printf(" %c %u ms", c, ms);
  std::printf("\n");

  int failures = 0;
  char status[8192];
  bench::Phase total;
  total.Add(bench::RunPhase(instrument, kLine, "connect", [&] { return readHead(0, nullptr, nullptr, status); }));
  ui->AnswerMessageBox("placed in calibration mode", IDOK);
  total.Add(bench::RunPhase(instrument, kLine, "calibrate", [&] { return readHead(123, nullptr, nullptr, status); }));
  auto check = [&](const std::vector<double>& data) {
    const int wrong = WrongValues(data);
    if (wrong > 0) std::printf("%-12s %d values differ from what the instrument sent\n", "", wrong);
    else std::printf("%-12s 40 values as the instrument sent them\n", "");
    failures += wrong > 0;
  };
  for (int n = 0; n < 3; ++n) {
    std::vector<double> data(48, -1.0);
    char name[32];
    std::snprintf(name, sizeof name, "measure %d", n + 1);
    total.Add(bench::RunPhase(instrument, kLine, name, [&] { return readHead(8, data.data(), nullptr, status); }));
    check(data);
  }
  std::vector<double> data(48, -1.0);
  int noPrompt = 0;
  total.Add(bench::RunPhase(instrument, kLine, "trigger", [&] { return readHead(37, data.data(), &noPrompt, status); }));
  check(data);
  failures += bench::Judge(total);
  ui->WaitIdle(1000);
  for (const auto& m : unexpected) {
    std::printf("operator: %s\n", m.c_str());
    ++failures;
  }
  plat::FreeModule(module);
  std::printf("%s: %s\n", model.c_str(), failures == 0 ? "all targets met" : "targets missed or steps failed");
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
    std::fprintf(stderr, "usage: %s [--driver-dir <folder>]\n", argv[0]);
    return 2;
  }
  int failures = 0;
  for (const char* model : {"Halwin", "Halsey"})
    failures += RunModel(argv[0], model, folder + "/" + model + "/" + model + plat::ModuleSuffix());
  return failures == 0 ? 0 : 1;
}
