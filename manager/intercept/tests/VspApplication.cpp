// An application in a process of its own, for the virtual-port tests:
//   intercept_vsp_app <port> <text>   opens the serial port, writes the text,
//                                     prints "wrote <n>", then prints "read
//                                     <what came back>" (at most 64 bytes,
//                                     waiting up to 5 s) and exits.
#include <cstdio>
#include <cstring>
#include <string>

#include "plat/serial.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: intercept_vsp_app <port> <text>\n");
    return 2;
  }
  plat::serial::Port port;
  if (!port.Open(argv[1])) {
    std::printf("open failed %d\n", plat::serial::LastError());
    return 1;
  }
  port.SetTimeouts({20, 0, 5000, 0, 5000});  // ends 20 ms after the last byte
  plat::DWORD written = 0;
  port.Write(argv[2], static_cast<plat::DWORD>(std::strlen(argv[2])), &written);
  std::printf("wrote %u\n", static_cast<unsigned>(written));
  std::fflush(stdout);
  char reply[64];
  plat::DWORD got = 0;
  port.Read(reply, sizeof reply, &got);
  std::printf("read %s\n", std::string(reply, got).c_str());
  std::fflush(stdout);
  port.Close();
  return 0;
}
