// Port routines the instrument modules share: the probe of the port before
// a connection and the baud rate stored when the port is closed.
#pragma once

// The port a first-generation instrument starts with: "COM1:" at 9600 baud
// (also the default rate), 8 data bits, no parity, one stop bit, RS-232,
// held open between commands.
void SetCommonPortDefaults();
// Opens the port named in the state block and, unless bHoldPortOpen, closes
// it again; 0, or 111 when it cannot be opened.  Nothing in emulation (0).
int ProbeInstrumentPort();
// Writes nBaudRate to the `MAIN` key BAUDRATE as a plain unsigned decimal
// (a value such as "9600w" becomes "9600").
void StoreBaudRateSetting();
