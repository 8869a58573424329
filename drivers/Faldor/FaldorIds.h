/* Text and control numbers of the Faldor family (Faldor.rc).  Plain #define
 * lines: read by the resource compiler and by C++. */
#ifndef FALDOR_IDS_H
#define FALDOR_IDS_H

#define IDS_PLACE_WHITE_TILE      117
#define IDS_NOT_CALIBRATED_RETRY  118
#define IDS_PLACE_ZERO            119
#define IDS_NOT_BLACK_CALIBRATED  120
#define IDS_SPECULAR_CHANGED      121
#define IDS_EMULATING             134
#define IDS_TIMER_FAILED          137
#define IDS_PLEASE_WAIT           143
#define IDS_QUERYING_SETTINGS     148
#define IDS_SETTING_PARAMETERS    149
#define IDS_PLACE_SAMPLE          2033
#define IDS_NOT_CALIBRATED        2034

/* Faldor's settings dialog (the control panel). */
#define IDD_SETTINGS              7510
#define IDC_SYSTEM_STATUS         1023
#define IDC_CALIBRATION           1022
#define IDC_SPECULAR              1016
#define IDC_DISPLAY               1008
#define IDC_COLOR_EQUATION        1009
#define IDC_AUTO_AVERAGE          1043
#define IDC_AUTO_PRINT_OFF        1044
#define IDC_AUTO_PRINT_ON         1045
#define IDC_DELETE_OUTLIER_OFF    1046
#define IDC_DELETE_OUTLIER_ON     1047
#define IDC_BUZZER_OFF            1048
#define IDC_BUZZER_ON             1049
#define IDC_AUTO_SELECT_OFF       1050
#define IDC_AUTO_SELECT_ON        1051
#define IDC_ILLUMINANT_1          1052
#define IDC_ILLUMINANT_2          1053
#define IDC_OBSERVER              1054
#define IDC_CMC_L                 1055
#define IDC_CMC_C                 1056
#define IDC_TARGET_NUMBER         1058

/* Texts of the settings dialog's lists: item data = text id. */
#define IDS_DISPLAY_FIRST         2100
#define IDS_NOT_USED              2118

#endif
