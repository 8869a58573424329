// hubrix-client <driver library>: loads an installed driver by path through
// the driver wrapper, connects in emulation and measures once.  Prints
// "load failed: <reason>" (exit 3) when the library cannot be loaded, else
// "result <code>, <n> values" of the measurement (exit 0 when it succeeded).
#include <cstdio>

#include <plat/module.h>

#include "hubrix/InstrumentWrapper.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hubrix-client <driver library>\n");
    return 2;
  }
  CInstrumentWrapper driver;
  if (driver.Load(argv[1]) == 0) {
    std::printf("load failed: %s\n", plat::LastModuleError().c_str());
    return 3;
  }
  driver.SetEmulationMode(1);
  int result = driver.InitializeDriver();
  int values = 0;
  if (result == 0) {
    double data[160];
    for (double& v : data) v = -1.0;
    result = driver.Measure(data);
    for (int i = 0; i < 40; ++i) values += data[i] > 0.0 && data[i] < 2.0;
  }
  driver.Unload();
  std::printf("result %d, %d values\n", result, values);
  return result == 0 ? 0 : 1;
}
