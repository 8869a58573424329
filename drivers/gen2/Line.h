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

}  // namespace gen2
