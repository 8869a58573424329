// Test support: every test case runs in its own temporary HUBRIX_HOME,
// removed afterwards (kept when HUBRIX_KEEP_TEST_HOME is set).
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace hubrix::test {

// The home folder of the running test case.
const std::string& CurrentHome();

// Waits until `condition` holds or `timeoutMs` of real time passes,
// sleeping briefly between checks; returns the last value of the condition.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs `call` on the thread that owns the first top-level window showing
// dialog template `templateId` (a sheet: any of its pages) and waits for
// it: what that thread's handlers write is then safe to read, and a handler
// still running has returned.  False when no such window is open.
bool OnThreadOfDialog(unsigned templateId, const std::function<void()>& call);

// The folder holding the test program (to find helper programs and modules).
std::string ProgramDir();
// The top of the build tree.
std::string BuildDir();

}  // namespace hubrix::test
