// The driver module's one port object, made at its first use (the
// application object reads the settings into it while the module starts).
// It is destroyed when the module unloads, after the application object,
// which closes a port held open between transactions.
#pragma once
#include "serial/CommPort.h"

CCommPort& DriverCommPort();
