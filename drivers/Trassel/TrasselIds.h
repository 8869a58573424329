/* Text numbers of the Trassel driver (Trassel.rc); the calibration prompts
 * and the error report are the shared ones of AngleTextIds.h.  Plain
 * #define lines: read by the resource compiler and by C++. */
#ifndef TRASSEL_IDS_H
#define TRASSEL_IDS_H

#define IDS_TRASSEL_EMULATING           134
#define IDS_TRASSEL_TIMER_FAILED        137
#define IDS_TRASSEL_CALIBRATE_POSITION  141
#define IDS_TRASSEL_PLACE_SAMPLE        142
#define IDS_TRASSEL_NOT_CALIBRATED      143
#define IDS_TRASSEL_NOT_POSSIBLE        144
#define IDS_TRASSEL_REFLECTANCE_ONLY    145

#endif
