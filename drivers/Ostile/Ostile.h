// The Ostile driver: a four-angle spectrophotometer with a sample memory and
// a work list, on a serial line of single-letter commands.
#pragma once
#include <cstddef>

// Canned replies in emulation (OstileEmulation.cpp).
int EmulateOstileReply(const char* command, char* reply, std::size_t size);

// ---- OstileTransfers.cpp: the sample memory and the texts sent ----------------
// A stored sample ("n", "W" or "U" answered): the 160 values into `data`
// (the angles the caller was told of; null: none) and the sample's name with
// its date and time into `text` (null: none; at most 31 characters).  111
// for a reply short of values, with `data` untouched.
int ParseStoredSample(double* data, char* text, const char* reply);
// Sends `letter`, then `text`, one character at a time, 4 ms apart; no
// reply is read.  0, 2 when a character took over 5000 ms, 111 when the
// port cannot be opened, a character cannot be written, in emulation, or
// for a null text (nothing is sent).
int SendText(char letter, const char* text);

// The Worklist page of the control panel, made for each sheet (WorklistPage.cpp).
namespace plat::ui {
class PropertyPage;
}
plat::ui::PropertyPage* MakeWorklistPage();
