/* Ids of the control panel's status pages and their texts (CorePanel.rc).
 * Plain #define lines: read by the resource compiler and by C++. */
#ifndef HUBRIX_CORE_PANEL_IDS_H
#define HUBRIX_CORE_PANEL_IDS_H

/* The status page (both forms). */
#define IDD_STATUS_PAGE           7510
#define IDC_STATUS_SYSTEM         1023
#define IDC_STATUS_CALIBRATION    1022
#define IDC_STATUS_MODE           1015
#define IDC_STATUS_SPECULAR       1016
#define IDC_STATUS_UV             1017
#define IDC_STATUS_LENS           1020
#define IDC_STATUS_APERTURE       1021

/* The common form: serial number and the profiling choice. */
#define IDC_STATUS_SERIAL         1024
#define IDC_STATUS_CALVENTO       3001
#define IDC_STATUS_PROFILE        10190

/* The angle form: operation mode and angle. */
#define IDC_STATUS_ANGLE_LIST     1008
#define IDC_STATUS_MULTI_ANGLE    1041
#define IDC_STATUS_SINGLE_ANGLE   1042
#define IDC_STATUS_MODE_GROUP     1043
#define IDC_STATUS_EMULATION_NOTE 1044
#define IDC_STATUS_GROUP          1085

/* Texts of both forms. */
#define IDS_PANEL_UNCALIBRATED    102
#define IDS_PANEL_CALIBRATED      103
#define IDS_PANEL_COMM_FAILURE    104
#define IDS_PANEL_TRANSMISSION    105
#define IDS_PANEL_REFLECTANCE     106
#define IDS_PANEL_INCLUDED        107
#define IDS_PANEL_EXCLUDED        108
#define IDS_PANEL_ERROR           109
#define IDS_PANEL_LARGE           110
#define IDS_PANEL_VERY_SMALL      111
#define IDS_PANEL_MEDIUM          112
#define IDS_PANEL_SMALL           113
#define IDS_PANEL_COMM_OK         115
#define IDS_PANEL_PARTIAL         116

/* Texts of the common form. */
#define IDS_PANEL_LOAD_FAILED     101
#define IDS_PANEL_EMULATING       119
#define IDS_PANEL_NOT_CALIBRATED  120
#define IDS_PANEL_TIMER_FAILED    136
#define IDS_PANEL_TIMER_FAILED_2  1130
#define IDS_CALVENTO_MISSING      1146
#define IDS_CALVENTO_NO_PROFILE   1147
#define IDS_CALVENTO_ENABLED      1148

/* Texts of the angle form. */
#define IDS_ANGLE_EMULATING       135
#define IDS_ANGLE_TIMER_FAILED    138
#define IDS_ANGLE_TO_MULTI        2036
#define IDS_ANGLE_TO_SINGLE       2037
#define IDS_ANGLE_SAVE_FIRST      2038
#define IDS_ANGLE_TO_ANGLE_0      2039
#define IDS_ANGLE_TO_ANGLE_1      2040
#define IDS_ANGLE_TO_ANGLE_2      2041
#define IDS_ANGLE_TO_ANGLE_3      2042
#define IDS_ANGLE_INVALID         2043

#endif
