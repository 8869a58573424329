/* Resource ids of the serial-number entry (read by .rc files and C++ code). */
#ifndef HUBRIX_LATER_SERIAL_NUMBER_IDS_H
#define HUBRIX_LATER_SERIAL_NUMBER_IDS_H

#define IDS_SERIAL_CAPTION_ANY 9001
#define IDS_SERIAL_CAPTION_FOR 9002
#define IDD_SERIAL_NUMBER 9003
#define IDC_SERIAL_NUMBER 9004
#define IDC_SERIAL_PROMPT 9005
#define IDC_SERIAL_INSTRUMENT 9006

#endif
