/* Text numbers the multi-angle instrument module (angles/AngleModule.h)
 * shares across its drivers: calibration prompts and the error report.
 * Plain #define lines: read by the resource compiler and by C++. */
#ifndef HUBRIX_ANGLE_TEXT_IDS_H
#define HUBRIX_ANGLE_TEXT_IDS_H

#define IDS_MA_PLACE_WHITE_TILE      117
#define IDS_MA_NOT_CALIBRATED_RETRY  119
#define IDS_MA_PLACE_ZERO_STANDARD   120
#define IDS_MA_NOT_BLACK_CALIBRATED  121
#define IDS_MA_ERROR_CONDITIONS      122
#define IDS_MA_LIGHT_HIGH            123
#define IDS_MA_LIGHT_LOW             124
#define IDS_MA_DARK_HIGH             125
#define IDS_MA_DARK_LOW              126
#define IDS_MA_ZERO_CAL_WARNING      127
#define IDS_MA_ZERO_CAL_OPTIONS      128
#define IDS_MA_FLOATING_POINT        129
#define IDS_MA_ILLEGAL_APERTURE      130
#define IDS_MA_ILLEGAL_SPECULAR      131
#define IDS_MA_UV_FILTER_IN_PLACE    132
#define IDS_MA_ILLEGAL_LENS          133

#endif
