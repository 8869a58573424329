/* Text numbers of the Wexley driver's string table (Wexley.rc).  Plain
 * #define lines: read by the resource compiler and by C++. */
#ifndef WEXLEY_IDS_H
#define WEXLEY_IDS_H

#define IDS_PLACE_BLACK_TILE        102
#define IDS_PLACE_WHITE_TILE        103
#define IDS_PLACE_GRAY_TILE         104
#define IDS_COMMUNICATIONS_RETRY    105
#define IDS_FAILED_CALIBRATION      106
#define IDS_CALIBRATION_REQUIRED    107
#define IDS_READY_TO_MEASURE        108
#define IDS_NOT_CALIBRATED_REFL     137
#define IDS_NOT_CALIBRATED_TRANS    138
#define IDS_NOT_CALIBRATED_HAZE     139

#endif
