// Processes: enumeration from /proc and termination.
#pragma once
#include <string>
#include <vector>

#include "plat/export.h"

namespace plat {

struct ProcessInfo {
  int pid = 0;
  // The executable's file name, else the first word of the command line,
  // else the kernel's short name.
  std::string name;
  std::string path;  // full path of the executable when readable
};

// Every running process, sorted by pid.  A process that has ended (a
// zombie its parent has not reaped yet) is not listed.
PLAT_API std::vector<ProcessInfo> EnumerateProcesses();
// Ends a process (SIGKILL).  False with the reason in *error.
PLAT_API bool TerminateProcess(int pid, std::string* error = nullptr);
// The text of an errno value.
PLAT_API std::string ErrorText(int err);
// This process's id.
PLAT_API int CurrentProcessId();

}  // namespace plat
