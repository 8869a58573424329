// The Yarrix driver's own pieces shared between its source files.
#pragma once
#include <cstddef>

namespace hubrix::yarrix::reference {

// The emulated instrument: answers a command from the emulation state.
int EmulateReply(const char* command, char* reply, std::size_t size);
// The emulation state after the defaults: both modes calibrated, status word
// "CRIOS", the canned measurements from the first.
void ResetEmulation();

}  // namespace hubrix::yarrix::reference
