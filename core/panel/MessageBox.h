// Message boxes of a driver: texts of the driver's string table, or literal
// texts, shown with the module's name as the caption.
#pragma once

#include <string>

// Shows text `textId` of the driver's string table with the MB_* flags
// (buttons and icon); returns the button pressed (IDOK, IDYES, ...).
int MessageBoxById(unsigned textId, unsigned flags);
// The same for a literal text.
int MessageBoxText(const char* text, unsigned flags);
// Text `id` of the driver's string table ("" when absent), loaded the way
// the driver's own code loads it, so that a translation applies.
std::string LoadDriverText(unsigned id);
// The same, under the short name drivers use when they compose texts.
inline std::string Text(unsigned id) { return LoadDriverText(id); }
