// What the Norbury and Halset objects share: the direct port set up on the
// bridge's physical port, and the profile applied to percent values.
#pragma once
#include <string>

#include <plat/serial.h>

#include "ProfileClient.h"
#include "serial/CommPort.h"

namespace hubrix::intercept {

// The port's line: 8 data bits, no parity, `stopBits`, at `baud` (the
// port's own state with the common changes, CCommPort::ConfigureLine).  0,
// or 1 when the name is no port name or the port cannot be read (busy,
// missing): logged with the reason, and the port
// then refuses its next open and configures the line at the one after.
int ConfigurePortLine(CCommPort& port, const std::string& name, int baud, int stopBits);

// The model's rate and framing, with the read and write time-outs the two
// lines share (interval 20, read 0 x n + 100, write 20 x n + 20 ms).  0 or 1
// as ConfigurePortLine.
inline int ConfigureDirectPort(CCommPort& port, const std::string& name, int baud, int stopBits) {
  const int result = ConfigurePortLine(port, name, baud, stopBits);
  port.SetCommTimeouts(20, 0, 100, 20, 20);
  return result;
}

// Corrects 40 percent values with the profile of `serial` (the profile
// works on fractions); false, values untouched, when none loads.
inline bool ProfilePercentValues(const std::string& serial, double* values, int specular) {
  CProfileClient profile;
  const bool loaded = profile.Load(serial.c_str()) == 0;
  if (loaded) {
    for (int i = 0; i < CProfileClient::kValues; ++i) values[i] /= 100.0;
    profile.Apply(values, specular, 0);
    for (int i = 0; i < CProfileClient::kValues; ++i) values[i] *= 100.0;
  }
  profile.Release();
  return loaded;
}

}  // namespace hubrix::intercept
