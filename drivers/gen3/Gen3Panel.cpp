/*
 * Fills the state block's wavelength layout for one of two intervals.
 */
#include "Gen3Panel.h"

#include "exports/InstrumentDescriptorEx.h"

namespace hubrix::gen3 {

void SetWavelengthInterval(int interval) {
  if (interval != 10 && interval != 20) return;
  const bool fine = interval == 10;
  stComm.nWavelengthInterval = interval;
  stComm.nWavelengthCount = fine ? 40 : 20;
  stComm.nStartingWavelength = 360;
  stComm.nEndingWavelength = fine ? 750 : 740;
  // Both layouts show 400 to 700 nm: 360 + 4 * 10 = 400, and 30 further steps of 10 reach 700.
  stComm.nVisibleCount = fine ? 31 : 16;
  stComm.nStartingVisible = fine ? 4 : 2;
}

}  // namespace hubrix::gen3
