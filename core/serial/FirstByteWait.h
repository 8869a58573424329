// Waiting for the first byte of a reply that takes the instrument a while:
// the wait blocks in the kernel, 100 ms at a time, instead of asking the
// queue every millisecond, and serves the connect dialog in between.
#pragma once
#include <cstdint>

class CSerialPort;

// Reads the first byte of a reply into *byte within `quietMs`: 0; 2 when
// nothing came (or Cancel was pressed in the connect dialog); 111 when the
// port is not open or fails.  The port's read time-outs are as before.
int ReadFirstByte(CSerialPort& port, char* byte, std::uint32_t quietMs);
