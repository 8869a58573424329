// Forked child processes for the store tests: a child runs a function and
// exits with its result; the parent waits for it with a deadline.
#pragma once
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "TestHome.h"

namespace hubrix::test {

// Runs `body` in a child process, which exits with its result.
inline pid_t StartChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// The child's exit status, or -1 when it did not end within `timeoutMs`
// (it is killed then) or was killed by a signal.
inline int WaitChild(pid_t pid, int timeoutMs = 60000) {
  int status = 0;
  bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace hubrix::test
