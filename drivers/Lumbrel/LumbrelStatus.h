// The status page's fields from Lumbrel's 6-letter raw status.
#pragma once
#include <array>

namespace lumbrel {

struct StatusField {
  int control;
  unsigned text;
};

// Calibration (1022): 103 "Calibrated" unless letter 0 is 'X' (102); mode
// (1015) always 106 "Reflectance"; specular (1016) always 108 "Excluded";
// UV (1017) 107 "Included" for letter 3 'I', else 108; lens and aperture
// (1020, 1021) always 110 "Large".  A short or null status reads as blanks.
std::array<StatusField, 6> StatusFields(const char* raw);

}  // namespace lumbrel
