/*
 * Fills the state block's wavelength fields for a one-angle instrument; the end is the start plus
 * (count - 1) intervals, so 40 values at 10 nm span 390 nm.
 */
#include "exports/WavelengthGrid.h"

#include "exports/InstrumentDescriptor.h"

void SetTenNanometreGrid(int firstNm) {
  stComm.nStartingWavelength = firstNm;
  stComm.nEndingWavelength = firstNm + 390;
  stComm.nWavelengthInterval = 10;
  stComm.nWavelengthCount = 40;
  stComm.nVisibleCount = 31;
  // From 360 nm, index 4 is 400 nm and the 31st visible value 700 nm.
  stComm.nStartingVisible = 4;
  stComm.nAngleCount = 1;
}

void SetTwentyNanometreGrid(int firstNm) {
  stComm.nStartingWavelength = firstNm;
  stComm.nEndingWavelength = firstNm + 380;
  stComm.nWavelengthInterval = 20;
  stComm.nWavelengthCount = 20;
  stComm.nVisibleCount = 16;
  stComm.nStartingVisible = 2;
  stComm.nAngleCount = 1;
}
