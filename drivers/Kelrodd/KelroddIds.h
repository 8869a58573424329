/* Text numbers of the Kelrodd family's string table (Kelrodd.rc).  Plain
 * #define lines: read by the resource compiler and by C++. */
#ifndef KELRODD_IDS_H
#define KELRODD_IDS_H

#define IDS_PLACE_WHITE_TILE      117
#define IDS_NOT_CALIBRATED_RETRY  119
#define IDS_PLACE_ZERO_STANDARD   120
#define IDS_NOT_BLACK_CALIBRATED  121
#define IDS_ERROR_CONDITIONS      122
#define IDS_LIGHT_HIGH            123
#define IDS_LIGHT_LOW             124
#define IDS_DARK_HIGH             125
#define IDS_DARK_LOW              126
#define IDS_ZERO_CAL_WARNING      127
#define IDS_ZERO_CAL_OPTIONS      128
#define IDS_FLOATING_POINT        129
#define IDS_ILLEGAL_APERTURE      130
#define IDS_ILLEGAL_SPECULAR      131
#define IDS_UV_FILTER_IN_PLACE    132
#define IDS_ILLEGAL_LENS          133
#define IDS_CALIBRATE_POSITION    134
#define IDS_PLACE_SAMPLE          2033
#define IDS_NOT_CALIBRATED        2034
#define IDS_REFLECTANCE_ONLY      2035

/* "A measurement is not possible at this time": 143, or 142 in the Kelrisk build. */
#ifndef KELRODD_MEASUREMENT_TEXT_ID
#define KELRODD_MEASUREMENT_TEXT_ID 143
#endif
#define IDS_MEASUREMENT_NOT_POSSIBLE KELRODD_MEASUREMENT_TEXT_ID

#endif
