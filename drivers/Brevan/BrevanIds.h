/* Resource numbers of the Brevan driver (Brevan.rc).  Plain #define lines:
 * read by the resource compiler and by C++. */
#ifndef BREVAN_IDS_H
#define BREVAN_IDS_H

/* Control panel texts */
#define IDS_BREVAN_PANEL_FAILED      100
/* These numbers tie the driver's texts, dialogs and controls to the code that uses them; a text
   number must be unique in the string table, a control number only within its dialog. */
#define IDS_UNCALIBRATED           1100
#define IDS_CALIBRATED             1101
#define IDS_COMM_FAILURE           1102
#define IDS_TRANSMISSION           1103
#define IDS_REFLECTANCE            1104
#define IDS_INCLUDED               1105
#define IDS_EXCLUDED               1106
#define IDS_ERROR                  1107
#define IDS_LENS_LARGE             1108
#define IDS_LENS_ULTRA_SMALL       1109
#define IDS_LENS_SMALL             1111
#define IDS_COMM_OK                1113
#define IDS_EMULATING              1117
#define IDS_TIMER_FAILED           1130

/* Calibration data validation */
#define IDS_INVALID_BOTH           1148
#define IDS_INVALID_PULSES         1149
#define IDS_INVALID_TILES          1150
#define IDS_NO_CALIBRATION_UNTIL   1151
#define IDS_REVIEW_DATA            1157
/* The question Measure asks while warnings are on, with the area name of the current lens put in. */
#define IDS_APERTURE_PLATE         1158
#define IDS_TRANSMISSION_MODE      1159
#define IDS_LENS_WORD              1160
#define IDS_PULSES_CHANGED         1161

/* Calibration and errors */
#define IDS_PLACE_WHITE_TILE       4140
#define IDS_PLACE_WHITE_TRANSMIT   5140
/* Asked after a failed white step; the next one is asked after a failed black step. */
#define IDS_NOT_CALIBRATED_RETRY   6140
#define IDS_NOT_BLACK_CALIBRATED   6141
/* Shown by CheckPosition as a message of its own and also used as a line of the error report, as
   is the lens text. */
#define IDS_ILLEGAL_SPECULAR       6142
#define IDS_ILLEGAL_LENS           6143
#define IDS_ILLEGAL_APERTURE       6144
#define IDS_NOT_CAL_TRANSMISSION   6163
#define IDS_NOT_CAL_REFLECTANCE    6164
#define IDS_PLACE_BLACK_TRAP       7160
#define IDS_ERROR_CONDITIONS       8160
#define IDS_PRINT_DIAGNOSTICS      9160

/* Control panel (dialog 11259) */
#define IDD_BREVAN_PANEL           11259
#define IDC_PANEL_MODE             10180
#define IDC_PANEL_SPECULAR         10183
#define IDC_PANEL_LENS             10186
#define IDC_PANEL_CALIBRATION      10188
#define IDC_PANEL_SYSTEM           10189
#define IDC_PANEL_DATE             10196
#define IDC_PANEL_INCLUDED         10236
#define IDC_PANEL_EXCLUDED         10257
#define IDC_PANEL_CALIBRATION_DATA 1070
#define IDC_PANEL_WARNINGS         1082

/* Calibration Data dialog (dialog 11251) */
#define IDD_CALIBRATION_DATA       11251
/* The same number as IDC_PANEL_DATE, which belongs to the other dialog. */
#define IDC_DATA_OFFSET            10196
#define IDC_DATA_PULSE_GRID        1062
#define IDC_DATA_TILE_GRID         1063
#define IDC_DATA_PULSE_LARGE       1065
#define IDC_DATA_PULSE_SMALL       1066
#define IDC_DATA_PULSE_ULTRA       1067
/* First to last are six consecutive numbers, one for each pairing of three areas with two specular
   positions; transmission follows as the seventh tile set. */
#define IDC_DATA_TILE_FIRST        1069
#define IDC_DATA_TILE_LAST         1074
#define IDC_DATA_TILE_TRANSMISSION 1075

#endif
