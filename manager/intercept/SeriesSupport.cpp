#include "SeriesSupport.h"

#include <cstdio>

#include "DiagnosticsLog.h"
#include "PortBridge.h"

namespace hubrix::intercept {

int ConfigurePortLine(CCommPort& port, const std::string& name, int baud, int stopBits) {
  port.SetPortName(name.c_str());
  port.SetBaudRate(baud);
  const int result = port.ConfigureLine(baud, 8, plat::serial::kNoParity, stopBits);
  if (result != 0) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Unable to configure port %s (busy or missing): its next open fails, the one after configures it",
                  name.c_str());
    InterceptLog().Write(text);
  }
  return result;
}

}  // namespace hubrix::intercept
