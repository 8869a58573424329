/* Text numbers of the Wexley driver's string table (Wexley.rc).  Plain
 * #define lines: read by the resource compiler and by C++. */
#ifndef WEXLEY_IDS_H
#define WEXLEY_IDS_H

/* Numbers by which WexleyModule.cpp finds its texts and dialog controls: IDS_ values go to
   LoadDriverText and MessageBoxById, IDC_ values to the dialog's control calls. */
#define IDS_PLACE_BLACK_TILE        102
#define IDS_PLACE_WHITE_TILE        103
#define IDS_PLACE_GRAY_TILE         104
#define IDS_COMMUNICATIONS_RETRY    105
#define IDS_FAILED_CALIBRATION      106
#define IDS_CALIBRATION_REQUIRED    107
#define IDS_READY_TO_MEASURE        108
/* NotCalibratedText picks among these three by stComm.nMode: 1 transmission, 2 haze, anything else
   reflectance. */
#define IDS_NOT_CALIBRATED_REFL     137
#define IDS_NOT_CALIBRATED_TRANS    138
#define IDS_NOT_CALIBRATED_HAZE     139

/* The control dialog. */
#define IDD_WEXLEY_PANEL            7513
#define IDC_WEXLEY_MODE             1016
#define IDC_WEXLEY_SPECULAR         1017
#define IDC_WEXLEY_UV               1018
#define IDC_WEXLEY_LENS             1020
#define IDC_WEXLEY_CALIBRATION      1022
#define IDC_WEXLEY_SYSTEM           1023
/* These four must stay consecutive and in this order: the dialog computes the mode code as 3 + (id
   - 1100), so haze, 1103, gives code 6 and operation 56. */
#define IDC_WEXLEY_TOTAL            1100
#define IDC_WEXLEY_REGULAR          1101
#define IDC_WEXLEY_DIFFUSE          1102
#define IDC_WEXLEY_HAZE             1103
/* Outside 1100 to 1103, so a click on it is not taken for a mode. */
#define IDC_WEXLEY_TRANSMISSION     1106
#define IDC_WEXLEY_LABEL_SYSTEM     1200
#define IDC_WEXLEY_LABEL_CAL        1201
#define IDC_WEXLEY_LABEL_MODE       1202
#define IDC_WEXLEY_LABEL_SPECULAR   1203
#define IDC_WEXLEY_LABEL_UV         1204
#define IDC_WEXLEY_LABEL_LENS       1205

/* Shares one number range with the texts above, which hold 102 to 108 and 137 to 139; a new text
   must avoid both groups. */
#define IDS_PANEL_FAILED            101
#define IDS_CALIBRATED              109
#define IDS_UNCALIBRATED            110
#define IDS_MODE_TOTAL              111
#define IDS_MODE_REGULAR            112
#define IDS_MODE_DIFFUSE            113
#define IDS_MODE_HAZE               114
#define IDS_MODE_UNKNOWN            115
#define IDS_MODE_REFLECTANCE        116
#define IDS_FIELD_ERROR             117
#define IDS_INCLUDED                118
#define IDS_EXCLUDED                119
#define IDS_LENS_LARGE              120
#define IDS_LENS_SMALL              121
#define IDS_COMM_FAILURE            122
#define IDS_EMULATING               123
#define IDS_COMM_OK                 124
#define IDS_CALIBRATE_OFFER         125
#define IDS_TIMER_FAILED            136

#endif
