// The wavelength grids of the one-angle instruments, as the state block
// describes them to the application.
#pragma once

// 40 values 10 nm apart from `firstNm` (360 nm to 750 nm by default), 31 of
// them visible from index 4; one angle.
void SetTenNanometreGrid(int firstNm = 360);
// 20 values 20 nm apart from `firstNm` (360 nm to 740 nm by default), 16 of
// them visible from index 2; one angle.
void SetTwentyNanometreGrid(int firstNm = 360);
