/* Texts of the Halset driver modules (string table in Halset.rc); the status
 * page's other texts are the driver core's (res/CorePanelIds.h). */
#pragma once

#define IDS_HALSET_CALIBRATE_ASK     117
#define IDS_HALSET_EMULATING         118
#define IDS_HALSET_TIMER_FAILED      122
#define IDS_HALSET_TRIGGER_PROMPT    3000
#define IDS_HALSET_ABORT_MEASUREMENT 3001
