/* Text and control numbers of the Hollin driver's resources (Hollin.rc).
 * Plain #define lines: read by the resource compiler and by C++. */
#ifndef HOLLIN_IDS_H
#define HOLLIN_IDS_H

#define IDS_MEASURING              7000
#define IDS_TRANSFERRING           7001
#define IDS_MEASUREMENT_TITLE      7002
#define IDS_PLACE_WHITE            7004
#define IDS_CALIBRATE_RETRY        7005
#define IDS_PANEL_CANNOT_LOAD      8000
#define IDS_ERROR_FIRST            8003 /* 8003 to 8016: error codes 0 to 13 */
#define IDS_ERROR_LAST             8016

#define IDD_MEASURE_PROGRESS       7514
#define IDC_PROGRESS_TEXT          1397

#endif
