/*
 * Keeps the module's single log in a function-local static pointer that both functions share.
 */
#include "Gen3Log.h"

#include <memory>

namespace hubrix::gen3 {
namespace {

std::unique_ptr<CDiagnosticsLog>& ModuleLog() {
  static std::unique_ptr<CDiagnosticsLog> log;
  return log;
}

}  // namespace

CDiagnosticsLog& TheDiagnosticsLog() {
  auto& log = ModuleLog();
  if (!log) log = std::make_unique<CDiagnosticsLog>(CDiagnosticsLog::Form::kStamped);
  return *log;
}

void SetDiagnosticsLogForm(CDiagnosticsLog::Form form) {
  auto& log = ModuleLog();
  // Asking for the current form keeps the log; another form destroys it, so callers must not hold
  // earlier references.
  if (!log || log->GetForm() != form) log = std::make_unique<CDiagnosticsLog>(form);
}

}  // namespace hubrix::gen3
