/* Resource ids of the white-tile tables (dialog 11253 and its texts), shared
 * by tiles/WhiteTiles.rc and the sources. */
#ifndef HUBRIX_GEN2_WHITE_TILES_IDS_H
#define HUBRIX_GEN2_WHITE_TILES_IDS_H
#define IDD_FACTORY_WHITE_TILES 11253
#define IDC_WHITE_TILE_GRID 1063
#define IDC_WHITE_TILE_NOTE 1085
#define IDC_HAVE_DISK 1114
#define IDS_INVALID_WHITE_TILE 1150
#define IDS_REVIEW_CALIBRATION 1157
#define IDS_FILES_PREFIX 3000
#define IDS_FILES_AND 3001
#define IDS_FILES_NOT_FOUND 3002
#define IDS_FILES_FOLDER 3003
#endif
