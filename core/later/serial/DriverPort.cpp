#include "serial/DriverPort.h"

CCommPort& DriverCommPort() {
  static CCommPort port;
  return port;
}
