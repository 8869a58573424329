/*
 * Runs a program as a real child process whose stdin and stdout are pipes held by the test. Start
 * opens the pipes, spawns the program and keeps the pid, a pidfd and the parent's two pipe ends;
 * the line methods work on those ends. Ended polls the pidfd, and Wait builds on it to reap the
 * child, then resets pid_ so that Kill and the destructor no longer touch that id.
 */
#include "Child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "TestHome.h"

extern char** environ;

namespace hubrix::test {
namespace {

bool PollIn(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace

std::string HelperProgram() { return ProgramDir() + "/plat_child"; }

Child::~Child() {
  // Kill and Wait come before the closes, because Wait needs pidfd_ still open to see the child
  // end.
  if (pid_ > 0) {
    Kill();
    Wait(5000);
  }
  CloseInput();
  if (out_ >= 0) close(out_);
  if (pidfd_ >= 0) close(pidfd_);
}

bool Child::Start(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env) {
  int inPipe[2], outPipe[2];
  // O_CLOEXEC keeps these descriptors out of other children; the dup2 copies on 0 and 1 lose the
  // flag and so survive the exec.
  if (pipe2(inPipe, O_CLOEXEC) != 0) return false;
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // envp points into envStrings, which must not change from here until the spawn returns.
  for (const auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // With its own copy of the write end still open, the parent would never see the end of the
  // child's output.
  close(inPipe[0]);
  close(outPipe[1]);
  if (rc != 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    return false;
  }
  pid_ = pid;
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  in_ = inPipe[1];
  out_ = outPipe[0];
  return true;
}

bool Child::ReadLine(std::string& line, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // One read may bring several lines, so buffered text is served first and whatever follows the
    // line break stays for the next call.
    std::size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (out_ < 0 || left.count() <= 0 || !PollIn(out_, static_cast<int>(left.count()))) {
      return false;
    }
    char buf[256];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

bool Child::WriteLine(const std::string& line) {
  std::string text = line + "\n";
  return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Child::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool Child::Kill() { return pid_ > 0 && kill(pid_, SIGKILL) == 0; }

bool Child::Ended(int timeoutMs) { return pidfd_ >= 0 && PollIn(pidfd_, timeoutMs); }

int Child::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  if (!Ended(timeoutMs)) return -1;
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  return status;
}

bool BlockedOnFlock(int pid, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // The colon and spaces make the match whole: inode 56 becomes ":56 ", which does not match
  // ":1567 ".
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  const std::string who = " " + std::to_string(pid) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(who) != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace hubrix::test
