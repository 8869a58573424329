#include "Gen3Log.h"

namespace hubrix::gen3 {

CDiagnosticsLog& TheDiagnosticsLog() {
  static CDiagnosticsLog log(CDiagnosticsLog::Form::kStamped);
  return log;
}

}  // namespace hubrix::gen3
