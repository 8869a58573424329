// Text out of the exports: every text export copies into a caller buffer of
// kExportTextSize bytes at least and never writes more.
#pragma once

// Copies `text` (null: "") into `buffer`, cut to kExportTextSize - 1
// characters and NUL-terminated; a null buffer is left alone.
void CopyExportText(char* buffer, const char* text);
