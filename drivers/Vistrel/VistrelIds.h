/* Text and control numbers of the Vistrel driver's resources (Vistrel.rc).
 * Plain #define lines: read by the resource compiler and by C++. */
#ifndef VISTREL_IDS_H
#define VISTREL_IDS_H

#define IDS_PLACE_WHITE            117
#define IDS_CALIBRATE_RETRY        118
#define IDS_VISTREL_TIMER_FAILED   122
#define IDS_NO_COMMUNICATION       154
#define IDS_QUERYING_SETTINGS      155
#define IDS_PLEASE_WAIT            156
#define IDS_PLACE_D65_FILTER       2033
#define IDS_PLACE_UV_FILTER        2034
#define IDS_FILTER_NONE            4000 /* 4000 to 4002: filter codes 1 to 3 */
#define IDS_DENSITY_FIRST          4003 /* 4003 to 4006: codes 0 to 3 */
#define IDS_WHITE_PAPER            4008
#define IDS_WHITE_ABSOLUTE         4009
#define IDS_ILLUMINANT_FIRST       4010 /* 4010 to 4037: codes 0 to 27 */
#define IDS_OBSERVER_2             4038
#define IDS_OBSERVER_10            4039

#define IDD_VISTREL_SETTINGS       7511
#define IDC_SETTINGS_DENSITY       1008
#define IDC_SETTINGS_WHITE         1041
#define IDC_SETTINGS_ILLUMINANT    1042
#define IDC_SETTINGS_OBSERVER      1044
#define IDC_SETTINGS_FILTER        1045

#endif
