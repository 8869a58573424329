/* Resource numbers of the Yarrin driver (Yarrin.rc).  Plain #define lines:
 * read by the resource compiler and by C++. */
#ifndef YARRIN_IDS_H
#define YARRIN_IDS_H

#define IDS_YN_PANEL_FAILED        100
/* Belongs to the letter 'X' alone; the calibration field shows IDS_YN_CALIBRATED for other
   letters, such as 'B', 'C' or 'D'. */
#define IDS_YN_UNCALIBRATED        102
#define IDS_YN_CALIBRATED          103
#define IDS_YN_COMM_FAILURE        104
#define IDS_YN_TRANSMISSION        105
#define IDS_YN_REFLECTANCE         106
#define IDS_YN_INCLUDED            107
#define IDS_YN_EXCLUDED            108
#define IDS_YN_ERROR               109
#define IDS_YN_LARGE               110
#define IDS_YN_SMALL               113
#define IDS_YN_COMM_OK             115
#define IDS_YN_PLACE_WHITE         116
#define IDS_YN_PLACE_PLAQUE        117
#define IDS_YN_NOT_CALIBRATED_ASK  118
#define IDS_YN_EMULATING           120
#define IDS_YN_TIMER_FAILED        123
/* In transmission a lens letter other than 'L' brings this box. It follows IDS_YN_ILLEGAL_SPECULAR
   when both positions are wrong, so the operator may see two boxes in a row. */
#define IDS_YN_ILLEGAL_LENS        127
#define IDS_YN_ILLEGAL_SPECULAR    128
/* A No makes ValidateCalibrationState return 3 in reflectance or 4 in transmission, and the
   calibration is refused. */
#define IDS_YN_SPECULAR_MOVED      129
#define IDS_YN_ASK_REFLECTANCE     130
#define IDS_YN_ASK_TRANSMISSION    131
#define IDS_YN_PANEL_NO_MEMORY     132
#define IDS_YN_CALVENTO_MISSING    1146
#define IDS_YN_CALVENTO_NO_PROFILE 1147
#define IDS_YN_CALVENTO_ENABLED    1148
/* Shown before a measurement only while g_bPromptForSample is set, which Measure then clears. */
#define IDS_YN_PLACE_SAMPLE        2031
#define IDS_YN_NOT_CALIBRATED      2032

#define IDD_YN_STATUS_PAGE         8006
/* Control numbers must stay distinct within the page, since kFields and kStatusPage address each
   control by its number. */
#define IDC_YN_MODE                1015
#define IDC_YN_SPECULAR            1016
#define IDC_YN_LENS                1020
#define IDC_YN_CALIBRATION         1022
#define IDC_YN_SERIAL              1023
#define IDC_YN_SYSTEM              1024
#define IDC_YN_CALVENTO            3001
#define IDC_YN_PROFILE             10190

#endif
