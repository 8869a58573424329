/*
 * Forks and execs child processes and keeps the pid of each one until it has been reaped. Start
 * adds a pid to the shared list; WaitEnded, which Running calls with a zero wait, removes it once
 * waitpid has collected the child, and EndAll kills and collects whatever is left. StartNamed
 * builds on Start and polls /proc until the new image is visible.
 */
#include "ChildProcesses.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;

namespace hubrix::reaper {
namespace {

namespace fs = std::filesystem;

// The pointers borrow from `texts`, which must outlive the result and stay unchanged; the final
// null is the terminator execve needs.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

template <class Condition>
bool WaitUntil(Condition condition, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    // The last test catches a condition that came true during the final sleep. With `ms` 0 nothing
    // sleeps.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

ChildSet::~ChildSet() { EndAll(); }

pid_t ChildSet::Start(const std::string& path, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, int uid, const std::string& output) {
  std::vector<std::string> argv = args;
  argv.insert(argv.begin(), path);
  // Built before the fork because allocating memory in the child is not async-signal-safe.
  std::vector<char*> a = Pointers(argv), e = Pointers(env);
  int in = -1, out = -1;
  if (!output.empty()) {
    in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
      if (in >= 0) close(in);
      if (out >= 0) close(out);
      return -1;
    }
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0 && in >= 0) {
    close(in);
    close(out);
  }
  if (pid < 0) return -1;
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so the changed
    // parent pid ends the child here.
    if (getppid() != parent) _exit(127);
    if (in >= 0 && (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)) _exit(125);
    // Groups go first, since after setuid the process may no longer have the right to change them.
    // `uid` also serves as the group id.
    if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
                     setuid(static_cast<uid_t>(uid)) != 0)) {
      _exit(126);
    }
    execve(path.c_str(), a.data(), e.data());
    _exit(127);
  }
  pids_.push_back(pid);
  return pid;
}

pid_t ChildSet::StartNamed(const std::string& folder, const std::string& name, int uid) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string path = folder + "/" + name;
  if (!fs::exists(path, ec) && !fs::copy_file("/bin/sleep", path, ec)) return -1;
  const pid_t pid = Start(path, {"60"}, EnvironmentWithout({}, {}), uid);
  if (pid < 0) return -1;
  // Running under its own name once its image is in place.
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  // fork returns before execve has run, so until then the link still names this program's own
  // image.
  const bool named = WaitUntil(
      [&] {
        std::error_code e;
        return fs::read_symlink(exe, e).filename() == name;
      },
      10000);
  return named ? pid : -1;
}

bool ChildSet::Running(pid_t pid) { return !WaitEnded(pid, 0); }

bool ChildSet::WaitEnded(pid_t pid, int ms, int* status) {
  // A pid not held here counts as ended, and *status is left untouched.
  if (std::find(pids_.begin(), pids_.end(), pid) == pids_.end()) return true;
  int st = 0;
  const bool ended = WaitUntil([&] { return waitpid(pid, &st, WNOHANG) == pid; }, ms);
  if (!ended) return false;
  std::erase(pids_, pid);
  if (status != nullptr) *status = st;
  return true;
}

void ChildSet::EndAll() {
  for (pid_t pid : pids_) kill(pid, SIGKILL);
  // Signalling all children before waiting lets them die in parallel.
  for (pid_t pid : pids_) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pids_.clear();
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& drop,
                                            const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // "PATH=/bin" yields "PATH"; an entry without '=' is its own name.
    const std::string name = entry.substr(0, entry.find('='));
    if (std::find(drop.begin(), drop.end(), name) == drop.end()) out.push_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace hubrix::reaper
