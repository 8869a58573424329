// The process finder: whether a program with a given executable name runs,
// which process it is, and ending it.
//
// A process matches a target when its name without folder and extension
// equals the target without extension, ignoring case ("ravlet" and
// "RAVLET.EXE" match "ravlet.exe"; "rav" and "ravletx" do not).  The
// process that runs the search matches like any other unless the caller
// asks to skip it (a program ending others by name never ends itself; a
// library looking for the program that hosts it finds its host).  Of
// several matches the last in enumeration order (by process id) is taken.
// A target of more than 79 characters is never found.
//
// Searches may log what they see to a diagnostics log (none: no log); the
// manager passes none.
#pragma once
#include <cstdint>

class CDiagnosticsLog;

using DWORD = std::uint32_t;
using BOOL = int;

// Called for every process: (process id, 16-bit task (always 0 here),
// process name, caller value, target); 0 stops the search.
using ProcessCallback = BOOL (*)(DWORD processId, std::uint16_t task, const char* name,
                                 std::intptr_t callerValue, const char* target);

// The callback both programs pass: notes nothing and never stops a search.
BOOL IsProcessRunning(DWORD processId, std::uint16_t task, const char* name,
                      std::intptr_t callerValue, const char* target);

// Whether the searching process itself may be found.
enum class OwnProcess { Include, Skip };

// 1 with the matching process's id in *processId (when given); 0 when none
// matches (a null target matches nothing).
BOOL EnumerateProcesses(ProcessCallback callback, std::intptr_t callerValue, const char* target,
                        DWORD* processId, CDiagnosticsLog* log = nullptr,
                        OwnProcess own = OwnProcess::Include);
// Finds the target and ends it; stores and returns the found flag.
int TerminateProcessByName(const char* target, int* found, CDiagnosticsLog* log = nullptr,
                           OwnProcess own = OwnProcess::Include);
// Ends the process (never a process group: ids 0 and above 2^31 are
// refused); 1 on success.
BOOL TerminateProcessById(DWORD processId, CDiagnosticsLog* log = nullptr);

// In place: what follows the last "\" or "/".
void StripPath(char* text);
// In place: a text that ends in a dot and three characters (none of them a
// dot or a separator) loses those four; others stay as they are.
void StripExtension(char* text);
