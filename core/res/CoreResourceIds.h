/* Resource numbers of the driver core's resources (res/Core.rc), which every
 * first-generation driver's .rc includes.  Plain #define lines: read by the
 * resource compiler and by C++. */
#ifndef HUBRIX_CORE_RESOURCE_IDS_H
#define HUBRIX_CORE_RESOURCE_IDS_H

/* Light-level test texts */
#define IDS_LL_CHANNELS_EXCEEDED 1000
#define IDS_LL_PASS              1001
#define IDS_LL_FAIL              1002
#define IDS_LL_ACCEPTABLE        1003
#define IDS_LL_EXCEEDED          1004
#define IDS_LL_SATURATED         1005
#define IDS_LL_NO_FAILURES       1006

/* Calibration page texts */
#define IDS_EXPIRY_ZERO_TIME     9046
#define IDS_EXPIRY_MINUTES       9047
#define IDS_EXPIRY_HOURS         9048
#define IDS_EXPIRY_MEASUREMENTS  9049

/* Connect dialog */
#define IDS_CONNECTING           10000
#define IDC_CONNECT_MESSAGE      10001
#define IDD_CONNECT              10002

/* Calibration page (dialog 107) */
#define IDD_CALIBRATION_PAGE     107
#define IDC_EXPIRY_GROUP         1000
#define IDC_EXPIRY_TIME          1112
#define IDC_EXPIRY_MEASUREMENTS  1113
#define IDC_EXPIRY_HOURS         10240
#define IDC_EXPIRY_COUNT         10241
#define IDC_EXPIRY_MINUTES       10242

#endif
