/* Resource ids of the selector (shared by Pickwell.rc and the code). */
#pragma once

#define IDD_ABOUTBOX 100         /* About dialog */
#define IDS_ABOUTBOX 101         /* system menu item "&About Pickwell..." */
#define IDD_PICKWELL_DIALOG 102  /* the main dialog */
#define IDR_MAINFRAME 128        /* application icon */
#define IDC_DRIVER_LIST 1002     /* list of installed drivers */

#define IDM_ABOUTBOX 0x0010      /* system command of the About item */
