// The Pomfret driver: a one-angle spectrophotometer that is calibrated at
// its own keypad.  Fifteen short commands ended by CR; replies are lines
// ending LF (or CR LF), most of them closed by an OK line.
#pragma once

// The firmware version text the last version query read (at most 31
// characters; "undefined" when the reply held no line).
const char* PomfretVersionText();

// The control panel: the status dialog, run modally.  -1 when one is open
// already (it gets the focus) or when it cannot run.
int RunStatusDialog();
