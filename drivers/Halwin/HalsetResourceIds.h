/* Texts of the Halset driver modules (string table in Halset.rc). */
#pragma once

#define IDS_HALSET_NO_PANEL          101
#define IDS_HALSET_CALIBRATED        103
#define IDS_HALSET_COMM_FAILURE      104
#define IDS_HALSET_REFLECTANCE       106
#define IDS_HALSET_INCLUDED          107
#define IDS_HALSET_EXCLUDED          108
#define IDS_HALSET_COMM_ESTABLISHED  115
#define IDS_HALSET_CALIBRATE_ASK     117
#define IDS_HALSET_EMULATING         118
#define IDS_HALSET_TIMER_FAILED      122
#define IDS_HALSET_NO_CALVENTO       1146
#define IDS_HALSET_NO_PROFILE        1147
#define IDS_HALSET_CALVENTO_STATE    1148
#define IDS_HALSET_TRIGGER_PROMPT    3000
#define IDS_HALSET_ABORT_MEASUREMENT 3001
