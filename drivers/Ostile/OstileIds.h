/* Resource ids of the Ostile driver (Ostile.rc); the calibration prompts and
 * the error report are the shared ones of AngleTextIds.h.  Plain #define
 * lines: read by the resource compiler and by C++. */
#ifndef OSTILE_IDS_H
#define OSTILE_IDS_H

#define IDS_OSTILE_CALIBRATE_POSITION  134
#define IDS_OSTILE_PLACE_SAMPLE        2033
#define IDS_OSTILE_NOT_CALIBRATED      2034
#define IDS_OSTILE_NOT_POSSIBLE        2035
#define IDS_WORKLIST_NAME_REQUIRED     9547
#define IDS_WORKLIST_COLUMN            9863

#define IDD_WORKLIST_PAGE              1295
#define IDC_WORKLIST_ENABLED           3372
#define IDC_WORKLIST_NAME              2678
#define IDC_WORKLIST_GRID              3244
#define IDC_WORKLIST_UPLOAD            3348

#endif
