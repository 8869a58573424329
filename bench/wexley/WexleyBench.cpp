// Whole-process benchmark of the Wexley driver's main path: connect,
// standardise (black, white, gray) and measure against the instrument model
// paced at 9600 baud.
//
// The driver library is loaded by path in a fresh home, its prompts answered
// by a scripted operator.  Over the whole cycle it compares
//   wall time  with  line time (bytes the instrument sent x 10 bits / baud)
// (the model has no delays of its own) and the CPU time of the thread that
// runs the driver with the wall time.  Targets: within 5 %, under 2 %.
//
//   wexley_bench [--driver <path to Wexley.so>] [--measurements N]
//
// Without a built driver it says "driver not built" and exits 0; exit 1 when
// a target is missed or a step fails.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "WexleyModel.h"
#include "plat/module.h"
#include "plat/rc.h"
#include "plat/ui_script.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using hubrix::sim::WexleyModel;

constexpr std::uint32_t kBaud = 9600;
constexpr double kMaxDeviation = 0.05;
constexpr double kMaxCpuShare = 0.02;
constexpr const char* kPort = "COM4";

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Fail(const char* what, int result) {
  std::fprintf(stderr, "wexley_bench: %s failed: %d\n", what, result);
  return 1;
}

int Run(const std::string& driver, int measurements) {
  // A fresh home with a copy of the driver and its INI naming the port.
  char pattern[] = "/tmp/wexley_bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return Fail("making a home", -1);
  const fs::path home = pattern;
  setenv("HUBRIX_HOME", home.c_str(), 1);
  setenv("HUBRIX_UI", "scripted", 1);
  const fs::path folder = home / "drivers" / "Wexley";
  fs::create_directories(folder);
  fs::copy_file(driver, folder / fs::path(driver).filename());
  std::ofstream(folder / "Wexley.INI") << "[MAIN]\r\nPORT=" << kPort << "\r\nEMULATION_MODE=0\r\n";

  WexleyModel model;
  if (!model.Create(kPort)) return Fail("creating the port", -1);
  model.Peer().SetBaud(kBaud);
  plat::ui::ScriptedSession ui([](const std::string& m) { std::fprintf(stderr, "wexley_bench: %s\n", m.c_str()); });
  ui->SetPatience(60000);

  plat::HMODULE module = plat::LoadModule((folder / fs::path(driver).filename()).string());
  if (module == nullptr) return Fail("loading the driver", -1);
  using Dispatcher = int (*)(int, double*, int*, char*);
  auto readHead = reinterpret_cast<Dispatcher>(plat::FindExport(module, "ReadHead"));
  auto initialize = reinterpret_cast<int (*)()>(plat::FindExport(module, "InitializeDriver"));
  if (readHead == nullptr || initialize == nullptr) return Fail("finding the exports", -1);

  int status = 0;
  const Clock::time_point start = Clock::now();
  const double cpuStart = ThreadCpuSeconds();
  ui->AnswerMessageBox("not calibrated for the reflectance mode", IDYES);
  ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
  ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
  ui->AnswerMessageBox("GRAY Calibration Tile", IDOK);
  int result = initialize();
  if (result != 0) status = Fail("connecting", result);
  char text[2048] = {};
  if (status == 0) {
    ui->AnswerMessageBox("BLACK Calibration Tile", IDOK);
    ui->AnswerMessageBox("WHITE Calibration Tile", IDOK);
    ui->AnswerMessageBox("GRAY Calibration Tile", IDOK);
    result = readHead(6, nullptr, nullptr, text);
    if (result != 0) status = Fail("standardising", result);
  }
  const WexleyModel::Fields fields = WexleyModel::DefaultFields();
  for (int m = 0; status == 0 && m < measurements; ++m) {
    double data[40] = {};
    result = readHead(8, data, nullptr, text);
    if (result != 0) status = Fail("measuring", result);
    for (int i = 2; status == 0 && i < 40; ++i) {
      if (data[i] != fields[2 * (i - 2) + 1] / 10000.0) status = Fail("comparing the values", i);
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = ThreadCpuSeconds() - cpuStart;
  plat::FreeModule(module);
  const double line = model.Peer().Sent().size() * 10.0 / kBaud;
  std::printf("wexley_bench: %zu bytes in, %zu out; line %.3f s, wall %.3f s (%+.1f %%), cpu %.4f s (%.2f %%)\n",
              model.Peer().Received().size(), model.Peer().Sent().size(), line, wall, (wall / line - 1) * 100, cpu,
              cpu / wall * 100);
  if (status == 0 && std::abs(wall - line) > kMaxDeviation * line) status = Fail("wall time against line time", 0);
  if (status == 0 && cpu > kMaxCpuShare * wall) status = Fail("CPU share", 0);
  std::error_code ec;
  fs::remove_all(home, ec);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::string driver = std::string(HUBRIX_BENCH_DRIVER_DIR) + "/Wexley/Wexley" + plat::ModuleSuffix();
  int measurements = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--driver") == 0) {
      driver = argv[i + 1];
    } else if (std::strcmp(argv[i], "--measurements") == 0) {
      measurements = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: %s [--driver <path>] [--measurements N]\n", argv[0]);
      return 2;
    }
  }
  if (!fs::exists(driver)) {
    std::printf("wexley_bench: driver not built (%s)\n", driver.c_str());
    return 0;
  }
  return Run(driver, measurements);
}
