// An application in a process of its own, for the intercept's end-to-end
// tests:
//   intercept_measure_app <port> <command in hex> <reply length>
// opens the serial port, writes the command, prints "wrote <n>", reads until
// the reply length has arrived or 10 s have passed, prints "read <reply in
// hex>" and exits.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "plat/serial.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: intercept_measure_app <port> <command hex> <reply length>\n");
    return 2;
  }
  plat::serial::Port port;
  if (!port.Open(argv[1])) {
    std::printf("open failed %d\n", plat::serial::LastError());
    return 1;
  }
  const std::string command = FromHex(argv[2]);
  const auto length = static_cast<plat::DWORD>(std::strtoul(argv[3], nullptr, 10));
  port.SetTimeouts({0, 0, 10000, 0, 5000});
  plat::DWORD written = 0;
  port.Write(command.data(), static_cast<plat::DWORD>(command.size()), &written);
  std::printf("wrote %u\n", static_cast<unsigned>(written));
  std::fflush(stdout);
  std::string reply;
  while (reply.size() < length) {
    char buffer[1024];
    plat::DWORD got = 0;
    const plat::DWORD want = std::min<plat::DWORD>(sizeof buffer, length - static_cast<plat::DWORD>(reply.size()));
    if (!port.Read(buffer, want, &got) || got == 0) break;
    reply.append(buffer, got);
  }
  std::printf("read %s\n", ToHex(reply).c_str());
  std::fflush(stdout);
  port.Close();
  return 0;
}
