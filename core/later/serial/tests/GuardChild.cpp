// A process running guarded transactions on COM5, for the guard's tests.
//   later_guard_child run <tag> <sections>: each section takes the guard and
//     sends "<tag>1\r" and "<tag>2\r"; prints "done <failed transactions>".
//   later_guard_child hold <tag>: takes the guard, sends "<tag>H\r", prints
//     "held" and keeps the guard until its input ends.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "serial/CommMutex.h"
#include "serial/CommPort.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1], tag = argv[2];
  CCommPort port;
  port.SetPortName("COM5");
  port.SetTerminator("\r\n");
  port.SetTimeout(5000);
  std::string reply;
  if (mode == "run" && argc == 4) {
    const int sections = std::atoi(argv[3]);
    int failed = 0;
    for (int i = 0; i < sections; ++i) {
      CCommMutexLock guard;
      if (!guard.Owned()) ++failed;
      if (port.Transact(tag + "1\r", reply) != 0) ++failed;
      if (port.Transact(tag + "2\r", reply) != 0) ++failed;
    }
    std::printf("done %d\n", failed);
    return 0;
  }
  if (mode == "hold") {
    CCommMutexLock guard;
    const int result = port.Transact(tag + "H\r", reply);
    std::printf("held %d\n", guard.Owned() && result == 0 ? 1 : 0);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }
  return 2;
}
