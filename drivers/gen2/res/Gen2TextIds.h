/* Text numbers of the second-generation line's string table (Gen2Texts.rc).
 * Plain #define lines: read by the resource compiler and by C++. */
#ifndef GEN2_TEXT_IDS_H
#define GEN2_TEXT_IDS_H

/* Names of the aperture and lens sizes (all but 159 in panel/Gen2Panel.rc). */
#define IDS_SIZE_LARGE              110
#define IDS_SIZE_ULTRA_SMALL        111
#define IDS_SIZE_MEDIUM             112
#define IDS_SIZE_SMALL              113
#define IDS_SIZE_EXTRA_LARGE        155
#define IDS_SIZE_EXTRA_ULTRA_SMALL  159

/* Calibration prompts and their retries. */
#define IDS_PLACE_BLACK_TILE        125
#define IDS_PLACE_WHITE_TILE        126
#define IDS_WHITE_FAILED            127
#define IDS_BLACK_FAILED            128
#define IDS_COMMUNICATIONS_FAILED   132

/* Measurement. */
#define IDS_PLACE_SAMPLE            9043
#define IDS_NOT_CALIBRATED          9044

#endif
