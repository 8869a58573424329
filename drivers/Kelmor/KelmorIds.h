/* Text numbers of the Kelmor family's string tables (Kelmor.rc).  Plain
 * #define lines: read by the resource compiler and by C++. */
#ifndef KELMOR_IDS_H
#define KELMOR_IDS_H

#define IDS_PLACE_WHITE_TILE      117
#define IDS_PLACE_SAMPLE          2033
#define IDS_NOT_CALIBRATED        2034

#if KELMOR_VARIANT == 2
/* Kelvane */
#define IDS_PLACE_ZERO_STANDARD   118
#define IDS_CALIBRATE_POSITION    119
#define IDS_NOT_BLACK_CALIBRATED  120
#define IDS_EMULATING             121
#elif KELMOR_VARIANT == 3
/* Kelmark */
#define IDS_NOT_CALIBRATED_RETRY  118
#define IDS_CALIBRATE_POSITION    119
#define IDS_EMULATING             120
#else
/* Kelmor: the status page's texts 119 ("Emulating Instrument") and 120 (the
 * pre-measure question) are the core's. */
#define IDS_NOT_CALIBRATED_RETRY  118
#define IDS_CALIBRATE_POSITION    120
#define IDS_REFLECTANCE_ONLY      123
#endif

#endif
