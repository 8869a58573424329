// What the Norbury and Halset objects share: the direct port set up on the
// bridge's physical port, and the profile applied to percent values.
#pragma once
#include <string>

#include <plat/serial.h>

#include "ProfileClient.h"
#include "serial/CommPort.h"

namespace hubrix::intercept {

// The model's rate and framing, with the read and write time-outs the two
// lines share (interval 20, read 0 x n + 100, write 20 x n + 20 ms).
inline void ConfigureDirectPort(CCommPort& port, const std::string& name, int baud, int stopBits) {
  port.SetPortName(name.c_str());
  port.SetBaudRate(baud);
  plat::serial::DCB dcb{};
  port.GetDefaultDcb(&dcb);
  dcb.BaudRate = static_cast<plat::DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = plat::serial::kNoParity;
  dcb.StopBits = static_cast<plat::BYTE>(stopBits);
  port.SetDcb(dcb);
  port.SetCommTimeouts(20, 0, 100, 20, 20);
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
