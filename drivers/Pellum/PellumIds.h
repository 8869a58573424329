/* Text numbers of the Pellum driver's string table (Pellum.rc).  Plain
 * #define lines: read by the resource compiler and by C++. */
#ifndef PELLUM_IDS_H
#define PELLUM_IDS_H

#define IDS_PLACE_WHITE_TILE        126
#define IDS_NO_COMMUNICATIONS       132
#define IDS_NOT_CALIBRATED_TRANS    137
#define IDS_NOT_CALIBRATED_REFL     138
#define IDS_TILE_DATA_MISMATCH      170
#define IDS_NOT_CALIBRATED          9044
#define IDS_CALIBRATION_RETRY       9045

#endif
