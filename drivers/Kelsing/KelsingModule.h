// What the Kelsing control panel reads of the instrument module.
#pragma once

namespace kelsing {

// The aperture (nApertureSize) at the last calibration.
int CalibrationAperture();

}  // namespace kelsing
