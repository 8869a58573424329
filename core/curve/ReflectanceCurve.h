// Shared spectrum routines of the first-generation drivers: extending a
// shorter measured range to the 40-value grid, spreading a 20 nm spectrum
// onto the 10 nm grid, and the UV-excluded floor.
#pragma once

// The floor every driver raises its reflectance values to (as a fraction).
constexpr double kReflectanceFloor = 0.001;
// The value below 400 nm when the UV filter excludes the UV (0.001 percent).
constexpr double kUvExcludedFloor = 0.00001;

// Fills `count` new values beyond `index`, the outermost known value at one
// end: below it when `direction` is 0 or less, above it when greater than 0.
// Each new value is its anchor (the value one place further in) times the
// mean of the three step ratios of the straight line from the value three
// places further in to the anchor, so the extension continues the local
// growth rate.  An anchor or reference that is zero, negative or not a
// finite number is taken as kReflectanceFloor, so such values at the measured
// end still give positive, finite new values; a positive value, however
// small, is used as it is.  The known values themselves are not changed.
// Filling downward stops at index 0.  Returns 0.
int ExtrapolateSpectrum(double* values, int index, unsigned count, int direction);

// Spreads `count` values on a 20 nm grid onto `total` = 2 x count values on a
// 10 nm grid starting at the same wavelength: even entries are the source
// values, odd ones the midpoints of their neighbours, and the last one the
// straight-line extension 2 x d[total-2] - d[total-3] (not clamped).  Source
// and destination are distinct; nothing beyond destination[total - 1] is
// written.  Returns 0; for any other pair (or count below 2) writes nothing
// and returns -1.
int Interpolate20To10nm(const double* source, int count, double* destination, int total);

// The UV-excluded floor: the values below 400 nm of a spectrum that starts at
// 360 nm, on a grid of `intervalNm` (10: entries 0 to 3; 20: entries 0 and 1),
// become kUvExcludedFloor.  Other intervals change nothing.
void ApplyUvExcludedFloor(double* values, int intervalNm);
