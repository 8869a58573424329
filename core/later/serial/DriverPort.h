// The driver module's one port object, made at its first use (the
// application object reads the settings into it while the module starts).
// It is destroyed when the module unloads, after the application object,
// which closes a port held open between transactions.
#pragma once
#include "serial/CommPort.h"

CCommPort& DriverCommPort();

// The line the state block asks for (baud rate, data bits, parity, stop
// bits) into `dcb`; its other fields are left as they are.
void SetDcbLine(plat::serial::DCB& dcb);
