/* Resource ids of the process terminator (shared by Reapit.rc and the code). */
#pragma once

#define IDS_REAPIT_TITLE 103 /* window title */
#define IDM_REAPIT_EXIT 105  /* command that ends the window */
#define IDS_REAPIT_PAINT 106 /* text painted in the window (none in the table) */
#define IDI_REAPIT 107       /* large icon */
#define IDI_REAPIT_SMALL 108 /* small icon */
#define IDS_REAPIT_CLASS 109 /* window class name, also the class's menu name */
