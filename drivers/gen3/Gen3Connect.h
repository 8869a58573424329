// The connection rules every third-generation driver shares.
//
// ReadHead connects before any operation other than 0 (which connects
// itself) and 19 while the driver is not connected and emulation is off:
//
//     int ReadHead(int op, double* data, int* argument, char* status) {
//       CDriverInterface driver;
//       int result = hubrix::gen3::ConnectFirst(driver, op, status);
//       ...
//
// and each CDriverInterface::Connect starts with BeginConnect() and, when
// it failed, ends with OfferEmulation().
#pragma once
#include "Gen3Interface.h"

namespace hubrix::gen3 {

// The operations that never connect first.
constexpr int kOperationInitialize = 0;
constexpr int kOperationNoConnect = 19;

// True when `operation` must connect first now: not 0 or 19, the driver
// not connected (g_bConnected) and emulation off.
bool MustConnectFirst(int operation);
// driver.Connect(status) when MustConnectFirst(operation), else 0.
int ConnectFirst(CInstrumentInterface& driver, int operation, char* status);

// The start of a Connect: creates or opens the transaction guard
// VarneoMutex and clears the connected flag.
void BeginConnect();
// The end of a Connect that found no instrument (not connected, emulation
// off): asks "Unable to communicate with spectrophotometer.  Do you want to
// enable emulation mode?" (Yes/No, No the default, so an unattended run
// stays out of emulation).  Yes switches emulation on for this load only.
// True when emulation is on afterwards.
bool OfferEmulation();

}  // namespace hubrix::gen3
