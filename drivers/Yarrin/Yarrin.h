// The Yarrin driver's own pieces shared between its source files.
#pragma once
#include <cstddef>

namespace hubrix::yarrix::nearinfrared {

// The emulated instrument: answers a command from the emulation state.
int EmulateReply(const char* command, char* reply, std::size_t size);
// Both modes calibrated (reflectance with the specular component included
// and excluded), status word "CRIOS", the canned measurements from the first.
void ResetEmulation();
// A mode switch in emulation also moves the calibration letter.
void EmulateModeSwitch(int mode);

}  // namespace hubrix::yarrix::nearinfrared
