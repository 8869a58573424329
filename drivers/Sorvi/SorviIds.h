/* Text and control numbers of the Sorvi drivers' resources (Sorvi.rc).
 * Plain #define lines: read by the resource compiler and by C++. */
#ifndef SORVI_IDS_H
#define SORVI_IDS_H

#define IDS_SORVI_ERROR            109
#define IDS_SORVI_COMM_OK          115
#define IDS_SORVI_TIMER_FAILED     119
#define IDS_SORVI_CALVENTO_MISSING    1146
#define IDS_SORVI_CALVENTO_NO_PROFILE 1147
#define IDS_SORVI_CALVENTO_ENABLED    1148
#define IDS_FILTER_NONE            4000
#define IDS_FILTER_POL             4001
#define IDS_FILTER_D65             4002
/* A density code is an offset from this number: code 3 is 4006. Code 4 would be 4007, which has no
   text here. */
#define IDS_DENSITY_FIRST          4003 /* 4003 to 4006: codes 0 to 3 */
#define IDS_WHITE_PAPER            4008
#define IDS_WHITE_ABSOLUTE         4009
/* The last illuminant, code 27, is 4037. The observer texts follow directly, so code 28 would land
   on IDS_OBSERVER_2. */
#define IDS_ILLUMINANT_FIRST       4010 /* 4010 to 4037: codes 0 to 27 */
#define IDS_OBSERVER_2             4038
#define IDS_OBSERVER_10            4039
/* Shown before every attempt at a white calibration, retries included. */
#define IDS_PLACE_WHITE            6004
#define IDS_SORVI_EMULATING        6006
#define IDS_PANEL_CANNOT_LOAD      8000
/* This prompt and the next interrupt a measurement: OK checks the instrument again, Cancel gives
   the measurement up. */
#define IDS_FILTER_NOT_NONE        8001
#define IDS_WHITE_NOT_ABSOLUTE     8002
#define IDS_NO_STATUS              8003
/* A Yes/No question after a failed calibration, asked only while communications are established. */
#define IDS_CALIBRATE_RETRY        8005

#define IDD_SORVI_STATUS           7510
#define IDC_SORVI_GENERAL_GROUP    1044
#define IDC_SORVI_GENERAL          1041
#define IDC_SORVI_SERIAL           10191
#define IDC_SORVI_CALVENTO         3001
#define IDC_SORVI_PROFILE          10190
#define IDC_SORVI_DENSITY          1032
#define IDC_SORVI_WHITE            1034
#define IDC_SORVI_ILLUMINANT       1035
#define IDC_SORVI_OBSERVER         1036
#define IDC_SORVI_FILTER           1037
#define IDC_SORVI_FILTER_CHECK     1043
#define IDC_SORVI_COMMAND          1038
#define IDC_SORVI_RESPONSE         1039
#define IDC_SORVI_TRANSMIT         1040

#endif
