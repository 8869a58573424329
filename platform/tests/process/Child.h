// Test support: a child process with pipes on its stdin and stdout, for
// tests that need real processes (named mutexes, the process finder).
#pragma once
#include <string>
#include <vector>

namespace hubrix::test {

class Child {
 public:
  Child() = default;
  ~Child();  // kills and reaps a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Runs `program` with `args` (args[0] is the name the child sees as
  // argv[0]) and the current environment plus `env` ("NAME=value").
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {});
  int pid() const { return pid_; }

  // The next line of the child's output without its line end; false when
  // none came within `timeoutMs` or the output ended.
  bool ReadLine(std::string& line, int timeoutMs = 5000);
  bool WriteLine(const std::string& line);
  void CloseInput();

  // SIGKILL; the child stays a zombie until Wait().
  bool Kill();
  // Waits up to `timeoutMs` for the child to end and reaps it: its wait
  // status, or -1 when it still runs.
  int Wait(int timeoutMs = 5000);
  // True once the child has ended (a zombie included), without reaping it.
  bool Ended(int timeoutMs);

 private:
  int pid_ = -1;
  int pidfd_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
};

// True when process `pid` waits for the flock on `path` (/proc/locks marks
// a blocked request with "->"): a named mutex's waiter in another process.
bool BlockedOnFlock(int pid, const std::string& path);

// The helper program built beside the tests (platform/tests/process/ChildMain.cpp).
std::string HelperProgram();

}  // namespace hubrix::test
