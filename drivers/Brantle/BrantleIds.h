/* Resource numbers of the Brantle driver (Brantle.rc).  Plain #define lines:
 * read by the resource compiler and by C++. */
#ifndef BRANTLE_IDS_H
#define BRANTLE_IDS_H

#define IDS_BR_PANEL_FAILED        101
#define IDS_BR_UNCALIBRATED        102
#define IDS_BR_CALIBRATED          103
#define IDS_BR_COMM_FAILURE        104
#define IDS_BR_REFLECTANCE         106
#define IDS_BR_INCLUDED            107
/* Serves the specular letter E as well as the UV letters E and O. */
#define IDS_BR_EXCLUDED            108
/* The specular and UV fields fall back to this when the status letter is none of those listed for
   them. */
#define IDS_BR_ERROR               109
/* The lens and aperture fields show this text without a status letter behind it. */
#define IDS_BR_LARGE               110
#define IDS_BR_COMM_OK             115
#define IDS_BR_PLACE_WHITE         116
/* A Yes/No question, asked for instance at connect and before a measurement; 121 is the notice
   shown when Measure refuses. */
#define IDS_BR_NOT_CALIBRATED_ASK  117
#define IDS_BR_EMULATING           118
#define IDS_BR_TRANSMISSION        119
#define IDS_BR_PLACE_PLAQUE        120
#define IDS_BR_NOT_CALIBRATED      121
#define IDS_BR_REFLECTANCE_ONLY    122
#define IDS_BR_TIMER_FAILED        136
#define IDS_BR_TIMER_FAILED_2      1130
#define IDS_BR_CALVENTO_MISSING    1146
#define IDS_BR_CALVENTO_NO_PROFILE 1147
#define IDS_BR_CALVENTO_ENABLED    1148

#define IDD_BR_STATUS_PAGE         7510
#define IDC_BR_MODE                1017
#define IDC_BR_SPECULAR            1018
#define IDC_BR_UV                  1019
#define IDC_BR_LENS                1020
#define IDC_BR_APERTURE            1021
#define IDC_BR_CALIBRATION         1022
#define IDC_BR_SYSTEM              1023
#define IDC_BR_SERIAL              1024
#define IDC_BR_CALVENTO            3001
#define IDC_BR_PROFILE             10190

#endif
