// What the intercept's benchmarks share: the intercept's settings for a
// relay between a virtual port of this process and the model's line, and
// the rounds asked for on the command line.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <plat/registry.h>
#include <plat/vserial.h>

namespace hubrix::bench {

inline bool SetInterceptSetting(const char* name, const char* value) {
  plat::reg::Key key;
  return key.Create(plat::reg::Root::LocalMachine, "Software\\Tavrell\\Spectrophotometers") == plat::reg::kOk &&
         key.SetString(name, value) == plat::reg::kOk;
}

// Adds `virtualPort` through `ports` (it lives as long as they do) and
// names both ports and the counters' folder in the intercept's settings.
inline bool SetUpInterceptPorts(plat::VspApi& ports, const char* physicalPort, const char* virtualPort) {
  return ports.AddSerialPort(virtualPort) == plat::kVspOk && SetInterceptSetting("PhysicalSerialPort", physicalPort) &&
         SetInterceptSetting("VirtualSerialPort", virtualPort) && SetInterceptSetting("DriverPath", "C:\\Drivers");
}

// "--rounds N" (at least 1), else `rounds`.
inline int RoundsArgument(int argc, char** argv, int rounds) {
  if (argc > 2 && std::strcmp(argv[1], "--rounds") == 0) return std::max(1, std::atoi(argv[2]));
  return rounds;
}

}  // namespace hubrix::bench
