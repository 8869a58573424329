/*
 * Looks up processes by executable name in one snapshot of the process list, and ends a process by
 * id. The target and the listed names both go through Bare, which uses StripPath and
 * StripExtension, before they are compared. TerminateProcessByName searches with a callback that
 * never stops the loop and hands the id it gets to TerminateProcessById.
 */
#include "ProcessFinder.h"

#include <plat/process.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DiagnosticsLog.h"

namespace {

constexpr std::size_t kTargetRoom = 80;   // 79 characters usable
constexpr std::size_t kModuleRoom = 260;  // a process name

std::string Upper(std::string s) {
  for (char& c : s) {
    // Only a to z are mapped, whatever the locale; other bytes must match exactly.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The comparable form of a name: upper case, without folder and extension.
std::string Bare(const std::string& name) {
  std::string s = Upper(name);
  // The strip functions edit a C string in place, so they get a writable, terminated copy:
  // "/opt/Ravlet.exe" goes from "/OPT/RAVLET.EXE" to "RAVLET.EXE" to "RAVLET".
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  StripPath(buf.data());
  StripExtension(buf.data());
  return buf.data();
}

void Log(CDiagnosticsLog* log, const std::string& line) {
  if (log == nullptr) return;
  log->Write(line.c_str());
  log->Write("");
}

}  // namespace

BOOL IsProcessRunning(DWORD, std::uint16_t, const char*, std::intptr_t, const char*) { return 1; }

BOOL EnumerateProcesses(ProcessCallback callback, std::intptr_t callerValue, const char* target,
                        DWORD* processId, CDiagnosticsLog* log, OwnProcess ownProcess) {
  const std::string given = target != nullptr ? target : "<EXE not specified>";
  if (given.size() >= kTargetRoom) return 0;  // longer than the name buffer: never cut
  const std::string wanted = Bare(given);
  const int self = plat::CurrentProcessId();
  const std::vector<plat::ProcessInfo> processes = plat::EnumerateProcesses();
  std::string own;
  // This pass only finds the searching process's own name, for the log line below.
  for (const plat::ProcessInfo& p : processes) {
    if (p.pid == self) own = Bare(p.name);
  }
  BOOL found = 0;
  for (const plat::ProcessInfo& p : processes) {
    if (p.pid <= 0) continue;
    const std::string module = p.name.substr(0, kModuleRoom - 1);
    // The callback runs before the comparison: a 0 ends the search with this process untested, but
    // a match found earlier still counts.
    if (callback != nullptr &&
        !callback(static_cast<DWORD>(p.pid), 0, module.c_str(), callerValue, given.c_str())) {
      break;
    }
    const std::string bare = Bare(module);
    if (log != nullptr) {
      char line[2048];
      std::snprintf(line, sizeof line, "App EXE Name: %s     EXE Name: %s     Process Name: %s",
                    own.c_str(), given.c_str(), bare.c_str());
      Log(log, line);
    }
    // The searching process is skipped by its id, whatever its name, when
    // the caller asks so.
    if (target == nullptr || bare.empty() || bare != wanted) continue;
    if (ownProcess == OwnProcess::Skip && p.pid == self) continue;
    if (log != nullptr) {
      char line[2048];
      std::snprintf(line, sizeof line, "Process FOUND! - Process Name: %s     Process ID: %d",
                    bare.c_str(), p.pid);
      Log(log, line);
    }
    // The loop goes on after a match, so a later one overwrites the id; without a match *processId
    // keeps its old value.
    if (processId != nullptr) *processId = static_cast<DWORD>(p.pid);
    found = 1;
  }
  return found;
}

int TerminateProcessByName(const char* target, int* found, CDiagnosticsLog* log, OwnProcess own) {
  DWORD pid = 0;
  const int hit = EnumerateProcesses(&IsProcessRunning, 0, target, &pid, log, own) ? 1 : 0;
  if (found != nullptr) *found = hit;
  if (hit) TerminateProcessById(pid, log);
  return hit;
}

BOOL TerminateProcessById(DWORD processId, CDiagnosticsLog* log) {
  std::string error;
  // Ids that do not fit a positive int are refused before the platform call; error is then still
  // empty, and the text for ESRCH is logged.
  if (processId == 0 || processId > 0x7FFFFFFFu ||
      !plat::TerminateProcess(static_cast<int>(processId), &error)) {
    if (error.empty()) error = plat::ErrorText(ESRCH);
    Log(log, "Unable to open process for termination: " + error);
    return 0;
  }
  return 1;
}

void StripPath(char* text) {
  if (text == nullptr) return;
  const char* last = nullptr;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/') last = p;
  }
  // Source and destination overlap, hence memmove; the extra byte moves the terminator.
  if (last != nullptr) std::memmove(text, last + 1, std::strlen(last + 1) + 1);
}

void StripExtension(char* text) {
  if (text == nullptr) return;
  const std::size_t n = std::strlen(text);
  // A name of just ".exe" passes this test and becomes empty, which EnumerateProcesses never
  // matches.
  if (n < 4 || text[n - 4] != '.') return;
  // Only a dot and three characters of a name are an extension ("x.exe");
  // "python3.11" and "a.b/cde" keep theirs.
  for (std::size_t i = n - 3; i < n; ++i) {
    if (text[i] == '.' || text[i] == '\\' || text[i] == '/') return;
  }
  text[n - 4] = '\0';
}
