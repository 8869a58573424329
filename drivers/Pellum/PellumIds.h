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

/* The control panel's status page (dialog 7510) */
#define IDC_PELLUM_LENS             1018
#define IDC_PELLUM_APERTURE         1019
#define IDS_STATUS_REFLECTANCE      106
#define IDS_STATUS_INCLUDED         107
#define IDS_STATUS_EXCLUDED         108
#define IDS_STATUS_LARGE            110
#define IDS_STATUS_SMALL            113
#define IDS_STATUS_COMM_OK          115
#define IDS_STATUS_COMM_FAILURE     116
#define IDS_STATUS_EMULATING        124
#define IDS_STATUS_TIMER_FAILED     136
#define IDS_STATUS_UNKNOWN          156
#define IDS_STATUS_CALIBRATED       168
#define IDS_STATUS_UNCALIBRATED     169
#define IDS_STATUS_TIMER_FAILED_2   1130
#define IDS_STATUS_NO_PROFILER      1146
#define IDS_STATUS_NO_PROFILE       1147
#define IDS_STATUS_PROFILE_ENABLED  1148

/* The calibration page (dialog 107): the white-tile grid */
#define IDC_WHITE_GRID              1063
#define IDC_WHITE_NOTE              1085
#define IDC_WHITE_ONLY              1109

/* The serial-number entry (dialog 104) */
#define IDD_SERIAL_NUMBER           104
#define IDC_SERIAL_NUMBER           105

#endif
