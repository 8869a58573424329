/* Resource numbers of the Yarrix driver (Yarrix.rc).  Plain #define lines:
 * read by the resource compiler and by C++. */
#ifndef YARRIX_IDS_H
#define YARRIX_IDS_H

/* Gives the numbers by which YarrixModule.cpp names its message texts, its status page and the
   controls on that page. The IDS_ numbers go to MessageBoxById or into the tables kFields and
   kStatusPage, where they are paired with status letters and IDC_ controls. Numbers of one kind
   must stay distinct. */
#define IDS_YX_PANEL_FAILED        100
#define IDS_YX_TIMER_FAILED        136
#define IDS_YX_TIMER_FAILED_2      1130
#define IDS_YX_UNCALIBRATED        1100
#define IDS_YX_CALIBRATED          1101
#define IDS_YX_COMM_FAILURE        1102
#define IDS_YX_TRANSMISSION        1103
#define IDS_YX_REFLECTANCE         1104
#define IDS_YX_INCLUDED            1105
#define IDS_YX_EXCLUDED            1106
/* Shared by the specular, UV and lens fields; kFields gives it to them beside the texts of their
   two known letters. */
#define IDS_YX_ERROR               1107
#define IDS_YX_LARGE               1108
#define IDS_YX_SMALL               1111
#define IDS_YX_COMM_OK             1113
#define IDS_YX_EMULATING           1114
#define IDS_YX_CALVENTO_MISSING    1146
#define IDS_YX_CALVENTO_NO_PROFILE 1147
#define IDS_YX_CALVENTO_ENABLED    1148
#define IDS_YX_PLACE_WHITE         2120
#define IDS_YX_PLACE_PLAQUE        3120
/* The retry question after a failed calibration command; IDS_YX_NOT_CALIBRATED is the notice with
   which Measure refuses. */
#define IDS_YX_NOT_CALIBRATED_ASK  4120
#define IDS_YX_ASK_REFLECTANCE     4121
#define IDS_YX_ASK_TRANSMISSION    4122
#define IDS_YX_ILLEGAL_UV          4123
#define IDS_YX_ILLEGAL_SPECULAR    4124
#define IDS_YX_ILLEGAL_LENS        4125
#define IDS_YX_PLACE_SAMPLE        6185
#define IDS_YX_NOT_CALIBRATED      6186

#define IDD_YX_STATUS_PAGE         5126
#define IDC_YX_MODE                6132
#define IDC_YX_SPECULAR            6133
#define IDC_YX_UV                  6134
#define IDC_YX_LENS                6135
#define IDC_YX_CALIBRATION         6137
#define IDC_YX_SYSTEM              6138
#define IDC_YX_SERIAL              1023
#define IDC_YX_CALVENTO            3001
#define IDC_YX_PROFILE             10190

#endif
