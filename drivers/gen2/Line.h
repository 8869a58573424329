// What a second-generation driver module runs at load.
#pragma once
#include "Gen2Models.h"

namespace gen2 {

// Connects the protocol, the connection and the control panel to the
// module's white-tile tables and calibration.
void InstallLine();
// The defaults routine of a module: the model's defaults, [MAIN]
// <model>SETUP and <model>FLASHCOUNT, the rotation and the emulated
// samples from the start, the pieces connected.
void SetLineDefaults(const ModelInfo& model);
// Before every step that reads or changes the instrument's state: the
// first one in emulation takes a copy of the real instrument's tables,
// records, status texts and optics; the first one out of emulation gives
// them back, so the real instrument measures with its own tables again.
void FollowEmulation();
// Gives the real instrument's copy back now (an emulated close); the next
// step in emulation takes a new one.
void LeaveEmulatedTables();
// At load: no emulation's copy is held.
void ResetEmulatedTables();

}  // namespace gen2
