#include "plat/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace plat {
namespace {

constexpr const char kDeleted[] = " (deleted)";

// The file name part of a path.
std::string FileNamePart(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads at most `limit` bytes of a small /proc file.
bool ReadSmallFile(const std::string& path, std::string& out, std::size_t limit = 4096) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[1024];
  while (out.size() < limit) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

bool ReadExe(const std::string& dir, std::string& path) {
  char buf[PATH_MAX];
  ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  path.assign(buf, static_cast<std::size_t>(n));
  // A program whose file was removed while it runs keeps its name.
  constexpr std::size_t kLen = sizeof kDeleted - 1;
  struct stat st;
  if (path.size() > kLen && path.compare(path.size() - kLen, kLen, kDeleted) == 0 &&
      stat(path.c_str(), &st) != 0) {
    path.resize(path.size() - kLen);
  }
  return true;
}

// The state letter of a task's stat file ('\0' when unreadable).  The
// name in parentheses may hold any character, so the state is read after
// the last ')'.
char TaskState(const std::string& statPath) {
  std::string stat;
  if (!ReadSmallFile(statPath, stat)) return '\0';
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

bool Ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// Whether the process has ended (a zombie waiting for its parent, or dead):
// its main thread has ended and no other thread of it runs.
bool HasEnded(const std::string& dir) {
  if (!Ended(TaskState(dir + "/stat"))) return false;
  DIR* tasks = opendir((dir + "/task").c_str());
  if (tasks == nullptr) return true;
  bool ended = true;
  while (struct dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    const char state = TaskState(dir + "/task/" + e->d_name + "/stat");
    if (state != '\0' && !Ended(state)) {
      ended = false;
      break;
    }
  }
  closedir(tasks);
  return ended;
}

// One process's entry; false when the process is gone or has ended.
bool ReadProcess(int pid, ProcessInfo& info) {
  const std::string dir = "/proc/" + std::to_string(pid);
  if (HasEnded(dir)) return false;
  info.pid = pid;
  info.path.clear();
  info.name.clear();
  if (ReadExe(dir, info.path)) {
    info.name = FileNamePart(info.path);
    if (!info.name.empty()) return true;
  }
  std::string text;
  if (ReadSmallFile(dir + "/cmdline", text)) {
    std::string first = text.substr(0, text.find('\0'));
    info.name = FileNamePart(first);
    if (!info.name.empty()) return true;
  }
  if (!ReadSmallFile(dir + "/comm", text)) return false;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  info.name = text;
  return true;
}

}  // namespace

std::vector<ProcessInfo> EnumerateProcesses() {
  std::vector<ProcessInfo> list;
  DIR* d = opendir("/proc");
  if (d == nullptr) return list;
  while (struct dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (*n == '\0' || !std::all_of(n, n + strlen(n), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      continue;
    }
    long pid = strtol(n, nullptr, 10);
    if (pid <= 0 || pid > INT_MAX) continue;
    ProcessInfo info;
    if (ReadProcess(static_cast<int>(pid), info)) list.push_back(std::move(info));
  }
  closedir(d);
  std::sort(list.begin(), list.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return list;
}

bool TerminateProcess(int pid, std::string* error) {
  // kill() reads 0 and negative ids as whole process groups: never that here.
  if (pid <= 0) {
    if (error != nullptr) *error = ErrorText(ESRCH);
    return false;
  }
  if (kill(pid, SIGKILL) != 0) {
    int err = errno;
    if (error != nullptr) *error = ErrorText(err);
    return false;
  }
  if (error != nullptr) error->clear();
  return true;
}

std::string ErrorText(int err) {
  char buf[256];
  // The GNU form returns the text, which may or may not be in buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(err);
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

}  // namespace plat
