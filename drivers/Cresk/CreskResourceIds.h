/* Texts and dialogs of the Cresk driver module (Cresk.rc). */
#pragma once

/* Numbers the texts, dialogs and controls that the module looks up by value alone, so each must
   agree with its entry in Cresk.rc. */
#define IDS_CRESK_PANEL_FAILED           100
#define IDS_CRESK_COMM_FAILURE           1102
#define IDS_CRESK_COMM_ESTABLISHED       1113
#define IDS_CRESK_EMULATING              1117
#define IDS_CRESK_PLACE_WHITE            4140
#define IDS_CRESK_CONNECT_CALIBRATE_ASK  6140
#define IDS_CRESK_RETRY_STANDARD         6141
#define IDS_CRESK_NOT_CALIBRATED_ASK     6163
#define IDS_CRESK_PLACE_BLACK            7160
#define IDS_CRESK_PLACE_SAMPLE           9043

#define IDD_CRESK_REMISSION              11250
#define IDD_CRESK_STATUS                 11262
#define IDC_CRESK_GRID                   1063
#define IDC_CRESK_HAVE_DISK              1114
#define IDC_CRESK_NOTE                   1115
#define IDC_CRESK_VERSION                10190
#define IDC_CRESK_SERIAL                 10191
#define IDC_CRESK_SYSTEM                 10189
#define IDC_CRESK_CALIB_DATE             10196
#define IDC_CRESK_WORK_STD_DATE          10197
/* Shares the value of IDCANCEL, so CStatusPage::OnCommand has to test for it before the base class
   does. */
#define IDC_CRESK_UPDATE                 2
