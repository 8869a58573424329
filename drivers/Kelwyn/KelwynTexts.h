// String-table ids of the Kelwyn module (Kelwyn.rc).
#pragma once

#define IDS_KELWYN_WHITE_TILE 117
#define IDS_KELWYN_RETRY_CALIBRATION 118
#define IDS_KELWYN_CALIBRATE_QUESTION 120  /* the status page's text (CorePanel.rc) */
#define IDS_KELWYN_LOW_VOLTAGE 1040
#define IDS_KELWYN_PLACE_SAMPLE 2033
#define IDS_KELWYN_NOT_CALIBRATED 2034
