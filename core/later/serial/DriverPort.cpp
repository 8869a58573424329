#include "serial/DriverPort.h"

CCommPort g_commPort;
