/* Resource ids of the Ganz/Griesser page (dialog 3000), shared by
 * GanzGriesserPage.rc and the sources. */
#ifndef HUBRIX_LATER_GANZ_GRIESSER_PAGE_IDS_H
#define HUBRIX_LATER_GANZ_GRIESSER_PAGE_IDS_H

#define IDD_GANZ_GRIESSER 3000
#define IDC_GG_PHI 3001
#define IDC_GG_D 3002
#define IDC_GG_BANDWIDTH 3004
#define IDC_GG_P 3005
#define IDC_GG_Q 3006
#define IDC_GG_C 3007
#define IDC_GG_M 3008
#define IDC_GG_N 3009
#define IDC_GG_K 3010

#endif
