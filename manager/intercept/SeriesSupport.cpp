#include "SeriesSupport.h"

#include <cerrno>
#include <string>

#include <plat/process.h>

#include "DiagnosticsLog.h"
#include "PortBridge.h"

namespace hubrix::intercept {
namespace {

// Why a port could not be read, as the operator can act on it.
std::string PortProblem(int error) {
  switch (error) {
    case EBUSY:
      return "busy";
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "missing";
    case EINVAL:
      return "not a serial port name";
    case ENOTTY:
      return "not a serial port";
    default:
      return plat::ErrorText(error);
  }
}

}  // namespace

int ConfigurePortLine(CCommPort& port, const std::string& name, int baud, int stopBits) {
  const bool named = port.SetPortName(name.c_str());
  const int nameError = named ? 0 : plat::serial::LastError();
  port.SetBaudRate(baud);
  if (!named) {
    // Nothing would ever open it: said as what it is, and the transactions
    // of the port fail at their open.
    const std::string text = "Unable to configure port " + name + " (" + PortProblem(nameError) + ")";
    InterceptLog().Write(text.c_str());
    return 1;
  }
  const int result = port.ConfigureLine(baud, 8, plat::serial::kNoParity, stopBits);
  if (result != 0) {
    const int error = name.empty() ? EINVAL : port.LastOpenError();
    const std::string text = "Unable to configure port " + name + " (" + PortProblem(error) +
                             "): its next open fails, the one after configures it";
    InterceptLog().Write(text.c_str());
  }
  return result;
}

}  // namespace hubrix::intercept
