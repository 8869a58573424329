// The driver module's one port object.  It is destroyed when the module
// unloads, which closes a port held open between transactions.
#pragma once
#include "serial/CommPort.h"

extern CCommPort g_commPort;
