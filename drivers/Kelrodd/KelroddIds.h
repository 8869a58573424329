/* Text numbers of the Kelrodd family's string table (Kelrodd.rc); the
 * calibration prompts and the error report are the multi-angle module's
 * (AngleTextIds.h).  Plain #define lines: read by the resource compiler and
 * by C++. */
#ifndef KELRODD_IDS_H
#define KELRODD_IDS_H

#define IDS_CALIBRATE_POSITION    134
#define IDS_PLACE_SAMPLE          2033
#define IDS_NOT_CALIBRATED        2034
#define IDS_REFLECTANCE_ONLY      2035

/* "A measurement is not possible at this time": 143, or 142 in the Kelrisk build. */
#ifndef KELRODD_MEASUREMENT_TEXT_ID
#define KELRODD_MEASUREMENT_TEXT_ID 143
#endif
#define IDS_MEASUREMENT_NOT_POSSIBLE KELRODD_MEASUREMENT_TEXT_ID

#endif
